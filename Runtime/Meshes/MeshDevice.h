#pragma once
// The few graphics-device calls of the mesh code, kept in their own file:
// the device headers and the vertex-layout headers both declare ChannelInfo
// and cannot meet in one translation unit.
class GfxBuffer;
class IndexBuffer;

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
