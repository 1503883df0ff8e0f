/*
 * Computes projections, viewports and clip planes and applies them to the device. The float
 * rectangle path rounds edges to pixels, passes the adjustment hook and then sets the viewport.
 * The saver classes copy matrices when constructed and write them back when destroyed. Clip planes
 * are derived from the device's current matrices, so they have to be refreshed after projection
 * and view are set; the savers do this last, while LoadFullScreenOrthoMatrix leaves them as they
 * are.
 */
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Frustum.h"

namespace
{
// No active colour surface counts as the back buffer.
bool IsActiveTargetBackBuffer(GfxDevice& device)
{
    const RenderSurface* color = device.GetActiveRenderColorSurface(0);
    return color == nullptr || color->backBuffer;
}

// floor(v + 0.5) for the edges the way the device rounds them.
int RoundEdge(float v)
{
    // The cast cuts toward zero, so negative values are first lowered by almost one: -1.2 becomes
    // -0.7, then about -1.7, and ends as -1 instead of 0.
    float shifted = v + 0.5f;
    if (shifted < 0.0f)
        shifted -= 0.99999994f;
    return int(shifted);
}

int RoundFarEdge(float v)
{
    const float shifted = v + 0.5f;
    return shifted > 0.0f ? int(uint32_t(shifted)) : 0;
}
}

void LoadFullScreenOrthoMatrix(uint32_t flags, float nearPlane, float farPlane)
{
    GfxDevice& device = GetGfxDevice();
    float ox = 0.0f;
    float oy = 0.0f;
    if (GetGraphicsCapabilities().needsHalfTexelOffset && (flags & kFullScreenOrthoNoHalfTexel) == 0)
    {
        const RectInt viewport = device.GetViewport();
        // Half a texel in the 0..1 range: 0.005 for a width of 100. An empty viewport gets no
        // offset, which avoids dividing by zero.
        ox = viewport.width != 0 ? 0.5f / float(viewport.width) : 0.0f;
        oy = viewport.height != 0 ? 0.5f / float(viewport.height) : 0.0f;
        if (IsActiveTargetBackBuffer(device))
            oy = -oy;
    }
    Matrix4x4f projection;
    projection.SetOrtho(ox, ox + 1.0f, oy, oy + 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
}

void MakeRectOrthoMatrix(const Rectf& rect, Matrix4x4f& out)
{
    out.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
}

void ApplyHalfTexelOffset(bool flip, Matrix4x4f& matrix, bool targetIsBackBuffer)
{
    if (!GetGraphicsCapabilities().needsHalfTexelOffset)
        return;
    float d = 0.5f;
    if (targetIsBackBuffer)
        d = -d;
    if (flip)
        d = -d;
    // The diagonal scales half an input unit to projection output, so the matrix should map
    // pixels. At 200 pixels across, the x scale is 0.01 and the shift 0.005. For y, flip and back
    // buffer cancel out when both are set.
    matrix.Get(0, 3) -= 0.5f * matrix.Get(0, 0);
    matrix.Get(1, 3) -= d * matrix.Get(1, 1);
}

RectInt RoundRectToPixels(const Rectf& rect)
{
    RectInt result;
    result.x = RoundEdge(rect.x);
    result.y = RoundEdge(rect.y);
    // The size comes from the rounded edges, not from the rounded width: x 10.4 and width 5.2 give
    // edges 10 and 16, so 6 pixels.
    result.width = RoundFarEdge(rect.x + rect.width) - result.x;
    result.height = RoundFarEdge(rect.y + rect.height) - result.y;
    return result;
}

RectInt AdjustViewportForDevice(const RectInt& rect)
{
    return rect;
}

void SetViewportFromRect(const Rectf& rect)
{
    GetGfxDevice().SetViewport(AdjustViewportForDevice(RoundRectToPixels(rect)));
}

void UpdateDeviceClipPlanes(GfxDevice& device)
{
    // With projection on the left, the extracted planes are in world space.
    const Matrix4x4f viewProjection = device.GetDeviceProjectionMatrix() * device.GetViewMatrix();
    Plane planes[6];
    ExtractProjectionPlanes(viewProjection, planes);
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    for (int i = 0; i < 6; ++i)
        values.vectors[kBuiltinVectorCameraWorldClipPlanes0 + i] =
            Vector4f(planes[i].normal.x, planes[i].normal.y, planes[i].normal.z, planes[i].distance);
}

void UpdateDeviceClipPlanes()
{
    UpdateDeviceClipPlanes(GetGfxDevice());
}

DeviceMVPMatricesState::DeviceMVPMatricesState() : DeviceMVPMatricesState(GetGfxDevice()) {}

DeviceMVPMatricesState::DeviceMVPMatricesState(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    UpdateDeviceClipPlanes(m_Device);
}

// m_Device is declared first, so it is bound before the two copies read through it.
DeviceViewProjectionMatricesState::DeviceViewProjectionMatricesState()
    : m_Device(GetGfxDevice()), m_View(m_Device.GetViewMatrix()), m_Projection(m_Device.GetProjectionMatrix())
{
}

DeviceViewProjectionMatricesState::~DeviceViewProjectionMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    UpdateDeviceClipPlanes(m_Device);
}

Matrix4x4f BuiltinPerObjectMatrix(int entry, const Matrix4x4f& projection, const Matrix4x4f& worldView,
                                  const Matrix4x4f& world)
{
    Matrix4x4f m;
    switch (entry)
    {
        case 0: m = projection * worldView; break;
        case 1: m = worldView; break;
        case 2: m = world; break;
        // Entries 3 and 5 use the affine inverse, so world and view matrices must not contain a
        // projection.
        case 3: InvertAffineMatrix4x4(world, m); break;
        case 4: m = worldView; m.Transpose(); break;
        default: InvertAffineMatrix4x4(worldView, m); m.Transpose(); break;
    }
    return m;
}
