/*
 * Keeps the device calls behind the immediate mesh draws, and issues draws that have no vertex
 * buffers. The matrix functions change global device state, so a caller that must not disturb it
 * builds a SavedViewAndWorld first and calls Restore at the end.
 */
#include "Runtime/RenderLoops/ImmediateMeshDevice.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

void SetObjectMatrix(const Matrix4x4f& matrix, uint32_t transformType)
{
    GetGfxDevice().SetWorldMatrixAndType(matrix, transformType);
}

void SetViewToCurrentCamera()
{
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
        GetGfxDevice().SetViewMatrix(camera->GetWorldToViewMatrix());
}

SavedViewAndWorld::SavedViewAndWorld()
    : m_View(GetGfxDevice().GetViewMatrix()), m_World(GetGfxDevice().GetWorldMatrix())
{
}

// There is no destructor doing this, so a path that returns before calling Restore leaves the
// changed matrices on the device.
void SavedViewAndWorld::Restore() const
{
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(m_View);
    device.SetWorldMatrix(m_World);
}

void DrawProcedural(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    // A count of 1 passes without instancing support, since it is a plain draw.
    if (instanceCount > 1 && !GetGraphicsCapabilities().hasInstancing)
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    device.DrawNullGeometry(topology, vertexCount, instanceCount);
    // Vertices are counted over all instances: 36 vertices drawn 10 times add 360.
    device.AddDrawCallStats(0, vertexCount * instanceCount, 0);
    device.AddBatchStats(0, vertexCount * instanceCount, 0);
}

void DrawProceduralIndirect(GfxPrimitiveType topology, uint32_t argsBuffer, uint32_t argsOffset)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (!caps.hasInstancing || !caps.hasIndirectDraw)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return;
    }
    if (argsBuffer == 0)
    {
        ErrorString("Graphics.DrawProcedural with invalid buffer");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    device.DrawNullGeometryIndirect(topology, argsBuffer, argsOffset);
    // The counts are in the argument buffer, which is not read here, so the draw is recorded with
    // zero vertices.
    device.AddDrawCallStats(0, 0, 0);
}

