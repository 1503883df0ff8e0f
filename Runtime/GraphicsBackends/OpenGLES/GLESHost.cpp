#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"

#include <EGL/egl.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/GLES/HeadlessGLContext.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
HeadlessGLContext* s_Display = nullptr;
int s_Width = 640;
int s_Height = 480;

bool StandInInit(int apiVersion)
{
    (void)apiVersion; // the stand-in's context is OpenGL ES 3.x, which serves both
    if (s_Display == nullptr)
        s_Display = new HeadlessGLContext();
    // The object outlives a failed Create, so a later call that finds it still not created tries
    // again with the size set by then.
    if (!s_Display->IsCreated())
    {
        std::string error;
        if (!s_Display->Create(s_Width, s_Height, &error))
        {
            PrintfConsole("OPENGL LOG: no display context: %s\n", error.c_str());
            return false;
        }
    }
    return s_Display->MakeCurrent();
}
void StandInMakeCurrent()
{
    if (s_Display != nullptr && s_Display->IsCreated())
        s_Display->MakeCurrent();
}
void StandInClearCurrent()
{
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
void StandInPresent() {}
void StandInRelease() {}
void* StandInContextHandle() { return eglGetCurrentContext(); }

const GLESHost kStandIn = {&StandInInit, &StandInMakeCurrent, &StandInClearCurrent,
                           &StandInPresent, &StandInRelease, &StandInContextHandle};
GLESHost s_Host = kStandIn;
}

GLESHost& GetGLESHost() { return s_Host; }

void SetGLESHost(const GLESHost* host)
{
    s_Host = kStandIn;
    if (host == nullptr)
        return;
    if (host->initMainContext) s_Host.initMainContext = host->initMainContext;
    if (host->makeMainContextCurrent) s_Host.makeMainContextCurrent = host->makeMainContextCurrent;
    if (host->clearCurrentContext) s_Host.clearCurrentContext = host->clearCurrentContext;
    if (host->presentMainDisplay) s_Host.presentMainDisplay = host->presentMainDisplay;
    if (host->releaseMainDisplayBuffers) s_Host.releaseMainDisplayBuffers = host->releaseMainDisplayBuffers;
    if (host->currentContextHandle) s_Host.currentContextHandle = host->currentContextHandle;
}

void SetGLESDisplaySize(int width, int height)
{
    s_Width = width;
    s_Height = height;
}

