// Immediate mode over the recording fake: batches of 768 vertices through the
// dynamic VBO or the state's own buffer, strips that continue across batches,
// and the current attributes.
#include "Runtime/GfxDevice/ImmediateMode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
// The parameter chooses where vertices are written: the dynamic VBO when true, the state's own
// buffer when false. The same expectations apply to both, so the choice must not show in the
// draws.
struct ImmediateModeTest : ::testing::TestWithParam<bool>
{
    void SetUp() override
    {
        ResetGraphicsCapabilities();
        GetGraphicsCapabilities().immediateUsesDynamicVBO = GetParam();
        device.SetGenericDynamicVBO(true);
        AdvanceDynamicVBOFrameCounter();
    }
    void TearDown() override { ResetGraphicsCapabilities(); }

    // Stores the index of each vertex in its x position, which lets a test tell from the buffer
    // which vertex ended up where.
    void Emit(GfxPrimitiveType primitive, int count)
    {
        device.ImmediateBegin(primitive, nullptr);
        for (int i = 0; i < count; ++i)
            device.ImmediateVertex(float(i), 0.0f, 0.0f);
        device.ImmediateEnd();
    }
    // Vertex i of the last draw, read back from the bound buffer.
    ImmediateVertexData DrawnVertex(int i) const
    {
        const VertexStreamSource& stream = device.GetLastDrawStream();
        const auto* buffer = static_cast<const FakeVertexBuffer*>(stream.buffer);
        const DrawBuffersRange& range = device.GetLastDrawRanges().at(0);
        // An indexed draw, as used for quads, places its vertices through baseVertex and leaves
        // the start in firstVertex to plain draws, so the right field depends on the kind of draw.
        const int first = range.indexCount != 0 ? range.baseVertex : range.firstVertex;
        ImmediateVertexData v;
        // 88 bytes is the stride of one ImmediateVertexData; copying with memcpy avoids reading
        // the raw bytes through a pointer of another type.
        std::memcpy(&v, buffer->data.data() + size_t(first + i) * 88, 88);
        return v;
    }

    FakeGfxDevice device;
};
}

// 768 is a multiple of 3, so a full batch never splits a triangle. Of the 232 vertices left over,
// 231 form 77 triangles.
TEST_P(ImmediateModeTest, TriangleListsDrawInBatchesOf768)
{
    Emit(kPrimitiveTriangles, 1000);
    const std::vector<DrawBuffersRange>& ranges = device.GetAllDrawRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].vertexCount, 768);
    EXPECT_EQ(ranges[1].vertexCount, 232);
    EXPECT_EQ(ranges[0].vertexCount / 3, 256);
    EXPECT_EQ(ranges[1].vertexCount / 3, 77) << "the last vertex forms no triangle";
    EXPECT_EQ(DrawnVertex(0).position[0], 768.0f) << "the second batch starts with vertex 768";
}

// A strip triangle needs the two vertices before it, so the second batch repeats 766 and 767 ahead
// of 768 and 769. That gives 766 + 2 = 768 triangles, as many as one unbroken strip of 770
// vertices. Restarting at an even vertex also keeps the alternating winding in step.
TEST_P(ImmediateModeTest, StripContinuesAcrossBatches)
{
    Emit(kPrimitiveTriangleStrip, 770);
    const std::vector<DrawBuffersRange>& ranges = device.GetAllDrawRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].topology, kPrimitiveTriangleStrip);
    EXPECT_EQ(ranges[0].vertexCount - 2, 766);
    EXPECT_EQ(ranges[1].vertexCount, 4) << "the batch's last two vertices and two more: 2 triangles";
    EXPECT_EQ(DrawnVertex(0).position[0], 766.0f);
    EXPECT_EQ(DrawnVertex(1).position[0], 767.0f);
    EXPECT_EQ(DrawnVertex(3).position[0], 769.0f);
}

TEST_P(ImmediateModeTest, AttributesAndQuads)
{
    device.ImmediateBegin(kPrimitiveQuads, nullptr);
    // Attributes are current state: set once here, they are stored with each vertex that follows,
    // which is why the last vertex is the one inspected.
    device.ImmediateColor(0.5f, 0.25f, 0.0f, 1.0f);
    device.ImmediateNormal(0.0f, 1.0f, 0.0f);
    device.ImmediateTexCoord(1, 7.0f, 8.0f, 9.0f);
    device.ImmediateTexCoord(4, 5.0f, 5.0f, 5.0f); // no such unit: ignored
    for (int i = 0; i < 4; ++i)
        device.ImmediateVertex(float(i), 1.0f, 2.0f);
    device.ImmediateEnd();
    ASSERT_EQ(device.CountCalls("DrawBuffers"), 1);
    const DrawBuffersRange& range = device.GetLastDrawRanges()[0];
    EXPECT_EQ(range.topology, kPrimitiveTriangles) << "no native quads";
    // Four vertices become two triangles through six indices, so the draw needs an index buffer.
    EXPECT_EQ(range.indexCount, 6);
    ASSERT_NE(device.GetLastDrawIndexBuffer(), nullptr);
    const ImmediateVertexData v = DrawnVertex(3);
    EXPECT_EQ(v.position[0], 3.0f);
    EXPECT_EQ(v.color[1], 0.25f);
    EXPECT_EQ(v.normal[1], 1.0f);
    EXPECT_EQ(v.texCoords[1][2], 9.0f);
    // Unit 1 was set and unit 4 ignored; the remaining units must still hold their default of
    // zero.
    for (int unit : {0, 2, 3})
        EXPECT_EQ(v.texCoords[unit][0], 0.0f) << unit;

    // The next primitive starts from the defaults again.
    device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    // Begin alone restores the defaults: the green of 0.25 is back to 1 and the normal's y of 1 is
    // back to 0.
    EXPECT_EQ(device.GetImmediateCurrentColor()[1], 1.0f);
    EXPECT_EQ(device.GetImmediateCurrentNormal()[1], 0.0f);
    device.ImmediateEnd();
    EXPECT_EQ(device.CountCalls("DrawBuffers"), 1) << "a begin without vertices draws nothing";
}

// Runs each parameterised test once per buffer choice and puts the choice in the test name, so a
// failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(DynamicVBOOrOwnBuffer, ImmediateModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "DynamicVBO" : "OwnBuffer"; });

TEST(ImmediateModeInputs, DefaultAndAlternativeSlots)
{
    // Slots and channels are not numbered alike: slot 1 carries channel 2 and slot 2 carries
    // channel 1. The mask 0x7F covers channels 0 to 6.
    const ProgramVertexInputs normal = ImmediateModeState::DefaultInputs(false);
    EXPECT_EQ(normal.slotChannels[0], 0);
    EXPECT_EQ(normal.slotChannels[1], 2);
    EXPECT_EQ(normal.slotChannels[2], 1);
    EXPECT_EQ(normal.slotChannels[7], 6);
    EXPECT_EQ(normal.channelMask, 0x7Fu);
    // The alternative layout puts the same channels in higher slots, with channel 0 at 12 and
    // channel 6 at 18.
    const ProgramVertexInputs alt = ImmediateModeState::DefaultInputs(true);
    EXPECT_EQ(alt.slotChannels[12], 0);
    EXPECT_EQ(alt.slotChannels[14], 2);
    EXPECT_EQ(alt.slotChannels[18], 6);
    // Mask 0x5 selects channels 0 and 2. Channel 2 stays at offset 24 although channel 1 is
    // absent: offsets follow the full vertex and are not packed to the mask.
    const VertexChannelsLayout layout = ImmediateModeState::LayoutForChannels(0x5u);
    EXPECT_EQ(layout.channels[2].offset, 24);
    EXPECT_EQ(layout.channels[2].dimension, 4);
    EXPECT_EQ(layout.channels[1].dimension, 0) << "normals are not in the mask";
}
