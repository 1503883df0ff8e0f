#include "Platform/Metal/Metal.h"

MTLCommandBufferRef MTLCommandQueue::NewCommandBuffer()
{
    buffers.push_back(std::make_shared<MTLCommandBuffer>());
    return buffers.back();
}

std::shared_ptr<MTLCommandQueue> MTLDevice::NewCommandQueue()
{
    auto queue = std::make_shared<MTLCommandQueue>();
    queue->device = this;
    return queue;
}

MTLTextureRef MTLDevice::NewTexture(const MTLTextureDescriptor& descriptor)
{
    ++texturesMade;
    auto texture = std::make_shared<MTLTexture>();
    texture->descriptor = descriptor;
    return texture;
}

MTLDrawableRef CAMetalLayer::NextDrawable()
{
    if (!drawablesAvailable)
        return nullptr;
    ++drawablesHandedOut;
    auto drawable = std::make_shared<MTLDrawable>();
    if (drawablesHaveTexture)
    {
        drawable->texture = std::make_shared<MTLTexture>();
        drawable->texture->descriptor.pixelFormat = pixelFormat;
        drawable->texture->descriptor.width = drawableWidth;
        drawable->texture->descriptor.height = drawableHeight;
    }
    return drawable;
}

MTLDeviceRef MTLCreateSystemDefaultDevice()
{
    static MTLDeviceRef device = std::make_shared<MTLDevice>();
    return device;
}
