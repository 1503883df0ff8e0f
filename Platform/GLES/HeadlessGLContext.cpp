/*
 * Builds an EGL display, context and optional pbuffer in Create, then a framebuffer with an RGBA8
 * colour buffer that drawing and ReadPixels use. Contexts share a mutex-guarded count of users per
 * display, raised in Create and lowered in Destroy, which decides when eglTerminate runs. Create
 * starts by calling Destroy, and its later failures end there too, so an object can be created
 * again after success or failure. With several contexts on one thread, MakeCurrent has to come
 * before GL calls meant for this one, ReadPixels and GetRenderer included.
 */
#include "Platform/GLES/HeadlessGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <cstring>
#include <map>
#include <mutex>
#if defined(VELMO_ADDRESS_SANITIZER)
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

namespace
{
#if defined(VELMO_ADDRESS_SANITIZER)
// Keeps every library loaded so far, the GL driver among them, mapped until
// the process ends. eglTerminate unloads the driver while its data still holds
// objects it never frees: unmapped, they would be reported as leaks from a
// library the leak checker can no longer name.
void KeepLoadedLibrariesMapped()
{
    // The names are gathered first, so that dlopen runs after the walk over the loaded libraries,
    // not inside it. RTLD_NOLOAD loads nothing new; it lets RTLD_NODELETE be added to a library
    // already present.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

// EGL hands every caller the same display, and terminating it ends every
// context on it: the display is terminated when its last context goes.
std::mutex s_DisplayUsersMutex;
std::map<EGLDisplay, int> s_DisplayUsers;

void AddDisplayUser(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(s_DisplayUsersMutex);
    ++s_DisplayUsers[display];
}

// True when the caller was the display's last user.
bool RemoveDisplayUser(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(s_DisplayUsersMutex);
    auto found = s_DisplayUsers.find(display);
    if (found == s_DisplayUsers.end())
        return true;
    // With two contexts on a display, the first removal takes the count from 2 to 1 and answers
    // false; the second reaches 0, erases the entry and answers true.
    if (--found->second > 0)
        return false;
    s_DisplayUsers.erase(found);
    return true;
}

// Prefers Mesa's surfaceless platform and falls back to the default display when the extension is
// missing or gives no display. The extension query may answer null on an EGL without client
// extensions, hence the check before strstr.
EGLDisplay OpenDisplay(bool* owns)
{
    *owns = true;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (getPlatformDisplay != nullptr && clientExtensions != nullptr &&
        std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") != nullptr)
    {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}
}

HeadlessGLContext::~HeadlessGLContext()
{
    Destroy();
}

bool HeadlessGLContext::Create(int width, int height, std::string* error)
{
    Destroy();
    EGLDisplay display = OpenDisplay(&m_OwnsDisplay);
    if (display == EGL_NO_DISPLAY)
    {
        if (error)
            *error = "no EGL display (install libegl1, libegl-mesa0 and libgl1-mesa-dri)";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        if (error)
            *error = "eglInitialize failed (install libegl-mesa0 and libgl1-mesa-dri for the software renderer)";
        return false;
    }
    // Stored only once initialised: the two returns above leave m_Display null, so Destroy will
    // not lower a count that was never raised. From here on, failures must go through Destroy.
    m_Display = display;
    if (m_OwnsDisplay)
        AddDisplayUser(display);
#if defined(VELMO_ADDRESS_SANITIZER)
    // Has to follow eglInitialize, which is what loads the driver.
    KeepLoadedLibrariesMapped();
#endif
    eglBindAPI(EGL_OPENGL_ES_API);

    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count is checked as well. If the
    // second search finds nothing either, the null config asks for a context without one, which
    // works only where EGL supports that.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0)
    {
        // Surfaceless displays may offer no pbuffer configs; any ES3 config will do.
        const EGLint anyAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        if (!eglChooseConfig(display, anyAttribs, &config, 1, &count) || count == 0)
            config = nullptr;
    }

    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
    {
        if (error)
            *error = "eglCreateContext for OpenGL ES 3 failed (install libgles2 and libgl1-mesa-dri)";
        Destroy();
        return false;
    }
    m_Context = context;

    // A failed pbuffer is not an error: the context is then made current without a surface, and
    // drawing goes to the framebuffer object anyway.
    if (config != nullptr)
    {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (surface != EGL_NO_SURFACE)
            m_Surface = surface;
    }
    EGLSurface surface = m_Surface ? static_cast<EGLSurface>(m_Surface) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(display, surface, surface, context))
    {
        if (error)
            *error = "eglMakeCurrent failed (no surfaceless context support)";
        Destroy();
        return false;
    }

    m_Width = width;
    m_Height = height;
    GLuint framebuffer = 0, colorBuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    // Recorded before the completeness check, so that Destroy can delete both objects if it fails.
    m_Framebuffer = framebuffer;
    m_ColorBuffer = colorBuffer;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        if (error)
            *error = "offscreen framebuffer incomplete";
        Destroy();
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

bool HeadlessGLContext::MakeCurrent()
{
    if (m_Context == nullptr)
        return false;
    EGLSurface surface = m_Surface ? static_cast<EGLSurface>(m_Surface) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(static_cast<EGLDisplay>(m_Display), surface, surface, static_cast<EGLContext>(m_Context)))
        return false;
    // The binding belongs to the context and may have been changed by drawing code since the last
    // call.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    return true;
}

std::vector<uint8_t> HeadlessGLContext::ReadPixels() const
{
    // The cast widens the product before it can overflow int; 64 by 64 pixels give 16384 bytes.
    std::vector<uint8_t> pixels((size_t)m_Width * m_Height * 4);
    if (m_Context == nullptr)
        return {};
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_Width, m_Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

const char* HeadlessGLContext::GetRenderer() const
{
    if (m_Context == nullptr)
        return "";
    const GLubyte* text = glGetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Undoes Create in reverse: GL objects while the context still exists, then context, surface and
// display. Each step checks its handle, so a partly built or already destroyed object is accepted.
void HeadlessGLContext::Destroy()
{
    EGLDisplay display = static_cast<EGLDisplay>(m_Display);
    if (m_Context != nullptr)
    {
        GLuint framebuffer = m_Framebuffer, colorBuffer = m_ColorBuffer;
        if (framebuffer)
            glDeleteFramebuffers(1, &framebuffer);
        if (colorBuffer)
            glDeleteRenderbuffers(1, &colorBuffer);
        // EGL puts off destroying a context that is still current, so it is released first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, static_cast<EGLContext>(m_Context));
    }
    if (m_Surface != nullptr)
        eglDestroySurface(display, static_cast<EGLSurface>(m_Surface));
    if (m_Display != nullptr && m_OwnsDisplay && RemoveDisplayUser(display))
        eglTerminate(display);
    // Cleared so that a second call does nothing and the display's count is lowered once per
    // Create.
    m_Framebuffer = m_ColorBuffer = 0;
    m_Context = m_Surface = m_Display = nullptr;
    m_Width = m_Height = 0;
}
