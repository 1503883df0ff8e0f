#include "Runtime/Meshes/PackedBitVector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int kMaxBitSize = 32;

// The largest code of b bits, in 64 bits so that b = 32 does not overflow.
constexpr uint64_t MaxCode(int bits)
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

// The end of the data from the byte of bit `from` on, padded with zeros so
// that every 8-byte window of a code starting there can be loaded whole: the
// windows ReadBits assembles byte by byte. Holds at most kBytes - 8 bytes of
// data (a few items' worth: the fast loops stop that close to the end).
class TailWindow
{
public:
    TailWindow(const uint8_t* data, size_t size, uint64_t from) : m_First(size_t(from >> 3))
    {
        const size_t taken = size > m_First ? std::min(size - m_First, kBytes - 8) : 0;
        if (taken != 0)
            std::memcpy(m_Bytes, data + m_First, taken);
    }
    // The window of the code at bit `bit` (at or after `from`, inside the data).
    uint64_t Window(uint64_t bit) const
    {
        uint64_t window;
        std::memcpy(&window, m_Bytes + (size_t(bit >> 3) - m_First), 8);
        return window;
    }

private:
    static constexpr size_t kBytes = 64;
    size_t m_First;
    uint8_t m_Bytes[kBytes] = {};
};

inline uint16_t LoadCode16(const uint8_t* in)
{
    uint16_t code;
    std::memcpy(&code, in, 2);
    if constexpr (std::endian::native != std::endian::little)
        code = uint16_t((code >> 8) | (code << 8));
    return code;
}

// count 8-bit codes to floats (level-1 normals, tangents and colours).
void UnpackFloatRun8(const uint8_t* __restrict in, uint64_t count, float scale, float start, float* __restrict out)
{
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128 scales = _mm_set1_ps(scale);
    const __m128 starts = _mm_set1_ps(start);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
        for (int w = 0; w < 2; ++w)
        {
            const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words[w], zero));
            const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words[w], zero));
            _mm_storeu_ps(out + i + 8 * w, _mm_add_ps(_mm_mul_ps(low, scales), starts));
            _mm_storeu_ps(out + i + 8 * w + 4, _mm_add_ps(_mm_mul_ps(high, scales), starts));
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = scale * float(in[i]) + start;
}

// count little-endian 16-bit codes to floats (texture coordinates).
void UnpackFloatRun16(const uint8_t* __restrict in, uint64_t count, float scale, float start, float* __restrict out)
{
    uint64_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little)
    {
        const __m128 scales = _mm_set1_ps(scale);
        const __m128 starts = _mm_set1_ps(start);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8)
        {
            const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
            const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(codes, zero));
            const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(codes, zero));
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(low, scales), starts));
            _mm_storeu_ps(out + i + 4, _mm_add_ps(_mm_mul_ps(high, scales), starts));
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = scale * float(LoadCode16(in + 2 * i)) + start;
}

// Codes of 1-32 bits and how they scale to floats.
struct FloatCodes
{
    const uint8_t* data;
    size_t size;
    int bits;
    float scale;
    float start;
};

// Eight codes of B bits take exactly B bytes, so when a run starts on a byte
// boundary every group of eight starts on one too and the place of each code
// in its group is fixed: with B known at compile time a code is one load, one
// constant shift and one mask. Codes below 32 bits fit an int32_t.
using CodeGroupDecoder = void (*)(const uint8_t* in, uint64_t groups, int32_t* out);

inline uint64_t LoadWindow(const uint8_t* in)
{
    uint64_t window;
    std::memcpy(&window, in, 8);
    return window;
}

template<int B>
void DecodeCodeGroups(const uint8_t* __restrict in, uint64_t groups, int32_t* __restrict out)
{
    constexpr uint64_t kMask = (uint64_t(1) << B) - 1;
    for (uint64_t g = 0; g < groups; ++g, in += B, out += 8)
    {
        [&]<int... J>(std::integer_sequence<int, J...>) {
            ((out[J] = int32_t((LoadWindow(in + (J * B) / 8) >> ((J * B) % 8)) & kMask)), ...);
        }(std::make_integer_sequence<int, 8>{});
    }
}

template<int... B>
constexpr std::array<CodeGroupDecoder, sizeof...(B) + 1> MakeCodeGroupDecoders(std::integer_sequence<int, B...>)
{
    return {nullptr, &DecodeCodeGroups<B + 1>...};
}

// Decoders for 1 to 31 bits, by bit size.
constexpr std::array<CodeGroupDecoder, 32> kCodeGroupDecoders = MakeCodeGroupDecoders(std::make_integer_sequence<int, 31>{});

// How many whole groups from `in` on have every 8-byte window inside the
// data: the last code of a group loads from byte 7 * B / 8 of it.
inline uint64_t GroupsInside(const uint8_t* in, const uint8_t* end, int bits)
{
    const uint64_t available = uint64_t(end - in);
    const uint64_t lastWindowEnd = uint64_t(7 * bits / 8) + 8;
    return available < lastWindowEnd ? 0 : (available - lastWindowEnd) / uint64_t(bits) + 1;
}

// scale * code + start for count codes (each below 2^31).
void ScaleCodes(const int32_t* __restrict in, uint64_t count, float scale, float start, float* __restrict out)
{
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128 scales = _mm_set1_ps(scale);
    const __m128 starts = _mm_set1_ps(start);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 values = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(values, scales), starts));
    }
#endif
    for (; i < count; ++i)
        out[i] = scale * float(in[i]) + start;
}

// items of C values from bit `bit` on, item k at out + stride * k. Runs that
// start on a byte boundary go by groups of eight items (C code groups);
// after that, while a value's 8-byte window lies inside the data it is
// loaded whole.
template<int C>
void UnpackFloatItems(const FloatCodes& codes, uint64_t bit, uint64_t items, uint32_t stride, uint8_t* out)
{
    const uint64_t bits = uint64_t(codes.bits);
    const uint64_t mask = MaxCode(codes.bits);
    uint64_t k = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (codes.bits < 32 && (bit & 7) == 0)
        {
            constexpr uint64_t kItemsPerStep = 64;
            const CodeGroupDecoder decode = kCodeGroupDecoders[size_t(codes.bits)];
            const uint8_t* in = codes.data + (bit >> 3);
            const uint8_t* end = codes.data + codes.size;
            int32_t ints[kItemsPerStep * C];
            float floats[kItemsPerStep * C];
            const bool packed = stride == C * sizeof(float);
            while (k + 8 <= items)
            {
                const uint64_t steps = std::min({(items - k) / 8, kItemsPerStep / 8, GroupsInside(in, end, codes.bits) / C});
                if (steps == 0)
                    break;
                const uint64_t stepItems = steps * 8;
                decode(in, steps * C, ints);
                if (packed)
                    ScaleCodes(ints, stepItems * C, codes.scale, codes.start, reinterpret_cast<float*>(out));
#if defined(__SSE2__)
                else if constexpr (C == 4)
                {
                    // An item is one vector: scaled straight into its place.
                    const __m128 scales = _mm_set1_ps(codes.scale);
                    const __m128 starts = _mm_set1_ps(codes.start);
                    for (uint64_t i = 0; i < stepItems; ++i)
                    {
                        const __m128 values = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ints + 4 * i)));
                        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(stride) * i), _mm_add_ps(_mm_mul_ps(values, scales), starts));
                    }
                }
#endif
                else
                {
                    ScaleCodes(ints, stepItems * C, codes.scale, codes.start, floats);
                    for (uint64_t i = 0; i < stepItems; ++i)
                        std::memcpy(out + uint64_t(stride) * i, floats + i * C, C * sizeof(float));
                }
                in += steps * C * bits;
                out += uint64_t(stride) * stepItems;
                bit += stepItems * C * bits;
                k += stepItems;
            }
        }
        for (; k < items && ((bit + bits * (C - 1)) >> 3) + 8 <= codes.size; ++k, out += stride, bit += bits * C)
        {
            float* item = reinterpret_cast<float*>(out);
            for (int c = 0; c < C; ++c)
            {
                const uint64_t at = bit + bits * uint64_t(c);
                uint64_t window;
                std::memcpy(&window, codes.data + (at >> 3), 8);
                item[c] = codes.scale * float(uint32_t((window >> (at & 7)) & mask)) + codes.start;
            }
        }
        if (k < items)
        {
            // The last item's windows reach past the data: the rest from a
            // zero-padded copy of its end (what ReadBits reads).
            const TailWindow tail(codes.data, codes.size, bit);
            for (; k < items; ++k, out += stride)
            {
                float* item = reinterpret_cast<float*>(out);
                for (int c = 0; c < C; ++c, bit += bits)
                    item[c] = codes.scale * float(uint32_t((tail.Window(bit) >> (bit & 7)) & mask)) + codes.start;
            }
        }
    }
    for (; k < items; ++k, out += stride)
    {
        float* item = reinterpret_cast<float*>(out);
        for (int c = 0; c < C; ++c, bit += bits)
            item[c] = codes.scale * float(ReadBits(codes.data, codes.size, bit, codes.bits)) + codes.start;
    }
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
    if (bits == 0)
    {
        for (uint64_t k = 0; k < items; ++k, out += stride)
            std::fill_n(reinterpret_cast<float*>(out), components, m_Start);
        return true;
    }
    // Whole bytes or 16-bit words: the common level-1 sizes.
    if (contiguous && bits == 16 && (bit & 7) == 0)
    {
        UnpackFloatRun16(data + (bit >> 3), items * uint64_t(components), scale, m_Start, dest);
        return true;
    }
    if (contiguous && bits == 8)
    {
        UnpackFloatRun8(data + (bit >> 3), items * uint64_t(components), scale, m_Start, dest);
        return true;
    }
    const FloatCodes codes{data, size, bits, scale, m_Start};
    if (contiguous)
        UnpackFloatItems<1>(codes, bit, items * uint64_t(components), sizeof(float), out);
    else if (components == 2)
        UnpackFloatItems<2>(codes, bit, items, stride, out);
    else if (components == 3)
        UnpackFloatItems<3>(codes, bit, items, stride, out);
    else if (components == 4)
        UnpackFloatItems<4>(codes, bit, items, stride, out);
    else
    {
        for (uint64_t k = 0; k < items; ++k, out += stride)
        {
            float* item = reinterpret_cast<float*>(out);
            for (int c = 0; c < components; ++c, bit += uint64_t(bits))
                item[c] = scale * float(ReadBits(data, size, bit, bits)) + m_Start;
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
bool PackedBitVector::UnpackIntsTpl(T* dest, uint32_t count) const
{
    if (!IsReadable() || count > m_NumItems)
        return false;
    const int bits = m_BitSize;
    if (bits == 16)
    {
        UnpackIntRun16(m_Data.data(), count, dest);
        return true;
    }
    if (bits == 0)
    {
        std::fill_n(dest, count, T(0));
        return true;
    }
    const uint8_t* data = m_Data.data();
    const size_t size = m_Data.size();
    const uint64_t mask = MaxCode(bits);
    uint32_t i = 0;
    uint64_t bit = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        // Whole groups of eight 32-bit results decode in place.
        if constexpr (sizeof(T) == sizeof(int32_t))
        {
            if (bits < 32)
            {
                const uint64_t groups = std::min<uint64_t>(count / 8, GroupsInside(data, data + size, bits));
                kCodeGroupDecoders[size_t(bits)](data, groups, reinterpret_cast<int32_t*>(dest));
                i = uint32_t(groups * 8);
                bit = uint64_t(i) * uint64_t(bits);
            }
        }
        for (; i < count && (bit >> 3) + 8 <= size; ++i, bit += uint64_t(bits))
        {
            uint64_t window;
            std::memcpy(&window, data + (bit >> 3), 8);
            dest[i] = T((window >> (bit & 7)) & mask);
        }
        if (i < count)
        {
            // The last values' windows reach past the data (fewer than 8
            // bytes are left): read them from a zero-padded copy of its end,
            // the bytes ReadBits reads.
            const TailWindow tail(data, size, bit);
            for (; i < count; ++i, bit += uint64_t(bits))
                dest[i] = T((tail.Window(bit) >> (bit & 7)) & mask);
        }
    }
    for (; i < count; ++i, bit += uint64_t(bits))
        dest[i] = T(ReadBits(data, size, bit, bits));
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
    return UnpackIntsTpl(dest, m_NumItems);
}
bool PackedBitVector::UnpackInts(uint32_t* dest, uint32_t count) const
{
    return UnpackIntsTpl(dest, count);
}
bool PackedBitVector::UnpackInts(uint16_t* dest) const
{
    return UnpackIntsTpl(dest, m_NumItems);
}

namespace
{
constexpr int kQuaternionBits = 32;
constexpr int kQuaternionHeaderBits = 3;

// Bits of the stored component at `index` when `largest` is left out.
constexpr int QuaternionComponentBits(int index, int largest)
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

namespace
{
// code / (MaxCode(bits) / 2) - 1 for every 10-bit code (entries 0-1023) and
// every 9-bit code (1024-1535): the decode's three divisions a key become
// look-ups of the same values.
struct QuaternionCodeValues
{
    float values[1024 + 512];
    QuaternionCodeValues()
    {
        for (uint32_t code = 0; code < 1024; ++code)
            values[code] = float(code) / (float(MaxCode(10)) / 2.0f) - 1.0f;
        for (uint32_t code = 0; code < 512; ++code)
            values[1024 + code] = float(code) / (float(MaxCode(9)) / 2.0f) - 1.0f;
    }
};

// Where the three stored components of a quaternion sit, by the index of the
// largest (left-out) one: in ascending component order.
struct QuaternionLayout
{
    int index[3];
    int shift[3];
    uint32_t mask[3];
    int table[3];
};

constexpr QuaternionLayout MakeQuaternionLayout(int largest)
{
    QuaternionLayout layout{};
    int shift = kQuaternionHeaderBits;
    int j = 0;
    for (int c = 0; c < 4; ++c)
    {
        if (c == largest)
            continue;
        const int bits = QuaternionComponentBits(c, largest);
        layout.index[j] = c;
        layout.shift[j] = shift;
        layout.mask[j] = uint32_t(MaxCode(bits));
        layout.table[j] = bits == 9 ? 1024 : 0;
        shift += bits;
        ++j;
    }
    return layout;
}
}

namespace
{
// Writes the three stored components of a quaternion whose largest (left
// out) component is L to item; answers 1 minus the sum of their squares.
template<int L>
[[gnu::always_inline]] inline float StoreThreeComponents(const float* codes, uint32_t word, uint8_t* item)
{
    constexpr QuaternionLayout layout = MakeQuaternionLayout(L);
    const auto component = [&](auto j) {
        constexpr int J = decltype(j)::value;
        const float value = codes[layout.table[J] + int((word >> layout.shift[J]) & layout.mask[J])];
        std::memcpy(item + sizeof(float) * size_t(layout.index[J]), &value, sizeof(float));
        return value;
    };
    const float a = component(std::integral_constant<int, 0>());
    const float b = component(std::integral_constant<int, 1>());
    const float c = component(std::integral_constant<int, 2>());
    float sum = 0.0f;
    sum += a * a;
    sum += b * b;
    sum += c * c;
    return 1.0f - sum;
}

// The same for any largest component. Smooth curves change their largest
// component seldom, so the branch on it predicts well and each layout's
// shifts are constants.
[[gnu::always_inline]] inline float StoreThreeComponents(const float* codes, uint32_t word, uint8_t* item)
{
    switch (word & 3)
    {
        case 0: return StoreThreeComponents<0>(codes, word, item);
        case 1: return StoreThreeComponents<1>(codes, word, item);
        case 2: return StoreThreeComponents<2>(codes, word, item);
        default: return StoreThreeComponents<3>(codes, word, item);
    }
}
}

bool PackedBitVector::UnpackQuaternions(Quaternionf* dest) const
{
    return UnpackQuaternions(dest, sizeof(Quaternionf), 0, m_NumItems);
}

bool PackedBitVector::UnpackQuaternions(Quaternionf* dest, uint32_t stride, uint32_t first, uint32_t count) const
{
    if (uint64_t(first) + count > m_NumItems || uint64_t(m_NumItems) * 4 > m_Data.size())
        return false;
    static const QuaternionCodeValues s_Codes;
    const float* codes = s_Codes.values;
    // Each item is one whole 32-bit group, least significant bit first.
    const uint8_t* bytes = m_Data.data() + size_t(first) * 4;
    uint8_t* out = reinterpret_cast<uint8_t*>(dest);
    // The three stored components go straight to their places (gathering
    // them in a local array would stall reading it back as one vector);
    // StoreThreeComponents answers 1 minus the sum of their squares.
    // Quantisation can push the three a little past the unit sphere, hence
    // the clamp at 0; the sign bit is taken over without a branch (signs are
    // random).
    const auto storeLargest = [](uint32_t word, float root, uint8_t* item) {
        const uint32_t w = std::bit_cast<uint32_t>(root) ^ ((word & 4u) << 29);
        std::memcpy(item + sizeof(float) * size_t(word & 3), &w, sizeof(float));
    };
    const auto wordAt = [bytes](uint32_t i) {
        const uint8_t* group = bytes + size_t(i) * 4;
        return uint32_t(group[0]) | uint32_t(group[1]) << 8 | uint32_t(group[2]) << 16 | uint32_t(group[3]) << 24;
    };
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four square roots at once: the same correctly rounded results.
    for (; i + 4 <= count; i += 4, out += 4 * size_t(stride))
    {
        // Kept in registers: four scalar stores read back as one vector
        // would stall.
        const uint32_t w0 = wordAt(i), w1 = wordAt(i + 1), w2 = wordAt(i + 2), w3 = wordAt(i + 3);
        const float r0 = StoreThreeComponents(codes, w0, out);
        const float r1 = StoreThreeComponents(codes, w1, out + stride);
        const float r2 = StoreThreeComponents(codes, w2, out + 2 * size_t(stride));
        const float r3 = StoreThreeComponents(codes, w3, out + 3 * size_t(stride));
        const __m128 roots = _mm_sqrt_ps(_mm_max_ps(_mm_set_ps(r3, r2, r1, r0), _mm_setzero_ps()));
        storeLargest(w0, _mm_cvtss_f32(roots), out);
        storeLargest(w1, _mm_cvtss_f32(_mm_shuffle_ps(roots, roots, 1)), out + stride);
        storeLargest(w2, _mm_cvtss_f32(_mm_shuffle_ps(roots, roots, 2)), out + 2 * size_t(stride));
        storeLargest(w3, _mm_cvtss_f32(_mm_shuffle_ps(roots, roots, 3)), out + 3 * size_t(stride));
    }
#endif
    for (; i < count; ++i, out += stride)
    {
        const uint32_t word = wordAt(i);
        const float rest = StoreThreeComponents(codes, word, out);
        storeLargest(word, std::sqrt(rest > 0.0f ? rest : 0.0f), out);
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
