/*
 * Checks how game objects keep their component lists, notification mask, layer, tag lists and
 * serialized form consistent. Bare and Append build raw, possibly broken objects such as a reader
 * could leave, and CheckConsistency then has to repair them; Make supplies finished objects for
 * the other tests. Results are read from the object itself, from log messages held by a
 * LogCapture, and from the journal that the support classes write their callbacks to. Tests that
 * count journal lines clear it after setup, so that lines from building the objects do not mix in.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
typedef std::vector<std::string> Lines;

class GameObjectTest : public SceneTest
{
protected:
    // A game object as a reader leaves it: nothing initialised, the list as stored.
    GameObject* Bare(const char* name)
    {
        GameObject* gameObject = static_cast<GameObject*>(ProduceObject(kClassGameObject, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->SetName(name);
        return gameObject;
    }
    Component* NewComponent(ClassID classID)
    {
        // The new component has no owner and is in no list. The cast is unchecked, so classID must
        // name a component class.
        return static_cast<Component*>(ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    // Appends a raw entry; the owner is set unless told otherwise.
    Component* Append(GameObject* gameObject, Component* component, ClassID storedClassID = -1, bool setOwner = true)
    {
        // A storedClassID of -1 means the component's own class, or 0 when the component is null.
        // Any other value is stored as given, which lets a test make an entry whose stored class
        // disagrees with its object. The push bypasses the normal way of adding, so nothing is
        // checked or woken.
        gameObject->GetComponentContainerInternal().push_back(
            GameObject::ComponentPair(storedClassID != -1 ? storedClassID : component != nullptr ? component->GetClassID() : 0, component));
        if (component != nullptr && setOwner)
            component->SetGameObjectInternal(gameObject);
        return component;
    }
    static Lines ClassNames(const GameObject& gameObject)
    {
        Lines names;
        // Names come from the class IDs stored in the list, not from the component objects, so a
        // stale stored ID would show up here.
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            names.push_back(GetClassNameByID(gameObject.GetComponentClassIDAtIndex(i)));
        return names;
    }
    static Lines Messages(const LogCapture& capture)
    {
        Lines lines;
        for (const LogCapture::Entry& entry : capture.GetEntries())
            lines.push_back(entry.message.c_str());
        return lines;
    }
    static Lines ActiveListNames(bool tagged)
    {
        Lines names;
        // The list is circular and its head is a sentinel without a game object: the walk ends on
        // coming back to it, and an empty list has head->next equal to head.
        GameObjectListNode* head = GameObject::GetActiveList(tagged);
        for (GameObjectListNode* node = head->next; node != head; node = node->next)
            names.push_back(node->owner->GetName());
        return names;
    }
};

TEST_F(GameObjectTest, CheckConsistencyRepairsLoadedComponentLists)
{
    struct Case
    {
        const char* name;
        std::function<GameObject*()> build;
        Lines classes;
        Lines messages;
    };
    // Each build runs inside the loop below, so one case's objects do not exist until its turn.
    // Classes are the expected list after the repair, in order; messages are the expected errors,
    // and an empty list means a silent repair.
    const Case cases[] = {
        {"duplicate entries",
         [&] {
             // The filter is listed three times. The first entry stays and the two others go, with
             // one message for each entry removed.
             GameObject* go = Bare("Dup");
             Append(go, NewComponent(kClassTransform));
             Component* filter = Append(go, NewComponent(kClassMeshFilter));
             Append(go, filter);
             Append(go, filter);
             return go;
         },
         {"Transform", "MeshFilter"},
         {"Object GameObject (named 'Dup') has multiple entries of the same MeshFilter component. Removing it!",
          "Object GameObject (named 'Dup') has multiple entries of the same MeshFilter component. Removing it!"}},
        {"transform at index 2",
         [&] {
             // The transform has to be at index 0. It is moved there without a message, and the
             // others keep their relative order.
             GameObject* go = Bare("Late");
             Append(go, NewComponent(kClassMeshFilter));
             Append(go, NewComponent(kClassRigidbody));
             Append(go, NewComponent(kClassTransform));
             return go;
         },
         {"Transform", "MeshFilter", "Rigidbody"},
         {}},
        {"no transform",
         [&] {
             // The added transform goes in front of the filter, not at the end.
             GameObject* go = Bare("Lost");
             Append(go, NewComponent(kClassMeshFilter));
             return go;
         },
         {"Transform", "MeshFilter"},
         {"Transform component could not be found on game object. Adding one!"}},
        {"component that cannot be loaded",
         [&] {
             // With no object to ask, the class name in the message can only come from the stored
             // class ID.
             GameObject* go = Bare("Gap");
             Append(go, NewComponent(kClassTransform));
             Append(go, nullptr, kClassMeshFilter);
             return go;
         },
         {"Transform"},
         {"Component MeshFilter could not be loaded when loading game object. Cleaning up!"}},
        {"stale class IDs",
         [&] {
             // The object decides over the stored ID: the entry says Rigidbody, the component is a
             // MeshFilter, and the entry is rewritten to match.
             GameObject* go = Bare("Stale");
             Append(go, NewComponent(kClassTransform));
             Append(go, NewComponent(kClassMeshFilter), kClassRigidbody);
             return go;
         },
         {"Transform", "MeshFilter"},
         {}},
        {"component of another game object",
         [&] {
             // Append leaves the owner unset here so that the chained call can set a different
             // one. A component that belongs elsewhere is dropped from this list, not taken over.
             GameObject* go = Bare("Thief");
             Append(go, NewComponent(kClassTransform));
             GameObject* owner = Bare("Owner");
             Append(go, NewComponent(kClassMeshFilter), -1, false)->SetGameObjectInternal(owner);
             return go;
         },
         {"Transform"},
         {"Failed to load component (MeshFilter)! Removing it!"}},
        {"ownerless component",
         [&] {
             // The difference from the case above is that the owner is null, so the component is
             // claimed and stays listed.
             GameObject* go = Bare("Claim");
             Append(go, NewComponent(kClassTransform));
             Append(go, NewComponent(kClassMeshFilter), -1, false);
             return go;
         },
         {"Transform", "MeshFilter"},
         {"Component (MeshFilter) has a broken GameObject reference. Fixing!"}},
        {"transform and rect transform",
         [&] {
             // The rect transform survives the merge and takes index 0, although it was listed
             // last.
             GameObject* go = Bare("Both");
             Append(go, NewComponent(kClassTransform));
             Append(go, NewComponent(kClassMeshFilter));
             Append(go, NewComponent(kClassRectTransform));
             return go;
         },
         {"RectTransform", "MeshFilter"},
         {"GameObject has multiple Transform components! Merged into single one."}},
        {"prefab with two transforms",
         [&] {
             // A persistent object is reported but left as it is, so both transforms are still
             // listed.
             GameObject* go = Bare("Prefab");
             go->SetIsPersistent(true);
             Append(go, NewComponent(kClassTransform));
             Append(go, NewComponent(kClassTransform));
             return go;
         },
         {"Transform", "Transform"},
         {"Prefab has multiple Transform components! Removing them automatically would not be safe."}},
        {"retired class 17",
         [&] {
             // Here the stored ID decides, unlike in the stale case: 17 removes the entry even
             // though its object is a MeshFilter.
             GameObject* go = Bare("Old");
             Append(go, NewComponent(kClassTransform));
             Append(go, NewComponent(kClassMeshFilter), 17);
             return go;
         },
         {"Transform"},
         {}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        GameObject* gameObject = entry.build();
        // Created after the build, so that messages logged while building do not count.
        LogCapture capture;
        gameObject->CheckConsistency();
        EXPECT_EQ(ClassNames(*gameObject), entry.classes);
        EXPECT_EQ(Messages(capture), entry.messages);
        for (const LogCapture::Entry& message : capture.GetEntries())
            EXPECT_EQ(message.logType, kLogTypeError);
        // Every listed component belongs to this game object.
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            EXPECT_EQ(gameObject->GetComponentPtrAtIndex(i)->GetGameObjectPtr(), gameObject);
    }
}

TEST_F(GameObjectTest, RepairSideEffectsOnRemovedComponents)
{
    // A foreign component is hidden; a retired-class component is deleted.
    GameObject* go = Bare("Repair");
    Append(go, NewComponent(kClassTransform));
    GameObject* owner = Bare("Owner");
    Component* foreign = Append(go, NewComponent(kClassMeshFilter), -1, false);
    foreign->SetGameObjectInternal(owner);
    Component* retired = Append(go, NewComponent(kClassRigidbody), 17);
    // Read before the repair, which deletes the component; the pointer must not be used after
    // that.
    const InstanceID retiredID = retired->GetInstanceID();
    LogCapture capture;
    go->CheckConsistency();
    // 61 is 32 + 16 + 8 + 4 + 1, so of the low six bits just the one worth 2 is clear. The
    // component keeps its real owner and is not deleted.
    EXPECT_EQ(foreign->GetHideFlags(), 61);
    EXPECT_EQ(foreign->GetGameObjectPtr(), owner);
    EXPECT_EQ(FindObjectInMap(retiredID), nullptr);
}

TEST_F(GameObjectTest, MergedRectTransformTakesOverChildrenAndValues)
{
    GameObject* go = Bare("Panel");
    Transform* plain = static_cast<Transform*>(Append(go, NewComponent(kClassTransform)));
    RectTransform* rect = static_cast<RectTransform*>(Append(go, NewComponent(kClassRectTransform)));
    // Bare objects have had no initialisation, so both transforms need defined values before the
    // merge reads them.
    plain->ResetToDefaults();
    rect->ResetToDefaults();
    plain->SetLocalPosition(Vector3f(1, 2, 3));
    plain->SetLocalScale(Vector3f(2, 2, 2));
    Transform* child = MakeTransform("Child", plain);
    // Without a linked child, the checks on children after the merge would prove nothing.
    ASSERT_EQ(plain->GetChildCount(), 1);

    LogCapture capture;
    go->CheckConsistency();

    ASSERT_EQ(go->GetTransformComponent(), rect);
    EXPECT_EQ(rect->GetChildCount(), 1);
    EXPECT_EQ(child->GetParent(), rect);
    // The plain transform's x and y become the anchored position: (1, 2, 3) gives (1, 2). The
    // scale is carried over whole, and its three equal factors make the scale kind uniform.
    EXPECT_EQ(rect->GetAnchoredPosition(), Vector2f(1, 2));
    EXPECT_EQ(rect->GetLocalScale(), Vector3f(2, 2, 2));
    EXPECT_EQ(rect->GetScaleKind(), kUniformScaleTransform);
}

TEST_F(GameObjectTest, ComponentMissingFromItsListIsRelisted)
{
    GameObject* go = Make("Holder");
    Component* filter = NewComponent(kClassMeshFilter);
    // Sets the component's side of the link alone, so the filter names an owner whose list does
    // not hold it.
    filter->SetGameObjectInternal(go);
    LogCapture capture;
    filter->CheckConsistency();
    EXPECT_EQ(capture.CountMessage("CheckConsistency: GameObject does not reference component MeshFilter. Fixing."), 1u);
    // Index 1 because the transform that Make adds holds index 0. Relisting also wakes the
    // component, which the journal line below shows.
    EXPECT_EQ(go->GetComponentIndex(filter), 1);
    EXPECT_EQ(JournalWith("awake"), (Lines{"awake Holder.MeshFilter:8"}));
}

TEST_F(GameObjectTest, RemovingAComponentDetachesItAndTellsTheOthers)
{
    GameObject* go = Make("Holder", {"Transform", "Listener", "MeshFilter"});
    Component* filter = go->GetComponentPtrAtIndex(2);
    // Drops the lines written while the object was built, so what follows comes from the removal.
    Journal().clear();
    go->RemoveComponentAtIndex(2);
    EXPECT_EQ(filter->GetGameObjectPtr(), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(JournalWith("OnDidRemoveComponent"), (Lines{"OnDidRemoveComponent Holder:MeshFilter"}));
    EXPECT_STREQ(filter->GetName(), "MeshFilter") << "a detached component is named by its class";
    // Removal detaches the component without deleting it, so the test still has to destroy it.
    DestroySingleObject(filter);
}

// The mask is the union of what the listed components listen for. Adding or removing a component
// updates it, and the transform's own flag for sending changes follows it.
TEST_F(GameObjectTest, NotificationMaskFollowsListenersAndFreezesWhileDying)
{
    GameObject* go = Make("Holder");
    Transform* transform = go->GetTransformComponent();
    EXPECT_EQ(go->GetNotificationMask(), 0u);
    EXPECT_FALSE(transform->GetSendsTransformChanged());

    AddComponentsByName(go, "Listener", nullptr);
    EXPECT_EQ(go->GetNotificationMask(), uint32_t(kTransformChangedNotification));
    EXPECT_TRUE(transform->GetSendsTransformChanged());

    go->RemoveComponentAtIndex(1);
    EXPECT_EQ(go->GetNotificationMask(), 0u);
    EXPECT_FALSE(transform->GetSendsTransformChanged());

    // A listener is needed again: it made the mask nonzero above, so a zero after the refresh
    // below shows that a dying object no longer gathers its listeners.
    AddComponentsByName(go, "Listener", nullptr);
    Journal().clear();
    go->WillDestroyGameObject();
    EXPECT_TRUE(go->IsDestroying());
    EXPECT_EQ(JournalWith("will-destroy"), (Lines{"will-destroy Holder.Listener:0"}));
    go->RefreshNotificationMask();
    EXPECT_EQ(go->GetNotificationMask(), 0u);
}

TEST_F(GameObjectTest, LayerOutOfRangeIsRefused)
{
    GameObject* go = Make("Holder", {"Transform", "Listener"});
    Journal().clear();
    {
        // The inner scope ends the capture before the valid call further down.
        LogCapture capture;
        go->SetLayer(32);
        EXPECT_EQ(Messages(capture), (Lines{"A game object can only be in one layer. The layer needs to be in the range [0...31]"}));
        EXPECT_EQ(capture.GetEntries()[0].logType, kLogTypeError);
    }
    EXPECT_EQ(go->GetLayer(), 0u);
    // A refused layer sends no notification, so listeners never hear of a change that did not
    // happen.
    EXPECT_TRUE(Journal().empty());
    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
    // 31 is the last valid layer, and the change is announced exactly once.
    EXPECT_EQ(Journal(), (Lines{"OnLayersChanged Holder"}));
}

TEST_F(GameObjectTest, TagMovesActiveObjectToTheEndOfTheOtherList)
{
    GameObject* a = Make("A");
    GameObject* b = Make("B");
    GameObject* c = Make("C");
    // Created inactive, so it appears in neither list, and giving it a tag below does not bring it
    // into the tagged one.
    GameObject* hidden = CreateGameObjectWithHideFlags("Hidden", false, 0, "Transform", nullptr);
    EXPECT_EQ(ActiveListNames(false), (Lines{"A", "B", "C"}));
    b->SetTag(3);
    hidden->SetTag(3);
    EXPECT_EQ(ActiveListNames(true), (Lines{"B"}));
    EXPECT_EQ(ActiveListNames(false), (Lines{"A", "C"}));
    b->SetTag(0);
    // B comes back at the end, not to its old place between A and C.
    EXPECT_EQ(ActiveListNames(false), (Lines{"A", "C", "B"}));
    EXPECT_TRUE(ActiveListNames(true).empty());
    (void)a;
    (void)c;
    DeleteObject(c->GetTransformComponent());
    DeleteObject(c);
    EXPECT_EQ(ActiveListNames(false), (Lines{"A", "B"})) << "a deleted game object leaves its list";
}

TEST_F(GameObjectTest, FindersCompareListClasses)
{
    GameObject* parent = Make("Parent", {"Transform", "Rigidbody"});
    // Indices used below: Transform 0, the two box colliders 1 and 2, MeshCollider 3, MeshFilter
    // 4.
    GameObject* child = Make("Child", {"Transform", "BoxCollider", "BoxCollider", "MeshCollider", "MeshFilter"});
    child->GetTransformComponent()->SetParent(parent->GetTransformComponent(), kLocalPositionStays);

    EXPECT_EQ(child->CountComponentsDerivedFrom(kClassCollider), 3);
    // A derived search returns the first match in list order, here the box collider at 1, while
    // the exact search below passes over both box colliders.
    EXPECT_EQ(child->FindComponentDerivedFrom(kClassCollider), child->GetComponentPtrAtIndex(1));
    EXPECT_EQ(child->FindComponentExactClassID(kClassMeshCollider), child->GetComponentPtrAtIndex(3));
    // The child has no rigidbody, so the search goes up to the parent; with no match on the way up
    // it gives null.
    EXPECT_EQ(child->FindComponentExactInSelfOrParents(kClassRigidbody), parent->GetComponentPtrAtIndex(1));
    EXPECT_EQ(child->FindComponentExactInSelfOrParents(kClassCanvas), nullptr);
    // A conflict need not be the same class: the mesh filter at 4 blocks a sprite renderer. The
    // transform the child already has is not reported as a conflict with another one.
    EXPECT_EQ(child->FindConflictingComponent(kClassSpriteRenderer), child->GetComponentPtrAtIndex(4));
    EXPECT_EQ(child->FindConflictingComponent(kClassTransform), nullptr);
    EXPECT_EQ(child->GetComponentIndex(parent->GetComponentPtrAtIndex(1)), -1);

    // 0x45 is 1000101 in binary; without its bit of value 64, 5 is left. The result is passed on
    // to every component.
    child->SetHideFlags(0x45); // only the low six bits are kept
    for (int i = 0; i < child->GetComponentCount(); ++i)
        EXPECT_EQ(child->GetComponentPtrAtIndex(i)->GetHideFlags(), 5);
}

TEST_F(GameObjectTest, TransferRoundTripsAndLeavesOutLinksOnRequest)
{
    GameObject* source = Make("Source", {"Transform", "MeshFilter"});
    source->SetLayer(7);
    source->SetTag(5);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        GameObject* copy = static_cast<GameObject*>(ProduceObject(kClassGameObject, 0, kMemBaseObject, kCreateObjectDefault));
        if (swapped)
        {
            const std::vector<uint8_t> swappedBytes = WriteObjectBytes(*source, SwappedByteOrderOption);
            ReadObjectBytesSwapped(*copy, swappedBytes, SwappedByteOrderOption);
        }
        else
            ReadObjectBytes(*copy, bytes, kNoTransferOptions);
        EXPECT_STREQ(copy->GetName(), "Source");
        EXPECT_EQ(copy->GetLayer(), 7u);
        EXPECT_EQ(copy->GetTag(), 5);
        EXPECT_TRUE(copy->IsActive());
        ASSERT_EQ(copy->GetComponentCount(), 2);
        // The links resolve to the source's own components, so the copy holds the same pointers
        // and no duplicates.
        EXPECT_EQ(copy->GetComponentPtrAtIndex(1), source->GetComponentPtrAtIndex(1));
        EXPECT_EQ(copy->GetComponentClassIDAtIndex(1), kClassMeshFilter);
        // The components still belong to the source. Emptying the list keeps two game objects from
        // listing the same ones when they are destroyed.
        copy->GetComponentContainerInternal().clear();
    }

    // Without the links, only the plain fields travel.
    const std::vector<uint8_t> unlinked = WriteObjectBytes(*source, SkipHierarchyLinksOption);
    // The links take a 4-byte count plus 16 bytes an entry: 4 for the class ID, 4 for the file ID
    // and 8 for the path ID. Two components make 4 + 2 * 16 = 36 bytes.
    EXPECT_EQ(unlinked.size() + 4 + 2 * 16, bytes.size());
    GameObject* copy = static_cast<GameObject*>(ProduceObject(kClassGameObject, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*copy, unlinked, SkipHierarchyLinksOption);
    EXPECT_EQ(copy->GetComponentCount(), 0);
    EXPECT_STREQ(copy->GetName(), "Source");
}

TEST_F(GameObjectTest, TypeTreeNamesTheStoredFields)
{
    // Camera is the one class named, yet it is at index 1 below, because the transform comes first
    // in any case.
    GameObject* go = Make("Tree", {"Camera"});
    TypeTree tree;
    BuildTypeTree(*go, tree);
    EXPECT_EQ(tree.NodeAt(0).m_Version, 4);
    // The order and types here are the stored layout, so a field that is moved, renamed or retyped
    // in the transfer code fails this test.
    EXPECT_EQ(DescribeTypeTree(tree),
              "m_Component vector\n"
              "  Array Array\n"
              "    size int\n"
              "    data pair\n"
              "      first int\n"
              "      second PPtr<Component>\n"
              "        m_FileID int\n"
              "        m_PathID SInt64\n"
              "m_Layer unsigned int\n"
              "m_Name string\n"
              "  Array Array\n"
              "    size int\n"
              "    data char\n"
              "m_Tag UInt16\n"
              "m_IsActive bool\n");
    // Node 1 is m_Component, right after the root. The mask requires its three bits to be set and
    // lets other flags vary.
    EXPECT_EQ(tree.NodeAt(1).m_MetaFlag & 0x10041u, 0x10041u);

    Component* camera = go->GetComponentPtrAtIndex(1);
    TypeTree cameraTree;
    BuildTypeTree(*camera, cameraTree);
    EXPECT_EQ(DescribeTypeTree(cameraTree),
              "m_GameObject PPtr<GameObject>\n"
              "  m_FileID int\n"
              "  m_PathID SInt64\n"
              "m_Enabled UInt8\n");
}

TEST_F(GameObjectTest, OldPersistentGameObjectsReadAsActive)
{
    // Created inactive, so the stored flag is false and an active copy can only come from the
    // version rule.
    GameObject* source = CreateGameObjectWithHideFlags("Old", false, 0, "Transform", nullptr);
    TypeTree stored;
    BuildTypeTree(*source, stored);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    for (int version : {3, 4})
    {
        SCOPED_TRACE(version);
        // Just the version in the stored tree changes. The bytes are the same in all four runs, so
        // the reader has to go by the tree.
        stored.NodeAt(0).m_Version = static_cast<int16_t>(version);
        for (bool persistent : {false, true})
        {
            GameObject* copy = static_cast<GameObject*>(ProduceObject(kClassGameObject, 0, kMemBaseObject, kCreateObjectDefault));
            copy->SetIsPersistent(persistent);
            ReadObjectBytesSafe(*copy, bytes, stored, kNoTransferOptions);
            // Of the four combinations, version 3 with a persistent object is the one that turns
            // the stored false into active; version 4 keeps what was stored.
            EXPECT_EQ(copy->IsActive(), version == 3 && persistent);
            EXPECT_STREQ(copy->GetName(), "Old");
            // As in the round trip, the copy lists the source's components and has to let go of
            // them.
            copy->GetComponentContainerInternal().clear();
        }
    }
}
}
