#pragma once
// What the OpenGL ES device asks of the display it runs on: take over the
// shell's GL context, make it current or release it, present, and release the
// main display's buffers. The default host is the display stand-in, an EGL
// context without a window (HeadlessGLContext) whose offscreen framebuffer is
// the default framebuffer; tests install their own over such a context.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"

struct GLESHost
{
    // Creates or adopts the main context (apiVersion 2 or 3) and makes it
    // current. False when no context can be had.
    bool (*initMainContext)(int apiVersion);
    void (*makeMainContextCurrent)();
    void (*clearCurrentContext)();
    void (*presentMainDisplay)();
    void (*releaseMainDisplayBuffers)();
    // The context handle the device keys its context records by.
    void* (*currentContextHandle)();
};

// The shell fills it; an entry it leaves empty takes the display stand-in's.
VELMO_SERVICE_RECORD(GLESHost,
                     VELMO_SLOT(GLESHost, initMainContext, kSlotHost),
                     VELMO_SLOT(GLESHost, makeMainContextCurrent, kSlotHost),
                     VELMO_SLOT(GLESHost, clearCurrentContext, kSlotHost),
                     VELMO_SLOT(GLESHost, presentMainDisplay, kSlotHost),
                     VELMO_SLOT(GLESHost, releaseMainDisplayBuffers, kSlotHost),
                     VELMO_SLOT(GLESHost, currentContextHandle, kSlotHost));

GLESHost& GetGLESHost();
// Null entries take the display stand-in's; null restores it whole.
void SetGLESHost(const GLESHost* host);
// The stand-in display's size, used when it creates its context.
void SetGLESDisplaySize(int width, int height);
