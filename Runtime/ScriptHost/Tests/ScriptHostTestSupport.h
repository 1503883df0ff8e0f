#pragma once
// Helpers the script host tests share: probe classes by name, the probe's
// record of script calls, log look-ups, and a fixture that makes game objects
// with probe behaviours and destroys them afterwards.
#include <map>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// A class of the probe assembly's "VelmoProbe" namespace (a failure when missing).
inline ScriptingClass* Probe(const char* name)
{
    ScriptingClass* klass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

// The script calls the probe behaviours recorded since the last take.
inline core_string TakeCalls()
{
    ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Calls", "Take");
    return scripting::ManagedStringToString(invocation.Invoke());
}

inline bool HasMessage(const LogCapture& log, const char* text)
{
    for (const LogCapture::Entry& entry : log.GetEntries())
        if (entry.message.find(text) != core_string::npos)
            return true;
    return false;
}

// Game objects made by a test are destroyed after it; a delayed-call manager
// exists for the suite when the player has none.
class ScriptSceneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitializeMessageRegistry();
        if (GetDelayedCallManagerPtr() == nullptr)
        {
            s_Calls = ProduceObject(kClassDelayedCallManager, 0, kMemManager, kCreateObjectDefault);
            SetManagerInContext(kDelayedCallManagerSlot, s_Calls);
        }
    }
    static void TearDownTestSuite()
    {
        if (s_Calls != nullptr)
        {
            SetManagerInContext(kDelayedCallManagerSlot, nullptr);
            DeleteObject(s_Calls);
            s_Calls = nullptr;
        }
    }
    void SetUp() override { TakeCalls(); }
    void TearDown() override
    {
        for (GameObject* gameObject : m_GameObjects)
            if (FindObjectInMap(m_IDs[gameObject]) == gameObject)
                DestroyGameObjectHierarchy(*gameObject);
        TakeCalls();
    }

    GameObject& NewGameObject(const char* name, bool active = true, GameObject* parent = nullptr)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags(name, active, 0, "Transform", nullptr);
        if (parent != nullptr)
            gameObject->GetTransformComponent()->SetParent(parent->GetTransformComponent());
        m_GameObjects.push_back(gameObject);
        m_IDs[gameObject] = gameObject->GetInstanceID();
        return *gameObject;
    }
    ScriptBehaviour* AddScript(GameObject& gameObject, const char* className)
    {
        core_string error;
        Component* added = AddComponentWithRules(gameObject, kClassScriptBehaviour, Probe(className), &error);
        EXPECT_NE(added, nullptr) << error.c_str();
        return static_cast<ScriptBehaviour*>(added);
    }

    static inline Object* s_Calls = nullptr;
    dynamic_array<GameObject*> m_GameObjects;
    std::map<GameObject*, InstanceID> m_IDs;
};
