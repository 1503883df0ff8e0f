#include "Runtime/RenderLoops/RenderingCommandBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/CommandBufferLayout.h"
#include "Runtime/RenderLoops/CommandBufferMesh.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace L = RenderCommandLayout;

namespace
{
const int kBuiltinTypeFirst = 1;
const int kBuiltinTypeLast = 14;
const uint32_t kNoPreviousCommand = 16;

template<class T>
T Read(const uint8_t* command, uint32_t offset)
{
    T value;
    std::memcpy(&value, command + offset, sizeof(T));
    return value;
}

Matrix4x4f ReadMatrix(const uint8_t* command, uint32_t offset)
{
    Matrix4x4f matrix;
    std::memcpy(matrix.GetPtr(), command + offset, sizeof(float) * 16);
    return matrix;
}

template<class T>
T* Resolve(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return dynamic_cast<T*>(DereferenceInstanceID(instanceID));
}

void LogOnce(int mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogOnce(int mode, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMessageOnce(text, mode);
}

// Which passes a command draws: every pass for -1, else the one index.
bool PassRange(Material& material, int pass, const char* commandName, int& first, int& end)
{
    const int count = material.GetPassCount();
    if (pass == -1)
    {
        first = 0;
        end = count;
        return true;
    }
    if (pass < 0 || pass >= count)
    {
        LogOnce(kLogModeError, "RenderingCommandBuffer: invalid pass index %i in %s", pass, commandName);
        return false;
    }
    first = pass;
    end = pass + 1;
    return true;
}

int ActiveSubShader(Material& material)
{
    Shader* shader = material.GetShader();
    const Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->GetActiveSubShaderIndex() : 0;
}

bool ApplyPass(Material& material, int pass, ShaderPassContext& context, ChannelAssigns& channels)
{
    const ProgramVertexInputs* inputs = material.SetPass(pass, context, ActiveSubShader(material));
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}

DepthBufferFormat DepthFormatFromBits(int bits)
{
    if (bits <= 0)
        return kDepthFormatNone;
    return bits <= 16 ? kDepthFormat16 : kDepthFormat24;
}

std::set<RenderPluginEventCallback>& PluginCallbacks()
{
    static std::set<RenderPluginEventCallback> callbacks;
    return callbacks;
}

std::map<int32_t, CommandBufferLists*>& LightLists()
{
    static std::map<int32_t, CommandBufferLists*> lists;
    return lists;
}

// The device target as it was when a buffer started.
struct SavedTarget
{
    RenderTargetSetup setup;
    RenderTexture* active = nullptr;

    void Save(GfxDevice& device)
    {
        setup.colorCount = std::min(device.GetActiveRenderTargetCount(), int(kMaxColorTargets));
        for (int i = 0; i < setup.colorCount; ++i)
            setup.color[i] = device.GetActiveRenderColorSurface(i);
        setup.depth = device.GetActiveRenderDepthSurface();
        active = RenderTexture::GetActive(0);
    }
    void Restore(GfxDevice& device) const
    {
        // One target goes back through the texture (viewport included).
        if (setup.colorCount <= 1)
        {
            RenderTexture::MakeCurrentTarget(active, 0, -1);
            return;
        }
        RenderTargetSetup again = setup;
        again.mipLevel = 0;
        device.SetRenderTargets(again);
    }
};
}

// --- The interpreter.

class CommandBufferInterpreter
{
public:
    CommandBufferInterpreter(RenderingCommandBuffer& buffer, ShaderPassContext& context)
        : m_Buffer(buffer), m_Context(context), m_Device(GetGfxDevice())
    {
    }

    void Run()
    {
        const uint8_t* data = m_Buffer.m_Data.data();
        const uint32_t size = uint32_t(m_Buffer.m_Data.size());
        const Matrix4x4f world = m_Device.GetWorldMatrix();
        const Matrix4x4f view = m_Device.GetViewMatrix();
        const Matrix4x4f projection = m_Device.GetProjectionMatrix();
        SavedTarget saved;
        saved.Save(m_Device);

        uint32_t position = 0;
        uint32_t previous = kNoPreviousCommand;
        while (position < size)
        {
            if (size - position < 4)
            {
                ReportShort(kNoPreviousCommand, position);
                break;
            }
            const uint32_t id = Read<uint32_t>(data, position);
            if (id >= kRenderCommandCount)
            {
                LogOnce(kLogModeError, "Unknown RenderingCommandBuffer command: %d (previous command: %d) in %s",
                        int(id), int(previous), m_Buffer.GetName());
                break;
            }
            uint32_t start = position;
            uint32_t length = kRenderCommandSizes[id];
            if (id == kRenderCommandRunPluginCallback)
                start = AlignCommandOffset(position + 4, 8);
            if (start > size || size - start < length)
            {
                ReportShort(id, position);
                break;
            }
            uint32_t next = start + length;
            const uint8_t* block = nullptr;
            uint32_t blockSize = 0;
            if (const uint32_t sizeOffset = RenderCommandBlockSizeOffset(id))
            {
                const int32_t declared = Read<int32_t>(data + start, sizeOffset);
                if (declared > 0)
                {
                    const uint32_t blockStart = AlignCommandOffset(next, 4);
                    const uint32_t padded = AlignCommandOffset(uint32_t(declared), 4);
                    if (uint32_t(declared) > size || blockStart > size || size - blockStart < padded)
                    {
                        ReportShort(id, position);
                        break;
                    }
                    block = data + blockStart;
                    blockSize = uint32_t(declared);
                    next = blockStart + padded;
                }
            }
            Dispatch(id, data + start, block, blockSize);
            previous = id;
            position = AlignCommandOffset(next, 4);
        }

        if (m_ShadowTexture != nullptr)
        {
            m_ShadowTexture->SetDepthCompareMode(0);
            m_ShadowTexture->SetFilterMode(m_ShadowFilter);
        }
        if (m_TargetChanged)
            saved.Restore(m_Device);
        m_Device.SetWorldMatrix(world);
        m_Device.SetViewMatrix(view);
        m_Device.SetProjectionMatrix(projection);
    }

private:
    void ReportShort(uint32_t id, uint32_t offset)
    {
        LogOnce(kLogModeError, "RenderingCommandBuffer: command %d at offset %u runs past the end of %s", int(id),
                offset, m_Buffer.GetName());
    }

    void Dispatch(uint32_t id, const uint8_t* c, const uint8_t* block, uint32_t blockSize)
    {
        switch (id)
        {
            case kRenderCommandDrawRenderer: DrawRenderer(c); break;
            case kRenderCommandDrawMesh: DrawMesh(c, block, blockSize); break;
            case kRenderCommandDrawProcedural:
            case kRenderCommandDrawProceduralIndirect: DrawProcedural(c, block, blockSize, id); break;
            case kRenderCommandSetRenderTarget: SetRenderTarget(c); break;
            case kRenderCommandSetRenderTargetMulti: SetRenderTargetMulti(c); break;
            case kRenderCommandBlit: Blit(c); break;
            case kRenderCommandClearTarget:
            {
                ColorRGBAf color;
                std::memcpy(&color, c + L::kClearColor, sizeof(float) * 4);
                m_Device.Clear(Read<uint32_t>(c, L::kClearFlags), color, Read<float>(c, L::kClearDepth),
                               Read<uint32_t>(c, L::kClearStencil));
                break;
            }
            case kRenderCommandAcquireTemporaryTexture: Acquire(c); break;
            case kRenderCommandReleaseTemporaryTexture: ReleaseTemporary(Read<int32_t>(c, L::kReleaseName)); break;
            case kRenderCommandSetGlobalFloat:
                m_Context.properties.SetFloat(Read<int32_t>(c, L::kGlobalName), false, Read<float>(c, L::kGlobalValue));
                break;
            case kRenderCommandSetGlobalVector:
            {
                Vector4f value;
                std::memcpy(&value, c + L::kGlobalValue, sizeof(float) * 4);
                m_Context.properties.SetVector(Read<int32_t>(c, L::kGlobalName), value, false);
                break;
            }
            case kRenderCommandSetGlobalMatrix:
                m_Context.properties.SetMatrix(Read<int32_t>(c, L::kGlobalName), ReadMatrix(c, L::kGlobalValue));
                break;
            case kRenderCommandSetGlobalTexture:
            {
                Texture* texture = Resolve<Texture>(Read<int32_t>(c, L::kGlobalTexTexture));
                if (m_Buffer.FindTexture(Read<int32_t>(c, L::kGlobalTexBuiltin), Read<int32_t>(c, L::kGlobalTexTempName),
                                         "SetGlobalTexture", texture))
                    m_Context.properties.SetTexture(Read<int32_t>(c, L::kGlobalTexName), texture);
                break;
            }
            case kRenderCommandSetShadowSampling: ShadowSampling(c); break;
            case kRenderCommandRunPluginCallback: PluginCallback(c); break;
            default: break;
        }
    }

    void DrawRenderer(const uint8_t* c)
    {
        BaseRenderer* renderer = Resolve<BaseRenderer>(Read<int32_t>(c, L::kRendererRenderer));
        Material* material = Resolve<Material>(Read<int32_t>(c, L::kRendererMaterial));
        if (renderer == nullptr || material == nullptr || material->GetShader() == nullptr)
            return;
        int first = 0, end = 0;
        if (!PassRange(*material, Read<int16_t>(c, L::kRendererPass), "DrawRenderer", first, end))
            return;
        renderer->RefreshTransformInfoIfDirty();
        const int subset = Read<int16_t>(c, L::kRendererSubset);
        for (int pass = first; pass < end; ++pass)
        {
            m_Device.SetWorldMatrixAndType(renderer->GetWorldMatrix(), renderer->GetTransformType());
            ChannelAssigns channels;
            if (ApplyPass(*material, pass, m_Context, channels))
                renderer->Render(subset, channels);
        }
    }

    // The command's property block as a sheet; false when it is malformed.
    bool ReadBlock(const uint8_t* block, uint32_t blockSize, ShaderPropertySheet& sheet)
    {
        if (block == nullptr)
            return true;
        if (sheet.AttachFlat(block, blockSize))
            return true;
        LogOnce(kLogModeError, "RenderingCommandBuffer: malformed property block in %s", m_Buffer.GetName());
        return false;
    }

    void DrawMesh(const uint8_t* c, const uint8_t* block, uint32_t blockSize)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        if (!ReadBlock(block, blockSize, sheet))
            return;
        Material* material = Resolve<Material>(Read<int32_t>(c, L::kMeshMaterial));
        Mesh* mesh = ResolveCommandBufferMesh(Read<int32_t>(c, L::kMeshMesh));
        if (material == nullptr || mesh == nullptr)
            return;
        int first = 0, end = 0;
        if (!PassRange(*material, Read<int16_t>(c, L::kMeshPass), "DrawMesh", first, end))
            return;
        const Matrix4x4f matrix = ReadMatrix(c, L::kMeshMatrix);
        const int subset = Read<int16_t>(c, L::kMeshSubset);
        DrawPasses(*material, first, end, matrix, sheet,
                   [&](const ChannelAssigns& channels) { DrawMeshSubset(channels, *mesh, subset); });
    }

    // Each pass in [first, end) applied at the matrix with the block, then drawn.
    template<class Draw>
    void DrawPasses(Material& material, int first, int end, const Matrix4x4f& matrix, const ShaderPropertySheet& sheet,
                    Draw draw)
    {
        for (int pass = first; pass < end; ++pass)
        {
            m_Device.SetWorldMatrix(matrix);
            ChannelAssigns channels;
            if (!ApplyPass(material, pass, m_Context, channels))
                continue;
            if (sheet.GetPropertyCount() > 0)
                m_Device.SetShaderPropertiesCopied(sheet);
            draw(channels);
        }
    }

    void DrawProcedural(const uint8_t* c, const uint8_t* block, uint32_t blockSize, uint32_t id)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        if (!ReadBlock(block, blockSize, sheet))
            return;
        Material* material = Resolve<Material>(Read<int32_t>(c, L::kProcMaterial));
        if (material == nullptr)
            return;
        const bool indirect = id == kRenderCommandDrawProceduralIndirect;
        int first = 0, end = 0;
        if (!PassRange(*material, Read<int32_t>(c, L::kProcPass), indirect ? "DrawProceduralIndirect" : "DrawProcedural",
                       first, end))
            return;
        const Matrix4x4f matrix = ReadMatrix(c, L::kProcMatrix);
        const GfxPrimitiveType topology = GfxPrimitiveType(Read<int32_t>(c, L::kProcTopology));
        DrawPasses(*material, first, end, matrix, sheet, [&](const ChannelAssigns&) {
            if (indirect)
                ::DrawProceduralIndirect(topology, Read<uint32_t>(c, L::kProcArgsBuffer),
                                         Read<uint32_t>(c, L::kProcArgsOffset));
            else
                ::DrawProcedural(topology, Read<int32_t>(c, L::kProcVertexCount), Read<int32_t>(c, L::kProcInstanceCount));
        });
    }

    void SetRenderTarget(const uint8_t* c)
    {
        Texture* texture = Resolve<Texture>(Read<int32_t>(c, L::kTargetTexture));
        if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kTargetBuiltin), Read<int32_t>(c, L::kTargetName),
                                  "SetRenderTarget", texture))
            return;
        RenderTexture::MakeCurrentTarget(dynamic_cast<RenderTexture*>(texture), Read<int32_t>(c, L::kTargetMip),
                                         Read<int32_t>(c, L::kTargetFace));
        m_TargetChanged = true;
    }

    void SetRenderTargetMulti(const uint8_t* c)
    {
        RenderTargetSetup setup;
        const int count = std::clamp(Read<int32_t>(c, L::kMultiCount), 0, int(std::min<uint32_t>(L::kMultiMaxColors,
                                                                                                 kMaxColorTargets)));
        for (int i = 0; i < count; ++i)
        {
            const uint32_t at = uint32_t(i) * 4;
            Texture* texture = Resolve<Texture>(Read<int32_t>(c, L::kMultiTextures + at));
            if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kMultiBuiltins + at), Read<int32_t>(c, L::kMultiNames + at),
                                      "SetRenderTarget color buffer", texture))
                return;
            RenderTexture* target = RenderTexture::CreateIfNeeded(dynamic_cast<RenderTexture*>(texture));
            setup.color[i] = target != nullptr ? target->GetColorSurface() : m_Device.GetBackBufferColorSurface();
        }
        Texture* depth = Resolve<Texture>(Read<int32_t>(c, L::kMultiDepthTexture));
        if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kMultiDepthBuiltin), Read<int32_t>(c, L::kMultiDepthName),
                                  "SetRenderTarget depth buffer", depth))
            return;
        RenderTexture* depthTarget = RenderTexture::CreateIfNeeded(dynamic_cast<RenderTexture*>(depth));
        setup.depth = depthTarget != nullptr ? depthTarget->GetDepthSurface() : m_Device.GetBackBufferDepthSurface();
        setup.colorCount = count;
        setup.mipLevel = Read<int32_t>(c, L::kMultiMip);
        setup.cubemapFace = Read<int32_t>(c, L::kMultiFace);
        m_Device.SetRenderTargets(setup);
        m_TargetChanged = true;
    }

    void Blit(const uint8_t* c)
    {
        Texture* source = Resolve<Texture>(Read<int32_t>(c, L::kBlitSource));
        if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kBlitSourceBuiltin), Read<int32_t>(c, L::kBlitSourceName),
                                  "Blit source", source))
            return;
        Texture* destination = Resolve<Texture>(Read<int32_t>(c, L::kBlitDest));
        if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kBlitDestBuiltin), Read<int32_t>(c, L::kBlitDestName),
                                  "Blit destination", destination))
            return;
        // Without a material the blit is a plain copy.
        Material* material = Resolve<Material>(Read<int32_t>(c, L::kBlitMaterial));
        Object* blitMaterial = material != nullptr ? material : GetBlitMaterial();
        if (blitMaterial != nullptr)
            Graphics::Blit(source, dynamic_cast<RenderTexture*>(destination), blitMaterial,
                           material != nullptr ? Read<int16_t>(c, L::kBlitPass) : -1, true, 0, Vector2f(1.0f, 1.0f),
                           Vector2f(0.0f, 0.0f));
        m_TargetChanged = true;
    }

    void Acquire(const uint8_t* c)
    {
        if (GetTempRenderTextureManagerPtr() == nullptr)
            return;
        const int32_t name = Read<int32_t>(c, L::kAcquireName);
        int width = Read<int32_t>(c, L::kAcquireWidth);
        int height = Read<int32_t>(c, L::kAcquireHeight);
        // A size below 1 is the current camera's pixel size.
        Camera* camera = HasRenderManager() ? GetRenderManager().GetCurrentCamera() : nullptr;
        if ((width < 1 || height < 1) && camera != nullptr)
        {
            const Rectf pixels = camera->GetPixelRect();
            width = width < 1 ? int(pixels.width) : width;
            height = height < 1 ? int(pixels.height) : height;
        }
        RenderTexture* texture = GetTempRenderTextureManager().GetTempBuffer(
            width, height,
            DepthFormatFromBits(Read<int32_t>(c, L::kAcquireDepthBits)),
            RenderTextureFormat(Read<int32_t>(c, L::kAcquireFormat)), 0,
            RenderTextureReadWrite(Read<int32_t>(c, L::kAcquireReadWrite)), Read<int32_t>(c, L::kAcquireAntiAliasing));
        if (texture != nullptr)
            texture->SetFilterMode(Read<int32_t>(c, L::kAcquireFilter));
        m_Context.properties.SetTexture(name, texture);
        m_Buffer.m_Temporaries.emplace_back(name, texture);
    }

    void ReleaseTemporary(int32_t name)
    {
        auto& temporaries = m_Buffer.m_Temporaries;
        for (size_t i = 0; i < temporaries.size(); ++i)
        {
            if (temporaries[i].first != name)
                continue;
            if (temporaries[i].second != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
                GetTempRenderTextureManager().ReleaseTempBuffer(temporaries[i].second);
            temporaries[i] = temporaries.back();
            temporaries.pop_back();
            return;
        }
    }

    void ShadowSampling(const uint8_t* c)
    {
        Texture* texture = Resolve<Texture>(Read<int32_t>(c, L::kShadowTexture));
        if (!m_Buffer.FindTexture(Read<int32_t>(c, L::kShadowBuiltin), Read<int32_t>(c, L::kShadowName), "Shadowmap",
                                  texture))
            return;
        RenderTexture* shadow = dynamic_cast<RenderTexture*>(texture);
        if (shadow == nullptr || shadow->GetColorFormat() != kRTFormatShadowMap)
            return;
        const int mode = Read<int32_t>(c, L::kShadowMode);
        shadow->SetDepthCompareMode(mode);
        if (m_ShadowTexture == nullptr)
            m_ShadowFilter = shadow->GetFilterMode();
        m_ShadowTexture = shadow;
        if (mode == 1)
            shadow->SetFilterMode(0);
    }

    void PluginCallback(const uint8_t* c)
    {
        uint64_t address = 0;
        std::memcpy(&address, c + L::kPluginCallback, sizeof(address));
        RenderPluginEventCallback callback = nullptr;
        static_assert(sizeof(callback) == sizeof(address), "callbacks are stored in 8 bytes");
        std::memcpy(&callback, &address, sizeof(callback));
        if (callback == nullptr || !IsRegisteredRenderPluginCallback(callback))
        {
            LogOnce(kLogModeError, "RenderingCommandBuffer: unknown plug-in callback skipped in %s", m_Buffer.GetName());
            return;
        }
        m_Device.InsertPluginEventCallback(callback, Read<int32_t>(c, L::kPluginEvent));
    }

    RenderingCommandBuffer& m_Buffer;
    ShaderPassContext& m_Context;
    GfxDevice& m_Device;
    bool m_TargetChanged = false;
    RenderTexture* m_ShadowTexture = nullptr;
    int m_ShadowFilter = 0;
};

// --- RenderingCommandBuffer.

RenderingCommandBuffer::RenderingCommandBuffer(const char* name) : m_Name(name != nullptr ? name : "") {}

RenderingCommandBuffer::~RenderingCommandBuffer()
{
    ReleaseTemporaries();
}

void RenderingCommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void RenderingCommandBuffer::SetData(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_Data.assign(bytes, bytes + size);
}

void RenderingCommandBuffer::Execute(ShaderPassContext& context)
{
    if (m_Data.empty() || !HasMainThreadGfxDevice())
        return;
    CommandBufferInterpreter(*this, context).Run();
}

bool RenderingCommandBuffer::FindTexture(int builtinType, int32_t nameID, const char* context, Texture*& texture)
{
    if (builtinType >= kBuiltinTypeFirst && builtinType <= kBuiltinTypeLast)
    {
        Camera* camera = HasRenderManager() ? GetRenderManager().GetCurrentCamera() : nullptr;
        RenderTexture* found = camera != nullptr ? camera->GetCommandBufferTexture(builtinType) : nullptr;
        if (found == nullptr && builtinType != kBuiltinTargetCurrent && builtinType != kBuiltinTargetCameraTarget)
        {
            LogOnce(kLogModeScriptingWarning,
                    "CommandBuffer: built-in render texture type %i not found while executing %s (%s)", builtinType,
                    GetName(), context);
            return false;
        }
        texture = found;
        return true;
    }
    if (nameID == -1)
        return true;
    RenderTexture* temporary = GetTemporary(nameID);
    if (temporary == nullptr)
    {
        const char* name = FastPropertyName::GetName(nameID);
        LogOnce(kLogModeScriptingWarning, "CommandBuffer: temporary render texture %s not found while executing %s (%s)",
                name != nullptr ? name : "", GetName(), context);
        return false;
    }
    texture = temporary;
    return true;
}

RenderTexture* RenderingCommandBuffer::GetTemporary(int32_t nameID) const
{
    for (const auto& entry : m_Temporaries)
    {
        if (entry.first == nameID)
            return entry.second;
    }
    return nullptr;
}

void RenderingCommandBuffer::ReleaseTemporaries()
{
    for (const auto& entry : m_Temporaries)
    {
        if (entry.second != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
            GetTempRenderTextureManager().ReleaseTempBuffer(entry.second);
    }
    m_Temporaries.clear();
}

// --- CommandBufferLists.

CommandBufferLists::CommandBufferLists(int listCount) : m_ListCount(std::clamp(listCount, 0, int(kMaxLists))) {}

CommandBufferLists::~CommandBufferLists()
{
    Release();
}

bool CommandBufferLists::Add(int hook, RenderingCommandBuffer& buffer)
{
    if (hook < 0 || hook >= m_ListCount)
        return false;
    buffer.AddRef();
    m_Lists[hook].push_back(&buffer);
    return true;
}

size_t CommandBufferLists::GetCount(int hook) const
{
    return hook >= 0 && hook < m_ListCount ? m_Lists[hook].size() : 0;
}

void CommandBufferLists::Execute(int hook, ShaderPassContext& context)
{
    if (hook < 0 || hook >= m_ListCount)
        return;
    for (RenderingCommandBuffer* buffer : m_Lists[hook])
        buffer->Execute(context);
}

void CommandBufferLists::ReleaseTemporaries()
{
    for (int i = 0; i < m_ListCount; ++i)
    {
        for (RenderingCommandBuffer* buffer : m_Lists[i])
            buffer->ReleaseTemporaries();
    }
}

void CommandBufferLists::Release()
{
    for (auto& list : m_Lists)
    {
        for (RenderingCommandBuffer* buffer : list)
            buffer->Release();
        list.clear();
        list.shrink_to_fit();
    }
}

CommandBufferLists& GetLightCommandBuffers(int32_t lightInstanceID)
{
    CommandBufferLists*& lists = LightLists()[lightInstanceID];
    if (lists == nullptr)
        lists = VELMO_NEW(CommandBufferLists, kMemRenderer)(kLightCommandBufferListCount);
    return *lists;
}

void ExecuteLightCommandBuffers(int32_t lightInstanceID, int lightEvent, ShaderPassContext& context)
{
    auto found = LightLists().find(lightInstanceID);
    if (found != LightLists().end())
        found->second->Execute(lightEvent, context);
}

void ReleaseAllLightCommandBuffers()
{
    for (auto& entry : LightLists())
        VELMO_DELETE(entry.second, kMemRenderer);
    LightLists().clear();
}

namespace
{
// The lists of lights the scene no longer holds go with the engine's shutdown.
void ReleaseLightListsAtShutdown(void*)
{
    ReleaseAllLightCommandBuffers();
}

const int g_LightListsCleanupRegistered = (RegisterStaticInitCleanup(nullptr, &ReleaseLightListsAtShutdown, 0), 0);
} // namespace

void ReleaseLightCommandBufferTemporaries()
{
    for (auto& entry : LightLists())
        entry.second->ReleaseTemporaries();
}

void ExecuteCameraCommandBuffers(Camera& camera, int hook)
{
    RenderLoop& loop = camera.GetRenderLoop();
    if (loop.commandBuffers == nullptr)
        return;
    loop.commandBuffers->Execute(hook, GetShaderPassContext());
}

void RegisterRenderPluginCallback(RenderPluginEventCallback callback)
{
    if (callback != nullptr)
        PluginCallbacks().insert(callback);
}

void UnregisterRenderPluginCallback(RenderPluginEventCallback callback)
{
    PluginCallbacks().erase(callback);
}

bool IsRegisteredRenderPluginCallback(RenderPluginEventCallback callback)
{
    return PluginCallbacks().count(callback) != 0;
}
