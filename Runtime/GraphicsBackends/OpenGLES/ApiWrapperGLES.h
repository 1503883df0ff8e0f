#pragma once
// The only place the OpenGL ES device talks to the driver: the entry-point
// table (filled by name through a replaceable resolver), the extension query,
// and the cached GL state with its thin wrappers. A cached setter returns
// without calling GL when the cache is trusted and the value is unchanged.
#include <cstdint>
#include <string>
#include <type_traits>

#include "Runtime/GraphicsBackends/OpenGLES/EnumTablesGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLEntryPointsGLES.h"

struct GfxStencilState;
struct DeviceStencilState;
class ContextTableGLES;

// Where entry points come from. Core names come from the GLES library;
// extension names are asked only when the context lists the extension (the
// dispatch layer answers a stub for any name, listed or not).
class GLEntryPointResolver
{
public:
    virtual ~GLEntryPointResolver() {}
    virtual void* ResolveCore(const char* name) = 0;
    virtual void* ResolveExtension(const char* name) = 0;
};
GLEntryPointResolver& GetDriverGLResolver();
// The resolver the next wrapper Init uses; null puts the driver's back.
void SetGLEntryPointResolver(GLEntryPointResolver* resolver);
GLEntryPointResolver& GetGLEntryPointResolver();

// Command-line switches the GL layer reads ("no-extensions", "force-clamped",
// "force-desktop-glcontext", "verbose"); tests set them directly. checkErrors
// reads glGetError after every call and logs what it finds.
struct GLESOptions
{
    bool noExtensions = false;
    bool forceClamped = false;
    bool forceDesktopContext = false;
    bool listExtensions = false; // the start-up log lists every extension, not only their count
    bool checkErrors = false;
};
extern GLESOptions g_GLESOptions;
inline GLESOptions& GetGLESOptions() { return g_GLESOptions; }
// Re-reads the switches from the command line.
void LoadGLESOptionsFromCommandLine();

enum : uint32_t { kNoFramebufferGL = ~0u };

// What the bound draw framebuffer has; fields the context cannot report stay 0.
struct FramebufferBitsGLES
{
    int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    int samples = 0, sampleBuffers = 0;
    int coverageBuffers = 0, coverageSamples = 0;
};

class ApiWrapperGLES
{
public:
    ApiWrapperGLES();
    ~ApiWrapperGLES();
    ApiWrapperGLES(const ApiWrapperGLES&) = delete;
    ApiWrapperGLES& operator=(const ApiWrapperGLES&) = delete;

    // Loads entry points, detects capabilities (level may come back lowered),
    // builds the format tables and tests render-texture formats. False with
    // the reason in error when an entry point is missing or the context is
    // below the asked level.
    bool Init(int& level, std::string* error);
    void LoadEntryPoints(int level);
    // The first core entry point the level needs that did not resolve, or null.
    const char* FindMissingEntryPoint(int level) const;

    bool QueryExtension(const char* name) const;
    std::string GetExtensionsString() const;
    const char* GetDriverString(int which) const; // 0 vendor, 1 renderer, 2 version
    int GetInteger(uint32_t pname) const;
    void SubmitGL(int kind);
    void SetObjectLabel(int labelNamespace, uint32_t object, int length, const char* text);
    std::string GetObjectLabel(int labelNamespace, uint32_t object);

    int GetLevel() const { return m_Level; }
    const GLFunctionTable& Functions() const { return m_Gl; }
    const EnumTablesGLES& Tables() const { return m_Tables; }
    int GetErrorCount() const { return m_ErrorCount; }
    bool IsCacheValid() const { return m_CacheValid; }

    // --- Cached state (reset by InvalidateStateGLES).
    void InvalidateStateGLES(uint32_t defaultFramebuffer, uint32_t defaultVertexArray);
    void EnableCap(int capability)
    {
        if (m_CacheValid && (m_EnabledCaps & (uint64_t(1) << capability)) != 0)
            return;
        EnableCapGL(capability);
    }
    void DisableCap(int capability)
    {
        if (m_CacheValid && (m_EnabledCaps & (uint64_t(1) << capability)) == 0)
            return;
        DisableCapGL(capability);
    }
    void SetCap(int capability, bool on) { on ? EnableCap(capability) : DisableCap(capability); }
    void SetStencilStateGL(const DeviceStencilState* state, int reference);
    void SetCullMode(int mode);
    void SetPolygonModeGL(bool wireframe);
    void SetPatchVertices(int count);
    void UseProgramGL(uint32_t program, bool hasTessellation = false);
    uint32_t GetCurrentProgram() const { return m_Program; }
    void DrawArraysGL(int topology, int first, int count, int instances);
    void DrawElementsGL(int topology, intptr_t indexByteOffset, int count, int baseVertex, int instances);
    void ClearGL(uint32_t mask, const float color[4], float depth, int stencil);
    void ViewportGL(int x, int y, int w, int h);
    void ScissorGL(int x, int y, int w, int h);
    void ColorMaskGL(bool r, bool g, bool b, bool a);
    void BlendFuncSeparateGL(uint32_t s, uint32_t d, uint32_t sa, uint32_t da);
    void BlendEquationSeparateGL(uint32_t c, uint32_t a);
    void BlendEquationGL(uint32_t c);
    void DepthFuncGL(uint32_t f);
    void DepthMaskGL(bool write);
    void PolygonOffsetGL(float slope, float bias);
    void FrontFaceGL(uint32_t face);

    // --- Framebuffers.
    uint32_t GenFramebufferGL();
    uint32_t GetBoundFramebuffer(int targetIndex) const { return m_Framebuffer[targetIndex]; }
    void BindFramebufferGL(int targetIndex, uint32_t framebuffer);
    bool CheckFramebufferGL(uint32_t framebuffer);
    // Binds again the framebuffers the cache holds, for when something outside
    // the cache (a host's make-current) may have bound others.
    void RestoreFramebufferBindingsGL();
    void DeleteFramebufferGL(uint32_t& framebuffer, uint32_t fallback);
    void DrawBuffersGL(int count, const uint32_t* buffers);
    void FramebufferTexture2DGL(uint32_t target, uint32_t attachment, uint32_t texTarget, uint32_t texture, int level);
    void FramebufferRenderbufferGL(uint32_t target, uint32_t attachment, uint32_t renderbuffer);
    void InvalidateFramebufferGL(int count, const uint32_t* attachments);
    // Copies a rectangle between framebuffers (bufferMaskIndex as GetBufferMaskGL;
    // readAttachment as GetAttachmentBufferGL, 1 leaves the read buffer alone).
    // A scaled copy from a multisampled source without the scaled-resolve
    // extension resolves into intermediate first (kNoFramebufferGL: none);
    // bindings and the source's read buffer are as they were afterwards.
    void BlitFramebufferGL(uint32_t source, int readAttachment, uint32_t destination, uint32_t intermediate, int sx,
                           int sy, int sw, int sh, int dx, int dy, int dw, int dh, int bufferMaskIndex);
    // The rectangle (0, 0, width, height) onto itself; nothing without blits.
    void BlitIfSupported(uint32_t source, int readAttachment, uint32_t destination, int width, int height,
                         int bufferMaskIndex);
    FramebufferBitsGLES GetFramebufferBits() const;
    void ReadPixelsGL(int x, int y, int w, int h, void* rgba);
    uint32_t QueryBoundDrawFramebuffer() const;

    // --- Textures, samplers, renderbuffers (the upload rules come with the texture code).
    uint32_t GenTextureGL();
    void DeleteTextureGL(uint32_t& texture);
    void ActivateTextureUnitGL(int unit);
    void BindTextureOnActiveUnit(uint32_t texture, int dimension);
    void TexImage2DGL(int formatRow, int width, int height, const void* data);
    void TexParametersGL(int dimension, uint32_t minFilter, uint32_t magFilter, uint32_t wrap);
    uint32_t CreateSamplerGL(int filter, int wrap, int aniso);
    void DeleteSamplerGL(uint32_t& sampler);
    void BindSamplerGL(int unit, uint32_t sampler);
    uint32_t CreateRenderbufferGL(int formatRow, int width, int height, int samples);
    void DeleteRenderbufferGL(uint32_t& renderbuffer);

    // --- Buffers and vertex arrays.
    uint32_t GenBufferGL();
    void DeleteBufferGL(uint32_t& buffer);
    void BindBufferGL(int target, uint32_t buffer);
    void BufferDataGL(int target, uint32_t buffer, size_t size, const void* data, uint32_t usage);
    uint32_t GenVertexArrayGL();
    void DeleteVertexArrayGL(uint32_t& vertexArray);
    bool IsVertexArrayGL(uint32_t vertexArray) const;
    void BindVertexArrayGL(uint32_t vertexArray);
    void EnableVertexAttribGL(int index, bool on);
    void VertexAttribPointerGL(int index, uint32_t buffer, int components, uint32_t type, bool normalized, int stride,
                               intptr_t offset);

    // --- Texture storage, sampling and uploads (ApiWrapperTexturesGLES.cpp).
    // Dimensions are 2 (2D), 3 (3D) and 4 (cube); formats are GL format rows.
    int GetActiveTextureUnit() const { return m_ActiveUnit; }
    uint32_t GetBoundTexture(int unit) const { return m_Textures[unit]; }
    // Allocates the storage of a texture; answers the level count kept after
    // trimming block-compressed chains to their minimum size.
    int AllocateTextureLevels(uint32_t texture, int dimension, int formatIndex, int levelCount, int width, int height,
                              int depth);
    // Sparse storage on the texture bound on the active unit; false (with the
    // size message) when the size is not a multiple of the page size.
    bool CreateSparseTextureGL(int dimension, int formatIndex, int levelCount, int width, int height, int& outPageWidth,
                               int& outPageHeight, int& outSparseLevels);
    void CommitSparsePages(int dimension, int level, int x, int y, int z, int width, int height, int depth, bool commit);
    void GenerateMipmapsGL(uint32_t texture, int dimension);
    // The texture bound on the active unit: compareMode 0 compares, 1 does
    // not, others leave it; srgbDecode 0 decodes, 1 skips, others leave it.
    void SetTextureSampling(int dimension, int filter, int wrap, int anisotropy, bool hasMipmaps, int compareMode,
                            float lodBias, int srgbDecode);
    void SetTextureSwizzle(int dimension, int swizzleIndex);
    // One level of the texture bound on the active unit; cubeFace -1 for none.
    void UploadTextureLevel(int dimension, int cubeFace, int formatIndex, int level, int width, int height, int depth,
                            int imageSize, const void* data);
    void UploadTextureSubImage(uint32_t texture, int dimension, int formatIndex, int level, int x, int y, int width,
                               int height, int depthOrImageSize, const void* data);

    // Reads and clears GL's error flags without logging them; true when one
    // was set (operations that must answer a GL error read it here).
    bool TakeErrorsGL();

    // --- Buffer objects through the binding caches (ApiWrapperBuffersGLES.cpp).
    // Binds for an upload (the generic upload target unless the driver binds
    // buffers to their own targets); answers the GL target used.
    uint32_t BindBufferGL(uint32_t buffer, BufferTargetGLES target);
    void BindElementArrayBufferGL(uint32_t buffer);
    void BindUniformBufferGL(int index, uint32_t buffer);
    void BindTransformFeedbackBufferGL(int index, uint32_t buffer);
    void BindStorageBuffer(int index, uint32_t buffer);
    void BindAtomicCounterBufferGL(int index, uint32_t buffer);
    uint32_t CreateBufferGL(BufferTargetGLES target, size_t size, const void* data, uint32_t usageHint);
    void BufferDataGL(uint32_t buffer, BufferTargetGLES target, size_t size, const void* data, uint32_t usageHint);
    void BufferSubDataGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t size, const void* data);
    void* MapBufferGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t length, uint32_t access);
    void UnmapBufferGL(uint32_t buffer, BufferTargetGLES target);
    void FlushMappedBufferGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t length);
    void CopyBufferSubDataGL(uint32_t source, uint32_t destination, size_t sourceOffset, size_t destinationOffset,
                             size_t size);
    void ClearBufferGL(uint32_t buffer, BufferTargetGLES target);
    void ClearBufferRange(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t size);
    uint32_t GetBoundBuffer(BufferTargetGLES target) const { return m_Buffers[target]; }
    uint32_t GetBoundIndexedBuffer(BufferTargetGLES target, int index) const;
    // The device's matrix dirty bits: rebinding the element array buffer sets
    // the three of them, as a program change does.
    void SetMatrixDirtyBits(uint32_t* bits) { m_MatrixDirtyBits = bits; }
    uint32_t* GetMatrixDirtyBits() const { return m_MatrixDirtyBits; }

    // --- Shaders and programs.
    uint32_t CompileShaderGL(uint32_t stage, const char* source, std::string* log);
    uint32_t LinkProgramGL(uint32_t vertexShader, uint32_t fragmentShader, const char* attribute0, std::string* log);
    void DeleteShaderGL(uint32_t& shader);
    void DeleteProgramGL(uint32_t& program);
    int GetUniformLocationGL(uint32_t program, const char* name);
    void Uniform1iGL(int location, int value);
    void Uniform4fvGL(int location, const float* values);

    // Every GL call of the layer goes through here: in check mode the
    // error state is read after the call.
    template<class F, class... A>
    auto Call(const char* name, F function, A... args) const
    {
        if constexpr (std::is_void_v<decltype(function(args...))>)
        {
            function(args...);
            if (g_GLESOptions.checkErrors)
                AfterCall(name);
        }
        else
        {
            auto result = function(args...);
            if (g_GLESOptions.checkErrors)
                AfterCall(name);
            return result;
        }
    }

private:
    void EnableCapGL(int capability);
    void DisableCapGL(int capability);
    void ForgetIndexedBuffers();
    void AfterCall(const char* name) const;
    void* ResolveCore(const char* name) const;

    GLFunctionTable m_Gl;
    EnumTablesGLES m_Tables;
    int m_Level = 0;
    mutable int m_ErrorCount = 0;

    bool m_CacheValid = false;
    uint32_t m_Program = ~0u;
    bool m_ProgramHasTessellation = false;
    uint32_t m_Framebuffer[2] = {~0u, ~0u};
    uint32_t m_Buffers[14];
    uint32_t m_VertexArray = ~0u;
    uint32_t m_DefaultVertexArray = 0;
    uint32_t m_EnabledAttribs = 0;
    uint64_t m_EnabledCaps = 0;
    int m_CullMode = -1;
    int m_PatchVertices = -1;
    int m_PolygonMode = -1;
    const DeviceStencilState* m_StencilState = nullptr;
    int m_StencilRef = -1;
    int m_ActiveUnit = -1;
    uint32_t m_Textures[32];
    uint32_t m_Samplers[32];
    int m_TextureDimensions[32] = {};
    uint32_t m_UniformBuffers[64];
    uint32_t m_TransformFeedbackBuffers[4];
    uint32_t m_StorageBuffers[24];
    uint32_t m_AtomicCounterBuffers[8];
    uint32_t* m_MatrixDirtyBits = nullptr;
};

#define GLES_CALL(api, fn, ...) (api).Call(#fn, (api).Functions().fn __VA_OPT__(, ) __VA_ARGS__)

// The wrapper of the device that initialised last (the format tables, buffers
// and programs call GL without a device pointer).
ApiWrapperGLES* GetCurrentApiWrapperGLES();
void SetCurrentApiWrapperGLES(ApiWrapperGLES* api);
