#pragma once
// The 8-byte allocation header shared by the default heap and the direct
// blocks of the dynamic heap. Internal to the allocator module.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace AllocationHeader
{
enum : size_t { kSize = 8 };

// Bytes to request from the system for a block of size with alignment.
inline size_t RawSize(size_t size, size_t alignment)
{
    return size + alignment - 1 + kSize;
}

// The same for a system heap whose blocks are 8-byte aligned (any C heap on
// a 64-bit target): the padding is then at most alignment - 8. Place checks
// the raw block's alignment with FitsCompactSize before relying on it.
inline size_t CompactRawSize(size_t size, size_t alignment)
{
    return size + alignment;
}

inline bool FitsCompactSize(const void* raw)
{
    return (uintptr_t(raw) & 7) == 0;
}

inline size_t PaddingFor(const void* raw, size_t alignment)
{
    return (alignment - 1) & (size_t(0) - uintptr_t(raw) - kSize);
}

// The common case, 16-byte alignment on a 16-byte aligned raw block: 8
// bytes of padding (four 0xAA bytes and the length word, one store), then
// the header.
inline void* PlaceAfterEightBytePadding(void* raw, size_t size)
{
    char* bytes = static_cast<char*>(raw);
    const uint64_t fillAndLength = 0xAAAAAAAAu | (uint64_t(8) << 32);
    const uint64_t header = (uint64_t(size) << 1) | 1;
    std::memcpy(bytes, &fillAndLength, sizeof(fillAndLength));
    std::memcpy(bytes + 8, &header, sizeof(header));
    return bytes + 16;
}

// Writes padding and header at the start of raw; answers the block.
inline void* Place(void* raw, size_t size, size_t alignment)
{
    char* bytes = static_cast<char*>(raw);
    size_t padding = PaddingFor(raw, alignment);
    if (padding == 8)
        return PlaceAfterEightBytePadding(raw, size);
    uint64_t header = uint64_t(size) << 1;
    if (padding != 0)
    {
        // System blocks are 8-byte aligned, so padding is 0 or at least 8.
        std::memset(bytes, 0xAA, padding);
        uint32_t length = uint32_t(padding);
        std::memcpy(bytes + padding - sizeof(length), &length, sizeof(length));
        header |= 1;
    }
    std::memcpy(bytes + padding, &header, sizeof(header));
    return bytes + padding + kSize;
}

inline uint64_t Read(const void* block)
{
    uint64_t header;
    std::memcpy(&header, static_cast<const char*>(block) - kSize, sizeof(header));
    return header;
}

inline size_t RequestedSize(const void* block)
{
    return size_t(Read(block) >> 1);
}

inline size_t Padding(const void* block)
{
    if ((Read(block) & 1) == 0)
        return 0;
    uint32_t length;
    std::memcpy(&length, static_cast<const char*>(block) - kSize - sizeof(length), sizeof(length));
    return length;
}

inline void* RawFromBlock(void* block)
{
    return static_cast<char*>(block) - kSize - Padding(block);
}
} // namespace AllocationHeader
