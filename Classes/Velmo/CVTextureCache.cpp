// Texture caches over shared pixel buffers for the rendering API chosen at
// launch.
#include <GLES3/gl3.h>
// After gl3.h, which defines what it needs.
#include <GLES2/gl2ext.h>

#include <cstdio>

#include "Classes/Velmo/DisplaySurface.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSAssertionHandler.h"

namespace
{
const char kSourceFile[] = "Classes/Velmo/CVTextureCache";
// Asked afresh on each call; a cache, its pixel buffers and its textures must all be made under
// the same answer.
bool UsesMetal() { return VelmoSelectedRenderingAPI() == apiMetal; }
}

// On OpenGL ES the cache belongs to the context that is current during this call, so that context
// must be set beforehand. A failure is printed and comes back as null.
CVTextureCacheRef CVTextureCacheCreateForAPI()
{
    CVTextureCacheRef cache;
    const CVReturn status = UsesMetal() ? CVMetalTextureCacheCreate(VelmoGetMetalDevice(), &cache)
                                        : CVOpenGLESTextureCacheCreate(VelmoGetCurrentEAGLContext(), &cache);
    if (status != kCVReturnSuccess)
    {
        std::printf("Error at CVOpenGLESTextureCacheCreate: %d\n", int(status));
        return nullptr;
    }
    return cache;
}

// Lets the cache recycle textures whose last outside reference is gone; those still held are
// unaffected.
void CVTextureCacheFlushForAPI(const CVTextureCacheRef& cache) { CVTextureCacheFlush(cache, 0); }

// Makes a texture over the image's own memory, without copying pixels. The image must hold 32-bit
// BGRA: OpenGL ES names that order in the source format and keeps GL_RGBA as the internal one,
// while Metal has a single BGRA format. Width and height are in pixels, and the 0 after them
// selects the first plane.
CVCacheTextureRef CVTextureCacheTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                 int width, int height)
{
    CVCacheTextureRef texture;
    const CVReturn status =
        UsesMetal() ? CVMetalTextureCacheCreateTextureFromImage(cache, image, MTLPixelFormatBGRA8Unorm, width, height, 0,
                                                                &texture)
                    : CVOpenGLESTextureCacheCreateTextureFromImage(cache, image, GL_TEXTURE_2D, GL_RGBA, width, height,
                                                                   GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &texture);
    if (status != kCVReturnSuccess)
    {
        std::printf("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", int(status));
        return nullptr;
    }
    return texture;
}

// Gives 0 for a null texture. A call under Metal is a caller's mistake and is reported as an
// assertion failure.
uint32_t GetGLTextureFromCVTextureCache(const CVCacheTextureRef& texture)
{
    if (UsesMetal())
    {
        NSHandleFailureInMethod("GetGLTextureFromCVTextureCache", kSourceFile, __LINE__,
                                "VelmoSelectedRenderingAPI() != apiMetal");
        return 0;
    }
    return texture != nullptr ? texture->glName : 0;
}

// The counterpart for Metal, with null in place of 0; the result is a reference of its own to the
// texture object.
MTLTextureRef GetMetalTextureFromCVTextureCache(const CVCacheTextureRef& texture)
{
    if (!UsesMetal())
    {
        NSHandleFailureInMethod("GetMetalTextureFromCVTextureCache", kSourceFile, __LINE__,
                                "VelmoSelectedRenderingAPI() == apiMetal");
        return nullptr;
    }
    return texture != nullptr ? texture->metalTexture : nullptr;
}

CVPixelBufferRef CreateBGRAPixelBuffer(int width, int height)
{
    CVPixelBufferAttributes attributes;
    attributes.pixelFormat = kCVPixelFormatType_32BGRA;
    attributes.width = width;
    attributes.height = height;
    // Exactly one of the two compatibility flags is set, following the selected API.
    attributes.metalCompatible = UsesMetal();
    attributes.openGLESCompatible = !UsesMetal();
    // Texture caches can share only buffers backed by an IOSurface.
    attributes.ioSurfaceBacked = true;
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, attributes, &buffer);
    return buffer;
}

// Whatever is rendered into the returned texture lands in the memory of pixelBuffer, which the
// caller receives alongside it for reading the result.
CVCacheTextureRef CreateTargetTextureFromCVTextureCache(const CVTextureCacheRef& cache, int width, int height,
                                                        CVPixelBufferRef* pixelBuffer)
{
    *pixelBuffer = CreateBGRAPixelBuffer(width, height);
    return CVTextureCacheTextureFromImage(cache, *pixelBuffer, width, height);
}
