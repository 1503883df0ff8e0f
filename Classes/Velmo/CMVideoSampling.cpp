/*
 * Wraps the image of a video sample as a texture of the selected rendering API.
 * CMVideoSamplingInit makes the cache, each new sample replaces the image and texture held in the
 * CMVideoSampling, and CMVideoSamplingRelease drops all three. A returned handle is borrowed: it
 * is good only while the struct still holds that cache texture.
 */
#include "Classes/Velmo/CMVideoSampling.h"

#include <GLES3/gl3.h>

#include "Classes/Velmo/DisplaySurface.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"

namespace
{
const char kSourceFile[] = "Classes/Velmo/CMVideoSampling";
}

intptr_t GetAPITextureFromCVTextureCache(const CVCacheTextureRef& texture)
{
    if (texture == nullptr)
        return 0;
    // The Metal handle is a bare pointer that adds no reference; the cache texture keeps the
    // object alive.
    if (VelmoSelectedRenderingAPI() == apiMetal)
        return reinterpret_cast<intptr_t>(GetMetalTextureFromCVTextureCache(texture).get());
    return static_cast<intptr_t>(GetGLTextureFromCVTextureCache(texture));
}

void CMVideoSamplingInit(CMVideoSampling* sampling)
{
    sampling->cvTextureCache = nullptr;
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvImageBuffer = nullptr;
    // Null when creation fails; later samples then yield handle 0 but still report their size.
    sampling->cvTextureCache = CVTextureCacheCreateForAPI();
}

void CMVideoSamplingRelease(CMVideoSampling* sampling)
{
    sampling->cvImageBuffer = nullptr;
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvTextureCache = nullptr;
}

intptr_t CMVideoSamplingTextureFromSampleBuffer(CMVideoSampling* sampling, const CMSampleBufferRef& buffer,
                                               size_t* outWidth, size_t* outHeight)
{
    // A null sample, or one without an image, gives size 0 x 0 and handle 0, and the previous
    // texture is still dropped below.
    sampling->cvImageBuffer = buffer != nullptr ? buffer->imageBuffer : nullptr;
    const int width = sampling->cvImageBuffer ? sampling->cvImageBuffer->attributes.width : 0;
    const int height = sampling->cvImageBuffer ? sampling->cvImageBuffer->attributes.height : 0;
    *outWidth = static_cast<size_t>(width);
    *outHeight = static_cast<size_t>(height);
    if (sampling->cvTextureCacheTexture)
    {
        // The reference goes first, because a flush recycles only textures that nobody holds any
        // more.
        sampling->cvTextureCacheTexture = nullptr;
        CVTextureCacheFlushForAPI(sampling->cvTextureCache);
    }
    if (sampling->cvTextureCache && sampling->cvImageBuffer)
        sampling->cvTextureCacheTexture = CVTextureCacheTextureFromImage(sampling->cvTextureCache, sampling->cvImageBuffer, width, height);
    const intptr_t handle = GetAPITextureFromCVTextureCache(sampling->cvTextureCacheTexture);
    const int api = VelmoSelectedRenderingAPI();
    // A cache texture has no mipmaps, while OpenGL ES's default minifying filter expects them, so
    // without these settings it would be incomplete. Clamping is what OpenGL ES 2 demands for
    // sizes that are not powers of two.
    if (handle != 0 && (api == apiOpenGLES2 || api == apiOpenGLES3))
    {
        const GLuint name = static_cast<GLuint>(handle);
        glBindTexture(GL_TEXTURE_2D, name);
        CheckGLError(kSourceFile, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        CheckGLError(kSourceFile, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        CheckGLError(kSourceFile, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        CheckGLError(kSourceFile, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        CheckGLError(kSourceFile, __LINE__);
        // The previous binding is not restored: the active texture unit is left with no 2D
        // texture.
        glBindTexture(GL_TEXTURE_2D, 0);
        CheckGLError(kSourceFile, __LINE__);
    }
    return handle;
}

intptr_t CMVideoSamplingLastTexture(CMVideoSampling* sampling)
{
    return GetAPITextureFromCVTextureCache(sampling->cvTextureCacheTexture);
}
