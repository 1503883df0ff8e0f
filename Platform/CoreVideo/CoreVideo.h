#pragma once
// Stand-in for pixel buffers shared between video, camera and the GPU, and
// the texture caches that make GPU textures over them. Objects are shared
// (strong references). Calls answer a status (0 success) like the host's.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Metal/Metal.h"

typedef int32_t CVReturn;
enum
{
    kCVReturnSuccess = 0,
    kCVReturnError = -6660,
    kCVPixelFormatType_32BGRA = 0x42475241,
};

struct CVPixelBufferAttributes
{
    uint32_t pixelFormat = 0;
    int width = 0, height = 0;
    bool metalCompatible = false;
    bool openGLESCompatible = false;
    bool ioSurfaceBacked = false; // an (empty) IOSurface properties dictionary was given
};

struct CVPixelBuffer
{
    CVPixelBufferAttributes attributes;
    std::vector<uint8_t> bytes;
};
typedef std::shared_ptr<CVPixelBuffer> CVPixelBufferRef;

CVReturn CVPixelBufferCreate(int width, int height, uint32_t pixelFormat, const CVPixelBufferAttributes& attributes,
                             CVPixelBufferRef* out);

// A cache texture: a GL texture name (OpenGL ES caches) or a texture of the
// other API; deleting the last reference of a GL one deletes its texture.
struct CVCacheTexture
{
    CVPixelBufferRef image;
    uint32_t glName = 0;
    MTLTextureRef metalTexture;
    ~CVCacheTexture();
};
typedef std::shared_ptr<CVCacheTexture> CVCacheTextureRef;

struct CVTextureCache
{
    bool openGLES = false; // else the other API
    void* glContext = nullptr;
    MTLDeviceRef metalDevice;
    int flushes = 0;
};
typedef std::shared_ptr<CVTextureCache> CVTextureCacheRef;

// Makes the next cache creation fail with kCVReturnError (tests).
void CVStandInFailNextCacheCreation();

CVReturn CVOpenGLESTextureCacheCreate(void* context, CVTextureCacheRef* out);
CVReturn CVMetalTextureCacheCreate(const MTLDeviceRef& device, CVTextureCacheRef* out);
void CVTextureCacheFlush(const CVTextureCacheRef& cache, int options);
// GL: needs a current context; the texture gets the buffer's size and the
// given internal format (a GL_RGBA storage here).
CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                      uint32_t target, uint32_t internalFormat, int width,
                                                      int height, uint32_t format, uint32_t type, int plane,
                                                      CVCacheTextureRef* out);
CVReturn CVMetalTextureCacheCreateTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                   int pixelFormat, int width, int height, int plane,
                                                   CVCacheTextureRef* out);
