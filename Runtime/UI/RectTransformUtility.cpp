/*
 * Snaps points and rectangles of UI elements to whole canvas pixels and tests whether a screen
 * point falls on an element. Both snapping calls have PrepareGrid fill a PixelGrid first and give
 * back unsnapped values when it refuses; Snap then carries a point to canvas space, rounds it
 * there and brings it back. The screen-point test uses no grid: it works on the rectangle's world
 * corners, by ray with a camera and as a flat polygon without.
 */
#include "Runtime/UI/RectTransformUtility.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/UI/Canvas.h"

namespace RectTransformUtility
{
namespace
{
struct PixelGrid
{
    Matrix4x4f toCanvas;   // element space to canvas space
    Matrix4x4f fromCanvas; // its inverse
    float cx, cy;          // the canvas rectangle's corner
    float scale;
    Vector3f offset;
};

// Where w is within 1e-7 of zero the division would blow up, so the origin comes back instead.
Vector3f PerspectiveTransform(const Matrix4x4f& m, const Vector3f& v)
{
    const float x = m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z + m.Get(1, 3);
    const float z = m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z + m.Get(2, 3);
    const float w = m.Get(3, 0) * v.x + m.Get(3, 1) * v.y + m.Get(3, 2) * v.z + m.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(x / w, y / w, z / w);
}

bool PrepareGrid(Transform* element, UI::Canvas* canvas, PixelGrid& grid)
{
    if (element == nullptr || canvas == nullptr || canvas->GetRenderMode() == UI::kRenderModeWorld)
        return false;
    grid.scale = canvas->GetScaleFactor();
    // Refused here because the offset below and Snap both divide by the scale.
    if (grid.scale == 0.0f)
        return false;
    GameObject* canvasObject = canvas->GetGameObjectPtr();
    RectTransform* canvasRect = canvasObject != nullptr ? CastToRectTransform(canvasObject->GetTransformComponent()) : nullptr;
    if (canvasRect == nullptr)
        return false;
    grid.toCanvas = canvasRect->GetWorldToLocalMatrix() * element->GetLocalToWorldMatrix();
    InvertMatrix4x4(grid.toCanvas, grid.fromCanvas);
    const Rectf rect = canvasRect->GetRect();
    grid.cx = rect.x;
    grid.cy = rect.y;
    // The ancestors' own rounding, so that a snapped child lands on the same
    // pixels as its snapped parents.
    const float s = grid.scale;
    // Adds up how far rounding moves each ancestor below the canvas. With scale 2, an ancestor at
    // x 10.3 sits at 20.6 pixels and rounds to 21, adding 0.4, which the division by the scale
    // turns into 0.2 units. The 0.4999 sends an exact half down: 2.5 becomes 2.
    float ox = 0.0f;
    float oy = 0.0f;
    for (Transform* t = element->GetParent(); t != nullptr && t != canvasRect; t = t->GetParent())
    {
        const Vector3f& p = t->GetLocalPosition();
        ox += std::floor(p.x * s + 0.4999f) - p.x * s;
        oy += std::floor(p.y * s + 0.4999f) - p.y * s;
    }
    grid.offset = Vector3f(ox / s, oy / s, 0.0f);
    return true;
}

Vector3f Snap(const PixelGrid& grid, const Vector2f& point)
{
    Vector3f v = PerspectiveTransform(grid.toCanvas, Vector3f(point.x, point.y, 0.0f) + grid.offset);
    const float s = grid.scale;
    // Rounds in whole steps counted from the corner, not from zero. With scale 2, cx -50.25 and x
    // 10.3, the floor takes 71.35 to 71, giving (-50.25 + 71) / 2 = 10.375.
    v.x = (grid.cx + std::floor(s * v.x - grid.cx + 0.5f)) / s;
    v.y = (grid.cy + std::floor(s * v.y - grid.cy + 0.5f)) / s;
    return PerspectiveTransform(grid.fromCanvas, v);
}

float DistanceToSegment(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSq = dx * dx + dy * dy;
    // A segment of no length keeps t at 0, so the distance is measured to a.
    float t = lengthSq > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x;
    const float ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}
}

Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, UI::Canvas* canvas)
{
    PixelGrid grid;
    if (!PrepareGrid(element, canvas, grid))
        return point;
    const Vector3f snapped = Snap(grid, point);
    return Vector2f(snapped.x, snapped.y);
}

Rectf PixelAdjustRect(RectTransform* rectTransform, UI::Canvas* canvas)
{
    if (rectTransform == nullptr)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    const Rectf r = rectTransform->GetRect();
    PixelGrid grid;
    if (!PrepareGrid(rectTransform, canvas, grid))
        return r;
    // Each edge is snapped through its midpoint and the size is the difference of the snapped
    // edges, so it may change too.
    const Vector3f left = Snap(grid, Vector2f(r.x, r.y + r.height * 0.5f));
    const Vector3f bottom = Snap(grid, Vector2f(r.x + r.width * 0.5f, r.y));
    const Vector3f right = Snap(grid, Vector2f(r.x + r.width, r.y + r.height * 0.5f));
    const Vector3f top = Snap(grid, Vector2f(r.x + r.width * 0.5f, r.y + r.height));
    return Rectf(left.x, bottom.y, right.x - left.x, top.y - bottom.y);
}

bool RectangleContainsScreenPoint(RectTransform* rectTransform, const Vector2f& screenPoint, Camera* camera)
{
    if (rectTransform == nullptr)
        return false;
    const Rectf r = rectTransform->GetRect();
    // The corners run around the outline; the triangle pair sharing the diagonal 0 to 2 and the
    // edge loops below rely on that order.
    const Vector3f corners[4] = {
        rectTransform->TransformPoint(Vector3f(r.x, r.y, 0.0f)),
        rectTransform->TransformPoint(Vector3f(r.x, r.y + r.height, 0.0f)),
        rectTransform->TransformPoint(Vector3f(r.x + r.width, r.y + r.height, 0.0f)),
        rectTransform->TransformPoint(Vector3f(r.x + r.width, r.y, 0.0f)),
    };
    if (camera != nullptr)
    {
        const CameraRay cameraRay = camera->ScreenPointToRay(screenPoint);
        const Ray ray(cameraRay.origin, cameraRay.direction);
        return IntersectRayTriangle(ray, corners[0], corners[1], corners[2]) ||
               IntersectRayTriangle(ray, corners[0], corners[2], corners[3]);
    }
    // Counts edge crossings to one side of the point. An edge with equal y at both ends fails the
    // first comparison, so the division is not reached.
    bool inside = false;
    for (int i = 0, j = 3; i < 4; j = i++)
    {
        const Vector3f& a = corners[i];
        const Vector3f& b = corners[j];
        if ((a.y > screenPoint.y) != (b.y > screenPoint.y) &&
            screenPoint.x < (b.x - a.x) * (screenPoint.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    if (inside)
        return true;
    // The crossing count leaves out some edge points: on a square from 0 to 10, (10, 5) crosses
    // nothing, but its distance to the right edge is 0.
    float nearest = INFINITY;
    for (int i = 0, j = 3; i < 4; j = i++)
    {
        nearest = std::min(nearest, DistanceToSegment(screenPoint, Vector2f(corners[j].x, corners[j].y),
                                                      Vector2f(corners[i].x, corners[i].y)));
    }
    return nearest == 0.0f;
}
}
