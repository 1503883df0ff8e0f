/*
 * Checks the canvas component itself: its defaults, how nested canvases take values from their
 * root, which canvases the manager lists, and how the rect of a screen canvas is derived. An
 * enabled canvas is either listed by the manager or kept in its parent's nested list, and
 * enabling, disabling or overriding sorting moves it between these places. Rect tests set the
 * screen or camera first and then trigger an update through a setter or UpdateCanvasRectTransform.
 * The last part fixes the stored layout of the canvas and the canvas group.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

namespace
{
class CanvasComponentTest : public CanvasTest
{
};

TEST_F(CanvasComponentTest, NewCanvasHoldsTheWorldSpaceDefaults)
{
    // Adds the component directly, since MakeCanvas would store a render mode and hide the
    // default.
    GameObject* gameObject = MakeUI("Canvas", nullptr, {"Canvas"});
    UI::Canvas* canvas = CanvasOf(gameObject);
    EXPECT_EQ(UI::kRenderModeWorld, canvas->GetStoredRenderMode());
    EXPECT_EQ(UI::kRenderModeWorld, canvas->GetRenderMode());
    EXPECT_EQ(100.0f, canvas->GetPlaneDistance());
    EXPECT_EQ(1.0f, canvas->GetScaleFactor());
    EXPECT_EQ(100.0f, canvas->GetReferencePixelsPerUnit());
    EXPECT_TRUE(canvas->IsRootCanvas());
    EXPECT_TRUE(m_Manager.IsListed(canvas));
    EXPECT_EQ(0, canvas->GetRenderOrder());
}

// Two floors are at work: the setters stop at 0.0001 and the consistency check at 0.001. The
// 0.0005 used at the end would pass the setter, so it is written straight to the field and then
// raised by the check.
TEST_F(CanvasComponentTest, ScaleFactorSetterFloorsAndIgnoresNaN)
{
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeWorld);
    struct Case
    {
        float set;
        float expected;
    };
    // The order of the cases matters: NaN comes after 2.5 and is expected to leave that value
    // standing, whereas zero, negative and tiny values become 0.0001.
    const Case cases[] = {
        {0.0f, 1e-4f},
        {2.5f, 2.5f},
        {std::numeric_limits<float>::quiet_NaN(), 2.5f},
        {-3.0f, 1e-4f},
        {1e-5f, 1e-4f},
    };
    for (const Case& c : cases)
    {
        canvas->SetScaleFactor(c.set);
        EXPECT_EQ(c.expected, canvas->GetScaleFactor()) << "after setting " << c.set;
    }
    canvas->SetReferencePixelsPerUnit(0.0f);
    EXPECT_EQ(1e-4f, canvas->GetReferencePixelsPerUnit());

    // A loaded scale factor below 0.001 is raised by the consistency check.
    canvas->SetScaleFactorField(0.0005f);
    canvas->CheckConsistency();
    EXPECT_EQ(0.001f, canvas->GetScaleFactor());
}

// The nested canvas stores world mode but reports the root's overlay mode, and a scale factor set
// on it lands on the root. Its stored values stay out of play while it has a parent canvas.
TEST_F(CanvasComponentTest, NestedCanvasReadsTheRootsValuesAndSetsThemOnTheRoot)
{
    UI::Canvas* root = MakeCanvas("Root");
    UI::Canvas* nested = MakeCanvas("Nested", ObjectOf(root), UI::kRenderModeWorld);
    ASSERT_EQ(root, nested->GetParentCanvas());
    EXPECT_EQ(UI::kRenderModeOverlay, nested->GetRenderMode());
    nested->SetScaleFactor(3.0f);
    EXPECT_EQ(3.0f, root->GetScaleFactor());
    EXPECT_EQ(root, nested->GetRootCanvas());
    // A nested canvas is held by its parent and not by the manager; being in both would have Batch
    // update it twice.
    EXPECT_FALSE(m_Manager.IsListed(nested));
    EXPECT_EQ(1u, root->GetNestedCanvases().size());
}

TEST_F(CanvasComponentTest, SortingSettersIgnoredWhereTheyHaveNoMeaning)
{
    UI::Canvas* overlay = MakeCanvas("Overlay");
    overlay->SetSortingLayerID(7);
    // The layer set on an overlay root is dropped, not stored for later.
    EXPECT_EQ(0, overlay->GetSortingLayerID());
    // Override sorting on a root changes nothing and moves nothing.
    m_Manager.calls.clear();
    overlay->SetOverrideSorting(true);
    EXPECT_FALSE(overlay->GetOverrideSorting());
    EXPECT_TRUE(m_Manager.calls.empty());

    UI::Canvas* nested = MakeCanvas("Nested", ObjectOf(overlay));
    nested->SetSortingOrder(12);
    // Without override sorting the nested canvas reads the root's order, so its own 12 has no
    // effect.
    EXPECT_EQ(0, nested->GetSortingOrder());
    overlay->SetSortingOrder(70000); // 16 bits kept
    // 70000 does not fit in 16 signed bits and wraps to 70000 - 65536 = 4464, which the nested
    // canvas reads from the root.
    EXPECT_EQ(int16_t(70000), nested->GetSortingOrder());
    // One sort was requested, by the root's new order; the ignored setter on the nested canvas
    // asked for none.
    EXPECT_EQ(std::vector<std::string>{"sort"}, m_Manager.CallsWith("sort"));
}

// Overriding sorting makes a nested canvas its own sorting root: it leaves the parent's list, is
// listed by the manager and uses its own order.
TEST_F(CanvasComponentTest, OverrideSortingMovesANestedCanvasBetweenParentAndManager)
{
    UI::Canvas* root = MakeCanvas("Root");
    UI::Canvas* nested = MakeCanvas("Nested", ObjectOf(root));
    nested->SetOverrideSorting(true);
    EXPECT_TRUE(m_Manager.IsListed(nested));
    EXPECT_TRUE(root->GetNestedCanvases().empty());
    nested->SetSortingOrder(5);
    EXPECT_EQ(5, nested->GetSortingOrder());
    EXPECT_EQ(nested, nested->GetSortingRoot());

    nested->SetOverrideSorting(false);
    EXPECT_FALSE(m_Manager.IsListed(nested));
    ASSERT_EQ(1u, root->GetNestedCanvases().size());
    // Back under the parent it reads the root's 0 again, even though it was given 5 before.
    EXPECT_EQ(0, nested->GetSortingOrder());
}

// The parent canvas is the nearest enabled one above. Disabling the middle canvas passes the inner
// one to the top, and enabling it takes the inner one back, so no canvas is left in two lists.
TEST_F(CanvasComponentTest, NestedCanvasUnderADisabledCanvasAttachesToTheNextEnabledOne)
{
    UI::Canvas* top = MakeCanvas("Top");
    UI::Canvas* middle = MakeCanvas("Middle", ObjectOf(top));
    UI::Canvas* inner = MakeCanvas("Inner", ObjectOf(middle));
    ASSERT_EQ(middle, inner->GetParentCanvas());

    middle->SetEnabled(false);
    EXPECT_EQ(top, inner->GetParentCanvas());
    EXPECT_EQ(std::vector<UI::Canvas*>{inner}, std::vector<UI::Canvas*>(top->GetNestedCanvases().begin(),
                                                                          top->GetNestedCanvases().end()));
    middle->SetEnabled(true);
    EXPECT_EQ(middle, inner->GetParentCanvas());
    EXPECT_EQ(top, middle->GetParentCanvas());
    EXPECT_FALSE(m_Manager.IsListed(inner));
    EXPECT_FALSE(m_Manager.IsListed(middle));
    EXPECT_TRUE(m_Manager.IsListed(top));
}

// The stored mode stays camera while the reported mode falls back to overlay, so assigning a
// camera is enough to bring camera mode into effect.
TEST_F(CanvasComponentTest, CameraRootWithoutACameraActsAsOverlay)
{
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeCamera);
    EXPECT_EQ(UI::kRenderModeOverlay, canvas->GetRenderMode());
    EXPECT_EQ(nullptr, canvas->GetWorldCamera());
    canvas->SetCameraField(m_Camera);
    EXPECT_EQ(UI::kRenderModeCamera, canvas->GetRenderMode());
    EXPECT_EQ(m_Camera, canvas->GetWorldCamera());
}

TEST_F(CanvasComponentTest, OverlayRootFitsTheScreen)
{
    SetScreenSize(640, 480);
    UI::Canvas* canvas = MakeCanvas("Root");
    RectTransform* rect = RectOf(ObjectOf(canvas));
    // A turn of 45 degrees about z, there to show that the rect update resets the rotation.
    rect->SetRotation(Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f));
    // Setting the scale factor also updates the rect, so the values below need no explicit update.
    canvas->SetScaleFactor(2.0f);

    // The size is the screen divided by the scale: 640 / 2 by 480 / 2.
    EXPECT_EQ(Vector2f(320.0f, 240.0f), rect->GetSizeDelta());
    EXPECT_EQ(Vector3f(2.0f, 2.0f, 1.0f), rect->GetLocalScale());
    // Half the screen in pixels. With the pivot at 0.5 and the anchor at the corner, this centres
    // the canvas on the screen.
    EXPECT_EQ(Vector2f(320.0f, 240.0f), rect->GetAnchoredPosition());
    EXPECT_EQ(Vector2f(0.0f, 0.0f), rect->GetAnchorMin());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), rect->GetPivot());
    const Quaternionf rotation = rect->GetRotation();
    EXPECT_EQ(0.0f, rotation.z);
    EXPECT_EQ(1.0f, rotation.w);

    // Rotated again, the next rect update turns it back.
    rect->SetRotation(Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f));
    canvas->UpdateCanvasRectTransform(false);
    EXPECT_EQ(1.0f, rect->GetRotation().w);
}

// The canvas is placed along the camera's forward axis and takes over its rotation.
TEST_F(CanvasComponentTest, CameraCanvasSitsAtPlaneDistanceOnTheCameraAxis)
{
    Transform* cameraTransform = m_Camera->GetGameObject().GetTransformComponent();
    cameraTransform->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    const Quaternionf cameraRotation(0.0f, 0.70710677f, 0.0f, 0.70710677f); // 90 degrees about y
    cameraTransform->SetRotation(cameraRotation);
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeCamera);
    canvas->SetCameraField(m_Camera);
    canvas->SetPlaneDistance(10.0f);
    canvas->UpdateCanvasRectTransform(true);

    const Vector3f position = RectOf(ObjectOf(canvas))->GetPosition();
    // The quarter turn about y points the camera's forward axis along x, so a distance of 10 moves
    // x from 1 to 11 and leaves y and z as they were.
    EXPECT_NEAR(11.0f, position.x, 1e-4f);
    EXPECT_NEAR(2.0f, position.y, 1e-4f);
    EXPECT_NEAR(3.0f, position.z, 1e-4f);
    const Quaternionf rotation = RectOf(ObjectOf(canvas))->GetRotation();
    EXPECT_NEAR(cameraRotation.y, rotation.y, 1e-5f);
    EXPECT_NEAR(cameraRotation.w, rotation.w, 1e-5f);
}

TEST_F(CanvasComponentTest, CameraCanvasScaleCoversTheViewAtPlaneDistance)
{
    SetScreenSize(640, 480);
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeCamera);
    canvas->SetCameraField(m_Camera);
    m_Camera->SetOrthographic(true);
    m_Camera->SetOrthographicSize(5.0f);
    canvas->SetScaleFactor(2.0f);
    RectTransform* rect = RectOf(ObjectOf(canvas));
    // An orthographic size of 5 is half the view height, so 10 units cover 480 pixels. Times the
    // scale factor of 2 this is about 0.0417 units per canvas unit.
    const float expected = 10.0f / 480.0f * 2.0f;
    EXPECT_FLOAT_EQ(expected, rect->GetLocalScale().x);
    EXPECT_FLOAT_EQ(expected, rect->GetLocalScale().z);
    EXPECT_EQ(Vector2f(320.0f, 240.0f), rect->GetSizeDelta());

    m_Camera->SetOrthographic(false);
    m_Camera->SetFov(60.0f);
    // Changing the camera does not go through a canvas setter, so the rect is updated by hand
    // before it is read.
    canvas->UpdateCanvasRectTransform(true);
    // The view height at the default plane distance of 100 is 2 * 100 * tan(30 degrees), about
    // 115.5. Divided by 480 and times 2 this gives about 0.481.
    const float perspective = 2.0f * 100.0f * std::tan(60.0f * 3.1415927f / 180.0f * 0.5f) / 480.0f * 2.0f;
    EXPECT_FLOAT_EQ(perspective, rect->GetLocalScale().y);
}

TEST_F(CanvasComponentTest, InheritedAlphaMultipliesGroupsUpToTheParentCanvas)
{
    UI::Canvas* root = MakeCanvas("Root");
    GameObject* faded = MakeUI("Faded", ObjectOf(root), {"CanvasGroup"});
    static_cast<UI::CanvasGroup*>(faded->FindComponentExactClassID(kClassCanvasGroup))->SetAlpha(0.5f);
    UI::Canvas* nested = MakeCanvas("Nested", faded);
    AddComponentByClassName(*ObjectOf(nested), "CanvasGroup");
    UI::CanvasGroup* own = static_cast<UI::CanvasGroup*>(ObjectOf(nested)->FindComponentExactClassID(kClassCanvasGroup));
    own->SetAlpha(0.5f);
    // The group on the nested canvas's own object counts as well as the one on its parent: 0.5 *
    // 0.5.
    EXPECT_FLOAT_EQ(0.25f, nested->GetInheritedAlpha());
    // Ignoring parent groups ends the walk there: the parent canvas's alpha is not applied.
    own->SetIgnoreParentGroupsField(true);
    EXPECT_FLOAT_EQ(0.5f, nested->GetInheritedAlpha());
    own->SetEnabled(false);
    // The same number for another reason: a disabled group neither adds its alpha nor ends the
    // walk, so the 0.5 now comes from the group on Faded.
    EXPECT_FLOAT_EQ(0.5f, nested->GetInheritedAlpha());
}
}

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Pins the stored form of the components: field names, types, order and flags. Reordering or
// retyping a field changes the bytes that are written, and these tests then fail.
class CanvasStoredFormTest : public CanvasTest
{
protected:
    // Returns the first node with that name, which matters for names that occur twice, such as
    // m_FileID. The result is null if there is none, and the callers use it unchecked, so they
    // must ask for a field that is in the tree.
    const TypeTreeNode* Find(const TypeTree& tree, const char* name)
    {
        for (int i = 0; i < tree.NodeCount(); ++i)
        {
            if (std::string(tree.FieldName(i)) == name)
                return &tree.NodeAt(i);
        }
        return nullptr;
    }
};

TEST_F(CanvasStoredFormTest, CanvasFieldsInOrderWithTheirFlags)
{
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeCamera);
    TypeTree tree;
    BuildTypeTree(*canvas, tree);
    EXPECT_EQ(2, tree.NodeAt(0).m_Version);
    // Lines follow the order in which the fields are written, with the parts of a reference
    // indented below it.
    EXPECT_EQ("m_GameObject PPtr<GameObject>\n"
              "  m_FileID int\n"
              "  m_PathID SInt64\n"
              "m_Enabled UInt8\n"
              "m_RenderMode int\n"
              "m_Camera PPtr<Camera>\n"
              "  m_FileID int\n"
              "  m_PathID SInt64\n"
              "m_PlaneDistance float\n"
              "m_PixelPerfect bool\n"
              "m_ReceivesEvents bool\n"
              "m_OverrideSorting bool\n"
              "m_OverridePixelPerfect bool\n"
              "m_SortingBucketNormalizedSize float\n"
              "m_SortingLayerID int\n"
              "m_SortingOrder SInt16\n"
              "m_TargetDisplay SInt8\n",
              DescribeTypeTree(tree));
    // The flags are masked, so other bits set on the same field do not disturb these checks.
    EXPECT_EQ(0x800u, Find(tree, "m_Camera")->m_MetaFlag & 0x800u);
    EXPECT_EQ(1u, Find(tree, "m_SortingLayerID")->m_MetaFlag & 1u);
    EXPECT_EQ(1u, Find(tree, "m_TargetDisplay")->m_MetaFlag & 1u);
    EXPECT_EQ(1, Find(tree, "m_TargetDisplay")->m_ByteSize);

    canvas->SetCameraField(m_Camera);
    // 42 differs from the default of 100, so a field lost in writing or reading would show up in
    // the copy.
    canvas->SetPlaneDistance(42.0f);
    canvas->SetTargetDisplayField(3);
    canvas->SetOverridePixelPerfectField(true);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*canvas, kNoTransferOptions);
    // The bytes are read into a newly produced canvas, so the values checked below must come from
    // them and not from the original object.
    UI::Canvas* copy = static_cast<UI::Canvas*>(ProduceObject(kClassCanvas, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_EQ(UI::kRenderModeCamera, copy->GetStoredRenderMode());
    EXPECT_EQ(42.0f, copy->GetPlaneDistance());
    EXPECT_EQ(3, copy->GetTargetDisplay());
    EXPECT_TRUE(copy->GetOverridePixelPerfect());
    // The camera is stored as a file and path ID, and the copy resolves it to the same object.
    EXPECT_EQ(m_Camera, copy->GetWorldCamera());
}

// The group's version and field order are pinned in the same way as the canvas's, with the flag
// bit tested on the first and last of its own fields.
TEST_F(CanvasStoredFormTest, CanvasGroupFields)
{
    GameObject* gameObject = MakeUI("Group", nullptr, {"CanvasGroup"});
    TypeTree tree;
    BuildTypeTree(*gameObject->FindComponentExactClassID(kClassCanvasGroup), tree);
    EXPECT_EQ(1, tree.NodeAt(0).m_Version);
    EXPECT_EQ("m_GameObject PPtr<GameObject>\n"
              "  m_FileID int\n"
              "  m_PathID SInt64\n"
              "m_Enabled UInt8\n"
              "m_Alpha float\n"
              "m_Interactable bool\n"
              "m_BlocksRaycasts bool\n"
              "m_IgnoreParentGroups bool\n",
              DescribeTypeTree(tree));
    EXPECT_EQ(0x800u, Find(tree, "m_Alpha")->m_MetaFlag & 0x800u);
    EXPECT_EQ(0x800u, Find(tree, "m_IgnoreParentGroups")->m_MetaFlag & 0x800u);
}
}
