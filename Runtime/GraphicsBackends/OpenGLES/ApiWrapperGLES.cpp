/*
 * Fills a table of GL function pointers and issues GL calls through it, remembering bindings and
 * enabled state so that repeated calls can be skipped. Init loads the table, detects capabilities,
 * checks the required names and puts the context's framebuffer back. InvalidateStateGLES sets GL
 * and the caches to one known state, holding m_CacheValid false meanwhile so that the cached
 * setters issue their calls. In the binding caches ~0u stands for unknown. Code that changes GL
 * state without these methods leaves the caches stale until they are invalidated.
 */
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/StateObjectsGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
// Built from the entry point list by turning each name into a string. LoadEntryPoints uses one
// index for both a slot and its name, so the order here has to match GLEntryPointIndex.
const char* const kEntryPointNames[] = {
#define VELMO_GLES_NAME(name, type) #name,
    VELMO_GLES_ENTRY_POINTS(VELMO_GLES_NAME)
#undef VELMO_GLES_NAME
};

// Offers two sources: symbols exported by the GLES library, and the EGL lookup for extension
// functions.
class DriverResolver : public GLEntryPointResolver
{
public:
    void* ResolveCore(const char* name) override
    {
        // The library is opened at the first lookup, and threads that arrive together wait for
        // that one attempt. A failed open isn't repeated; later core lookups then return null.
        std::call_once(m_Once, [this] {
            m_Library = dlopen("libGLESv2.so.2", RTLD_LAZY | RTLD_LOCAL);
            if (m_Library == nullptr)
                m_Library = dlopen("libGLESv2.so", RTLD_LAZY | RTLD_LOCAL);
        });
        return m_Library != nullptr ? dlsym(m_Library, name) : nullptr;
    }
    void* ResolveExtension(const char* name) override
    {
        // EGL may return a pointer even for a function the driver doesn't support, so a non-null
        // result proves nothing. LoadEntryPoints checks the extension list before it asks.
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }

private:
    std::once_flag m_Once;
    void* m_Library = nullptr; // stays open for the process
};

// Null selects the driver's resolver. The pointer isn't owned.
GLEntryPointResolver* s_Resolver = nullptr;
ApiWrapperGLES* s_CurrentApi = nullptr;

GLESOptions& Options() { return g_GLESOptions; }

// Names each level needs; the level's context must export all of them.
const GLEntryPointIndex kRequiredES2[] = {
    kGL_glActiveTexture, kGL_glAttachShader, kGL_glBindAttribLocation, kGL_glBindBuffer, kGL_glBindFramebuffer,
    kGL_glBindRenderbuffer, kGL_glBindTexture, kGL_glBlendEquation, kGL_glBlendEquationSeparate,
    kGL_glBlendFuncSeparate, kGL_glBufferData, kGL_glBufferSubData, kGL_glCheckFramebufferStatus, kGL_glClear,
    kGL_glClearColor, kGL_glClearDepthf, kGL_glClearStencil, kGL_glColorMask, kGL_glCompileShader,
    kGL_glCreateProgram, kGL_glCreateShader, kGL_glCullFace, kGL_glDeleteBuffers, kGL_glDeleteFramebuffers,
    kGL_glDeleteProgram, kGL_glDeleteRenderbuffers, kGL_glDeleteShader, kGL_glDeleteTextures, kGL_glDepthFunc,
    kGL_glDepthMask, kGL_glDisable, kGL_glDisableVertexAttribArray, kGL_glDrawArrays, kGL_glDrawElements,
    kGL_glEnable, kGL_glEnableVertexAttribArray, kGL_glFinish, kGL_glFlush, kGL_glFramebufferRenderbuffer,
    kGL_glFramebufferTexture2D, kGL_glFrontFace, kGL_glGenBuffers, kGL_glGenFramebuffers, kGL_glGenRenderbuffers,
    kGL_glGenTextures, kGL_glGetError, kGL_glGetIntegerv, kGL_glGetProgramiv, kGL_glGetProgramInfoLog,
    kGL_glGetShaderiv, kGL_glGetShaderInfoLog, kGL_glGetString, kGL_glGetUniformLocation, kGL_glLinkProgram,
    kGL_glPixelStorei, kGL_glPolygonOffset, kGL_glReadPixels, kGL_glRenderbufferStorage, kGL_glScissor,
    kGL_glShaderSource, kGL_glStencilFuncSeparate, kGL_glStencilMask, kGL_glStencilOpSeparate, kGL_glTexImage2D,
    kGL_glTexParameteri, kGL_glUniform1i, kGL_glUniform4fv, kGL_glUseProgram, kGL_glVertexAttribPointer,
    kGL_glViewport};
// Checked on top of the ES2 list from level 2 upward.
const GLEntryPointIndex kRequiredES3[] = {
    kGL_glBindVertexArray, kGL_glDeleteVertexArrays, kGL_glGenVertexArrays, kGL_glIsVertexArray,
    kGL_glBlitFramebuffer, kGL_glGetStringi, kGL_glInvalidateFramebuffer, kGL_glDrawArraysInstanced,
    kGL_glDrawElementsInstanced, kGL_glDrawBuffers, kGL_glReadBuffer, kGL_glTexStorage2D, kGL_glGenSamplers,
    kGL_glDeleteSamplers, kGL_glBindSampler, kGL_glSamplerParameteri, kGL_glBindBufferBase, kGL_glTexImage3D};
// Checked on top of the other two lists for levels 3 and 4 and from 11 upward.
const GLEntryPointIndex kRequiredES31[] = {kGL_glDispatchCompute, kGL_glMemoryBarrier, kGL_glBindImageTexture,
                                           kGL_glDrawArraysIndirect};
}

// The resolver is created on the first call and lives until the process ends, so the reference can
// be kept.
GLEntryPointResolver& GetDriverGLResolver()
{
    static DriverResolver resolver;
    return resolver;
}
// The resolver must outlive its use here. A change affects only later lookups; tables that are
// already loaded keep their pointers, and null goes back to the driver's resolver.
void SetGLEntryPointResolver(GLEntryPointResolver* resolver) { s_Resolver = resolver; }
GLEntryPointResolver& GetGLEntryPointResolver() { return s_Resolver != nullptr ? *s_Resolver : GetDriverGLResolver(); }

GLESOptions g_GLESOptions;
// Assigns each of these options anew, so one whose argument is absent is reset. It has to run
// before Init for no-extensions to count, because the entry points are chosen by extension there.
void LoadGLESOptionsFromCommandLine()
{
    GLESOptions& options = Options();
    options.noExtensions = HasCommandLineArgument("no-extensions");
    options.forceClamped = HasCommandLineArgument("force-clamped");
    options.forceDesktopContext = HasCommandLineArgument("force-desktop-glcontext");
    options.listExtensions = HasCommandLineArgument("verbose");
}

ApiWrapperGLES* GetCurrentApiWrapperGLES() { return s_CurrentApi; }
void SetCurrentApiWrapperGLES(ApiWrapperGLES* api) { s_CurrentApi = api; }

// Makes no GL call and so needs no context. The caches start as unknown, which keeps an early bind
// from being taken for a repeat.
ApiWrapperGLES::ApiWrapperGLES()
{
    for (uint32_t& b : m_Buffers)
        b = ~0u;
    for (int i = 0; i < 32; ++i)
    {
        m_Textures[i] = ~0u;
        m_Samplers[i] = ~0u;
    }
    ForgetIndexedBuffers();
}

// Deletes no GL objects. It only withdraws the global pointer, and only if that still names this
// wrapper and not a later one.
ApiWrapperGLES::~ApiWrapperGLES()
{
    if (s_CurrentApi == this)
        s_CurrentApi = nullptr;
}

// Reads and reports pending GL errors when checkErrors is on. GL can hold several error flags and
// returns one per call, so it reads on until GL_NO_ERROR.
void ApiWrapperGLES::AfterCall(const char* name) const
{
    if (!Options().checkErrors || m_Gl.glGetError == nullptr)
        return;
    // The bound ends the loop on a context that keeps returning errors, for instance after it has
    // been lost.
    for (int guard = 0; guard < 8; ++guard)
    {
        const GLenum error = m_Gl.glGetError();
        if (error == GL_NO_ERROR)
            return;
        ++m_ErrorCount;
        char text[160];
        snprintf(text, sizeof(text), "OPENGL ERROR: 0x%04X after %s", unsigned(error), name);
        ErrorString(text);
    }
}

void* ApiWrapperGLES::ResolveCore(const char* name) const { return GetGLEntryPointResolver().ResolveCore(name); }

// Fills the table in three passes: core names, suffixed names from the library, then names behind
// an extension check. Except for the multisample override below, a later name fills only a slot
// that is still empty, so the order of the lines is the order of preference.
void ApiWrapperGLES::LoadEntryPoints(int level)
{
    void** slots = m_Gl.Slots();
    // A second load, perhaps for another level, must not keep pointers from the first.
    for (int i = 0; i < kGLEntryPointCount; ++i)
        slots[i] = nullptr;
    // Core names of every version; the level decides which must be present.
    for (int i = 0; i <= kGL_glClearBufferSubData; ++i)
        slots[i] = ResolveCore(kEntryPointNames[i]);

    auto fillCore = [&](int slot, const char* name) {
        if (slots[slot] == nullptr)
            slots[slot] = ResolveCore(name);
    };
    // Suffixed fallbacks come from the GLES library only (nothing unlisted
    // through the EGL lookup, which answers any name).
    fillCore(kGL_glPatchParameteri, "glPatchParameteriOES");
    fillCore(kGL_glPatchParameteri, "glPatchParameteriEXT");
    fillCore(kGL_glBufferStorage, "glBufferStorage");
    fillCore(kGL_glBufferStorage, "glBufferStorageEXT");
    // Unlike the other fallbacks, this one replaces a core function that was already found. The
    // IMG, APPLE and NV names below then count only if the slot is still empty.
    if (void* ext = ResolveCore("glRenderbufferStorageMultisampleEXT"))
        slots[kGL_glRenderbufferStorageMultisample] = ext;
    fillCore(kGL_glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    fillCore(kGL_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG");
    fillCore(kGL_glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG");
    fillCore(kGL_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE");
    fillCore(kGL_glResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE");
    fillCore(kGL_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV");
    // On ES levels the debug functions are looked up with a suffix, so glObjectLabel is also tried
    // as glObjectLabelKHR.
    const char* suffix = IsESLevel(level) ? "KHR" : "";
    const int debugSlots[] = {kGL_glDebugMessageControl, kGL_glDebugMessageCallback, kGL_glDebugMessageInsert,
                              kGL_glObjectLabel, kGL_glGetObjectLabel, kGL_glPushDebugGroup, kGL_glPopDebugGroup};
    for (int slot : debugSlots)
    {
        const std::string name = std::string(kEntryPointNames[slot]) + suffix;
        if (slots[slot] == nullptr || *suffix != 0)
            fillCore(slot, name.c_str());
    }
    fillCore(kGL_glGenQueries, "glGenQueriesEXT");
    fillCore(kGL_glDeleteQueries, "glDeleteQueriesEXT");
    fillCore(kGL_glBeginQuery, "glBeginQueryEXT");
    fillCore(kGL_glEndQuery, "glEndQueryEXT");
    fillCore(kGL_glQueryCounter, "glQueryCounterEXT");
    fillCore(kGL_glGetQueryObjectui64v, "glGetQueryObjectui64vEXT");
    fillCore(kGL_glGetQueryObjectuiv, "glGetQueryObjectuivEXT");

    // Must be set before the first QueryExtension below, which picks between the single extension
    // string and the indexed list by m_Level.
    m_Level = level;
    GLEntryPointResolver& resolver = GetGLEntryPointResolver();
    // Asks for the pointer only if the extension is listed, since the EGL lookup alone can't tell
    // whether a function is supported. The cheap slot test comes first and saves walking the
    // extension list.
    auto fillExt = [&](const char* extension, int slot, const char* name) {
        if (slots[slot] == nullptr && QueryExtension(extension))
            slots[slot] = resolver.ResolveExtension(name);
    };
    fillExt("GL_OES_texture_3D", kGL_glTexImage3D, "glTexImage3DOES");
    fillExt("GL_OES_texture_3D", kGL_glTexSubImage3D, "glTexSubImage3DOES");
    fillExt("GL_OES_vertex_array_object", kGL_glBindVertexArray, "glBindVertexArrayOES");
    fillExt("GL_OES_vertex_array_object", kGL_glDeleteVertexArrays, "glDeleteVertexArraysOES");
    fillExt("GL_OES_vertex_array_object", kGL_glGenVertexArrays, "glGenVertexArraysOES");
    fillExt("GL_EXT_disjoint_timer_query", kGL_glGenQueries, "glGenQueriesEXT");
    // The EXT form wins when the driver lists both. The NV form is tried only if EXT isn't listed,
    // even when the EXT lookup gives null.
    if (QueryExtension("GL_EXT_draw_buffers"))
        fillExt("GL_EXT_draw_buffers", kGL_glDrawBuffers, "glDrawBuffersEXT");
    else
        fillExt("GL_NV_draw_buffers", kGL_glDrawBuffers, "glDrawBuffersNV");
    fillExt("GL_NV_read_buffer", kGL_glReadBuffer, "glReadBufferNV");
    fillExt("GL_NV_framebuffer_blit", kGL_glBlitFramebuffer, "glBlitFramebufferNV");
    // The discard function takes the same arguments as glInvalidateFramebuffer, so it can sit in
    // that slot and InvalidateFramebufferGL needn't know which one it calls.
    fillExt("GL_EXT_discard_framebuffer", kGL_glInvalidateFramebuffer, "glDiscardFramebufferEXT");
    fillExt("GL_EXT_map_buffer_range", kGL_glMapBufferRange, "glMapBufferRangeEXT");
    fillExt("GL_EXT_map_buffer_range", kGL_glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT");
    // Two names for one slot: the EXT spelling on the next line is used only if this lookup
    // returns null.
    fillExt("GL_EXT_map_buffer_range", kGL_glUnmapBuffer, "glUnmapBufferOES");
    fillExt("GL_EXT_map_buffer_range", kGL_glUnmapBuffer, "glUnmapBufferEXT");
    fillExt("GL_OES_get_program_binary", kGL_glGetProgramBinary, "glGetProgramBinaryOES");
    fillExt("GL_OES_get_program_binary", kGL_glProgramBinary, "glProgramBinaryOES");
    if (QueryExtension("GL_OES_draw_elements_base_vertex"))
    {
        fillExt("GL_OES_draw_elements_base_vertex", kGL_glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES");
        fillExt("GL_OES_draw_elements_base_vertex", kGL_glDrawElementsInstancedBaseVertex,
                "glDrawElementsInstancedBaseVertexOES");
    }
    else
    {
        fillExt("GL_EXT_draw_elements_base_vertex", kGL_glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT");
        fillExt("GL_EXT_draw_elements_base_vertex", kGL_glDrawElementsInstancedBaseVertex,
                "glDrawElementsInstancedBaseVertexEXT");
    }
    if (QueryExtension("GL_ARB_sparse_texture"))
        fillExt("GL_ARB_sparse_texture", kGL_glTexPageCommitment, "glTexPageCommitmentARB");
    else
        fillExt("GL_EXT_sparse_texture", kGL_glTexPageCommitment, "glTexPageCommitmentEXT");
    fillExt("GL_EXT_texture_storage", kGL_glTexStorage2D, "glTexStorage2DEXT");
    fillExt("GL_EXT_texture_storage", kGL_glTexStorage3D, "glTexStorage3DEXT");
    if (QueryExtension("GL_KHR_blend_equation_advanced"))
        fillExt("GL_KHR_blend_equation_advanced", kGL_glBlendBarrier, "glBlendBarrierKHR");
    else
        fillExt("GL_NV_blend_equation_advanced", kGL_glBlendBarrier, "glBlendBarrierNV");
    // These functions have slots of their own beside the core label functions. SetObjectLabel and
    // GetObjectLabel use only these.
    if (QueryExtension("GL_EXT_debug_label"))
    {
        fillExt("GL_EXT_debug_label", kGL_glLabelObjectEXT, "glLabelObjectEXT");
        fillExt("GL_EXT_debug_label", kGL_glGetObjectLabelEXT, "glGetObjectLabelEXT");
    }
}

// Returns the first absent name in list order, or null if the level is complete. The lists add up:
// level 1 checks the ES2 names, level 2 adds ES3, and level 3 adds ES3.1. The result points into
// the static name table and isn't to be freed.
const char* ApiWrapperGLES::FindMissingEntryPoint(int level) const
{
    const void* const* slots = const_cast<GLFunctionTable&>(m_Gl).Slots();
    for (GLEntryPointIndex i : kRequiredES2)
        if (slots[i] == nullptr)
            return kEntryPointNames[i];
    if (level >= 2)
        for (GLEntryPointIndex i : kRequiredES3)
            if (slots[i] == nullptr)
                return kEntryPointNames[i];
    // Levels 5 to 10 skip this list and need only the first two.
    if (level == 3 || level == 4 || level >= 11)
        for (GLEntryPointIndex i : kRequiredES31)
            if (slots[i] == nullptr)
                return kEntryPointNames[i];
    return nullptr;
}

// Needs the GL context to be current on this thread. The level is passed by reference, so the
// caller should read it again afterwards. On failure it returns false, with a reason in error if
// one was given.
bool ApiWrapperGLES::Init(int& level, std::string* error)
{
    // Done before anything can fail, so this wrapper stays the current one even when Init returns
    // false.
    SetCurrentApiWrapperGLES(this);
    GetGraphicsCapabilities().level = level;
    LoadEntryPoints(level);
    // Detection reads driver strings and integers, and GetInteger calls its pointer without a null
    // test, so both must be there first.
    if (m_Gl.glGetString == nullptr || m_Gl.glGetIntegerv == nullptr)
    {
        if (error)
            *error = "missing GL entry point glGetString";
        return false;
    }
    // The render-texture test binds framebuffers: the context's own one comes back after it.
    const uint32_t contextFramebuffer = QueryBoundDrawFramebuffer();
    GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (!DetectCapabilitiesGLES(*this, caps, GetGraphicsCapabilities(), level, error))
        return false;
    // Taken again after detection, so the name check and later level tests use the same value the
    // caller gets back.
    m_Level = level;
    if (const char* missing = FindMissingEntryPoint(level))
    {
        if (error)
            *error = std::string("missing GL entry point ") + missing;
        return false;
    }
    m_Tables.Init(level, caps);
    DetectRenderTextureFormatsGLES(*this, caps, GetGraphicsCapabilities());
    // BindFramebufferGL trusts this cache even while m_CacheValid is false. Forgetting both
    // entries makes sure the context's framebuffer is really bound again.
    m_Framebuffer[0] = m_Framebuffer[1] = ~0u;
    BindFramebufferGL(0, contextFramebuffer);
    BindFramebufferGL(1, contextFramebuffer);
    return true;
}

// Looks for an exact name. Level 1 searches the one space-separated string, other levels walk the
// indexed list. With noExtensions set it answers false for everything, which also keeps
// LoadEntryPoints from using extension functions.
bool ApiWrapperGLES::QueryExtension(const char* name) const
{
    if (Options().noExtensions || name == nullptr || *name == 0)
        return false;
    if (m_Level == 1)
    {
        if (m_Gl.glGetString == nullptr)
            return false;
        const char* list = reinterpret_cast<const char*>(Call("glGetString", m_Gl.glGetString, GLenum(GL_EXTENSIONS)));
        if (list == nullptr)
            return false;
        const size_t length = strlen(name);
        // A hit counts only as a whole word. Searching for GL_EXT_texture also finds the start of
        // GL_EXT_texture_storage, but the character after it is an underscore, so the search moves
        // on. Testing for the list start first avoids reading the byte before it.
        for (const char* at = strstr(list, name); at != nullptr; at = strstr(at + 1, name))
        {
            const char end = at[length];
            const bool startsWord = at == list || at[-1] == ' ';
            if (startsWord && (end == ' ' || end == 0))
                return true;
        }
        return false;
    }
    if (m_Gl.glGetStringi == nullptr)
        return false;
    // GetInteger gives 0 if the query fails, so the loop then doesn't run and the answer is false.
    const int count = GetInteger(GL_NUM_EXTENSIONS);
    for (int i = 0; i < count; ++i)
    {
        const char* ext = reinterpret_cast<const char*>(Call("glGetStringi", m_Gl.glGetStringi, GLenum(GL_EXTENSIONS), GLuint(i)));
        if (ext != nullptr && strcmp(ext, name) == 0)
            return true;
    }
    return false;
}

// Reports what the driver lists, even with noExtensions set. In the indexed form a space precedes
// each name, so the result begins with one.
std::string ApiWrapperGLES::GetExtensionsString() const
{
    if (m_Level == 1)
    {
        const char* list = reinterpret_cast<const char*>(Call("glGetString", m_Gl.glGetString, GLenum(GL_EXTENSIONS)));
        return list != nullptr ? list : "";
    }
    std::string result;
    if (m_Gl.glGetStringi == nullptr)
        return result;
    const int count = GetInteger(GL_NUM_EXTENSIONS);
    for (int i = 0; i < count; ++i)
    {
        const char* ext = reinterpret_cast<const char*>(Call("glGetStringi", m_Gl.glGetStringi, GLenum(GL_EXTENSIONS), GLuint(i)));
        result += ' ';
        result += ext != nullptr ? ext : "";
    }
    return result;
}

// The argument is an offset from GL_VENDOR: 0 is the vendor, 1 the renderer, 2 the version. A null
// from GL becomes an empty string, so callers needn't test for it.
const char* ApiWrapperGLES::GetDriverString(int which) const
{
    const GLubyte* text = Call("glGetString", m_Gl.glGetString, GLenum(GL_VENDOR + which));
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

int ApiWrapperGLES::GetInteger(uint32_t pname) const
{
    // Stays 0 if GL rejects the name, as glGetIntegerv then writes nothing. There is room for one
    // value only, so names that return several, such as GL_VIEWPORT, must not be asked for here.
    GLint value = 0;
    Call("glGetIntegerv", m_Gl.glGetIntegerv, GLenum(pname), &value);
    return value;
}

// Kind 0 hands the queued commands to the driver, kind 1 also waits until they are done. Other
// values do nothing.
void ApiWrapperGLES::SubmitGL(int kind)
{
    if (kind == 0)
        GLES_CALL(*this, glFlush);
    else if (kind == 1)
        GLES_CALL(*this, glFinish);
}

// Does nothing without label support. The namespace indexes the table unchecked, so it must be a
// valid row.
void ApiWrapperGLES::SetObjectLabel(int labelNamespace, uint32_t object, int length, const char* text)
{
    if (!GetGraphicsCapsGLES().hasDebugLabels || m_Gl.glLabelObjectEXT == nullptr)
        return;
    GLES_CALL(*this, glLabelObjectEXT, GLenum(m_Tables.labelNamespaces[labelNamespace]), GLuint(object), GLsizei(length), text);
}

std::string ApiWrapperGLES::GetObjectLabel(int labelNamespace, uint32_t object)
{
    if (!GetGraphicsCapsGLES().hasDebugLabels || m_Gl.glGetObjectLabelEXT == nullptr)
        return std::string();
    // Room for 127 characters and the terminator; GL cuts a longer label. The string is built from
    // the reported length, and a negative length gives an empty one.
    char buffer[128] = {};
    GLsizei length = 0;
    GLES_CALL(*this, glGetObjectLabelEXT, GLenum(m_Tables.labelNamespaces[labelNamespace]), GLuint(object), GLsizei(sizeof(buffer)), &length, buffer);
    return std::string(buffer, size_t(length > 0 ? length : 0));
}

// --- Cached state.

void ApiWrapperGLES::InvalidateStateGLES(uint32_t defaultFramebuffer, uint32_t defaultVertexArray)
{
    // Sets GL to a fixed base state and writes the same state into the caches. This is how the
    // wrapper regains a true picture after other code has used the context.
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    // With this off, setters that test it can't skip a call because of a stale entry. It must stay
    // off until the last line of the method.
    m_CacheValid = false;
    m_EnabledCaps = 0;
    DisableCap(kGLDepthTest);
    DisableCap(kGLBlend);
    DisableCap(kGLStencilTest);
    DisableCap(kGLPolygonOffsetFill);
    DisableCap(kGLScissorTest);
    // Optional capabilities are touched only where they exist, as GL raises an error for an enum
    // it doesn't know.
    if (caps.hasSRGBWriteControl)
        DisableCap(kGLFramebufferSRGB);
    EnableCap(kGLDither);
    if (IsDesktopLevel(m_Level) && caps.hasMultisampleRenderTargets)
        EnableCap(kGLMultisample);
    if (caps.hasSeamlessCubeMap)
        EnableCap(kGLTextureCubeMapSeamless);

    GLES_CALL(*this, glDepthFunc, GLenum(GL_NEVER));
    GLES_CALL(*this, glDepthMask, GLboolean(GL_FALSE));
    GLES_CALL(*this, glColorMask, GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    GLES_CALL(*this, glBlendFuncSeparate, GLenum(GL_ONE), GLenum(GL_ZERO), GLenum(GL_ONE), GLenum(GL_ZERO));
    GLES_CALL(*this, glBlendEquationSeparate, GLenum(GL_FUNC_ADD), GLenum(GL_FUNC_ADD));
    for (GLenum face : {GLenum(GL_FRONT), GLenum(GL_BACK)})
    {
        GLES_CALL(*this, glStencilFuncSeparate, face, GLenum(GL_ALWAYS), GLint(0), GLuint(0xFF));
        GLES_CALL(*this, glStencilOpSeparate, face, GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    }
    GLES_CALL(*this, glStencilMask, GLuint(0xFF));
    // GL's stencil functions were just reset, so the last applied stencil
    // state no longer describes GL: forget it so the next apply is issued.
    m_StencilState = nullptr;
    // SetStencilStateGL compares without looking at m_CacheValid, so clearing the flag alone
    // wouldn't make it issue its calls.
    m_StencilRef = -1;

    SetCullMode(2);
    FrontFaceGL(GL_CW);
    if (caps.hasPolygonMode)
        SetPolygonModeGL(false);

    // The cache has 32 entries, so a driver that reports 96 units has only the first 32 reset.
    const int units = caps.maxTextureImageUnits < 32 ? caps.maxTextureImageUnits : 32;
    for (uint32_t& s : m_Samplers)
        s = ~0u;
    if (caps.hasSamplerObjects)
        for (int unit = 0; unit < units; ++unit)
        {
            m_Samplers[unit] = 0;
            GLES_CALL(*this, glBindSampler, GLuint(unit), GLuint(0));
        }

    // Targets that the capabilities below rule out keep ~0u. The numbers are the wrapper's own
    // target indices, not GL enums.
    for (int i = 0; i < 10; ++i)
        m_Buffers[i] = ~0u;
    BindBufferGL(1, 0);
    BindBufferGL(0, 0);
    if (caps.hasQueryBufferObject)
        BindBufferGL(9, 0);
    if (caps.hasIndirectParameters)
        BindBufferGL(8, 0);
    if (caps.hasDrawIndirect)
        BindBufferGL(7, 0);
    if (caps.hasCopyBuffer)
    {
        BindBufferGL(3, 0);
        BindBufferGL(2, 0);
    }
    ForgetIndexedBuffers();
    // Resets the slots that both the driver and the cache have: with 72 bindings reported, 64 are
    // reset. Slots past the driver's limit keep ~0u.
    if (caps.hasUniformBuffers)
        for (int i = 0; i < (caps.maxUniformBufferBindings < 64 ? caps.maxUniformBufferBindings : 64); ++i)
        {
            m_UniformBuffers[i] = 0;
            GLES_CALL(*this, glBindBufferBase, GLenum(GL_UNIFORM_BUFFER), GLuint(i), GLuint(0));
        }
    // No real count is -1, so the next SetPatchVertices reaches GL even though the cache is valid
    // again by then.
    m_PatchVertices = -1;
    if (caps.hasComputeShaders)
    {
        for (int i = 0; i < caps.maxStorageBufferBindings && i < 24; ++i)
        {
            m_StorageBuffers[i] = 0;
            GLES_CALL(*this, glBindBufferBase, GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(i), GLuint(0));
        }
        for (int i = 0; i < caps.maxAtomicCounterBufferBindings && i < 8; ++i)
        {
            m_AtomicCounterBuffers[i] = 0;
            GLES_CALL(*this, glBindBufferBase, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(i), GLuint(0));
        }
        m_Buffers[6] = ~0u;
        BindBufferGL(6, 0);
    }

    m_Program = 0;
    // Goes with the program: left set, it would make the draw methods ask for GL_PATCHES.
    m_ProgramHasTessellation = false;
    GLES_CALL(*this, glUseProgram, GLuint(0));

    m_ActiveUnit = -1;
    // Runs downwards so that unit 0 is the active one when the loop ends.
    for (int unit = units - 1; unit >= 0; --unit)
    {
        m_Textures[unit] = ~0u;
        ActivateTextureUnitGL(unit);
        BindTextureOnActiveUnit(0, 2);
    }

    // ES2 has no row length setting, so the call is left out there.
    if (IsDesktopLevel(m_Level) || IsES3Level(m_Level))
        GLES_CALL(*this, glPixelStorei, GLenum(GL_UNPACK_ROW_LENGTH), GLint(0));
    // Rows are packed without padding in both directions. An RGB row of 5 pixels takes 15 bytes,
    // where GL's default alignment of 4 would make it 16.
    GLES_CALL(*this, glPixelStorei, GLenum(GL_PACK_ALIGNMENT), GLint(1));
    GLES_CALL(*this, glPixelStorei, GLenum(GL_UNPACK_ALIGNMENT), GLint(1));

    // Each entry is forgotten just before its bind, because BindFramebufferGL compares with it
    // even while m_CacheValid is false.
    m_Framebuffer[0] = ~0u;
    BindFramebufferGL(0, defaultFramebuffer);
    m_Framebuffer[1] = ~0u;
    BindFramebufferGL(1, 0);

    m_DefaultVertexArray = defaultVertexArray;
    if (caps.hasVertexArrayObjects)
    {
        // Bound before the attribute loop, since the enable flags belong to the vertex array that
        // is bound at the time.
        m_VertexArray = ~0u;
        BindVertexArrayGL(defaultVertexArray);
    }
    for (int i = 0; i < (caps.maxVertexAttributes < 11 ? caps.maxVertexAttributes : 11); ++i)
        GLES_CALL(*this, glDisableVertexAttribArray, GLuint(i));
    m_EnabledAttribs = 0;
    // Caches and GL agree only from here on, so later setters may skip repeats.
    m_CacheValid = true;
}

// Records the bit and always calls GL; it doesn't test for a repeat. The capability is the
// wrapper's own index and must be below 64 to fit the mask.
void ApiWrapperGLES::EnableCapGL(int capability)
{
    m_EnabledCaps |= uint64_t(1) << capability;
    GLES_CALL(*this, glEnable, GLenum(GetCapabilityGL(capability)));
}

void ApiWrapperGLES::DisableCapGL(int capability)
{
    m_EnabledCaps &= ~(uint64_t(1) << capability);
    GLES_CALL(*this, glDisable, GLenum(GetCapabilityGL(capability)));
}

// Applies both faces from one state object, which must not be null. A repeat is recognised by
// pointer and reference value, not by content, so an object changed in place after it was applied
// wouldn't be sent again.
void ApiWrapperGLES::SetStencilStateGL(const DeviceStencilState* state, int reference)
{
    if (state == m_StencilState && reference == m_StencilRef)
        return;
    m_StencilState = state;
    m_StencilRef = reference;
    SetCap(kGLStencilTest, state->desc.stencilEnable != 0);
    GLES_CALL(*this, glStencilFuncSeparate, GLenum(GL_FRONT), GLenum(state->funcFrontGL), GLint(reference), GLuint(state->desc.readMask));
    GLES_CALL(*this, glStencilOpSeparate, GLenum(GL_FRONT), GLenum(state->failFrontGL), GLenum(state->zfailFrontGL), GLenum(state->passFrontGL));
    GLES_CALL(*this, glStencilFuncSeparate, GLenum(GL_BACK), GLenum(state->funcBackGL), GLint(reference), GLuint(state->desc.readMask));
    GLES_CALL(*this, glStencilOpSeparate, GLenum(GL_BACK), GLenum(state->failBackGL), GLenum(state->zfailBackGL), GLenum(state->passBackGL));
    // One write mask serves front and back.
    GLES_CALL(*this, glStencilMask, GLuint(state->desc.writeMask));
}

// Mode 0 turns culling off, 1 culls front faces, 2 back faces. Another value is stored in the
// cache but changes nothing in GL.
void ApiWrapperGLES::SetCullMode(int mode)
{
    if (m_CacheValid && mode == m_CullMode)
        return;
    m_CullMode = mode;
    if (mode == 0)
        DisableCap(kGLCullFace);
    else if (mode == 1 || mode == 2)
    {
        GLES_CALL(*this, glCullFace, GLenum(mode == 1 ? GL_FRONT : GL_BACK));
        EnableCap(kGLCullFace);
    }
}

// Switches the line form of polygon offset along with the mode, because GL enables offset
// separately for lines and for filled polygons. Without polygon mode support the request is
// ignored.
void ApiWrapperGLES::SetPolygonModeGL(bool wireframe)
{
    if (!GetGraphicsCapsGLES().hasPolygonMode || m_Gl.glPolygonMode == nullptr)
        return;
    if (m_CacheValid && m_PolygonMode == int(wireframe))
        return;
    m_PolygonMode = int(wireframe);
    SetCap(kGLPolygonOffsetLine, wireframe);
    GLES_CALL(*this, glPolygonMode, GLenum(GL_FRONT_AND_BACK), GLenum(wireframe ? 0x1B01 /*LINE*/ : 0x1B02 /*FILL*/));
}

void ApiWrapperGLES::SetPatchVertices(int count)
{
    if (m_CacheValid && count == m_PatchVertices)
        return;
    m_PatchVertices = count;
    GLES_CALL(*this, glPatchParameteri, GLenum(GL_PATCH_VERTICES), GLint(count));
}

// The tessellation flag is stored only when the program changes, so the same program has to come
// with the same flag each time. The draw methods read it to choose their primitive mode.
void ApiWrapperGLES::UseProgramGL(uint32_t program, bool hasTessellation)
{
    if (m_CacheValid && program == m_Program)
        return;
    m_Program = program;
    m_ProgramHasTessellation = hasTessellation;
    GLES_CALL(*this, glUseProgram, GLuint(program));
}

void ApiWrapperGLES::DrawArraysGL(int topology, int first, int count, int instances)
{
    // A program with tessellation stages accepts only patches, so the topology asked for is
    // ignored then.
    const GLenum mode = m_ProgramHasTessellation ? GLenum(GL_PATCHES) : GLenum(GetTopologyGL(topology));
    // A count of 1 or less, or a context without instancing, takes the plain call, which draws
    // once.
    if (instances > 1 && GetGraphicsCapsGLES().hasInstancing)
        GLES_CALL(*this, glDrawArraysInstanced, mode, GLint(first), GLsizei(count), GLsizei(instances));
    else
        GLES_CALL(*this, glDrawArrays, mode, GLint(first), GLsizei(count));
}

// Draws with 16-bit indices from the bound element array buffer. The offset is in bytes, so
// starting at index 100 means passing 200.
void ApiWrapperGLES::DrawElementsGL(int topology, intptr_t offset, int count, int baseVertex, int instances)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const GLenum mode = m_ProgramHasTessellation ? GLenum(GL_PATCHES) : GLenum(GetTopologyGL(topology));
    const bool instanced = instances > 1 && caps.hasInstancing;
    // With an element array buffer bound, GL reads this pointer argument as an offset into the
    // buffer.
    const void* indices = reinterpret_cast<const void*>(offset);
    // The base vertex calls are used only for a non-zero base and where they exist. On a context
    // without them the base vertex isn't passed to GL.
    if (baseVertex != 0 && caps.hasBaseVertex)
    {
        if (instanced)
            GLES_CALL(*this, glDrawElementsInstancedBaseVertex, mode, GLsizei(count), GLenum(GL_UNSIGNED_SHORT), indices, GLsizei(instances), GLint(baseVertex));
        else
            GLES_CALL(*this, glDrawElementsBaseVertex, mode, GLsizei(count), GLenum(GL_UNSIGNED_SHORT), indices, GLint(baseVertex));
    }
    else if (instanced)
        GLES_CALL(*this, glDrawElementsInstanced, mode, GLsizei(count), GLenum(GL_UNSIGNED_SHORT), indices, GLsizei(instances));
    else
        GLES_CALL(*this, glDrawElements, mode, GLsizei(count), GLenum(GL_UNSIGNED_SHORT), indices);
}

// Sets only the clear values that the mask selects, so color may be null when the colour bit is
// absent. As with any glClear, the scissor and the current write masks limit what is cleared.
void ApiWrapperGLES::ClearGL(uint32_t mask, const float color[4], float depth, int stencil)
{
    if (mask & GL_COLOR_BUFFER_BIT)
        GLES_CALL(*this, glClearColor, color[0], color[1], color[2], color[3]);
    if (mask & GL_DEPTH_BUFFER_BIT)
    {
        // Takes the float form when the capability is there, and also when the double form has no
        // pointer.
        if (GetGraphicsCapsGLES().hasClearDepthf || m_Gl.glClearDepth == nullptr)
            GLES_CALL(*this, glClearDepthf, depth);
        else
            GLES_CALL(*this, glClearDepth, double(depth));
    }
    if (mask & GL_STENCIL_BUFFER_BIT)
        GLES_CALL(*this, glClearStencil, GLint(stencil));
    GLES_CALL(*this, glClear, GLbitfield(mask));
}

// This and the small setters down to FrontFaceGL go to GL each time and keep no cache, so avoiding
// repeats is up to their callers.
void ApiWrapperGLES::ViewportGL(int x, int y, int w, int h) { GLES_CALL(*this, glViewport, x, y, GLsizei(w), GLsizei(h)); }
void ApiWrapperGLES::ScissorGL(int x, int y, int w, int h) { GLES_CALL(*this, glScissor, x, y, GLsizei(w), GLsizei(h)); }
void ApiWrapperGLES::ColorMaskGL(bool r, bool g, bool b, bool a)
{
    GLES_CALL(*this, glColorMask, GLboolean(r), GLboolean(g), GLboolean(b), GLboolean(a));
}
void ApiWrapperGLES::BlendFuncSeparateGL(uint32_t s, uint32_t d, uint32_t sa, uint32_t da)
{
    GLES_CALL(*this, glBlendFuncSeparate, GLenum(s), GLenum(d), GLenum(sa), GLenum(da));
}
void ApiWrapperGLES::BlendEquationSeparateGL(uint32_t c, uint32_t a) { GLES_CALL(*this, glBlendEquationSeparate, GLenum(c), GLenum(a)); }
void ApiWrapperGLES::BlendEquationGL(uint32_t c) { GLES_CALL(*this, glBlendEquation, GLenum(c)); }
void ApiWrapperGLES::DepthFuncGL(uint32_t f) { GLES_CALL(*this, glDepthFunc, GLenum(f)); }
void ApiWrapperGLES::DepthMaskGL(bool write) { GLES_CALL(*this, glDepthMask, GLboolean(write)); }
void ApiWrapperGLES::PolygonOffsetGL(float slope, float bias) { GLES_CALL(*this, glPolygonOffset, slope, bias); }
void ApiWrapperGLES::FrontFaceGL(uint32_t face) { GLES_CALL(*this, glFrontFace, GLenum(face)); }

// --- Framebuffers.

uint32_t ApiWrapperGLES::GenFramebufferGL()
{
    // Stays 0 if GL gives no name. A new name becomes a framebuffer object only when it is first
    // bound.
    GLuint name = 0;
    GLES_CALL(*this, glGenFramebuffers, GLsizei(1), &name);
    return name;
}

// Index 0 is the draw binding and 1 the read binding. The cache is compared without regard to
// m_CacheValid, so code that needs a real bind must set the entry to ~0u first.
void ApiWrapperGLES::BindFramebufferGL(int targetIndex, uint32_t framebuffer)
{
    if (m_Framebuffer[targetIndex] == framebuffer)
        return;
    const GLenum target = GLenum(m_Tables.framebufferTargets[targetIndex] != 0 ? m_Tables.framebufferTargets[targetIndex]
                                                                              : GL_FRAMEBUFFER);
    // GL_FRAMEBUFFER binds for drawing and reading at once, so both entries have to follow or the
    // next read bind might be wrongly skipped.
    if (target == GL_FRAMEBUFFER)
        m_Framebuffer[0] = m_Framebuffer[1] = framebuffer;
    else
        m_Framebuffer[targetIndex] = framebuffer;
    GLES_CALL(*this, glBindFramebuffer, target, GLuint(framebuffer));
}

// Sends the cached bindings to GL again, for use after other code has bound framebuffers of its
// own. Entries that were unknown stay unknown and aren't bound.
void ApiWrapperGLES::RestoreFramebufferBindingsGL()
{
    if (m_Gl.glBindFramebuffer == nullptr)
        return;
    const uint32_t draw = m_Framebuffer[0], read = m_Framebuffer[1];
    m_Framebuffer[0] = m_Framebuffer[1] = ~0u;
    // Draw first: where one target binds both, the read binding follows.
    if (draw != ~0u)
        BindFramebufferGL(0, draw);
    if (read != ~0u)
        BindFramebufferGL(1, read);
}

// GL_FRAMEBUFFER in the status query means the draw binding, so the framebuffer is bound there for
// the check and the earlier one is put back.
bool ApiWrapperGLES::CheckFramebufferGL(uint32_t framebuffer)
{
    const uint32_t previous = m_Framebuffer[0];
    BindFramebufferGL(0, framebuffer);
    const GLenum status = GLES_CALL(*this, glCheckFramebufferStatus, GLenum(GL_FRAMEBUFFER));
    BindFramebufferGL(0, previous);
    return status == GL_FRAMEBUFFER_COMPLETE;
}

// Moves the bindings to the fallback before deleting. GL would otherwise fall back to 0 by itself
// while the cache still held the old name.
void ApiWrapperGLES::DeleteFramebufferGL(uint32_t& framebuffer, uint32_t fallback)
{
    if (framebuffer == 0 || framebuffer == ~0u)
        return;
    // A fallback that is the framebuffer being deleted can't be used: deleting 5 with fallback 5
    // binds 0.
    const uint32_t replacement = fallback == framebuffer ? 0 : fallback;
    if (m_Framebuffer[0] == framebuffer)
        BindFramebufferGL(0, replacement);
    if (m_Framebuffer[1] == framebuffer)
        BindFramebufferGL(1, replacement);
    GLuint name = framebuffer;
    GLES_CALL(*this, glDeleteFramebuffers, GLsizei(1), &name);
    framebuffer = ~0u;
}

// ES levels use the list call even for one buffer; a desktop level with one buffer uses
// glDrawBuffer. The array needs at least one entry, as the second branch reads the first.
void ApiWrapperGLES::DrawBuffersGL(int count, const uint32_t* buffers)
{
    if ((count > 1 || IsESLevel(m_Level)) && m_Gl.glDrawBuffers != nullptr)
        GLES_CALL(*this, glDrawBuffers, GLsizei(count), reinterpret_cast<const GLenum*>(buffers));
    else if (m_Gl.glDrawBuffer != nullptr)
        GLES_CALL(*this, glDrawBuffer, GLenum(buffers[0]));
}

// Changes whichever framebuffer is bound to the target, so the caller has to bind the right one
// first.
void ApiWrapperGLES::FramebufferTexture2DGL(uint32_t target, uint32_t attachment, uint32_t texTarget, uint32_t texture, int level)
{
    GLES_CALL(*this, glFramebufferTexture2D, GLenum(target), GLenum(attachment), GLenum(texTarget), GLuint(texture), GLint(level));
}

void ApiWrapperGLES::FramebufferRenderbufferGL(uint32_t target, uint32_t attachment, uint32_t renderbuffer)
{
    GLES_CALL(*this, glFramebufferRenderbuffer, GLenum(target), GLenum(attachment), GLenum(GL_RENDERBUFFER), GLuint(renderbuffer));
}

// Tells the driver that the contents of these attachments are no longer needed; they are undefined
// afterwards. Without the entry point nothing happens and the contents stay.
void ApiWrapperGLES::InvalidateFramebufferGL(int count, const uint32_t* attachments)
{
    if (m_Gl.glInvalidateFramebuffer != nullptr)
        GLES_CALL(*this, glInvalidateFramebuffer, GLenum(GL_FRAMEBUFFER), GLsizei(count), reinterpret_cast<const GLenum*>(attachments));
}

namespace
{
const uint32_t kScaledResolveFastest = 0x90BA; // GL_SCALED_RESOLVE_FASTEST_EXT
}

// Copies a rectangle between framebuffers and puts back the bindings, scissor and read buffer it
// changed. GL can't scale while it resolves samples unless an extension allows it, so that case
// goes through the intermediate framebuffer in two blits.
void ApiWrapperGLES::BlitFramebufferGL(uint32_t source, int readAttachment, uint32_t destination,
                                       uint32_t intermediate, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                                       int dh, int bufferMaskIndex)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const uint32_t draw = m_Framebuffer[0], read = m_Framebuffer[1];
    const bool scaled = sw != dw || sh != dh;
    // GL_SAMPLES describes the draw framebuffer.
    BindFramebufferGL(0, source);
    const bool multisampled = GetInteger(GL_SAMPLES) != 0;
    // On such drivers the earlier bindings go back right after the sample query and the real binds
    // for the blit follow later.
    if (caps.needsAMDBlitWorkaround)
    {
        BindFramebufferGL(1, read);
        BindFramebufferGL(0, draw);
    }

    const uint32_t mask = GetBufferMaskGL(bufferMaskIndex);
    // GL filters depth and stencil only with GL_NEAREST.
    const bool colorOnly = (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) == 0;
    const uint32_t scaledFilter = colorOnly ? GL_LINEAR : GL_NEAREST;
    uint32_t filter = GL_NEAREST;
    // Shrinking a multisampled 1920x1080 colour image to 960x540 picks the scaled resolve; with
    // depth in the mask it is GL_NEAREST. If twoSteps turns out true this value isn't used.
    if (scaled)
        filter = multisampled && colorOnly ? kScaledResolveFastest : scaledFilter;
    const bool twoSteps = scaled && multisampled && !caps.hasBlitScaled;
    // Nothing is copied in this case. It returns before the scissor and read buffer are touched,
    // so only the bindings need restoring.
    if (twoSteps && intermediate == kNoFramebufferGL)
    {
        ErrorString("OPENGL LOG: a scaled blit from a multisampled framebuffer needs an intermediate framebuffer");
        BindFramebufferGL(1, read);
        BindFramebufferGL(0, draw);
        return;
    }

    // A copy is never clipped by the scissor of the draws around it.
    const bool scissor = (m_EnabledCaps & (uint64_t(1) << kGLScissorTest)) != 0;
    if (scissor)
        DisableCap(kGLScissorTest);

    BindFramebufferGL(1, source);
    // A readAttachment of 1 leaves the source's read buffer as it is.
    const bool setReadBuffer = readAttachment != 1 && m_Gl.glReadBuffer != nullptr;
    // The source's own read buffer is put back, or later reads of it would
    // take the attachment copied here.
    const int sourceReadBuffer = setReadBuffer ? GetInteger(GL_READ_BUFFER) : 0;
    // The default framebuffer has no colour attachments and is read from its back buffer.
    if (setReadBuffer)
        GLES_CALL(*this, glReadBuffer, GLenum(source == 0 ? GL_BACK : GetAttachmentBufferGL(readAttachment)));
    // The read buffer setting belongs to the framebuffer bound for reading, so this has to run
    // while the source is still bound there.
    auto restoreReadBuffer = [&] {
        if (setReadBuffer)
            GLES_CALL(*this, glReadBuffer, GLenum(sourceReadBuffer));
    };

    if (twoSteps)
    {
        BindFramebufferGL(0, intermediate);
        // Resolves at equal size into the same rectangle of the intermediate, which must therefore
        // reach at least sx + sw by sy + sh. The second blit then scales from single samples.
        GLES_CALL(*this, glBlitFramebuffer, sx, sy, sx + sw, sy + sh, sx, sy, sx + sw, sy + sh, GLbitfield(mask),
                  GLenum(GL_NEAREST));
        restoreReadBuffer();
        BindFramebufferGL(1, intermediate);
        BindFramebufferGL(0, destination);
        GLES_CALL(*this, glBlitFramebuffer, sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, GLbitfield(mask),
                  GLenum(scaledFilter));
    }
    else
    {
        BindFramebufferGL(0, destination);
        GLES_CALL(*this, glBlitFramebuffer, sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, GLbitfield(mask),
                  GLenum(filter));
        restoreReadBuffer();
    }
    if (scissor)
        EnableCap(kGLScissorTest);
    // Read goes first and draw last, so where one target binds both, the draw framebuffer is the
    // one that remains.
    BindFramebufferGL(1, read);
    BindFramebufferGL(0, draw);
}

// Source and destination have the same size, so no scaling and no intermediate framebuffer is
// needed. Without blit support nothing is copied.
void ApiWrapperGLES::BlitIfSupported(uint32_t source, int readAttachment, uint32_t destination, int width, int height,
                                     int bufferMaskIndex)
{
    if (GetGraphicsCapsGLES().hasBlitFramebuffer)
        BlitFramebufferGL(source, readAttachment, destination, kNoFramebufferGL, 0, 0, width, height, 0, 0, width,
                          height, bufferMaskIndex);
}

// Describes the framebuffer bound at the time of the call. Fields whose capability is absent keep
// the defaults of the struct.
FramebufferBitsGLES ApiWrapperGLES::GetFramebufferBits() const
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    FramebufferBitsGLES bits;
    bits.red = GetInteger(GL_RED_BITS);
    bits.green = GetInteger(GL_GREEN_BITS);
    bits.blue = GetInteger(GL_BLUE_BITS);
    bits.alpha = GetInteger(GL_ALPHA_BITS);
    bits.depth = GetInteger(GL_DEPTH_BITS);
    if (GetGraphicsCapabilities().hasStencil)
        bits.stencil = GetInteger(GL_STENCIL_BITS);
    if (caps.hasMultisampleRenderTargets)
    {
        bits.samples = GetInteger(GL_SAMPLES);
        bits.sampleBuffers = GetInteger(GL_SAMPLE_BUFFERS);
    }
    if (caps.hasNVCoverageSample)
    {
        bits.coverageBuffers = GetInteger(GL_COVERAGE_BUFFERS_NV);
        bits.coverageSamples = GetInteger(GL_COVERAGE_SAMPLES_NV);
    }
    return bits;
}

// Reads from the read framebuffer as four bytes per pixel, so the caller's memory must hold w * h
// * 4 bytes: 1024 for 16 by 16.
void ApiWrapperGLES::ReadPixelsGL(int x, int y, int w, int h, void* rgba)
{
    GLES_CALL(*this, glReadPixels, x, y, GLsizei(w), GLsizei(h), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), rgba);
}

// Asks GL and not the cache, because Init needs the context's own framebuffer before the cache
// knows it.
uint32_t ApiWrapperGLES::QueryBoundDrawFramebuffer() const
{
    return uint32_t(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING));
}

// --- Textures.

uint32_t ApiWrapperGLES::GenTextureGL()
{
    GLuint name = 0;
    GLES_CALL(*this, glGenTextures, GLsizei(1), &name);
    return name;
}

void ApiWrapperGLES::DeleteTextureGL(uint32_t& texture)
{
    if (texture == 0 || texture == ~0u)
        return;
    // Unbind it wherever the cache has it so no unit names a dead texture;
    // the active unit stays what it was.
    const int active = m_ActiveUnit;
    const int units = std::min(GetGraphicsCapsGLES().maxTextureImageUnits, 32);
    for (int unit = 0; unit < units; ++unit)
        if (m_Textures[unit] == texture)
        {
            ActivateTextureUnitGL(unit);
            m_Textures[unit] = 0;
            // The unbind has to use the target the texture was bound on, which is worked out from
            // the dimension stored with it. Dimensions outside 2 to 4 fall back to GL_TEXTURE_2D.
            const uint32_t target = m_TextureDimensions[unit] >= 2 && m_TextureDimensions[unit] <= 4
                                        ? m_Tables.textureTargets[m_TextureDimensions[unit]]
                                        : 0;
            GLES_CALL(*this, glBindTexture, GLenum(target != 0 ? target : GL_TEXTURE_2D), GLuint(0));
        }
    if (active >= 0 && (!m_CacheValid || m_ActiveUnit != active))
        ActivateTextureUnitGL(active);
    // Also covers entries beyond the driver's unit count. GL may give the same name to a new
    // texture, and a stale entry would then make its first bind look like a repeat.
    for (uint32_t& bound : m_Textures)
        if (bound == texture)
            bound = ~0u;
    GLuint name = texture;
    GLES_CALL(*this, glDeleteTextures, GLsizei(1), &name);
    texture = ~0u;
}

// Units count from 0, so unit 3 becomes GL_TEXTURE0 + 3.
void ApiWrapperGLES::ActivateTextureUnitGL(int unit)
{
    if (m_CacheValid && unit == m_ActiveUnit)
        return;
    m_ActiveUnit = unit;
    GLES_CALL(*this, glActiveTexture, GLenum(GL_TEXTURE0 + unit));
}

// Acts on the unit chosen by the last ActivateTextureUnitGL, so that call comes first. The
// dimension is remembered for DeleteTextureGL, which needs it to unbind.
void ApiWrapperGLES::BindTextureOnActiveUnit(uint32_t texture, int dimension)
{
    // GL starts with unit 0 active, so an unknown unit is counted as that one.
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    if (m_CacheValid && m_Textures[unit] == texture)
        return;
    m_Textures[unit] = texture;
    m_TextureDimensions[unit] = dimension;
    const uint32_t target = dimension >= 2 && dimension <= 4 ? m_Tables.textureTargets[dimension] : 0;
    GLES_CALL(*this, glBindTexture, GLenum(target != 0 ? target : GL_TEXTURE_2D), GLuint(texture));
}

// Fills mip level 0 of the 2D texture bound on the active unit. Null data allocates the image
// without contents.
void ApiWrapperGLES::TexImage2DGL(int formatRow, int width, int height, const void* data)
{
    const FormatDescGLES& f = m_Tables.formats[formatRow];
    // ES2 demands that the internal format equal the pixel format; sized internal formats are for
    // the higher levels.
    const GLint internal = m_Level == 1 ? GLint(f.format) : GLint(f.internalFormat);
    GLES_CALL(*this, glTexImage2D, GLenum(GL_TEXTURE_2D), GLint(0), internal, GLsizei(width), GLsizei(height), GLint(0),
              GLenum(f.format), GLenum(f.type), data);
}

// Changes the texture bound on the active unit. The dimension indexes the target table unchecked,
// so it must be one the table has.
void ApiWrapperGLES::TexParametersGL(int dimension, uint32_t minFilter, uint32_t magFilter, uint32_t wrap)
{
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(minFilter));
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(magFilter));
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_WRAP_S), GLint(wrap));
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_WRAP_T), GLint(wrap));
}

// Needs sampler object support, as the entry points are called without a test. Settings here
// override those of the texture on a unit where the sampler is bound.
uint32_t ApiWrapperGLES::CreateSamplerGL(int filter, int wrap, int aniso)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    GLuint sampler = 0;
    GLES_CALL(*this, glGenSamplers, GLsizei(1), &sampler);
    const GLint w = GLint(GetWrapModeGL(wrap));
    GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_WRAP_S), w);
    GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_WRAP_T), w);
    if (caps.has3DTextures)
        GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_WRAP_R), w);
    GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GetMagFilterGL(filter)));
    GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GetMinFilterGL(filter, false)));
    if (aniso > 0 && caps.hasAnisotropicFiltering)
    {
        const int maximum = GetGraphicsCapabilities().maxAnisotropy;
        // Keeps the request within the device limit: 16 asked for with a maximum of 8 gives 8.
        GLES_CALL(*this, glSamplerParameteri, sampler, GLenum(GL_TEXTURE_MAX_ANISOTROPY_EXT), GLint(std::min(aniso, maximum)));
    }
    return sampler;
}

void ApiWrapperGLES::DeleteSamplerGL(uint32_t& sampler)
{
    if (sampler == 0 || sampler == ~0u)
        return;
    GLuint name = sampler;
    GLES_CALL(*this, glDeleteSamplers, GLsizei(1), &name);
    sampler = ~0u;
}

// The unit indexes a cache of 32 entries unchecked, so it must be from 0 to 31.
void ApiWrapperGLES::BindSamplerGL(int unit, uint32_t sampler)
{
    if (m_CacheValid && m_Samplers[unit] == sampler)
        return;
    m_Samplers[unit] = sampler;
    GLES_CALL(*this, glBindSampler, GLuint(unit), GLuint(sampler));
}

// Storage is given to the bound renderbuffer, so it is bound for that and then released. This
// binding isn't cached. One sample or fewer, or no multisample entry point, gives plain storage.
uint32_t ApiWrapperGLES::CreateRenderbufferGL(int formatRow, int width, int height, int samples)
{
    GLuint rb = 0;
    GLES_CALL(*this, glGenRenderbuffers, GLsizei(1), &rb);
    GLES_CALL(*this, glBindRenderbuffer, GLenum(GL_RENDERBUFFER), rb);
    const GLenum internal = GLenum(m_Tables.formats[formatRow].internalFormat);
    if (samples > 1 && m_Gl.glRenderbufferStorageMultisample != nullptr)
        GLES_CALL(*this, glRenderbufferStorageMultisample, GLenum(GL_RENDERBUFFER), GLsizei(samples), internal, GLsizei(width), GLsizei(height));
    else
        GLES_CALL(*this, glRenderbufferStorage, GLenum(GL_RENDERBUFFER), internal, GLsizei(width), GLsizei(height));
    GLES_CALL(*this, glBindRenderbuffer, GLenum(GL_RENDERBUFFER), GLuint(0));
    return rb;
}

void ApiWrapperGLES::DeleteRenderbufferGL(uint32_t& renderbuffer)
{
    if (renderbuffer == 0 || renderbuffer == ~0u)
        return;
    GLES_CALL(*this, glBindRenderbuffer, GLenum(GL_RENDERBUFFER), GLuint(0));
    GLuint name = renderbuffer;
    GLES_CALL(*this, glDeleteRenderbuffers, GLsizei(1), &name);
    renderbuffer = ~0u;
}

// --- Buffers and vertex arrays.

uint32_t ApiWrapperGLES::GenBufferGL()
{
    GLuint name = 0;
    GLES_CALL(*this, glGenBuffers, GLsizei(1), &name);
    return name;
}


// The cached bind that the other buffer methods build on. It takes the wrapper's target index, not
// a GL enum, and raises no matrix dirty bits; BindElementArrayBufferGL adds those.
void ApiWrapperGLES::BindBufferGL(int target, uint32_t buffer)
{
    if (m_CacheValid && m_Buffers[target] == buffer)
        return;
    m_Buffers[target] = buffer;
    GLES_CALL(*this, glBindBuffer, GLenum(GetBufferTargetGL(target)), GLuint(buffer));
}

// Uploads on exactly the target given, with no rerouting. The overload that starts with the buffer
// name picks its own upload target, so mind the argument order when calling either.
void ApiWrapperGLES::BufferDataGL(int target, uint32_t buffer, size_t size, const void* data, uint32_t usage)
{
    BindBufferGL(target, buffer);
    GLES_CALL(*this, glBufferData, GLenum(GetBufferTargetGL(target)), GLsizeiptr(size), data, GLenum(usage));
}

uint32_t ApiWrapperGLES::GenVertexArrayGL()
{
    GLuint name = 0;
    GLES_CALL(*this, glGenVertexArrays, GLsizei(1), &name);
    return name;
}

// GL goes back to vertex array 0 when the bound one is deleted, so the cache entry is forgotten.
// The caller's variable becomes 0 here, where the other delete methods leave ~0u.
void ApiWrapperGLES::DeleteVertexArrayGL(uint32_t& vertexArray)
{
    if (vertexArray == 0 || vertexArray == ~0u)
        return;
    if (m_VertexArray == vertexArray)
        m_VertexArray = ~0u;
    GLuint name = vertexArray;
    GLES_CALL(*this, glDeleteVertexArrays, GLsizei(1), &name);
    vertexArray = 0;
}

// False also when the entry point is absent, and GL says no for a name that was generated but not
// yet bound.
bool ApiWrapperGLES::IsVertexArrayGL(uint32_t vertexArray) const
{
    return m_Gl.glIsVertexArray != nullptr && Call("glIsVertexArray", m_Gl.glIsVertexArray, GLuint(vertexArray)) == GL_TRUE;
}

void ApiWrapperGLES::BindVertexArrayGL(uint32_t vertexArray)
{
    if (m_CacheValid && m_VertexArray == vertexArray)
        return;
    m_VertexArray = vertexArray;
    GLES_CALL(*this, glBindVertexArray, GLuint(vertexArray));
}

void ApiWrapperGLES::EnableVertexAttribGL(int index, bool on)
{
    // One bit per attribute, so index 3 is the value 8 and the index must be below 32.
    const uint32_t bit = 1u << index;
    if (m_CacheValid && ((m_EnabledAttribs & bit) != 0) == on)
        return;
    if (on)
    {
        m_EnabledAttribs |= bit;
        GLES_CALL(*this, glEnableVertexAttribArray, GLuint(index));
    }
    else
    {
        m_EnabledAttribs &= ~bit;
        GLES_CALL(*this, glDisableVertexAttribArray, GLuint(index));
    }
}

void ApiWrapperGLES::VertexAttribPointerGL(int index, uint32_t buffer, int components, uint32_t type, bool normalized,
                                           int stride, intptr_t offset)
{
    // The bind has to come first: glVertexAttribPointer stores the array buffer that is bound when
    // it is called.
    BindBufferGL(1, buffer);
    EnableVertexAttribGL(index, true);
    GLES_CALL(*this, glVertexAttribPointer, GLuint(index), GLint(components), GLenum(type), GLboolean(normalized),
              GLsizei(stride), reinterpret_cast<const void*>(offset));
}

// --- Shaders.

uint32_t ApiWrapperGLES::CompileShaderGL(uint32_t stage, const char* source, std::string* log)
{
    // Returns the shader, or 0 after a failed compile, when the shader object is already deleted.
    // The log is written only on failure.
    const GLuint shader = GLES_CALL(*this, glCreateShader, GLenum(stage));
    const GLchar* sources[1] = {source};
    // With null for the lengths, GL reads the source up to its terminating zero.
    GLES_CALL(*this, glShaderSource, shader, GLsizei(1), sources, static_cast<const GLint*>(nullptr));
    GLES_CALL(*this, glCompileShader, shader);
    GLint ok = 0;
    GLES_CALL(*this, glGetShaderiv, shader, GLenum(GL_COMPILE_STATUS), &ok);
    if (!ok)
    {
        // A longer log is cut to 1023 characters.
        char text[1024] = {};
        GLES_CALL(*this, glGetShaderInfoLog, shader, GLsizei(sizeof(text)), static_cast<GLsizei*>(nullptr), text);
        if (log)
            *log = text;
        GLES_CALL(*this, glDeleteShader, shader);
        return 0;
    }
    return shader;
}

// Returns the program, or 0 with the log filled if linking failed. The shaders stay the caller's
// to delete, whatever the result.
uint32_t ApiWrapperGLES::LinkProgramGL(uint32_t vertexShader, uint32_t fragmentShader, const char* attribute0, std::string* log)
{
    const GLuint program = GLES_CALL(*this, glCreateProgram);
    GLES_CALL(*this, glAttachShader, program, GLuint(vertexShader));
    GLES_CALL(*this, glAttachShader, program, GLuint(fragmentShader));
    // Attribute locations take effect at link time, so this has to come before glLinkProgram.
    if (attribute0 != nullptr)
        GLES_CALL(*this, glBindAttribLocation, program, GLuint(0), attribute0);
    GLES_CALL(*this, glLinkProgram, program);
    GLint ok = 0;
    GLES_CALL(*this, glGetProgramiv, program, GLenum(GL_LINK_STATUS), &ok);
    if (!ok)
    {
        char text[1024] = {};
        GLES_CALL(*this, glGetProgramInfoLog, program, GLsizei(sizeof(text)), static_cast<GLsizei*>(nullptr), text);
        if (log)
            *log = text;
        GLES_CALL(*this, glDeleteProgram, program);
        return 0;
    }
    return program;
}

// A shader still attached to a program is only marked here; GL frees it once it is detached or the
// program is gone.
void ApiWrapperGLES::DeleteShaderGL(uint32_t& shader)
{
    if (shader == 0 || shader == ~0u)
        return;
    GLES_CALL(*this, glDeleteShader, GLuint(shader));
    shader = ~0u;
}

void ApiWrapperGLES::DeleteProgramGL(uint32_t& program)
{
    if (program == 0 || program == ~0u)
        return;
    // GL may later reuse the name. Forgetting it makes the next UseProgramGL reach GL and not be
    // taken for a repeat.
    if (m_Program == program)
        m_Program = ~0u;
    GLES_CALL(*this, glDeleteProgram, GLuint(program));
    program = ~0u;
}

// Gives -1 for a name that isn't an active uniform of the program; GL ignores uniform calls made
// with that location.
int ApiWrapperGLES::GetUniformLocationGL(uint32_t program, const char* name)
{
    return GLES_CALL(*this, glGetUniformLocation, GLuint(program), name);
}
// Both uniform setters act on the program in use, so UseProgramGL must have selected it before.
void ApiWrapperGLES::Uniform1iGL(int location, int value) { GLES_CALL(*this, glUniform1i, GLint(location), GLint(value)); }
void ApiWrapperGLES::Uniform4fvGL(int location, const float* values)
{
    // Sends one vector, so values must point to four floats.
    GLES_CALL(*this, glUniform4fv, GLint(location), GLsizei(1), values);
}
