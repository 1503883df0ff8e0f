#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

std::vector<uint8_t> WriteObjectBytes(Object& object, TransferOptions options)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer(options);
    transfer.Begin(cache);
    object.TransferWrite(transfer);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    if (!bytes.empty())
        cache.CopyTo(bytes.data());
    return bytes;
}

void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadTransfer transfer(options);
    transfer.Begin(cache, 0, bytes.size());
    object.TransferRead(transfer);
    EXPECT_EQ(transfer.End(), bytes.size());
}

void ReadObjectBytesSwapped(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadSwappedTransfer transfer(options);
    transfer.Begin(cache, 0, bytes.size());
    object.TransferReadSwapped(transfer);
    EXPECT_EQ(transfer.End(), bytes.size());
}

void ReadObjectBytesSafe(Object& object, const std::vector<uint8_t>& bytes, const TypeTree& storedTree, TransferOptions options)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    SafeReadTransfer transfer(options);
    transfer.Begin(cache, storedTree, 0, bytes.size());
    object.TransferSafeRead(transfer);
    transfer.End();
}

void BuildTypeTree(Object& object, TypeTree& tree)
{
    const RegisteredClass* record = LookupClassRecord(object.GetClassID());
    GenerateTypeTree(object, record != nullptr ? record->size : 0, tree, kNoTransferOptions);
}
