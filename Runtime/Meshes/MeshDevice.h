#pragma once
// The few graphics-device calls of the mesh code, kept in their own file.
#include <cstddef>
#include <cstdint>

class GfxBuffer;
class IndexBuffer;

class ChannelAssigns;
// The shader channels a pass reads.
uint32_t GetPassChannelMask(const ChannelAssigns& channels);

// Null when no main-thread device exists.
IndexBuffer* CreateMeshIndexBuffer();
// Deletes through the main-thread device; nothing for null or without a device.
void DeleteMeshDeviceBuffer(GfxBuffer* buffer);
// The capabilities the mesh's format check reads.
struct MeshVertexCaps
{
    bool has16BitFloatVertex;
    bool has8BitVertex;
    bool vertexColorsInDeviceOrder;
};
MeshVertexCaps GetMeshVertexCaps();

class GfxDevice;
class VertexBuffer;
class VertexDeclaration;
class ThreadSharedObject;

// Usage handed to UpdateBuffer for a mesh's buffers.
enum { kMeshBufferUsageStatic = 0, kMeshBufferUsageDynamic = 1 };

// Device-side steps of a mesh upload, on the main-thread device. All of them
// do nothing (or answer null) without a device.
VertexBuffer* CreateMeshVertexBuffer();
// dataStaysValid lets the device keep the pointer and read the bytes later.
void UpdateMeshBuffer(GfxBuffer* buffer, int usage, size_t size, const void* data, bool dataStaysValid);
void SetMeshBufferName(GfxBuffer* buffer, const char* name);
// Hands one reference to the device, which drops it after the work recorded
// before; released at once without a device.
void ReleaseMeshDataOnDevice(ThreadSharedObject* data);
// Channels the device feeds from a default stream when a mesh lacks them.
uint32_t GetMeshDefaultableChannels();
// One of the device's default streams (kind 0: colour and texture
// coordinates, kind 1: normal and tangent), long enough for vertexCount.
struct MeshDefaultStream
{
    VertexBuffer* buffer;
    uint32_t stride;
};
MeshDefaultStream GetMeshDefaultStream(int kind, uint32_t vertexCount);
// The device declaration of a 32-byte channel layout (eight stream, offset,
// format, dimension quadruples); on the executing device when asked.
VertexDeclaration* GetMeshDeviceVertexDeclaration(const void* layout32, bool executingDevice);
// True when the device reports a program bound for a tessellation stage.
bool IsMeshTessellationActive();
// True when a main-thread device exists (uploads wait for one).
bool HasMeshDevice();

class ShaderPropertySheet;
// Applies a renderer's property block on the main-thread device as a shared copy.
void ApplyRendererPropertiesShared(const ShaderPropertySheet& properties);
