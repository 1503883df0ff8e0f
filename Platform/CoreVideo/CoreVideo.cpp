/*
 * Creates pixel buffers in plain memory and the texture caches that make GL or Metal textures for
 * them, all handed back as shared references. Each creator clears *out before checking its
 * arguments and fills it only on success. The openGLES flag set when a cache is made decides which
 * of the two texture functions accepts it. A texture holds a reference to its image, so the buffer
 * outlives the caller's own reference.
 */
#include "Platform/CoreVideo/CoreVideo.h"

#include <GLES3/gl3.h>

namespace
{
bool s_FailCache = false;

// Reading the flag also clears it, so one arming fails one creation, whichever of the two cache
// creators runs next.
bool TakeFailure(bool& flag)
{
    const bool fail = flag;
    flag = false;
    return fail;
}
}

void CVStandInFailNextCacheCreation() { s_FailCache = true; }

CVReturn CVPixelBufferCreate(int width, int height, uint32_t pixelFormat, const CVPixelBufferAttributes& attributes,
                             CVPixelBufferRef* out)
{
    *out = nullptr;
    // Sizes must be positive here because the casts to size_t below would turn -1 into a huge
    // count.
    if (width <= 0 || height <= 0 || pixelFormat != kCVPixelFormatType_32BGRA)
        return kCVReturnError;
    auto buffer = std::make_shared<CVPixelBuffer>();
    buffer->attributes = attributes;
    // The arguments win over the format and size in the caller's attributes; the compatibility
    // flags pass through unchanged.
    buffer->attributes.pixelFormat = pixelFormat;
    buffer->attributes.width = width;
    buffer->attributes.height = height;
    // Four bytes a pixel, zero filled and without row padding: 4 by 2 pixels take 32 bytes.
    buffer->bytes.resize(size_t(width) * size_t(height) * 4);
    *out = buffer;
    return kCVReturnSuccess;
}

CVCacheTexture::~CVCacheTexture()
{
    // Metal textures keep name 0 and make no GL call; a GL one needs its context current when the
    // last reference goes.
    if (glName != 0)
        glDeleteTextures(1, &glName);
}

CVReturn CVOpenGLESTextureCacheCreate(void* context, CVTextureCacheRef* out)
{
    *out = nullptr;
    if (TakeFailure(s_FailCache) || context == nullptr)
        return kCVReturnError;
    auto cache = std::make_shared<CVTextureCache>();
    cache->openGLES = true;
    cache->glContext = context;
    *out = cache;
    return kCVReturnSuccess;
}

CVReturn CVMetalTextureCacheCreate(const MTLDeviceRef& device, CVTextureCacheRef* out)
{
    *out = nullptr;
    if (TakeFailure(s_FailCache) || device == nullptr)
        return kCVReturnError;
    auto cache = std::make_shared<CVTextureCache>();
    cache->metalDevice = device;
    *out = cache;
    return kCVReturnSuccess;
}

void CVTextureCacheFlush(const CVTextureCacheRef& cache, int)
{
    if (cache != nullptr)
        ++cache->flushes;
}

CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                      uint32_t target, uint32_t internalFormat, int width,
                                                      int height, uint32_t, uint32_t type, int plane,
                                                      CVCacheTextureRef* out)
{
    *out = nullptr;
    if (cache == nullptr || !cache->openGLES || image == nullptr || plane != 0)
        return kCVReturnError;
    auto texture = std::make_shared<CVCacheTexture>();
    texture->image = image;
    GLint previous = 0;
    // The 2D binding is read before the new texture is bound and put back afterwards, so the
    // caller's texture stays bound.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture->glName);
    glBindTexture(target, texture->glName);
    // The host shares the buffer's memory; here the texture has storage of its own.
    glTexImage2D(target, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (glGetError() != GL_NO_ERROR)
        return kCVReturnError; // the texture goes with the reference
    *out = texture;
    return kCVReturnSuccess;
}

CVReturn CVMetalTextureCacheCreateTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                   int pixelFormat, int width, int height, int plane,
                                                   CVCacheTextureRef* out)
{
    *out = nullptr;
    // A GL cache has no metalDevice, so it must be refused before NewTexture is called through
    // that pointer.
    if (cache == nullptr || cache->openGLES || image == nullptr || plane != 0)
        return kCVReturnError;
    auto texture = std::make_shared<CVCacheTexture>();
    texture->image = image;
    MTLTextureDescriptor descriptor;
    descriptor.pixelFormat = pixelFormat;
    descriptor.width = width;
    descriptor.height = height;
    texture->metalTexture = cache->metalDevice->NewTexture(descriptor);
    *out = texture;
    return kCVReturnSuccess;
}
