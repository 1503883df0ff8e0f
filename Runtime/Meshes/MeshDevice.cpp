#include "Runtime/Meshes/MeshDevice.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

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
