/*
 * Checks how RectTransform turns anchors, size delta, pivot and anchored position into a rect and
 * a local position, and who hears about a change. The tests build small hierarchies through the
 * fixture's helpers, change one rect, then compare the resulting values or the journal of received
 * messages. Journal entries come from Listener components, so a rect made without one changes
 * silently. Creating and arranging objects also writes entries, which is why the message tests
 * clear the journal just before the step they measure.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"

namespace
{
typedef std::vector<std::string> Lines;

class RectTransformTest : public SceneTest
{
protected:
    // Builds the object as a root first and attaches it afterwards, so a rect without a parent
    // stays a root. Pass listener as true when the test reads the journal: the extra component is
    // what records the messages sent to this object.
    RectTransform* MakeRect(const char* name, Transform* parent = nullptr, bool listener = false)
    {
        GameObject* gameObject = listener ? Make(name, {"RectTransform", "Listener"}) : Make(name, {"RectTransform"});
        RectTransform* rect = CastToRectTransform(gameObject->GetTransformComponent());
        // The local values are kept on attaching, so a new child starts with its defaults relative
        // to the parent instead of being adjusted to hold its world placement.
        if (parent != nullptr)
            rect->SetParent(parent, kLocalPositionStays);
        return rect;
    }
    // A parent whose rect is (-100, -50, 200, 100).
    RectTransform* MakeParent()
    {
        RectTransform* parent = MakeRect("Parent");
        parent->SetSizeDelta(Vector2f(200, 100));
        // EXPECT is needed here because the ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer. The numbers follow from the default pivot
        // (0.5, 0.5): the rect starts at minus half the size, which is (-100, -50).
        EXPECT_EQ(parent->GetRect(), Rectf(-100, -50, 200, 100));
        return parent;
    }
};

TEST_F(RectTransformTest, DefaultChildOfTheExampleParent)
{
    RectTransform* parent = MakeParent();
    RectTransform* child = MakeRect("Child", parent);
    // The default anchors meet in the parent's centre and the default size is 100 by 100, so the
    // parent's own size does not show in the result.
    EXPECT_EQ(child->CalculateRectInParentSpace(), Rectf(-50, -50, 100, 100));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(child->GetCachedRect(), Rectf(-50, -50, 100, 100));
}

TEST_F(RectTransformTest, AnchorsPivotAndSizeGiveTheRect)
{
    struct Case
    {
        Vector2f anchorMin, anchorMax, sizeDelta, pivot, anchoredPosition;
        // Expected rect measured from the parent's pivot, while localPosition below is where the
        // child's own pivot lands in that same space.
        Rectf inParent;
        Vector3f localPosition;
    };
    // Size is the anchor span plus sizeDelta: in the second row 200 - 20 = 180 and 100 - 20 = 80.
    // Position is the anchor point plus anchoredPosition: in the third row the corner (-100, -50)
    // plus (10, 5) gives (-90, -45). In the fourth row the pivot sits on the corner (100, 50), and
    // a 40 by 20 rect with pivot (1, 1) therefore starts at (60, 30).
    const Case cases[] = {
        {{0, 0}, {1, 1}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {-100, -50, 200, 100}, {0, 0, 0}},
        {{0, 0}, {1, 1}, {-20, -20}, {0.5f, 0.5f}, {0, 0}, {-90, -40, 180, 80}, {0, 0, 0}},
        {{0, 0}, {0, 0}, {40, 20}, {0, 0}, {10, 5}, {-90, -45, 40, 20}, {-90, -45, 0}},
        {{1, 1}, {1, 1}, {40, 20}, {1, 1}, {0, 0}, {60, 30, 40, 20}, {100, 50, 0}},
        {{0, 0.5f}, {1, 0.5f}, {0, 30}, {0.5f, 0}, {0, 0}, {-100, 0, 200, 30}, {0, 0, 0}},
    };
    RectTransform* parent = MakeParent();
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << entry.inParent.x << "," << entry.inParent.y);
        RectTransform* child = MakeRect("Child", parent);
        child->SetAnchorMin(entry.anchorMin);
        child->SetAnchorMax(entry.anchorMax);
        child->SetSizeDelta(entry.sizeDelta);
        child->SetPivot(entry.pivot);
        child->SetAnchoredPosition(entry.anchoredPosition);
        EXPECT_EQ(child->CalculateRectInParentSpace(), entry.inParent);
        EXPECT_EQ(child->GetLocalPosition(), entry.localPosition);
        // GetRect is relative to the child's own pivot, so subtracting the local position from the
        // parent-space rect must give it. For the fourth row that is 60 - 100 = -40 and 30 - 50 =
        // -20.
        const Rectf local = child->GetRect();
        EXPECT_EQ(local.width, entry.inParent.width);
        EXPECT_EQ(local.x, entry.inParent.x - entry.localPosition.x);
        EXPECT_EQ(local.y, entry.inParent.y - entry.localPosition.y);
    }
}

TEST_F(RectTransformTest, SettersIgnoreChangesWithinTheirTolerance)
{
    RectTransform* rect = MakeRect("R", nullptr, true);
    Journal().clear();
    // A difference of about 0.00007 at magnitude 100 is dropped completely: the old value stays
    // and no message goes out. The next call differs by 0.0002, which is enough to be stored and
    // announced once.
    rect->SetSizeDelta(Vector2f(100.00007f, 100));
    EXPECT_EQ(rect->GetSizeDelta(), Vector2f(100, 100));
    EXPECT_TRUE(Journal().empty());
    rect->SetSizeDelta(Vector2f(100.0002f, 100));
    EXPECT_EQ(rect->GetSizeDelta(), Vector2f(100.0002f, 100));
    EXPECT_EQ(JournalWith("OnRectTransformDimensionsChange"), (Lines{"OnRectTransformDimensionsChange R"}));

    rect->SetSizeDelta(Vector2f(1000, 1000));
    rect->SetSizeDelta(Vector2f(1000.0009f, 1000)); // tolerance 1e-3 at this magnitude
    EXPECT_EQ(rect->GetSizeDelta(), Vector2f(1000, 1000));
    rect->SetSizeDelta(Vector2f(1000.002f, 1000));
    EXPECT_EQ(rect->GetSizeDelta(), Vector2f(1000.002f, 1000));
}

TEST_F(RectTransformTest, MovingTheLocalPositionRewritesTheAnchoredPosition)
{
    RectTransform* parent = MakeParent();
    RectTransform* child = MakeRect("Child", parent);
    child->SetAnchoredPosition(Vector2f(10, 20));
    ASSERT_EQ(child->GetLocalPosition(), Vector3f(10, 20, 0));

    // With the anchors and the pivot centred, the anchor point is the parent's origin, so the
    // anchored position equals x and y of the local position. With other anchors the two would
    // differ by the anchor point.
    child->SetLocalPosition(Vector3f(15, 17, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(15, 17));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(15, 17, 0));
    child->SetLocalPosition(Vector3f(15, 17, 9));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(15, 17)) << "z alone leaves the anchored position";
    EXPECT_EQ(child->GetLocalPosition().z, 9.0f);

    // Moving the parent moves no child's anchored position.
    parent->SetLocalPosition(Vector3f(50, 50, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(15, 17));
}

// Parent, Child and Grand form a chain of stretched rects, while UnderPlain hangs below a plain
// Transform in the same tree. All four rects have a listener, so a message that wrongly reached
// UnderPlain would show up in the journal.
TEST_F(RectTransformTest, DimensionChangesTravelBottomUpAndSkipPlainTransforms)
{
    RectTransform* parent = MakeRect("Parent", nullptr, true);
    RectTransform* child = MakeRect("Child", parent, true);
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    child->SetSizeDelta(Vector2f(0, 0));
    RectTransform* grand = MakeRect("Grand", child, true);
    grand->SetAnchorMin(Vector2f(0, 0));
    grand->SetAnchorMax(Vector2f(1, 1));
    grand->SetSizeDelta(Vector2f(-10, -10));
    GameObject* plainObject = Make("Plain", {"Transform"});
    plainObject->GetTransformComponent()->SetParent(parent, kLocalPositionStays);
    RectTransform* underPlain = MakeRect("UnderPlain", plainObject->GetTransformComponent(), true);
    underPlain->SetAnchorMin(Vector2f(0, 0));
    underPlain->SetAnchorMax(Vector2f(1, 1));
    // Stretched anchors over an empty parent rect add nothing, so this size comes from sizeDelta
    // alone.
    const Rectf before = underPlain->GetRect();
    Journal().clear();

    parent->SetSizeDelta(Vector2f(300, 300));
    // The whole list is compared, so order, duplicates and extra receivers all matter. The deepest
    // rect comes first and the one that was changed comes last.
    EXPECT_EQ(JournalWith("OnRectTransformDimensionsChange"),
              (Lines{"OnRectTransformDimensionsChange Grand", "OnRectTransformDimensionsChange Child", "OnRectTransformDimensionsChange Parent"}));
    // Child stretches to the full 300 and Grand takes 10 off each axis, giving 290, centred at
    // -145.
    EXPECT_EQ(grand->GetRect(), Rectf(-145, -145, 290, 290));
    EXPECT_EQ(underPlain->GetRect(), before) << "a plain transform's rect is empty: the grandparent does not count";
}

// The parents differ in both size and position, so neither property can survive by accident. The
// child is 180 by 60 under the old parent. With the same stretched anchors under the 400 by 300
// parent, keeping that size takes a sizeDelta of (-220, -240).
TEST_F(RectTransformTest, ReparentingKeepingWorldPlacementKeepsPositionAndSize)
{
    RectTransform* oldParent = MakeParent();
    RectTransform* newParent = MakeRect("NewParent");
    newParent->SetSizeDelta(Vector2f(400, 300));
    newParent->SetLocalPosition(Vector3f(30, -20, 0));
    RectTransform* child = MakeRect("Child", oldParent);
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    child->SetSizeDelta(Vector2f(-20, -40));
    child->SetAnchoredPosition(Vector2f(5, 7));
    const Rectf rect = child->GetRect();
    const Vector3f world = child->GetPosition();

    ASSERT_TRUE(child->SetParent(newParent, kWorldPositionStays));
    const Vector3f after = child->GetPosition();
    // Compared with a tolerance because the placement is recomputed through the new parent and can
    // pick up rounding error.
    EXPECT_NEAR(after.x, world.x, 1e-3f);
    EXPECT_NEAR(after.y, world.y, 1e-3f);
    EXPECT_NEAR(child->GetRect().width, rect.width, 1e-3f);
    EXPECT_NEAR(child->GetRect().height, rect.height, 1e-3f);
}

TEST_F(RectTransformTest, LayoutMovesReachTheWorldPositionsAlreadyRead)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below capture nothing and get the rects as
        // arguments. A failed ASSERT_TRUE inside one leaves only that lambda, and the checks after
        // the call still run.
        void (*change)(RectTransform& parent, RectTransform& child, RectTransform& other);
    };
    const Case cases[] = {
        {"parent's anchored position", [](RectTransform& p, RectTransform&, RectTransform&) { p.SetAnchoredPosition(Vector2f(30, -10)); }},
        {"child's anchors", [](RectTransform&, RectTransform& c, RectTransform&) {
             c.SetAnchorMin(Vector2f(0, 0));
             c.SetAnchorMax(Vector2f(0, 0));
         }},
        // The child sits on the parent's corner: a wider parent moves it.
        {"parent's size", [](RectTransform& p, RectTransform&, RectTransform&) { p.SetSizeDelta(Vector2f(260, 100)); }},
        {"child to another parent, keeping local values",
         [](RectTransform&, RectTransform& c, RectTransform& o) { ASSERT_TRUE(c.SetParent(&o, kLocalPositionStays)); }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        RectTransform* parent = MakeParent();
        RectTransform* child = MakeRect("Child", parent);
        child->SetAnchorMin(Vector2f(1, 1));
        child->SetAnchorMax(Vector2f(1, 1));
        RectTransform* other = MakeRect("Other");
        other->SetLocalPosition(Vector3f(-40, 25, 0));
        // This read is part of the setup, not just a value for comparison: it brings the cached
        // world state up to date, which the next line confirms. Without it, a change that forgot
        // to invalidate the cache would go unnoticed.
        const Vector3f before = child->GetPosition();
        ASSERT_TRUE(child->IsWorldStateCurrent());
        // The child starts at the corner (100, 50). Moving the parent by (30, -10) takes it to
        // (130, 40), and widening the parent to 260 takes it to (130, 50).
        entry.change(*parent, *child, *other);
        // No rotation or scale anywhere: the world position is the sum of the local ones.
        const Vector3f want = child->GetParent()->GetLocalPosition() + child->GetLocalPosition();
        EXPECT_EQ(child->GetPosition(), want);
        // Guards against a case that moves nothing, where the sum above would match even with a
        // stale cache.
        EXPECT_NE(child->GetPosition(), before);
    }
}

TEST_F(RectTransformTest, ResetSizesToTheSprite)
{
    struct SpriteCase
    {
        bool hasSprite;
        float width, height, pixelsPerUnit;
        Vector2f offset;
        Vector2f sizeDelta;
        Vector2f pivot;
    };
    // Static so that the query can read it without a capture, and so that it outlives the test
    // body: the query stays installed until TearDown removes it.
    static SpriteCase current;
    SetSpriteRendererRectQuery([](Component&, SpriteRectInfo& out) {
        if (!current.hasSprite)
            return false;
        const float p = current.pixelsPerUnit;
        out.pixelWidth = current.width;
        out.pixelHeight = current.height;
        out.pixelsToUnits = p;
        // The centre is the negated offset in units and the extents are half the size. For offset
        // 16 the centre is -0.16, and 0.5 + 0.16 / 0.64 gives the expected pivot of 0.75.
        out.boundsNoFlip = AABB(Vector3f(-current.offset.x / p, -current.offset.y / p, 0),
                                Vector3f(current.width / (2 * p), current.height / (2 * p), 0.1f));
        return true;
    });
    // A renderer without a sprite gives a 1 by 1 rect, not the usual 100 by 100. The last row has
    // zero width, where the pivot must stay at 0.5 instead of coming from a division by zero.
    const SpriteCase cases[] = {
        {true, 64, 32, 100, {0, 0}, {0.64f, 0.32f}, {0.5f, 0.5f}},
        {true, 64, 32, 100, {16, 0}, {0.64f, 0.32f}, {0.75f, 0.5f}},
        {false, 0, 0, 1, {0, 0}, {1, 1}, {0.5f, 0.5f}},
        {true, 0, 32, 100, {0, 0}, {0, 0.32f}, {0.5f, 0.5f}},
    };
    for (const SpriteCase& entry : cases)
    {
        SCOPED_TRACE(entry.width);
        current = entry;
        GameObject* gameObject = Make("Sprite", {"Transform", "SpriteRenderer"});
        // The sprite is consulted while the component is being added, so the renderer must already
        // be on the object and current must already be filled in.
        Component* added = AddComponentByClassName(*gameObject, "RectTransform");
        RectTransform* rect = CastToRectTransform(added);
        ASSERT_NE(rect, nullptr);
        EXPECT_NEAR(rect->GetSizeDelta().x, entry.sizeDelta.x, 1e-6f);
        EXPECT_NEAR(rect->GetSizeDelta().y, entry.sizeDelta.y, 1e-6f);
        EXPECT_NEAR(rect->GetPivot().x, entry.pivot.x, 1e-6f);
        EXPECT_NEAR(rect->GetPivot().y, entry.pivot.y, 1e-6f);
    }
    // Without a sprite renderer the defaults stay.
    RectTransform* plain = MakeRect("Plain");
    EXPECT_EQ(plain->GetSizeDelta(), Vector2f(100, 100));
}

TEST_F(RectTransformTest, RemovingTheComponentIsAnnouncedBelowIt)
{
    RectTransform* parent = MakeRect("Parent", nullptr, true);
    MakeRect("Child", parent, true);
    Journal().clear();
    parent->Deactivate(kDeactivateRemoveComponent);
    // Removal is announced from the top down, the opposite of the order used for dimension
    // changes.
    EXPECT_EQ(JournalWith("OnRectTransformRemoved"), (Lines{"OnRectTransformRemoved Parent", "OnRectTransformRemoved Child"}));
    Journal().clear();
    // Deactivating for another reason must stay silent, even though it goes through the same
    // method.
    parent->Deactivate(kDeactivateGameObject);
    EXPECT_TRUE(JournalWith("OnRectTransformRemoved").empty());
}

TEST_F(RectTransformTest, TransferCarriesTheRectFields)
{
    RectTransform* source = MakeRect("Source");
    source->SetAnchorMin(Vector2f(0.1f, 0.2f));
    source->SetAnchorMax(Vector2f(0.9f, 0.8f));
    source->SetSizeDelta(Vector2f(-5, 6));
    source->SetPivot(Vector2f(0, 1));
    source->SetAnchoredPosition(Vector2f(3, 4));
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, SkipHierarchyLinksOption);
    // The five Vector2f fields set above take ten of the twenty four-byte values. The exact size
    // catches a field added to or dropped from the stream, which matching getters alone could
    // miss.
    EXPECT_EQ(bytes.size(), 4u * (10 + 10));
    RectTransform* copy = static_cast<RectTransform*>(ProduceObject(kClassRectTransform, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*copy, bytes, SkipHierarchyLinksOption);
    EXPECT_EQ(copy->GetAnchorMin(), Vector2f(0.1f, 0.2f));
    EXPECT_EQ(copy->GetAnchorMax(), Vector2f(0.9f, 0.8f));
    EXPECT_EQ(copy->GetSizeDelta(), Vector2f(-5, 6));
    EXPECT_EQ(copy->GetPivot(), Vector2f(0, 1));
    EXPECT_EQ(copy->GetAnchoredPosition(), Vector2f(3, 4));
}
}
