#pragma once
// Small device-matrix operations shared by full-screen passes, cameras and the
// immediate-mode GUI: full-screen and rectangle projections with the
// half-texel offset some devices need, viewports from float rectangles, and
// scoped savers that put the device's matrices (and with them the camera
// clip planes) back exactly as they were. All of them use the main-thread
// device.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;

enum : uint32_t
{
    kFullScreenOrthoNoHalfTexel = 1u << 0, // LoadFullScreenOrthoMatrix flag
};

// Projection of the unit square (0..1 on both axes, shifted by half a texel
// when the device needs it and the flag is clear), identity view.
void LoadFullScreenOrthoMatrix(uint32_t flags = 0, float nearPlane = -1.0f, float farPlane = 100.0f);
// Orthographic projection of the rectangle, depth -1..100.
void MakeRectOrthoMatrix(const Rectf& rect, Matrix4x4f& out);
// Shifts the matrix's translation by half a pixel when the device needs it;
// y goes the other way on the back buffer, and again when flip is set.
void ApplyHalfTexelOffset(bool flip, Matrix4x4f& matrix, bool targetIsBackBuffer);

// Whole pixels: left and top are floor(v + 0.5); the right and bottom edges
// round the same way (negative edges count as 0) and set the size.
RectInt RoundRectToPixels(const Rectf& rect);
// The hook between a computed viewport and the device; unchanged here.
RectInt AdjustViewportForDevice(const RectInt& rect);
void SetViewportFromRect(const Rectf& rect);

// The built-in per-object matrix of table entry 0-5: model-view-projection,
// model-view, world, inverse world, transposed model-view, inverse-transposed
// model-view, from the device's projection, view x world and world.
Matrix4x4f BuiltinPerObjectMatrix(int entry, const Matrix4x4f& projection, const Matrix4x4f& worldView,
                                  const Matrix4x4f& world);

// The six planes of the device's projection x view, stored as the built-in
// camera clip planes (left, right, bottom, top, near, far).
void UpdateDeviceClipPlanes();
void UpdateDeviceClipPlanes(GfxDevice& device);

// Remembers world, view and projection; puts them back (projection, view,
// world) and refreshes the clip planes when it goes out of scope.
class DeviceMVPMatricesState
{
public:
    DeviceMVPMatricesState();
    explicit DeviceMVPMatricesState(GfxDevice& device);
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The same for view and projection only.
class DeviceViewProjectionMatricesState
{
public:
    DeviceViewProjectionMatricesState();
    ~DeviceViewProjectionMatricesState();
    DeviceViewProjectionMatricesState(const DeviceViewProjectionMatricesState&) = delete;
    DeviceViewProjectionMatricesState& operator=(const DeviceViewProjectionMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};
