#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogAssert.h"

using namespace ThreadedStream;

namespace
{
DynamicVBO& ExecutingVBO()
{
    return GraphicsDeviceForExecution().GetDynamicVBO();
}
}

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client) : m_Client(client) {}

ThreadedDynamicVBO::~ThreadedDynamicVBO() = default;

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int topology,
                                  DynamicVBOChunkHandle& handle)
{
    if (!m_Client.IsRecording())
        return ExecutingVBO().GetChunk(stride, maxVertices, maxIndices, topology, handle);
    m_Stride = stride;
    m_RenderMode = uint32_t(topology);
    handle = NewChunkHandle(*this);
    bool ok = true;
    if (maxVertices != 0)
    {
        m_VertexStaging.resize(size_t(uint32_t(maxVertices * stride)));
        handle.vbPtr = m_VertexStaging.data();
        ok = handle.vbPtr != nullptr;
    }
    if (maxIndices != 0)
    {
        m_IndexStaging.resize(maxIndices);
        handle.ibPtr = m_IndexStaging.data();
        ok = ok && handle.ibPtr != nullptr;
    }
    m_ChunkReady = ok;
    m_ChunkId = handle.id;
    m_ChunkFrame = handle.frame;
    return ok;
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    if (!m_Client.IsRecording())
    {
        ExecutingVBO().ReleaseChunk(handle, vertexCount, indexCount);
        return;
    }
    // The staging memory is the last GetChunk's: another handle (an earlier
    // chunk, one never given this memory) would send its bytes under its own
    // name and leave the owner with nothing to release.
    if (handle.id != m_ChunkId || handle.frame != m_ChunkFrame)
    {
        ErrorString("Dynamic VBO chunk released by a handle that does not hold the staged chunk; dropped.");
        return;
    }
    const bool ready = m_ChunkReady; // false once released, or when GetChunk failed
    m_ChunkReady = false;
    m_VertexCount = vertexCount;
    m_IndexCount = indexCount;
    // More than was asked for would read past the staging memory.
    const bool fits = size_t(vertexCount) * m_Stride <= m_VertexStaging.size() && indexCount <= m_IndexStaging.size();
    if (ready && vertexCount != 0 && (indexCount != 0 || m_IndexStaging.empty()) && fits)
    {
        CommandStreamBuffer& stream = m_Client.GetCurrentStream();
        Put<uint32_t>(stream, kGfxCmd_DynamicVBOReleaseChunk);
        const ThreadedChunkRelease header = {m_Stride, vertexCount, indexCount, m_RenderMode, handle};
        PutA8(stream, header);
        WriteChunkedBlock(stream, m_VertexStaging.data(), vertexCount * m_Stride);
        if (indexCount != 0)
            WriteChunkedBlock(stream, m_IndexStaging.data(), indexCount * 2u);
        stream.SubmitWrite();
    }
    // No staging memory is kept between chunks.
    dynamic_array<uint8_t, kMemTempAlloc>().swap(m_VertexStaging);
    dynamic_array<uint16_t, kMemTempAlloc>().swap(m_IndexStaging);
}

void ThreadedDynamicVBO::DrawChunk(DynamicVBOChunkHandle& handle, const ChannelAssigns& channels,
                                   uint32_t channelMask, VertexDeclaration* declaration,
                                   const DynamicVBODrawRange* range)
{
    if (!m_Client.IsRecording())
    {
        ExecutingVBO().DrawChunk(handle, channels, channelMask, RealVertexDeclaration(declaration), range);
        return;
    }
    m_Client.BeforeDrawCall();
    const DynamicVBODrawRange values =
        range != nullptr ? *range : DynamicVBODrawRange{m_Stride, 0, m_VertexCount, 0, m_IndexCount};
    if (values.vertexCount == 0)
        return;
    ThreadedChunkDraw payload = {};
    static_assert(sizeof(ChannelAssigns) == sizeof(payload.channels), "");
    std::memcpy(payload.channels, &channels, sizeof(payload.channels));
    payload.channelMask = channelMask;
    payload.declaration = declaration;
    payload.chunk = handle;
    payload.range = values;
    payload.hasRange = range != nullptr ? 1 : 0;
    CommandStreamBuffer& stream = m_Client.GetCurrentStream();
    Put<uint32_t>(stream, kGfxCmd_DynamicVBODrawChunk);
    PutA8(stream, payload);
    stream.SubmitWrite();
}
