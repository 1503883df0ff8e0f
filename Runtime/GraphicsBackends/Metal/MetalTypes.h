#pragma once
// The records the device for the host's second GPU API shares with the shell
// and its tests: the render-surface record with its textures, the texture
// record of the texture-ID map, the process-wide context and render-pass
// state, and the host's answers the device asks through.
#include <atomic>
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDevice.h"

// A render surface: the base record, then the texture and the second texture
// (the single-sample resolve texture of a multisampled colour surface, or the
// stencil texture of a depth surface). Both are held with MTLRetain; records
// are plain data, so copies go through CopyRenderSurfaceDesc.
struct RenderSurfaceMetal : RenderSurfaceBase
{
    MTLTexture* texture;
    MTLTexture* secondTexture;
};

enum RenderSurfaceMetalFlags : uint32_t
{
    kSurfaceMetalMipmapped = 0x02,
    kSurfaceMetalSRGB = 0x04,
    kSurfaceMetalNoStorage = 0x40,
    kSurfaceMetalAutoMips = 0x80,
};

// Sampler settings of a texture: one byte each, compared byte-wise.
struct SamplerSettingsMetal
{
    uint8_t filter = 0;
    uint8_t wrap = 0;
    uint8_t anisotropy = 0;
    uint8_t flags = 0; // bit 0: the texture has mipmaps
};

// What the texture-ID map holds for a texture of this device.
struct TextureRecordMetal
{
    MTLTexture* texture; // retained
    uint8_t reserved[4];
    SamplerSettingsMetal sampler;
};

// The process-wide render-pass state.
enum RenderPassStateKindMetal : int
{
    kPassPending = 0,
    kPassOpen = 1,
    kPassEnded = 2,
};

struct RenderPassStateMetal
{
    RenderTargetSetup setup;
    RectInt viewport;
    RectInt scissor;
    int state = kPassPending;
};

// The host's answers (the shell fills them; the defaults are a stand-alone
// recording device, its own queue and no display).
struct MetalHostServices
{
    MTLDeviceRef (*getMetalDevice)();          // null: the host has none
    MTLBundle* (*getMetalBundle)();
    MTLCommandQueueRef (*getMetalCommandQueue)();
    void (*initMainDisplayRendering)();
    void (*startFrameRendering)();
    // The main display's colour and depth records; null when there is none.
    RenderSurfaceMetal* (*getMainDisplayColorBuffer)();
    RenderSurfaceMetal* (*getMainDisplayDepthBuffer)();
    // The shell's present (it may set targets, blit and present a drawable)
    // with the frame's statistics.
    void (*presentCallback)(const VelmoFrameStats& stats);
    int (*getPhysicalMemoryMB)();
    bool (*isSystemVersion81OrLater)();
    void (*getScreenSize)(int* width, int* height);
};

VELMO_SERVICE_RECORD(MetalHostServices,
                     VELMO_SLOT(MetalHostServices, getMetalDevice, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, getMetalBundle, kSlotOptional), // the device loads no library bundle
                     VELMO_SLOT(MetalHostServices, getMetalCommandQueue, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, initMainDisplayRendering, kSlotOptional), // the shell sets up its display itself
                     VELMO_SLOT(MetalHostServices, startFrameRendering, kSlotOptional), // the shell starts its frames itself
                     VELMO_SLOT(MetalHostServices, getMainDisplayColorBuffer, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, getMainDisplayDepthBuffer, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, presentCallback, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, getPhysicalMemoryMB, kSlotOptional), // empty: the device host's answer
                     VELMO_SLOT(MetalHostServices, isSystemVersion81OrLater, kSlotMetal),
                     VELMO_SLOT(MetalHostServices, getScreenSize, kSlotOptional)); // empty: the display records' sizes
MetalHostServices& GetMetalHostServices();
// Null entries take the stand-alone answer; null restores all of them.
void SetMetalHostServices(const MetalHostServices* services);

// The process-wide objects of the frame (one device per process).
struct MetalContext
{
    MTLDeviceRef device;
    MTLCommandBufferRef commandBuffer;    // none between frames
    MTLRenderCommandEncoderRef encoder;   // none when no pass is open
    std::atomic<int32_t> frameNumber{0};
    // Written by completion handlers on the completion thread.
    std::atomic<int32_t> lastCompletedFrame{0};
    enum
    {
        kDepthStencilDescriptor,
        kStencilDescriptor,
        kRenderPipelineDescriptor,
        kRenderPipelineColorAttachmentDescriptor,
        kRenderPassDescriptor,
        kRenderPassAttachmentDescriptor,
        kRenderPassColorAttachmentDescriptor,
        kRenderPassDepthAttachmentDescriptor,
        kRenderPassStencilAttachmentDescriptor,
        kSamplerDescriptor,
        kVertexDescriptor,
        kVertexAttributeDescriptor,
        kVertexBufferLayoutDescriptor,
        kTextureDescriptor,
        kDescriptorClassCount
    };
    MTLClass* classes[kDescriptorClassCount] = {};
    RenderSurfaceMetal backBufferColor;
    RenderSurfaceMetal backBufferDepth;
    RenderPassStateMetal pass;
};
MetalContext& GetMetalContext();
// Counts a descriptor made from the looked-up class.
void NoteDescriptorMade(int descriptorClass);
