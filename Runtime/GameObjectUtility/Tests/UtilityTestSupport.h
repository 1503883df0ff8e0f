#pragma once
// Test classes for destruction and cloning: a component that reports its
// destructor (and the thread it ran on), a component holding references and
// a payload larger than a clone block, an asset with references; and a
// recorder of logged errors with the instance ID each names.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"

enum : ClassID
{
    kClassProbeStandIn = 307,
    kClassReferenceHolderStandIn = 308,
    kClassTestAssetStandIn = 309,
};

// Destructor events in order: "free" (from whatever thread ran them).
struct ProbeRecord
{
    std::vector<std::string> events;
    std::vector<std::string> destructorThreads;
};
ProbeRecord& Probes();

class Probe : public Component
{
    VELMO_OBJECT_CLASS(Probe, Component, kClassProbeStandIn, false);

    explicit Probe(MemoryLabel label) : Component(label) {}
    ~Probe() override;
    void WillDestroyComponent() override;

    // Run from WillDestroyComponent when set; reset for every test.
    static std::function<void(Probe&)> s_OnWillDestroy;
};

class ReferenceHolder : public Component
{
    VELMO_OBJECT_CLASS(ReferenceHolder, Component, kClassReferenceHolderStandIn, false);

    explicit ReferenceHolder(MemoryLabel label);

    PPtr<Object> ownGameObject;
    PPtr<Object> sibling;
    PPtr<Object> child;
    PPtr<Object> outside;
    PPtr<Object> asset;
    // Enough data to span several 256-byte blocks.
    dynamic_array<int32_t> payload;
};

class TestAsset : public NamedObject
{
    VELMO_OBJECT_CLASS(TestAsset, NamedObject, kClassTestAssetStandIn, false);

    explicit TestAsset(MemoryLabel label) : NamedObject(label) {}

    PPtr<Object> self;
    PPtr<Object> other;
    int32_t value = 0;
};

// Every error or warning logged while in scope, with the instance ID given.
class LoggedObjects
{
public:
    LoggedObjects();
    ~LoggedObjects();
    // (message, instance ID) in order.
    const std::vector<std::pair<std::string, int>>& Entries() const;
};

// A script host with a few managed classes; behaviours are bound by ID.
struct FakeScriptClass
{
    std::string name;
    std::string space;
    FakeScriptClass* parent = nullptr;
};

class FakeScripts : public ComponentScriptServices
{
public:
    static ScriptingClass* AsClass(FakeScriptClass* fake) { return reinterpret_cast<ScriptingClass*>(fake); }
    static FakeScriptClass* AsFake(ScriptingClass* klass) { return reinterpret_cast<FakeScriptClass*>(klass); }

    std::map<InstanceID, FakeScriptClass*> bound;

    Object* FindScriptAssetByClassName(const char*) override { return nullptr; }
    Object* GetScriptAssetOfClass(ScriptingClass*) override { return nullptr; }
    Object* CreateScriptAssetForClass(ScriptingClass*) override { return nullptr; }
    ScriptingClass* GetScriptAssetClass(Object*) override { return nullptr; }
    int GetScriptAssetLoadState(Object*) override { return 0; }
    bool IsEditorOnlyScript(Object*) override { return false; }
    const char* GetClassName(ScriptingClass* klass) override { return AsFake(klass)->name.c_str(); }
    const char* GetClassNamespace(ScriptingClass* klass) override { return AsFake(klass)->space.c_str(); }
    bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent) override;
    ScriptingClass* GetManagedClassOfEngineClass(ClassID) override { return nullptr; }
    bool IsScriptBehaviourClass(ScriptingClass*) override { return true; }
    ScriptingClass* GetClassFromTypeObject(ScriptingObject* type) override { return reinterpret_cast<ScriptingClass*>(type); }
    ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass*) override { return nullptr; }
    void GetRequiredComponents(ScriptingClass*, dynamic_array<ScriptingClass*>&) override {}
    ScriptingClass* GetBehaviourClass(Component& behaviour) override;
    int GetScriptExecutionOrder(Object&) override { return 0; }
    void BindScript(Component& behaviour, Object*, ScriptingClass* klass) override { bound[behaviour.GetInstanceID()] = AsFake(klass); }
    ScriptingObject* GetManagedWrapper(Object& object) override { return reinterpret_cast<ScriptingObject*>(&object); }
    void SendReapplyDrivenProperties(Component&) override {}
};

class UtilityTest : public BehaviourTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};
