/*
 * Keeps compiled GLSL programs under integer keys, so a test can switch programs between draws on
 * the current main-thread device. Add compiles and stores; Bind finds the entry, copies its vertex
 * inputs to the caller and sets the pass. Add, Bind and ReadActiveTarget cast that device to
 * GfxDeviceGLES, so a GLES device must be installed before they are called.
 */
#include "Runtime/Meshes/Tests/MeshMesaPrograms.h"

#include <map>
#include <string>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

struct MeshMesaPrograms::Impl
{
    struct Entry
    {
        std::unique_ptr<GpuProgramParameterList> list;
        std::unique_ptr<GlslGpuProgramGLES> program;
        ProgramVertexInputs inputs;
    };
    std::map<int, Entry> entries;
};

MeshMesaPrograms::MeshMesaPrograms() : m_Impl(std::make_unique<Impl>()) {}

MeshMesaPrograms::~MeshMesaPrograms() = default;

bool MeshMesaPrograms::Add(int key, const char* glsl)
{
    Impl::Entry& entry = m_Impl->entries[key];
    entry.list = std::make_unique<GpuProgramParameterList>();
    GfxDeviceGLES& device = static_cast<GfxDeviceGLES&>(GetGfxDevice());
    entry.program = std::make_unique<GlslGpuProgramGLES>(device, glsl, "MeshTest", *entry.list, entry.inputs);
    // A program that fails to compile stays in the map, which is why Bind asks IsSupported again.
    return entry.program->IsSupported();
}

bool MeshMesaPrograms::Bind(int key, ChannelAssigns& channels)
{
    auto it = m_Impl->entries.find(key);
    if (it == m_Impl->entries.end() || !it->second.program->IsSupported())
        return false;
    // Reached only on success, so a false return leaves the caller's channels and the bound pass
    // as they were.
    static_cast<ProgramVertexInputs&>(channels) = it->second.inputs;
    GpuProgramsOfPass pass;
    pass.programs[kShaderVertex] = it->second.program.get();
    pass.parameters[kShaderVertex] = it->second.list.get();
    static_cast<GfxDeviceGLES&>(GetGfxDevice()).SetShadersThreadable(pass);
    return true;
}

void MeshMesaPrograms::SetNeutralStates()
{
    GfxDevice& device = GetGfxDevice();
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = 8;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxRasterState raster;
    raster.cullMode = 0;
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetBlendState(device.CreateBlendState(GfxBlendState()));
}

std::vector<uint8_t> MeshMesaPrograms::ReadActiveTarget(int width, int height)
{
    GfxDeviceGLES& device = static_cast<GfxDeviceGLES&>(GetGfxDevice());
    // Applied before ActiveFramebuffer is asked, so the bytes come from the target set last.
    device.RenderTargets().ApplyPendingRenderTarget();
    // Rows are packed from the bottom up: at width 64, pixel (2, 1) starts at byte (64 + 2) * 4 =
    // 264.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    device.Api().BindFramebufferGL(1, device.RenderTargets().ActiveFramebuffer());
    device.Api().ReadPixelsGL(0, 0, width, height, pixels.data());
    return pixels;
}
