/*
 * Runs an object through the write, plain read, byte-swapped read and type-checked read transfers
 * over memory buffers, so tests need no files. Writing yields a byte vector that the read
 * functions take back. The type-checked read also needs a tree describing how those bytes were
 * laid out.
 */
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
    // An empty vector's data() may be null, so nothing is copied when the object wrote no bytes.
    if (!bytes.empty())
        cache.CopyTo(bytes.data());
    return bytes;
}

namespace
{
// The plain and the byte-swapping reader differ only in their types.
template<class Transfer>
void ReadAllBytes(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options, void (Object::*read)(Transfer&))
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    Transfer transfer(options);
    transfer.Begin(cache, 0, bytes.size());
    (object.*read)(transfer);
    EXPECT_EQ(transfer.End(), bytes.size());
}
}

void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options)
{
    // The member pointer's parameter type selects the Transfer type, so it decides whether bytes
    // are swapped.
    ReadAllBytes(object, bytes, options, &Object::TransferRead);
}

void ReadObjectBytesSwapped(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options)
{
    ReadAllBytes(object, bytes, options, &Object::TransferReadSwapped);
}

void ReadObjectBytesSafe(Object& object, const std::vector<uint8_t>& bytes, const TypeTree& storedTree, TransferOptions options)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    SafeReadTransfer transfer(options);
    transfer.Begin(cache, storedTree, 0, bytes.size());
    object.TransferSafeRead(transfer);
    // The end position is not compared here, because stored data may hold fields the object no
    // longer reads.
    transfer.End();
}

void BuildTypeTree(Object& object, TypeTree& tree)
{
    // A class without a record gets size 0 and the tree is still built.
    const RegisteredClass* record = LookupClassRecord(object.GetClassID());
    GenerateTypeTree(object, record != nullptr ? record->size : 0, tree, kNoTransferOptions);
}
