/*
 * Checks that cloning copies a game object hierarchy or a single asset and points references
 * inside the copied set at the copies. The tests build a source, clone it, and compare the
 * instance IDs the clone holds with those of source and clone. BuildSource supplies a hierarchy
 * with references going both in and out; other tests make smaller sources of their own.
 * InstantiateObject names and wakes its clones, while the clone table test calls CloneObjects
 * directly and has to wake the result itself.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/CloneObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjectUtility/Tests/UtilityTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace
{
// The pointers stay null until BuildSource has run, so a test that reads them must call it first.
class CloneTest : public UtilityTest
{
protected:
    // Root (Transform, ReferenceHolder, MeshFilter) with a child "Child"
    // (Transform, MeshFilter), placed under an outside parent; the holder
    // points into and out of the hierarchy and carries a 1,000-byte payload.
    void BuildSource()
    {
        outside = Make("Outside", {"Transform", "MeshFilter"});
        root = Make("Root", {"Transform", "ReferenceHolder", "MeshFilter"});
        child = Make("Child", {"Transform", "MeshFilter"});
        child->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
        root->GetTransformComponent()->SetParent(outside->GetTransformComponent(), kLocalPositionStays);
        // The outside parent sits at x = 10 and the root at local x = 1, so the root's world x is
        // 11. That lets a test tell a clone that keeps local values (1) from one that keeps the
        // world position (11).
        outside->GetTransformComponent()->SetLocalPosition(Vector3f(10.0f, 0.0f, 0.0f));
        root->GetTransformComponent()->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        root->GetTransformComponent()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));

        // Belongs to no game object, so cloning the hierarchy must leave the reference to it
        // alone.
        asset = static_cast<TestAsset*>(ProduceObject(kClassTestAssetStandIn, 0, kMemBaseObject, kCreateObjectDefault));
        asset->SetName("Asset");
        holder = static_cast<ReferenceHolder*>(root->FindComponentExactClassID(kClassReferenceHolderStandIn));
        // Three references point into the hierarchy (own game object, sibling, child) and must be
        // remapped; outside and asset must keep their IDs.
        holder->ownGameObject = root;
        holder->sibling = root->FindComponentExactClassID(kClassMeshFilter);
        holder->child = child;
        holder->outside = outside;
        holder->asset = asset;
        // 250 four-byte values are 1,000 bytes, so the data crosses several 256-byte block
        // borders. The values differ from each other, so a lost or repeated block shows up.
        for (int i = 0; i < 250; ++i)
            holder->payload.push_back(i * 7);
    }

    // InstantiateObject returns the counterpart of whatever it was given, which may be a
    // component. The argument has to be a game object or a component, as the second cast is not
    // tested for null.
    static GameObject* GameObjectOf(Object* object)
    {
        if (GameObject* gameObject = ObjectCast<GameObject>(object))
            return gameObject;
        return ObjectCast<Component>(object)->GetGameObjectPtr();
    }

    GameObject* outside = nullptr;
    GameObject* root = nullptr;
    GameObject* child = nullptr;
    ReferenceHolder* holder = nullptr;
    TestAsset* asset = nullptr;
};

TEST_F(CloneTest, ReferencesInsideTheCloneFollowItAndOthersStay)
{
    BuildSource();
    // Cloning from the game object or from any of its components copies the same set.
    struct Case
    {
        const char* what;
        Object* source;
    };
    const Case cases[] = {{"the game object", root}, {"a component", holder}, {"the transform", root->GetTransformComponent()}};
    // Each pass destroys its clone at the end, so all cases start from the same source.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Object* clone = InstantiateObject(*c.source);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetClassID(), c.source->GetClassID()) << "the clone of the object asked for";
        GameObject* cloneRoot = GameObjectOf(clone);
        ASSERT_NE(cloneRoot, root);
        EXPECT_STREQ(cloneRoot->GetName(), "Root(Clone)");
        // Stops the case here if components are missing, because the lookups below use their
        // results without a null test.
        ASSERT_EQ(cloneRoot->GetComponentCount(), 3);

        ReferenceHolder* cloneHolder = static_cast<ReferenceHolder*>(cloneRoot->FindComponentExactClassID(kClassReferenceHolderStandIn));
        Transform* cloneTransform = cloneRoot->GetTransformComponent();
        ASSERT_EQ(cloneTransform->GetChildCount(), 1);
        GameObject* cloneChild = cloneTransform->GetChild(0).GetGameObjectPtr();
        EXPECT_STREQ(cloneChild->GetName(), "Child") << "only the returned clone is renamed";
        EXPECT_EQ(cloneChild->GetTransformComponent()->GetParent(), cloneTransform);

        EXPECT_EQ(cloneHolder->ownGameObject.GetInstanceID(), cloneRoot->GetInstanceID());
        EXPECT_EQ(cloneHolder->sibling.GetInstanceID(), cloneRoot->FindComponentExactClassID(kClassMeshFilter)->GetInstanceID());
        EXPECT_EQ(cloneHolder->child.GetInstanceID(), cloneChild->GetInstanceID());
        EXPECT_EQ(cloneHolder->outside.GetInstanceID(), outside->GetInstanceID());
        EXPECT_EQ(cloneHolder->asset.GetInstanceID(), asset->GetInstanceID());
        EXPECT_EQ(cloneHolder->payload.size(), 250u) << "data spanning several 256-byte blocks";
        EXPECT_EQ(cloneHolder->payload == holder->payload, true);
        EXPECT_EQ(cloneHolder->GetGameObjectPtr(), cloneRoot);

        // The source is untouched.
        EXPECT_EQ(holder->ownGameObject.GetInstanceID(), root->GetInstanceID());
        EXPECT_EQ(holder->child.GetInstanceID(), child->GetInstanceID());
        EXPECT_STREQ(root->GetName(), "Root");

        // A root without parent keeps the source's local values and is active.
        EXPECT_EQ(cloneTransform->GetParent(), nullptr);
        EXPECT_EQ(cloneTransform->GetLocalPosition(), Vector3f(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(cloneTransform->GetLocalScale(), Vector3f(2.0f, 2.0f, 2.0f));
        EXPECT_TRUE(cloneRoot->IsActiveInHierarchy());
        EXPECT_TRUE(cloneTransform->IsInSceneRootList()) << "woken roots join the scene";
        DestroyObjectChecked(cloneRoot);
    }
}

TEST_F(CloneTest, ACloneOfACloneIsNamedTwiceAndClonesAreWokenTogether)
{
    GameObject* source = Make("Hair", {"Transform", "MeshFilter"});
    // Drops the entries from making the source, so the journal below holds what cloning adds.
    Journal().clear();
    Object* first = InstantiateObject(*source);
    // The clone already has its new name when its components are woken, and the source is not
    // woken again.
    EXPECT_EQ(JournalWith("awake"), (std::vector<std::string>{"awake Hair(Clone).MeshFilter:4"}));
    // The source is now itself a clone, and the suffix is added to its full name without a check
    // for an existing one.
    Object* second = InstantiateObject(*first);
    EXPECT_STREQ(first->GetName(), "Hair(Clone)");
    EXPECT_STREQ(second->GetName(), "Hair(Clone)(Clone)");
    EXPECT_STREQ(source->GetName(), "Hair");
}

TEST_F(CloneTest, ClonedBehavioursRegisterAndRunWithTheirCopiedState)
{
    UpdatingBehaviour* behaviour = MakeBehaviour("Mover", 0);
    // Switched off before cloning, so a clone that came up enabled would show that the value was
    // not copied. The source stays off, which is why the update log holds the clone alone.
    behaviour->SetEnabled(false);
    Object* clone = InstantiateObject(*behaviour);
    UpdatingBehaviour* cloneBehaviour = static_cast<UpdatingBehaviour*>(clone);
    EXPECT_FALSE(cloneBehaviour->GetEnabled()) << "m_Enabled is copied";
    cloneBehaviour->SetEnabled(true);
    CallBehaviourUpdate();
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Mover(Clone).update"}));
}

TEST_F(CloneTest, AnAssetClonesAloneWithOnlyItsSelfReferenceRemapped)
{
    TestAsset* source = static_cast<TestAsset*>(ProduceObject(kClassTestAssetStandIn, 0, kMemBaseObject, kCreateObjectDefault));
    GameObject* elsewhere = Make("Elsewhere");
    source->SetName("Palette");
    // One reference to itself and one to an object outside the copied set: the first must follow
    // the clone, the second must not.
    source->self = source;
    source->other = elsewhere;
    source->value = 42;
    // Not zero, so the zero expected on the clone cannot simply be the source's value.
    source->SetHideFlags(5);
    // Taken after both objects exist. One more live object afterwards shows that the referenced
    // game object was not cloned along.
    const size_t objectsBefore = GetInstanceIDMap()->GetLiveCount();

    TestAsset* clone = static_cast<TestAsset*>(InstantiateObject(*source));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(GetInstanceIDMap()->GetLiveCount(), objectsBefore + 1);
    EXPECT_STREQ(clone->GetName(), "Palette(Clone)");
    EXPECT_EQ(clone->self.GetInstanceID(), clone->GetInstanceID());
    EXPECT_EQ(clone->other.GetInstanceID(), elsewhere->GetInstanceID());
    EXPECT_EQ(clone->value, 42);
    EXPECT_EQ(clone->GetHideFlags(), 0) << "clones lose the source's hide flags";
    EXPECT_LT(clone->GetInstanceID(), 0) << "a run-time ID";
}

TEST_F(CloneTest, InstantiateAtPlacesTheCloneRootInWorldSpace)
{
    BuildSource();
    const Vector3f position(-4.0f, 5.0f, 6.0f);
    // A quaternion holds half the angle: 0.5 rad gives sin(0.25) and cos(0.25).
    const Quaternionf rotation(0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)); // 0.5 rad about y
    // The source here is a component, yet the position applies to the transform of its cloned game
    // object.
    Object* clone = InstantiateObjectAt(*holder, position, rotation);
    Transform* cloneTransform = GameObjectOf(clone)->GetTransformComponent();
    const Vector3f placed = cloneTransform->GetPosition();
    const Quaternionf turned = cloneTransform->GetRotation();
    EXPECT_NEAR(placed.x, position.x, 1e-5f);
    EXPECT_NEAR(placed.y, position.y, 1e-5f);
    EXPECT_NEAR(placed.z, position.z, 1e-5f);
    // q and -q are the same rotation, so the dot product may be 1 or -1; the absolute value
    // accepts both.
    EXPECT_NEAR(std::fabs(Dot(turned, rotation)), 1.0f, 1e-5f);
    // The child follows its cloned parent.
    Transform& cloneChild = cloneTransform->GetChild(0);
    // BuildSource sets no local position on the child, so it lands on its parent's x.
    EXPECT_NEAR(cloneChild.GetPosition().x, position.x, 1e-5f);
}

TEST_F(CloneTest, ARectTransformIsCopiedThroughSerializationBesideItsLocalValues)
{
    GameObject* panel = Make("Panel", {"Transform", "Canvas"});
    RectTransform* rect = static_cast<RectTransform*>(panel->GetTransformComponent());
    // Canvas requires a RectTransform, so the transform asked for by name ends up as one. The rect
    // values below make sense only if this holds.
    ASSERT_EQ(rect->GetClassID(), kClassRectTransform);
    // Every anchor and size number is different, so swapped fields or axes would be noticed.
    rect->SetAnchorMin(Vector2f(0.1f, 0.2f));
    rect->SetAnchorMax(Vector2f(0.8f, 0.9f));
    rect->SetSizeDelta(Vector2f(30.0f, 40.0f));
    rect->SetLocalScale(Vector3f(3.0f, 3.0f, 1.0f));

    GameObject* clone = static_cast<GameObject*>(InstantiateObject(*panel));
    RectTransform* cloneRect = static_cast<RectTransform*>(clone->GetTransformComponent());
    ASSERT_EQ(cloneRect->GetClassID(), kClassRectTransform);
    EXPECT_EQ(cloneRect->GetAnchorMin(), Vector2f(0.1f, 0.2f));
    EXPECT_EQ(cloneRect->GetAnchorMax(), Vector2f(0.8f, 0.9f));
    EXPECT_EQ(cloneRect->GetSizeDelta(), Vector2f(30.0f, 40.0f));
    EXPECT_EQ(cloneRect->GetLocalScale(), Vector3f(3.0f, 3.0f, 1.0f));
    EXPECT_EQ(cloneRect->GetParent(), nullptr);
}

TEST_F(CloneTest, TheCloneTableMapsSourcesToClonesAndLeavesOtherIDs)
{
    BuildSource();
    CloneTable table;
    // Fills the table with pairs of source ID and clone.
    Object* clone = CloneObjects(*root, table);
    // Root, its 3 components, Child and its 2 components.
    ASSERT_EQ(table.size(), 7u);
    // Strictly less, so a source listed twice fails as well.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].first, table[i].first) << "sorted by source ID";
    RemapFunctorTempRemapTable remap(table);
    EXPECT_EQ(remap.GenerateInstanceID(root->GetInstanceID(), 0), clone->GetInstanceID());
    // An ID that is not in the table comes back unchanged, and so does 0, the null reference.
    EXPECT_EQ(remap.GenerateInstanceID(outside->GetInstanceID(), 0), outside->GetInstanceID());
    EXPECT_EQ(remap.GenerateInstanceID(0, 0), 0);
    // Comes last because CloneObjects leaves the waking to its caller.
    AwakeClonedObjects(table);
}
}
