// Clearing the current target (device clear or clear-shader quad), the
// full-screen quad and binding targets with their pending surface actions.
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/TargetClearing.h"

namespace
{
struct ImmediateVertexRecord
{
    float x, y, z, s, t;
};

// The recording device plus what immediate drawing emitted.
class ImmediateRecordingDevice : public FakeGfxDevice
{
public:
    // Starts the vertex list afresh, so it holds the latest quad only, while draws counts all of
    // them.
    void ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs) override
    {
        primitive = type;
        beganWith = inputs;
        vertices.clear();
    }
    // The coordinate is latched: each vertex that follows takes the last one set, as in
    // immediate-mode GL.
    void ImmediateTexCoordAll(float x, float y, float) override
    {
        s = x;
        t = y;
    }
    void ImmediateVertex(float x, float y, float z) override { vertices.push_back({x, y, z, s, t}); }
    void ImmediateEnd() override
    {
        ++draws;
        // Captured at this moment because the clear restores the matrices before the test can look
        // at them.
        projectionAtDraw = GetProjectionMatrix();
    }

    GfxPrimitiveType primitive = kPrimitiveTriangles;
    const ProgramVertexInputs* beganWith = nullptr;
    std::vector<ImmediateVertexRecord> vertices;
    Matrix4x4f projectionAtDraw;
    int draws = 0;
    float s = 0.0f;
    float t = 0.0f;
};

// Records the passes asked for and hands out the address of its own inputs, so a test can check
// that the same pointer arrives at ImmediateBegin. The pass count can be changed to play an
// incomplete shader.
class RecordingClearShader : public ClearShaderPasses
{
public:
    int GetActivePassCount() const override { return passCount; }
    const ProgramVertexInputs* ApplyPass(int pass, const ShaderPropertySheet*) override
    {
        applied.push_back(pass);
        return &inputs;
    }
    int passCount = 8;
    std::vector<int> applied;
    ProgramVertexInputs inputs;
};

// Binds a 200x100 colour target on the recording device and installs the shader. Only a viewport
// of exactly that size counts as the whole target in these tests.
class TargetClearing : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetGraphicsCapabilities();
        FillFakeGraphicsCapabilities(GetGraphicsCapabilities(), 3, 3, 1);
        SetMainThreadGfxDevice(&m_Device);
        m_Target.width = 200;
        m_Target.height = 100;
        m_Target.colorSurface = true;
        RenderTargetSetup setup;
        setup.color[0] = &m_Target;
        setup.colorCount = 1;
        m_Device.SetRenderTargets(setup);
        SetClearShaderPasses(&m_Shader);
    }
    void TearDown() override
    {
        // The globals point at members of this fixture, so they are cleared before it is
        // destroyed.
        SetClearShaderPasses(nullptr);
        SetMainThreadGfxDevice(nullptr);
        ResetGraphicsCapabilities();
    }
    void SetViewport(int x, int y, int width, int height)
    {
        RectInt viewport;
        viewport.x = x;
        viewport.y = y;
        viewport.width = width;
        viewport.height = height;
        m_Device.SetViewport(viewport);
    }

    ImmediateRecordingDevice m_Device;
    FakeRenderSurface m_Target = {};
    RecordingClearShader m_Shader;
};
}

TEST_F(TargetClearing, PartialViewportClearsWithTheQuadWholeViewportWithTheDevice)
{
    SetViewport(0, 0, 100, 100);
    // Taken before the clear, to prove later that the projection was put back.
    const Matrix4x4f projectionBefore = m_Device.GetProjectionMatrix();
    GraphicsClear(kGfxClearAll, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, nullptr);
    EXPECT_EQ(m_Device.CountCalls("Clear"), 0);
    EXPECT_EQ(m_Device.draws, 1);
    EXPECT_EQ(m_Device.primitive, kPrimitiveQuads);
    EXPECT_EQ(m_Device.beganWith, &m_Shader.inputs);
    // Must hold before vertex 2 is read below.
    ASSERT_EQ(m_Device.vertices.size(), 4u);
    // The third vertex is the corner of the unit square opposite the origin.
    EXPECT_EQ(m_Device.vertices[2].x, 1.0f);
    EXPECT_EQ(m_Device.vertices[2].y, 1.0f);
    EXPECT_EQ(m_Device.vertices[2].z, -100.0f);
    EXPECT_FLOAT_EQ(m_Device.GetImmediateCurrentColor()[0], 1.0f);
    // Drawn with the unit-square projection, then the matrices come back.
    EXPECT_FLOAT_EQ(m_Device.projectionAtDraw.MultiplyVector4(Vector4f(1.0f, 1.0f, 0.0f, 1.0f)).x, 1.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m_Device.GetProjectionMatrix()[i], projectionBefore[i]);

    SetViewport(0, 0, 200, 100);
    GraphicsClear(kGfxClearColor | kGfxClearDepth, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, nullptr);
    EXPECT_EQ(m_Device.CountCalls("Clear"), 1);
    EXPECT_EQ(m_Device.FindLastCall("Clear")->args[0], double(kGfxClearColor | kGfxClearDepth));
    // Still the one quad from the partial clear.
    EXPECT_EQ(m_Device.draws, 1);

    // A device that asks for it clears even a partial viewport itself.
    GetGraphicsCapabilities().clearThroughDevice = true;
    // The same half viewport that took the quad before; only the capability differs. TearDown
    // resets that capability for the next test.
    SetViewport(0, 0, 100, 100);
    GraphicsClear(kGfxClearColor, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, nullptr);
    EXPECT_EQ(m_Device.CountCalls("Clear"), 2);
}

TEST_F(TargetClearing, ClearFlagsPickTheClearShaderPass)
{
    // The expected passes match the low three bits of the flags: 5, 7 and 1 pick the pass of the
    // same number, while 8 has none of those bits and picks pass 0.
    for (uint32_t flags : {5u, 8u, 7u, 1u})
        ClearWithQuad(flags, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(m_Shader.applied, (std::vector<int>{5, 0, 7, 1}));
    EXPECT_EQ(m_Device.draws, 4);

    // A clear shader without its eight passes, or none, draws nothing.
    m_Shader.passCount = 7;
    ClearWithQuad(1, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), nullptr);
    SetClearShaderPasses(nullptr);
    ClearWithQuad(1, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), nullptr);
    // Unchanged from the four draws above, so neither call reached ImmediateEnd.
    EXPECT_EQ(m_Device.draws, 4);
}

TEST_F(TargetClearing, FullScreenQuadFlipsTextureCoordinates)
{
    for (bool flip : {false, true})
    {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        // The 0.5 is the range of s across the quad: x = 1 gives s = 0.5. Flipping turns t upside
        // down, so y = 0 gets t = 1 and y = 1 gets t = 0.
        DrawFullScreenQuad(m_Device, nullptr, flip, 0.5f, 1.0f);
        ASSERT_EQ(m_Device.vertices.size(), 4u);
        for (const ImmediateVertexRecord& v : m_Device.vertices)
        {
            EXPECT_EQ(v.s, v.x * 0.5f);
            EXPECT_EQ(v.t, flip ? 1.0f - v.y : v.y) << "at y " << v.y;
            EXPECT_EQ(v.z, 0.1f);
        }
    }
}

TEST_F(TargetClearing, BindingMovesThePendingSurfaceActions)
{
    FakeRenderSurface color0 = {};
    FakeRenderSurface color1 = {};
    FakeRenderSurface depth = {};
    // Nonzero values, so that a moved action can be told from the zero a surface is left with.
    color0.loadAction = 2;
    color0.storeAction = 1;
    color1.loadAction = 1;
    depth.loadAction = 2;
    depth.storeAction = 2;
    RenderSurface* colors[] = {&color0, &color1};
    // The last three arguments are mip level 1, cube face 3 and flags 4, all different so that a
    // mix-up would show in the checks below.
    SetRenderTargetsWithSurfaceActions(m_Device, 2, colors, &depth, 1, 3, 4u);
    const RenderTargetSetup& bound = m_Device.GetRenderTargets();
    EXPECT_EQ(bound.colorCount, 2);
    EXPECT_EQ(bound.color[1], &color1);
    EXPECT_EQ(bound.depth, &depth);
    EXPECT_EQ(bound.colorLoadAction[0], 2);
    EXPECT_EQ(bound.colorStoreAction[0], 1);
    EXPECT_EQ(bound.colorLoadAction[1], 1);
    EXPECT_EQ(bound.depthLoadAction, 2);
    EXPECT_EQ(bound.depthStoreAction, 2);
    EXPECT_EQ(bound.mipLevel, 1);
    EXPECT_EQ(bound.cubemapFace, 3);
    EXPECT_EQ(bound.flags, 4u);
    // The actions must be gone from the surfaces after binding, otherwise the next bind would
    // apply them a second time. The casts give the list a single element type.
    for (const RenderSurface* surface : {static_cast<RenderSurface*>(&color0), static_cast<RenderSurface*>(&color1),
                                         static_cast<RenderSurface*>(&depth)})
    {
        EXPECT_EQ(surface->loadAction, 0);
        EXPECT_EQ(surface->storeAction, 0);
    }
}
