/*
 * Runs Cloth through a component made for the tests, and checks how mesh, box and sphere colliders
 * take their mesh or size from the components beside them when added. ClothTest builds on
 * MeshComponentsTest, whose start-up registers the renderer and mesh classes before the cloth
 * component's own. MakeCloth leaves a cloth released but with its coefficients filled in, so a
 * test can still change settings before it calls Create. Frame then feeds the rest pose in, steps
 * the physics and leaves the result in skinned and normals, which the tests compare with rest.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCloth.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Tests/MeshWorldTestSupport.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

// No registered component carries a cloth: this one does, for the tests.
class ClothTestComponent : public Component
{
    VELMO_OBJECT_CLASS(ClothTestComponent, Component, 322, false);
    // The cloth is handed a reference to a component whose construction is not finished yet, so
    // its constructor may keep the reference but must not rely on the component's state.
    explicit ClothTestComponent(MemoryLabel label) : Component(label), cloth(*this) {}
    Cloth cloth;
};

// Passes on the base fields and nothing of the cloth, so cloth settings made by a test exist in
// memory alone and would not survive a write and read.
template<class TransferFunction>
void ClothTestComponent::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ClothTestComponent)

namespace
{
// Mesh worlds with the renderer and mesh component classes as well.
class MeshComponentsTest : public MeshWorldTest
{
protected:
    // Runs ahead of the world's start so that the tests can later make renderers and mesh filters
    // by their class names.
    void BeforeStartUp() override
    {
        MeshWorldTest::BeforeStartUp();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
    }
};

class ClothTest : public MeshComponentsTest
{
protected:
    // Extends the registration chain by the test component. ProduceObject is given the same class
    // ID in MakeCloth, so the registration has to come first.
    void BeforeStartUp() override
    {
        MeshComponentsTest::BeforeStartUp();
        RegisterClassCallbacks(ClothTestComponent::kClassID, &RegisterObjectClass<ClothTestComponent>, nullptr, nullptr,
                               nullptr);
    }
    // Lets go of the kit cloths while the physics still runs, then tears the world down. Some
    // tests have released their cloth by then, so Release has to tolerate a second call.
    void TearDown() override
    {
        for (ClothTestComponent* component : components)
            component->cloth.Release();
        MeshWorldTest::TearDown();
    }

    // A cloth on a skinned renderer of a grid of cells x cells in the xz
    // plane, its row z = 0 given max distance pinned, the others free; the
    // next Create makes the kit cloth with those.
    ClothTestComponent* MakeCloth(uint32_t cells, float pinned, float free)
    {
        // The grid's positions decide what gets pinned further down, so the builder must keep
        // putting one row exactly at z = 0.
        Mesh* mesh = NewMesh("Cloth", [cells](Mesh& m) { BuildGridMesh(m, cells); });
        GameObject* gameObject = MakeObject("Cloth", Vector3f(0, 0, 0), "SkinnedMeshRenderer");
        static_cast<SkinnedMeshRenderer*>(gameObject->FindComponentExactClassID(kClassSkinnedMeshRenderer))->SetMesh(mesh);
        ClothTestComponent* component =
            static_cast<ClothTestComponent*>(ProduceObject(ClothTestComponent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->AddComponentInternal(component);
        // Registers the component for TearDown. A component that carries a live cloth and is not
        // in this list would reach the end of the world unreleased.
        components.push_back(component);
        // Each call overwrites the rest pose with the newest mesh, so Frame fits the cloth made
        // last and not an earlier one of another size.
        rest.resize(mesh->GetVertexCount());
        mesh->GetVertices(rest.data());
        // A first make sizes the coefficients for the mesh (its particles);
        // welding keeps the grid's vertices in order: particle i is vertex i.
        component->cloth.Create();
        // The loop below runs one index over both arrays, which holds only while there is one
        // coefficient per vertex.
        EXPECT_EQ(component->cloth.GetCoefficients().size(), rest.size());
        // Release drops the kit cloth but keeps the coefficients, so the distances written next
        // are still there for the test's own Create.
        component->cloth.Release();
        // The exact comparison with zero picks the pinned row. With pinned 0 and free 1, vertices
        // at z = 0 may not move and the others may stray up to 1 from their skinned position.
        for (size_t i = 0; i < rest.size(); ++i)
            component->cloth.GetCoefficients()[i].maxDistance = rest[i].z == 0.0f ? pinned : free;
        return component;
    }
    // One rendered frame: the skinned pose (the rest pose) in, the step, the read-back.
    void Frame(ClothTestComponent& component, float dt = 1.0f / 60.0f)
    {
        // The previous frame's read-back overwrote both arrays, so they are filled again. Without
        // this the cloth's own result would become the next skinned pose and the distance limits
        // would drift along with it.
        skinned = rest;
        normals.assign(rest.size(), Vector3f(0, 1, 0));
        // The raw pointers go to the physics before the step and the results come back through
        // them, so neither vector may be resized until the step below is done.
        GetIPhysics()->UpdateSkinnedCloth(&component.cloth, nullptr, skinned.data(), normals.data(), sizeof(Vector3f),
                                         false);
        // The time step is passed through the shared frame time, not as an argument, so it must be
        // set before the cloth step reads it.
        GetPhysicsFrameTime().deltaTime = dt;
        // As the player runs it: the physics' cloth step.
        UpdatePhysicsCloth();
    }

    std::vector<ClothTestComponent*> components;
    // The rest pose is the reference for the distance checks. The other two serve as input and
    // output of a frame and mean nothing before the first one.
    std::vector<Vector3f> rest, skinned, normals;
};

// A mesh collider added beside a mesh filter takes the filter's mesh.
TEST_F(MeshComponentsTest, AMeshColliderAddedBesideAMeshFilterTakesItsMesh)
{
    Mesh* mesh = NewMesh("Filtered", [](Mesh& m) { BuildCubeMesh(m); });
    GameObject* gameObject = MakeObject("Filtered", Vector3f(0, 0, 0), "MeshFilter");
    // The filter must hold its mesh before the collider is added, because the collider picks the
    // mesh up at that moment.
    static_cast<MeshFilter*>(gameObject->FindComponentExactClassID(kClassMeshFilter))->SetSharedMesh(mesh);
    AddComponentsByName(gameObject, "MeshCollider", nullptr);
    MeshCollider* collider = MeshColliderOf(gameObject);
    EXPECT_EQ(collider->GetMeshID(), mesh->GetInstanceID());
    EXPECT_FALSE(collider->GetConvex());
    ASSERT_NE(collider->GetShape(), nullptr);
    // A collider that is not convex is cooked as a triangle mesh, so this also shows that the mesh
    // went all the way into the shape and was not merely noted by ID.
    EXPECT_EQ(collider->GetShape()->getGeometryType(), kit::GeometryType::TriangleMesh);
}

// Boxes and spheres added beside a mesh renderer fit the renderer's local
// bounds; without a renderer they keep the default size.
TEST_F(MeshComponentsTest, BoxesAndSpheresAddedBesideARendererFitItsLocalBounds)
{
    // Bounds: centre (1, 1, 0), extents (2, 1, 0.5).
    Mesh* mesh = NewMesh("Slab", {Vector3f(-1, 0, -0.5f), Vector3f(3, 0, -0.5f), Vector3f(3, 2, 0.5f)}, {0, 1, 2});
    GameObject* rendered = MakeObject("Rendered", Vector3f(0, 0, 0), "MeshRenderer");
    AddComponentsByName(rendered, "MeshFilter", nullptr);
    // The mesh has to be in place before the colliders are added, since they are fitted to the
    // bounds as they are added.
    static_cast<MeshFilter*>(rendered->FindComponentExactClassID(kClassMeshFilter))->SetSharedMesh(mesh);
    AddComponentsByName(rendered, "BoxCollider", nullptr);
    AddComponentsByName(rendered, "SphereCollider", nullptr);
    BoxCollider* box = static_cast<BoxCollider*>(rendered->FindComponentExactClassID(kClassBoxCollider));
    SphereCollider* sphere = static_cast<SphereCollider*>(rendered->FindComponentExactClassID(kClassSphereCollider));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(sphere, nullptr);
    // The box size counts full edges, twice the extents: (2, 1, 0.5) becomes (4, 2, 1).
    EXPECT_EQ(box->GetSize(), Vector3f(4, 2, 1));
    EXPECT_EQ(box->GetCenter(), Vector3f(1, 1, 0));
    // The sphere takes the largest of the three extents as its radius, here the 2 along x.
    EXPECT_FLOAT_EQ(sphere->GetRadius(), 2.0f);
    EXPECT_EQ(sphere->GetCenter(), Vector3f(1, 1, 0));
    // The fitted size reaches the kit shape.
    kit::BoxGeometry geometry;
    ASSERT_NE(box->GetShape(), nullptr);
    // The kit keeps half edges, so the size (4, 2, 1) has to arrive as (2, 1, 0.5) again.
    ASSERT_TRUE(box->GetShape()->getBoxGeometry(geometry));
    EXPECT_FLOAT_EQ(geometry.halfExtents.x, 2.0f);
    EXPECT_FLOAT_EQ(geometry.halfExtents.y, 1.0f);
    EXPECT_FLOAT_EQ(geometry.halfExtents.z, 0.5f);

    GameObject* bare = MakeObject("Bare", Vector3f(5, 0, 0), "BoxCollider");
    AddComponentsByName(bare, "SphereCollider", nullptr);
    // With no bounds to fit, the box keeps edges of 1 and the sphere a radius of 0.5, so both span
    // one unit.
    EXPECT_EQ(static_cast<BoxCollider*>(bare->FindComponentExactClassID(kClassBoxCollider))->GetSize(), Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(static_cast<SphereCollider*>(bare->FindComponentExactClassID(kClassSphereCollider))->GetRadius(), 0.5f);
}

// Sends values past the limits through the setters while a kit cloth is live, so that the stored
// value, the logged message and the kit's copy can be compared.
TEST_F(ClothTest, ParametersOutOfRangeAreLoggedAndReplacedAndReachTheKit)
{
    ClothTestComponent* component = MakeCloth(2, 0.0f, 1.0f);
    Cloth& cloth = component->cloth;
    cloth.Create();
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
    kit::Cloth& kitCloth = *cloth.GetKitCloth();
    log.Clear();
    // A row names a setter call, the getter that reads the value back, the value expected and the
    // message. The solver frequency is an integer and is cast to float so that it fits the same
    // table.
    const struct
    {
        const char* name;
        void (*set)(Cloth&);
        float (*stored)(const Cloth&);
        float expected;
        const char* message; // null: none
    } cases[] = {
        {"stretching 0", [](Cloth& c) { c.SetStretchingStiffness(0.0f); }, [](const Cloth& c) { return c.GetStretchingStiffness(); }, 0.0f, "value must be greater than 0"},
        {"stretching 2", [](Cloth& c) { c.SetStretchingStiffness(2.0f); }, [](const Cloth& c) { return c.GetStretchingStiffness(); }, 1.0f, "value must be smaller than or equal to 1"},
        {"bending -1", [](Cloth& c) { c.SetBendingStiffness(-1.0f); }, [](const Cloth& c) { return c.GetBendingStiffness(); }, 0.0f, "value must be greater than or equal to 0"},
        {"bending 0.5", [](Cloth& c) { c.SetBendingStiffness(0.5f); }, [](const Cloth& c) { return c.GetBendingStiffness(); }, 0.5f, nullptr},
        {"damping 3", [](Cloth& c) { c.SetDamping(3.0f); }, [](const Cloth& c) { return c.GetDamping(); }, 1.0f, "value must be smaller than or equal to 1"},
        {"friction -2", [](Cloth& c) { c.SetFriction(-2.0f); }, [](const Cloth& c) { return c.GetFriction(); }, 0.0f, "value must be greater than or equal to 0"},
        {"mass scale -1", [](Cloth& c) { c.SetCollisionMassScale(-1.0f); }, [](const Cloth& c) { return c.GetCollisionMassScale(); }, 0.0f, "value must be greater than or equal to 0"},
        {"sleep -1", [](Cloth& c) { c.SetSleepThreshold(-1.0f); }, [](const Cloth& c) { return c.GetSleepThreshold(); }, 0.0f, "value must be greater than or equal to 0"},
        {"solver 0", [](Cloth& c) { c.SetSolverFrequency(0); }, [](const Cloth& c) { return float(c.GetSolverFrequency()); }, 1.0f, "value must be greater than or equal to 1"},
    };
    for (const auto& c : cases)
    {
        // Clearing for every row lets the check below demand exactly one entry, or none for a
        // value within range.
        log.Clear();
        c.set(cloth);
        // The comparison can be exact because 0, 0.5 and 1 are exact floats and nothing is
        // computed from them.
        EXPECT_EQ(c.stored(cloth), c.expected) << c.name;
        const std::vector<CapturedLog> entries = log.Entries();
        if (c.message == nullptr)
            EXPECT_TRUE(entries.empty()) << c.name;
        else
        {
            // This has to stop the test on a mismatch, since the next line reads the first entry.
            ASSERT_EQ(entries.size(), 1u) << c.name;
            EXPECT_EQ(entries[0].message, c.message) << c.name;
        }
    }
    // The kit still holds what the last row for each parameter set. The bending row with 0.5 comes
    // after the one with -1, so reordering the rows would change what is expected here.
    EXPECT_EQ(kitCloth.getSolverFrequency(), 1.0f);
    EXPECT_EQ(kitCloth.getStretchConfig(kit::ClothPhase::Bending).stiffness, 0.5f);
    // A stored stretching 0 reaches the kit as a positive stiffness, which it takes.
    log.Clear();
    cloth.SetStretchingStiffness(0.0f);
    EXPECT_EQ(cloth.GetStretchingStiffness(), 0.0f);
    for (kit::ClothPhase phase : {kit::ClothPhase::Vertical, kit::ClothPhase::Horizontal})
    {
        // The stored value stays 0 while the kit gets a tiny positive number, so reading the kit's
        // stiffness back would not give the user's setting.
        const float stiffness = kitCloth.getStretchConfig(phase).stiffness;
        EXPECT_GT(stiffness, 0.0f);
        EXPECT_LT(stiffness, 1e-30f);
    }
    EXPECT_EQ(log.Entries().size(), 1u);
    // Tethers follow the fixed particles of the fabric.
    EXPECT_TRUE(cloth.GetFabricHasFixedParticles());
    // Tethers tie free particles to fixed ones, so the pinned row is what makes the switch show.
    // On gives the kit a stiffness of 1, off gives 0.
    cloth.SetUseTethers(true);
    EXPECT_EQ(kitCloth.getTetherConfig().stiffness, 1.0f);
    cloth.SetUseTethers(false);
    EXPECT_EQ(kitCloth.getTetherConfig().stiffness, 0.0f);
    cloth.SetUseVirtualParticles(true);
    // The triangle list has three indices per triangle, so the count expected is one virtual
    // particle for each triangle.
    EXPECT_EQ(kitCloth.getNbVirtualParticles(), cloth.GetTriangles().size() / 3);
}

TEST_F(ClothTest, AClothNeedsARendererAndSomeFreeParticles)
{
    // Both distances are 0, so no particle is left to move. The message is expected once, which
    // means the first Create inside MakeCloth, made before the distances were set, must not log
    // it.
    ClothTestComponent* allFixed = MakeCloth(2, 0.0f, 0.0f);
    allFixed->cloth.Create();
    EXPECT_EQ(allFixed->cloth.GetKitCloth(), nullptr);
    EXPECT_EQ(log.Count("All cloth particles are fixed so the Cloth component is not initialized"), 1u);

    GameObject* bare = MakeObject("Bare", Vector3f(0, 0, 0));
    ClothTestComponent* alone =
        static_cast<ClothTestComponent*>(ProduceObject(ClothTestComponent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The component is attached to an object with no renderer, which makes Create stop before any
    // kit cloth exists.
    bare->AddComponentInternal(alone);
    components.push_back(alone);
    alone->cloth.Create();
    EXPECT_EQ(alone->cloth.GetKitCloth(), nullptr);
    EXPECT_EQ(log.Count("Cannot initialize Cloth: Missing SkinnedMeshRenderer component"), 1u);
}

// Checks that a collider used in several places gives one sphere, and that a capsule needs two
// different colliders that both exist.
TEST_F(ClothTest, SphereColliderPairsGiveUniqueSpheresAndCapsulesOfDifferentColliders)
{
    SphereCollider* a = static_cast<SphereCollider*>(
        MakeObject("A", Vector3f(1, -2, 1), "SphereCollider")->FindComponentExactClassID(kClassSphereCollider));
    SphereCollider* b = static_cast<SphereCollider*>(
        MakeObject("B", Vector3f(2, -2, 1), "SphereCollider")->FindComponentExactClassID(kClassSphereCollider));
    // In the third row b appears twice and its second partner is 0, so a and b give two spheres
    // and the first pair one capsule. In the last row no object has the second ID, so a alone
    // counts.
    const struct
    {
        const char* name;
        std::vector<ClothSphereColliderPair> pairs;
        uint32_t spheres;
        uint32_t capsules;
    } cases[] = {
        {"one collider twice", {{a->GetInstanceID(), a->GetInstanceID()}}, 1, 0},
        {"two colliders", {{a->GetInstanceID(), b->GetInstanceID()}}, 2, 1},
        {"a pair and a repeat", {{a->GetInstanceID(), b->GetInstanceID()}, {b->GetInstanceID(), 0}}, 2, 1},
        {"a dead second", {{a->GetInstanceID(), 987654}}, 1, 0},
    };
    for (const auto& c : cases)
    {
        // A new cloth for every row keeps spheres from one case out of the next.
        ClothTestComponent* component = MakeCloth(2, 0.0f, 1.0f);
        // The pairs must be set before Create, which turns them into the kit's spheres and
        // capsules.
        component->cloth.GetSphereColliders().assign(c.pairs.begin(), c.pairs.end());
        component->cloth.Create();
        ASSERT_NE(component->cloth.GetKitCloth(), nullptr) << c.name;
        EXPECT_EQ(component->cloth.GetKitCloth()->getNbCollisionSpheres(), c.spheres) << c.name;
        EXPECT_EQ(component->cloth.GetKitCloth()->getNbCollisionCapsules(), c.capsules) << c.name;
        component->cloth.Release();
    }
}

TEST_F(ClothTest, APinnedClothSagsWithinItsMaxDistancesAndItsEmptySceneIsReleased)
{
    const float freeDistance = 1.5f;
    ClothTestComponent* component = MakeCloth(4, 0.0f, freeDistance);
    Cloth& cloth = component->cloth;
    cloth.Create();
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
    ASSERT_NE(PeekClothScene(), nullptr);
    // At the default step of 1/60 s, 120 frames are two seconds, enough for the sheet to drop and
    // settle against its limits.
    for (int frame = 0; frame < 120; ++frame)
        Frame(*component);
    ASSERT_EQ(cloth.GetParticlePositions().size(), rest.size());
    // Starts at the height of the rest plane, so it moves only if some particle ends up below it.
    float lowest = 0.0f;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        const Vector3f p = skinned[i]; // read back into the skinned data
        EXPECT_EQ(p, cloth.GetParticlePositions()[i]);
        // Distance is measured from the rest position, which Frame supplies as the skinned one. A
        // free particle may reach 1.5 plus the tolerance, 1.501, and a pinned one must stay under
        // 0.001.
        const float moved = Magnitude(p - rest[i]);
        if (rest[i].z == 0.0f)
            EXPECT_LT(moved, 1e-3f) << i;
        else
            EXPECT_LE(moved, freeDistance + 1e-3f) << i;
        lowest = std::min(lowest, p.y);
        EXPECT_NEAR(Magnitude(normals[i]), 1.0f, 1e-3f) << i;
    }
    // The far rows hang well below the pinned one.
    EXPECT_LT(lowest, -0.5f);
    // Bounds follow the read-back.
    EXPECT_LT(cloth.GetBounds().m_Center.y, 0.0f);
    // A finishing update reads back at once, without a step.
    skinned = rest;
    // The positions were just reset to the rest pose, so a sagging sheet afterwards can only have
    // come from this call. The normals are optional and left out here.
    GetIPhysics()->UpdateSkinnedCloth(&cloth, nullptr, skinned.data(), nullptr, sizeof(Vector3f), true);
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(skinned[i], cloth.GetParticlePositions()[i]) << i;
    EXPECT_LT(skinned.back().y, -0.5f);

    cloth.Release();
    // The empty scene is checked after one more frame, not right after Release. That frame also
    // hands a released cloth to the update, which must accept it.
    Frame(*component);
    EXPECT_EQ(PeekClothScene(), nullptr);
}

TEST_F(ClothTest, StoppingThePhysicsLetsGoOfLiveCloths)
{
    ClothTestComponent* component = MakeCloth(2, 0.0f, 1.0f);
    component->cloth.Create();
    ASSERT_NE(component->cloth.GetKitCloth(), nullptr);
    // The physics stops while the component still holds its cloth, so the cleanup itself has to
    // clear the component's pointer, or it would dangle.
    CleanupPhysics();
    EXPECT_EQ(component->cloth.GetKitCloth(), nullptr);
    EXPECT_EQ(PeekClothScene(), nullptr);
    EXPECT_EQ(GetPhysicsAllocator().GetOutstanding(), 0) << "label 35 allocations must balance";
    // The physics has to run again before the next Create, and the fixture's teardown also expects
    // to find it running.
    InitializePhysics();
    // A cloth made again lives in a new cloth scene.
    component->cloth.Create();
    EXPECT_NE(component->cloth.GetKitCloth(), nullptr);
    EXPECT_NE(PeekClothScene(), nullptr);
}
} // namespace
