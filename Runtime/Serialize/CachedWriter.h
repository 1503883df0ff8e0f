#pragma once
// The write cursor of the write back end: writes a byte stream into a block
// cache. Writes that leave room in the locked block are copied inline; a write
// that reaches the block's end goes through WriteAcrossBlocks, which leaves the
// cursor in the next block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/CacheInterfaces.h"

class CachedWriter
{
public:
    CachedWriter() = default;

    void Begin(CacheWriterBase& cacher);
    // Unlocks the block and reports the written size to the cache.
    bool Finish();

    void WriteBytes(const void* data, size_t n)
    {
        if (m_WindowEnd - m_Cursor > static_cast<ptrdiff_t>(n))
        {
            std::memcpy(m_Cursor, data, n);
            m_Cursor += n;
        }
        else
            WriteAcrossBlocks(data, n);
    }
    template<class T>
    void Write(const T& value) { WriteBytes(&value, sizeof(T)); }
    void WriteUInt8(uint8_t value) { WriteBytes(&value, 1); }

    // Bulk write of any size.
    void Write(const void* data, size_t size);
    // The single slow path; n at most one block size.
    void WriteAcrossBlocks(const void* data, size_t n);
    // Zero bytes up to the next multiple of 4.
    void AlignTo4();
    uint64_t GetPosition() const;

private:
    void AdvanceTo(uint64_t position);

    uint8_t* m_Cursor = nullptr;
    uint8_t* m_WindowBegin = nullptr;
    uint8_t* m_WindowEnd = nullptr;
    int32_t m_BlockIndex = 0;
    CacheWriterBase* m_Cacher = nullptr;
};
