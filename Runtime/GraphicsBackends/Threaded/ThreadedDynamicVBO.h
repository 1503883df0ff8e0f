#pragma once
// The dynamic vertex buffer of the device client: chunks are staged in
// main-thread memory, sent through the command stream on release and rebuilt
// in a chunk of the real device's dynamic buffer by the worker, which also
// draws them. While the client does not record, everything goes straight to
// the executing device's dynamic buffer.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);
    ~ThreadedDynamicVBO() override;

    bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int topology,
                  DynamicVBOChunkHandle& handle) override;
    void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(DynamicVBOChunkHandle& handle, const ChannelAssigns& channels, uint32_t channelMask,
                   VertexDeclaration* declaration, const DynamicVBODrawRange* range) override;


protected:
    void* MapVertexStorage(uint32_t, DynamicVBOChunk&) override { return nullptr; }
    void* MapIndexStorage(uint32_t, DynamicVBOChunk&) override { return nullptr; }
    void DrawChunkBuffers(DynamicVBOChunk&, const ChannelAssigns&, uint32_t, VertexDeclaration*,
                          DrawBuffersRange&, uint32_t) override
    {
    }
    void CommitChunk(DynamicVBOChunk&, uint32_t, uint32_t) override {}

private:
    GfxDeviceClient& m_Client;
    dynamic_array<uint8_t, kMemTempAlloc> m_VertexStaging;
    dynamic_array<uint16_t, kMemTempAlloc> m_IndexStaging;
    uint32_t m_VertexCount = 0;
    uint32_t m_IndexCount = 0;
    uint32_t m_Stride = 0;
    uint32_t m_RenderMode = 0;
    // The last GetChunk succeeded and its chunk is not yet released; the
    // staging memory is that chunk's, and only its handle releases it.
    bool m_ChunkReady = false;
    int32_t m_ChunkId = -1;
    int32_t m_ChunkFrame = 0;
};

// Command payloads (after the id, at a multiple of 8).
struct ThreadedChunkRelease
{
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t renderMode;
    DynamicVBOChunkHandle chunk;
};
static_assert(sizeof(ThreadedChunkRelease) == 40, "");

struct ThreadedChunkDraw
{
    uint8_t channels[36]; // ChannelAssigns
    uint32_t channelMask;
    VertexDeclaration* declaration;
    DynamicVBOChunkHandle chunk;
    DynamicVBODrawRange range;
    uint8_t hasRange;
    uint8_t pad[3];
};
static_assert(sizeof(ThreadedChunkDraw) == 96, "");
