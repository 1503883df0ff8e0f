// GraphicsClear on Mesa's OpenGL ES: a partial viewport is cleared by the
// clear shader's quad (a GLSL program Mesa compiles), a full one by the
// device; pixels are read back from a 200x100 render target.
//
// The OpenGL ES device has no immediate-mode drawing yet, so the main-thread
// device here is the recording fake with the target, viewport and clear calls
// handed to the OpenGL ES device and the immediate quad drawn with GL by the
// test's clear-shader pass.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/TargetClearing.h"

namespace
{
// These four are the standard GL enum values, spelled out because no GL header is included.
const uint32_t kGLVertexShader = 0x8B31;
const uint32_t kGLFragmentShader = 0x8B30;
const uint32_t kGLFloat = 0x1406;
const uint32_t kGLStreamDraw = 0x88E0;
// Not a GL enum value like the ones above, but the number handed to the wrapper's BufferDataGL as
// its target.
const int kArrayBufferTarget = 1;

// Host callback that selects the rendering API; the test installs it before it creates the device.
int SelectES3()
{
    return 3;
}

// The clear shader's passes as one small GLSL program: position through the
// matrix the clear loaded, the immediate colour written out.
class GLSLClearShader : public ClearShaderPasses
{
public:
    // Links only when both shaders compiled. On failure program stays 0 and log holds the
    // messages, which the test prints when its check on program fails.
    explicit GLSLClearShader(ApiWrapperGLES& api) : m_Api(api)
    {
        // The matrix arrives as four column vectors, matching the four columns that ImmediateEnd
        // uploads.
        const char* vertex = "#version 300 es\n"
                             "in vec3 a_Position;\n"
                             "uniform vec4 u_C0; uniform vec4 u_C1; uniform vec4 u_C2; uniform vec4 u_C3;\n"
                             "void main() { gl_Position = mat4(u_C0, u_C1, u_C2, u_C3) * vec4(a_Position, 1.0); }\n";
        const char* fragment = "#version 300 es\n"
                               "precision mediump float;\n"
                               "uniform vec4 u_Color;\n"
                               "out vec4 o_Color;\n"
                               "void main() { o_Color = u_Color; }\n";
        uint32_t vs = api.CompileShaderGL(kGLVertexShader, vertex, &log);
        uint32_t fs = api.CompileShaderGL(kGLFragmentShader, fragment, &log);
        if (vs != 0 && fs != 0)
            program = api.LinkProgramGL(vs, fs, "a_Position", &log);
        // A linked program no longer needs its shader objects, so they can go at once.
        api.DeleteShaderGL(vs);
        api.DeleteShaderGL(fs);
    }
    // Deletes a GL object through the wrapper, so the shader has to be destroyed before the
    // device.
    ~GLSLClearShader() override { m_Api.DeleteProgramGL(program); }

    int GetActivePassCount() const override { return 8; }
    // Every pass uses the same program, and the number is only recorded for the test to check. The
    // program must stay bound until ImmediateEnd, because GL sets uniforms on the current program.
    // The null result is fine here, as ImmediateBegin ignores its inputs.
    const ProgramVertexInputs* ApplyPass(int pass, const ShaderPropertySheet*) override
    {
        appliedPasses.push_back(pass);
        m_Api.UseProgramGL(program);
        return nullptr;
    }

    uint32_t program = 0;
    std::string log;
    std::vector<int> appliedPasses;

private:
    ApiWrapperGLES& m_Api;
};

// The fake device with the target, viewport and clears of the OpenGL ES
// device, and immediate quads drawn as two triangles with the bound program.
class ImmediateOverGLES : public FakeGfxDevice
{
public:
    ImmediateOverGLES(GfxDeviceGLES& gles, GLSLClearShader& shader) : m_GLES(gles), m_Shader(shader) {}

    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil) override
    {
        // The fake's call feeds CountCalls, the second one really clears the target.
        FakeGfxDevice::Clear(flags, color, depth, stencil);
        m_GLES.Clear(flags, color, depth, stencil);
    }
    void SetViewport(const RectInt& rect) override
    {
        FakeGfxDevice::SetViewport(rect);
        m_GLES.SetViewport(rect);
    }
    // Viewport and colour surface are answered by the OpenGL ES device, so the clear code sees the
    // real target and not the fake's state.
    RectInt GetViewport() const override { return m_GLES.GetViewport(); }
    RenderSurface* GetActiveRenderColorSurface(int index) override { return m_GLES.GetActiveRenderColorSurface(index); }

    void ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs*) override
    {
        m_Primitive = type;
        m_Vertices.clear();
    }
    // Stores three floats per vertex, so one quad is 12 floats.
    void ImmediateVertex(float x, float y, float z) override { m_Vertices.insert(m_Vertices.end(), {x, y, z}); }
    void ImmediateEnd() override
    {
        // Anything but exactly one quad is dropped without counting, which the test then notices
        // through quadsDrawn.
        if (m_Primitive != kPrimitiveQuads || m_Vertices.size() != 12)
            return;
        ++quadsDrawn;
        ApiWrapperGLES& api = m_GLES.Api();
        // Binding a target on the OpenGL ES device can still be pending; without this the quad
        // could land in the framebuffer bound before.
        m_GLES.RenderTargets().ApplyPendingRenderTarget();
        // The matrices come from the fake base class, where the clear code loaded them. A vertex
        // goes through world, then view, then projection.
        const Matrix4x4f mvp = GetProjectionMatrix() * GetViewMatrix() * GetWorldMatrix();
        const char* columns[] = {"u_C0", "u_C1", "u_C2", "u_C3"};
        // Column c starts at float 4 * c of the matrix, so column 3, the translation, is floats 12
        // to 15.
        for (int c = 0; c < 4; ++c)
            api.Uniform4fvGL(api.GetUniformLocationGL(m_Shader.program, columns[c]), mvp.GetPtr() + 4 * c);
        api.Uniform4fvGL(api.GetUniformLocationGL(m_Shader.program, "u_Color"), GetImmediateCurrentColor());
        const float* v = m_Vertices.data();
        // Splits the quad 0 1 2 3 along its diagonal into the triangles 0 1 2 and 0 2 3, since
        // OpenGL ES has no quad primitive.
        const float triangles[18] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                     v[0], v[1], v[2], v[6], v[7], v[8], v[9], v[10], v[11]};
        uint32_t vertexArray = api.GenVertexArrayGL();
        api.BindVertexArrayGL(vertexArray);
        uint32_t buffer = api.GenBufferGL();
        api.BufferDataGL(kArrayBufferTarget, buffer, sizeof(triangles), triangles, kGLStreamDraw);
        // Attribute 0 must be a_Position, the name given at link time. The stride of 12 bytes is
        // three tightly packed floats.
        api.VertexAttribPointerGL(0, buffer, 3, kGLFloat, false, 12, 0);
        api.DrawArraysGL(kPrimitiveTriangles, 0, 6, 1);
        api.BindVertexArrayGL(0);
        api.DeleteVertexArrayGL(vertexArray);
        api.DeleteBufferGL(buffer);
    }

    int quadsDrawn = 0;

private:
    // Both are references, so the OpenGL ES device and the shader must outlive this object.
    GfxDeviceGLES& m_GLES;
    GLSLClearShader& m_Shader;
    GfxPrimitiveType m_Primitive = kPrimitiveTriangles;
    std::vector<float> m_Vertices;
};

struct ExpectedPixel
{
    int x, y;
    uint8_t rgba[4];
};

void ExpectPixels(const std::vector<uint8_t>& pixels, int width, const std::vector<ExpectedPixel>& expected, const char* what)
{
    for (const ExpectedPixel& e : expected)
    {
        // Rows are tightly packed with four bytes per pixel: at width 200, pixel (150, 50) starts
        // at byte (50 * 200 + 150) * 4 = 40600.
        const uint8_t* p = &pixels[(size_t(e.y) * width + e.x) * 4];
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(std::abs(int(p[c]) - int(e.rgba[c])), 2)
                << what << " at " << e.x << "," << e.y << " channel " << c << ": " << int(p[c]);
    }
}
}

TEST(TargetClearingMesa, HalfViewportClearsThroughTheClearShaderFullViewportThroughTheDevice)
{
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &SelectES3;
    // The services, options and display size are set before the device is created.
    SetGfxHostServices(&services);
    ResetGraphicsCapabilities();
    GetGLESOptions() = GLESOptions();
    GetGLESOptions().checkErrors = true;
    SetGLESDisplaySize(64, 64);
    GfxDeviceGLES* gles = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    ASSERT_NE(gles, nullptr) << "no OpenGL ES 3 context";
    {
        // The inner block makes the shader and the drawing device go away before the OpenGL ES
        // device is deleted below.
        gles->BeginFrame();
        GLSLClearShader shader(gles->Api());
        ASSERT_NE(shader.program, 0u) << shader.log;
        ImmediateOverGLES device(*gles, shader);
        // GraphicsClear takes no device, so it reaches this one through the main-thread setting.
        SetMainThreadGfxDevice(&device);
        SetClearShaderPasses(&shader);

        const TextureID texture = gles->CreateTextureID();
        RenderSurface* color = gles->CreateRenderColorSurface(texture, 200, 100, 1, 1, 2, 0, 0);
        ASSERT_EQ(color->flags & kSurfaceCreateFailed, 0u);
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        gles->SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, 200, 100});
        // Clears to blue on the OpenGL ES device directly, bypassing the recording fake, so the
        // count of "Clear" calls is still 0 for the checks below.
        gles->Clear(kGfxClearColor, ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);

        std::vector<uint8_t> pixels(200 * 100 * 4);
        // Applies any pending target first, so the framebuffer bound for reading is the one just
        // drawn to.
        auto readBack = [&] {
            gles->RenderTargets().ApplyPendingRenderTarget();
            gles->Api().BindFramebufferGL(1, gles->RenderTargets().ActiveFramebuffer());
            gles->Api().ReadPixelsGL(0, 0, 200, 100, pixels.data());
        };

        // The left half of the 200 pixel wide target.
        device.SetViewport(RectInt{0, 0, 100, 100});
        GraphicsClear(kGfxClearColor, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, nullptr);
        EXPECT_EQ(device.quadsDrawn, 1);
        EXPECT_EQ(device.CountCalls("Clear"), 0);
        EXPECT_EQ(shader.appliedPasses, std::vector<int>{1});
        readBack();
        // The samples at x 98 and x 101 sit close to the edge at 100, so a quad a few pixels too
        // wide or too narrow fails.
        ExpectPixels(pixels, 200,
                     {{1, 1, {255, 0, 0, 255}}, {98, 98, {255, 0, 0, 255}}, {50, 50, {255, 0, 0, 255}},
                      {101, 1, {0, 0, 255, 255}}, {150, 50, {0, 0, 255, 255}}, {198, 98, {0, 0, 255, 255}}},
                     "half viewport");

        device.SetViewport(RectInt{0, 0, 200, 100});
        // The viewport now matches the target, so the quad count stays at 1 and the device clear
        // is the first one recorded.
        GraphicsClear(kGfxClearColor, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, nullptr);
        EXPECT_EQ(device.quadsDrawn, 1);
        EXPECT_EQ(device.CountCalls("Clear"), 1);
        readBack();
        ExpectPixels(pixels, 200, {{1, 1, {0, 255, 0, 255}}, {150, 50, {0, 255, 0, 255}}}, "full viewport");

        // Both globals point at locals of this block and must be reset before it ends.
        SetClearShaderPasses(nullptr);
        SetMainThreadGfxDevice(nullptr);
        // The default target is bound again so that the surface is not the current one when it is
        // destroyed.
        RenderTargetSetup back;
        back.color[0] = gles->RenderTargets().DefaultColor();
        back.colorCount = 1;
        gles->SetRenderTargets(back);
        gles->DestroyRenderSurface(color);
        gles->EndFrame();
        // Checked last, so errors from the cleanup count too.
        EXPECT_EQ(gles->Api().GetErrorCount(), 0) << "GL reported errors";
    }
    VELMO_DELETE(gles, kMemGfxDevice);
    // Options, services and capabilities are process-wide; resetting them keeps this test from
    // affecting later ones.
    GetGLESOptions() = GLESOptions();
    SetGfxHostServices(nullptr);
    ResetGraphicsCapabilities();
}
