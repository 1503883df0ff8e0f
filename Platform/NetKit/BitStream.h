#pragma once
// The kit's bit stream: bits packed most significant first within a byte,
// typed values in big-endian order, runs of n bits right-aligned (the value's
// least significant byte first, a partial last byte gives its low n mod 8
// bits). Reads report missing bits by answering false and leave the output
// untouched. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/NetKit/NetKitTypes.h"

namespace netkit
{
class BitStream
{
public:
    BitStream() = default;
    // Copies the bytes; reading starts at bit 0.
    BitStream(const uint8_t* data, size_t byteCount) { SetData(data, byteCount); }

    void Reset() { m_BitsUsed = 0; m_ReadOffset = 0; }
    void ResetReadPointer() { m_ReadOffset = 0; }
    void SetData(const uint8_t* data, size_t byteCount);

    // Raw bits. With rightAligned the input is a little-endian run whose
    // last byte holds bitCount mod 8 bits at its low end.
    void WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned = true);
    bool ReadBits(uint8_t* output, uint32_t bitCount, bool rightAligned = true);
    void WriteBit(bool bit) { WriteByteBits(bit ? 1 : 0, 1); }
    void Write0() { WriteByteBits(0, 1); }
    void Write1() { WriteByteBits(1, 1); }
    bool ReadBit(bool& bit);
    // The low count (1-57) bits of value, most significant first: one store
    // for what would otherwise be count single-bit writes.
    void WriteBitRun(uint64_t value, uint32_t count);
    // The next count (1-57) bits, the first read the most significant of
    // value; false (nothing read) when fewer remain.
    bool ReadBitRun(uint64_t& value, uint32_t count);

    // Integers and floats in big-endian order; bool as one bit.
    template<class T>
    void Write(T value);
    template<class T>
    bool Read(T& value);
    void Write(bool value) { WriteBit(value); }
    bool Read(bool& value) { return ReadBit(value); }

    // IPv4 endpoint: the four address bytes inverted, then the port (16 bits).
    void Write(const SystemAddress& address);
    bool Read(SystemAddress& address);

    // Whole bytes, not aligned to a byte boundary.
    void WriteBytes(const void* bytes, size_t count);
    bool ReadBytes(void* bytes, size_t count);

    uint32_t GetNumberOfBitsUsed() const { return m_BitsUsed; }
    uint32_t GetNumberOfBytesUsed() const { return (m_BitsUsed + 7) >> 3; }
    uint32_t GetReadOffset() const { return m_ReadOffset; }
    void SetReadOffset(uint32_t bit) { m_ReadOffset = bit; }
    uint32_t GetNumberOfUnreadBits() const { return m_BitsUsed > m_ReadOffset ? m_BitsUsed - m_ReadOffset : 0; }
    // False (offset unchanged) when fewer bits remain.
    bool IgnoreBits(uint32_t count);
    const uint8_t* GetData() const { return m_Data.data(); }

private:
    // The low count (1-8) bits of value, most significant first.
    void WriteByteBits(uint32_t value, uint32_t count);
    uint32_t ReadByteBits(uint32_t count);
    void Reserve(uint32_t extraBits)
    {
        size_t bytes = (static_cast<size_t>(m_BitsUsed) + extraBits + 7) >> 3;
        if (bytes > m_Data.size())
            m_Data.resize(bytes < 64 ? 64 : bytes * 2);
    }

    std::vector<uint8_t> m_Data;
    uint32_t m_BitsUsed = 0;
    uint32_t m_ReadOffset = 0;
};

namespace detail
{
template<class T>
inline void ToBigEndian(T value, uint8_t (&bytes)[sizeof(T)])
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = raw[sizeof(T) - 1 - i];
}
} // namespace detail

// Per-bit writes sit on the state packer's hot path: kept inline.
inline __attribute__((always_inline)) void BitStream::WriteByteBits(uint32_t value, uint32_t count)
{
    Reserve(count);
    const uint32_t index = m_BitsUsed >> 3;
    const uint32_t offset = m_BitsUsed & 7;
    const uint8_t top = static_cast<uint8_t>(value << (8 - count));
    if (offset == 0)
        m_Data[index] = top;
    else
    {
        // Bits past the end are stale after a Reset: keep only the used ones.
        m_Data[index] = static_cast<uint8_t>((m_Data[index] & (0xFF00u >> offset)) | (top >> offset));
        if (offset + count > 8)
            m_Data[index + 1] = static_cast<uint8_t>(top << (8 - offset));
    }
    m_BitsUsed += count;
}

inline __attribute__((always_inline)) void BitStream::WriteBitRun(uint64_t value, uint32_t count)
{
    // Eight spare bytes let the run leave as one 64-bit store; what lands
    // past the run is zero and lies beyond the used bits.
    Reserve(count + 64);
    const uint32_t offset = m_BitsUsed & 7;
    uint8_t* at = m_Data.data() + (m_BitsUsed >> 3);
    const uint64_t kept = offset != 0 ? static_cast<uint64_t>(at[0] >> (8 - offset)) << (64 - offset) : 0;
    const uint64_t run = value & ((uint64_t(1) << count) - 1);
    const uint64_t window = __builtin_bswap64(kept | (run << (64 - offset - count)));
    std::memcpy(at, &window, sizeof(window));
    m_BitsUsed += count;
}

inline __attribute__((always_inline)) bool BitStream::ReadBitRun(uint64_t& value, uint32_t count)
{
    if (GetNumberOfUnreadBits() < count)
        return false;
    const uint32_t shift = m_ReadOffset & 7;
    const uint8_t* input = m_Data.data() + (m_ReadOffset >> 3);
    const uint32_t bytes = (shift + count + 7) >> 3;
    uint64_t gathered = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        gathered = (gathered << 8) | input[i];
    value = (gathered >> (bytes * 8 - shift - count)) & ((uint64_t(1) << count) - 1);
    m_ReadOffset += count;
    return true;
}

inline __attribute__((always_inline)) uint32_t BitStream::ReadByteBits(uint32_t count)
{
    const uint32_t index = m_ReadOffset >> 3;
    const uint32_t offset = m_ReadOffset & 7;
    uint32_t window = static_cast<uint32_t>(m_Data[index]) << 8;
    if (offset + count > 8)
        window |= m_Data[index + 1];
    m_ReadOffset += count;
    return (window >> (16 - offset - count)) & ((1u << count) - 1);
}

template<class T>
void BitStream::Write(T value)
{
    static_assert(sizeof(T) <= 8, "scalar values only");
    uint8_t bytes[sizeof(T)];
    detail::ToBigEndian(value, bytes);
    WriteBytes(bytes, sizeof(T));
}

namespace detail
{
template<size_t Size>
struct UnsignedOfSize;
template<>
struct UnsignedOfSize<1>
{
    typedef uint8_t type;
};
template<>
struct UnsignedOfSize<2>
{
    typedef uint16_t type;
};
template<>
struct UnsignedOfSize<4>
{
    typedef uint32_t type;
};
template<>
struct UnsignedOfSize<8>
{
    typedef uint64_t type;
};
} // namespace detail

// Remote calls read their parameters at any bit offset: the value is
// gathered in a register rather than byte by byte through memory.
template<class T>
inline __attribute__((always_inline)) bool BitStream::Read(T& value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "scalar values only");
    constexpr uint32_t kBits = sizeof(T) * 8;
    if (GetNumberOfUnreadBits() < kBits)
        return false;
    const uint32_t shift = m_ReadOffset & 7;
    const uint8_t* input = m_Data.data() + (m_ReadOffset >> 3);
    uint64_t gathered = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < sizeof(T); ++i)
        gathered = (gathered << 8) | input[i];
    // Off a byte boundary the value reaches into one more byte, which lies
    // within the used bits.
    if (shift != 0)
        gathered = (gathered << shift) | (input[sizeof(T)] >> (8 - shift));
    const typename detail::UnsignedOfSize<sizeof(T)>::type bits =
        static_cast<typename detail::UnsignedOfSize<sizeof(T)>::type>(gathered);
    std::memcpy(&value, &bits, sizeof(T));
    m_ReadOffset += kBits;
    return true;
}
} // namespace netkit
