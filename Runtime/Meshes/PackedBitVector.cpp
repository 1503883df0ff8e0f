#include "Runtime/Meshes/PackedBitVector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int kMaxBitSize = 32;

// The largest code of b bits, in 64 bits so that b = 32 does not overflow.
inline uint64_t MaxCode(int bits)
{
    return (uint64_t(1) << bits) - 1;
}

// Writes the low `bits` bits of value at bit position `bit` (the bytes start zeroed).
inline void WriteBits(uint8_t* data, uint64_t bit, int bits, uint64_t value)
{
    while (bits > 0)
    {
        const int shift = int(bit & 7);
        const int take = std::min(8 - shift, bits);
        data[bit >> 3] |= uint8_t((value & MaxCode(take)) << shift);
        value >>= take;
        bit += uint64_t(take);
        bits -= take;
    }
}

// Reads `bits` (at most 32) bits at bit position `bit` from `size` bytes; the
// caller has checked that they lie inside.
inline uint32_t ReadBits(const uint8_t* data, size_t size, uint64_t bit, int bits)
{
    const size_t byte = size_t(bit >> 3);
    uint64_t window = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (byte + 8 <= size)
            std::memcpy(&window, data + byte, 8);
        else
        {
            for (size_t i = 0; byte + i < size && i < 8; ++i)
                window |= uint64_t(data[byte + i]) << (8 * i);
        }
    }
    else
    {
        for (size_t i = 0; byte + i < size && i < 8; ++i)
            window |= uint64_t(data[byte + i]) << (8 * i);
    }
    return uint32_t((window >> (bit & 7)) & MaxCode(bits));
}

// count little-endian 16-bit codes to floats, in blocks of 8 the compiler
// turns into vector code.
inline uint16_t LoadCode16(const uint8_t* in)
{
    uint16_t code;
    std::memcpy(&code, in, 2);
    if constexpr (std::endian::native != std::endian::little)
        code = uint16_t((code >> 8) | (code << 8));
    return code;
}

void UnpackFloatRun16(const uint8_t* __restrict in, uint64_t count, float scale, float start, float* __restrict out)
{
    constexpr uint64_t kBlock = 8;
    uint64_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        for (uint64_t j = 0; j < kBlock; ++j)
            out[i + j] = scale * float(LoadCode16(in + 2 * (i + j))) + start;
    }
    for (; i < count; ++i)
        out[i] = scale * float(LoadCode16(in + 2 * i)) + start;
}

// count little-endian 16-bit codes as integers.
template<class T>
void UnpackIntRun16(const uint8_t* __restrict in, uint64_t count, T* __restrict out)
{
    constexpr uint64_t kBlock = 8;
    uint64_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        for (uint64_t j = 0; j < kBlock; ++j)
            out[i + j] = T(LoadCode16(in + 2 * (i + j)));
    }
    for (; i < count; ++i)
        out[i] = T(LoadCode16(in + 2 * i));
}

inline uint64_t ByteCountFor(uint64_t items, int bits)
{
    return (items * uint64_t(bits) + 7) / 8;
}
}

void PackedBitVector::Clear()
{
    m_NumItems = 0;
    m_Range = 0.0f;
    m_Start = 0.0f;
    m_BitSize = 0;
    m_Data.clear();
    m_Data.shrink_to_fit();
}

bool PackedBitVector::IsReadable() const
{
    return m_BitSize <= kMaxBitSize && uint64_t(m_NumItems) * m_BitSize <= uint64_t(m_Data.size()) * 8;
}

void PackedBitVector::PackFloats(const float* values, int components, uint32_t stride, uint32_t count, int bitSize, bool adaptToRange)
{
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
    for (uint32_t k = 0; k < count; ++k)
    {
        const float* item = reinterpret_cast<const float*>(bytes + size_t(stride) * k);
        for (int c = 0; c < components; ++c)
        {
            minimum = std::min(minimum, item[c]);
            maximum = std::max(maximum, item[c]);
        }
    }
    m_Range = maximum - minimum;
    m_Start = minimum;
    if (adaptToRange && m_Range > 0.0f)
        bitSize += int(std::ceil(std::log2(m_Range)));
    m_NumItems = count * uint32_t(components);
    // Adapted or asked-for sizes outside 1-32 would store nothing per byte or
    // overflow the codes.
    m_BitSize = maximum == minimum || count == 0 || components == 0 ? 0 : uint8_t(std::clamp(bitSize, 1, kMaxBitSize));
    m_Data.assign(size_t(ByteCountFor(m_NumItems, m_BitSize)), 0);
    if (m_BitSize == 0)
        return;
    const double maxCode = double(MaxCode(m_BitSize));
    uint64_t bit = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        const float* item = reinterpret_cast<const float*>(bytes + size_t(stride) * k);
        for (int c = 0; c < components; ++c, bit += m_BitSize)
        {
            double q = m_Range > 0.0f ? (double(item[c]) - m_Start) / m_Range : 0.0;
            q = std::clamp(q, 0.0, 1.0);
            if (!(q == q))
                q = 0.0;
            const uint64_t code = std::min(uint64_t(std::floor(maxCode * q + 0.5)), MaxCode(m_BitSize));
            WriteBits(m_Data.data(), bit, m_BitSize, code);
        }
    }
}

bool PackedBitVector::UnpackFloats(float* dest, int components, uint32_t stride, uint32_t first, int count) const
{
    if (components < 0 || !IsReadable())
        return false;
    const uint64_t items = count < 0 ? (components != 0 ? m_NumItems / uint32_t(components) : 0) : uint64_t(count);
    if (uint64_t(first) + items * uint64_t(components) > m_NumItems)
        return false;
    const int bits = m_BitSize;
    const float scale = bits != 0 ? float(double(m_Range) / double(MaxCode(bits))) : m_Range;
    uint8_t* out = reinterpret_cast<uint8_t*>(dest);
    const uint8_t* data = m_Data.data();
    const size_t size = m_Data.size();
    uint64_t bit = uint64_t(first) * bits;
    // Items of contiguous floats are one run of values.
    const bool contiguous = stride == uint32_t(components) * sizeof(float);
    if (contiguous && bits == 16 && (bit & 7) == 0)
    {
        // Whole aligned 16-bit codes (texture coordinates, large ranges).
        UnpackFloatRun16(data + (bit >> 3), items * uint64_t(components), scale, m_Start, dest);
        return true;
    }
    if (contiguous && bits != 0)
    {
        const uint64_t count = items * uint64_t(components);
        const uint64_t mask = MaxCode(bits);
        uint64_t i = 0;
        // Values whose 8-byte window lies inside the data, then the last few.
        if constexpr (std::endian::native == std::endian::little)
        {
            for (; i < count && (bit >> 3) + 8 <= size; ++i, bit += uint64_t(bits))
            {
                uint64_t window;
                std::memcpy(&window, data + (bit >> 3), 8);
                dest[i] = scale * float(uint32_t((window >> (bit & 7)) & mask)) + m_Start;
            }
        }
        for (; i < count; ++i, bit += uint64_t(bits))
            dest[i] = scale * float(ReadBits(data, size, bit, bits)) + m_Start;
        return true;
    }
    for (uint64_t k = 0; k < items; ++k, out += stride)
    {
        float* item = reinterpret_cast<float*>(out);
        for (int c = 0; c < components; ++c, bit += uint64_t(bits))
        {
            const uint32_t code = bits != 0 ? ReadBits(data, size, bit, bits) : 0u;
            item[c] = scale * float(code) + m_Start;
        }
    }
    return true;
}

template<class T>
void PackedBitVector::PackIntsTpl(const T* values, uint32_t count)
{
    T largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max(largest, values[i]);
    m_NumItems = count;
    m_BitSize = uint8_t(std::bit_width(uint32_t(largest)));
    m_Data.assign(size_t(ByteCountFor(count, m_BitSize)), 0);
    if (m_BitSize == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        WriteBits(m_Data.data(), uint64_t(i) * m_BitSize, m_BitSize, values[i]);
}

template<class T>
bool PackedBitVector::UnpackIntsTpl(T* dest) const
{
    if (!IsReadable())
        return false;
    const int bits = m_BitSize;
    if (bits == 16)
    {
        UnpackIntRun16(m_Data.data(), m_NumItems, dest);
        return true;
    }
    for (uint32_t i = 0; i < m_NumItems; ++i)
        dest[i] = bits != 0 ? T(ReadBits(m_Data.data(), m_Data.size(), uint64_t(i) * bits, bits)) : T(0);
    return true;
}

void PackedBitVector::PackInts(const uint32_t* values, uint32_t count)
{
    PackIntsTpl(values, count);
}
void PackedBitVector::PackInts(const uint16_t* values, uint32_t count)
{
    PackIntsTpl(values, count);
}
bool PackedBitVector::UnpackInts(uint32_t* dest) const
{
    return UnpackIntsTpl(dest);
}
bool PackedBitVector::UnpackInts(uint16_t* dest) const
{
    return UnpackIntsTpl(dest);
}

namespace
{
constexpr int kQuaternionBits = 32;
constexpr int kQuaternionHeaderBits = 3;

// Bits of the stored component at `index` when `largest` is left out.
inline int QuaternionComponentBits(int index, int largest)
{
    return index == (largest + 1) % 4 ? 9 : 10;
}
}

void PackedBitVector::PackQuaternions(const Quaternionf* values, uint32_t count)
{
    m_NumItems = count;
    m_Data.assign(size_t(count) * 4, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float q[4] = {values[i].x, values[i].y, values[i].z, values[i].w};
        int largest = 0;
        float magnitude = std::fabs(q[0]);
        for (int c = 1; c < 4; ++c)
        {
            if (std::fabs(q[c]) > magnitude)
            {
                largest = c;
                magnitude = std::fabs(q[c]);
            }
        }
        uint64_t bit = uint64_t(i) * kQuaternionBits;
        WriteBits(m_Data.data(), bit, kQuaternionHeaderBits, uint64_t(largest) | (q[largest] < 0.0f ? 4u : 0u));
        bit += kQuaternionHeaderBits;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = QuaternionComponentBits(c, largest);
            double t = std::clamp((double(q[c]) + 1.0) / 2.0, 0.0, 1.0);
            if (!(t == t))
                t = 0.5;
            WriteBits(m_Data.data(), bit, bits, uint64_t(std::floor(double(MaxCode(bits)) * t)));
            bit += uint64_t(bits);
        }
    }
}

bool PackedBitVector::UnpackQuaternions(Quaternionf* dest) const
{
    if (uint64_t(m_NumItems) * 4 > m_Data.size())
        return false;
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        uint64_t bit = uint64_t(i) * kQuaternionBits;
        const uint32_t header = ReadBits(m_Data.data(), m_Data.size(), bit, kQuaternionHeaderBits);
        bit += kQuaternionHeaderBits;
        const int largest = int(header & 3);
        float q[4];
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = QuaternionComponentBits(c, largest);
            const uint32_t code = ReadBits(m_Data.data(), m_Data.size(), bit, bits);
            bit += uint64_t(bits);
            q[c] = float(code) / (float(MaxCode(bits)) / 2.0f) - 1.0f;
            sum += q[c] * q[c];
        }
        // Quantisation can push the three a little past the unit sphere.
        q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
        if ((header & 4) != 0)
            q[largest] = -q[largest];
        dest[i] = Quaternionf(q[0], q[1], q[2], q[3]);
    }
    return true;
}

template<class TransferFunction>
void PackedBitVector::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_NumItems);
    if (m_Form == PackedBitVectorForm::Float)
    {
        TRANSFER(m_Range);
        TRANSFER(m_Start);
    }
    TransferAlignedArray(transfer, m_Data, "m_Data");
    if (m_Form != PackedBitVectorForm::Quaternion)
    {
        TRANSFER(m_BitSize);
        transfer.Align();
    }
    if constexpr (TransferFunction::IsReading())
        m_Data.shrink_to_fit();
}

INSTANTIATE_TEMPLATE_TRANSFER(PackedBitVector)
