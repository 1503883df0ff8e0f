// GLSL programs, the draw path and built-in parameters of the device on
// Mesa's OpenGL ES: texts compiled and reflected by the driver, pixels and
// GL call counts read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/DrawTestSupport.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
int Name(const char* text) { return FastPropertyName::IndexOf(text); }

// Looks through the plain values first and then through the values of each constant buffer, so one
// call answers for a uniform of either kind: "_Tint" is found in the first loop, "_Offset" of
// block Extra in the second.
bool HasValue(const GpuProgramParameterList& list, const char* name)
{
    for (const ValueParameter& p : list.GetValueParams())
        if (p.name == Name(name))
            return true;
    for (const ConstantBufferParameters& cb : list.GetConstantBuffers())
        for (const ValueParameter& p : cb.values)
            if (p.name == Name(name))
                return true;
    return false;
}

// A compiled program with the list and inputs it filled.
struct TestProgram
{
    // The program's constructor writes into this list and the inputs below. Members are destroyed
    // in reverse order, so the program, declared last, goes before the two objects it was given.
    GpuProgramParameterList list;
    ProgramVertexInputs inputs;
    std::unique_ptr<GlslGpuProgramGLES> program;
};

// Fixture for the draw tests: it owns the compiled programs, puts them in use and reads the 64 x
// 64 target back. A test calls Open first, because the helpers all work on the device.
class MesaDrawTest : public MesaGLESTest
{
protected:
    // The programs were built on the device, so they are released while it still exists, before
    // the base class tears down. Swapping the two lines would destroy programs after their
    // device's teardown.
    void TearDown() override
    {
        programs.clear();
        MesaGLESTest::TearDown();
    }

    // Constructing the program compiles the text and fills the list and inputs of the same entry.
    // A text that fails still gives an entry, so a test that depends on the result asks
    // IsSupported.
    TestProgram& Compile(const char* source, const char* shaderName = "Test")
    {
        programs.push_back(std::make_unique<TestProgram>());
        TestProgram& p = *programs.back();
        p.program = std::make_unique<GlslGpuProgramGLES>(*device, source, shaderName, p.list, p.inputs);
        return p;
    }

    // The whole GLSL program goes into the vertex entry alone, since one object holds its stages.
    // With null values the pass carries no parameter buffer, and the tests set uniforms through a
    // property sheet.
    void Use(TestProgram& p, const uint8_t* values = nullptr)
    {
        GpuProgramsOfPass pass;
        pass.programs[kShaderVertex] = p.program.get();
        pass.parameters[kShaderVertex] = &p.list;
        pass.parameterBuffers[kShaderVertex] = values;
        device->SetShadersThreadable(pass);
    }

    // Sets every state the pixel checks depend on, so that depth, culling and blending do not hide
    // or tint a quad. The viewport turns clip coordinate c into pixel (c + 1) * 32: a quad from
    // -0.9 to -0.1 reaches from 3.2 to 28.8 and covers pixels 3 to 28.
    void NeutralStates()
    {
        GfxDepthState depth;
        depth.depthWrite = 0;
        depth.depthFunc = 8;
        device->SetDepthState(device->CreateDepthState(depth));
        GfxRasterState raster;
        raster.cullMode = 0;
        device->SetRasterState(device->CreateRasterState(raster));
        device->SetBlendState(device->CreateBlendState(GfxBlendState()));
        device->SetViewport(RectInt{0, 0, 64, 64});
    }

    // The pending render target is applied first, then the default framebuffer is bound for
    // reading. The result has four bytes per pixel and starts with the bottom row, so pixel (x, y)
    // begins at byte (y * 64 + x) * 4; (16, 16) begins at 4160.
    std::vector<uint8_t> ReadBack()
    {
        device->RenderTargets().ApplyPendingRenderTarget();
        std::vector<uint8_t> pixels(64 * 64 * 4);
        device->Api().BindFramebufferGL(1, device->RenderTargets().DefaultFramebuffer());
        device->Api().ReadPixelsGL(0, 0, 64, 64, pixels.data());
        return pixels;
    }

    // Held by pointer so that the references Compile returned, and the lists the programs were
    // built with, stay where they are when the vector grows.
    std::vector<std::unique_ptr<TestProgram>> programs;
};

// One text for both stages, with a parameter of each kind the reflection has to sort: a built-in
// matrix, a plain vector, a float array, a sampler and a member of a uniform block.
const char* const kTintedQuads = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Tint;
uniform float weights[3];
uniform sampler2D _MainTex;
layout(std140) uniform Extra { vec4 _Offset; };
out vec4 color;
void main() { color = _Tint * (weights[0] + weights[1] + weights[2]) * texture(_MainTex, vec2(0.5)) + _Offset; }
#endif
)";

// Two quads: the lower-left one, then the upper-right one.
const float kTwoQuads[8][3] = {{-0.9f, -0.9f, 0}, {-0.1f, -0.9f, 0}, {-0.1f, -0.1f, 0}, {-0.9f, -0.1f, 0},
                               {0.1f, 0.1f, 0},   {0.9f, 0.1f, 0},   {0.9f, 0.9f, 0},   {0.1f, 0.9f, 0}};
}

// Two quads share one index list; the second range reaches its vertices only
// through its own base vertex.
TEST_F(MesaDrawTest, ReflectedProgramDrawsTwoRangesWithTheirOwnBaseVertices)
{
    Open(3);
    TestProgram& p = Compile(kTintedQuads);
    ASSERT_TRUE(p.program->IsSupported());
    // The array is listed under its own name and also under a name for each element. The element
    // names are what lets the property sheet below set the three weights one by one.
    for (const char* name : {"_Tint", "weights", "weights0", "weights1", "weights2", "_Offset"})
        EXPECT_TRUE(HasValue(p.list, name)) << name;
    ASSERT_EQ(p.list.GetTextureParams().size(), 1u);
    EXPECT_EQ(p.list.GetTextureParams()[0].name, Name("_MainTex"));
    ASSERT_EQ(p.list.GetConstantBuffers().size(), 1u);
    EXPECT_EQ(p.list.GetConstantBuffers()[0].name, Name("Extra"));
    EXPECT_GE(p.list.GetPerObjectMatrix(0).location, 0) << "the full transform is a built-in matrix";
    EXPECT_EQ(p.inputs.slotChannels[0], 0) << "position feeds slot 0";

    const auto& v = kTwoQuads;
    // These indices name vertices 0 to 3 and nothing else, so without a base vertex both ranges
    // would land on the lower-left quad.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    TestVertexBufferGLES vertices(device->Api(), v, sizeof(v));
    TestIndexBufferGLES index(device->Api(), indices, sizeof(indices));
    const uint8_t green[4] = {0, 255, 0, 255};
    // A single green texel: the shader samples at the centre, so filtering has no other colour to
    // mix in.
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, 2, green, 4, 1, 1, 4, 1, 0, 0, 0);

    // The values are chosen so that each factor shows in the pixel: the weights add up to 0.25 +
    // 0.5 + 0.25 = 1, tint times texel gives (0, 1, 0, 1), and the offset adds blue, which makes
    // (0, 1, 1, 1). A lost weight would darken green, a lost block would leave blue at 0.
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(Name("_Tint"), Vector4f(1, 1, 1, 1), false);
    sheet.SetFloat(Name("weights0"), false, 0.25f);
    sheet.SetFloat(Name("weights1"), false, 0.5f);
    sheet.SetFloat(Name("weights2"), false, 0.25f);
    sheet.SetVector(Name("_Offset"), Vector4f(0, 0, 1, 0), false);
    sheet.AddTextureProperty(Name("_MainTex"), texture, 2);

    device->BeginFrame();
    NeutralStates();
    device->SetProjectionMatrix(Matrix4x4f::identity);
    device->SetViewMatrix(Matrix4x4f::identity);
    Use(p);
    // Comes after Use, because the sheet's values are sent to the program that is current at the
    // time of the call.
    device->SetShaderPropertiesCopied(sheet);

    VertexChannelsLayout layout;
    // Three components from the start of stream 0, in line with the stride of 12 bytes, three
    // floats, set below.
    layout.channels[0] = {0, 0, 0, 3};
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    EXPECT_EQ(declaration, device->GetVertexDeclaration(layout)) << "one declaration per layout";
    ChannelAssigns channels;
    // ChannelAssigns derives from ProgramVertexInputs. The cast assigns that base part from the
    // program's inputs and leaves the members ChannelAssigns adds at their defaults.
    static_cast<ProgramVertexInputs&>(channels) = p.inputs;
    VertexStreamSource stream;
    stream.buffer = &vertices;
    stream.stride = 12;
    DrawBuffersRange ranges[2];
    ranges[0].indexCount = ranges[1].indexCount = 6;
    ranges[0].vertexCount = ranges[1].vertexCount = 4;
    // Index 0 of this range now means vertex 4 and index 3 means vertex 7, the upper-right quad.
    // The first range keeps the default base.
    ranges[1].baseVertex = 4;
    // With base-vertex draws, then with the base vertex folded into the attribute offsets.
    for (bool baseVertexDraws : {true, false})
    {
        SCOPED_TRACE(baseVertexDraws ? "base-vertex draws" : "attribute offsets");
        // The capability is read again for the next draw, so switching it here is enough to send
        // the same ranges down the other path.
        GetGraphicsCapsGLES().hasBaseVertex = baseVertexDraws;
        // Cleared in each round, so that the second round cannot pass on pixels the first one left
        // behind.
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        device->DrawBuffers(&index, &stream, 1, ranges, 2, declaration, channels);
        const std::vector<uint8_t> pixels = ReadBack();
        auto at = [&](int x, int y) { return &pixels[(size_t(y) * 64 + x) * 4]; };
        // Pixels 16 and 48 lie near clip coordinates -0.5 and 0.5, the middles of the two quads.
        // Red is 0 there because neither the texel nor the offset has any.
        for (int xy : {16, 48})
        {
            EXPECT_EQ(at(xy, xy)[0], 0) << xy;
            EXPECT_EQ(at(xy, xy)[1], 255) << xy << ": tint x weights x texel";
            EXPECT_EQ(at(xy, xy)[2], 255) << xy << ": the block's offset";
        }
        EXPECT_EQ(at(48, 16)[1], 0) << "nothing outside the quads";
        EXPECT_EQ(at(16, 48)[1], 0);
    }
    // Totals over both rounds: two calls with two ranges make 4 draws, each call counts as one
    // batch, and each range has 6 / 3 = 2 triangles, so 4 * 2 = 8 primitives. The buffers are
    // marked as used once per call, not once per range.
    EXPECT_EQ(device->GetFrameStats().draws.count, 4);
    EXPECT_EQ(device->GetFrameStats().batches.count, 2);
    EXPECT_EQ(device->GetFrameStats().draws.primitives, 8);
    EXPECT_EQ(vertices.usedMarks, 2);
    EXPECT_EQ(index.usedMarks, 2);
    device->DeleteTexture(texture);
    device->EndFrame();
}

// HULL is present with nothing in it and DOMAIN is absent, and both must give an empty string. The
// shared text alone has no main, so passing it on would create a stage that cannot link.
TEST(GlslSources, EmptyHullBlockKeepsNoSharedText)
{
    const GlslStageSources s = SplitStageSources(
        "#version 310 es\nuniform vec4 a;\n#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n"
        "#endif\n#ifdef HULL\n#endif\n");
    EXPECT_TRUE(s.hull.empty()) << s.hull;
    EXPECT_TRUE(s.domain.empty());
    // The shared text first, then the stage's block.
    EXPECT_EQ(s.vertex, "#version 310 es\nuniform vec4 a;\n\nvoid main() {}");
    // The blank line is the line break that followed the #ifdef, kept as the start of the block.
    // The break before #endif is dropped, so the text ends on the closing brace.
    EXPECT_EQ(s.fragment, "#version 310 es\nuniform vec4 a;\n\nvoid main() {}");
}

// GLSL ES wants #version first and #extension ahead of other code, so the precision line goes
// below the last directive instead of at the top. At level 1 it is needed because a fragment
// shader has no default precision for float.
TEST(GlslSources, ES2PrecisionGoesAfterTheDirectives)
{
    const std::string in = "#version 100\n#extension GL_OES_standard_derivatives : enable\nvoid main() {}";
    EXPECT_EQ(PatchFragmentPrecision(1, in),
              "#version 100\n#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\nvoid main() {}");
    EXPECT_EQ(PatchFragmentPrecision(2, in), in) << "ES 3 texts are left alone";
    // A text that states a float precision itself comes back unchanged, so its highp is not
    // followed or overridden by mediump.
    const std::string given = "precision highp float;\nvoid main() {}";
    EXPECT_EQ(PatchFragmentPrecision(1, given), given);
}

namespace
{
// One row of the table below. consoleText may be any part of the console's text, while logText has
// to be counted exactly once as a message. A null in either skips that check.
struct ProgramCase
{
    const char* name;
    int level;
    const char* source;
    int textureUnits;         // 0: the driver's
    const char* consoleText;  // expected in the console, or null
    const char* logText;      // expected in the log, or null
    bool supported;
};

// The names are more than labels: the test compares "empty hull block" and "array of 150" by text
// to run extra checks, so renaming a row here alone would silently drop them. The oversized array
// logs its message and stays supported, unlike the three rows after it.
const ProgramCase kProgramCases[] = {
    {"empty hull block", 3,
     "#version 310 es\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n#ifdef FRAGMENT\n"
     "precision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n#ifdef HULL\n#endif\n",
     0, nullptr, nullptr, true},
    {"array of 150", 3,
     "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform vec4 big[150];\n"
     "void main() { gl_Position = big[int(in_POSITION0.x)]; }\n#endif\n#ifdef FRAGMENT\nprecision mediump float;\n"
     "out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n",
     0, nullptr, "GLSL: array sizes larger than 99 not supported", true},
    {"lines_adjacency geometry", 4,
     "#version 320 es\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n#ifdef FRAGMENT\n"
     "precision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n#ifdef GEOMETRY\n"
     "layout(lines_adjacency) in;\nlayout(line_strip, max_vertices = 2) out;\nvoid main() {\n"
     "gl_Position = gl_in[0].gl_Position; EmitVertex(); gl_Position = gl_in[1].gl_Position; EmitVertex();\n"
     "EndPrimitive(); }\n#endif\n",
     0, "Note: Creation of internal variant of shader 'Case' failed.\n",
     "GLSL shader program has a geometry shader with unsupported primitive input type", false},
    {"syntax error", 3,
     "#version 300 es\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0) }\n#endif\n#ifdef FRAGMENT\n"
     "precision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n",
     0, "-------- Shader compilation failed\n#version 300 es\n\nvoid main() { gl_Position = vec4(0.0) }\n"
        "-------- failed compiling:\nvertex shader\n",
     nullptr, false},
    {"too many textures", 3,
     "#version 300 es\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n#ifdef FRAGMENT\n"
     "precision mediump float;\nuniform sampler2D a;\nuniform sampler2D b;\nout vec4 c;\n"
     "void main() { c = texture(a, vec2(0.0)) + texture(b, vec2(0.0)); }\n#endif\n",
     1, "Warning: Shader 'Case' exceeds the number of texture image units, marking as unsupported.\n", nullptr,
     false},
};
}

// Runs each row on a device of its own, opened at the row's level and torn down at the end of the
// loop body.
TEST_F(MesaDrawTest, ProgramCases)
{
    for (const ProgramCase& c : kProgramCases)
    {
        SCOPED_TRACE(c.name);
        Open(c.level);
        // Changed after Open and before Compile, so that the limit is in place when the program
        // counts its samplers: two textures against one unit.
        if (c.textureUnits > 0)
            GetGraphicsCapsGLES().maxTextureImageUnits = c.textureUnits;
        // Starts after Open, so messages from creating the device are not in the captured text.
        LogCapture log;
        TestProgram& p = Compile(c.source, "Case");
        const std::string console = log.GetConsoleText().c_str();
        EXPECT_EQ(p.program->IsSupported(), c.supported);
        if (c.consoleText != nullptr)
        {
            EXPECT_NE(console.find(c.consoleText), std::string::npos) << console;
        }
        if (c.logText != nullptr)
        {
            EXPECT_EQ(log.CountMessage(c.logText), 1u) << console;
        }
        if (std::string(c.name) == "empty hull block")
        {
            EXPECT_FALSE(p.program->HasStage(4)) << "no hull shader";
        }
        if (std::string(c.name) == "array of 150")
        {
            // With the limit of 99 the named elements run from 0 to 98, so big98 is the last one
            // that can be found and big99 the first that cannot.
            EXPECT_TRUE(HasValue(p.list, "big98"));
            EXPECT_FALSE(HasValue(p.list, "big99"));
        }
        // gtest calls TearDown once more after the test body, so it has to work when the last row
        // has already torn everything down.
        TearDown();
    }
}

// The road the shader code takes: the device's program maker.
TEST_F(MesaDrawTest, DeviceMakesGlslProgramsOfItsLevel)
{
    Open(3);
    const std::string text = kTintedQuads;
    CreateGpuProgramOutput output;
    output.shaderName = "Made";
    GpuProgram* program = device->CreateGpuProgram(4, text.c_str(), text.size(), output);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetImplementationCode(), 6);
    EXPECT_TRUE(program->IsSupported());
    ASSERT_NE(output.GetParameters(), nullptr);
    EXPECT_TRUE(HasValue(*output.GetParameters(), "_Tint"));
    ASSERT_NE(output.GetVertexInputs(), nullptr);
    // Bit 0 alone: in_POSITION0 is the text's one vertex input and it feeds slot 0.
    EXPECT_EQ(output.GetVertexInputs()->inputSlotMask, 1u);
    GpuProgramsOfPass pass;
    // Set for the vertex stage only. The fragment stage turns active all the same, as the check
    // below shows, because the program contains both.
    pass.programs[kShaderVertex] = program;
    pass.parameters[kShaderVertex] = output.GetParameters();
    device->SetShadersThreadable(pass);
    EXPECT_TRUE(device->IsShaderActive(kShaderFragment));
    // Destroying the program in use must also take it out of the device's current state, or the
    // next draw would reach for a deleted object.
    device->DestroyGpuProgram(program);
    EXPECT_FALSE(device->IsShaderActive(kShaderVertex)) << "the current program went with it";
    EXPECT_EQ(device->CreateGpuProgram(2, text.c_str(), text.size(), output), nullptr) << "type 2 needs level 4";
}

// An input that appears in its declaration and nowhere else does not count as used. The first text
// must therefore report position alone, while the second, which adds the tangent to the position,
// must give it a slot.
TEST_F(MesaDrawTest, TangentNeedsTwoMentions)
{
    Open(3);
    const char* declaredOnly = "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nin vec4 in_TANGENT0;\n"
                               "void main() { gl_Position = in_POSITION0; }\n#endif\n#ifdef FRAGMENT\nprecision "
                               "mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";
    const char* used = "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nin vec4 in_TANGENT0;\n"
                       "void main() { gl_Position = in_POSITION0 + in_TANGENT0; }\n#endif\n#ifdef FRAGMENT\n"
                       "precision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";
    EXPECT_EQ(Compile(declaredOnly).inputs.inputSlotMask, 1u) << "position only";
    TestProgram& p = Compile(used);
    EXPECT_EQ(p.inputs.slotChannels[6], 7) << "the first free slot from 6";
    // The GL location is not the slot number: slot 6 sits at location 5 here, just as slot 11 sits
    // at location 10 in AttributeLocationsLimitsAndDefaultStream.
    EXPECT_EQ(GLES_CALL(device->Api(), glGetAttribLocation, GLuint(p.program->GetGLName()), "in_TANGENT0"), 5);
}

TEST_F(MesaDrawTest, TopologiesCountTheirPrimitives)
{
    Open(3);
    TestProgram& p = Compile("#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nvoid main() { gl_Position = "
                             "in_POSITION0; gl_PointSize = 1.0; }\n#endif\n#ifdef FRAGMENT\nprecision mediump float;\n"
                             "out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n");
    // Room for 16 vertices of three floats, more than the 10 of the largest row, so no draw reads
    // past the end. The positions do not matter, as only the counts are checked.
    std::vector<float> zeros(3 * 16, 0.0f);
    TestVertexBufferGLES vertices(device->Api(), zeros.data(), zeros.size() * 4);
    VertexChannelsLayout layout;
    layout.channels[0] = {0, 0, 0, 3};
    ChannelAssigns channels;
    static_cast<ProgramVertexInputs&>(channels) = p.inputs;
    VertexStreamSource stream;
    stream.buffer = &vertices;
    stream.stride = 12;
    struct Row
    {
        int topology, count, primitives;
    };
    // Vertex count and expected primitives: a triangle strip gives n - 2 (10 to 8), points n,
    // triangles n / 3 (9 to 3), lines n / 2 (6 to 3) and a line strip n - 1 (5 to 4).
    const Row rows[] = {{kPrimitiveTriangleStrip, 10, 8}, {kPrimitivePoints, 7, 7}, {kPrimitiveTriangles, 9, 3},
                        {kPrimitiveLines, 6, 3},          {kPrimitiveLineStrip, 5, 4}};
    device->BeginFrame();
    Use(p);
    for (const Row& row : rows)
    {
        DrawBuffersRange range;
        range.topology = row.topology;
        range.vertexCount = row.count;
        // The frame's counter adds up over the rows, so each row is judged by the difference its
        // own draw makes.
        const int before = device->GetFrameStats().draws.primitives;
        // Without an index buffer the range's vertexCount decides the size of the draw, which is
        // why indexCount stays unset.
        device->DrawBuffers(nullptr, &stream, 1, &range, 1, device->GetVertexDeclaration(layout), channels);
        EXPECT_EQ(device->GetFrameStats().draws.primitives - before, row.primitives) << row.topology;
    }
    // Neither ranges nor a declaration are given. The total has to stay at the five draws of the
    // rows above, one for each.
    device->DrawBuffers(nullptr, &stream, 1, nullptr, 0, nullptr, channels);
    EXPECT_EQ(device->GetFrameStats().draws.count, 5) << "a call without declaration draws nothing";
    device->EndFrame();
}

namespace
{
// Records what the default stream was asked for. The -1 values show that no request has come,
// since 0 is a kind the test expects.
struct DefaultRequest
{
    TestVertexBufferGLES* buffer;
    int kind = -1, vertexCount = -1;
};
// Stands in for the device's own provider: it finds the record through the context pointer, notes
// the request and returns the record's buffer, so that the test can recognise that buffer in the
// GL state.
VertexStreamSource TestDefaultStream(void* context, int kind, int vertexCount)
{
    DefaultRequest& request = *static_cast<DefaultRequest*>(context);
    request.kind = kind;
    request.vertexCount = vertexCount;
    VertexStreamSource source;
    source.buffer = request.buffer;
    source.stride = 8;
    return source;
}
// Starts at -1 because GL leaves the value alone when a query fails. A failed query then cannot be
// mistaken for 0, a disabled attribute.
GLint AttribInt(GfxDeviceGLES& device, int location, GLenum pname)
{
    GLint value = -1;
    GLES_CALL(device.Api(), glGetVertexAttribiv, GLuint(location), pname, &value);
    return value;
}
}

TEST_F(MesaDrawTest, AttributeLocationsLimitsAndDefaultStream)
{
    Open(3);
    std::vector<uint8_t> bytes(256, 0);
    TestVertexBufferGLES data(device->Api(), bytes.data(), bytes.size());
    TestVertexBufferGLES defaults(device->Api(), bytes.data(), bytes.size());
    DefaultRequest request{&defaults};
    const DefaultStreamProviderGLES provider = {&TestDefaultStream, &request};
    VertexStreamSource stream;
    stream.buffer = &data;
    stream.stride = 16;

    // Texture coordinate 7 (input slot 11) is read from texcoord 0's channel.
    ProgramVertexInputs inputs;
    // Channel 3 feeds input slot 11. The layout has data for channel 3 only, and the attribute has
    // to appear at location 10.
    inputs.Add(3, 11);
    VertexChannelsLayout layout;
    layout.channels[3] = {0, 4, 0, 2};
    SetVertexAttribsGLES(device->Api(), provider, inputs, layout, &stream, 0, 1, 4);
    EXPECT_EQ(AttribInt(*device, 10, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1);
    EXPECT_EQ(AttribInt(*device, 10, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(data.GetGLBufferName()));

    // Location 10 is outside a limit of 8, so the same call as before now has to warn.
    GetGraphicsCapsGLES().maxVertexAttributes = 8;
    {
        LogCapture log;
        SetVertexAttribsGLES(device->Api(), provider, inputs, layout, &stream, 0, 1, 4);
        EXPECT_NE(std::string(log.GetConsoleText().c_str()).find("Warning: Exceeds maximum vertex attributes.\n"),
                  std::string::npos);
    }
    // Eleven locations, 0 to 10, bring location 10 back into range for the last check of this
    // test.
    GetGraphicsCapsGLES().maxVertexAttributes = 11;

    // Colour placed in the stream after the last given one: the default stream.
    ProgramVertexInputs colorInputs;
    colorInputs.Add(0, 0);
    colorInputs.Add(2, 1);
    VertexChannelsLayout colorLayout;
    colorLayout.channels[0] = {0, 0, 0, 3};
    colorLayout.channels[2] = {1, 0, 2, 4};
    // One stream is given, but the colour channel names stream 1. The provider is asked for that
    // one with the vertex count passed here, 37, and its buffer ends up bound at location 1.
    SetVertexAttribsGLES(device->Api(), provider, colorInputs, colorLayout, &stream, 0, 1, 37);
    EXPECT_EQ(request.kind, 0);
    EXPECT_EQ(request.vertexCount, 37) << "sized for the largest range";
    EXPECT_EQ(AttribInt(*device, 1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(defaults.GetGLBufferName()));
    EXPECT_EQ(AttribInt(*device, 1, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), 1);
    EXPECT_EQ(AttribInt(*device, 10, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0) << "unused locations are disabled";
}

TEST_F(MesaDrawTest, IndirectDrawWithoutBufferCallsNothing)
{
    Open(3, true);
    // Opening the device makes GL calls of its own, so the count starts here.
    counter->Clear();
    // Two ways of having no buffer: ID 0, and an ID under which none was created. Both must return
    // before any GL call, state setup included.
    device->DrawNullGeometryIndirect(kPrimitiveTriangles, 0, 0);
    device->DrawNullGeometryIndirect(kPrimitiveTriangles, 12345, 0);
    EXPECT_EQ(counter->Total(), 0u);
}

// Setting the view discards the world matrix, so a caller sets the view first and the world after
// it. Here the translation by (1, 2, 3) is lost and the world-view matrix is the plain scale by 2.
TEST_F(MesaDrawTest, ViewMatrixResetsWorld)
{
    Open(3);
    Matrix4x4f world, view;
    world.SetTranslate(Vector3f(1, 2, 3));
    view.SetScale(Vector3f(2, 2, 2));
    device->SetWorldMatrix(world);
    device->SetViewMatrix(view);
    EXPECT_TRUE(CompareApproximately(device->GetWorldMatrix(), Matrix4x4f::identity, 0.0f));
    EXPECT_TRUE(CompareApproximately(device->GetWorldViewMatrix(), view, 0.0f));
}

// Matrix uploads per draw: the full transform every draw, the others only
// when their inputs (or the program) changed.
TEST_F(MesaDrawTest, BuiltinMatricesUploadOnlyWhatChanged)
{
    Open(3, true);
    const char* source = "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                         "uniform mat4 glstate_matrix_modelview0;\nvoid main() { gl_Position = glstate_matrix_mvp * "
                         "glstate_matrix_modelview0 * in_POSITION0; }\n#endif\n#ifdef FRAGMENT\nprecision mediump "
                         "float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";
    // Two programs from one text: uniform values belong to a GL program, so b has to receive its
    // matrices even when a already holds the same ones.
    TestProgram& a = Compile(source);
    TestProgram& b = Compile(source);
    TestProgram& none = Compile("#version 300 es\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                                "#ifdef FRAGMENT\nprecision mediump float;\nout vec4 c;\nvoid main() { c = "
                                "vec4(1.0); }\n#endif\n");
    device->BeginFrame();
    device->SetProjectionMatrix(Matrix4x4f::identity);
    Use(a);
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(0.5f, 0, 0));
    struct Step
    {
        const char* what;
        int change; // 0 none, 1 world, 2 view, 3 other program, 4 program without matrices
        uint64_t uploads;
    };
    // The steps run in order on one device, each building on the state before it. A draw that
    // sends both matrices counts 2 and one that sends the full transform alone counts 1; the last
    // program declares no matrix, so it counts 0.
    const Step steps[] = {{"first draw", 0, 2}, {"nothing changed", 0, 1}, {"world", 1, 2}, {"again", 0, 1},
                          {"view", 2, 2},       {"other program", 3, 2},  {"same", 0, 1},  {"no matrices", 4, 0}};
    for (const Step& step : steps)
    {
        if (step.change == 1)
            device->SetWorldMatrix(moved);
        else if (step.change == 2)
            device->SetViewMatrix(moved);
        else if (step.change == 3)
            Use(b);
        else if (step.change == 4)
            Use(none);
        // Cleared after the change, so that the count covers the draw alone.
        counter->Clear();
        device->DrawNullGeometry(kPrimitivePoints, 1, 1);
        EXPECT_EQ(Calls("glUniformMatrix4fv"), step.uploads) << step.what;
    }
    device->EndFrame();
}

TEST_F(MesaDrawTest, UnchangedUniformIsNotSentAgain)
{
    Open(3, true);
    TestProgram& p = Compile("#version 300 es\n#ifdef VERTEX\nuniform vec3 _Dir;\nvoid main() { gl_Position = "
                             "vec4(_Dir, 1.0); }\n#endif\n#ifdef FRAGMENT\nprecision mediump float;\nout vec4 c;\n"
                             "void main() { c = vec4(1.0); }\n#endif\n");
    Use(p);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(Name("_Dir"), Vector4f(1, 2, 3, 0), false);
    counter->Clear();
    // The values are sent by this call itself, without a draw. The second call finds the same
    // three components and sends nothing, so the count stays at 1.
    device->SetShaderPropertiesCopied(sheet);
    device->SetShaderPropertiesCopied(sheet);
    EXPECT_EQ(Calls("glUniform3fv"), 1u);
    sheet.SetVector(Name("_Dir"), Vector4f(1, 2, 4, 0), false);
    device->SetShaderPropertiesCopied(sheet);
    EXPECT_EQ(Calls("glUniform3fv"), 2u) << "a changed component is sent";
}

TEST_F(MesaDrawTest, TrilinearWithoutMipsIsBilinear)
{
    Open(3);
    const uint8_t texel[4] = {255, 255, 255, 255};
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, 2, texel, 4, 1, 1, 4, 1, 0, 0, 0);
    struct Row
    {
        bool mips;
        GLint minFilter;
    };
    // Both rows ask for the same filter mode and differ in the mips flag alone. A mipmap filter on
    // a texture that lacks its mip levels would leave it incomplete in GL, hence plain GL_LINEAR
    // for the first row.
    for (const Row& row : {Row{false, GL_LINEAR}, Row{true, GL_LINEAR_MIPMAP_LINEAR}})
    {
        device->SetTextureParams(texture, 2, 2, 0, 1, row.mips, 0, 0.0f);
        GLint filter = 0;
        // Asks about whichever texture is bound to GL_TEXTURE_2D, so it relies on SetTextureParams
        // leaving this texture bound.
        GLES_CALL(device->Api(), glGetTexParameteriv, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &filter);
        EXPECT_EQ(filter, row.minFilter) << row.mips;
    }
    device->DeleteTexture(texture);
}

namespace
{
// The colour comes from _Color alone, so a pixel tells which property block was in force when it
// was drawn.
const char* const kFlatColor = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
out vec4 color;
void main() { color = _Color; }
#endif
)";
}

// A canvas batch renderer draws each of its sub-batches with its own
// property block through DrawBuffers.
TEST_F(MesaDrawTest, CanvasBatchRendererDrawsBothSubBatches)
{
    Open(3);
    TestProgram& p = Compile(kFlatColor);
    ASSERT_TRUE(p.program->IsSupported());
    const auto& v = kTwoQuads;
    // Unlike the indices of the two-range test, these name all eight vertices directly, so neither
    // sub-batch needs a base vertex.
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    TestVertexBufferGLES vertices(device->Api(), v, sizeof(v));
    TestIndexBufferGLES index(device->Api(), indices, sizeof(indices));
    VertexChannelsLayout layout;
    layout.channels[0] = {0, 0, 0, 3};
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);

    CanvasBatchIntermediateRenderer* batch = CreateCanvasBatchIntermediateRenderer(
        &vertices, declaration, 12, &index, Matrix4x4f::identity, 0, AABB(), 0, 5, 0, false, nullptr);
    ShaderPropertySheet red(kMemTempAlloc);
    red.SetVector(Name("_Color"), Vector4f(1, 0, 0, 1), false);
    ShaderPropertySheet green(kMemTempAlloc);
    green.SetVector(Name("_Color"), Vector4f(0, 1, 0, 1), false);
    DrawBuffersRange range;
    range.indexCount = 6;
    range.vertexCount = 8;
    batch->AddSubBatch(range, &red);
    // The offset is in bytes: the first quad's 6 indices of 2 bytes each take 12. The other fields
    // of the range are used again as they are.
    range.firstIndexByte = 12;
    batch->AddSubBatch(range, &green);

    device->BeginFrame();
    NeutralStates();
    device->SetProjectionMatrix(Matrix4x4f::identity);
    device->SetViewMatrix(Matrix4x4f::identity);
    // The program is set before Render, which adds each sub-batch's property block to it.
    Use(p);
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    ChannelAssigns channels;
    static_cast<ProgramVertexInputs&>(channels) = p.inputs;
    batch->Render(0, channels);
    const std::vector<uint8_t> pixels = ReadBack();
    auto at = [&](int x, int y) { return &pixels[(size_t(y) * 64 + x) * 4]; };
    // Red at the lower left and green at the upper right show that each block applied to its own
    // sub-batch. If the last block had won for both, this pixel would be green.
    EXPECT_EQ(at(16, 16)[0], 255);
    EXPECT_EQ(at(16, 16)[1], 0);
    EXPECT_EQ(at(48, 48)[0], 0);
    EXPECT_EQ(at(48, 48)[1], 255);
    EXPECT_EQ(at(48, 16)[0], 0) << "nothing outside the quads";
    // Each sub-batch counts as a batch of its own, whereas two ranges inside one DrawBuffers call
    // count as one.
    EXPECT_EQ(device->GetFrameStats().batches.count, 2);
    device->EndFrame();
    batch->Delete();
}
