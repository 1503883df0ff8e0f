/*
 * Forwards the mesh code's buffer, stream, declaration and draw requests to the graphics device.
 * Calls that need the main-thread device first ask whether it exists and otherwise do nothing or
 * give a null or false answer, so mesh code can run without graphics. Mesh-side structs are either
 * copied field by field from the device's types or reinterpreted as them in place, which ties
 * their layouts together.
 */
#include "Runtime/Meshes/MeshDevice.h"

#include <cstddef>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

IndexBuffer* CreateMeshIndexBuffer()
{
    return HasMainThreadGfxDevice() ? GraphicsDeviceForMainThread().CreateIndexBuffer() : nullptr;
}

void DeleteMeshDeviceBuffer(GfxBuffer* buffer)
{
    if (buffer != nullptr && HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().DeleteBuffer(buffer);
}

MeshVertexCaps GetMeshVertexCaps()
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    return MeshVertexCaps{caps.has16BitFloatVertex, caps.has8BitVertex, caps.vertexColorsInDeviceOrder};
}

VertexBuffer* CreateMeshVertexBuffer()
{
    return HasMainThreadGfxDevice() ? GraphicsDeviceForMainThread().CreateVertexBuffer() : nullptr;
}

void UpdateMeshBuffer(GfxBuffer* buffer, int usage, size_t size, const void* data, bool dataStaysValid)
{
    if (buffer != nullptr && HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().UpdateBuffer(buffer, usage, 0, size, data, dataStaysValid ? 1u : 0u);
}

void SetMeshBufferName(GfxBuffer* buffer, const char* name)
{
    if (buffer != nullptr && HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().SetBufferName(buffer, name);
}

void ReleaseMeshDataOnDevice(ThreadSharedObject* data)
{
    if (data == nullptr)
        return;
    // Without a device no recorded work can still be reading the data, so the reference is dropped
    // here; either way the caller has given it up.
    if (HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().ReleaseVertexData(data);
    else
        ThreadSharedObject::Release(data, kMemVertexData);
}

uint32_t GetMeshDefaultableChannels()
{
    return GetGraphicsCapabilities().defaultStreamChannels;
}

MeshDefaultStream GetMeshDefaultStream(int kind, uint32_t vertexCount)
{
    if (!HasMainThreadGfxDevice())
        return MeshDefaultStream{nullptr, 8};
    const DefaultVertexStream stream = GraphicsDeviceForMainThread().GetDefaultVertexStream(kind, int(vertexCount));
    return MeshDefaultStream{stream.buffer, stream.stride};
}

VertexDeclaration* GetMeshDeviceVertexDeclaration(const void* layout32, bool executingDevice)
{
    // Only the main-thread path is checked; asking for the executing device presumes there is one.
    if (!executingDevice && !HasMainThreadGfxDevice())
        return nullptr;
    VertexChannelsLayout layout;
    // Copied rather than cast, so layout32 needs no particular alignment.
    std::memcpy(&layout, layout32, sizeof(layout));
    GfxDevice& device = executingDevice ? GraphicsDeviceForExecution() : GraphicsDeviceForMainThread();
    return device.GetVertexDeclaration(layout);
}

bool IsMeshTessellationActive()
{
    if (!HasMainThreadGfxDevice())
        return false;
    const GfxDevice& device = GraphicsDeviceForMainThread();
    return device.IsShaderActive(ShaderType(4)) || device.IsShaderActive(ShaderType(5));
}

// DrawMeshBuffers casts arrays of these structs to the device's types; with a different size,
// every element after the first would be read from the wrong place.
static_assert(sizeof(MeshDrawRange) == sizeof(DrawBuffersRange), "a mesh draw range is a device draw range");
static_assert(sizeof(MeshBufferStream) == sizeof(VertexStreamSource), "a mesh stream is a device stream");
static_assert(offsetof(MeshBufferStream, stride) == offsetof(VertexStreamSource, stride), "same stream layout");

void DrawMeshBuffers(const MeshBuffers& set, const MeshDrawRange* ranges, int rangeCount, const ChannelAssigns* channels)
{
    if (!HasMainThreadGfxDevice())
        return;
    // The device call takes a reference, so a null channels needs a real object to stand for it;
    // one static instance serves all such draws.
    static const ChannelAssigns kNoChannels;
    GraphicsDeviceForMainThread().DrawBuffers(set.indexBuffer, reinterpret_cast<const VertexStreamSource*>(set.streams),
                                              set.streamCount, reinterpret_cast<const DrawBuffersRange*>(ranges),
                                              rangeCount, set.declaration, channels != nullptr ? *channels : kNoChannels);
}

bool HasMeshDevice()
{
    return HasMainThreadGfxDevice();
}

void ApplyRendererPropertiesShared(const ShaderPropertySheet& properties)
{
    if (HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().SetShaderPropertiesShared(properties);
}

uint32_t GetPassChannelMask(const ChannelAssigns& channels)
{
    return channels.channelMask;
}
