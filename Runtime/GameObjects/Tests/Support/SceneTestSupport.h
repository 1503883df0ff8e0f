#pragma once
// Shared set-up of the game-object and transform tests: a fresh object model
// per test with this module's classes, stand-ins for the engine's component
// classes that other modules own (renderers, colliders, canvases...), a
// journal of the calls components receive, and a scene for root transforms.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/SceneRootList.h"

class Transform;
class TypeTree;

// Class IDs of the stand-ins that have no engine constant.
enum : ClassID
{
    kClassBoxCollider2DStandIn = 61,
    kClassListenerStandIn = 305, // a component that handles the transform messages
};

// What components were told, in order: "awake <owner>.<class>:<mode>",
// "deactivate ...", "register ...", "unregister ...", "will-destroy ...", and
// for listeners "<message> <owner>:<int data>".
std::vector<std::string>& Journal();
// Entries starting with prefix, in order.
std::vector<std::string> JournalWith(const char* prefix);

// Called from the stand-ins' InitializeAfterLoad and Deactivate after the
// journal entry; reset for every test.
std::function<void(Component&, int)>& OnAwakeHook();
std::function<void(Component&, int)>& OnDeactivateHook();

struct FakeScene
{
    TransformRootList roots;
    SceneRecord* Record() { return reinterpret_cast<SceneRecord*>(this); }
    std::vector<Transform*> Roots() const;
};

class FakeSceneServices : public TransformSceneServices
{
public:
    FakeScene* active = nullptr;
    FakeScene* loading = nullptr;
    SceneRecord* GetActiveOrLoadingScene() override;
    SceneRecord* GetLoadingOrActiveScene() override;
    TransformRootList* GetRootList(SceneRecord* scene) override;
};

class SceneTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Real classes a test needs in place of the stand-ins of the same IDs
    // (registered before them, so they win).
    virtual void RegisterRealClasses() {}

    // A new active game object with the named components (null-terminated
    // list as for CreateGameObject, given here as a vector).
    GameObject* Make(const char* name, std::initializer_list<const char*> components = {"Transform"});
    Transform* MakeTransform(const char* name, Transform* parent = nullptr);

    FakeScene m_Scene;
    FakeSceneServices m_SceneServices;
};

// The stand-ins, registered by SceneTest with their engine class IDs.
template<class Base>
class RecordingComponent : public Base
{
public:
    explicit RecordingComponent(MemoryLabel label) : Base(label) {}
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Deactivate(DeactivateMode mode) override;
    void WillDestroyComponent() override;
};

class RecordingBehaviour : public RecordingComponent<Behaviour>
{
public:
    explicit RecordingBehaviour(MemoryLabel label) : RecordingComponent<Behaviour>(label) {}
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
};

template<ClassID ID, class Base>
class StandIn final : public Base
{
public:
    static constexpr bool kIsAbstract = false;
    explicit StandIn(MemoryLabel label) : Base(label) {}
    ClassID GetClassIDVirtual() const override { return ID; }
};

std::string DescribeComponent(const Object& component);

// Script services that know nothing but execution orders, by behaviour
// instance ID (0 for any other).
class ExecutionOrderServices : public ComponentScriptServices
{
public:
    std::map<InstanceID, int> orders;
    Object* FindScriptAssetByClassName(const char*) override { return nullptr; }
    Object* GetScriptAssetOfClass(ScriptingClass*) override { return nullptr; }
    Object* CreateScriptAssetForClass(ScriptingClass*) override { return nullptr; }
    ScriptingClass* GetScriptAssetClass(Object*) override { return nullptr; }
    int GetScriptAssetLoadState(Object*) override { return 0; }
    bool IsEditorOnlyScript(Object*) override { return false; }
    const char* GetClassName(ScriptingClass*) override { return ""; }
    const char* GetClassNamespace(ScriptingClass*) override { return ""; }
    bool ClassIsSubclassOf(ScriptingClass* a, ScriptingClass* b) override { return a == b; }
    ScriptingClass* GetManagedClassOfEngineClass(ClassID) override { return nullptr; }
    bool IsScriptBehaviourClass(ScriptingClass*) override { return false; }
    ScriptingClass* GetClassFromTypeObject(ScriptingObject*) override { return nullptr; }
    ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass*) override { return nullptr; }
    void GetRequiredComponents(ScriptingClass*, dynamic_array<ScriptingClass*>&) override {}
    ScriptingClass* GetBehaviourClass(Component&) override { return nullptr; }
    int GetScriptExecutionOrder(Object& behaviour) override
    {
        auto found = orders.find(behaviour.GetInstanceID());
        return found != orders.end() ? found->second : 0;
    }
    void BindScript(Component&, Object*, ScriptingClass*) override {}
    ScriptingObject* GetManagedWrapper(Object&) override { return nullptr; }
    void SendReapplyDrivenProperties(Component&) override {}
};

// "name type" of each node below the root, indented by level, one per line.
std::string DescribeTypeTree(const TypeTree& tree);
