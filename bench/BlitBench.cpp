// Graphics::Blit of a 1024 x 1024 render texture into another through the
// program of the built-in "Hidden/BlitCopy" (texture, unchanged)
// on Mesa's OpenGL ES, against the same full-target quad drawn with raw GL
// calls (program, framebuffer, texture, vertex buffer) on the same context.
// Both end with glFinish, so the fill of a million pixels is in both.
// Target: at most 1.2x.
//   build/bench/BlitBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstring>
#include <memory>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"
#include "tools/DataBuilder/BuiltinShaders.h"

namespace
{
// Both benchmarks share one scene that Scene() builds on first use: the device, the engine side's
// program and render textures, and the raw side's program, textures, framebuffer and quad. The
// engine benchmark calls Graphics::Blit, whose material work goes to the callbacks installed in
// the camera rendering services: BlitSetTexture stores the texture and BlitSetPass binds it with
// the program. The raw benchmark issues its GL calls directly on the same context. These bypass
// the device, so InvalidateState has to run before the device draws again.
const int kSize = 1024;

// The service callbacks get no pointer to their own data, so they reach this state through
// g_Scene.
struct BlitScene
{
    GfxDeviceGLES* device = nullptr;
    GpuProgramParameterList parameters;
    std::unique_ptr<GlslGpuProgramGLES> program;
    ProgramVertexInputs inputs;
    Object* material = nullptr; // stands for the copy material
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    // Passed from BlitSetTexture to BlitSetPass and not owned here; while it is null the pass sets
    // no texture.
    Texture* boundTexture = nullptr;
    // The raw side's own objects.
    GLuint rawProgram = 0, rawTexture = 0, rawTarget = 0, rawFramebuffer = 0, rawBuffer = 0, rawArray = 0;
};
BlitScene* g_Scene = nullptr;

// The material side as the player's services do it: the texture property,
// then the pass binds the program and the texture at unit 0.
bool BlitHasProperty(Object&, int32_t)
{
    // Every property counts as present, whichever object or property ID is asked about.
    return true;
}
void BlitSetTexture(Object&, int32_t, Object* texture)
{
    g_Scene->boundTexture = static_cast<Texture*>(texture);
}
int BlitPassCount(Object&)
{
    return 1;
}
// Plays the part of a material's pass: gives the device the program and its parameters, then the
// stored texture, and returns the program's vertex inputs through channels. The instance ID, pass
// index and context are ignored.
bool BlitSetPass(InstanceID, int, ShaderPassContext&, ChannelAssigns& channels)
{
    GfxDeviceGLES& device = *g_Scene->device;
    GpuProgramsOfPass pass;
    // One program object, built from the source text of both stages, goes into the vertex slot; no
    // other slot is filled here.
    pass.programs[kShaderVertex] = g_Scene->program.get();
    pass.parameters[kShaderVertex] = &g_Scene->parameters;
    device.SetShadersThreadable(pass);
    if (g_Scene->boundTexture != nullptr)
    {
        GfxTextureBinding binding;
        binding.texture = g_Scene->boundTexture->GetTextureID();
        device.SetTextures(kShaderFragment, 1, &binding);
    }
    static_cast<ProgramVertexInputs&>(channels) = g_Scene->inputs;
    return true;
}

// Compiles one stage from the text both stages share; define picks the stage. GLSL wants #version
// ahead of everything but comments and white space, so the text's own version line (16 characters)
// is skipped and put back before the define. This relies on the text beginning with exactly that
// line.
GLuint Compile(GLenum stage, const char* define)
{
    const char* text = BlitCopyShaderProgram() + std::strlen("#version 300 es\n");
    const char* parts[3] = {"#version 300 es\n", define, text};
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

RenderTexture* MakeTarget()
{
    RenderTexture* texture =
        static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    // Size and formats are set before InitializeAfterLoad and Create so that the texture is
    // created with them.
    texture->SetWidth(kSize);
    texture->SetHeight(kSize);
    texture->SetColorFormat(kRTFormatARGB32);
    texture->SetDepthFormat(kDepthFormatNone);
    texture->InitializeAfterLoad(kAwakeCreated);
    texture->Create();
    return texture;
}

BlitScene* Scene()
{
    // g_Scene is set before the device is made, so after a failed setup it is non-null with a null
    // device. Later calls then return null at once instead of repeating the setup.
    if (g_Scene != nullptr)
        return g_Scene->device != nullptr ? g_Scene : nullptr;
    g_Scene = new BlitScene;
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterTexturesClassCallbacks();
    InitializeAllClasses();
    ResetGraphicsCapabilities();
    // The display can stay small because both sides draw into their own 1024 x 1024 targets.
    SetGLESDisplaySize(64, 64);
    g_Scene->device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    if (g_Scene->device == nullptr)
        return nullptr;
    GfxDeviceGLES& device = *g_Scene->device;
    SetMainThreadGfxDevice(&device);
    device.BeginFrame();
    g_Scene->program = std::make_unique<GlslGpuProgramGLES>(device, BlitCopyShaderProgram(), "BlitBench",
                                                            g_Scene->parameters, g_Scene->inputs);
    CameraRenderingServices& services = GetCameraRenderingServices();
    services.hasProperty = &BlitHasProperty;
    services.setTexture = &BlitSetTexture;
    services.getPassCount = &BlitPassCount;
    services.setPass = &BlitSetPass;
    g_Scene->material = MakeTarget(); // any object: the services ignore it
    g_Scene->source = MakeTarget();
    g_Scene->destination = MakeTarget();

    // The raw side: its own program, textures, framebuffer and quad.
    const GLuint vertex = Compile(GL_VERTEX_SHADER, "#define VERTEX\n");
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, "#define FRAGMENT\n");
    g_Scene->rawProgram = glCreateProgram();
    glAttachShader(g_Scene->rawProgram, vertex);
    glAttachShader(g_Scene->rawProgram, fragment);
    // Attribute locations bound by name take effect only at the next link, so these calls come
    // before glLinkProgram. Locations 0 and 1 must match the attribute pointers set up below.
    glBindAttribLocation(g_Scene->rawProgram, 0, "in_POSITION0");
    glBindAttribLocation(g_Scene->rawProgram, 1, "in_TEXCOORD0");
    glLinkProgram(g_Scene->rawProgram);
    // The shaders are still attached to the program, so GL only marks them for deletion and the
    // linked program stays usable.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLuint textures[2];
    glGenTextures(2, textures);
    g_Scene->rawTexture = textures[0];
    g_Scene->rawTarget = textures[1];
    for (GLuint texture : textures)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter reads mipmaps. With level 0 alone the texture would be
        // incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenFramebuffers(1, &g_Scene->rawFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, g_Scene->rawFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_Scene->rawTarget, 0);
    // Clip-space quad with texture coordinates, as a strip.
    const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    glGenVertexArrays(1, &g_Scene->rawArray);
    glGenBuffers(1, &g_Scene->rawBuffer);
    glBindVertexArray(g_Scene->rawArray);
    glBindBuffer(GL_ARRAY_BUFFER, g_Scene->rawBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    // The stride is five floats of 4 bytes, 20 in all; the texture coordinates start after three
    // of them, at byte 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Unbinding keeps later vertex setup on this context from altering the raw quad's vertex
    // array.
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    device.InvalidateState(); // the raw calls moved the context's bindings
    return g_Scene;
}

void BM_Blit_Engine(benchmark::State& state)
{
    BlitScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES 3 context");
        return;
    }
    // Interleaved runs may put the raw benchmark just before this one, so the device must not rely
    // on bindings it remembers.
    scene->device->InvalidateState();
    for (auto _ : state)
    {
        Graphics::Blit(scene->source, scene->destination, scene->material, -1, true, -1, Vector2f(1.0f, 1.0f),
                       Vector2f(0.0f, 0.0f));
        glFinish();
    }
    RenderTexture::MakeCurrentTarget(nullptr);
    // Items are pixels, 1,048,576 per iteration. The product is formed in 64 bits, as 2,048
    // iterations already reach 2^31.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}

void BM_Blit_RawGL(benchmark::State& state)
{
    BlitScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES 3 context");
        return;
    }
    // Looked up once, outside the timed loop, so the name search is not measured.
    const GLint mvp = glGetUniformLocation(scene->rawProgram, "glstate_matrix_mvp");
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state)
    {
        // The full state is set again in each iteration, so the raw figure includes the binding
        // work as well as the draw.
        glBindFramebuffer(GL_FRAMEBUFFER, scene->rawFramebuffer);
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glUseProgram(scene->rawProgram);
        // The quad is already in clip space, so an identity matrix passes its positions through
        // unchanged.
        glUniformMatrix4fv(mvp, 1, GL_FALSE, identity);
        // Sampler uniforms start at 0 after linking and are not set here, so the program samples
        // unit 0.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene->rawTexture);
        glBindVertexArray(scene->rawArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Makes the device drop its remembered state, which the raw calls above have outdated.
    scene->device->InvalidateState();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}

BENCHMARK(BM_Blit_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blit_RawGL)->Unit(benchmark::kMicrosecond);
} // namespace
