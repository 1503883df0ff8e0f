/*
 * Exercises the links between transforms: reparenting, sibling order, removal, path lookup, scene
 * membership, repair of damaged links and serialization. Listener components write the messages
 * they receive into the shared journal, so recipients, order and change masks can be compared as
 * lists of strings. Building a hierarchy sends messages too, which is why tests clear the journal
 * between set-up and the step they measure. Masks are printed in decimal: 1 is position, 2
 * rotation, 8 scale, 32 a new parent, 128 a new sibling position, and 256 marks a change that came
 * from an ancestor.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
typedef std::vector<std::string> Lines;
// Expected lists are written as (Transforms{a, b}) with outer parentheses, because the
// preprocessor would otherwise split the macro argument at the commas inside the braces.
typedef std::vector<Transform*> Transforms;

class TransformHierarchyTest : public SceneTest
{
protected:
    // Copies the child list into a vector so that one comparison checks both the number of
    // children and their order.
    static Transforms Children(const Transform& parent)
    {
        Transforms out;
        for (int i = 0; i < parent.GetChildCount(); ++i)
            out.push_back(&parent.GetChild(i));
        return out;
    }
    // The object is created as a root and moved afterwards, so passing a parent sends reparenting
    // messages. Children are appended, which makes creation order the initial sibling order.
    Transform* WithListener(const char* name, Transform* parent = nullptr)
    {
        GameObject* gameObject = Make(name, {"Transform", "Listener"});
        Transform* transform = gameObject->GetTransformComponent();
        if (parent != nullptr)
            transform->SetParent(parent, kLocalPositionStays);
        return transform;
    }
};

TEST_F(TransformHierarchyTest, SetParentRefusesCyclesAndIgnoresTheCurrentParent)
{
    Transform* root = WithListener("Root");
    Transform* child = WithListener("Child", root);
    Transform* grand = WithListener("Grand", child);
    Journal().clear();

    // Asking for the parent it already has counts as success but must not send a message. The two
    // refusals below cover a transform under itself and under its own descendant.
    EXPECT_TRUE(child->SetParent(root, kWorldPositionStays));
    EXPECT_FALSE(root->SetParent(root, kWorldPositionStays));
    EXPECT_FALSE(root->SetParent(grand, kWorldPositionStays));
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(Children(*root), (Transforms{child}));
    EXPECT_TRUE(grand->IsChildOf(root));
    EXPECT_TRUE(grand->IsChildOf(grand));
    EXPECT_FALSE(root->IsChildOf(grand));
    // Depth counts the ancestors: Root is 0, Child is 1 and Grand is 2.
    EXPECT_EQ(grand->GetDepth(), 2);
}

// Fixes the order of delivery. The whole moved subtree first hears that its parent is about to
// change, then each listener gets its change mask followed by the parent message, and last the old
// and the new parent learn that their children changed.
TEST_F(TransformHierarchyTest, SetParentSendsItsMessagesInOrder)
{
    Transform* oldParent = WithListener("Old");
    Transform* newParent = WithListener("New");
    Transform* moved = WithListener("Moved", oldParent);
    Transform* below = MakeTransform("Below", moved); // no listener
    WithListener("Leaf", below);
    Journal().clear();

    EXPECT_TRUE(moved->SetParent(newParent, kLocalPositionStays));
    // Below has no listener: it hears nothing, its subtree still does.
    EXPECT_EQ(Journal(), (Lines{"OnBeforeTransformParentChanged Moved", "OnBeforeTransformParentChanged Leaf",
                                "OnTransformChanged Moved:43", "OnTransformParentChanged Moved", "OnTransformChanged Leaf:299",
                                "OnTransformParentChanged Leaf", "OnTransformChildrenChanged Old", "OnTransformChildrenChanged New"}));
    EXPECT_EQ(oldParent->GetChildCount(), 0);
    EXPECT_EQ(Children(*newParent), (Transforms{moved}));
}

// With the local values kept, the world placement may change in every respect, so the moved
// transform reports 32+8+2+1 = 43 and its child the same bits plus 256, which is 299. With the
// world placement kept, the moved transform reports only 32, while its child gets 256+32+1 = 289.
TEST_F(TransformHierarchyTest, ChangeMasksOfReparenting)
{
    Transform* a = WithListener("A");
    Transform* b = WithListener("B");
    Transform* moved = WithListener("Moved", a);
    WithListener("Kid", moved);

    Journal().clear();
    moved->SetParent(b, kLocalPositionStays);
    EXPECT_EQ(JournalWith("OnTransformChanged"), (Lines{"OnTransformChanged Moved:43", "OnTransformChanged Kid:299"})) << "0x2B and 0x12B";

    Journal().clear();
    moved->SetParent(a, kWorldPositionStays);
    EXPECT_EQ(JournalWith("OnTransformChanged"), (Lines{"OnTransformChanged Moved:32", "OnTransformChanged Kid:289"})) << "0x20 and 0x121";
}

// The hierarchy lock covers different moments in the two directions: a component may move a child
// away while it is being awakened, but not while it is being deactivated.
TEST_F(TransformHierarchyTest, SetParentWhileAParentIsActivatingIsRefused)
{
    // The parent starts inactive so that SetActive(true) runs a real activation. MeshFilter
    // supplies the recording component whose hooks fire on this object.
    GameObject* parentObject = CreateGameObjectWithHideFlags("Parent", false, 0, "Transform", "MeshFilter", nullptr);
    Transform* parent = parentObject->GetTransformComponent();
    Transform* child = MakeTransform("Child", parent);
    Transform* other = MakeTransform("Other");
    bool result = true;
    // The hook can fire for components of other game objects as well, so it acts only for the
    // parent under test.
    OnAwakeHook() = [&](Component& component, int) {
        if (component.GetGameObjectPtr() == parentObject)
            result = child->SetParent(other, kWorldPositionStays);
    };
    // The awake calls run after the activating flag is cleared: allowed.
    parentObject->SetActive(true);
    EXPECT_TRUE(result);

    // Puts the child back, since the move made during activation succeeded and the second half
    // needs it under the parent again.
    child->SetParent(parent, kWorldPositionStays);
    OnAwakeHook() = nullptr;
    OnDeactivateHook() = [&](Component& component, int) {
        if (component.GetGameObjectPtr() == parentObject)
            result = child->SetParent(other, kWorldPositionStays);
    };
    LogCapture capture;
    parentObject->SetActive(false);
    // The result was true after the first half, so false here also shows that the deactivation
    // hook ran.
    EXPECT_FALSE(result);
    EXPECT_EQ(capture.CountMessage("Cannot change GameObject hierarchy while activating or deactivating the parent."), 1u);
    EXPECT_EQ(child->GetParent(), parent);
}

// A game object that is being destroyed accepts no new children. Unlike the refusal during
// deactivation, this one must not log anything.
TEST_F(TransformHierarchyTest, SetParentRefusesDyingGameObjectsSilently)
{
    Transform* parent = MakeTransform("Parent");
    Transform* child = MakeTransform("Child");
    parent->GetGameObject().WillDestroyGameObject();
    LogCapture capture;
    EXPECT_FALSE(child->SetParent(parent, kWorldPositionStays));
    EXPECT_EQ(capture.GetCount(), 0u);
}

// Negative and too large indices both mean the last place. The other indices give the position
// after the move.
TEST_F(TransformHierarchyTest, SiblingIndexClampsToTheEnd)
{
    Transform* parent = MakeTransform("Parent");
    Transform* a = WithListener("A", parent);
    Transform* b = WithListener("B", parent);
    Transform* c = WithListener("C", parent);
    struct Case
    {
        Transform* moved;
        int index;
        Transforms order;
    };
    // The cases build on each other, starting from A, B, C. Index -1 sends A to the end (B, C, A),
    // 99 does the same with B (C, A, B), and 0 brings B to the front (B, C, A). C already stands
    // at 1, so nothing moves, and A at 1 finally gives B, A, C.
    const Case cases[] = {
        {a, -1, {b, c, a}},
        {b, 99, {c, a, b}},
        {b, 0, {b, c, a}},
        {c, 1, {b, c, a}},
        {a, 1, {b, a, c}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.index);
        entry.moved->SetSiblingIndex(entry.index, false);
        EXPECT_EQ(Children(*parent), entry.order);
    }

    Journal().clear();
    b->SetSiblingIndex(0, true); // already first: nothing at all
    EXPECT_TRUE(Journal().empty());
    // C moves from the last place to the first. Only the moved transform hears of it, with 128 for
    // the new order; the siblings it pushes back get no message.
    c->SetSiblingIndex(0, true);
    EXPECT_EQ(Journal(), (Lines{"OnTransformChanged C:128", "OnTransformParentChanged C"}));
}

// Removal takes the transform out of the parent's list but leaves its own link to the parent, so
// the two sides disagree until the transform is destroyed or given a new parent.
TEST_F(TransformHierarchyTest, RemoveFromParentNotifiesAndKeepsTheFatherLink)
{
    Transform* parent = WithListener("Parent");
    Transform* child = WithListener("Child", parent);
    Transform* last = WithListener("Last", parent);
    Journal().clear();
    last->RemoveFromParent(true);
    EXPECT_EQ(Journal(), (Lines{"OnBeforeTransformParentChanged Last", "OnTransformChanged Last:32", "OnTransformParentChanged Last",
                                "OnTransformChildrenChanged Parent"}));
    EXPECT_EQ(Children(*parent), (Transforms{child}));
    EXPECT_EQ(last->GetParent(), parent);
    Journal().clear();
    // Without notification the list is still updated, but no listener hears of it.
    child->RemoveFromParent(false);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(parent->GetChildCount(), 0);
    // Done by destruction normally; detach the stale links before teardown.
    child->SetParent(nullptr, kWorldPositionStays);
}

// Paths are relative to the starting transform unless they begin with a slash. Names are compared
// with case, and \"..\" climbs one level only when it is a whole path element.
TEST_F(TransformHierarchyTest, FindByPath)
{
    Transform* root = MakeTransform("Root");
    Transform* first = MakeTransform("Arm", root);
    Transform* second = MakeTransform("Arm", root);
    Transform* hand = MakeTransform("Hand", second);
    Transform* dots = MakeTransform("..x", root);
    Transform* asleep = MakeTransform("Asleep", root);
    Transform* deep = MakeTransform("Deep", asleep);
    Transform* inner = MakeTransform("Inner", deep);
    // Both levels are switched off, so the search limited to active objects fails for Asleep
    // itself and also for a path that starts at Asleep and passes through Deep.
    asleep->GetGameObject().SetActive(false);
    deep->GetGameObject().SetActive(false);
    (void)first;

    struct Case
    {
        const Transform* from;
        const char* path;
        bool activeOnly;
        Transform* expected;
    };
    // An empty path yields the start itself, and climbing above a root yields null. \"../../Arm\"
    // from Hand goes up to the second Arm, up to Root, and down to the first child called Arm,
    // which is not the one it came from.
    const Case cases[] = {
        {root, "", false, root},
        {root, "..", false, nullptr},
        {hand, "..", false, second},
        {hand, "../../Arm", false, first},
        {root, "Arm/Hand", false, hand}, // the first Arm has no Hand: the second one is tried
        {root, "Arm/Missing", false, nullptr},
        {root, "..x", false, dots},
        {root, "arm", false, nullptr},
        {root, "Asleep", true, nullptr},
        {root, "Asleep", false, asleep},
        {asleep, "Deep/Inner", true, nullptr},
        {asleep, "Deep/Inner", false, inner},
        {root, "Asleep/Deep/Inner", false, inner},
        {root, "/Root/Arm/Hand", false, hand},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(entry.from->FindByPath(entry.path, entry.activeOnly), entry.expected);
    }
}

// A path without a leading slash may match at any depth, while a leading slash ties its first
// element to a root. Inactive objects are not found.
TEST_F(TransformHierarchyTest, FindActiveTransformByPath)
{
    Transform* root = MakeTransform("Root");
    Transform* nested = MakeTransform("Panel", root);
    Transform* panelRoot = MakeTransform("Panel");
    Transform* button = MakeTransform("Button", nested);
    Transform* hidden = MakeTransform("Hidden");
    hidden->GetGameObject().SetActive(false);
    // Two active objects are called Panel, so the plain name is ambiguous. The tag decides which
    // one the search meets first.
    nested->GetGameObject().SetTag(2); // the tagged list is searched first

    EXPECT_EQ(FindActiveTransformByPath("Panel"), nested);
    EXPECT_EQ(FindActiveTransformByPath("/Panel"), panelRoot);
    EXPECT_EQ(FindActiveTransformByPath("Panel/Button"), button);
    EXPECT_EQ(FindActiveTransformByPath("/Root/Panel/Button"), button);
    // The root Panel has no Button, and the Panel that has one is not a root, so the anchored path
    // finds nothing.
    EXPECT_EQ(FindActiveTransformByPath("/Panel/Button"), nullptr);
    EXPECT_EQ(FindActiveTransformByPath("/"), nullptr);
    EXPECT_EQ(FindActiveTransformByPath("Hidden"), nullptr);
}

// Scene membership belongs to roots alone: a transform leaves the list when it gets a parent, has
// no scene of its own while it is a child, and joins a scene again when it is detached.
TEST_F(TransformHierarchyTest, RootsJoinAndLeaveTheirScene)
{
    Transform* a = MakeTransform("A");
    Transform* b = MakeTransform("B");
    EXPECT_EQ(m_Scene.Roots(), (Transforms{a, b}));
    EXPECT_EQ(a->GetScene(), m_Scene.Record());

    b->SetParent(a, kWorldPositionStays);
    EXPECT_EQ(m_Scene.Roots(), (Transforms{a}));
    EXPECT_EQ(b->GetScene(), nullptr);

    // A new root goes to the active scene, else to the scene being loaded.
    FakeScene loading;
    // With both scenes available the two preferences can be told apart: detaching B picks the
    // active scene, while creating C picks the one being loaded.
    m_SceneServices.loading = &loading;
    b->SetParent(nullptr, kWorldPositionStays);
    EXPECT_EQ(m_Scene.Roots(), (Transforms{a, b}));
    // Created and loaded roots prefer the scene being loaded.
    Transform* c = MakeTransform("C");
    EXPECT_EQ(loading.Roots(), (Transforms{c}));

    // Persistent transforms never join a scene.
    Transform* persistentChild = MakeTransform("Asset", a);
    persistentChild->SetIsPersistent(true);
    persistentChild->SetParent(nullptr, kWorldPositionStays);
    EXPECT_FALSE(persistentChild->IsInSceneRootList());

    // C has to go while its scene still exists, because that scene is a local of this test.
    DeleteObject(c);
    EXPECT_TRUE(loading.roots.IsEmpty()) << "a destroyed root leaves its scene";
    // The fixture outlives the local scene, so its pointer is cleared before teardown can use it.
    m_SceneServices.loading = nullptr;
}

// Covers both directions of a broken link: a parent listing children it should not have, and a
// child whose parent does not list it.
TEST_F(TransformHierarchyTest, CheckConsistencyRepairsChildListsAndValues)
{
    Transform* parent = MakeTransform("Parent");
    Transform* child = MakeTransform("Child", parent);
    Transform* stranger = MakeTransform("Stranger");
    Transform* orphan = MakeTransform("Orphan");
    // Damage as a broken file could leave it.
    auto& children = const_cast<Transform::TransformComList&>(parent->GetChildrenInternal());
    // Writing to the list directly leaves the parent links alone. The list becomes child, null,
    // stranger, child, child, and the stranger still has no parent.
    children.push_back(ImmediatePtr<Transform>());
    children.push_back(ImmediatePtr<Transform>(stranger));
    children.push_back(ImmediatePtr<Transform>(child));
    children.push_back(ImmediatePtr<Transform>(child));

    LogCapture capture;
    parent->CheckConsistency();
    EXPECT_EQ(Children(*parent), (Transforms{child}));
    // Five entries give three messages, since both extra copies of the child are removed under a
    // single report.
    ASSERT_EQ(capture.GetCount(), 3u);
    const auto entries = capture.GetEntries();
    // The listed child comes first and finds its later duplicates.
    EXPECT_STREQ(entries[0].message.c_str(), "CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent");
    EXPECT_EQ(entries[0].mode & kLogModeError, kLogModeError);
    EXPECT_STREQ(entries[1].message.c_str(), "CheckConsistency: Transform child can't be loaded");
    EXPECT_STREQ(entries[2].message.c_str(), "CheckConsistency: Transform child has another parent");

    // A child whose parent does not list it is appended silently.
    orphan->SetParent(nullptr, kWorldPositionStays);
    // The child still points to this parent, and that link is enough for its own check to restore
    // the list entry.
    const_cast<Transform::TransformComList&>(parent->GetChildrenInternal()).clear();
    capture.Clear();
    child->CheckConsistency();
    EXPECT_EQ(Children(*parent), (Transforms{child}));
    EXPECT_EQ(capture.GetCount(), 0u);
}

// Position and scale are repaired per component: a value that is not finite becomes 0 and its
// finite neighbours stay. A rotation of all zeros has no direction and becomes the identity.
TEST_F(TransformHierarchyTest, CheckConsistencyClearsNonFiniteValues)
{
    Transform* transform = MakeTransform("Broken");
    transform->SetLocalPositionDeferred(Vector3f(NAN, 2, INFINITY));
    transform->SetLocalScaleDeferred(Vector3f(NAN, 1, 1));
    transform->SetLocalRotationDeferred(Quaternionf(0, 0, 0, 0));
    transform->CheckConsistency();
    EXPECT_EQ(transform->GetLocalPosition(), Vector3f(0, 2, 0));
    EXPECT_EQ(transform->GetLocalScale(), Vector3f(0, 1, 1));
    EXPECT_EQ(transform->GetLocalRotation(), Quaternionf::identity);
}

// Reads the written bytes into a second transform, once with links and once without, and then
// fixes the field layout described by the type tree.
TEST_F(TransformHierarchyTest, TransferRoundTripsValuesAndLinks)
{
    Transform* parent = MakeTransform("Parent");
    Transform* source = MakeTransform("Source", parent);
    Transform* kid = MakeTransform("Kid", source);
    source->SetLocalPosition(Vector3f(1, 2, 3));
    // The rotation has unit length (0.36 + 0.64 = 1), so it can be compared exactly after reading.
    source->SetLocalRotation(Quaternionf(0, 0.6f, 0, 0.8f));
    source->SetLocalScale(Vector3f(-1, 2, 3));

    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    Transform* copy = static_cast<Transform*>(ProduceObject(kClassTransform, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_EQ(copy->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(copy->GetLocalRotation(), Quaternionf(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(copy->GetLocalScale(), Vector3f(-1, 2, 3));
    // The scale kind follows from (-1, 2, 3): the components differ, and an odd number of them,
    // one, is negative.
    EXPECT_EQ(copy->GetScaleKind(), kNonUniformScaleTransform | kOddNegativeScaleTransform) << "recomputed on read";
    EXPECT_EQ(copy->GetParent(), parent);
    // The links resolve to the live objects, so the copy lists a child whose own parent link still
    // names the source.
    EXPECT_EQ(Children(*copy), (Transforms{kid}));
    EXPECT_EQ(&copy->GetGameObject(), &source->GetGameObject());

    // The in-memory copy option leaves the links out.
    const std::vector<uint8_t> unlinked = WriteObjectBytes(*source, SkipHierarchyLinksOption);
    // Ten floats of four bytes remain: four for the rotation and three each for position and
    // scale. The game object link is left out as well.
    EXPECT_EQ(unlinked.size(), 4u * 10);
    Transform* loose = static_cast<Transform*>(ProduceObject(kClassTransform, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*loose, unlinked, SkipHierarchyLinksOption);
    EXPECT_EQ(loose->GetParent(), nullptr);
    EXPECT_EQ(loose->GetLocalScale(), Vector3f(-1, 2, 3));

    TypeTree tree;
    BuildTypeTree(*source, tree);
    // The order of the fields matters here as much as their names and types: rotation comes before
    // position, and the link to the parent comes last.
    EXPECT_EQ(DescribeTypeTree(tree),
              "m_GameObject PPtr<GameObject>\n  m_FileID int\n  m_PathID SInt64\n"
              "m_LocalRotation Quaternionf\n  x float\n  y float\n  z float\n  w float\n"
              "m_LocalPosition Vector3f\n  x float\n  y float\n  z float\n"
              "m_LocalScale Vector3f\n  x float\n  y float\n  z float\n"
              "m_Children vector\n  Array Array\n    size int\n    data PPtr<Transform>\n      m_FileID int\n      m_PathID SInt64\n"
              "m_Father PPtr<Transform>\n  m_FileID int\n  m_PathID SInt64\n");

    // The copies share links with the real transforms; keep teardown from following them.
    copy->SetGameObjectInternal(nullptr);
    // Kid belongs to the source, so the copy must forget it before being deleted.
    const_cast<Transform::TransformComList&>(copy->GetChildrenInternal()).clear();
    DeleteObject(copy);
}
}
