#pragma once
// Pixel snapping of UI elements and the screen-point test of their rectangles.
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Camera;
class RectTransform;
class Transform;

namespace UI
{
class Canvas;
}

namespace RectTransformUtility
{
// The point of the element's space snapped to whole pixels of the canvas.
// Returned unchanged without an element or canvas, for a world-space canvas,
// a scale factor of 0 or a canvas without a rect transform.
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, UI::Canvas* canvas);
// The element's rectangle with its edges snapped the same way; a null rect
// transform gives (0, 0, 0, 0).
Rectf PixelAdjustRect(RectTransform* rectTransform, UI::Canvas* canvas);
// With a camera, whether its ray through the screen point hits the rectangle;
// without, whether the point lies in the rectangle's world x and y taken as
// screen coordinates (edges included). False for a null rect transform.
bool RectangleContainsScreenPoint(RectTransform* rectTransform, const Vector2f& screenPoint, Camera* camera);
}
