/*
 * Checks the byte layout of vertex data: where streams and channels start, how large the block
 * gets, and which bytes survive a resize, a subset copy, a reset to defaults or an endian swap.
 * Tests that follow bytes size a VertexData, fill it with a known pattern, run an operation and
 * compare the result with offsets worked out by hand. Those offsets rest on the default formats:
 * 12 bytes each for position and normal, 4 for colour, 8 for the first texture coordinate and 16
 * for the tangent. Each test builds its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Meshes/VertexData.h"

namespace
{
constexpr ShaderChannelMask kPos = ChannelBit(ShaderChannel::Position);
constexpr ShaderChannelMask kNormal = ChannelBit(ShaderChannel::Normal);
constexpr ShaderChannelMask kColor = ChannelBit(ShaderChannel::Color);
constexpr ShaderChannelMask kUV0 = ChannelBit(ShaderChannel::TexCoord0);
constexpr ShaderChannelMask kTangent = ChannelBit(ShaderChannel::Tangent);
// One mask per stream: position and colour interleave in stream 0 (12 + 4 bytes), texture
// coordinates stand alone in stream 1 (8 bytes).
const ShaderChannelMask kPosColorThenUV[kMaxVertexStreams] = {kPos | kColor, kUV0, 0, 0};

// Fills every byte of the block with its index, so copies can be traced.
void FillPattern(VertexData& data)
{
    // The factor 7 is odd, so the values repeat only after 256 bytes. The first zero comes at
    // index 73 (73 * 7 + 1 = 512), so in smaller blocks a zero byte can't have come from the
    // pattern.
    for (uint32_t i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = static_cast<uint8_t>(i * 7 + 1);
}

// Reads 16 bytes beyond GetDataSize(), so the data must be a non-null block that Resize allocated
// with that tail. A view of caller memory doesn't qualify.
bool SpareBytesAreZero(const VertexData& data)
{
    for (uint32_t i = 0; i < 16; ++i)
    {
        if (data.GetDataPtr()[data.GetDataSize() + i] != 0)
            return false;
    }
    return true;
}
}

TEST(VertexLayout, StreamsStartOn16ByteBoundariesAndPackChannels)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t stream1Offset;
        uint32_t dataSize;
    };
    // With a stride of 16 the second stream follows the first without padding: 9 vertices give 9 *
    // 16 = 144, and 9 * 8 more bytes end at 216. The next test covers a first stream that does
    // need padding.
    for (const Case& c : {Case{10, 160, 240}, Case{9, 144, 216}, Case{1, 16, 24}})
    {
        SCOPED_TRACE(c.vertices);
        VertexData data;
        data.Resize(c.vertices, kPos | kColor | kUV0, 0, kPosColorThenUV, kDefaultVertexChannelFormats);
        EXPECT_EQ(16, data.GetStream(0).stride);
        EXPECT_EQ(0u, data.GetStream(0).offset);
        EXPECT_EQ(kPos | kColor, data.GetStream(0).channelMask);
        EXPECT_EQ(0, data.GetChannel(0).offset);
        EXPECT_EQ(12, data.GetChannel(2).offset);
        EXPECT_EQ(1, data.GetChannel(3).stream);
        EXPECT_EQ(0, data.GetChannel(3).offset);
        EXPECT_EQ(c.stream1Offset, data.GetStream(1).offset);
        EXPECT_EQ(8, data.GetStream(1).stride);
        EXPECT_EQ(c.dataSize, data.GetDataSize());
        EXPECT_EQ(24u, data.GetVertexSize());
        EXPECT_EQ(kPos | kColor | kUV0, data.GetChannelMask());
        ASSERT_NE(nullptr, data.GetDataPtr());
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data.GetDataPtr()) % 32);
        EXPECT_TRUE(SpareBytesAreZero(data)) << "the block is data size + 16 bytes, all zero";
        EXPECT_EQ((StreamInfo{}), data.GetStream(2));
    }
}

// Stream 1 asks for a tangent that isn't among the present channels, so it stays a default record.
// Colour still goes to stream 2, because stream numbers are not compacted: it starts at 64 and
// ends at 64 + 5 * 4 = 84.
TEST(VertexLayout, AStreamMaskWithoutPresentChannelsTakesNoSpace)
{
    const ShaderChannelMask streams[kMaxVertexStreams] = {kPos, kTangent, kColor, 0};
    VertexData data;
    data.ComputeLayout(5, kPos | kColor, 0, streams, kDefaultVertexChannelFormats);
    EXPECT_EQ((StreamInfo{}), data.GetStream(1));
    EXPECT_EQ(64u, data.GetStream(2).offset) << "60 bytes of positions, aligned to 64; stream 1 moved nothing";
    EXPECT_EQ(2, data.GetChannel(2).stream);
    EXPECT_EQ(84u, data.GetDataSize());
    EXPECT_EQ((ChannelInfo{}), data.GetChannel(7));
}

TEST(VertexLayout, KeptChannelsKeepTheirFormatsAndRemovedOnesAreCleared)
{
    VertexData data;
    VertexChannelFormats formats;
    std::memcpy(formats, kDefaultVertexChannelFormats, sizeof(formats));
    // A four-byte normal makes the stride 12 + 4 = 16. With the default three floats it would be
    // 24, so the stride shows that the passed format was used.
    formats[1] = {static_cast<uint8_t>(VertexChannelFormat::SNorm8), 4};
    data.ComputeLayout(4, kPos | kNormal, 0, kSingleStreamArrangement, formats);
    EXPECT_EQ(16, data.GetStream(0).stride);
    // Adding colour with the defaults keeps the normal's stored format.
    data.ComputeLayout(4, kColor, kPos, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    EXPECT_EQ(kNormal | kColor, data.GetChannelMask());
    // With position gone the normal moves down to offset 0 and colour follows at 4. The offsets
    // are recomputed while the normal's format and dimension carry over.
    EXPECT_EQ((ChannelInfo{0, 0, static_cast<uint8_t>(VertexChannelFormat::SNorm8), 4}), data.GetChannel(1));
    EXPECT_EQ((ChannelInfo{0, 4, static_cast<uint8_t>(VertexChannelFormat::UNorm8), 4}), data.GetChannel(2));
    EXPECT_EQ((ChannelInfo{}), data.GetChannel(0));
}

TEST(VertexLayout, ResizeKeepsCommonVerticesAndZeroesTheRest)
{
    VertexData data;
    data.Resize(4, kPos | kColor, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    FillPattern(data);
    std::vector<uint8_t> before(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());

    // Empty add and remove masks keep the channels, so only the vertex count changes: 4 * 16 = 64
    // bytes grow to 128.
    data.Resize(8, 0, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    ASSERT_EQ(128u, data.GetDataSize());
    EXPECT_EQ(0, std::memcmp(before.data(), data.GetDataPtr(), before.size())) << "first 4 vertices kept";
    // The range covers the four new vertices (64 to 127) and the 16 spare bytes behind them.
    for (uint32_t i = 64; i < 128 + 16; ++i)
        ASSERT_EQ(0, data.GetDataPtr()[i]) << "byte " << i;

    // Shrinking in place leaves zero spare bytes behind the last vertex.
    data.Resize(3, 0, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    // Three vertices end at byte 48, so the spare bytes now lie where vertex 3 held pattern
    // values. They are zero only if the shrink clears them again.
    EXPECT_EQ(0, std::memcmp(before.data(), data.GetDataPtr(), 48));
    EXPECT_TRUE(SpareBytesAreZero(data));

    data.Resize(0, 0, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    EXPECT_EQ(nullptr, data.GetDataPtr());
    EXPECT_EQ(kPos | kColor, data.GetChannelMask()) << "the layout still describes the channels";
    EXPECT_EQ(16, data.GetStream(0).stride);
}

TEST(VertexLayout, ResizeToAnotherLayoutCopiesTheCommonChannels)
{
    VertexData data;
    data.Resize(3, kPos | kColor | kUV0, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    FillPattern(data);
    std::vector<uint8_t> before(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    const uint32_t oldStride = data.GetStream(0).stride;

    // Colour leaves, a normal arrives, texture coordinates move to stream 1, one vertex more.
    const ShaderChannelMask streams[kMaxVertexStreams] = {kPos | kNormal | kColor, kUV0, 0, 0};
    // The stream 0 mask still lists colour, but the remove mask wins and colour takes no room.
    // Stream 0 becomes position plus normal with a stride of 24, and texture coordinates start at
    // 4 * 24 = 96 in stream 1.
    data.Resize(4, kNormal, kColor, streams, kDefaultVertexChannelFormats);
    ASSERT_EQ(kPos | kNormal | kUV0, data.GetChannelMask());
    const uint8_t* p = data.GetDataPtr();
    for (uint32_t v = 0; v < 4; ++v)
    {
        SCOPED_TRACE(v);
        const uint8_t* position = p + v * data.GetStream(0).stride;
        const uint8_t* normal = position + data.GetChannel(1).offset;
        const uint8_t* uv = p + data.GetStream(1).offset + v * 8;
        if (v < 3)
        {
            EXPECT_EQ(0, std::memcmp(position, before.data() + v * oldStride, 12));
            // In the old single stream the texture coordinate sat at offset 16, behind 12 bytes of
            // position and 4 of colour. The copy therefore has to read and write with different
            // strides.
            EXPECT_EQ(0, std::memcmp(uv, before.data() + v * oldStride + 16, 8));
        }
        else
        {
            EXPECT_EQ(std::vector<uint8_t>(12, 0), std::vector<uint8_t>(position, position + 12));
            EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(uv, uv + 8));
        }
        EXPECT_EQ(std::vector<uint8_t>(12, 0), std::vector<uint8_t>(normal, normal + 12)) << "a new channel starts as zeros";
    }
}

TEST(VertexLayout, CopyWithAChannelSubset)
{
    VertexData source;
    source.Resize(5, kPos | kNormal | kColor, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    FillPattern(source);

    VertexData all(source, kAllShaderChannelsMask);
    ASSERT_EQ(source.GetDataSize(), all.GetDataSize());
    // The comparison runs 16 bytes past the data size, so the spare tail has to match too.
    EXPECT_EQ(0, std::memcmp(source.GetDataPtr(), all.GetDataPtr(), source.GetDataSize() + 16));

    VertexData some(source, kColor | kTangent);
    EXPECT_EQ(kColor, some.GetChannelMask()) << "only channels the source has";
    ASSERT_EQ(20u, some.GetDataSize());
    // The source stride is 12 + 12 + 4 = 28 with colour at offset 24, while the copy holds colour
    // alone with a stride of 4. Vertex 2 is thus read at 80 and found at 8.
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(0, std::memcmp(some.GetDataPtr() + 4 * v, source.GetDataPtr() + 28 * v + 24, 4)) << v;
}

TEST(VertexLayout, ChannelDefaultsAreWhiteColoursAndZeroVectors)
{
    VertexData data;
    data.Resize(4, kPos | kColor, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    FillPattern(data);
    // Starts at vertex 2 and covers 2 vertices. The tangent in the mask isn't in the data and must
    // be passed over without touching other bytes.
    data.SetChannelDefaults(2, 2, kPos | kColor | kTangent);
    const uint8_t* p = data.GetDataPtr();
    // Byte 16 is the first of vertex 1 and holds 16 * 7 + 1 = 113 from the pattern, so a zero here
    // would mean the range began too early.
    EXPECT_NE(0, p[16]) << "vertex 1 untouched";
    for (int v = 2; v < 4; ++v)
    {
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(0, p[16 * v + i]);
        for (int i = 12; i < 16; ++i)
            EXPECT_EQ(0xFF, p[16 * v + i]);
    }
    EXPECT_TRUE(SpareBytesAreZero(data));
}

TEST(VertexLayout, SwapEndiannessReversesWordsByFormat)
{
    VertexChannelFormats formats;
    std::memcpy(formats, kDefaultVertexChannelFormats, sizeof(formats));
    // Half floats make the texture coordinate two 2-byte words, giving a stride of 12 + 4 + 4 = 20
    // and three word sizes in one vertex: 4 for position, 1 for colour and 2 here.
    formats[3] = {static_cast<uint8_t>(VertexChannelFormat::Float16), 2};
    VertexData data;
    data.Resize(2, kPos | kColor | kUV0, 0, kSingleStreamArrangement, formats);
    FillPattern(data);
    std::vector<uint8_t> before(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    data.SwapEndianness();
    const uint8_t* p = data.GetDataPtr();
    for (int v = 0; v < 2; ++v)
    {
        const uint8_t* b = before.data() + 20 * v;
        const uint8_t* a = p + 20 * v;
        for (int word = 0; word < 3; ++word)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(b[4 * word + 3 - i], a[4 * word + i]);
        EXPECT_EQ(0, std::memcmp(b + 12, a + 12, 4)) << "colour bytes stay";
        EXPECT_EQ(b[17], a[16]);
        EXPECT_EQ(b[16], a[17]);
        EXPECT_EQ(b[19], a[18]);
        EXPECT_EQ(b[18], a[19]);
    }
}

TEST(VertexLayout, SingleChannelViewDescribesCallerMemory)
{
    float positions[3 * 4] = {};
    VertexData view;
    // The view points straight at the array without copying it: the four vectors of three floats
    // give a stride of 12 and 48 bytes. The array remains the test's own.
    VertexData::InitSingleChannelView(view, positions, 4, ShaderChannel::Normal, {static_cast<uint8_t>(VertexChannelFormat::Float32), 3});
    EXPECT_EQ(kNormal, view.GetChannelMask());
    EXPECT_EQ(12, view.GetStream(0).stride);
    EXPECT_EQ(48u, view.GetDataSize());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(positions), view.GetChannelDataPtr(ShaderChannel::Normal));
    view.ReleaseSingleChannelView();
}

TEST(VertexLayout, PackedLayoutHelpers)
{
    uint8_t offsets[kShaderChannelCount] = {};
    EXPECT_EQ(24u, ComputeChannelOffsets(kPos | kColor | kUV0, kDefaultVertexChannelFormats, offsets));
    EXPECT_EQ(12, offsets[2]);
    EXPECT_EQ(16, offsets[3]);
    EXPECT_EQ(0u, ComputeChannelOffsets(0, kDefaultVertexChannelFormats));

    ChannelInfoArray records = {};
    EXPECT_EQ(0u, CalculateChannelLayout(0, kDefaultVertexChannelFormats, records));
    // Channels are packed in channel order, not in the order the mask is written: position 0,
    // normal 12, colour 24, tangent 28, and 28 + 16 = 44.
    EXPECT_EQ(44u, CalculateChannelLayout(kPos | kNormal | kTangent | kColor, kDefaultVertexChannelFormats, records));
    EXPECT_EQ((ChannelInfo{0, 28, 0, 4}), records[7]);

    VertexChannelFormats halfUV;
    std::memcpy(halfUV, kDefaultVertexChannelFormats, sizeof(halfUV));
    halfUV[3] = {static_cast<uint8_t>(VertexChannelFormat::Float16), 2};
    // Position gets a different format in B so the merge shows which side it used: A's three
    // floats take 12 bytes, B's four halves would take 8. With the 4-byte half texture coordinate
    // the total is 12 + 4 = 16.
    halfUV[0] = {static_cast<uint8_t>(VertexChannelFormat::Float16), 4};
    ChannelInfoArray merged = {};
    // Position is in mask A (defaults), texture coordinate only in B (half).
    EXPECT_EQ(16u, CalculateMergedChannelLayout(kPos, kDefaultVertexChannelFormats, kPos | kUV0, halfUV, merged));
    EXPECT_EQ((ChannelInfo{0, 0, 0, 3}), merged[0]);
    EXPECT_EQ((ChannelInfo{0, 12, 1, 2}), merged[3]);

    ChannelInfoArray copy;
    CopyChannelLayout(merged, copy);
    EXPECT_FALSE(ChannelLayoutLess(merged, copy));
    // A single differing field is enough to order two layouts: dimension 2 sorts before 3, and the
    // reverse comparison must be false.
    copy[3].dimension = 3;
    EXPECT_TRUE(ChannelLayoutLess(merged, copy));
    EXPECT_FALSE(ChannelLayoutLess(copy, merged));
}
