#pragma once
// Objects the device client hands out at once while the real resource is made
// later on the graphics worker: each holds a slot for the real object, filled
// by the worker's creation command (or at once without threading) and freed
// by its deletion command.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

// What a buffer proxy keeps beside its base: the staging of an open write,
// the arguments of the last UpdateBuffer and the real buffer.
struct ThreadedBufferState
{
    void* staging = nullptr;
    uint64_t stagingOffset = 0;
    uint64_t stagingSize = 0;
    GfxBuffer* real = nullptr;
    int32_t usage = 0;
    int32_t mode = 0;
    uint64_t size = 0;
    // The size of the real buffer as the worker last set it (read and written
    // only by the thread that runs the commands).
    uint64_t realSize = 0;
};

class ThreadedVertexBuffer : public VertexBuffer
{
public:
    ThreadedBufferState state;
};

class ThreadedIndexBuffer : public IndexBuffer
{
public:
    ThreadedBufferState state;
};

// The state of a client buffer proxy of either kind; null for null.
ThreadedBufferState* GetThreadedBufferState(GfxBuffer* buffer);
// The real buffer a proxy holds (null for null).
GfxBuffer* RealBuffer(GfxBuffer* buffer);
VertexBuffer* RealVertexBuffer(VertexBuffer* buffer);
IndexBuffer* RealIndexBuffer(IndexBuffer* buffer);
// Frees a proxy (label GfxThread).
void DestroyThreadedBuffer(GfxBuffer* buffer);
GfxBuffer* NewThreadedBuffer(GfxBufferKind kind);

class ThreadedGPUSkinPoseBuffer
{
public:
    uint32_t GetBoneCount() const { return boneCount; }
    uint32_t boneCount = 0;
    GPUSkinPoseBuffer real = nullptr;
};

class ThreadedVertexDeclaration : public VertexDeclaration
{
public:
    VertexDeclaration* real = nullptr;
    bool initialised = false;
};

inline VertexDeclaration* RealVertexDeclaration(VertexDeclaration* declaration)
{
    return declaration != nullptr ? static_cast<ThreadedVertexDeclaration*>(declaration)->real : nullptr;
}

// Makes and destroys proxies only; real declarations belong to the real
// device's own cache.
class ThreadedVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ~ThreadedVertexDeclarationCache() override;

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
