/*
 * Tests the lookups that describe, locate and message game objects, from names and hierarchy paths
 * to the main camera, tags, component searches and broadcasts. The fixture installs a fake script
 * host, so script behaviours get their classes from a table the tests fill themselves. Handlers
 * and hooks report through file-level lists, which outlive a single test; the tests that use them
 * clear them before and after use.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjectUtility/Tests/UtilityTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"

namespace
{
// The fake script host is a member, so it must be installed after the base set-up and removed
// before the base tear-down. Engine code reaches it through a global pointer that would otherwise
// outlast the fixture.
class QueryTest : public UtilityTest
{
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        SetComponentScriptServices(&m_Scripts);
    }
    void TearDown() override
    {
        SetComponentScriptServices(nullptr);
        UtilityTest::TearDown();
    }

    // A script behaviour bound to klass, attached without the add rules.
    Component* AddScript(GameObject& gameObject, FakeScriptClass& klass)
    {
        // The binding is stored under the instance ID before the behaviour is attached, so code
        // that asks for its class during AddComponentInternal already finds klass. The table keeps
        // just the pointer, so klass must live as long as the behaviour is queried.
        Component* behaviour = static_cast<Component*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
        m_Scripts.bound[behaviour->GetInstanceID()] = &klass;
        gameObject.AddComponentInternal(behaviour);
        return behaviour;
    }

    // Links each new game object under the one before it and returns the last, which is the leaf.
    // An empty list gives null. Make must supply a transform here, because the linking goes
    // through the transforms.
    GameObject* MakeChain(std::initializer_list<const char*> names)
    {
        GameObject* parent = nullptr;
        for (const char* name : names)
        {
            GameObject* gameObject = Make(name);
            if (parent != nullptr)
                gameObject->GetTransformComponent()->SetParent(parent->GetTransformComponent(), kLocalPositionStays);
            parent = gameObject;
        }
        return parent;
    }

    FakeScripts m_Scripts;
};

TEST_F(QueryTest, DescriptionsNameTheObjectAndItsScriptSideType)
{
    FakeScriptClass hair = {"Hair", "Salon"};
    FakeScriptClass global = {"Loose", ""};
    GameObject* player = Make("Player", {"Transform", "MeshFilter"});
    Component* script = AddScript(*player, hair);
    Component* loose = AddScript(*player, global);
    Object* manager = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);

    EXPECT_EQ(GetObjectDescription(player), "Player (VelmoEngine.GameObject)");
    // A component is described by the name of its game object, with its own class in the brackets.
    // For script behaviours the class comes from the script host instead of the engine registry.
    EXPECT_EQ(GetObjectDescription(player->FindComponentExactClassID(kClassMeshFilter)), "Player (VelmoEngine.MeshFilter)");
    EXPECT_EQ(GetObjectDescription(script), "Player (Salon.Hair)");
    EXPECT_EQ(GetObjectDescription(loose), "Player (Loose)");
    EXPECT_EQ(GetObjectDescription(manager), "TagManager (VelmoEngine.TagManager)");
    EXPECT_EQ(GetObjectDescription(nullptr), "null");
}

TEST_F(QueryTest, HierarchyPathsRunFromTheRootDown)
{
    GameObject* leaf = MakeChain({"Root", "Middle", "Leaf"});
    // The chain has three names, so two GetParent steps from Leaf arrive at Root.
    GameObject* root = &leaf->GetTransformComponent()->GetParent()->GetParent()->GetGameObject();
    Object* asset = ProduceObject(kClassTestAssetStandIn, 0, kMemBaseObject, kCreateObjectDefault);

    EXPECT_EQ(GetHierarchyPath(leaf), "Root/Middle/Leaf");
    EXPECT_EQ(GetHierarchyPath(leaf->GetTransformComponent()), "Root/Middle/Leaf");
    EXPECT_EQ(GetHierarchyPath(root->GetTransformComponent()), "Root") << "a root has no \"/\"";
    EXPECT_EQ(GetHierarchyPath(asset), "");
    EXPECT_EQ(GetHierarchyPath(nullptr), "");
    EXPECT_EQ(GetHierarchyPathForMessage(leaf), "Scene hierarchy path \"Root/Middle/Leaf\"");
    EXPECT_EQ(GetHierarchyPathForMessage(asset), "");
}

TEST_F(QueryTest, TheMainCameraIsTheFirstEnabledCameraTaggedMainCamera)
{
    GameObject* untagged = Make("Untagged", {"Transform", "Camera"});
    GameObject* disabled = Make("Disabled", {"Transform", "Camera"});
    GameObject* inactive = Make("Inactive", {"Transform", "Camera"});
    GameObject* wanted = Make("Wanted", {"Transform", "Camera"});
    // Four enabled cameras exist at this point but none has the tag yet, so a result here would
    // mean the tag is ignored.
    EXPECT_EQ(FindMainCamera(), nullptr);
    // 5 is the number that the name MainCamera resolves to in the tag test below. After the next
    // steps one camera fails by its own enabled flag and one by its inactive game object, so just
    // one candidate is left and the result doesn't depend on search order.
    for (GameObject* gameObject : {disabled, inactive, wanted})
        gameObject->SetTag(5);
    static_cast<Behaviour*>(disabled->FindComponentExactClassID(kClassCamera))->SetEnabled(false);
    inactive->SetActive(false);
    (void)untagged;

    Behaviour* camera = FindMainCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetGameObjectPtr(), wanted);
}

// The raised exceptions, in order.
std::vector<std::string> gRaised;
// The prefix tells the two exception kinds apart, so a single list shows both which hook ran and
// in what order.
void RaiseNull(const char* message)
{
    gRaised.push_back(std::string("null: ") + message);
}
void RaiseEngine(const char* message)
{
    gRaised.push_back(std::string("engine: ") + message);
}

TEST_F(QueryTest, TagNamesResolveOrRaiseTheScriptExceptions)
{
    TagManager* tags = static_cast<TagManager*>(ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault));
    // The defaults come first and supply MainCamera; the custom tag is then added to them.
    tags->ResetToDefaults();
    tags->RegisterTag(20000, "Hairdresser");
    SetManagerInContext(kTagManagerSlot, tags);
    GetGameObjectUtilityScriptHooks().raiseNullReferenceException = &RaiseNull;
    GetGameObjectUtilityScriptHooks().raiseEngineException = &RaiseEngine;
    gRaised.clear();

    EXPECT_EQ(TagFromName("MainCamera"), 5);
    EXPECT_EQ(TagFromName("Hairdresser"), 20000);
    EXPECT_EQ(TagFromName("maincamera"), -1) << "names compare with case";
    EXPECT_EQ(TagFromName(nullptr), -1);
    // Two entries for four lookups: the names that resolve raise nothing, and the two failures
    // appear in call order.
    EXPECT_EQ(gRaised, (std::vector<std::string>{"engine: Tag: maincamera is not defined.", "null: Tag: tag name is null."}));
    // Puts back default hooks, so later tests don't call into the functions above.
    GetGameObjectUtilityScriptHooks() = GameObjectUtilityScriptHooks();
    gRaised.clear();
}

TEST_F(QueryTest, ComponentsAreFoundByEngineClassOrByScriptClass)
{
    FakeScriptClass base = {"Tool", "Salon"};
    FakeScriptClass scissors = {"Scissors", "Salon", &base};
    FakeScriptClass other = {"Other", "Salon"};
    GameObject* subject = Make("Subject", {"Transform", "BoxCollider"});
    // The unrelated script is attached first, so the search for base has to pass over a script
    // behaviour that doesn't match before it gets to tool.
    AddScript(*subject, other);
    Component* tool = AddScript(*subject, scissors);

    EXPECT_EQ(GetComponentByClassOrScript(*subject, kClassCollider, nullptr), subject->FindComponentExactClassID(kClassBoxCollider))
        << "derived classes match";
    // Scissors matches through its parent: the walk compares Scissors, then Tool, and stops there.
    // Other has no parent and fails at once.
    EXPECT_EQ(GetComponentByClassOrScript(*subject, kClassScriptBehaviour, FakeScripts::AsClass(&base)), tool);
    // Asking for the script behaviour class without naming a script class finds nothing, although
    // two such behaviours are attached.
    EXPECT_EQ(GetComponentByClassOrScript(*subject, kClassScriptBehaviour, nullptr), nullptr);
    EXPECT_EQ(GetComponentByClassOrScript(*subject, kClassRigidbody, nullptr), nullptr);
}

// Handler of the broadcast test: records the receiver and runs the action.
std::vector<std::string> gReceived;
std::function<void(Probe&)> gOnReceive;
void ReceiveQuit(Object* receiver, int, MessageData&)
{
    // The cast holds because the handler is registered for the probe class alone. The name is
    // recorded before the action runs, since the action may change the scene.
    Probe& probe = *static_cast<Probe*>(receiver);
    gReceived.push_back(probe.GetName());
    if (gOnReceive)
        gOnReceive(probe);
}

TEST_F(QueryTest, BroadcastsReachActiveGameObjectsListedBeforeTheFirstHandler)
{
    RegisterMessageHandler(kClassProbeStandIn, kOnApplicationQuit, &ReceiveQuit);
    // The tables are built after the handler is registered, so that the broadcast can find it.
    BuildMessageHandlerTables();
    gReceived.clear();

    std::vector<GameObject*> active;
    for (const char* name : {"A", "B", "C", "D"})
        active.push_back(Make(name, {"Transform", "Probe"}));
    Make("Inactive", {"Transform", "Probe"})->SetActive(false);

    // The first receiver destroys another listed game object and makes a new one.
    std::string destroyed;
    // Acts once: destroyed is filled on the first call and later calls return early. That also
    // means active, which then holds a pointer to a destroyed object, isn't walked again.
    gOnReceive = [&](Probe& probe) {
        if (!destroyed.empty())
            return;
        for (GameObject* other : active)
        {
            if (other != probe.GetGameObjectPtr())
            {
                // The name is copied before the destruction because it can't be read from the
                // object afterwards.
                destroyed = other->GetName();
                DestroyObjectChecked(other);
                break;
            }
        }
        Make("Newcomer", {"Transform", "Probe"});
    };
    MessageData none;
    SendMessageToAllActiveGameObjects(kOnApplicationQuit, none);
    // The lambda refers to locals of this test, so it must be dropped before they go out of scope.
    gOnReceive = nullptr;

    std::vector<std::string> expected;
    // The expectation follows whichever object was destroyed. If A receives first, B is destroyed
    // and A, C and D remain.
    for (const char* name : {"A", "B", "C", "D"})
    {
        if (destroyed != name)
            expected.push_back(name);
    }
    std::vector<std::string> received = gReceived;
    // Sorted because the test makes no claim about delivery order; expected is already
    // alphabetical.
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected) << "no destroyed, inactive or new game object";
    gReceived.clear();
}
}
