/*
 * Holds the single capability record, gives it cautious defaults, derives the rendering paths from
 * it and checks the driver's version. The derived flags are computed from the other fields, so
 * finalising has to follow the back end's filling of the record and be repeated if those fields
 * change or the record is reset.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cstdio>
#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace
{
GraphicsCapabilities s_GraphicsCaps;

// The format must take the GPU name first, then the two version numbers; one that uses just the
// name is fine, since surplus arguments are ignored. A text beyond 511 characters is cut off but
// still terminated.
core_string FormatRequirement(const char* format, const GraphicsCapabilities& caps)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, caps.rendererString.c_str(), caps.majorVersion, caps.minorVersion);
    return core_string(buffer);
}
}

GraphicsCapabilities::GraphicsCapabilities()
{
    // These arrays have no initialisers in the class, so they would hold indeterminate values if
    // this constructor did not fill them.
    for (int i = 0; i < kTextureFormatCount; ++i)
        supportsTextureFormat[i] = i >= 2 && i <= 23;
    for (int i = 0; i < kRenderTextureFormatCount; ++i)
        supportsRenderTextureFormat[i] = i == 7 || i == 9;
    for (int i = 0; i < kRenderTextureFormatCount; ++i)
        renderTextureFormatMaxSamples[i] = 1;
    std::memset(backEndTable, 0xFF, sizeof(backEndTable));
}

GraphicsCapabilities& GetGraphicsCapabilities()
{
    return s_GraphicsCaps;
}

void ResetGraphicsCapabilities()
{
    // Overwrites the object in place, so references obtained earlier from GetGraphicsCapabilities
    // stay valid and see the defaults.
    s_GraphicsCaps = GraphicsCapabilities();
}

void FinalizeGraphicsCapabilities(GraphicsCapabilities& caps, int physicalMemoryMB)
{
    const bool flags = caps.supportsRenderTextures && caps.supportsRenderTextureFormat[1] && caps.hasStencil &&
                       caps.hasRenderTargetStencil;
    const bool enoughMemory = physicalMemoryMB == 0 || physicalMemoryMB >= 450;
    // With shader level 30 and all flags set, 450 MB passes, 449 MB fails, and an unknown size of
    // 0 passes.
    caps.supportsRenderingPath2 = caps.shaderLevel >= 30 && flags && enoughMemory;
    // Deferred shading draws its four geometry buffers in one pass.
    caps.supportsRenderingPath3 = caps.supportsRenderingPath2 && caps.maxMRTs >= 4;
}

void FinalizeGraphicsCapabilities(GraphicsCapabilities& caps)
{
    FinalizeGraphicsCapabilities(caps, GetGfxHostServices().getPhysicalMemoryMB());
}

core_string CheckRequiredGraphicsAPI(const GraphicsCapabilities& caps, int renderer)
{
    // Packs the version into one number for comparing: 3.1 becomes 31, so "> 30" means 3.1 or
    // newer and "> 29" means 3.0 or newer.
    const int version = caps.majorVersion * 10 + caps.minorVersion;
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
    {
        switch (caps.level)
        {
            case 3:
            case 4:
                if (version > 30)
                    return core_string();
                return FormatRequirement(
                    "OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", caps);
            case 1:
                if (version > 19)
                    return core_string();
                return FormatRequirement(
                    "OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", caps);
            case 2:
                if (version > 29)
                    return core_string();
                // A version of 0 means none was recorded, so the message leaves the numbers out
                // instead of showing 0.0.
                if (version == 0)
                    return FormatRequirement("Your GPU (%s) or driver doesn't support OpenGL ES 3", caps);
                return FormatRequirement(
                    "OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", caps);
            default:
                return core_string();
        }
    }
    if (renderer == kGfxRendererOpenGLCore && version <= 31)
        return FormatRequirement("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i",
                                 caps);
    return core_string();
}

core_string CheckRequiredGraphicsAPI(const GraphicsCapabilities& caps)
{
    return CheckRequiredGraphicsAPI(caps, GetGfxRendererForChecks());
}
