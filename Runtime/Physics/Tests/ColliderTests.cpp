#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"

namespace
{
const char kActorRefused[] =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

// Game objects named "Body..." carry a stand-in rigid body: a dynamic kit
// actor made on first use, the body being the game object itself.
std::map<GameObject*, kit::RigidDynamic*> g_Bodies;

// The returned pointer is a game object under another type. It serves as a handle and must never
// be used as a Rigidbody, only cast back. Comparing four characters accepts "Body" itself as well
// as longer names that start with it.
Rigidbody* FindStandInBody(GameObject& gameObject)
{
    return std::strncmp(gameObject.GetName(), "Body", 4) == 0 ? reinterpret_cast<Rigidbody*>(&gameObject) : nullptr;
}

kit::RigidActor* CreateStandInActor(Rigidbody& body)
{
    GameObject* gameObject = reinterpret_cast<GameObject*>(&body);
    // The reference points into the map, where a first lookup inserts a null entry, so assigning
    // the actor below also records it for later calls and for teardown.
    kit::RigidDynamic*& actor = g_Bodies[gameObject];
    if (actor == nullptr)
    {
        const Vector3f p = gameObject->GetTransformComponent()->GetPosition();
        actor = GetPhysicsSDK()->createRigidDynamic(kit::Transform(kit::Vec3(p.x, p.y, p.z)));
        actor->userData = &body;
        GetPhysicsScene()->addActor(*actor);
    }
    return actor;
}

// The handle is no component, so the game object's transform stands for it wherever a real
// Component is needed.
Component* StandInComponent(Rigidbody& body)
{
    return reinterpret_cast<GameObject*>(&body)->GetTransformComponent();
}

class ColliderTest : public PhysicsWorldTest
{
protected:
    // The manager needs the running world, so it is made second. ColliderWithoutManagerTest leaves
    // this step out.
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        MakeManager();
    }
    void TearDown() override
    {
        ShutDownObjects();
        GetRigidbodyBinding() = RigidbodyBinding{};
        PhysicsWorldTest::TearDown();
    }
    // Must be called before the colliders are made, since they look for their body when they build
    // their shape.
    void BindStandInBodies()
    {
        // Only the stand-in's three calls; the real body's others stay out.
        RigidbodyBinding& binding = GetRigidbodyBinding();
        binding = RigidbodyBinding{};
        binding.findOnGameObject = &FindStandInBody;
        binding.create = &CreateStandInActor;
        binding.asComponent = &StandInComponent;
    }
    // Colliders first (their shapes leave the body actors), then the actors.
    void ShutDownObjects()
    {
        // The objects are collected first and deleted afterwards, because deleting them inside
        // ForEach would change the map while it is being walked.
        dynamic_array<Object*> remaining;
        GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) {
            if (ObjectCast<Collider>(object) != nullptr)
                remaining.push_back(object);
        });
        for (Object* object : remaining)
            DeleteObject(object);
        for (auto& entry : g_Bodies)
        {
            GetPhysicsScene()->removeActor(*entry.second);
            entry.second->release();
        }
        // The map is global and keyed by address. A leftover entry could match a new game object
        // at the same address and hand out a released actor.
        g_Bodies.clear();
    }
    // Returns null when the object has no such component. The cast relies on T's class ID, so T
    // must be the type asked for or a base of it.
    template<class T>
    T* ColliderOf(GameObject* gameObject)
    {
        return static_cast<T*>(gameObject->FindComponentDerivedFrom(T::kClassID));
    }
};

TEST_F(ColliderTest, WorldSizesKeepASmallestExtentAndTakeAbsoluteScaledValues)
{
    // The half extent expected where size or scale makes an axis zero, so that the kit never gets
    // a flat box.
    const float tiny = 1.1920929e-7f;
    struct BoxCase
    {
        const char* name;
        Vector3f size, scale, expected;
    };
    const BoxCase boxes[] = {
        {"plain", Vector3f(2, 4, 6), Vector3f(1, 1, 1), Vector3f(1, 2, 3)},
        {"zero size axis", Vector3f(2, 0, 6), Vector3f(1, 1, 1), Vector3f(1, tiny, 3)},
        {"zero scale axis", Vector3f(2, 4, 6), Vector3f(1, 1, 0), Vector3f(1, 2, tiny)},
        {"negative scale", Vector3f(2, 4, 6), Vector3f(-2, 1, 1), Vector3f(2, 2, 3)},
    };
    for (const BoxCase& c : boxes)
    {
        SCOPED_TRACE(c.name);
        // Half of size times scale, without its sign: an edge of 2 at scale -2 gives |2 * -2| / 2
        // = 2.
        const Vector3f h = BoxCollider::WorldHalfExtents(c.size, c.scale);
        EXPECT_FLOAT_EQ(c.expected.x, h.x);
        EXPECT_FLOAT_EQ(c.expected.y, h.y);
        EXPECT_FLOAT_EQ(c.expected.z, h.z);
    }
    // The radius loses its sign and takes the largest scale by magnitude: 0.5 * 3 = 1.5. With a
    // scale of zero it stops at 1e-5 instead.
    EXPECT_FLOAT_EQ(1.5f, SphereCollider::WorldRadius(-0.5f, Vector3f(1, -3, 2)));
    EXPECT_FLOAT_EQ(1e-5f, SphereCollider::WorldRadius(0.5f, Vector3f(0, 0, 0)));

    CapsuleColliderData capsule;
    capsule.radius = 0.5f;
    capsule.height = 0.6f; // below 2r
    capsule.direction = 1;
    // The cylinder is what remains of the height after both caps: 0.6 - 2 * 0.5 = -0.4, which is
    // raised to the smallest length 1e-5.
    const CapsuleCollider::WorldSize squat = CapsuleCollider::GetWorldSize(capsule, Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(0.5f, squat.radius);
    EXPECT_FLOAT_EQ(1e-5f, squat.cylinderLength);
    capsule.height = 3.0f;
    // The height follows the y scale, 3 * 2 = 6, and the radius the larger of x and z, 0.5 * 3 =
    // 1.5. That leaves 6 - 2 * 1.5 = 3 for the cylinder.
    const CapsuleCollider::WorldSize tall = CapsuleCollider::GetWorldSize(capsule, Vector3f(3, 2, 1));
    EXPECT_FLOAT_EQ(1.5f, tall.radius) << "the larger of the two other axes";
    EXPECT_FLOAT_EQ(3.0f, tall.cylinderLength);

    // The shape made for a flat box really has the smallest extent.
    GameObject* flat = MakeObject("Flat", Vector3f(0, 0, 0));
    flat->GetTransformComponent()->SetLocalScale(Vector3f(1, 0, 1));
    AddComponentsByName(flat, "BoxCollider", nullptr);
    kit::BoxGeometry box;
    ASSERT_TRUE(ColliderOf<BoxCollider>(flat)->GetShape()->getBoxGeometry(box));
    EXPECT_FLOAT_EQ(tiny, box.halfExtents.y);
    EXPECT_FLOAT_EQ(0.5f, box.halfExtents.x);
}

// The box's stored form before its size was kept as full edges.
struct OldBoxCollider
{
    // The old form goes by the current class name, so the reader takes its bytes for an earlier
    // version of the same class.
    static const char* GetTypeString() { return "BoxCollider"; }
    Vector3f m_Extents{1, 2, 3};
    Vector3f m_Center{0, 1, 0};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version ends up in the type tree and tells the reader that this data still holds
        // extents.
        transfer.SetVersion(1);
        // The field names are part of the stored form: the reader matches old data by name, so
        // renaming the members would break the test.
        TRANSFER(m_Extents);
        TRANSFER(m_Center);
    }
};

TEST_F(ColliderTest, AnOlderBoxWithExtentsLoadsAsTheDoubledSize)
{
    OldBoxCollider old;
    TypeTree tree;
    BuildTypeTree(old, tree, "BoxCollider");
    BoxCollider& box = static_cast<BoxCollider&>(NewDetachedCollider());
    // The tree describes the old layout, so the read goes field by field and converts: extents (1,
    // 2, 3) become edges (2, 4, 6), while the centre is taken as it is.
    ReadObjectBytesSafe(box, WriteFields(old), tree, kNoTransferOptions);
    EXPECT_EQ(Vector3f(2, 4, 6), box.GetSize());
    EXPECT_EQ(Vector3f(0, 1, 0), box.GetCenter());

    // The current form round-trips its size as stored.
    box.SetSize(Vector3f(7, 8, 9));
    BoxCollider& copy = static_cast<BoxCollider&>(NewDetachedCollider());
    TypeTree current;
    BuildTypeTree(box, current);
    // Data written in the current form must not be converted again, so 7, 8, 9 comes back as it
    // was and not doubled.
    ReadObjectBytesSafe(copy, WriteObjectBytes(box, kNoTransferOptions), current, kNoTransferOptions);
    EXPECT_EQ(Vector3f(7, 8, 9), copy.GetSize());
}

TEST_F(ColliderTest, ARefusedStaticActorIsLoggedAndLeavesNoShape)
{
    // Replaces the kit's creation call with one that gives no actor, as when the kit runs out of
    // room. It must be in place before the object is made, because adding the collider already
    // asks for the actor.
    GetPhysicsKitCalls().createRigidStatic = [](kit::Physics&, const kit::Transform&) -> kit::RigidStatic* { return nullptr; };
    GameObject* object = MakeObject("Box", Vector3f(0, 0, 0), "BoxCollider");
    // Adding a component wakes it twice; each wake tries again.
    EXPECT_GE(log.Count(kActorRefused), 1u);
    EXPECT_EQ(log.Count(kActorRefused), log.Entries().size()) << "nothing else is logged";
    EXPECT_EQ(nullptr, ColliderOf<BoxCollider>(object)->GetShape());
    EXPECT_EQ(0u, GetPhysicsScene()->getNbActors(kit::kActorTypeRigidStatic));
}

// A collider made while there is no physics manager (a tool writing scenes)
// takes the manager's starting contact offset, which the shape accepts.
class ColliderWithoutManagerTest : public ColliderTest
{
protected:
    // Skips ColliderTest's own SetUp on purpose, since that is where the manager is made.
    void SetUp() override { PhysicsWorldTest::SetUp(); }
};

TEST_F(ColliderWithoutManagerTest, TheShapeGetsTheDefaultContactOffsetWithoutAnError)
{
    ASSERT_EQ(nullptr, GetPhysicsManager());
    GameObject* object = MakeObject("Box", Vector3f(0, 0, 0), "BoxCollider");
    const kit::Shape* shape = ColliderOf<BoxCollider>(object)->GetShape();
    ASSERT_NE(nullptr, shape);
    EXPECT_FLOAT_EQ(kDefaultContactOffset, shape->getContactOffset());
    EXPECT_EQ(0u, log.Entries().size()) << "nothing is logged";
}

TEST_F(ColliderTest, ANonFinitePoseIsLoggedWithTheHierarchyPathAndLeavesThePoseAsItWas)
{
    BindStandInBodies();
    GameObject* body = MakeObject("Body", Vector3f(0, 0, 0));
    GameObject* child = MakeObject("Child", Vector3f(0, 0, 0));
    child->GetTransformComponent()->SetParent(body->GetTransformComponent(), kWorldPositionStays);
    child->GetTransformComponent()->SetLocalPosition(Vector3f(1, 2, 0));
    AddComponentsByName(child, "BoxCollider", nullptr);
    BoxCollider* box = ColliderOf<BoxCollider>(child);
    ASSERT_NE(nullptr, box->GetShape());
    EXPECT_EQ(reinterpret_cast<Rigidbody*>(body), box->GetRigidbody()) << "a child hangs on the body's actor";
    // The shape's pose is relative to the body's actor. The body sits at the origin, so the
    // child's offset (1, 2, 0) shows up unchanged.
    const kit::Transform before = box->GetShape()->getLocalPose();
    EXPECT_FLOAT_EQ(1.0f, before.p.x);
    EXPECT_FLOAT_EQ(2.0f, before.p.y);

    // Moving the child re-poses the shape on the body.
    child->GetTransformComponent()->SetLocalPosition(Vector3f(3, 0, 0));
    EXPECT_FLOAT_EQ(3.0f, box->GetShape()->getLocalPose().p.x);

    log.Clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN centre spoils the computed matrix. The collider must log it with the path and leave
    // the shape where the last good pose put it, at x = 3.
    box->SetCenter(Vector3f(nan, 0, 0));
    const std::string expected = "Infinity or NaN floating point numbers appear when calculating the transform matrix for a "
                                 "Collider. Scene hierarchy path \"Body/Child\"";
    EXPECT_GE(log.Count(expected), 1u);
    EXPECT_FLOAT_EQ(3.0f, box->GetShape()->getLocalPose().p.x) << "the pose is kept";

    // The 42 marks the matrix, so any write to that element before the failure is noticed would
    // show. The centre is still NaN, so this call must fail.
    Matrix4x4f out;
    out.SetIdentity();
    out.Get(0, 3) = 42.0f;
    EXPECT_FALSE(box->ComputeLocalPose(*body->GetTransformComponent(), out));
    EXPECT_EQ(42.0f, out.Get(0, 3)) << "the output is untouched";
}

TEST_F(ColliderTest, ALayerChangeKeepsTheShapeAndRewritesTheLowByteOfBothWordZeros)
{
    GameObject* object = MakeObject("Box", Vector3f(0, 0, 0), "BoxCollider");
    BoxCollider* box = ColliderOf<BoxCollider>(object);
    kit::Shape* shape = box->GetShape();
    ASSERT_NE(nullptr, shape);
    kit::FilterData simulation = shape->getSimulationFilterData();
    EXPECT_EQ(box, GetColliderFromFilterData(simulation));
    EXPECT_EQ(uint32_t(kFilterActorStatic), simulation.word2);
    // A report flag above the layer byte is set in the simulation word alone. Finding it in the
    // query word later shows that both are rewritten from the simulation word.
    simulation.word0 |= kContactReportStay;
    shape->setSimulationFilterData(simulation);

    object->SetLayer(9);
    // The same pointer means that the shape was kept and only its filter words changed. The low
    // byte becomes 9 and the flag stays.
    EXPECT_EQ(shape, box->GetShape());
    EXPECT_EQ(9u | kContactReportStay, shape->getSimulationFilterData().word0);
    EXPECT_EQ(9u | kContactReportStay, shape->getQueryFilterData().word0) << "the query word takes the upper bits too";
    EXPECT_EQ(box, GetColliderFromFilterData(shape->getQueryFilterData()));
    EXPECT_EQ(uint32_t(kFilterActorStatic), shape->getSimulationFilterData().word2);
}

TEST_F(ColliderTest, DeactivationDropsTheShapeAndEveryIgnoreRelationOnBothSides)
{
    Collider* a = ColliderOf<BoxCollider>(MakeObject("A", Vector3f(0, 0, 0), "BoxCollider"));
    Collider* b = ColliderOf<SphereCollider>(MakeObject("B", Vector3f(3, 0, 0), "SphereCollider"));
    Collider* c = ColliderOf<BoxCollider>(MakeObject("C", Vector3f(6, 0, 0), "BoxCollider"));
    // Each collider keeps its own list, so a relation has to be added on both sides before
    // IsIgnoring holds both ways.
    for (Collider* other : {b, c})
    {
        a->AddIgnoredCollider(other);
        other->AddIgnoredCollider(a);
    }
    b->AddIgnoredCollider(c);
    c->AddIgnoredCollider(b);

    // Deactivation has to clean the lists of b and c too, since otherwise they would go on naming
    // a collider that has left the scene.
    a->GetGameObject().SetActive(false);
    EXPECT_EQ(nullptr, a->GetShape());
    EXPECT_FALSE(a->IsIgnoring(b));
    EXPECT_FALSE(b->IsIgnoring(a));
    EXPECT_FALSE(c->IsIgnoring(a));
    EXPECT_TRUE(b->IsIgnoring(c)) << "relations without the deactivated collider stay";

    a->GetGameObject().SetActive(true);
    EXPECT_NE(nullptr, a->GetShape());
}

TEST_F(ColliderTest, DisablingReleasesTheStaticActorAndEnablingBuildsANewOne)
{
    GameObject* object = MakeObject("Ball", Vector3f(1, 2, 3), "SphereCollider");
    SphereCollider* sphere = ColliderOf<SphereCollider>(object);
    ASSERT_NE(nullptr, sphere->GetShape());
    // A collider without a body gets a static actor of its own, so the actor count follows the
    // collider's enabled state: 1, then 0, then 1 again.
    EXPECT_EQ(1u, GetPhysicsScene()->getNbActors(kit::kActorTypeRigidStatic));
    const AABB bounds = sphere->GetBounds();
    EXPECT_EQ(Vector3f(1, 2, 3), bounds.m_Center);
    // The default radius of 0.5 at scale 1 gives the same extent on the box around the sphere.
    EXPECT_FLOAT_EQ(0.5f, bounds.m_Extent.x);

    sphere->SetEnabled(false);
    EXPECT_EQ(nullptr, sphere->GetShape());
    EXPECT_EQ(0u, GetPhysicsScene()->getNbActors(kit::kActorTypeRigidStatic));
    EXPECT_EQ(Vector3f(0, 0, 0), sphere->GetBounds().m_Extent) << "no shape: a zero box at the transform";

    sphere->SetEnabled(true);
    EXPECT_NE(nullptr, sphere->GetShape());
    EXPECT_EQ(1u, GetPhysicsScene()->getNbActors(kit::kActorTypeRigidStatic));
}
} // namespace
