#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/UI/RectTransformUtility.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

namespace
{
class RectTransformUtilityTest : public CanvasTest
{
protected:
    // An overlay canvas on a 640x480 screen at the given scale, and an
    // element of 100x50 at its lower left corner.
    void MakeScene(float scale)
    {
        SetScreenSize(640, 480);
        m_Canvas = MakeCanvas("Root");
        m_Canvas->SetScaleFactor(scale);
        GameObject* element = MakeUI("Element", ObjectOf(m_Canvas));
        m_Element = RectOf(element);
        m_Element->SetSizeDelta(Vector2f(100.0f, 50.0f));
    }
    UI::Canvas* m_Canvas = nullptr;
    RectTransform* m_Element = nullptr;
};

TEST_F(RectTransformUtilityTest, WorldSpaceCanvasReturnsTheInputs)
{
    MakeScene(2.0f);
    m_Canvas->SetStoredRenderMode(UI::kRenderModeWorld);
    const Vector2f point(10.3f, 7.77f);
    EXPECT_EQ(point, RectTransformUtility::PixelAdjustPoint(point, m_Element, m_Canvas));
    const Rectf rect = m_Element->GetRect();
    const Rectf adjusted = RectTransformUtility::PixelAdjustRect(m_Element, m_Canvas);
    EXPECT_EQ(rect.x, adjusted.x);
    EXPECT_EQ(rect.width, adjusted.width);
    // No canvas, no element: unchanged as well.
    EXPECT_EQ(point, RectTransformUtility::PixelAdjustPoint(point, m_Element, nullptr));
    EXPECT_EQ(point, RectTransformUtility::PixelAdjustPoint(point, nullptr, m_Canvas));
}

TEST_F(RectTransformUtilityTest, PointSnapsToHalfUnitsAtScaleTwo)
{
    MakeScene(2.0f);
    // Place the element so that its space and the canvas's differ by the
    // canvas rectangle's corner only (x 0 after the shift).
    const Rectf canvasRect = RectOf(ObjectOf(m_Canvas))->GetRect();
    m_Element->SetLocalPosition(Vector3f(canvasRect.x, canvasRect.y, 0.0f));
    const Vector2f snapped = RectTransformUtility::PixelAdjustPoint(Vector2f(10.3f, 4.1f), m_Element, m_Canvas);
    EXPECT_NEAR(10.5f, snapped.x, 1e-4f);
    EXPECT_NEAR(4.0f, snapped.y, 1e-4f);

    const Rectf rect = RectTransformUtility::PixelAdjustRect(m_Element, m_Canvas);
    // Every edge lands on a whole pixel (half a canvas unit).
    for (float edge : {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height})
        EXPECT_NEAR(0.0f, std::remainder(edge * 2.0f, 1.0f), 1e-3f) << edge;
}

TEST_F(RectTransformUtilityTest, NullRectTransform)
{
    MakeScene(1.0f);
    const Rectf rect = RectTransformUtility::PixelAdjustRect(nullptr, m_Canvas);
    EXPECT_EQ(0.0f, rect.x);
    EXPECT_EQ(0.0f, rect.y);
    EXPECT_EQ(0.0f, rect.width);
    EXPECT_EQ(0.0f, rect.height);
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(nullptr, Vector2f(0, 0), nullptr));
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(nullptr, Vector2f(0, 0), m_Camera));
}

TEST_F(RectTransformUtilityTest, ScreenPointTestWithoutACamera)
{
    MakeScene(1.0f);
    // The element's world corners: its rect around the canvas-space position.
    m_Element->SetLocalPosition(Vector3f(-100.0f, -50.0f, 0.0f));
    const Vector3f lowerLeft = m_Element->TransformPoint(Vector3f(m_Element->GetRect().x, m_Element->GetRect().y, 0.0f));
    struct Case
    {
        float dx, dy;
        bool inside;
    };
    const Case cases[] = {
        {50.0f, 25.0f, true},   // centre
        {0.0f, 25.0f, true},    // on the left edge
        {100.0f, 25.0f, true},  // on the right edge
        {50.0f, 50.0f, true},   // on the top edge
        {0.0f, 0.0f, true},     // corner
        {-0.5f, 25.0f, false},
        {100.5f, 25.0f, false},
        {50.0f, 50.5f, false},
    };
    for (const Case& c : cases)
    {
        const Vector2f point(lowerLeft.x + c.dx, lowerLeft.y + c.dy);
        EXPECT_EQ(c.inside, RectTransformUtility::RectangleContainsScreenPoint(m_Element, point, nullptr))
            << c.dx << ", " << c.dy;
    }
}

TEST_F(RectTransformUtilityTest, ScreenPointTestWithACameraHitsTheQuad)
{
    SetScreenSize(800, 600);
    UI::Canvas* canvas = MakeCanvas("World", nullptr, UI::kRenderModeWorld);
    GameObject* element = MakeUI("Quad", ObjectOf(canvas));
    RectTransform* rect = RectOf(element);
    rect->SetSizeDelta(Vector2f(2.0f, 2.0f));
    Transform* cameraTransform = m_Camera->GetGameObject().GetTransformComponent();
    cameraTransform->SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
    RectOf(ObjectOf(canvas))->SetPosition(Vector3f(0.0f, 0.0f, 0.0f));

    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(rect, Vector2f(400.0f, 300.0f), m_Camera));
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(rect, Vector2f(10.0f, 10.0f), m_Camera));
}
}
