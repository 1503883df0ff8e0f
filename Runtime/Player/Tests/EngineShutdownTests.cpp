/*
 * Checks the order in which engine shutdown destroys objects, which objects count as scene game
 * objects, and the order of the global callback lists. Objects get a destruction callback that
 * appends their label to one shared list, which the shutdown test compares with the expected
 * order. The fixture clears that list and registers the shutdown callback for each test, then
 * takes the callback off again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Scene/LoadSceneOperation.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"

namespace
{
std::vector<std::string> s_Destroyed;

// The label travels as a bare pointer in userData, so it has to outlive the object; the string
// literals used here do. Other event kinds are ignored.
void RecordDestruction(void* userData, Object*, int eventKind)
{
    if (eventKind == kWillDestroyEvent)
        s_Destroyed.push_back(static_cast<const char*>(userData));
}

Object* Make(ClassID classID, const char* name, int hideFlags = 0)
{
    Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    object->SetHideFlags(hideFlags);
    Object::AddEventCallback(object, &RecordDestruction, const_cast<char*>(name));
    return object;
}

void BeforeDestroyAll()
{
    s_Destroyed.push_back("before-destroy-all callbacks");
}

class EngineShutdownTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        s_Destroyed.clear();
        // The time manager comes from the base fixture rather than from Make, so its destruction
        // callback has to be added here.
        Object::AddEventCallback(m_TimeManager, &RecordDestruction, const_cast<char*>("manager slot 7"));
        GetGlobalEventCallbacks().engineShutdown.Register(&BeforeDestroyAll);
    }
    void TearDown() override
    {
        GetGlobalEventCallbacks().engineShutdown.Unregister(&BeforeDestroyAll);
        PlayerTest::TearDown();
    }
};

TEST_F(EngineShutdownTest, DestroysSceneObjectsFirstAndManagersLastHighestSlotFirst)
{
    // The scene's game objects go through the checked destroy path.
    GetPlayerServices().destroyObjectChecked = [](Object* object) {
        // The marker is written before the delete, so a checked destroy shows as a pair: the
        // marker, then the object's own label. Assets and managers appear without a marker, which
        // shows that they do not take this path.
        s_Destroyed.push_back("checked destroy");
        DeleteObject(object);
    };
    // The objects are made in an order unlike the expected one: assets before game objects, and
    // those kept from saving before the ordinary ones. Destroying in plain creation order would
    // therefore fail the test.
    Make(kClassPreloadData, "asset kept from saving", 4);
    Make(kClassGameObject, "scene game object kept from saving", 4);
    Make(kClassPreloadData, "asset");
    Make(kClassGameObject, "scene game object");
    SetManagerInContext(kTagManagerSlot, Make(kClassTagManager, "manager slot 2"));
    // Slot 0 is left for the remaining objects.
    SetManagerInContext(kPlayerSettingsSlot, Make(kClassTagManager, "manager slot 0"));

    DestroyAllObjects();

    EXPECT_EQ(s_Destroyed, (std::vector<std::string>{"before-destroy-all callbacks", "checked destroy", "scene game object",
                                                     "checked destroy", "scene game object kept from saving", "asset",
                                                     "asset kept from saving", "manager slot 7", "manager slot 2",
                                                     "manager slot 0"}));
    EXPECT_EQ(GetInstanceIDMap()->GetLiveCount(), 0u);
    for (int slot = 0; slot < kManagerContextSlotCount; ++slot)
        EXPECT_FALSE(IsManagerContextSlotSet(slot)) << slot;
}

TEST_F(EngineShutdownTest, CollectsOnlyLoadedSceneGameObjects)
{
    Object* scene = Make(kClassGameObject, "scene");
    Make(kClassGameObject, "kept from saving", 4);
    Object* persistent = Make(kClassGameObject, "persistent");
    persistent->SetIsPersistent(true);
    Make(kClassPreloadData, "asset");

    dynamic_array<InstanceID> collected;
    CollectSceneGameObjects(collected);
    // Of the four objects one is left: the others drop out for their hide flag, for being
    // persistent and for not being a game object.
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], scene->GetInstanceID());
}

TEST_F(EngineShutdownTest, GlobalCallbackListsRunInRegistrationOrder)
{
    // Only lambdas without captures convert to plain function pointers, so the list they write to
    // has to be static. It outlives the test body and is therefore cleared first.
    static std::vector<int> s_Calls;
    s_Calls.clear();
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    void (*first)() = [] { s_Calls.push_back(1); };
    void (*second)() = [] { s_Calls.push_back(2); };
    void (*cleanup)() = [] { s_Calls.push_back(3); };
    callbacks.initialize.Register(first);
    callbacks.initialize.Register(second);
    callbacks.cleanup.Register(cleanup);
    RunGlobalInitializeCallbacks();
    RunGlobalCleanupCallbacks();
    // The lists are global; left in place, these callbacks would run again with the next user of
    // the lists.
    callbacks.initialize.Clear();
    callbacks.cleanup.Clear();
    EXPECT_EQ(s_Calls, (std::vector<int>{1, 2, 3}));
}

TEST_F(EngineShutdownTest, CleanupEngineGraphicsWithoutGraphicsDoesNothing)
{
    ASSERT_FALSE(IsEngineGraphicsInitialized());
    CleanupEngineGraphics();
    EXPECT_FALSE(IsEngineGraphicsInitialized());
}
}
