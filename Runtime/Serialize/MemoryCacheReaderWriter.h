#pragma once
// Memory-backed caches: a reader over a table of blocks that somebody else
// filled, and a writer that collects bytes in 256-byte blocks (object cloning
// writes into it and reads the same blocks back in place).
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Serialize/CacheInterfaces.h"

class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    // Nothing is copied; the table and its blocks must outlive the cacher.
    MemoryCacherReadBlocks(uint8_t** blocks, int32_t length, uint64_t blockSize);

    void ReadUncached(void* buffer, uint64_t position, uint64_t size) override;
    void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) override;
    void UnlockBlock(int32_t) override {}
    uint64_t GetBlockSize() const override { return m_BlockSize; }
    core_string GetPath() const override { return core_string("none"); }
    uint64_t GetLength() const override { return static_cast<uint64_t>(m_Length); }
    const void* GetAddressOfMemory() override { return m_Blocks != nullptr ? m_Blocks[0] : nullptr; }

protected:
    uint8_t** m_Blocks;
private:
    int32_t m_Length;
    uint64_t m_BlockSize;
};

// A MemoryCacherReadBlocks over one contiguous buffer, cut into blocks of the
// given size (a multiple of 4). Owns its block table, not the buffer.
class MemoryCacherReadContiguous : public MemoryCacherReadBlocks
{
public:
    MemoryCacherReadContiguous(const void* data, int32_t length, uint64_t blockSize = 7168);
    ~MemoryCacherReadContiguous() override;

private:
    static uint8_t** MakeTable(const void* data, int32_t length, uint64_t blockSize);
};

class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    enum { kBlockSize = 256 };
    explicit BlockMemoryCacheWriter(MemoryLabel label);
    ~BlockMemoryCacheWriter() override;
    BlockMemoryCacheWriter(const BlockMemoryCacheWriter&) = delete;
    BlockMemoryCacheWriter& operator=(const BlockMemoryCacheWriter&) = delete;

    // Records the size and keeps exactly size / 256 + 1 blocks.
    bool FinishWriting(uint64_t size) override;
    void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) override;
    void UnlockBlock(int32_t) override { --m_LockCount; }
    uint64_t GetBlockSize() const override { return kBlockSize; }
    core_string GetPath() const override { return core_string("MemoryStream"); }
    uint64_t GetLength() const override { return m_Size; }

    // The block table, read in place by a MemoryCacherReadBlocks.
    uint8_t** GetBlocks() { return m_Blocks.data(); }
    // Copies the written bytes out in one piece.
    void CopyTo(void* destination) const;

private:
    void ResizeBlocks(size_t count);

    uint64_t m_Size = 0;
    int32_t m_LockCount = 0;
    MemoryLabel m_Label;
    dynamic_array<uint8_t*, kMemSerialization> m_Blocks;
};
