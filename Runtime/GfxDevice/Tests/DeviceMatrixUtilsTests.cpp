// Full-screen projections with and without the half-texel offset, and the
// savers that put device matrices and clip planes back exactly.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
// Projection left and bottom edges: x and y of the point mapping to clip -1.
void ProjectionEdges(const Matrix4x4f& m, float& left, float& bottom)
{
    // Solves scale * x + offset = -1 for x, which holds for projections without perspective and
    // needs a scale other than 0. With scale 2 and offset -1, the unit square's projection, the
    // left edge is (-1 + 1) / 2 = 0.
    left = (-1.0f - m.Get(0, 3)) / m.Get(0, 0);
    bottom = (-1.0f - m.Get(1, 3)) / m.Get(1, 1);
}

// Compares without tolerance, because saved matrices must come back exactly and not merely close.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

void SetViewport(FakeGfxDevice& device, int width, int height)
{
    RectInt viewport;
    viewport.width = width;
    viewport.height = height;
    device.SetViewport(viewport);
}
}

TEST(DeviceMatrixUtils, FullScreenOrthoMapsTheUnitSquare)
{
    ScopedFakeGfxDevice device;
    SetViewport(*device, 640, 480);
    LoadFullScreenOrthoMatrix();
    const Matrix4x4f& projection = device->GetProjectionMatrix();
    const Vector4f origin = projection.MultiplyVector4(Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
    const Vector4f corner = projection.MultiplyVector4(Vector4f(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(origin.x, -1.0f);
    EXPECT_FLOAT_EQ(origin.y, -1.0f);
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    // The full-screen projection expects positions in the unit square directly, so loading it also
    // resets the view matrix.
    EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), Matrix4x4f::identity));
}

TEST(DeviceMatrixUtils, HalfTexelOffsetDependsOnTheTarget)
{
    ScopedFakeGfxDevice device;
    GetGraphicsCapabilities().needsHalfTexelOffset = true;
    SetViewport(*device, 640, 480);
    FakeRenderSurface texture = {};
    texture.width = 640;
    texture.height = 480;
    texture.colorSurface = true;
    // A copy that differs in one flag, so a change in the result can only come from being the back
    // buffer.
    FakeRenderSurface backBuffer = texture;
    backBuffer.backBuffer = true;
    struct Case
    {
        RenderSurface* target;
        uint32_t flags;
        float left, bottom;
    };
    // Half a texel of the unit square is 0.5 / 640 = 0.00078125 across and 0.5 / 480 =
    // 0.0010416667 up. For the back buffer the vertical shift changes sign, and the flag in the
    // last case removes both.
    const Case cases[] = {
        {&texture, 0, 0.00078125f, 0.0010416667f},
        {&backBuffer, 0, 0.00078125f, -0.0010416667f},
        {&texture, kFullScreenOrthoNoHalfTexel, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "back buffer " << c.target->backBuffer << " flags " << c.flags);
        RenderTargetSetup setup;
        setup.color[0] = c.target;
        setup.colorCount = 1;
        // The target must be set before the matrix is loaded, because the direction of the shift
        // is taken from the target in use at that moment.
        device->SetRenderTargets(setup);
        LoadFullScreenOrthoMatrix(c.flags);
        float left = 0.0f;
        float bottom = 0.0f;
        ProjectionEdges(device->GetProjectionMatrix(), left, bottom);
        EXPECT_NEAR(left, c.left, 1e-7f);
        EXPECT_NEAR(bottom, c.bottom, 1e-7f);
    }

    Matrix4x4f rect;
    MakeRectOrthoMatrix(Rectf(0.0f, 0.0f, 640.0f, 480.0f), rect);
    // Kept before the call, which changes the matrix in place. Here one unit is one pixel, so half
    // a pixel across moves the offset by half of the x scale: 0.5 * 2 / 640 = 0.0015625.
    const float x = rect.Get(0, 3);
    const float y = rect.Get(1, 3);
    ApplyHalfTexelOffset(false, rect, true);
    EXPECT_FLOAT_EQ(rect.Get(0, 3), x - 0.5f * rect.Get(0, 0));
    EXPECT_FLOAT_EQ(rect.Get(1, 3), y + 0.5f * rect.Get(1, 1));
    // Shows that without the capability the matrix is left alone, and also puts back the
    // process-wide flag set at the top of this test.
    GetGraphicsCapabilities().needsHalfTexelOffset = false;
    const Matrix4x4f unchanged = rect;
    ApplyHalfTexelOffset(true, rect, false);
    EXPECT_TRUE(SameMatrix(rect, unchanged));
}

TEST(DeviceMatrixUtils, MVPStateRestoresMatricesAndClipPlanesExactly)
{
    ScopedFakeGfxDevice device;
    SetViewport(*device, 200, 100);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0.0f, 0.0f, -10.0f));
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 2.0f, 0.3f, 1000.0f);
    // A view change resets the world matrix, so the world comes last.
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    device->SetWorldMatrix(world);
    UpdateDeviceClipPlanes();
    // Copied by value, since the device's own values are overwritten in the block below.
    const BuiltinShaderParamValues before = device->GetBuiltinParamValues();
    {
        // The constructor saves the state and the destructor puts it back at the closing brace. In
        // between, all three matrices and the clip planes are changed, so the checks would fail if
        // nothing were restored.
        DeviceMVPMatricesState saved;
        device->SetWorldMatrix(Matrix4x4f::identity);
        LoadFullScreenOrthoMatrix();
        UpdateDeviceClipPlanes();
    }
    EXPECT_TRUE(SameMatrix(device->GetWorldMatrix(), world));
    EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), projection));
    for (int i = 0; i < 6; ++i)
    {
        // The planes are compared exactly, component by component, as the matrices are.
        const Vector4f& a = before.vectors[kBuiltinVectorCameraWorldClipPlanes0 + i];
        const Vector4f& b = device->GetBuiltinParamValues().vectors[kBuiltinVectorCameraWorldClipPlanes0 + i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.w, b.w);
    }
    // The near plane faces along -z of the view, 0.3 in front of the camera at z = 10.
    const Vector4f nearPlane = before.vectors[kBuiltinVectorCameraWorldClipPlanes0 + 4];
    // The view moves the world by -10, so the camera stands at z = 10 and the near plane at 9.7. A
    // point at height z is in front of it when -z + 9.7 is at least 0.
    EXPECT_NEAR(nearPlane.z, -1.0f, 1e-5f);
    EXPECT_NEAR(nearPlane.w, 10.0f - 0.3f, 1e-3f);
}

TEST(DeviceMatrixUtils, ViewportFromRectRounds)
{
    ScopedFakeGfxDevice device;
    // 0.5 rounds up to 1, 0.49 down to 0, and the width of 10.2 becomes 10.
    SetViewportFromRect(Rectf(0.5f, 0.49f, 10.2f, 10.0f));
    const RectInt viewport = device->GetViewport();
    EXPECT_EQ(viewport.x, 1);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, 10);
    EXPECT_EQ(viewport.height, 10);
}
