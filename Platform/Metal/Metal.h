#pragma once
// Stand-in for the host's second GPU API and its layer: devices, command
// queues and buffers, textures from descriptors, the layer that hands out a
// drawable per frame. Objects are shared (strong references) and record what
// was asked of them; nothing is drawn. Main thread only.
#include <memory>
#include <string>
#include <vector>

enum
{
    MTLPixelFormatBGRA8Unorm = 80,
    MTLPixelFormatBGRA8Unorm_sRGB = 81,
    MTLPixelFormatDepth32Float = 252,
    MTLPixelFormatStencil8 = 253,
    MTLTextureType2D = 2,
    MTLTextureType2DMultisample = 4,
};

struct MTLTextureDescriptor
{
    int textureType = MTLTextureType2D;
    int pixelFormat = MTLPixelFormatBGRA8Unorm;
    int width = 1, height = 1, depth = 1;
    int mipmapLevelCount = 1, arrayLength = 1, sampleCount = 1;
};

struct MTLTexture
{
    MTLTextureDescriptor descriptor;
    std::string label;
};
typedef std::shared_ptr<MTLTexture> MTLTextureRef;

struct MTLDrawable
{
    MTLTextureRef texture;
};
typedef std::shared_ptr<MTLDrawable> MTLDrawableRef;

struct MTLCommandBuffer
{
    std::vector<MTLDrawableRef> presentedDrawables;
    bool committed = false;
    void PresentDrawable(const MTLDrawableRef& drawable) { presentedDrawables.push_back(drawable); }
    void Commit() { committed = true; }
};
typedef std::shared_ptr<MTLCommandBuffer> MTLCommandBufferRef;

struct MTLDevice;
struct MTLCommandQueue
{
    MTLDevice* device = nullptr;
    std::vector<MTLCommandBufferRef> buffers;
    MTLCommandBufferRef NewCommandBuffer();
};
typedef std::shared_ptr<MTLCommandQueue> MTLCommandQueueRef;

struct MTLDevice
{
    int texturesMade = 0;
    std::shared_ptr<MTLCommandQueue> NewCommandQueue();
    MTLTextureRef NewTexture(const MTLTextureDescriptor& descriptor);
};
typedef std::shared_ptr<MTLDevice> MTLDeviceRef;

// The layer of a view that shows the API's drawables.
struct CAMetalLayer
{
    bool presentsWithTransaction = true;
    bool drawsAsynchronously = false;
    float backgroundColor[4] = {0, 0, 0, 0};
    MTLDeviceRef device;
    int pixelFormat = MTLPixelFormatBGRA8Unorm;
    bool framebufferOnly = true;
    int drawableWidth = 0, drawableHeight = 0;
    // Tests take drawables away (a frame without one) or leave them textureless.
    bool drawablesAvailable = true;
    bool drawablesHaveTexture = true;
    int drawablesHandedOut = 0;
    // Null when none can be had.
    MTLDrawableRef NextDrawable();
};
typedef std::shared_ptr<CAMetalLayer> CAMetalLayerRef;

// The system's default device (one per process).
MTLDeviceRef MTLCreateSystemDefaultDevice();
