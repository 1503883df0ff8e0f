/*
 * Tells the two kinds of buffer proxy apart by GetKind and casts to the matching class, because
 * the state member sits in each class and not in their common base. Kinds other than index are
 * treated as vertex, so creation, state lookup and deletion must keep agreeing on that split.
 * Vertex declaration proxies are made and freed under the same memory label.
 */
#include "Runtime/GraphicsBackends/Threaded/ThreadedProxies.h"

#include "Runtime/Allocator/MemoryManager.h"

ThreadedBufferState* GetThreadedBufferState(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    if (buffer->GetKind() == kGfxBufferIndex)
        return &static_cast<ThreadedIndexBuffer*>(buffer)->state;
    return &static_cast<ThreadedVertexBuffer*>(buffer)->state;
}

GfxBuffer* RealBuffer(GfxBuffer* buffer)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    return state != nullptr ? state->real : nullptr;
}

VertexBuffer* RealVertexBuffer(VertexBuffer* buffer)
{
    return static_cast<VertexBuffer*>(RealBuffer(buffer));
}

IndexBuffer* RealIndexBuffer(IndexBuffer* buffer)
{
    return static_cast<IndexBuffer*>(RealBuffer(buffer));
}

GfxBuffer* NewThreadedBuffer(GfxBufferKind kind)
{
    if (kind == kGfxBufferIndex)
        return VELMO_NEW(ThreadedIndexBuffer, kMemGfxThread)();
    return VELMO_NEW(ThreadedVertexBuffer, kMemGfxThread)();
}

void DestroyThreadedBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (buffer->GetKind() == kGfxBufferIndex)
        VELMO_DELETE(static_cast<ThreadedIndexBuffer*>(buffer), kMemGfxThread);
    else
        VELMO_DELETE(static_cast<ThreadedVertexBuffer*>(buffer), kMemGfxThread);
}

// Clear runs here, while the object is still of this class, so that virtual calls it makes reach
// the overrides below; from the base destructor they no longer would.
ThreadedVertexDeclarationCache::~ThreadedVertexDeclarationCache() { Clear(); }

VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const VertexChannelsLayout&)
{
    return VELMO_NEW(ThreadedVertexDeclaration, kMemGfxThread)();
}

void ThreadedVertexDeclarationCache::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    VELMO_DELETE(static_cast<ThreadedVertexDeclaration*>(declaration), kMemGfxThread);
}
