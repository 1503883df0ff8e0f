// Runs the 2D physics' script-side tests inside the embedded runtime:
//   Physics2DScriptTestHost <assembly folder> <test assembly file>
// The engine starts without graphics with the 2D physics registered as the
// shell registers it; test-only rigid bodies and box colliders are made by
// the internal calls of VelmoEngineTests.Physics2DNative.
#include <cstdio>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DBindings.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Support/Physics2DTestClasses.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The test classes register once their bases are.
void RegisterTestClasses()
{
    RegisterPhysics2DTestClasses();
}

dynamic_array<GameObject*> g_Made;

TestBoxCollider2D* MakeBoxObject(float x, float y, float z, bool withBody)
{
    GameObject* gameObject = CreateGameObjectWithTransform("Box");
    gameObject->GetTransformComponent()->SetPosition(Vector3f(x, y, z));
    g_Made.push_back(gameObject);
    if (withBody)
        static_cast<TestRigidbody2D*>(AddComponentWithRules(*gameObject, kClassRigidbody2D, nullptr))->CreateBody(b2_dynamicBody);
    auto* collider = static_cast<TestBoxCollider2D*>(AddComponentWithRules(*gameObject, kClassTestBoxCollider2D, nullptr));
    collider->RecreateShapes(false, nullptr);
    return collider;
}

// --- Internal calls of VelmoEngineTests.Physics2DNative

ScriptingObject* MakeBox(float x, float y, float z, ScriptingBool withBody)
{
    return GetManagedWrapper(MakeBoxObject(x, y, z, withBody != 0));
}

// Two overlapping boxes, stepped once; the Collision2D the receiving side
// (the library contact's first collider with viewFromA) gets.
ScriptingObject* MakeCollision(ScriptingBool viewFromA, ScriptingObject** outReceiver)
{
    TestBoxCollider2D* lower = MakeBoxObject(0.0f, 0.0f, 0.0f, false);
    TestBoxCollider2D* upper = MakeBoxObject(0.2f, 0.8f, 0.0f, true);
    GetBox2DWorld()->Step(0.02f, 8, 3);
    ContactRecord2D* record = GetCollisionListener2D()->FindRecord(MakeCollider2DPair(lower, upper));
    if (record == nullptr)
        return nullptr;
    record->viewFromA = viewFromA != 0 ? 1 : 0;
    *outReceiver = GetManagedWrapper(viewFromA != 0 ? record->colliderA : record->colliderB);
    return MakeCollision2DScriptObject(*record);
}

void Clear()
{
    for (GameObject* gameObject : g_Made)
        DestroyGameObjectHierarchy(*gameObject);
    g_Made.clear();
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.Physics2DNative::MakeBox", reinterpret_cast<const void*>(&MakeBox));
    scripting::RegisterInternalCall("VelmoEngineTests.Physics2DNative::MakeCollision", reinterpret_cast<const void*>(&MakeCollision));
    scripting::RegisterInternalCall("VelmoEngineTests.Physics2DNative::Clear", reinterpret_cast<const void*>(&Clear));
    auto* settings = static_cast<Physics2DSettings*>(ProduceObject(kClassPhysics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
    settings->ResetToDefaults();
    settings->m_Gravity = Vector2f(0.0f, 0.0f);
    settings->InitializeAfterLoad(kAwakeFromLoad);
    SetManagerInContext(kPhysics2DSettingsSlot, settings);
    CreatePhysics2DManager();
    if (!InitializeScriptHost(folder))
        return 1;
    const int status = RunScriptTestAssembly("Physics2DScriptTestHost", folder, testAssembly);
    Clear();
    DestroyPhysics2DManager();
    SetManagerInContext(kPhysics2DSettingsSlot, nullptr);
    DeleteObject(settings);
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <assembly folder> <test assembly>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    // As the player does, before the classes initialise; the test classes
    // register after their bases.
    RegisterPhysics2DClasses();
    RegisterClassCallbacks(kClassTestHingeJoint2D, &RegisterTestClasses, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const int status = RunTests(argv[1], argv[2]);
    RuntimeCleanup();
    return status;
}
