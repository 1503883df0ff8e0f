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
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
enum : ClassID
{
    kClassHostBoxCollider2D = 60,
};

class HostRigidbody2D final : public Rigidbody2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit HostRigidbody2D(MemoryLabel label) : Rigidbody2D(label) {}
    ~HostRigidbody2D() override
    {
        if (m_Body != nullptr && GetBox2DWorld() != nullptr)
        {
            for (b2Fixture* fixture = m_Body->GetFixtureList(); fixture != nullptr;)
            {
                b2Fixture* next = fixture->GetNext();
                if (Collider2D* collider = GetCollider2DOfFixture(fixture))
                    collider->DestroyShapes(false);
                fixture = next;
            }
            GetBox2DWorld()->DestroyBody(m_Body);
        }
    }
    ClassID GetClassIDVirtual() const override { return kClassRigidbody2D; }
};

// A 1x1 box on the body of its own game object, else on the ground.
class HostBoxCollider2D final : public Collider2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit HostBoxCollider2D(MemoryLabel label) : Collider2D(label) {}
    ClassID GetClassIDVirtual() const override { return kClassHostBoxCollider2D; }

protected:
    void CreateShapes(Rigidbody2D* leftOut) override
    {
        Matrix4x4f matrix;
        b2Body* body = ComputeShapeToBodyMatrix(leftOut, matrix);
        Vector3f centre = matrix.GetPosition();
        if (body != GetGroundBody())
            centre = Vector3f(0.0f, 0.0f, 0.0f);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f, b2Vec2(centre.x, centre.y), 0.0f);
        b2FixtureDef def;
        def.shape = &box;
        def.density = 1.0f;
        CreateShape(body, def);
        StoreBuildState(matrix, body);
    }
};

void RegisterHostClasses()
{
    RegisterClass(kClassRigidbody2D, kClassComponent, "Rigidbody2D", sizeof(HostRigidbody2D), &ProduceObjectOfClass<HostRigidbody2D>,
                  false);
}

void RegisterHostColliderClass()
{
    RegisterClass(kClassHostBoxCollider2D, kClassCollider2D, "BoxCollider2D", sizeof(HostBoxCollider2D),
                  &ProduceObjectOfClass<HostBoxCollider2D>, false);
}

dynamic_array<GameObject*> g_Made;

HostBoxCollider2D* MakeBoxObject(float x, float y, float z, bool withBody)
{
    GameObject* gameObject = CreateGameObjectWithTransform("Box");
    gameObject->GetTransformComponent()->SetPosition(Vector3f(x, y, z));
    g_Made.push_back(gameObject);
    if (withBody)
    {
        auto* body = static_cast<HostRigidbody2D*>(AddComponentWithRules(*gameObject, kClassRigidbody2D, nullptr));
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        def.userData.pointer = reinterpret_cast<uintptr_t>(body);
        body->m_Body = GetBox2DWorld()->CreateBody(&def);
    }
    auto* collider = static_cast<HostBoxCollider2D*>(AddComponentWithRules(*gameObject, kClassHostBoxCollider2D, nullptr));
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
    HostBoxCollider2D* lower = MakeBoxObject(0.0f, 0.0f, 0.0f, false);
    HostBoxCollider2D* upper = MakeBoxObject(0.2f, 0.8f, 0.0f, true);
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
    // As the shell does, before the classes initialise; the test classes
    // register after their bases.
    RegisterPhysics2DModule();
    RegisterClassCallbacks(kClassRigidbody2D, &RegisterHostClasses, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(kClassHostBoxCollider2D, &RegisterHostColliderClass, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const int status = RunTests(argv[1], argv[2]);
    RuntimeCleanup();
    return status;
}
