/*
 * Copies vertex channels between formats with CopyChannels and checks the converted components,
 * the values filled in for missing ones and the cases in which nothing may be written. RunCopy
 * lays single-channel views over plain byte arrays and returns one converted vertex. The
 * destination starts out filled with a marker, so bytes left alone can be told from bytes written.
 * Conversions that are not supported must log once and leave that marker in place, without
 * stopping the other channels of the same call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
constexpr uint8_t kF32 = static_cast<uint8_t>(VertexChannelFormat::Float32);
constexpr uint8_t kF16 = static_cast<uint8_t>(VertexChannelFormat::Float16);
constexpr uint8_t kU8 = static_cast<uint8_t>(VertexChannelFormat::UNorm8);
constexpr uint8_t kS8 = static_cast<uint8_t>(VertexChannelFormat::SNorm8);

int ComponentSize(uint8_t format)
{
    // Both normalised 8-bit formats take one byte.
    return format == kF32 ? 4 : format == kF16 ? 2 : 1;
}

// One channel of two vertices, source and destination each a single-channel
// array with a marker byte pattern in the destination.
struct ChannelCopy
{
    ShaderChannel channel;
    uint8_t sourceFormat;
    uint8_t sourceDimension;
    std::vector<uint8_t> sourceBytes; // one vertex; used for both vertices
    uint8_t destFormat;
    uint8_t destDimension;
    // Left empty where a test checks the result in another way.
    std::vector<uint8_t> expected; // one vertex
};

std::vector<uint8_t> FloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

std::vector<uint8_t> RawBytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<uint8_t> RunCopy(const ChannelCopy& c, uint8_t marker)
{
    const int sourceStride = c.sourceDimension * ComponentSize(c.sourceFormat);
    // At least 1, so a destination of dimension 0 would still have a byte to look at.
    const int destStride = std::max(1, c.destDimension * ComponentSize(c.destFormat));
    std::vector<uint8_t> source;
    // Both vertices get the same bytes, so a wrong stride on either side shows as a difference
    // between them in the result.
    for (int v = 0; v < 2; ++v)
        source.insert(source.end(), c.sourceBytes.begin(), c.sourceBytes.end());
    std::vector<uint8_t> dest(2 * destStride, marker);
    VertexData from, to;
    // The views use the vectors' own memory, so the converted bytes land directly in dest. They
    // are released below before the vectors go away.
    VertexData::InitSingleChannelView(from, source.data(), 2, c.channel, {c.sourceFormat, c.sourceDimension});
    VertexData::InitSingleChannelView(to, dest.data(), 2, c.channel, {c.destFormat, c.destDimension});
    // Makes sure the view is packed as the source bytes are; otherwise the second vertex would be
    // read from the wrong place.
    EXPECT_EQ(static_cast<uint32_t>(sourceStride), from.GetStream(0).stride);
    CopyChannels(2, ChannelBit(c.channel), from, to);
    from.ReleaseSingleChannelView();
    to.ReleaseSingleChannelView();
    EXPECT_EQ(0, std::memcmp(dest.data(), dest.data() + destStride, destStride)) << "both vertices alike";
    // The second vertex has been compared and is dropped, leaving one to match the expected bytes.
    dest.resize(destStride);
    return dest;
}

float FloatAt(const std::vector<uint8_t>& bytes, int index)
{
    float f;
    std::memcpy(&f, bytes.data() + 4 * index, 4);
    return f;
}
}

TEST(ConvertCopyChannels, ComponentRulesAndFills)
{
    // Signed bytes scale by 127 and round down as well: 0.5 gives 63.5 + 0.5 = 64, -0.5 gives
    // -63.5 + 0.5 = -63, and -1 gives -126.5, which goes down to -127. Input is clamped to -1..1
    // first, so -3 also ends at -127 and never at -128. Halves are listed low byte first: 0x00,
    // 0x3C is 0x3C00, which is 1.
    const ChannelCopy cases[] = {
        // Byte conversions round x * 255 + 0.5 down and clamp.
        {ShaderChannel::Color, kF32, 4, FloatBytes({1.2f, -0.1f, 0.5f, 1.0f}), kU8, 4, RawBytes({255, 0, 128, 255})},
        {ShaderChannel::Normal, kF32, 3, FloatBytes({0.5f, -0.5f, -1.0f}), kS8, 3, RawBytes({64, -63, -127})},
        {ShaderChannel::Normal, kF32, 3, FloatBytes({2.0f, -3.0f, 1.0f}), kS8, 3, RawBytes({127, -127, 127})},
        {ShaderChannel::Color, kU8, 4, RawBytes({255, 128, 0, 255}), kF32, 4, FloatBytes({1.0f, 128.0f / 255.0f, 0.0f, 1.0f})},
        // Halves widen exactly.
        {ShaderChannel::TexCoord0, kF16, 4, RawBytes({0x00, 0x3C, 0x00, 0x80, 0x01, 0x00, 0x00, 0x7C}), kF32, 4,
         FloatBytes({1.0f, -0.0f, std::ldexp(1.0f, -24), std::numeric_limits<float>::infinity()})},
        // Widening: position gets w 1 (in the destination's format), others 0.
        {ShaderChannel::Position, kF32, 3, FloatBytes({1, 2, 3}), kF32, 4, FloatBytes({1, 2, 3, 1})},
        {ShaderChannel::Normal, kF32, 3, FloatBytes({1, 2, 3}), kF32, 4, FloatBytes({1, 2, 3, 0})},
        {ShaderChannel::Position, kU8, 2, RawBytes({7, 9}), kU8, 4, RawBytes({7, 9, 0, 255})},
        {ShaderChannel::Position, kF16, 3, RawBytes({0x00, 0x3C, 0x00, 0x40, 0x00, 0x42}), kF32, 4, FloatBytes({1, 2, 3, 1})},
        {ShaderChannel::Position, kF32, 2, FloatBytes({0.0f, 1.0f}), kU8, 4, RawBytes({0, 255, 0, 255})},
        {ShaderChannel::Position, kF32, 3, FloatBytes({0, 0, 0}), kS8, 4, RawBytes({0, 0, 0, 127})},
        {ShaderChannel::Normal, kU8, 3, RawBytes({255, 0, 51}), kF32, 4, FloatBytes({1.0f, 0.0f, 0.2f, 0.0f})},
        {ShaderChannel::Color, kF32, 3, FloatBytes({1, 1, 1}), kU8, 4, RawBytes({255, 255, 255, 0})},
        // Truncation keeps the first components.
        {ShaderChannel::TexCoord1, kF32, 4, FloatBytes({1, 2, 3, 4}), kF32, 2, FloatBytes({1, 2})},
        {ShaderChannel::TexCoord2, kU8, 4, RawBytes({1, 2, 3, 4}), kU8, 3, RawBytes({1, 2, 3})},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> got = RunCopy(cases[i], 0xEE);
        // Floats are compared by value, one component at a time, so a failure names the component.
        // Other formats are compared as bytes.
        if (cases[i].destFormat == kF32)
        {
            ASSERT_EQ(cases[i].expected.size(), got.size());
            for (size_t c = 0; c < got.size() / 4; ++c)
            {
                const float want = FloatAt(cases[i].expected, static_cast<int>(c));
                const float have = FloatAt(got, static_cast<int>(c));
                EXPECT_EQ(want, have) << "component " << c;
                // 0.0 and -0.0 compare equal, so the sign is checked separately. The negative zero
                // among the halves needs this.
                EXPECT_EQ(std::signbit(want), std::signbit(have)) << "component " << c;
            }
        }
        else
            EXPECT_EQ(cases[i].expected, got);
    }
}

TEST(ConvertCopyChannels, SignedBytesAreNotClampedOnTheWayToFloat)
{
    // -128 lies one step below -127, the byte that stands for -1. Dividing by 127 takes it to
    // about -1.0079, and it must stay there.
    const ChannelCopy c = {ShaderChannel::Normal, kS8, 1, RawBytes({-128}), kF32, 1, {}};
    const std::vector<uint8_t> got = RunCopy(c, 0);
    EXPECT_NEAR(-1.0079f, FloatAt(got, 0), 1e-4f);
    EXPECT_EQ(-128.0f * (1.0f / 127.0f), FloatAt(got, 0));
}

TEST(ConvertCopyChannels, UnsupportedPairsLogOncePerChannelAndLeaveTheDestination)
{
    // Float to half, half to byte, and both directions between signed and unsigned bytes.
    const ChannelCopy cases[] = {
        {ShaderChannel::Normal, kF32, 3, FloatBytes({1, 2, 3}), kF16, 3, {}},
        {ShaderChannel::Color, kF16, 2, RawBytes({0, 0x3C, 0, 0x3C}), kU8, 4, {}},
        {ShaderChannel::Color, kU8, 4, RawBytes({1, 2, 3, 4}), kS8, 4, {}},
        {ShaderChannel::Color, kS8, 4, RawBytes({1, 2, 3, 4}), kU8, 4, {}},
    };
    for (const ChannelCopy& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.destFormat));
        // A new capture for each case, so the count of 1 belongs to this case alone. Two vertices
        // are copied, so one message also shows that the refusal is not repeated for each vertex.
        SerializeLogCapture log;
        const std::vector<uint8_t> got = RunCopy(c, 0xEE);
        // Every byte must still be the marker: not even the fill for missing components may be
        // written.
        EXPECT_EQ(std::vector<uint8_t>(got.size(), 0xEE), got);
        EXPECT_EQ(1u, log.Count("Unsupported conversion of vertex formats"));
    }
}

TEST(ConvertCopyChannels, OtherChannelsOfTheMaskAreStillCopied)
{
    // Normal Float32 -> Float16 is refused, position and colour still move.
    VertexChannelFormats sourceFormats, destFormats;
    std::memcpy(sourceFormats, kDefaultVertexChannelFormats, sizeof(sourceFormats));
    std::memcpy(destFormats, kDefaultVertexChannelFormats, sizeof(destFormats));
    // Entry 1 is the normal and entry 2 the colour. Only the normal gets a format that cannot be
    // reached from the source's floats.
    destFormats[1] = {kF16, 4};
    destFormats[2] = {kF32, 4};
    const ShaderChannelMask mask = ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal) | ChannelBit(ShaderChannel::Color);
    VertexData source, dest;
    source.Resize(3, mask, 0, kSingleStreamArrangement, sourceFormats);
    // Another arrangement of streams than the source's, so the results below are found through
    // each channel's own pointer and stride.
    dest.Resize(3, mask, 0, kSkinStreamArrangement, destFormats);
    for (int v = 0; v < 3; ++v)
    {
        const float p[3] = {float(v), 1.0f, 2.0f};
        // A source vertex is 28 bytes: position at 0, normal at 12, colour at 24. Only the
        // position and the first colour byte are set; the rest keeps the zeros it has after
        // Resize.
        std::memcpy(source.GetDataPtr() + 28 * v, p, 12);
        source.GetDataPtr()[28 * v + 24] = 255;
    }
    SerializeLogCapture log;
    // Neither side has a tangent. Asking for it is allowed and adds no message, so the count stays
    // at the one for the normal.
    CopyChannels(3, mask | ChannelBit(ShaderChannel::Tangent), source, dest);
    EXPECT_EQ(1u, log.Count("Unsupported conversion of vertex formats"));
    for (int v = 0; v < 3; ++v)
    {
        float p[3], color[4];
        std::memcpy(p, dest.GetChannelDataPtr(ShaderChannel::Position) + v * dest.GetChannelStride(ShaderChannel::Position), 12);
        std::memcpy(color, dest.GetChannelDataPtr(ShaderChannel::Color) + v * dest.GetChannelStride(ShaderChannel::Color), 16);
        EXPECT_EQ(float(v), p[0]);
        EXPECT_EQ(2.0f, p[2]);
        // The byte 255 becomes 1.0 and the bytes left at zero become 0.0.
        EXPECT_EQ(1.0f, color[0]);
        EXPECT_EQ(0.0f, color[1]);
        const uint8_t* n = dest.GetChannelDataPtr(ShaderChannel::Normal) + v * dest.GetChannelStride(ShaderChannel::Normal);
        // Four halves of two bytes, still zero as after Resize.
        EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(n, n + 8)) << "untouched";
    }
}

TEST(ConvertCopyChannels, NothingIsWrittenForNoVerticesOrAbsentChannels)
{
    std::vector<uint8_t> source = FloatBytes({1, 2, 3});
    std::vector<uint8_t> dest(16, 0xEE);
    VertexData from, to;
    VertexData::InitSingleChannelView(from, source.data(), 1, ShaderChannel::Position, {kF32, 3});
    // The two views hold different channels, so no channel exists on both sides.
    VertexData::InitSingleChannelView(to, dest.data(), 1, ShaderChannel::Normal, {kF32, 3});
    // With a count of 0 the call must return without touching the destination.
    CopyChannels(0, ChannelBit(ShaderChannel::Normal), from, to);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), dest);
    // The destination lacks position: nothing is written for it.
    CopyChannels(1, ChannelBit(ShaderChannel::Position), from, to);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), dest);
    from.ReleaseSingleChannelView();
    to.ReleaseSingleChannelView();
}
