#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDisplayList.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedPayloads.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedProxies.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/CommandStreamBuffer.h"
#include "Runtime/Threads/Thread.h"

using namespace ThreadedStream;
namespace P = ThreadedPayload;

namespace
{
constexpr uint32_t kPrefetchDistance = 1024;
std::atomic<uint32_t> s_LastCommand{0};

// Ids in the range that no writer produces.
bool HasLayout(uint32_t id)
{
    if (id - uint32_t(kGfxCmd_First) > uint32_t(kGfxCmd_Last - kGfxCmd_First))
        return false;
    switch (id)
    {
        case 10002:
        case 10071:
        case 10092:
        case 10148:
        case 10154:
        case 10155: return false;
        default: break;
    }
    if (id >= 10107 && id <= 10112)
        return false;
    if (id >= 10118 && id <= 10126)
        return false;
    return true;
}

template<class T>
const T* Record(const void* record)
{
    return static_cast<const T*>(record);
}

ClientRenderSurface* ClientSurface(void* surface)
{
    return static_cast<ClientRenderSurface*>(surface);
}

// A batch mesh's vertices as the client already transformed them.
class TransformedBatchVertices : public DynamicBatchVertexSource
{
public:
    TransformedBatchVertices(const uint8_t* bytes, uint32_t size) : m_Bytes(bytes), m_Size(size) {}
    void TransformVertices(const Matrix4x4f&, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* destination,
                           uint32_t) const override
    {
        if (m_Size != 0)
            std::memcpy(destination, m_Bytes, m_Size);
    }

private:
    const uint8_t* m_Bytes;
    uint32_t m_Size;
};
}

uint32_t GfxDeviceWorker::GetLastCommand() { return s_LastCommand.load(std::memory_order_relaxed); }

GfxDeviceWorker::GfxDeviceWorker(int maxDepth, CommandStreamBuffer* mainStream)
    : m_CurrentStream(mainStream)
    , m_MainStream(mainStream)
    , m_MaxDepth(maxDepth)
{
    m_StatsCopy.ResetFrameStats();
    m_ListStreams = static_cast<CommandStreamBuffer**>(
        VELMO_MALLOC(kMemGfxThread, sizeof(CommandStreamBuffer*) * size_t(maxDepth)));
    m_ListStack = static_cast<ThreadedDisplayList**>(
        VELMO_MALLOC(kMemGfxThread, sizeof(ThreadedDisplayList*) * size_t(maxDepth)));
    for (int i = 0; i < maxDepth; ++i)
    {
        m_ListStreams[i] = VELMO_NEW(CommandStreamBuffer, kMemGfxThread)();
        m_ListStack[i] = nullptr;
    }
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_Thread != nullptr)
    {
        m_Thread->WaitForExit(true);
        VELMO_DELETE(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
    }
    if (m_RealDevice != nullptr)
    {
        SetExecutingGfxDeviceThread();
        m_RealDevice->AcquireThreadOwnership();
        DestroyExecutingGfxDevice();
        m_RealDevice = nullptr;
    }
    for (int i = 0; i < m_MaxDepth; ++i)
        VELMO_DELETE(m_ListStreams[i], kMemGfxThread);
    VELMO_FREE(kMemGfxThread, m_ListStreams);
    VELMO_FREE(kMemGfxThread, m_ListStack);
}

GfxDevice* GfxDeviceWorker::Startup(int renderer, bool startThread, bool factoryHint)
{
    GfxDevice* device = CreateGfxDeviceForRenderer(renderer, factoryHint ? kGfxCreateFactoryHint : 0u);
    if (device == nullptr)
        return nullptr;
    m_RealDevice = device;
    SetExecutingGfxDevice(device);
    if (startThread)
    {
        m_Thread = VELMO_NEW(Thread, kMemGfxThread)();
        m_Thread->SetName("VelmoGfxDeviceWorker");
        // The creating thread lets the API context go; the worker takes it.
        device->ReleaseThreadOwnership();
        m_Thread->Run(&GfxDeviceWorker::ThreadEntry, this, 0, GetThreadProcessorMask());
        m_Thread->SetPriority(GetThreadPriority());
    }
    return device;
}

void* GfxDeviceWorker::ThreadEntry(void* self)
{
    GfxDeviceWorker& worker = *static_cast<GfxDeviceWorker*>(self);
    worker.m_RealDevice->AcquireThreadOwnership();
    SetExecutingGfxDeviceThread();
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(worker.m_RealDevice))
        threadable->OnDeviceCreated();
    worker.Run();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    while (!m_Quit.load(std::memory_order_acquire))
        RunCommand(*m_CurrentStream);
}

void GfxDeviceWorker::CommandNotHandled(uint32_t lastCommand, uint32_t command, CommandStreamBuffer&)
{
    // The payload's size is unknown, so nothing after it can be read.
    FatalErrorStringFormat("Gfx command not handled: %d (Last command: %d)", int(command), int(lastCommand));
    std::abort();
}

void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    while (int32_t(fence - uint32_t(GetFencesPassed())) > 0)
        m_FenceSemaphore.WaitForSignal();
}

void GfxDeviceWorker::GetLastFrameStats(GfxDeviceStats& stats)
{
    Mutex::AutoLock lock(m_StatsMutex);
    GfxDeviceStats::CopyDeviceStats(stats, m_StatsCopy);
}

void GfxDeviceWorker::PushList(ThreadedDisplayList* list)
{
    m_ListStack[m_Depth] = list;
    CommandStreamBuffer* stream = m_ListStreams[m_Depth];
    stream->CreateReadOnly(list->GetData(), list->GetSize());
    m_CurrentStream = stream;
    ++m_Depth;
}

void GfxDeviceWorker::PopList()
{
    if (m_Depth == 0)
        return;
    --m_Depth;
    if (ThreadedDisplayList* list = m_ListStack[m_Depth])
    {
        ThreadSharedObject::Release(list, kMemGfxDevice);
        m_ListStack[m_Depth] = nullptr;
    }
    m_CurrentStream = m_Depth >= 1 ? m_ListStreams[m_Depth - 1] : m_MainStream;
}

void GfxDeviceWorker::CallDisplayList(ThreadedDisplayList* list)
{
    if (list == nullptr)
        return;
    if (m_Depth >= m_MaxDepth)
    {
        ErrorStringFormat("Display lists nested deeper than %d levels are not played", m_MaxDepth);
        return;
    }
    list->Retain();
    PushList(list);
    while (m_Depth > 0 && !HasQuit())
        RunCommand(*m_CurrentStream);
}

namespace
{
// A count, then that many entries read by read(); all are read (so a refused
// command still leaves the stream in step), the first ones kept.
template<class T, class Read>
uint32_t ReadBindingList(CommandStreamBuffer& stream, T (&out)[kGfxMaxComputeListEntries], Read read)
{
    const uint32_t count = Get<uint32_t>(stream);
    for (uint32_t i = 0; i < count; ++i)
    {
        const T entry = read();
        if (i < uint32_t(kGfxMaxComputeListEntries))
            out[i] = entry;
    }
    return count;
}
}

void GfxDeviceWorker::UpdateComputeResources(GfxDevice& device, CommandStreamBuffer& stream)
{
    const int kMax = kGfxMaxComputeListEntries;
    ComputeTextureBinding textures[kMax];
    uint32_t samplers[kMax];
    ComputeBufferBinding buffers[kMax];
    ComputeTargetBinding targets[kMax];
    const uint32_t textureCount = ReadBindingList(stream, textures, [&] {
        ComputeTextureBinding t;
        t.texture = Get<uint32_t>(stream);
        t.unit = Get<int32_t>(stream);
        t.samplerKind = Get<int32_t>(stream);
        return t;
    });
    const uint32_t samplerCount = ReadBindingList(stream, samplers, [&] { return Get<uint32_t>(stream); });
    const uint32_t bufferCount = ReadBindingList(stream, buffers, [&] {
        ComputeBufferBinding b;
        b.buffer = Get<uint32_t>(stream);
        b.binding = Get<int32_t>(stream);
        const uint64_t counter = Get<uint64_t>(stream);
        b.counterBinding = int32_t(uint32_t(counter));
        b.counterOffset = int32_t(uint32_t(counter >> 32));
        return b;
    });
    const uint32_t targetCount = ReadBindingList(stream, targets, [&] {
        ComputeTargetBinding t;
        t.id = Get<uint32_t>(stream);
        t.binding = Get<int32_t>(stream);
        t.counterBinding = Get<int32_t>(stream);
        t.counterOffset = Get<int32_t>(stream);
        Get<uint64_t>(stream);
        return t;
    });
    const uint32_t longest = std::max({textureCount, samplerCount, bufferCount, targetCount});
    if (longest > uint32_t(kMax))
    {
        ErrorStringFormat("Compute command with %u entries refused: at most %d are supported", longest, kMax);
        return;
    }
    ComputeResourceBindings bindings;
    bindings.textures = textures;
    bindings.textureCount = int32_t(textureCount);
    bindings.buffers = buffers;
    bindings.bufferCount = int32_t(bufferCount);
    bindings.targets = targets;
    bindings.targetCount = int32_t(targetCount);
    device.UpdateComputeResources(bindings);
}

void GfxDeviceWorker::RunCommand(CommandStreamBuffer& stream)
{
    // About ten commands ahead: a frame's stream is read once, in order.
    stream.PrefetchRead(kPrefetchDistance);
    const uint32_t command = Get<uint32_t>(stream);
    if (!HasLayout(command))
    {
        CommandNotHandled(GetLastCommand(), command, stream);
        s_LastCommand.store(command, std::memory_order_relaxed);
        return;
    }
    Execute(command, stream);
    s_LastCommand.store(command, std::memory_order_relaxed);
}

void GfxDeviceWorker::Execute(uint32_t command, CommandStreamBuffer& stream)
{
    GfxDevice& device = *m_RealDevice;
    const bool inList = m_Depth > 0;
    switch (command)
    {
        case kGfxCmd_InvalidateState: device.InvalidateState(); break;
        case kGfxCmd_SetDeviceParameter: device.SetDeviceParameter(Get<int32_t>(stream)); break;
        case kGfxCmd_Clear:
        {
            const P::Clear c = Get<P::Clear>(stream);
            device.Clear(c.flags, ColorRGBAf(c.color[0], c.color[1], c.color[2], c.color[3]), c.depth, c.stencil);
            break;
        }
        case kGfxCmd_SetUserBackfaceMode: device.SetUserBackfaceMode(Get<int32_t>(stream) != 0); break;
        case kGfxCmd_SetForceCullMode: device.SetForceCullMode(Get<int32_t>(stream)); break;
        case kGfxCmd_SetProjectionFlipY: device.SetProjectionFlipY(Get<int32_t>(stream) != 0); break;
        case kGfxCmd_BlendBarrier: device.BlendBarrier(); break;
        case kGfxCmd_CreateBlendState:
        {
            ClientBlendState* record = GetA8<ClientBlendState*>(stream);
            record->real = device.CreateBlendState(record->desc);
            break;
        }
        case kGfxCmd_CreateDepthState:
        {
            ClientDepthState* record = GetA8<ClientDepthState*>(stream);
            record->real = device.CreateDepthState(record->desc);
            break;
        }
        case kGfxCmd_CreateStencilState:
        {
            ClientStencilState* record = GetA8<ClientStencilState*>(stream);
            record->real = device.CreateStencilState(record->desc);
            break;
        }
        case kGfxCmd_CreateRasterState:
        {
            ClientRasterState* record = GetA8<ClientRasterState*>(stream);
            record->real = device.CreateRasterState(record->desc);
            break;
        }
        case kGfxCmd_SetBlendState:
        {
            const ClientBlendState* record = GetA8<const ClientBlendState*>(stream);
            device.SetBlendState(record != nullptr ? record->real : nullptr);
            break;
        }
        case kGfxCmd_SetDepthState:
        {
            const ClientDepthState* record = GetA8<const ClientDepthState*>(stream);
            device.SetDepthState(record != nullptr ? record->real : nullptr);
            break;
        }
        case kGfxCmd_SetStencilState:
        {
            const ClientStencilState* record = GetA8<const ClientStencilState*>(stream);
            const int reference = int(Get<uint32_t>(stream));
            device.SetStencilState(record != nullptr ? record->real : nullptr, reference);
            break;
        }
        case kGfxCmd_SetRasterState:
        {
            const ClientRasterState* record = GetA8<const ClientRasterState*>(stream);
            device.SetRasterState(record != nullptr ? record->real : nullptr);
            break;
        }
        case kGfxCmd_SetSRGBWrite: device.SetSRGBWrite(Get<int32_t>(stream) != 0); break;
        case kGfxCmd_SetWorldMatrix: device.SetWorldMatrix(Get<Matrix4x4f>(stream)); break;
        case kGfxCmd_SetViewMatrix: device.SetViewMatrix(Get<Matrix4x4f>(stream)); break;
        case kGfxCmd_SetProjectionMatrix: device.SetProjectionMatrix(Get<Matrix4x4f>(stream)); break;
        case kGfxCmd_SetLODFade: device.SetLODFade(Get<float>(stream)); break;
        case kGfxCmd_SetFlippedWinding: device.SetFlippedWinding(GetFlag(stream)); break;
        case kGfxCmd_SetViewport: device.SetViewport(Get<RectInt>(stream)); break;
        case kGfxCmd_SetScissorRect: device.SetScissorRect(Get<RectInt>(stream)); break;
        case kGfxCmd_DisableScissor: device.DisableScissor(); break;
        case kGfxCmd_SetTextures:
        {
            uint32_t header[2];
            std::memcpy(header, stream.GetReadDataPointer(8, 4), 8);
            const void* bindings = GetBytes(stream, header[1] * uint32_t(sizeof(GfxTextureBinding)));
            device.SetTextures(ShaderType(header[0]), int(header[1]), static_cast<const GfxTextureBinding*>(bindings));
            break;
        }
        case kGfxCmd_SetTextureParams:
        {
            const P::TextureParams t = Get<P::TextureParams>(stream);
            device.SetTextureParams(t.texture, t.dim, t.filterMode, t.wrapMode, t.anisoLevel, (t.hasMipMap & 0xFF) != 0,
                                    TextureColorSpace(t.colorSpace), t.mipBias);
            break;
        }
        case kGfxCmd_SetShaderPropertiesCopied:
        {
            const uint64_t size = GetA8<uint64_t>(stream);
            const void* bytes = GetBytes(stream, uint32_t(size));
            ShaderPropertySheet sheet(kMemShader);
            if (bytes != nullptr && sheet.AttachFlat(bytes, size_t(size)))
                device.SetShaderPropertiesCopied(sheet);
            break;
        }
        case kGfxCmd_SetShaderPropertiesShared:
        {
            ShaderPropertySheet* sheet = GetA8<ShaderPropertySheet*>(stream);
            device.SetShaderPropertiesShared(*sheet);
            ThreadSharedObject::Release(sheet, kMemShader);
            break;
        }
        case kGfxCmd_CreateGpuProgram:
        {
            const P::CreateGpuProgram p = GetA8<P::CreateGpuProgram>(stream);
            dynamic_array<char, kMemGfxThread> source(p.source, p.source + p.sourceLength);
            source.push_back('\0');
            GpuProgram* program = device.CreateGpuProgram(int(p.programType), source.data(), p.sourceLength, *p.output);
            *p.result = program;
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_SetShaders:
        {
            const P::Shaders p = GetA8<P::Shaders>(stream);
            GpuProgramsOfPass programs;
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                programs.programs[stage] = p.programs[stage];
                programs.parameters[stage] = p.parameters[stage];
                if (p.programs[stage] == nullptr)
                    continue;
                const uint32_t length = Get<uint32_t>(stream);
                programs.parameterBuffers[stage] = static_cast<const uint8_t*>(GetBytes(stream, length));
                programs.parameterBufferSizes[stage] = length;
            }
            if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(&device))
                threadable->SetShadersThreadable(programs);
            else
                device.SetShadersMainThread(programs);
            break;
        }
        case kGfxCmd_DestroySubProgram: device.DestroySubProgram(GetA8<SubProgram*>(stream)); break;
        case kGfxCmd_SetConstantBufferInfo:
        {
            const int32_t id = Get<int32_t>(stream);
            device.SetConstantBufferInfo(id, Get<int32_t>(stream));
            break;
        }
        case kGfxCmd_EndGeometryJobFrame: device.EndGeometryJobFrame(); break;
        case kGfxCmd_EndGeometryJob: device.EndGeometryJob(Get<uint32_t>(stream)); break;
        case kGfxCmd_ScheduleGeometryJobs:
        case kGfxCmd_ScheduleDynamicVBOGeometryJobs:
        {
            const GeometryJobFunc function = reinterpret_cast<GeometryJobFunc>(GetA8<void*>(stream));
            const uint32_t count = Get<uint32_t>(stream);
            const void* records = stream.GetReadDataPointer(count * uint32_t(sizeof(GeometryJobData)), 8);
            // The jobs get the real buffers of the proxies they name.
            dynamic_array<GeometryJobData, kMemTempAlloc> jobs(count);
            if (records != nullptr && count != 0)
                std::memcpy(static_cast<void*>(jobs.data()), records, count * sizeof(GeometryJobData));
            for (GeometryJobData& job : jobs)
            {
                job.vertexBuffer = RealBuffer(job.vertexBuffer);
                job.indexBuffer = RealBuffer(job.indexBuffer);
            }
            if (command == kGfxCmd_ScheduleGeometryJobs)
            {
                device.ScheduleGeometryJobs(function, jobs.data(), int(count));
                break;
            }
            const int32_t topology = Get<int32_t>(stream);
            DynamicVBOChunkHandle chunk = GetA8<DynamicVBOChunkHandle>(stream);
            device.ScheduleDynamicVBOGeometryJobs(function, jobs.data(), int(count), topology, &chunk);
            break;
        }
        case kGfxCmd_BeginDynamicBatching:
        {
            const P::BeginDynamicBatching p = GetA8<P::BeginDynamicBatching>(stream);
            device.BeginDynamicBatching(p.channels, p.channelMask, p.stride, RealVertexDeclaration(p.declaration),
                                        int(p.maxVertices), int(p.maxIndices), GfxPrimitiveType(p.topology));
            break;
        }
        case kGfxCmd_AddBatchStats:
        case kGfxCmd_AddDrawCallStats:
        {
            int32_t v[3];
            std::memcpy(v, stream.GetReadDataPointer(12, 4), 12);
            if (command == kGfxCmd_AddBatchStats)
                device.AddBatchStats(v[0], v[1], v[2]);
            else
                device.AddDrawCallStats(v[0], v[1], v[2]);
            break;
        }
        case kGfxCmd_DynamicBatchMesh:
        {
            const P::DynamicBatchMesh p = GetA8<P::DynamicBatchMesh>(stream);
            const uint32_t vertexBytes = Get<uint32_t>(stream);
            // Kept apart: reading the next block may hand this one's bytes back.
            const void* vertices = ReadDataBlock(stream, vertexBytes, false, inList, m_Scratch);
            m_BatchVertices.assign(static_cast<const uint8_t*>(vertices),
                                   static_cast<const uint8_t*>(vertices) + (vertices != nullptr ? vertexBytes : 0));
            const void* indices = ReadDataBlock(stream, p.indexCount * 2u, false, inList, m_Scratch);
            const TransformedBatchVertices source(m_BatchVertices.data(), vertexBytes);
            device.DynamicBatchMesh(p.world, source, p.firstVertex, p.vertexCount,
                                    static_cast<const uint16_t*>(indices), p.indexCount, p.transformFlags);
            break;
        }
        case kGfxCmd_EndDynamicBatching: device.EndDynamicBatching(Get<uint32_t>(stream)); break;
        case kGfxCmd_AddSetPassStats: device.AddSetPassStats(); break;
        case kGfxCmd_ReleaseVertexData: ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemVertexData); break;
        case kGfxCmd_ReleaseSharedTextureData:
            ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemTexture);
            break;
        case kGfxCmd_ReleaseAsyncCommandArg:
            ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemTempJobAlloc);
            break;
        case kGfxCmd_CreateGPUSkinningPoseBuffer:
        {
            ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
            proxy->real = device.CreateGPUSkinningPoseBuffer();
            break;
        }
        case kGfxCmd_DeleteGPUSkinningPoseBuffer:
        {
            ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
            if (proxy->real != nullptr)
                device.DeleteGPUSkinningPoseBuffer(proxy->real);
            VELMO_DELETE(proxy, kMemGfxThread);
            break;
        }
        case kGfxCmd_UpdateSkinPoseBuffer:
        {
            ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
            const uint32_t bones = Get<uint32_t>(stream);
            const void* poses = ReadDataBlock(stream, bones * 64u, false, inList, m_Scratch);
            device.UpdateSkinPoseBuffer(proxy->real, static_cast<const Matrix4x4f*>(poses), int(bones));
            break;
        }
        case kGfxCmd_SkinOnGPU:
        {
            const P::SkinOnGPU p = GetA8<P::SkinOnGPU>(stream);
            GpuSkinningInfo info = p.info;
            info.sourceBuffer = RealVertexBuffer(info.sourceBuffer);
            info.boneInfluences = RealVertexBuffer(info.boneInfluences);
            const ThreadedGPUSkinPoseBuffer* pose = static_cast<const ThreadedGPUSkinPoseBuffer*>(p.poseBuffer);
            device.SkinOnGPU(info, pose != nullptr ? pose->real : nullptr, RealVertexBuffer(p.destination));
            break;
        }
        case kGfxCmd_CreateColorSurfaceObject:
        case kGfxCmd_CreateDepthSurfaceObject:
        {
            ClientRenderSurface* surface = ClientSurface(GetA8<void*>(stream));
            const int32_t format = int32_t(Get<uint32_t>(stream));
            RenderSurface* real = surface->real;
            if (real == nullptr)
                break;
            std::memcpy(static_cast<RenderSurfaceBase*>(real), static_cast<RenderSurfaceBase*>(surface),
                        sizeof(RenderSurfaceBase));
            const bool ok = command == kGfxCmd_CreateColorSurfaceObject
                                ? device.CreateColorRenderSurfacePlatform(real, format)
                                : device.CreateDepthRenderSurfacePlatform(real, format);
            if (!ok)
            {
                real->flags |= kSurfaceCreateFailed;
                surface->flags |= kSurfaceCreateFailed;
            }
            break;
        }
        case kGfxCmd_DestroySurfaceObject:
            device.DestroyRenderSurfacePlatform(RealSurface(static_cast<RenderSurface*>(GetA8<void*>(stream))));
            break;
        case kGfxCmd_DiscardContents:
        {
            RenderSurface* real = RealSurface(static_cast<RenderSurface*>(GetA8<void*>(stream)));
            if (real != nullptr)
                device.DiscardContents(real);
            break;
        }
        case kGfxCmd_SetRenderTargets:
        {
            RenderTargetSetup setup = GetA8<RenderTargetSetup>(stream);
            const int count = setup.colorCount < 0 ? 0 : setup.colorCount > kMaxColorTargets ? kMaxColorTargets : setup.colorCount;
            for (int i = 0; i < count; ++i)
            {
                RenderSurface* real = RealSurface(setup.color[i]);
                setup.color[i] = real != nullptr ? real : device.GetBackBufferColorSurface();
            }
            RenderSurface* depth = RealSurface(setup.depth);
            setup.depth = depth != nullptr ? depth : device.GetBackBufferDepthSurface();
            device.SetRenderTargets(setup);
            break;
        }
        case kGfxCmd_ResolveColorSurface:
        {
            RenderSurface* source = static_cast<RenderSurface*>(GetA8<void*>(stream));
            RenderSurface* destination = static_cast<RenderSurface*>(GetA8<void*>(stream));
            device.ResolveColorSurface(RealSurface(source), RealSurface(destination));
            break;
        }
        case kGfxCmd_ResolveDepthIntoTexture:
        {
            const P::TwoSurfaces p = GetA8<P::TwoSurfaces>(stream);
            device.ResolveDepthIntoTexture(RealSurface(p.first), RealSurface(p.second));
            break;
        }
        case kGfxCmd_ConfigureRenderSurface:
        {
            const P::SurfaceValues p = GetA8<P::SurfaceValues>(stream);
            device.ConfigureRenderSurface(RealSurface(p.surface), p.mode, p.value);
            break;
        }
        case kGfxCmd_RegisterNativeTexture:
        {
            const P::RegisterNativeTexture p = GetA8<P::RegisterNativeTexture>(stream);
            device.RegisterNativeTexture(p.texture, intptr_t(p.native), p.dim);
            break;
        }
        case kGfxCmd_UnregisterNativeTexture: device.UnregisterNativeTexture(Get<uint32_t>(stream)); break;
        case kGfxCmd_UploadTexture2D:
        {
            const P::Upload2D h = Get<P::Upload2D>(stream);
            const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, inList, m_Scratch);
            device.UploadTexture2D(h.texture, TextureDimension(h.dim), static_cast<const uint8_t*>(data), h.size,
                                   int(h.width), int(h.height), TextureFormat(h.format), int(h.mipCount), h.uploadFlags,
                                   TextureUsageMode(h.usage), TextureColorSpace(h.colorSpace));
            dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
            break;
        }
        case kGfxCmd_UploadTextureSubData2D:
        {
            const P::UploadSub2D h = Get<P::UploadSub2D>(stream);
            const void* data = ReadDataBlock(stream, h.size, false, inList, m_Scratch);
            device.UploadTextureSubData2D(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.mipLevel),
                                          int(h.x), int(h.y), int(h.width), int(h.height), TextureFormat(h.format),
                                          TextureColorSpace(h.colorSpace));
            dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
            break;
        }
        case kGfxCmd_UploadTextureCube:
        {
            const P::UploadCube h = Get<P::UploadCube>(stream);
            const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, inList, m_Scratch);
            device.UploadTextureCube(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.faceDataSize),
                                     int(h.side), TextureFormat(h.format), int(h.mipCount), h.uploadFlags,
                                     TextureColorSpace(h.colorSpace));
            dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
            break;
        }
        case kGfxCmd_UploadTexture3D:
        {
            const P::Upload3D h = Get<P::Upload3D>(stream);
            const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, inList, m_Scratch);
            device.UploadTexture3D(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.width), int(h.height),
                                   int(h.depth), TextureFormat(h.format), int(h.mipCount), h.uploadFlags);
            dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
            break;
        }
        case kGfxCmd_DeleteTexture: device.DeleteTexture(Get<uint32_t>(stream)); break;
        case kGfxCmd_CreateSparseTexture:
        {
            const P::SparseTexture p = GetA8<P::SparseTexture>(stream);
            *p.result = device.CreateSparseTexture(p.texture, int(p.width), int(p.height), TextureFormat(p.format),
                                                   int(p.mipCount), TextureColorSpace(p.colorSpace));
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_UploadSparseTextureTile:
        {
            const P::SparseTile h = Get<P::SparseTile>(stream);
            const void* data = h.size != 0 ? ReadDataBlock(stream, h.size, false, inList, m_Scratch) : nullptr;
            device.UploadSparseTextureTile(h.texture, int(h.tileX), int(h.tileY), int(h.mip),
                                           static_cast<const uint8_t*>(data), h.size, int(h.rowBytes));
            dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
            break;
        }
        case kGfxCmd_BeginFrame: device.BeginFrame(); break;
        case kGfxCmd_EndFrame: device.EndFrame(); break;
        case kGfxCmd_PresentFrame:
        {
            const P::Present p = Get<P::Present>(stream);
            device.PresentFrame();
            if (p.signal & 1)
                m_PresentSemaphore.Signal();
            m_LastPresented.store(int32_t(p.presentCount), std::memory_order_release);
            break;
        }
        case kGfxCmd_FinishRendering:
            device.FinishRendering();
            m_AckSemaphore.Signal();
            break;
        case kGfxCmd_InsertCPUFence:
            stream.ReleaseRead();
            m_FencesPassed.fetch_add(1, std::memory_order_acq_rel);
            m_FenceSemaphore.Signal();
            break;
        case kGfxCmd_ImmediateVertex:
        case kGfxCmd_ImmediateNormal:
        case kGfxCmd_ImmediateTexCoordAll:
        {
            float v[3];
            std::memcpy(v, stream.GetReadDataPointer(12, 4), 12);
            if (command == kGfxCmd_ImmediateVertex)
                device.ImmediateVertex(v[0], v[1], v[2]);
            else if (command == kGfxCmd_ImmediateNormal)
                device.ImmediateNormal(v[0], v[1], v[2]);
            else
                device.ImmediateTexCoordAll(v[0], v[1], v[2]);
            break;
        }
        case kGfxCmd_ImmediateColor:
        {
            float v[4];
            std::memcpy(v, stream.GetReadDataPointer(16, 4), 16);
            device.ImmediateColor(v[0], v[1], v[2], v[3]);
            break;
        }
        case kGfxCmd_ImmediateTexCoord:
        {
            uint32_t words[4];
            std::memcpy(words, stream.GetReadDataPointer(16, 4), 16);
            float v[3];
            std::memcpy(v, words + 1, 12);
            device.ImmediateTexCoord(int(words[0]), v[0], v[1], v[2]);
            break;
        }
        case kGfxCmd_ImmediateBegin:
        {
            const P::ImmediateBegin p = Get<P::ImmediateBegin>(stream);
            ProgramVertexInputs inputs;
            const bool hasInputs = (p.hasInputs & 0xFF) != 0;
            if (hasInputs)
                inputs = Get<ProgramVertexInputs>(stream);
            device.ImmediateBegin(GfxPrimitiveType(p.type), hasInputs ? &inputs : nullptr);
            break;
        }
        case kGfxCmd_ImmediateEnd: device.ImmediateEnd(); break;
        case kGfxCmd_CaptureScreenshot:
        {
            const P::CaptureScreenshot p = GetA8<P::CaptureScreenshot>(stream);
            *p.result = device.CaptureScreenshot(p.left, p.bottom, p.width, p.height, p.rgba32);
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_ReadbackImage:
        {
            const P::ReadbackImage p = GetA8<P::ReadbackImage>(stream);
            *p.result = device.ReadbackImage(*p.image, p.left, p.bottom, p.width, p.height, p.destX, p.destY);
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_GrabIntoRenderTexture:
        {
            const P::Grab p = GetA8<P::Grab>(stream);
            device.GrabIntoRenderTexture(RealSurface(p.color), RealSurface(p.depth), p.x, p.y, p.width, p.height);
            break;
        }
        case kGfxCmd_SetActiveContext:
            device.SetActiveContext(reinterpret_cast<void*>(uintptr_t(GetA8<uint64_t>(stream))));
            m_AckSemaphore.Signal();
            break;
        case kGfxCmd_ResetFrameStats: device.ResetFrameStats(); break;
        case kGfxCmd_BeginFrameStats:
            device.BeginFrameStats();
            stream.ResetReaderWaitTime();
            break;
        case kGfxCmd_EndFrameStats:
            device.EndFrameStats();
            // Time spent waiting for commands is not frame work.
            device.GetFrameStats().SubtractFrameTime(stream.GetReaderWaitTime());
            break;
        case kGfxCmd_SaveStats: device.SaveStats(); break;
        case kGfxCmd_RestoreStats: device.RestoreStats(); break;
        case kGfxCmd_SyncStats:
        {
            Mutex::AutoLock lock(m_StatsMutex);
            GfxDeviceStats::CopyDeviceStats(m_StatsCopy, device.GetFrameStats());
            break;
        }
        case kGfxCmd_SetGlobalDepthBias:
        {
            const float bias = Get<float>(stream);
            device.SetGlobalDepthBias(bias, Get<float>(stream));
            break;
        }
        case kGfxCmd_SetWireframe: device.SetWireframe(Get<int32_t>(stream) != 0); break;
        case kGfxCmd_Quit:
            // The API context goes back to whoever destroys the device.
            if (m_Thread != nullptr && OwnsDevice())
            {
                device.ReleaseThreadOwnership();
                m_OwnsDevice.store(false, std::memory_order_release);
            }
            m_Quit.store(true, std::memory_order_release);
            stream.ReleaseRead();
            m_AckSemaphore.Signal();
            return;
        case kGfxCmd_CreateIndexBuffer:
        case kGfxCmd_CreateVertexBuffer:
        {
            GfxBuffer* proxy = GetA8<GfxBuffer*>(stream);
            GfxBuffer* real = command == kGfxCmd_CreateIndexBuffer ? static_cast<GfxBuffer*>(device.CreateIndexBuffer())
                                                                   : static_cast<GfxBuffer*>(device.CreateVertexBuffer());
            GetThreadedBufferState(proxy)->real = real;
            break;
        }
        case kGfxCmd_DeleteBuffer:
        {
            GfxBuffer* proxy = GetA8<GfxBuffer*>(stream);
            if (GfxBuffer* real = RealBuffer(proxy))
                device.DeleteBuffer(real);
            DestroyThreadedBuffer(proxy);
            break;
        }
        case kGfxCmd_UpdateBuffer:
        {
            const P::UpdateBuffer p = GetA8<P::UpdateBuffer>(stream);
            const void* data = p.hasData != 0
                                   ? ReadDataBlock(stream, uint32_t(p.size), (p.flags & 1u) != 0, inList, m_Scratch)
                                   : nullptr;
            device.UpdateBuffer(RealBuffer(p.buffer), p.usage, p.mode, size_t(p.size), data, p.flags);
            if (ThreadedBufferState* state = GetThreadedBufferState(p.buffer))
                state->realSize = p.size;
            break;
        }
        case kGfxCmd_EndBufferWrite:
        {
            const P::BufferWrite p = GetA8<P::BufferWrite>(stream);
            const void* data = ReadDataBlock(stream, uint32_t(p.size), false, inList, m_Scratch);
            GfxBuffer* real = RealBuffer(p.buffer);
            const ThreadedBufferState* state = GetThreadedBufferState(p.buffer);
            const uint64_t bufferSize = state != nullptr ? state->realSize : 0;
            if (p.offset + p.size > bufferSize || p.offset > bufferSize || p.size > bufferSize ||
                p.offset + p.size < p.offset)
            {
                ErrorString("Illegal offset/size in BeginBufferWrite()");
                break;
            }
            if (real == nullptr)
                break;
            if (void* destination = device.BeginBufferWrite(real, size_t(p.offset), size_t(p.size)))
            {
                std::memcpy(destination, data, size_t(p.size));
                device.EndBufferWrite(real, size_t(p.size));
            }
            break;
        }
        case kGfxCmd_GetVertexDeclaration:
        {
            ThreadedVertexDeclaration* proxy = GetA8<ThreadedVertexDeclaration*>(stream);
            const VertexChannelsLayout layout = Get<VertexChannelsLayout>(stream);
            proxy->real = device.GetVertexDeclaration(layout);
            break;
        }
        case kGfxCmd_DrawBuffers:
        {
            const P::DrawBuffers h = GetA8<P::DrawBuffers>(stream);
            const VertexStreamSource* streams = static_cast<const VertexStreamSource*>(
                h.streamCount != 0 ? stream.GetReadDataPointer(h.streamCount * uint32_t(sizeof(VertexStreamSource)), 8)
                                   : nullptr);
            const DrawBuffersRange* ranges = static_cast<const DrawBuffersRange*>(
                GetBytes(stream, h.rangeCount * uint32_t(sizeof(DrawBuffersRange))));
            VertexStreamSource real[kMaxVertexStreams];
            const uint32_t count = h.streamCount < uint32_t(kMaxVertexStreams) ? h.streamCount : uint32_t(kMaxVertexStreams);
            for (uint32_t i = 0; i < count; ++i)
                real[i] = {RealVertexBuffer(streams[i].buffer), streams[i].stride};
            device.DrawBuffers(RealIndexBuffer(h.indexBuffer), real, int(count), ranges, int(h.rangeCount),
                               RealVertexDeclaration(h.declaration), h.channels);
            break;
        }
        case kGfxCmd_DynamicVBOReleaseChunk:
        {
            const ThreadedChunkRelease h = GetA8<ThreadedChunkRelease>(stream);
            DynamicVBOChunkHandle chunk = h.chunk;
            bool ok = false;
            if (device.IsValidState())
                ok = device.GetDynamicVBO().GetChunk(h.stride, h.vertexCount, h.indexCount, int(h.renderMode), chunk);
            if (!ok)
                chunk.vbPtr = chunk.ibPtr = nullptr;
            if (h.vertexCount != 0)
                stream.ReadChunked(chunk.vbPtr, h.vertexCount * h.stride, 4, kChunkSize);
            if (h.indexCount != 0)
                stream.ReadChunked(chunk.ibPtr, h.indexCount * 2u, 4, kChunkSize);
            if (ok)
                device.GetDynamicVBO().ReleaseChunk(chunk, h.vertexCount, h.indexCount);
            break;
        }
        case kGfxCmd_DynamicVBODrawChunk:
        {
            const ThreadedChunkDraw h = GetA8<ThreadedChunkDraw>(stream);
            if (!device.IsValidState())
                break;
            ChannelAssigns channels;
            std::memcpy(static_cast<void*>(&channels), h.channels, sizeof(h.channels));
            DynamicVBOChunkHandle chunk = h.chunk;
            device.GetDynamicVBO().DrawChunk(chunk, channels, h.channelMask, RealVertexDeclaration(h.declaration),
                                             h.hasRange != 0 ? &h.range : nullptr);
            break;
        }
        case kGfxCmd_AdvanceDynamicVBOFrame: device.AdvanceDynamicVBOFrame(uint16_t(Get<uint32_t>(stream))); break;
        case kGfxCmd_CallDisplayList:
        {
            ThreadedDisplayList* list = GetA8<ThreadedDisplayList*>(stream);
            list->ApplyPatchValues(stream);
            if (m_Depth >= m_MaxDepth)
            {
                // Deeper nesting has no stream to play from.
                ErrorStringFormat("Display lists nested deeper than %d levels are not played", m_MaxDepth);
                if (!inList)
                    ThreadSharedObject::Release(list, kMemGfxDevice);
                break;
            }
            // A call inside a list takes the reference its play ends with.
            if (inList)
                list->Retain();
            stream.ReleaseRead();
            PushList(list);
            return;
        }
        case kGfxCmd_EndDisplayList: PopList(); return;
        case kGfxCmd_AllocRenderSurface:
        {
            ClientRenderSurface* surface = ClientSurface(GetA8<void*>(stream));
            surface->real = device.AllocRenderSurface(GetFlag(stream));
            break;
        }
        case kGfxCmd_CopyRenderSurfaceDesc:
        {
            RenderSurface* destination = static_cast<RenderSurface*>(GetA8<void*>(stream));
            RenderSurface* source = static_cast<RenderSurface*>(GetA8<void*>(stream));
            if (RealSurface(destination) != nullptr && RealSurface(source) != nullptr)
                device.CopyRenderSurfaceDesc(RealSurface(destination), RealSurface(source));
            break;
        }
        case kGfxCmd_DeallocRenderSurface:
        {
            RenderSurface* surface = static_cast<RenderSurface*>(GetA8<void*>(stream));
            if (RealSurface(surface) != nullptr)
                device.DeallocRenderSurface(RealSurface(surface));
            VELMO_FREE(kMemGfxDevice, surface);
            break;
        }
        case kGfxCmd_ReleaseThreadOwnership:
            device.AcquireThreadOwnership();
            SetExecutingGfxDeviceThread();
            m_OwnsDevice.store(true, std::memory_order_release);
            stream.ReleaseRead();
            m_AckSemaphore.Signal();
            return;
        case kGfxCmd_AcquireThreadOwnership:
            device.ReleaseThreadOwnership();
            m_OwnsDevice.store(false, std::memory_order_release);
            stream.ReleaseRead();
            m_AckSemaphore.Signal();
            return;
        case kGfxCmd_InsertPluginEvent: device.InsertPluginEvent(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_InsertPluginEventCallback:
        {
            const RenderPluginEventCallback callback =
                reinterpret_cast<RenderPluginEventCallback>(uintptr_t(GetA8<uint64_t>(stream)));
            device.InsertPluginEventCallback(callback, int(Get<uint32_t>(stream)));
            break;
        }
        case kGfxCmd_SetComputeBufferData:
        {
            const uint32_t id = Get<uint32_t>(stream);
            const uint64_t size = GetA8<uint64_t>(stream);
            const void* data = ReadChunkedBlock(stream, uint32_t(size), m_Scratch);
            device.SetComputeBufferData(id, data, size_t(size));
            break;
        }
        case kGfxCmd_GetComputeBufferData:
        {
            const uint32_t id = Get<uint32_t>(stream);
            const uint64_t size = GetA8<uint64_t>(stream);
            void* destination = GetA8<void*>(stream);
            device.GetComputeBufferData(id, destination, size_t(size));
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_CopyComputeBufferCount:
        {
            uint32_t v[3];
            std::memcpy(v, stream.GetReadDataPointer(12, 4), 12);
            device.CopyComputeBufferCount(v[0], v[1], v[2]);
            break;
        }
        case kGfxCmd_SetRandomWriteTargetTexture:
        {
            const int index = int(Get<uint32_t>(stream));
            device.SetRandomWriteTargetTexture(index, Get<uint32_t>(stream));
            break;
        }
        case kGfxCmd_SetRandomWriteTargetBuffer:
        {
            const int index = int(Get<uint32_t>(stream));
            device.SetRandomWriteTargetBuffer(index, Get<uint32_t>(stream));
            break;
        }
        case kGfxCmd_ClearRandomWriteTargets: device.ClearRandomWriteTargets(); break;
        case kGfxCmd_CreateComputeProgram:
        {
            void** cell = GetA8<void**>(stream);
            const uint64_t size = GetA8<uint64_t>(stream);
            const void* code = ReadChunkedBlock(stream, uint32_t(size), m_Scratch);
            *cell = device.CreateComputeProgram(static_cast<const uint8_t*>(code), size_t(size));
            break;
        }
        case kGfxCmd_DestroyComputeProgram:
        {
            void** cell = GetA8<void**>(stream);
            ComputeProgramHandle real = *cell;
            device.DestroyComputeProgram(real);
            VELMO_FREE(kMemGfxThread, cell);
            break;
        }
        case kGfxCmd_CreateComputeConstantBuffers:
        case kGfxCmd_DestroyComputeConstantBuffers:
        {
            const uint32_t count = Get<uint32_t>(stream);
            void* cells[kGfxMaxComputeListEntries] = {};
            for (uint32_t i = 0; i < count; ++i)
            {
                void* cell = GetA8<void*>(stream);
                if (i < uint32_t(kGfxMaxComputeListEntries))
                    cells[i] = cell;
            }
            if (count > uint32_t(kGfxMaxComputeListEntries))
            {
                ErrorStringFormat("Compute command with %u entries refused: at most %d are supported", count,
                                  int(kGfxMaxComputeListEntries));
                break;
            }
            struct Cell
            {
                void* real;
                uint64_t size;
            };
            ConstantBufferHandle handles[kGfxMaxComputeListEntries] = {};
            if (command == kGfxCmd_CreateComputeConstantBuffers)
            {
                uint32_t sizes[kGfxMaxComputeListEntries] = {};
                for (uint32_t i = 0; i < count; ++i)
                    sizes[i] = cells[i] != nullptr ? uint32_t(static_cast<Cell*>(cells[i])->size) : 0;
                device.CreateComputeConstantBuffers(int(count), sizes, handles);
                for (uint32_t i = 0; i < count; ++i)
                    if (cells[i] != nullptr)
                        static_cast<Cell*>(cells[i])->real = handles[i];
                break;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                if (cells[i] == nullptr)
                    continue;
                handles[i] = static_cast<Cell*>(cells[i])->real;
                VELMO_FREE(kMemGfxThread, cells[i]);
            }
            device.DestroyComputeConstantBuffers(int(count), handles);
            break;
        }
        case kGfxCmd_CreateComputeBuffer:
        {
            const uint32_t id = Get<uint32_t>(stream);
            const uint64_t count = GetA8<uint64_t>(stream);
            const uint64_t stride = GetA8<uint64_t>(stream);
            device.CreateComputeBuffer(id, size_t(count), size_t(stride), Get<uint32_t>(stream));
            break;
        }
        case kGfxCmd_DestroyComputeBuffer: device.DestroyComputeBuffer(Get<uint32_t>(stream)); break;
        case kGfxCmd_UpdateComputeConstantBuffers:
        {
            const uint32_t count = Get<uint32_t>(stream);
            const uint32_t dirty = Get<uint32_t>(stream);
            ConstantBufferHandle handles[kGfxMaxComputeListEntries] = {};
            uint32_t sizes[kGfxMaxComputeListEntries] = {}, offsets[kGfxMaxComputeListEntries] = {};
            int bindPoints[kGfxMaxComputeListEntries] = {};
            for (uint32_t i = 0; i < count; ++i)
            {
                void* cell = GetA8<void*>(stream);
                const uint32_t size = Get<uint32_t>(stream);
                const uint32_t offset = Get<uint32_t>(stream);
                const int bindPoint = Get<int32_t>(stream);
                if (i >= uint32_t(kGfxMaxComputeListEntries))
                    continue;
                handles[i] = cell != nullptr ? *static_cast<void**>(cell) : nullptr;
                sizes[i] = size;
                offsets[i] = offset;
                bindPoints[i] = bindPoint;
            }
            const uint64_t total = GetA8<uint64_t>(stream);
            const void* data = ReadChunkedBlock(stream, uint32_t(total), m_Scratch);
            if (count > uint32_t(kGfxMaxComputeListEntries))
            {
                ErrorStringFormat("Compute command with %u entries refused: at most %d are supported", count,
                                  int(kGfxMaxComputeListEntries));
                break;
            }
            device.UpdateComputeConstantBuffers(int(count), handles, dirty, static_cast<const uint8_t*>(data), sizes,
                                                offsets, bindPoints);
            break;
        }
        case kGfxCmd_ResolveComputeProgramResources:
        {
            const P::ResolveCompute p = GetA8<P::ResolveCompute>(stream);
            void* program = p.program != nullptr ? *static_cast<void**>(p.program) : nullptr;
            if (p.resources != nullptr)
                device.ResolveComputeProgramResources(program, *p.resources, (p.preResolved & 0xFFu) != 0);
            stream.ReleaseRead();
            m_AckSemaphore.Signal();
            return;
        }
        case kGfxCmd_UpdateComputeResources: UpdateComputeResources(device, stream); break;
        case kGfxCmd_PrepareComputeProgram:
        {
            void** cell = GetA8<void**>(stream);
            ComputeProgramHandle real = *cell;
            device.PrepareComputeProgram(real);
            *cell = real;
            break;
        }
        case kGfxCmd_DispatchComputeProgram:
        {
            void** cell = GetA8<void**>(stream);
            const int x = Get<int32_t>(stream);
            const int y = Get<int32_t>(stream);
            const int z = Get<int32_t>(stream);
            device.DispatchComputeProgram(cell != nullptr ? *cell : nullptr, x, y, z);
            break;
        }
        case kGfxCmd_DrawNullGeometry:
        {
            const uint32_t topology = Get<uint32_t>(stream);
            const uint32_t vertices = Get<uint32_t>(stream);
            device.DrawNullGeometry(GfxPrimitiveType(topology), int(vertices), int(Get<uint32_t>(stream)));
            break;
        }
        case kGfxCmd_DrawNullGeometryIndirect:
        {
            const uint32_t topology = Get<uint32_t>(stream);
            const uint32_t buffer = Get<uint32_t>(stream);
            device.DrawNullGeometryIndirect(GfxPrimitiveType(topology), buffer, Get<uint32_t>(stream));
            break;
        }
        case kGfxCmd_DestroyGpuProgram: device.DestroyGpuProgram(GetA8<GpuProgram*>(stream)); break;
        case kGfxCmd_SetStereoTarget: device.SetStereoTarget(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_StereoNotifyFirst: device.StereoNotifyFirst(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_StereoNotifyThird: device.StereoNotifyThird(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_StereoNotifySecond: device.StereoNotifySecond(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_SetTextureName:
        {
            const P::NamedTexture h = Get<P::NamedTexture>(stream);
            const char* name = static_cast<const char*>(GetBytes(stream, h.length));
            device.SetTextureName(h.texture, name != nullptr ? name : "");
            break;
        }
        case kGfxCmd_SetRenderSurfaceName:
        case kGfxCmd_SetBufferName:
        case kGfxCmd_SetGpuProgramName:
        {
            const P::NamedObject h = GetA8<P::NamedObject>(stream);
            const char* name = static_cast<const char*>(GetBytes(stream, h.length));
            if (name == nullptr)
                name = "";
            if (command == kGfxCmd_SetRenderSurfaceName)
                device.SetRenderSurfaceName(RealSurface(static_cast<RenderSurface*>(const_cast<void*>(h.object))), name);
            else if (command == kGfxCmd_SetBufferName)
                device.SetBufferName(RealBuffer(static_cast<GfxBuffer*>(const_cast<void*>(h.object))), name);
            else
                device.SetGpuProgramName(static_cast<GpuProgram*>(const_cast<void*>(h.object)), name);
            break;
        }
        case kGfxCmd_SetActiveDisplay: device.SetActiveDisplay(int(Get<uint32_t>(stream))); break;
        case kGfxCmd_AsyncResourceUpload:
        {
            const int timeSlice = int(Get<uint32_t>(stream));
            device.AsyncResourceUpload(timeSlice, int(Get<uint32_t>(stream)));
            break;
        }
        case kGfxCmd_SyncAsyncResourceUpload:
        {
            const int fence = int(Get<uint32_t>(stream));
            const P::SyncUpload p = GetA8<P::SyncUpload>(stream);
            device.SyncAsyncResourceUpload(p.request, fence, int(Get<uint32_t>(stream)));
            m_AckSemaphore.Signal();
            break;
        }
        case kGfxCmd_SetBackBufferColorDepthSurface:
        {
            RenderSurface* color = static_cast<RenderSurface*>(GetA8<void*>(stream));
            RenderSurface* depth = static_cast<RenderSurface*>(GetA8<void*>(stream));
            device.SetBackBufferColorDepthSurface(RealSurface(color), RealSurface(depth));
            break;
        }
        default:
            // Every id that HasLayout accepts is handled above.
            CommandNotHandled(GetLastCommand(), command, stream);
            return;
    }
    stream.ReleaseReadLater();
}
