/*
 * Brings up a GfxDeviceGLES, installs it as the main-thread device and drives one 64 x 64 frame at
 * a time for mesh tests. The constructor sets global services, capabilities and GLES options
 * before Init, and the destructor returns them to defaults. A draw runs BeginDraw, the caller's
 * own draw calls, ReadBack, then EndDraw; the pixels stay in m_Pixels after the frame ends.
 * BeginDraw, the blit and the read-back dereference the device unchecked, so IsOpen must be true
 * first.
 */
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"

#include <memory>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

namespace
{
int NoAPI() { return 0; }
}

struct MeshMesaDevice::Impl
{
    GfxDeviceGLES* device = nullptr;
    std::string error;
    // Declared before the program built with it, so member destruction drops the program first.
    std::unique_ptr<GpuProgramParameterList> list;
    ChannelAssigns channels;
    std::unique_ptr<GlslGpuProgramGLES> program;
    // True from a successful BeginDraw until EndDraw, which makes a repeated EndDraw harmless.
    bool inFrame = false;
};

MeshMesaDevice::MeshMesaDevice() : m_Impl(new Impl())
{
    // The destructor leaves the registry in place, so a second device in the same process finds it
    // already created.
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &NoAPI;
    SetGfxHostServices(&services);
    ResetGraphicsCapabilities();
    GetGLESOptions() = GLESOptions();
    GetGLESOptions().checkErrors = true;
    SetGLESDisplaySize(64, 64);
    m_Impl->device = VELMO_NEW(GfxDeviceGLES, kMemGfxDevice)();
    if (!m_Impl->device->Init(3))
    {
        // The message is copied out before the device it comes from is deleted; the null pointer
        // is then what IsOpen reports.
        m_Impl->error = m_Impl->device->GetInitError();
        VELMO_DELETE(m_Impl->device, kMemGfxDevice);
        m_Impl->device = nullptr;
        return;
    }
    SetMainThreadGfxDevice(m_Impl->device);
    ClearMeshVertexDeclarationCaches();
}

MeshMesaDevice::~MeshMesaDevice()
{
    // Order matters: the open frame ends first, the program and its list go while their device
    // still exists, and the main-thread pointer is cleared before the delete.
    EndDraw();
    m_Impl->program.reset();
    m_Impl->list.reset();
    if (m_Impl->device != nullptr)
    {
        SetMainThreadGfxDevice(nullptr);
        VELMO_DELETE(m_Impl->device, kMemGfxDevice);
    }
    ClearMeshVertexDeclarationCaches();
    GetGLESOptions() = GLESOptions();
    SetGfxHostServices(nullptr);
    ResetGraphicsCapabilities();
    delete m_Impl;
}

bool MeshMesaDevice::IsOpen() const { return m_Impl->device != nullptr; }
std::string MeshMesaDevice::GetError() const { return m_Impl->error; }
const ChannelAssigns& MeshMesaDevice::GetChannels() const { return m_Impl->channels; }
uint32_t MeshMesaDevice::GetReadChannels() const { return m_Impl->channels.channelMask; }
int MeshMesaDevice::GetGLErrorCount() const { return m_Impl->device != nullptr ? m_Impl->device->Api().GetErrorCount() : 0; }

bool MeshMesaDevice::BeginDraw(const char* glsl)
{
    GfxDeviceGLES& device = *m_Impl->device;
    EndDraw();
    m_Impl->program.reset();
    m_Impl->list = std::make_unique<GpuProgramParameterList>();
    ProgramVertexInputs inputs;
    m_Impl->program = std::make_unique<GlslGpuProgramGLES>(device, glsl, "MeshTest", *m_Impl->list, inputs);
    // No frame has started at this point, so a later EndDraw does nothing, and channels still
    // describe the last program that compiled.
    if (!m_Impl->program->IsSupported())
        return false;
    static_cast<ProgramVertexInputs&>(m_Impl->channels) = inputs;

    device.BeginFrame();
    m_Impl->inFrame = true;
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = 8;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxRasterState raster;
    raster.cullMode = 0;
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetBlendState(device.CreateBlendState(GfxBlendState()));
    device.SetViewport(RectInt{0, 0, 64, 64});
    device.SetProjectionMatrix(Matrix4x4f::identity);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    GpuProgramsOfPass pass;
    // The source holds both stages, so the one program goes in the vertex slot alone.
    pass.programs[kShaderVertex] = m_Impl->program.get();
    pass.parameters[kShaderVertex] = m_Impl->list.get();
    device.SetShadersThreadable(pass);
    device.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    return true;
}

void MeshMesaDevice::BlitToBackBuffer(uint32_t texture)
{
    GfxDeviceGLES& device = *m_Impl->device;
    RenderTargetSetup back;
    back.color[0] = device.GetBackBufferColorSurface();
    back.colorCount = 1;
    device.SetRenderTargets(back);
    device.SetViewport(RectInt{0, 0, 64, 64});
    device.BlitTexture(texture);
}

void MeshMesaDevice::ReadBack()
{
    GfxDeviceGLES& device = *m_Impl->device;
    // A render target change can still be pending; it is applied before the default framebuffer is
    // bound by hand.
    device.RenderTargets().ApplyPendingRenderTarget();
    // 64 * 64 * 4 = 16384 bytes, zeroed so that no pixels of an earlier read-back remain.
    m_Pixels.assign(64 * 64 * 4, 0);
    device.Api().BindFramebufferGL(1, device.RenderTargets().DefaultFramebuffer());
    device.Api().ReadPixelsGL(0, 0, 64, 64, m_Pixels.data());
}

void MeshMesaDevice::EndDraw()
{
    if (m_Impl->inFrame)
        m_Impl->device->EndFrame();
    m_Impl->inFrame = false;
}
