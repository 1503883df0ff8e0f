#pragma once
// Shared helpers of the serialization tests: log capture, a block cache with
// any block size, and byte-stream round trips through the binary back ends.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/CacheInterfaces.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

// Collects every logged message while alive.
class SerializeLogCapture
{
public:
    SerializeLogCapture();
    ~SerializeLogCapture();
    const std::vector<std::string>& Messages() const;
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
};

// A writer cache of any block size (the memory writer is fixed at 256).
class TestWriteCache : public CacheWriterBase
{
public:
    explicit TestWriteCache(uint64_t blockSize) : m_BlockSize(blockSize) {}
    ~TestWriteCache() override;
    bool FinishWriting(uint64_t size) override
    {
        m_Size = size;
        return true;
    }
    void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) override;
    void UnlockBlock(int32_t) override { ++unlocks; }
    uint64_t GetBlockSize() const override { return m_BlockSize; }
    core_string GetPath() const override { return core_string("TestWriteCache"); }
    uint64_t GetLength() const override { return m_Size; }

    std::vector<uint8_t> Bytes() const;
    int locks = 0;
    int unlocks = 0;

private:
    uint64_t m_BlockSize;
    uint64_t m_Size = 0;
    std::vector<uint8_t*> m_Blocks;
};

// Reader cache over a byte vector that records what is asked of it.
class CountingReadCache : public MemoryCacherReadContiguous
{
public:
    CountingReadCache(const std::vector<uint8_t>& data, uint64_t blockSize)
        : MemoryCacherReadContiguous(data.data(), static_cast<int32_t>(data.size()), blockSize) {}
    void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) override
    {
        lockCalls.push_back(index);
        locked.push_back(index);
        MemoryCacherReadContiguous::LockBlock(index, outBegin, outEnd);
    }
    void UnlockBlock(int32_t index) override
    {
        for (size_t i = 0; i < locked.size(); ++i)
        {
            if (locked[i] == index)
            {
                locked.erase(locked.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    void ReadUncached(void* buffer, uint64_t position, uint64_t size) override
    {
        uncached.push_back({position, size});
        MemoryCacherReadContiguous::ReadUncached(buffer, position, size);
    }
    core_string GetPath() const override { return core_string("counting"); }

    std::vector<int32_t> lockCalls;
    std::vector<int32_t> locked;
    std::vector<std::pair<uint64_t, uint64_t>> uncached;
};

// Writes a value with the write back end and answers the bytes.
template<class T>
std::vector<uint8_t> WriteBytes(T& value, TransferOptions options = kNoTransferOptions, uint64_t blockSize = 256)
{
    TestWriteCache cache(blockSize);
    WriteTransfer transfer(options);
    transfer.Begin(cache);
    transfer.Transfer(value, "value");
    transfer.End();
    return cache.Bytes();
}

// Reads a value with the native (or swapped) reader; answers the bytes consumed.
template<class Reader, class T>
uint64_t ReadBytesInto(const std::vector<uint8_t>& bytes, T& value, TransferOptions options = kNoTransferOptions,
                       uint64_t blockSize = 256, bool* outError = nullptr)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
    Reader transfer(options);
    transfer.Begin(cache, 0, bytes.size());
    transfer.Transfer(value, "value");
    if (outError != nullptr)
        *outError = transfer.GetCachedReader().HasError();
    return transfer.End();
}

// The stored layout of T as the type-tree back end describes it.
template<class T>
void BuildTypeTree(T& value, TypeTree& tree, const char* rootType)
{
    tree.Clear();
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    transfer.BeginField("Base", rootType, nullptr, kNoFieldFlags);
    value.Transfer(transfer);
    transfer.EndField();
}

// Writes T's fields (without the value wrapper) and its tree, then reads them
// into U with the type-checked reader under rootType.
template<class T>
std::vector<uint8_t> WriteFields(T& value, TransferOptions options = kNoTransferOptions)
{
    TestWriteCache cache(256);
    WriteTransfer transfer(options);
    transfer.Begin(cache);
    value.Transfer(transfer);
    transfer.End();
    return cache.Bytes();
}

template<class U>
uint64_t SafeReadFields(const std::vector<uint8_t>& bytes, const TypeTree& tree, U& value, const char* rootType,
                        TransferOptions options = kNoTransferOptions, uint64_t blockSize = 256)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
    // Through a plan, as files read: its answers are filled by this read.
    SafeReadPlan plan;
    SafeReadTransfer transfer(options);
    transfer.Begin(cache, tree, 0, bytes.size());
    transfer.SetPlan(&plan);
    transfer.TransferRoot(value, rootType);
    return transfer.End();
}

// SafeReadFields as a file reads its second object of a tree: a first read
// into a scratch U fills the plan, the read into value follows it.
template<class U>
uint64_t SafeReadFieldsByPlan(const std::vector<uint8_t>& bytes, const TypeTree& tree, U& value, const char* rootType,
                              TransferOptions options = kNoTransferOptions, uint64_t blockSize = 256)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
    SafeReadPlan plan;
    uint64_t end = 0;
    U scratch{};
    for (U* into : {&scratch, &value})
    {
        SafeReadTransfer transfer(options);
        transfer.Begin(cache, tree, 0, bytes.size());
        transfer.SetPlan(&plan);
        transfer.TransferRoot(*into, rootType);
        end = transfer.End();
    }
    return end;
}
