// The camera's target size, pixel rectangle and the conversions between
// world, screen and viewport space.
#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Screen/ScreenManager.h"

namespace
{

// Maps a point to fractions of the rectangle and passes z through. For a rectangle at (100, 50)
// sized 200 by 100, the point (150, 100, 7) becomes (0.25, 0.5, 7).
Vector3f RectRelative(const Vector3f& point, const Rectf& r)
{
    return Vector3f((point.x - r.x) / r.width, (point.y - r.y) / r.height, point.z);
}

Vector2f GetScreenSize()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? Vector2f(float(screen->GetWidth()), float(screen->GetHeight())) : Vector2f(0.0f, 0.0f);
}
}

// Sources are tried in order: the screen, the target texture, the first colour buffer, then the
// display. Display 0, or one whose size is unknown, falls back to the screen size.
Vector2f Camera::GetTargetSize() const
{
    if (TargetsScreen())
        return GetScreenSize();
    if (Object* texture = GetTargetTexture())
    {
        int width = 0;
        int height = 0;
        const CameraRenderTextureServices& textures = GetCameraRenderTextureServices();
        if (textures.getSize != nullptr)
            textures.getSize(*texture, width, height);
        return Vector2f(float(width), float(height));
    }
    if (const RenderSurface* surface = m_TargetColorBuffer[0])
        return Vector2f(float(surface->width), float(surface->height));
    const CameraDisplayServices& displays = GetCameraDisplayServices();
    int width = 0;
    int height = 0;
    if (m_TargetDisplay != 0 && displays.getRenderingSize != nullptr &&
        displays.getRenderingSize(m_TargetDisplay, width, height))
        return Vector2f(float(width), float(height));
    return GetScreenSize();
}

Rectf Camera::GetPixelRect() const
{
    const Vector2f size = GetTargetSize();
    const Rectf& v = m_NormalizedViewPortRect;
    const float x = v.x * size.x;
    const float y = v.y * size.y;
    const float width = v.width * size.x;
    const float height = v.height * size.y;
    // The low edges are clamped first and the size is then measured from them. On an 800 wide
    // target, x -0.25 and width 0.75 span -200 to 400, giving left 0 and width 400. A rectangle
    // wholly outside ends with size 0.
    const float left = std::max(x, 0.0f);
    const float bottom = std::max(y, 0.0f);
    return Rectf(left, bottom, std::max(0.0f, std::min(x + width, size.x) - left),
                 std::max(0.0f, std::min(y + height, size.y) - bottom));
}

RectInt Camera::GetScreenViewportRect() const
{
    // Kept with the target size and viewport it came from: point conversions
    // ask for it once per point.
    const Vector2f size = GetTargetSize();
    // Either a new target size or a new normalized rectangle makes the stored pixels stale, so
    // both are compared.
    if (size != m_ScreenViewportSize || m_NormalizedViewPortRect != m_ScreenViewportSource)
    {
        m_ScreenViewportSize = size;
        m_ScreenViewportSource = m_NormalizedViewPortRect;
        m_ScreenViewport = RoundRectToPixels(GetPixelRect());
    }
    return m_ScreenViewport;
}

bool Camera::IsValidToRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    // Written as negated comparisons so that NaN is rejected too, which a plain "less than" test
    // would let through.
    if (!(v.width > 0.00001f) || !(v.height > 0.00001f))
        return false;
    // The rectangle has to overlap the unit square, and touching an edge is not enough: x -0.5
    // with width 0.5 ends at 0 and fails.
    if (!(v.x < 1.0f) || !(v.x + v.width > 0.0f) || !(v.y < 1.0f) || !(v.y + v.height > 0.0f))
        return false;
    if (!(m_FarClip > m_NearClip))
        return false;
    // An orthographic camera may have a near plane at or behind 0; only the perspective case below
    // needs it positive. Negative sizes pass, as just the magnitude is tested.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 0.000001f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

void Camera::UpdateScreenPointCache() const
{
    const RectInt v = GetScreenViewportRect();
    // The two results are dropped; these calls matter only for what the getters bring up to date.
    GetWorldToClipMatrix();
    GetCameraToWorldMatrix();
    const ScreenManager* screen = GetScreenManagerPtr();
    const bool screenKey = TargetsScreen() && screen != nullptr;
    // -1 is stored when the camera does not target the screen or there is no screen manager.
    m_ScreenPointWidth = screenKey ? screen->GetWidth() : -1;
    m_ScreenPointHeight = screenKey ? screen->GetHeight() : -1;
    m_ScreenPointSource = m_NormalizedViewPortRect;
    m_ScreenPointX = float(v.x);
    m_ScreenPointY = float(v.y);
    // Halving is exact: the same values as halving after the multiply.
    m_ScreenPointHalfWidth = float(v.width) * 0.5f;
    m_ScreenPointHalfHeight = float(v.height) * 0.5f;
}

// Here point.z is the distance from the camera along its view direction. The pixel is unprojected
// at one fixed clip depth, and the result is then moved to the distance asked for.
Vector3f Camera::ScreenToWorldPoint(const Vector3f& point, bool* ok) const
{
    // Cleared up front so that both early exits, which return the origin, report failure.
    if (ok != nullptr)
        *ok = false;
    const RectInt v = GetScreenViewportRect();
    Matrix4x4f clipToWorld;
    InvertMatrix4x4(GetWorldToClipMatrix(), clipToWorld);
    const Matrix4x4f& cameraToWorld = GetCameraToWorldMatrix();
    // Pixels become -1 to 1 across the viewport: with v.x 100 and width 200, pixel 150 gives -0.5
    // and pixel 200 gives 0.
    const float cx = (point.x - float(v.x)) * 2.0f / float(v.width) - 1.0f;
    const float cy = (point.y - float(v.y)) * 2.0f / float(v.height) - 1.0f;
    const Vector4f h = clipToWorld.MultiplyVector4(Vector4f(cx, cy, 0.95f, 1.0f));
    if (!(std::fabs(h.w) > kCameraProjectionMinW))
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f q(h.x / h.w, h.y / h.w, h.z / h.w);
    const Vector3f c = cameraToWorld.GetPosition();
    // The camera looks along its negative z axis, hence the sign.
    const Vector3f f = -cameraToWorld.GetAxisZ();
    const float d = Dot(q - c, f);
    // The perspective case divides by d, so a point level with the camera cannot be used.
    if (std::fabs(d) < 0.000001f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    if (ok != nullptr)
        *ok = true;
    const Vector4f lastRow = clipToWorld.GetRow(3);
    // This last row leaves w at 1, meaning parallel rays, so the point slides along the view
    // direction. Otherwise it is scaled from the camera position: with d 20 and z 5 it ends a
    // quarter of the way out.
    if (lastRow.x == 0.0f && lastRow.y == 0.0f && lastRow.z == 0.0f && lastRow.w == 1.0f)
        return q - f * (d - point.z);
    return c + (q - c) * (point.z / d);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point) const
{
    return RectRelative(WorldToScreenPoint(point), GetPixelRect());
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
    return RectRelative(point, GetPixelRect());
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point) const
{
    const Rectf r = GetPixelRect();
    return ScreenToWorldPoint(Vector3f(r.x + point.x * r.width, r.y + point.y * r.height, point.z));
}

CameraRay Camera::ScreenPointToRay(const Vector2f& point) const
{
    // Returned when either unprojection fails: the camera's position, looking along world +z.
    const CameraRay fallback = {GetPosition(), Vector3f(0.0f, 0.0f, 1.0f)};
    bool ok = false;
    const Vector3f origin = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip), &ok);
    if (!ok)
        return fallback;
    if (m_Orthographic)
        return CameraRay{origin, -Normalize(GetCameraToWorldMatrix().GetAxisZ())};
    // A second point under the same pixel, 1000 units further out, gives the perspective ray its
    // direction. Orthographic rays are parallel and need only the view axis.
    const Vector3f far = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip + 1000.0f), &ok);
    if (!ok)
        return fallback;
    return CameraRay{origin, Normalize(far - origin)};
}

Vector3f Camera::ViewportPointInCameraSpace(float x, float y, float depth) const
{
    // The perspective projection inverted at the given depth.
    const Matrix4x4f& p = GetProjectionMatrix();
    // Viewport 0 to 1 is first widened to -1 to 1. With x 0.75, p[8] 0, p[0] 2 and depth 10, the
    // result is 0.5 * 10 / 2 = 2.5.
    return Vector3f((2.0f * x - 1.0f - p[8]) * depth / p[0], (2.0f * y - 1.0f - p[9]) * depth / p[5], -depth);
}

// Measures the world distance between the two lower corners of the pixel rectangle, both
// unprojected at the far clip distance.
float Camera::GetFarPlaneWidth() const
{
    const Rectf r = GetPixelRect();
    const Vector3f a = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
    const Vector3f b = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
    return Magnitude(b - a);
}
