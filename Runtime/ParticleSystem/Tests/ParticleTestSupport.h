#pragma once
// Round trips of plain records through the write, read and converting-read
// back ends, for the particle value types and modules.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TypeTree.h"

template<class T>
std::vector<uint8_t> WriteRecordBytes(T& record, const char* name)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache);
    transfer.TransferRoot(record, name);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    if (!bytes.empty())
        cache.CopyTo(bytes.data());
    return bytes;
}

// Plain read of bytes written by WriteRecordBytes; every byte is consumed.
template<class T>
void ReadRecordBytes(T& record, const std::vector<uint8_t>& bytes, const char* name)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, 0, bytes.size());
    transfer.TransferRoot(record, name);
    EXPECT_EQ(transfer.End(), bytes.size());
}

// Writes `stored` with its own tree, then reads it into `out` through the
// converting reader (fields are matched by name and version).
template<class Stored, class Out>
void ConvertRecord(Stored& stored, Out& out, const char* name)
{
    TypeTree tree;
    {
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        transfer.TransferRoot(stored, name);
    }
    std::vector<uint8_t> bytes = WriteRecordBytes(stored, name);
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    transfer.TransferRoot(out, name);
    transfer.End();
}
