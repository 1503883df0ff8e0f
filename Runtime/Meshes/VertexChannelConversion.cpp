/*
 * Copies chosen vertex channels from one memory layout to another, converting component formats
 * and dimensions on the way. ConvertCopyChannels handles one channel at a time over all vertices:
 * it builds a ChannelCursor from the stream and channel tables, then picks a plain copy for equal
 * formats or a widening or narrowing loop for different ones. CopyChannels feeds it the tables and
 * blocks of two VertexData objects.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/HalfFloat.h"
#include "Runtime/Meshes/VertexData.h"

namespace
{
// Nearest single to 1/127.
constexpr float kInv127 = 1.0f / 127.0f;

// Points at one channel in the first vertex of each side, with the byte steps to the next vertex.
// The loops advance their own copies of the pointers, so one cursor can serve CopySameFormat and
// then FillW.
struct ChannelCursor
{
    const uint8_t* source;
    uint8_t* dest;
    uint32_t sourceStride;
    uint32_t destStride;
};

// The size is a template argument so that the compiler can turn the memcpy into fixed moves.
template<size_t kBytes>
void CopyFixed(const ChannelCursor& cursor, uint32_t count, uint32_t zeroBytes)
{
    const uint8_t* s = cursor.source;
    uint8_t* d = cursor.dest;
    for (uint32_t v = 0; v < count; ++v, s += cursor.sourceStride, d += cursor.destStride)
    {
        std::memcpy(d, s, kBytes);
        if (zeroBytes != 0)
            std::memset(d + kBytes, 0, zeroBytes);
    }
}

void CopySameFormat(const ChannelCursor& cursor, uint32_t count, uint32_t copyBytes, uint32_t zeroBytes)
{
    switch (copyBytes)
    {
        case 4: CopyFixed<4>(cursor, count, zeroBytes); return;
        case 8: CopyFixed<8>(cursor, count, zeroBytes); return;
        case 12: CopyFixed<12>(cursor, count, zeroBytes); return;
        default: break;
    }
    // Handles the remaining sizes, such as 16 bytes for four floats, or 0 when the source has no
    // components and the destination is only zeroed.
    const uint8_t* s = cursor.source;
    uint8_t* d = cursor.dest;
    for (uint32_t v = 0; v < count; ++v, s += cursor.sourceStride, d += cursor.destStride)
    {
        std::memcpy(d, s, copyBytes);
        std::memset(d + copyBytes, 0, zeroBytes);
    }
}

// Component 3 of every destination vertex becomes 1 in the given format.
void FillW(const ChannelCursor& cursor, uint32_t count, uint8_t format)
{
    static const float kOneF32 = 1.0f;
    static const uint16_t kOneF16 = 0x3C00;
    static const uint8_t kOneUNorm8 = 255;
    static const int8_t kOneSNorm8 = 127;
    const void* one = &kOneF32;
    switch (static_cast<VertexChannelFormat>(format))
    {
        case VertexChannelFormat::Float32: one = &kOneF32; break;
        case VertexChannelFormat::Float16: one = &kOneF16; break;
        case VertexChannelFormat::UNorm8: one = &kOneUNorm8; break;
        case VertexChannelFormat::SNorm8: one = &kOneSNorm8; break;
    }
    const int size = GetChannelFormatSize(format);
    // Skips three components: 12 bytes for Float32, 6 for Float16, 3 for the byte formats.
    uint8_t* d = cursor.dest + 3 * size;
    for (uint32_t v = 0; v < count; ++v, d += cursor.destStride)
        std::memcpy(d, one, size);
}

float HalfComponent(const uint8_t* p)
{
    uint16_t h;
    std::memcpy(&h, p, 2);
    return HalfToFloat(h);
}
float UNormComponent(const uint8_t* p) { return float(*p) / 255.0f; }
// The cast restores the sign before scaling: byte 127 reads as 1 and byte -127 as -1.
float SNormComponent(const uint8_t* p) { return float(static_cast<int8_t>(*p)) * kInv127; }

uint8_t FloatToUNorm(float x)
{
    // NaN fails both range tests below and would reach the integer cast, whose result is then
    // undefined.
    if (std::isnan(x))
        return 0;
    if (x < 0.0f)
        return 0;
    if (x > 1.0f)
        return 255;
    // Adding 0.5 rounds to nearest, as the cast truncates: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint8_t>(x * 255.0f + 0.5f);
}

int8_t FloatToSNorm(float x)
{
    if (std::isnan(x))
        return 0;
    x = std::clamp(x, -1.0f, 1.0f);
    // floor is needed because a cast would truncate negative values towards zero: -1 gives
    // floor(-126.5) = -127. The clamp limits results to -127 to 127.
    return static_cast<int8_t>(std::floor(x * 127.0f + 0.5f));
}

// Widens count vertices of a half or byte format to Float32.
template<float (*kRead)(const uint8_t*), int kSourceSize>
void ToFloat(const ChannelCursor& cursor, uint32_t count, int converted, int destDimension, float wFill)
{
    const uint8_t* s = cursor.source;
    uint8_t* d = cursor.dest;
    for (uint32_t v = 0; v < count; ++v, s += cursor.sourceStride, d += cursor.destStride)
    {
        float out[kMaxChannelDimension];
        for (int i = 0; i < converted; ++i)
            out[i] = kRead(s + i * kSourceSize);
        // Components the source lacks become 0, except component 3, which takes wFill: a half
        // position (x, y) widened to four components reads (x, y, 0, 1).
        for (int i = converted; i < destDimension; ++i)
            out[i] = i == 3 ? wFill : 0.0f;
        std::memcpy(d, out, size_t(destDimension) * 4);
    }
}

template<class T, T (*kWrite)(float)>
void FromFloat(const ChannelCursor& cursor, uint32_t count, int converted, int destDimension, float wFill)
{
    const uint8_t* s = cursor.source;
    uint8_t* d = cursor.dest;
    // Converted once, since it is the same for every vertex: 1 becomes 255 in UNorm8 and 127 in
    // SNorm8.
    const T fill = kWrite(wFill);
    for (uint32_t v = 0; v < count; ++v, s += cursor.sourceStride, d += cursor.destStride)
    {
        T out[kMaxChannelDimension];
        for (int i = 0; i < converted; ++i)
        {
            float x;
            std::memcpy(&x, s + 4 * i, 4);
            out[i] = kWrite(x);
        }
        for (int i = converted; i < destDimension; ++i)
            out[i] = i == 3 ? fill : T(0);
        // The dimension is also the byte count because T is a one-byte type in both uses of this
        // template.
        std::memcpy(d, out, size_t(destDimension));
    }
}
}

// Writes only the channels in mask and leaves other destination bytes alone. The destination
// layout must already be computed and its block allocated.
void ConvertCopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const StreamInfoArray sourceStreams,
                         const ChannelInfoArray sourceChannels, const uint8_t* sourceData, const StreamInfoArray destStreams,
                         const ChannelInfoArray destChannels, uint8_t* destData)
{
    if (vertexCount == 0)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        const ChannelInfo& from = sourceChannels[c];
        const ChannelInfo& to = destChannels[c];
        const StreamInfo& fromStream = sourceStreams[from.stream];
        const StreamInfo& toStream = destStreams[to.stream];
        const ChannelCursor cursor = {sourceData + fromStream.offset + from.offset, destData + toStream.offset + to.offset,
                                      fromStream.stride, toStream.stride};
        // The smaller dimension limits what is read, so narrowing drops the trailing components.
        const int converted = std::min(from.dimension, to.dimension);
        const int destDimension = to.dimension;

        if (from.format == to.format)
        {
            const uint32_t size = GetChannelFormatSize(from.format);
            // A Float32 channel going from 3 to 4 components copies 12 bytes and clears 4; for a
            // position FillW then overwrites those 4 with 1.
            const uint32_t zeroBytes = to.dimension > from.dimension ? (to.dimension - from.dimension) * size : 0;
            if (converted * size + zeroBytes != 0)
                CopySameFormat(cursor, vertexCount, converted * size, zeroBytes);
            // A position widened to four components is a point: w = 1.
            if (c == static_cast<int>(ShaderChannel::Position) && to.dimension == 4 && from.dimension < 4)
                FillW(cursor, vertexCount, to.format);
            continue;
        }

        // Only a position widened to four components gets w = 1.
        const float wFill = c == static_cast<int>(ShaderChannel::Position) ? 1.0f : 0.0f;
        const VertexChannelFormat fromFormat = static_cast<VertexChannelFormat>(from.format);
        const VertexChannelFormat toFormat = static_cast<VertexChannelFormat>(to.format);
        // One side must be Float32. Pairs not listed here, such as Float32 to Float16, report an
        // error and leave the channel's destination bytes unwritten, while the loop goes on with
        // the next channel.
        if (toFormat == VertexChannelFormat::Float32 && fromFormat == VertexChannelFormat::Float16)
            ToFloat<HalfComponent, 2>(cursor, vertexCount, converted, destDimension, wFill);
        else if (toFormat == VertexChannelFormat::Float32 && fromFormat == VertexChannelFormat::UNorm8)
            ToFloat<UNormComponent, 1>(cursor, vertexCount, converted, destDimension, wFill);
        else if (toFormat == VertexChannelFormat::Float32 && fromFormat == VertexChannelFormat::SNorm8)
            ToFloat<SNormComponent, 1>(cursor, vertexCount, converted, destDimension, wFill);
        else if (fromFormat == VertexChannelFormat::Float32 && toFormat == VertexChannelFormat::UNorm8)
            FromFloat<uint8_t, FloatToUNorm>(cursor, vertexCount, converted, destDimension, wFill);
        else if (fromFormat == VertexChannelFormat::Float32 && toFormat == VertexChannelFormat::SNorm8)
            FromFloat<int8_t, FloatToSNorm>(cursor, vertexCount, converted, destDimension, wFill);
        else
            ErrorString("Unsupported conversion of vertex formats");
    }
}

void CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexData& source, VertexData& destination)
{
    ConvertCopyChannels(vertexCount, mask, source.GetStreams(), source.GetChannels(), source.GetDataPtr(), destination.GetStreams(),
                        destination.GetChannels(), destination.GetDataPtr());
}
