#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/Logging/LogAssert.h"

using namespace ThreadedClient;
using namespace ThreadedStream;
namespace P = ThreadedPayload;

// --- Buffers and vertex declarations.

IndexBuffer* GfxDeviceClient::CreateIndexBuffer()
{
    GfxBuffer* proxy = NewThreadedBuffer(kGfxBufferIndex);
    LinkBuffer(proxy);
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateIndexBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        GetThreadedBufferState(proxy)->real = m_Real->CreateIndexBuffer();
    return static_cast<IndexBuffer*>(proxy);
}

VertexBuffer* GfxDeviceClient::CreateVertexBuffer()
{
    GfxBuffer* proxy = NewThreadedBuffer(kGfxBufferVertex);
    LinkBuffer(proxy);
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateVertexBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        GetThreadedBufferState(proxy)->real = m_Real->CreateVertexBuffer();
    return static_cast<VertexBuffer*>(proxy);
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data,
                                   uint32_t flags)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return;
    state->usage = usage;
    state->mode = mode;
    state->size = size;
    if (!Records())
    {
        state->realSize = size;
        Real().UpdateBuffer(state->real, usage, mode, size, data, flags);
        return;
    }
    WriteCommand(kGfxCmd_UpdateBuffer);
    const P::UpdateBuffer payload = {buffer, usage, mode, uint64_t(size), flags, data != nullptr ? 1u : 0u};
    PutA8(S(), payload);
    if (data != nullptr)
        WriteBufferData(data, uint32_t(size), (flags & 1u) != 0);
    Submit();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return nullptr;
    if (!Records())
        return Real().BeginBufferWrite(state->real, offset, size);
    const uint64_t bytes = offset == 0 && size == 0 ? state->size : size;
    if (state->staging != nullptr)
        VELMO_FREE(kMemGfxThread, state->staging);
    state->staging = bytes != 0 ? VELMO_MALLOC_ALIGNED(kMemGfxThread, bytes, 32) : nullptr;
    state->stagingOffset = offset;
    state->stagingSize = state->staging != nullptr ? bytes : 0;
    return state->staging;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return;
    if (!Records())
    {
        Real().EndBufferWrite(state->real, bytesWritten);
        return;
    }
    if (bytesWritten > state->stagingSize)
    {
        // More than was staged would read past the staging memory.
        ErrorStringFormat("EndBufferWrite: %llu bytes written, but only %llu were staged",
                          (unsigned long long)bytesWritten, (unsigned long long)state->stagingSize);
    }
    else if (bytesWritten != 0)
    {
        WriteCommand(kGfxCmd_EndBufferWrite);
        const P::BufferWrite payload = {buffer, state->stagingOffset, uint64_t(bytesWritten)};
        PutA8(S(), payload);
        WriteBufferData(state->staging, uint32_t(bytesWritten), false);
        Submit();
    }
    if (state->staging != nullptr)
        VELMO_FREE(kMemGfxThread, state->staging);
    state->staging = nullptr;
    state->stagingOffset = state->stagingSize = 0;
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkBuffer(buffer);
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state->staging != nullptr)
    {
        VELMO_FREE(kMemGfxThread, state->staging);
        state->staging = nullptr;
    }
    if (Records())
    {
        WriteCommand(kGfxCmd_DeleteBuffer);
        PutA8<void*>(S(), buffer);
        Submit();
        return;
    }
    if (m_Real != nullptr && state->real != nullptr)
        m_Real->DeleteBuffer(state->real);
    DestroyThreadedBuffer(buffer);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetBufferName(RealBuffer(buffer), name);
        return;
    }
    WriteCommand(kGfxCmd_SetBufferName);
    WriteNamedObject(S(), buffer, name);
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    ThreadedVertexDeclaration* proxy =
        static_cast<ThreadedVertexDeclaration*>(m_DeclarationCache.GetVertexDeclaration(layout));
    if (proxy == nullptr || proxy->initialised)
        return proxy;
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_GetVertexDeclaration);
        PutA8<void*>(S(), proxy);
        Put(S(), layout);
        Submit();
    }
    else if (m_Real != nullptr)
        proxy->real = m_Real->GetVertexDeclaration(layout);
    proxy->initialised = true;
    return proxy;
}

// --- Geometry jobs: the handle table stays on the client.

void GfxDeviceClient::ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count)
{
    if (!m_Threaded)
    {
        // The direct road hands the real buffers to the jobs.
        for (int i = 0; i < count; ++i)
        {
            jobs[i].vertexBuffer = RealBuffer(jobs[i].vertexBuffer);
            jobs[i].indexBuffer = RealBuffer(jobs[i].indexBuffer);
        }
        Real().ScheduleGeometryJobs(function, jobs, count);
        return;
    }
    if (count <= 0)
        return;
    WriteCommand(kGfxCmd_ScheduleGeometryJobs);
    PutA8<void*>(S(), reinterpret_cast<void*>(function));
    Put<uint32_t>(S(), uint32_t(count));
    void* destination = S().GetWriteDataPointer(uint32_t(count) * sizeof(GeometryJobData), 8);
    if (destination != nullptr)
        std::memcpy(destination, jobs, size_t(count) * sizeof(GeometryJobData));
    Submit();
}

void GfxDeviceClient::ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count,
                                                     int primitiveType, DynamicVBOChunkHandle* chunk)
{
    if (!m_Threaded)
    {
        Real().ScheduleDynamicVBOGeometryJobs(function, jobs, count, primitiveType, chunk);
        return;
    }
    if (count <= 0)
        return;
    DynamicVBOChunkHandle scratch;
    DynamicVBOChunkHandle& handle = chunk != nullptr ? *chunk : scratch;
    // The handle is made here so a later draw of the chunk names it.
    if (!IsDynamicVBOChunkHandleValid(GetDynamicVBO(), handle))
        handle = DynamicVBO::NewChunkHandle(GetDynamicVBO());
    handle.vbPtr = handle.ibPtr = nullptr;
    WriteCommand(kGfxCmd_ScheduleDynamicVBOGeometryJobs);
    PutA8<void*>(S(), reinterpret_cast<void*>(function));
    Put<uint32_t>(S(), uint32_t(count));
    void* destination = S().GetWriteDataPointer(uint32_t(count) * sizeof(GeometryJobData), 8);
    if (destination != nullptr)
        std::memcpy(destination, jobs, size_t(count) * sizeof(GeometryJobData));
    Put<int32_t>(S(), primitiveType);
    PutA8(S(), handle);
    Submit();
}

void GfxDeviceClient::EndGeometryJob(GeometryJobHandle handle)
{
    const bool live = IsGeometryJobHandleLive(handle);
    GfxDevice::EndGeometryJob(handle); // frees the handle in the client's table
    if (!m_Threaded)
        Real().EndGeometryJob(handle);
    else if (live)
        Write<kGfxCmd_EndGeometryJob>(handle & 0x00FFFFFFu);
}

void GfxDeviceClient::EndGeometryJobFrame()
{
    GfxDevice::EndGeometryJobFrame();
    Send<kGfxCmd_EndGeometryJobFrame>();
}

// --- Dynamic batching and batch statistics.

void GfxDeviceClient::AddBatchStats(int primitives, int vertices, int extra)
{
    Send<kGfxCmd_AddBatchStats>(primitives, vertices, extra);
}

void GfxDeviceClient::BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                                           VertexDeclaration* declaration, int maxVertices, int maxIndices,
                                           GfxPrimitiveType topology)
{
    if (m_Threaded)
    {
        m_BatchChannelMask = channelMask;
        m_BatchStride = stride;
    }
    Send<kGfxCmd_BeginDynamicBatching>(channels, channelMask, stride, declaration, maxVertices, maxIndices, topology);
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices,
                                       uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                       uint32_t indexCount, uint32_t transformFlags)
{
    if (!m_Threaded)
    {
        Real().DynamicBatchMesh(world, vertices, firstVertex, vertexCount, indices, indexCount, transformFlags);
        return;
    }
    // The caller's vertex source and indices may be gone when the worker
    // runs: the vertices travel transformed, as the batch lays them out, and
    // the indices copied.
    const uint32_t vertexBytes = vertexCount * m_BatchStride;
    m_BatchVertices.resize(vertexBytes);
    if (vertexBytes != 0)
        vertices.TransformVertices(world, firstVertex, vertexCount, m_BatchChannelMask, transformFlags,
                                   m_BatchVertices.data(), m_BatchStride);
    WriteCommand(kGfxCmd_DynamicBatchMesh);
    const P::DynamicBatchMesh payload = {world, nullptr, firstVertex, vertexCount, indexCount, transformFlags};
    PutA8(S(), payload);
    Put<uint32_t>(S(), vertexBytes);
    WriteBufferData(m_BatchVertices.data(), vertexBytes, false);
    WriteBufferData(indices, indexCount * 2u, false);
    Submit();
}

void GfxDeviceClient::EndDynamicBatching(uint32_t transformType) { Send<kGfxCmd_EndDynamicBatching>(transformType); }

void GfxDeviceClient::AddDrawCallStats(int primitives, int vertices, int extra)
{
    Send<kGfxCmd_AddDrawCallStats>(primitives, vertices, extra);
}

void GfxDeviceClient::AddSetPassStats() { Send<kGfxCmd_AddSetPassStats>(); }

// --- Thread-shared data.

void GfxDeviceClient::ReleaseVertexData(ThreadSharedObject* data)
{
    if (!m_Threaded)
    {
        Real().ReleaseVertexData(data);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseVertexData);
    PutA8<void*>(S(), data);
}

void GfxDeviceClient::ReleaseSharedTextureData(ThreadSharedObject* data)
{
    if (IsOtherThreadCall())
    {
        QueueOtherThreadCall([=, this] { ReleaseSharedTextureData(data); });
        return;
    }
    if (!m_Threaded)
    {
        Real().ReleaseSharedTextureData(data);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseSharedTextureData);
    PutA8<void*>(S(), data);
}

void GfxDeviceClient::ReleaseAsyncCommandArg(ThreadSharedObject* arg)
{
    if (!m_Threaded)
    {
        Real().ReleaseAsyncCommandArg(arg);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseAsyncCommandArg);
    PutA8<void*>(S(), arg);
}

// --- GPU skinning.

GPUSkinPoseBuffer GfxDeviceClient::CreateGPUSkinningPoseBuffer()
{
    ThreadedGPUSkinPoseBuffer* proxy = VELMO_NEW(ThreadedGPUSkinPoseBuffer, kMemGfxThread)();
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_CreateGPUSkinningPoseBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        proxy->real = m_Real->CreateGPUSkinningPoseBuffer();
    return proxy;
}

void GfxDeviceClient::DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (proxy == nullptr)
        return;
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_DeleteGPUSkinningPoseBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
        return;
    }
    if (proxy->real != nullptr && m_Real != nullptr)
        m_Real->DeleteGPUSkinningPoseBuffer(proxy->real);
    VELMO_DELETE(proxy, kMemGfxThread);
}

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (proxy == nullptr)
        return;
    if (boneCount < 0)
        boneCount = 0;
    proxy->boneCount = uint32_t(boneCount);
    if (!m_Threaded)
    {
        Real().UpdateSkinPoseBuffer(proxy->real, poses, boneCount);
        return;
    }
    WriteCommand(kGfxCmd_UpdateSkinPoseBuffer);
    PutA8<void*>(S(), proxy);
    Put<uint32_t>(S(), uint32_t(boneCount));
    WriteBufferData(poses, uint32_t(boneCount) * 64u, false);
    Submit();
}

void GfxDeviceClient::SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (!m_Threaded)
    {
        GpuSkinningInfo real = info;
        real.sourceBuffer = RealVertexBuffer(info.sourceBuffer);
        real.boneInfluences = RealVertexBuffer(info.boneInfluences);
        Real().SkinOnGPU(real, proxy != nullptr ? proxy->real : nullptr, RealVertexBuffer(destination));
        return;
    }
    WriteCommand(kGfxCmd_SkinOnGPU);
    const P::SkinOnGPU payload = {info, proxy, destination};
    PutA8(S(), payload);
    Submit();
}
