// Runs the 3D physics' script-side tests inside the embedded runtime:
//   PhysicsScriptTestHost <assembly folder> <test assembly file>
// ("VelmoEngineUIPhysicsTests.dll" also opens the UI library.)
// The engine starts without graphics with every class registered as the
// player registers them, the message tables built, and a physics manager in
// its slot; colliders are
// made and destroyed by the internal calls of VelmoEngineTests.PhysicsNative.
#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/DefaultUIMaterial.h"

namespace
{
dynamic_array<GameObject*> g_Made;

// --- Internal calls of VelmoEngineTests.PhysicsNative

// A box collider of the size at the position on the layer.
ScriptingObject* MakeBox(float x, float y, float z, float size, int32_t layer)
{
    GameObject* gameObject = CreateGameObjectWithTransform("Box");
    gameObject->GetTransformComponent()->SetPosition(Vector3f(x, y, z));
    gameObject->SetLayer(uint32_t(layer));
    g_Made.push_back(gameObject);
    auto* box = static_cast<BoxCollider*>(AddComponentWithRules(*gameObject, kClassBoxCollider, nullptr));
    box->SetSize(Vector3f(size, size, size));
    return GetManagedWrapper(box);
}

void DestroyObjectOf(ScriptingObject* collider)
{
    auto* component = ObjectCast<Component>(GetCachedPtrFromScriptingObject(collider));
    if (component == nullptr)
        return;
    GameObject* gameObject = component->GetGameObjectPtr();
    for (size_t i = 0; i < g_Made.size(); ++i)
        if (g_Made[i] == gameObject)
            g_Made.erase(g_Made.begin() + long(i));
    DestroyGameObjectHierarchy(*gameObject);
}

int g_NativePointersSeen = 0;

// Collects, then looks at every element: a collider field must hold null or
// a script object, never the address of an engine object.
void CollectAfterElement(ScriptingObject* array, size_t count, size_t)
{
    scripting::CollectScriptGarbage(0);
    for (size_t i = 0; i < count; ++i)
    {
        void* field = *reinterpret_cast<void**>(static_cast<char*>(scripting::ManagedArrayElementAddress(array, i, 48)) + 40);
        if (field == nullptr)
            continue;
        GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { g_NativePointersSeen += field == object; });
    }
}

int32_t NativePointersSeen()
{
    return g_NativePointersSeen;
}

// Forces a collection after each element of the next RaycastHit[] made.
void ForceCollectionsInRaycastAll(ScriptingBool on)
{
    SetRaycastHitArrayElementHook(on != 0 ? &CollectAfterElement : nullptr);
}

// A body with a unit box at the position.
ScriptingObject* MakeBody(float x, float y, float z, ScriptingBool gravity)
{
    GameObject* gameObject = CreateGameObjectWithTransform("Body");
    gameObject->GetTransformComponent()->SetPosition(Vector3f(x, y, z));
    g_Made.push_back(gameObject);
    auto* body = static_cast<Rigidbody*>(AddComponentWithRules(*gameObject, kClassRigidbody, nullptr));
    body->SetUseGravity(gravity != 0);
    AddComponentWithRules(*gameObject, kClassBoxCollider, nullptr);
    return GetManagedWrapper(body);
}

void Step(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (PhysicsManager* manager = GetPhysicsManager())
            manager->FixedStep(0.02f);
}

void Clear()
{
    for (GameObject* gameObject : g_Made)
        DestroyGameObjectHierarchy(*gameObject);
    g_Made.clear();
    SetRaycastHitArrayElementHook(nullptr);
}

// The canvases' frame step: the will-render event (the UI rebuild pass),
// then batching, which gives each drawn element its depth.
void UpdateCanvases()
{
    UI::WillRenderCanvases();
}

// The canvas's camera, stored as a load stores it (the script API only reads it).
void SetCanvasCamera(ScriptingObject* canvasObject, ScriptingObject* cameraObject)
{
    if (auto* canvas = ObjectCast<UI::Canvas>(GetCachedPtrFromScriptingObject(canvasObject)))
        canvas->SetCameraField(ObjectCast<Camera>(GetCachedPtrFromScriptingObject(cameraObject)));
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterPhysicsBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::MakeBox", reinterpret_cast<const void*>(&MakeBox));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::DestroyObjectOf", reinterpret_cast<const void*>(&DestroyObjectOf));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::ForceCollectionsInRaycastAll",
                                    reinterpret_cast<const void*>(&ForceCollectionsInRaycastAll));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::NativePointersSeen", reinterpret_cast<const void*>(&NativePointersSeen));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::Clear", reinterpret_cast<const void*>(&Clear));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::MakeBody", reinterpret_cast<const void*>(&MakeBody));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::Step", reinterpret_cast<const void*>(&Step));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::UpdateCanvases", reinterpret_cast<const void*>(&UpdateCanvases));
    scripting::RegisterInternalCall("VelmoEngineTests.PhysicsNative::SetCanvasCamera", reinterpret_cast<const void*>(&SetCanvasCamera));
    auto* manager = static_cast<PhysicsManager*>(ProduceObject(kClassPhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kPhysicsManagerSlot, manager);
    if (!InitializeScriptHost(folder))
        return 1;
    // The UI library's physics raycasters are tested here too: their test
    // assembly opens the library's.
    const bool withUI = std::strcmp(testAssembly, "VelmoEngineUIPhysicsTests.dll") == 0;
    if (withUI)
        UI::InitializeCanvasManager();
    const int status = withUI ? RunScriptTestAssembly("PhysicsScriptTestHost", folder, testAssembly, {"VelmoEngine.UI.dll"})
                              : RunScriptTestAssembly("PhysicsScriptTestHost", folder, testAssembly);
    Clear();
    if (withUI)
    {
        UI::ReleaseDefaultUIMaterial();
        UI::CleanupCanvasManager();
    }
    SetManagerInContext(kPhysicsManagerSlot, nullptr);
    DeleteObject(manager);
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <assembly folder> <test assembly>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    // Collision messages reach the script behaviours through the tables.
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    const int status = RunTests(argv[1], argv[2]);
    DestroyMessageRegistry();
    RuntimeCleanup();
    return status;
}
