#include "Runtime/GarbageCollector/Tests/CollectorTestSupport.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"

namespace
{
std::vector<std::string> gEvents;

void RecordPrepare(void*, Object*, int eventKind)
{
    // The callback receives other event kinds too; only the coming destruction is recorded.
    if (eventKind == kWillDestroyEvent)
        gEvents.push_back("prepare");
}

void Watch(Object& object)
{
    Object::AddEventCallback(&object, &RecordPrepare, nullptr);
}

template<class T>
void Register()
{
    RegisterClassCallbacks(T::kClassID, &RegisterObjectClass<T>, nullptr, nullptr, nullptr);
}
}

std::vector<std::string>& DeletionEvents()
{
    return gEvents;
}

std::string CompactEvents()
{
    std::string out;
    for (size_t i = 0; i < gEvents.size();)
    {
        size_t j = i;
        // Extends j to the end of the run of equal events: prepare, prepare, free becomes
        // "preparex2 freex1". Order is kept, so equal events that are separated by another kind
        // stay separate runs.
        while (j < gEvents.size() && gEvents[j] == gEvents[i])
            ++j;
        out += (out.empty() ? "" : " ") + gEvents[i] + "x" + std::to_string(j - i);
        i = j;
    }
    return out;
}

#define COLLECTOR_STAND_IN(Name, BaseName)                   \
    Name::Name(MemoryLabel label) : BaseName(label) {}       \
    Name::~Name() { gEvents.push_back("free"); }             \
    VELMO_IMPLEMENT_OBJECT_TRANSFERS(Name)

template<class TransferFunction>
void CollectorTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
COLLECTOR_STAND_IN(CollectorTexture, NamedObject)

template<class TransferFunction>
void CollectorMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Each transferred reference is an edge the collection can follow. A PPtr member left out here
    // would not keep its target alive.
    TRANSFER(m_Shader);
    TRANSFER(m_Textures);
}
COLLECTOR_STAND_IN(CollectorMaterial, NamedObject)

template<class TransferFunction>
void CollectorRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Materials);
}
COLLECTOR_STAND_IN(CollectorRenderer, Component)

template<class TransferFunction>
void CollectorBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The contents are transferred like any other reference, yet a surviving bundle is expected
    // not to keep them: BundleStaysItsContentsGo relies on that.
    TRANSFER(m_Contents);
}
COLLECTOR_STAND_IN(CollectorBundle, NamedObject)

template<class TransferFunction>
void CollectorScriptBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Script);
}
COLLECTOR_STAND_IN(CollectorScriptBehaviour, Component)

void CollectorTest::SetUp()
{
    // The object model statics come first, then every class registration, and InitializeAllClasses
    // last, since it works on what has been registered.
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    Register<CollectorTexture>();
    Register<CollectorMaterial>();
    Register<CollectorRenderer>();
    Register<CollectorBundle>();
    Register<CollectorScriptBehaviour>();
    InitializeAllClasses();
    gEvents.clear();
}

void CollectorTest::TearDown()
{
    DeleteAllObjects();
    // Some tests install a host that is a local variable, so the pointer is dropped before another
    // test can collect.
    SetUnusedAssetScriptServices(nullptr);
    ResetManagerContext();
    CleanupAllClasses();
    CleanupObjectModelStatics();
    gEvents.clear();
}

void CollectorTest::DeleteAllObjects()
{
    // The pointers are copied out first, because deleting an object removes it from the map that
    // ForEach is walking.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    // Components before their game objects.
    std::stable_partition(remaining.begin(), remaining.end(),
                          [](Object* object) { return IsDerivedFrom(object->GetClassID(), kClassComponent); });
    for (Object* object : remaining)
        DeleteObject(object);
}

CollectorRenderer* CollectorTest::MakeSceneRenderer(const char* name)
{
    GameObject* gameObject = CreateGameObjectWithTransform(name);
    CollectorRenderer* renderer = Make<CollectorRenderer>("");
    gameObject->AddComponentRaw(renderer);
    return renderer;
}

bool CollectorTest::Alive(InstanceID id) const
{
    return FindObjectInMap(id) != nullptr;
}

std::vector<std::string> CollectorTest::LiveNames() const
{
    std::vector<std::string> names;
    GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) {
        const ClassID classID = object->GetClassID();
        if (classID == kClassTexture2D || classID == kClassMaterial || classID == kClassAssetBundle)
            names.push_back(object->GetName());
    });
    std::sort(names.begin(), names.end());
    return names;
}

void WatchDeletion(Object& object)
{
    Watch(object);
}
