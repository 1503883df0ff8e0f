/*
 * Checks the behaviour of the base graphics device through a fake that records the platform calls
 * made on it. Most tests set state or create a resource on the device, then compare either the
 * stored values or the recorded call names and counts with what is expected. Tests that count
 * calls often clear the record first, so that setup is left out. Texture and compute buffer IDs
 * come from counters that belong to the process and not to a device, so the ID tests either avoid
 * fixed numbers or reset the counters. Several tests also pin down who cleans up: surfaces,
 * buffers and streams are released explicitly and then checked to be gone.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Color.h"

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts with its own device and its
// own call record.
class GfxDeviceBaseTest : public ::testing::Test
{
protected:
    ScopedFakeGfxDevice device;
};

struct LODFadeCase
{
    float value;
    float quantized;
};

// The raw value is kept in x, and y gets it rounded down to sixteenths: 0.97 * 16 = 15.52 becomes
// 15 / 16 = 0.9375. 0.0624 lies just under one sixteenth and gives 0. Values of 1 and above stay
// at 15 / 16 in y, while x still holds 3.0 unclamped.
TEST_F(GfxDeviceBaseTest, SetLODFadeStoresValueAndSixteenthsCappedAt15)
{
    const LODFadeCase cases[] = {
        {0.97f, 0.9375f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.0624f, 0.0f}, {0.0625f, 0.0625f}, {1.0f, 0.9375f}, {3.0f, 0.9375f},
    };
    for (const LODFadeCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        device->SetLODFade(c.value);
        const Vector4f& fade = device->GetBuiltinParamValues().vectors[kBuiltinVectorLODFade];
        EXPECT_FLOAT_EQ(c.value, fade.x);
        EXPECT_FLOAT_EQ(c.quantized, fade.y);
        EXPECT_EQ(0.0f, fade.z);
        EXPECT_EQ(0.0f, fade.w);
    }
}

// Filling the matrix with 1 to 16 makes each element distinct, so a sign change in the wrong place
// shows up. Element 5 goes from 6 to -6 on the first call; if the repeated call negated again, it
// would be back at 6.
TEST_F(GfxDeviceBaseTest, ProjectionFlipNegatesElements5And13OnlyOnChange)
{
    // This is a reference into the device's own values, so the flips below are seen through it
    // without fetching it again.
    Matrix4x4f& projection = device->GetBuiltinParamValues().matrices[kBuiltinMatrixProjection];
    for (int i = 0; i < 16; ++i)
        projection[i] = float(i + 1);
    device->SetProjectionFlipY(true);
    device->SetProjectionFlipY(true);
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        const float expected = (i == 5 || i == 13) ? -float(i + 1) : float(i + 1);
        EXPECT_EQ(expected, projection[i]);
    }
    EXPECT_EQ(-1.0f, device->GetBuiltinParamValues().vectors[kBuiltinVectorProjectionParams].x);
    // Turning the flip off negates the same two elements once more, which restores 6 and 14
    // exactly.
    device->SetProjectionFlipY(false);
    EXPECT_EQ(6.0f, projection[5]);
    EXPECT_EQ(14.0f, projection[13]);
    EXPECT_EQ(1.0f, device->GetBuiltinParamValues().vectors[kBuiltinVectorProjectionParams].x);
}

// With these planes the matrix holds -11/9 and -20/9 in its depth row. At z = -1 that gives clip z
// -1 over w 1, the OpenGL near depth of -1, which the device form must move to 0. At z = -10 it
// gives 10 over 10, and the far depth stays 1.
TEST_F(GfxDeviceBaseTest, DeviceProjectionMapsNearPlaneToZeroDepthUnlessGLConvention)
{
    // An OpenGL perspective matrix, near 1, far 10, 90 degrees.
    const float n = 1.0f, f = 10.0f;
    Matrix4x4f gl;
    gl.SetZero();
    gl.Get(0, 0) = 1.0f;
    gl.Get(1, 1) = 1.0f;
    gl.Get(2, 2) = -(f + n) / (f - n);
    gl.Get(2, 3) = -2.0f * f * n / (f - n);
    gl.Get(3, 2) = -1.0f;

    // Under the GL convention the matrix must come back byte for byte, even though the last
    // argument asks for a flip.
    Matrix4x4f unchanged = gl;
    device->CalculateDeviceProjectionMatrix(unchanged, true, true);
    EXPECT_EQ(0, std::memcmp(&gl, &unchanged, sizeof(gl)));

    Matrix4x4f m = gl;
    device->CalculateDeviceProjectionMatrix(m, false, false);
    for (float z : {-n, -f})
    {
        SCOPED_TRACE(z);
        const Vector4f clip = m.MultiplyVector4(Vector4f(0.0f, 0.0f, z, 1.0f));
        // The exact comparison with -n is sound because z is taken unchanged from the list. The
        // division by w is needed since the depth range applies after the perspective divide.
        EXPECT_NEAR(z == -n ? 0.0f : 1.0f, clip.z / clip.w, 1e-5f);
    }
    Matrix4x4f flipped = gl;
    device->CalculateDeviceProjectionMatrix(flipped, false, true);
    EXPECT_EQ(-gl.Get(1, 1), flipped.Get(1, 1));
}

struct FlipCase
{
    RectInt in;
    int height;
    int y;
    int h;
};

// The new y is height - (y + h), as in 100 - (10 + 20) = 70. When the result is negative, as in
// 100 - (90 + 20) = -10, y becomes 0 and the height loses those 10 rows. A rectangle that starts
// below the bottom is not cut: it gives y 90 with its full height of 20.
TEST(GfxDeviceFlipRectY, ConvertsBetweenOrigins)
{
    const FlipCase cases[] = {
        {{5, 10, 30, 20}, 100, 70, 20},
        {{0, 0, 10, 100}, 100, 0, 100},
        {{0, 90, 10, 20}, 100, 0, 10},   // reaching past the top is clipped
        {{0, -10, 10, 20}, 100, 90, 20}, // starting below the bottom
    };
    for (const FlipCase& c : cases)
    {
        SCOPED_TRACE(c.in.y);
        RectInt r = c.in;
        GfxDevice::FlipRectY(r, c.height);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.h, r.height);
        EXPECT_EQ(c.in.x, r.x);
        EXPECT_EQ(c.in.width, r.width);
    }
}

struct WindingCase
{
    uint32_t transformType;
    bool userBackface;
    bool clockwise;
};

// The front face is clockwise unless exactly one of two things holds: bit 2 (value 4) of the
// transform type, or the user's backface mode. Type 3 lacks the bit and stays clockwise; type 7
// has it, and the user mode turns it back. The lower two bits have no effect.
TEST_F(GfxDeviceBaseTest, TransformBit2FlipsWindingAndUserBackfaceRestoresIt)
{
    // The matrix stays the identity throughout, so the winding follows from the type passed in and
    // is not worked out from the matrix.
    Matrix4x4f world;
    world.SetIdentity();
    const WindingCase cases[] = {
        {0, false, true}, {4, false, false}, {4, true, true}, {0, true, false}, {3, false, true}, {7, true, true},
    };
    for (const WindingCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.transformType << " " << c.userBackface);
        device->SetUserBackfaceMode(c.userBackface);
        // Setting the backface mode may record calls of its own, so the record is cleared to leave
        // just those of SetWorldMatrixAndType.
        device->ClearCalls();
        device->SetWorldMatrixAndType(world, c.transformType);
        EXPECT_EQ("SetWorldMatrix,SetFlippedWinding", device->CallNames());
        EXPECT_EQ(c.clockwise, device->IsFrontFaceClockwise());
    }
}

// Each piece of state is first moved off its default so that the reset can be seen. Afterwards no
// cull mode is forced, which reads as -1, the colour is back to ones and the normal to zeros.
TEST_F(GfxDeviceBaseTest, InvalidateStateClearsOverridesAndImmediateAttributes)
{
    device->SetUserBackfaceMode(true);
    device->SetForceCullMode(1);
    device->ImmediateColor(0.1f, 0.2f, 0.3f, 0.4f);
    device->ImmediateNormal(1.0f, 2.0f, 3.0f);
    device->AfterPluginRender();
    EXPECT_FALSE(device->GetUserBackface());
    EXPECT_EQ(-1, device->GetForcedCullMode());
    EXPECT_EQ(1.0f, device->GetImmediateCurrentColor()[0]);
    EXPECT_EQ(1.0f, device->GetImmediateCurrentColor()[3]);
    EXPECT_EQ(0.0f, device->GetImmediateCurrentNormal()[2]);
}

// Capacity is rounded up to a power of two: 100 vertices give 128, or 1024 bytes at a stride of 8.
// A request for 60 fits and causes no upload, while 129 grows the buffer to 256.
TEST_F(GfxDeviceBaseTest, DefaultVertexStreamGrowsToPowerOfTwoAndIsReused)
{
    DefaultVertexStream stream = device->GetDefaultVertexStream(0, 100);
    ASSERT_NE(nullptr, stream.buffer);
    EXPECT_EQ(8u, stream.stride);
    auto* buffer = static_cast<FakeVertexBuffer*>(stream.buffer);
    // The size is asserted and not just expected because the loop below reads all 128 vertices.
    ASSERT_EQ(128u * 8u, buffer->data.size());
    EXPECT_EQ(1, buffer->updates);
    EXPECT_EQ(0, buffer->usage);
    EXPECT_EQ(1, buffer->mode);
    for (int v = 0; v < 128; ++v)
    {
        uint32_t words[2];
        std::memcpy(words, buffer->data.data() + v * 8, 8);
        ASSERT_EQ(0xFFFFFFFFu, words[0]);
        ASSERT_EQ(0u, words[1]);
    }

    DefaultVertexStream again = device->GetDefaultVertexStream(0, 60);
    EXPECT_EQ(stream.buffer, again.buffer);
    EXPECT_EQ(1, buffer->updates);

    device->GetDefaultVertexStream(0, 129);
    // The size is read through the old pointer, so growth has to refill the same buffer object and
    // not replace it.
    EXPECT_EQ(256u * 8u, buffer->data.size());
    EXPECT_EQ(2, buffer->updates);

    // Kind 1 has its own buffer and contents; zero vertices still hold one.
    DefaultVertexStream other = device->GetDefaultVertexStream(1, 0);
    ASSERT_NE(stream.buffer, other.buffer);
    auto* otherBuffer = static_cast<FakeVertexBuffer*>(other.buffer);
    // One vertex of 8 bytes is the minimum, so even an empty request yields a buffer that can be
    // bound.
    ASSERT_EQ(8u, otherBuffer->data.size());
    uint32_t words[2];
    std::memcpy(words, otherBuffer->data.data(), 8);
    EXPECT_EQ(0x00FF0000u, words[0]);
    EXPECT_EQ(0x000000FFu, words[1]);

    // The streams belong to the device, so the buffer pointers held above must not be used after
    // this call.
    device->DestroyImmediateModeAndDefaultStreams();
    EXPECT_EQ(0, device->GetLiveBufferCount());
}

TEST_F(GfxDeviceBaseTest, RenderSurfacesFailedPlatformIsFlaggedAndBackBufferSurvives)
{
    RenderSurface* color = device->CreateRenderColorSurface(7, 64, 32, 4, 1, 2, 0, 0x2);
    ASSERT_NE(nullptr, color);
    EXPECT_EQ(7u, color->textureID);
    EXPECT_EQ(64, color->width);
    EXPECT_EQ(32, color->height);
    EXPECT_EQ(4, color->samples);
    EXPECT_TRUE(color->colorSurface);
    EXPECT_EQ(0x2u, color->flags);

    // When the platform refuses, the caller still gets a surface object, marked by a flag. Code
    // that tests only for null would take it for a working surface.
    device->SetPlatformSurfaceCreation(false);
    RenderSurface* failed = device->CreateRenderDepthSurface(8, 16, 16, 1, 2, 24, 0);
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ(kSurfaceCreateFailed, failed->flags & kSurfaceCreateFailed);
    EXPECT_EQ(1, failed->depth);
    EXPECT_FALSE(failed->colorSurface);

    device->SetBackBufferColorDepthSurface(color, failed);
    RenderSurface* backBuffer = device->GetBackBufferColorSurface();
    ASSERT_NE(nullptr, backBuffer);
    // The back buffer is a surface of the device's own that takes on the size of the one passed
    // in, so destroying the user's surface later does not remove it.
    EXPECT_NE(color, backBuffer);
    EXPECT_TRUE(backBuffer->backBuffer);
    EXPECT_EQ(64, backBuffer->width);
    device->ClearCalls();
    // DestroyRenderSurface takes the pointer by reference and nulls it once the surface is
    // destroyed. For the back buffer it does nothing, so the local pointer must still match the
    // device's.
    device->DestroyRenderSurface(backBuffer);
    EXPECT_EQ(device->GetBackBufferColorSurface(), backBuffer);
    EXPECT_EQ(0, device->CountCalls("DestroyRenderSurfacePlatform"));
    EXPECT_EQ(64, device->GetCurrentTargetWidth());

    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(failed);
    EXPECT_EQ(nullptr, color);
    EXPECT_EQ(nullptr, failed);
    // The failed surface counts as well: it goes through the platform destroy just as the good one
    // does.
    EXPECT_EQ(2, device->CountCalls("DestroyRenderSurfacePlatform"));
    // The null has to sit in a variable, since the call needs a pointer it could write to.
    RenderSurface* none = nullptr;
    device->DestroyRenderSurface(none);
    EXPECT_EQ(2, device->CountCalls("DestroyRenderSurfacePlatform"));
}

// The limit is inclusive and applies to each side by itself: 2048 by 2048 passes, while 2049 by 16
// fails despite its small area.
TEST_F(GfxDeviceBaseTest, RenderTargetConfigValidUpToMaximumSize)
{
    GetGraphicsCapabilities().maxRenderTextureSize = 2048;
    struct Case
    {
        int width, height;
        bool valid;
    } cases[] = {{2048, 2048, true}, {2049, 16, false}, {16, 2049, false}, {1, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(c.valid, device->IsRenderTargetConfigValid(c.width, c.height, 0, 0));
    }
}

TEST(GfxDeviceIDs, TextureIDsFromTwoThreadsNeverRepeat)
{
    // A fresh process counter starts at 1; other tests may have taken IDs, so
    // only the order and uniqueness are checked here.
    ScopedFakeGfxDevice device;
    const TextureID first = device->CreateTextureID();
    EXPECT_GE(first, 1u);
    std::vector<TextureID> a, b;
    // Each thread appends to its own vector, so the ID counter is the only thing the two threads
    // share here.
    auto take = [&](std::vector<TextureID>& out) {
        for (int i = 0; i < 20000; ++i)
            out.push_back(device->CreateTextureID());
    };
    std::thread ta(take, std::ref(a));
    std::thread tb(take, std::ref(b));
    // Both joins must come before the vectors are read.
    ta.join();
    tb.join();
    std::set<TextureID> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    all.insert(first);
    // A set drops duplicates, so a single repeated ID would bring the total below 2 * 20000 + 1 =
    // 40001.
    EXPECT_EQ(40001u, all.size());
    // The first ID was taken before the threads started, so with a rising counter it must be the
    // smallest.
    EXPECT_EQ(first, *all.begin());
    EXPECT_NE(device->CreateComputeBufferID(), device->CreateComputeBufferID());
}

TEST(GfxDeviceIDs, FirstTextureIDOfTheProcessIsOne)
{
    ScopedFakeGfxDevice device;
    // Making a new device does not restart the numbering, so it is reset here. Compute buffers
    // count separately and still begin at 1 after two texture IDs were taken.
    ResetGfxDeviceIDCountersForTests();
    EXPECT_EQ(1u, device->CreateTextureID());
    EXPECT_EQ(2u, device->CreateTextureID());
    EXPECT_EQ(1u, device->CreateComputeBufferID());
}

TEST_F(GfxDeviceBaseTest, SetShadersMainThreadOnThreadableDeviceLogsAndBindsNothing)
{
    // The capture has to exist before the call whose message it collects.
    LogCapture capture;
    device->SetShadersMainThread(*reinterpret_cast<const GpuProgramsOfPass*>(&capture));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead",
              capture.GetEntries()[0].message);
    EXPECT_EQ(kLogTypeError, capture.GetEntries()[0].logType);
    // A threadable device turns this call down with one error, and no vertex shader becomes
    // active.
    EXPECT_FALSE(device->IsShaderActive(kShaderVertex));
    EXPECT_TRUE(device->IsThreadable());
}

TEST_F(GfxDeviceBaseTest, UnimplementedFeaturesAreAcceptedWithNeutralAnswers)
{
    const SparseTextureInfo tile = device->CreateSparseTexture(1, 256, 256, 4, 1, 0);
    // A tile size of 1 and not 0 means that a caller dividing a texture's size by it does not
    // divide by zero.
    EXPECT_EQ(1, tile.tileWidth);
    EXPECT_EQ(1, tile.tileHeight);
    EXPECT_EQ(nullptr, device->CreateComputeProgram(nullptr, 0));
    EXPECT_EQ(nullptr, device->CreateGPUSkinningPoseBuffer());
    EXPECT_FALSE(device->HasRandomWriteTargets());
    EXPECT_EQ(2, device->GetDefaultHDRRTFormat());
    device->DestroyGpuProgram(nullptr);
    device->DestroySubProgram(nullptr);
    // Destroying null stops in the base and does not reach the platform's destroy.
    EXPECT_EQ(0, device->CountCalls("DestroySubProgram"));
    // These two calls have no expectation of their own; it is enough that they return.
    device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    device->DispatchComputeProgram(nullptr, 1, 1, 1);
}

TEST_F(GfxDeviceBaseTest, SharedPropertiesFallBackToCopied)
{
    device->ClearCalls();
    device->SetShaderPropertiesShared(*reinterpret_cast<const ShaderPropertySheet*>(&device.Get()));
    // The base has no separate path for shared properties: the request is passed on as a single
    // copied one.
    EXPECT_EQ("SetShaderPropertiesCopied", device->CallNames());
}

// The plugin callback receives just an event number, so it reaches the test's vector through this
// global. It is set before the event and cleared afterwards, because the vector is local to the
// test.
std::vector<int>* g_PluginOrder = nullptr;
void PluginRenderEvent(int eventId)
{
    g_PluginOrder->push_back(eventId);
}

TEST_F(GfxDeviceBaseTest, PluginEventsBracketedByPluginRenderHooks)
{
    std::vector<int> order;
    g_PluginOrder = &order;
    device->ClearCalls();
    device->InsertPluginEventCallback(&PluginRenderEvent, 5);
    EXPECT_EQ(std::vector<int>{5}, order);
    // The callback makes no device call itself, so both entries come from the hooks around it.
    EXPECT_EQ("InvalidateState,InvalidateState", device->CallNames());
    g_PluginOrder = nullptr;
}

// Each draw adds one to the count and its numbers to the totals: 10 + 2 = 12 primitives and 30 + 6
// = 36 vertices. Batches and set-pass calls are kept apart, so adding a batch leaves the draw
// calls alone.
TEST_F(GfxDeviceBaseTest, DrawStatsAreSavedAndRestored)
{
    device->AddDrawCallStats(10, 30, 1);
    device->AddDrawCallStats(2, 6, 0);
    device->AddBatchStats(4, 8, 2);
    device->AddSetPassStats();
    const GfxDeviceStats& stats = device->GetFrameStats();
    EXPECT_EQ(2, stats.GetDrawCalls().count);
    EXPECT_EQ(12, stats.GetDrawCalls().primitives);
    EXPECT_EQ(36, stats.GetDrawCalls().vertices);
    EXPECT_EQ(1, stats.GetDrawCalls().extra);
    EXPECT_EQ(1, stats.GetBatches().count);
    EXPECT_EQ(1, stats.GetSetPassCalls());

    // Saving must come before the reset, which zeroes the live counters that the restore then
    // brings back.
    device->SaveStats();
    device->ResetFrameStats();
    EXPECT_EQ(0, device->GetFrameStats().GetDrawCalls().count);
    device->RestoreStats();
    EXPECT_EQ(2, device->GetFrameStats().GetDrawCalls().count);
    EXPECT_EQ(4, device->GetFrameStats().GetBatches().primitives);
}

// Ending one handle leaves the other live. Ending a handle twice, or ending 0, changes nothing, so
// callers need not keep track of what was already ended.
TEST_F(GfxDeviceBaseTest, GeometryJobHandlesEndOnceAndAllEndWithTheFrame)
{
    const GeometryJobHandle a = device->AllocateGeometryJobHandle();
    const GeometryJobHandle b = device->AllocateGeometryJobHandle();
    ASSERT_TRUE(device->IsGeometryJobHandleLive(a));
    device->EndGeometryJob(a);
    EXPECT_FALSE(device->IsGeometryJobHandleLive(a));
    device->EndGeometryJob(a); // already ended: nothing
    device->EndGeometryJob(0);
    EXPECT_TRUE(device->IsGeometryJobHandleLive(b));
    device->EndGeometryJobFrame();
    EXPECT_FALSE(device->IsGeometryJobHandleLive(b));
}

// The argument is a set of bits. 7 and 5 differ just in the bit of value 2, and the message
// appears for 7 alone, so that bit is what brings it up. The total staying at 1 shows that the
// other bits log nothing.
TEST_F(GfxDeviceBaseTest, ContextLossReloadLogsForShaders)
{
    LogCapture capture;
    device->ReloadResourcesAfterContextLoss(7);
    EXPECT_EQ(1u, capture.CountMessage("Cannot reload shaders on this platform"));
    device->ReloadResourcesAfterContextLoss(5);
    EXPECT_EQ(1u, capture.GetCount());
}

TEST_F(GfxDeviceBaseTest, BufferListsHoldCreatedBuffersUntilDeleted)
{
    VertexBuffer* v1 = device->CreateVertexBuffer();
    VertexBuffer* v2 = device->CreateVertexBuffer();
    IndexBuffer* i1 = device->CreateIndexBuffer();
    std::vector<GfxBuffer*> vertices, indices;
    device->ForEachBuffer(kGfxBufferVertex, [&](GfxBuffer* b) { vertices.push_back(b); });
    device->ForEachBuffer(kGfxBufferIndex, [&](GfxBuffer* b) { indices.push_back(b); });
    // New buffers go to the front of their list, so the later v2 comes first. Vertex and index
    // buffers are kept in separate lists.
    EXPECT_EQ((std::vector<GfxBuffer*>{v2, v1}), vertices);
    EXPECT_EQ(std::vector<GfxBuffer*>{i1}, indices);
    device->DeleteBuffer(v2);
    // The callback appends, so the old entries are cleared before the list is walked again.
    vertices.clear();
    device->ForEachBuffer(kGfxBufferVertex, [&](GfxBuffer* b) { vertices.push_back(b); });
    EXPECT_EQ(std::vector<GfxBuffer*>{v1}, vertices);
    device->DeleteBuffer(v1);
    device->DeleteBuffer(i1);
}

// No dynamic VBO exists until a frame is advanced. The advance that creates it also hands it its
// frame number, so 3 is recorded as well as 4, and the second advance reuses the same object.
TEST_F(GfxDeviceBaseTest, DynamicVBOMadeOnFirstFrameAdvance)
{
    EXPECT_FALSE(device->HasDynamicVBO());
    device->AdvanceDynamicVBOFrame(3);
    device->AdvanceDynamicVBOFrame(4);
    ASSERT_NE(nullptr, device->GetFakeDynamicVBO());
    EXPECT_EQ((std::vector<uint32_t>{3, 4}), device->GetFakeDynamicVBO()->frames);
    EXPECT_EQ(1, device->CountCalls("CreateDynamicVBO"));
    device->ReleaseDynamicVBO();
    EXPECT_FALSE(device->HasDynamicVBO());
}

// Registering an ID that is already in the map replaces its entry. The two integers serve just as
// distinct addresses.
TEST_F(GfxDeviceBaseTest, NativeTexturesRegisterInTheMap)
{
    int nativeA = 0, nativeB = 0;
    device->RegisterNativeTexture(11, reinterpret_cast<intptr_t>(&nativeA), 2);
    EXPECT_EQ(&nativeA, GetTextureIDMap()->Find(11));
    device->RegisterNativeTexture(11, reinterpret_cast<intptr_t>(&nativeB), 2);
    EXPECT_EQ(&nativeB, GetTextureIDMap()->Find(11));
    device->UnregisterNativeTexture(11);
    EXPECT_EQ(nullptr, GetTextureIDMap()->Find(11));
}

TEST_F(GfxDeviceBaseTest, BuiltinParamsStartAsTheBaseSetsThem)
{
    const BuiltinShaderParamValues& params = device->GetBuiltinParamValues();
    // Vectors 8 and 15 start with x at 1, while their outer neighbours 7 and 16 start at 0, which
    // checks where the ones begin and end.
    EXPECT_EQ(1.0f, params.vectors[8].x);
    EXPECT_EQ(1.0f, params.vectors[15].x);
    EXPECT_EQ(0.0f, params.vectors[16].x);
    EXPECT_EQ(0.0f, params.vectors[7].x);
    EXPECT_EQ(kTexDimAny, params.texEnvs[23].dimension);
    EXPECT_EQ(-1, params.texEnvs[0].defaultIndex);

    // The value is set on a second device and read back from the first. 0.5 is exactly 8
    // sixteenths, so rounding leaves it unchanged in y.
    FakeGfxDevice other;
    other.SetLODFade(0.5f);
    device->CopyBuiltinParamsFrom(other);
    EXPECT_EQ(0.5f, device->GetBuiltinParamValues().vectors[kBuiltinVectorLODFade].y);
}
}
