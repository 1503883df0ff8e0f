#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"

#include <cstring>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// One list for all objects, so the order of entries is the order of events across the whole scene.
std::vector<std::string> gJournal;
std::function<void(Component&, int)> gAwakeHook;
std::function<void(Component&, int)> gDeactivateHook;

// Writes entries such as "will-destroy Child.Listener:0": the event, the owner and class, then the
// mode, or 0 where there is none.
void Record(const char* what, const Object& object, int value)
{
    gJournal.push_back(std::string(what) + " " + DescribeComponent(object) + ":" + std::to_string(value));
}

template<class T>
void RegisterStandIn(ClassID id, ClassID base, const char* name)
{
    RegisterClass(id, base, name, static_cast<int32_t>(sizeof(T)), &ProduceObjectOfClass<T>, false);
}

// Registered without a factory, so the id serves as a base for other classes and not as something
// to create.
void RegisterAbstract(ClassID id, ClassID base, const char* name)
{
    RegisterClass(id, base, name, 64, nullptr, true);
}

typedef RecordingComponent<Component> PlainRecorder;

// The parent given to the registry and the C++ base are separate choices. BoxCollider counts as a
// Collider in the registry, yet its behaviour comes from PlainRecorder. Classes below Behaviour
// use RecordingBehaviour instead, which adds the register and unregister entries. Each abstract
// class is registered ahead of the classes that name it as their base.
void RegisterStandIns()
{
    RegisterAbstract(kClassRenderer, kClassComponent, "Renderer");
    RegisterStandIn<StandIn<kClassMeshRenderer, PlainRecorder>>(kClassMeshRenderer, kClassRenderer, "MeshRenderer");
    RegisterStandIn<StandIn<kClassSpriteRenderer, PlainRecorder>>(kClassSpriteRenderer, kClassRenderer, "SpriteRenderer");
    RegisterStandIn<StandIn<kClassMeshFilter, PlainRecorder>>(kClassMeshFilter, kClassComponent, "MeshFilter");
    RegisterStandIn<StandIn<kClassRigidbody, PlainRecorder>>(kClassRigidbody, kClassComponent, "Rigidbody");
    RegisterAbstract(kClassCollider, kClassComponent, "Collider");
    RegisterStandIn<StandIn<kClassBoxCollider, PlainRecorder>>(kClassBoxCollider, kClassCollider, "BoxCollider");
    RegisterStandIn<StandIn<kClassMeshCollider, PlainRecorder>>(kClassMeshCollider, kClassCollider, "MeshCollider");
    RegisterAbstract(kClassCollider2D, kClassBehaviour, "Collider2D");
    RegisterStandIn<StandIn<kClassBoxCollider2DStandIn, RecordingBehaviour>>(kClassBoxCollider2DStandIn, kClassCollider2D, "BoxCollider2D");
    RegisterStandIn<StandIn<kClassCamera, RecordingBehaviour>>(kClassCamera, kClassBehaviour, "Camera");
    RegisterStandIn<StandIn<kClassGUILayer, RecordingBehaviour>>(kClassGUILayer, kClassBehaviour, "GUILayer");
    RegisterAbstract(kClassAudioBehaviour, kClassBehaviour, "AudioBehaviour");
    RegisterStandIn<StandIn<kClassAudioSource, RecordingBehaviour>>(kClassAudioSource, kClassAudioBehaviour, "AudioSource");
    RegisterStandIn<StandIn<kClassAudioListener, RecordingBehaviour>>(kClassAudioListener, kClassAudioBehaviour, "AudioListener");
    RegisterAbstract(kClassDirectorPlayer, kClassBehaviour, "DirectorPlayer");
    RegisterStandIn<StandIn<kClassAnimator, RecordingBehaviour>>(kClassAnimator, kClassDirectorPlayer, "Animator");
    RegisterStandIn<StandIn<kClassScriptBehaviour, RecordingBehaviour>>(kClassScriptBehaviour, kClassBehaviour, "ScriptBehaviour");
    RegisterStandIn<StandIn<kClassCanvas, RecordingBehaviour>>(kClassCanvas, kClassBehaviour, "Canvas");
    RegisterStandIn<StandIn<kClassListenerStandIn, PlainRecorder>>(kClassListenerStandIn, kClassComponent, "Listener");
    // Not a component.
    RegisterClass(kClassMaterial, kClassNamedObject, "Material", 64, nullptr, false);
}

// The message is a template argument because the handler's own arguments do not include it, so
// every message gets its own function. Entries hold the object's name without the class, as in
// "OnRectTransformRemoved Child", unlike those written by Record.
template<const EngineMessage& Message>
void RecordMessage(Object* receiver, int, MessageData& data)
{
    const Component& component = *static_cast<Component*>(receiver);
    std::string entry = std::string(Message.name) + " " + component.GetName();
    // An integer parameter is appended as a number and an object as its class name. A message
    // without a parameter, or with a null object, gets no suffix.
    if (data.type == kMessageParamInt)
        entry += ":" + std::to_string(data.intValue);
    else if (data.type != kMessageParamNone && data.object != nullptr)
        entry += ":" + std::string(data.object->GetClassName());
    gJournal.push_back(entry);
}

void RegisterListenerHandlers()
{
    // The one handler registered here with an integer parameter, so its entries end in a number.
    RegisterMessageHandler(kClassListenerStandIn, kOnTransformChanged, &RecordMessage<kOnTransformChanged>, kMessageParamInt);
    RegisterMessageHandler(kClassListenerStandIn, kOnTransformParentChanged, &RecordMessage<kOnTransformParentChanged>);
    RegisterMessageHandler(kClassListenerStandIn, kOnBeforeTransformParentChanged, &RecordMessage<kOnBeforeTransformParentChanged>);
    RegisterMessageHandler(kClassListenerStandIn, kOnTransformChildrenChanged, &RecordMessage<kOnTransformChildrenChanged>);
    RegisterMessageHandler(kClassListenerStandIn, kOnDidAddComponent, &RecordMessage<kOnDidAddComponent>);
    RegisterMessageHandler(kClassListenerStandIn, kOnDidRemoveComponent, &RecordMessage<kOnDidRemoveComponent>);
    RegisterMessageHandler(kClassListenerStandIn, kOnRectTransformDimensionsChange, &RecordMessage<kOnRectTransformDimensionsChange>);
    RegisterMessageHandler(kClassListenerStandIn, kOnRectTransformRemoved, &RecordMessage<kOnRectTransformRemoved>);
    RegisterMessageHandler(kClassListenerStandIn, kOnLayersChanged, &RecordMessage<kOnLayersChanged>);
}
}

// Returns a reference so that a test can assign its own function. Both hooks are reset before and
// after each test.
std::function<void(Component&, int)>& OnAwakeHook()
{
    return gAwakeHook;
}

std::function<void(Component&, int)>& OnDeactivateHook()
{
    return gDeactivateHook;
}

std::vector<std::string>& Journal()
{
    return gJournal;
}

// Matches the start of the entry literally, so "OnRectTransform" selects both the dimension and
// the removal messages. The result is a copy and survives clearing the journal.
std::vector<std::string> JournalWith(const char* prefix)
{
    std::vector<std::string> out;
    for (const std::string& entry : gJournal)
    {
        if (entry.compare(0, std::strlen(prefix), prefix) == 0)
            out.push_back(entry);
    }
    return out;
}

std::string DescribeComponent(const Object& object)
{
    const Component* component = ObjectCast<Component>(&object);
    // An object that is not a component, or a component without an owner, is shown with "-" in
    // place of the name.
    const GameObject* owner = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    return std::string(owner != nullptr ? owner->GetName() : "-") + "." + object.GetClassName();
}

// The base runs first, so anything it causes to be logged comes before the "awake" entry, and the
// hook sees an object that has finished this step.
template<class Base>
void RecordingComponent<Base>::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Base::InitializeAfterLoad(mode);
    Record("awake", *this, mode);
    if (gAwakeHook)
        gAwakeHook(*this, mode);
}

template<class Base>
void RecordingComponent<Base>::Deactivate(DeactivateMode mode)
{
    Base::Deactivate(mode);
    Record("deactivate", *this, mode);
    if (gDeactivateHook)
        gDeactivateHook(*this, mode);
}

template<class Base>
void RecordingComponent<Base>::WillDestroyComponent()
{
    Base::WillDestroyComponent();
    Record("will-destroy", *this, 0);
}

// The member templates are defined in this source file, so other files can link only against the
// bases instantiated here. Recording on top of a new base needs another line.
template class RecordingComponent<Component>;
template class RecordingComponent<Behaviour>;

void RecordingBehaviour::RegisterWithManagers()
{
    Record("register", *this, 0);
}

void RecordingBehaviour::UnregisterFromManagers()
{
    Record("unregister", *this, 0);
}

std::vector<Transform*> FakeScene::Roots() const
{
    std::vector<Transform*> out;
    roots.ForEach([&](Transform& transform) { out.push_back(&transform); });
    return out;
}

// This lookup and the next differ only when both scenes are set: this one prefers the active
// scene, the other the loading one. With neither set, both return null.
SceneRecord* FakeSceneServices::GetActiveOrLoadingScene()
{
    FakeScene* scene = active != nullptr ? active : loading;
    return scene != nullptr ? scene->Record() : nullptr;
}

SceneRecord* FakeSceneServices::GetLoadingOrActiveScene()
{
    FakeScene* scene = loading != nullptr ? loading : active;
    return scene != nullptr ? scene->Record() : nullptr;
}

TransformRootList* FakeSceneServices::GetRootList(SceneRecord* scene)
{
    // The cast relies on the record being the address of a FakeScene, so only records obtained
    // from these services may be passed in.
    return scene != nullptr ? &reinterpret_cast<FakeScene*>(scene)->roots : nullptr;
}

// The order matters. Classes are registered before the handlers that refer to them, and the
// handler tables are built last so that they include the listener's handlers.
void SceneTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterBehavioursClassCallbacks();
    InitializeAllClasses();
    RegisterRealClasses();
    RegisterStandIns();
    // Again, so the derivation matrix includes the stand-ins.
    InitializeAllClasses();
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    RegisterListenerHandlers();
    BuildMessageHandlerTables();

    // Only the active scene is set, so a test that needs a loading scene has to assign it itself.
    m_SceneServices.active = &m_Scene;
    SetTransformSceneServices(&m_SceneServices);
    gJournal.clear();
    gAwakeHook = nullptr;
    gDeactivateHook = nullptr;
}

void SceneTest::TearDown()
{
    // Cleared before the deletions below, which can still trigger recorded calls: a hook may refer
    // to locals of a test body that has already ended.
    gAwakeHook = nullptr;
    gDeactivateHook = nullptr;
    // The objects are collected first because deleting them while walking the map would change the
    // map during iteration.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    // The services and registries stay until the objects are gone, since deletion can still ask
    // for a root list or a class name.
    SetTransformSceneServices(nullptr);
    SetComponentScriptServices(nullptr);
    SetSpriteRendererRectQuery(nullptr);
    DestroyMessageRegistry();
    CleanupAllClasses();
    CleanupObjectModelStatics();
    CleanupFieldRenames();
    // Deleting objects can write entries too, so the journal is emptied once more at the end.
    gJournal.clear();
}

// Components are added in the order listed, which matters when one looks for another while it is
// being added.
GameObject* SceneTest::Make(const char* name, std::initializer_list<const char*> components)
{
    GameObject* gameObject = CreateGameObject(name, nullptr);
    for (const char* component : components)
        AddComponentsByName(gameObject, component, nullptr);
    return gameObject;
}

Transform* SceneTest::MakeTransform(const char* name, Transform* parent)
{
    GameObject* gameObject = Make(name);
    // Relies on the default component list of Make to supply a transform.
    Transform* transform = gameObject->GetTransformComponent();
    if (parent != nullptr)
        transform->SetParent(parent, kLocalPositionStays);
    return transform;
}

std::string DescribeTypeTree(const TypeTree& tree)
{
    std::string out;
    // Starts at 1 to leave out the root, so its direct fields at level 1 get no indentation and
    // level 3 gets four spaces. A tree with only a root gives an empty string.
    for (int i = 1; i < tree.NodeCount(); ++i)
    {
        const TypeTreeNode& node = tree.NodeAt(i);
        out += std::string(static_cast<size_t>(node.m_Level - 1) * 2, ' ') + tree.FieldName(i) + " " + tree.TypeName(i) + "\n";
    }
    return out;
}
