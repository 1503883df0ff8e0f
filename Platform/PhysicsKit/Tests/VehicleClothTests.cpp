// The controller manager, the vehicle bookkeeping and the cloth solver.
#include <array>
#include <cmath>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKitCloth.h"
#include "Platform/PhysicsKit/PhysicsKitVehicles.h"
#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
using kit::Vec3;

// Opens the vehicle SDK after the base SetUp, which provides physics, and closes it before the
// base TearDown, because the SDK keeps a pointer to that object. The close also matters to the
// next test: InitVehicleSDK refuses to run while an earlier pointer is still set.
class Vehicles : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        ASSERT_TRUE(kit::InitVehicleSDK(*physics));
    }
    void TearDown() override
    {
        kit::CloseVehicleSDK();
        KitFixture::TearDown();
    }
};

TEST_F(Vehicles, ControllerManagerKeepsItsScene)
{
    kit::ControllerManager* manager = kit::CreateControllerManager(*scene);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(&manager->getScene(), scene);
    EXPECT_EQ(errors.count(), 0u);
    manager->release();
}

// Checks the conditions the solver promises, not fixed masses, so it holds for any centre. For the
// centre at z = 0.5 the front pair must carry 800 and the rear pair 400, since 1.5 * (800 - 400) =
// 600 = 0.5 * 1200. The 1 passed as gravity direction selects Y, so the balance is taken over X
// and Z and the centre's height of 0.3 plays no part.
TEST_F(Vehicles, SprungMassesSumToTheMassAndBalanceAboutTheCentre)
{
    const Vec3 wheels[] = {{-1, 0, 1.5f}, {1, 0, 1.5f}, {-1, 0, -1.5f}, {1, 0, -1.5f}};
    for (const Vec3& centre : {Vec3(0, 0, 0), Vec3(0, 0.3f, 0.5f), Vec3(0.2f, 0, -0.4f)})
    {
        // The z value differs in all three cases, so it is enough to identify the failing one.
        SCOPED_TRACE(centre.z);
        float masses[4];
        ASSERT_TRUE(kit::VehicleComputeSprungMasses(4, wheels, centre, 1200, 1, masses));
        float sum = 0, momentX = 0, momentZ = 0;
        for (int i = 0; i < 4; ++i)
        {
            sum += masses[i];
            momentX += masses[i] * (wheels[i].x - centre.x);
            momentZ += masses[i] * (wheels[i].z - centre.z);
        }
        EXPECT_NEAR(sum, 1200, 1e-2f);
        EXPECT_NEAR(momentX, 0, 1e-2f);
        EXPECT_NEAR(momentZ, 0, 1e-2f);
        // A centre midway between the wheels leaves the equal shares unchanged: 1200 / 4 = 300.
        if (centre.z == 0 && centre.x == 0)
        {
            for (float m : masses)
                EXPECT_NEAR(m, 300, 1e-3f);
        }
    }
    // Two wheels in a line balance along it only.
    const Vec3 line[] = {{0, 0, 1}, {0, 0, -1}};
    float two[2];
    ASSERT_TRUE(kit::VehicleComputeSprungMasses(2, line, Vec3(0, 0, 0.5f), 100, 1, two));
    // Distances from the centre at z = 0.5 are 0.5 and -1.5, so 75 * 0.5 - 25 * 1.5 = 0.
    EXPECT_NEAR(two[0], 75, 1e-3f);
    EXPECT_NEAR(two[1], 25, 1e-3f);
    EXPECT_FALSE(kit::VehicleComputeSprungMasses(0, line, Vec3(), 100, 1, two));
}

// Runs the calls in the order they depend on each other: fill the wheel data, create the vehicle,
// cast the rays, then let VehicleUpdates turn the hits into wheel results.
TEST_F(Vehicles, SuspensionRaycastsFindTheGroundAndSkipTheirOwnShapes)
{
    kit::RigidStatic* ground = addStatic(kit::BoxGeometry(20, 0.5f, 20), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* car = addDynamic(kit::BoxGeometry(1, 0.25f, 2), Vec3(0, 0.8f, 0));
    // The car's own shape and the wheel rays carry the same tag.
    firstShape(car)->setQueryFilterData(kit::FilterData(0, 0, 1u << 16, 0));
    kit::VehicleWheelsSimData* sim = kit::VehicleWheelsSimData::allocate(2);
    for (uint32_t w = 0; w < 2; ++w)
    {
        sim->setWheelCentreOffset(w, Vec3(w ? 0.8f : -0.8f, -0.3f, 1.5f));
        kit::VehicleSuspensionData s;
        s.maxCompression = 0.2f;
        s.maxDroop = 0.2f;
        sim->setSuspensionData(w, s);
        kit::VehicleWheelData wheel;
        wheel.radius = 0.4f;
        sim->setWheelData(w, wheel);
        sim->setSceneQueryFilterData(w, kit::FilterData(0, 0, 1u << 16, 0));
    }
    // Wheel 1 is disabled before the vehicle is created, so the flag has to survive the copy made
    // by create.
    sim->disableWheel(1);
    kit::VehicleWheels* vehicle = kit::VehicleWheels::create(*car, *sim);
    // Freed at once because the vehicle holds its own copy of the wheel data.
    sim->free();
    std::array<kit::RaycastQueryResult, 4> results;
    kit::BatchQueryDesc desc(4, 0, 0);
    // Must be the same buffer that is passed to VehicleSuspensionRaycasts, which refuses any
    // other. It has room for four hits, of which the two wheels use the first two.
    desc.raycastResultBuffer = results.data();
    // Compares the upper halves of word2: 1 << 16 shifted back gives 1 for both the ray and the
    // car, so the car is skipped. The ground was given no tag and blocks the ray.
    desc.preFilterShader = [](kit::FilterData q, kit::FilterData o, const void*, uint32_t, uint16_t&) {
        return (q.word2 >> 16) == (o.word2 >> 16) ? kit::QueryHitType::None : kit::QueryHitType::Block;
    };
    kit::BatchQuery* batch = scene->createBatchQuery(desc);
    kit::VehicleWheels* list[] = {vehicle};
    kit::VehicleSuspensionRaycasts(batch, 1, list, 4, results.data());
    kit::VehicleDrivableSurfaceToTireFrictionPairs* friction = kit::VehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
    const kit::Material* none = nullptr;
    kit::VehicleDrivableSurfaceType type;
    friction->setup(1, 1, &none, &type);
    std::array<kit::WheelQueryResult, 2> wheels;
    kit::VehicleWheelQueryResult out{wheels.data(), 2};
    // Reads the hits stored by the raycast call above; without that call both wheels would be
    // reported in the air.
    kit::VehicleUpdates(0.02f, scene->getGravity(), *friction, 1, list, &out);
    EXPECT_FALSE(wheels[0].isInAir);
    EXPECT_EQ(wheels[0].tireContactShape, firstShape(ground));
    EXPECT_NEAR(wheels[0].tireContactPoint.y, 0.0f, 1e-4f);
    // The ray starts inside the car's own box at 0.7 (wheel centre 0.5 plus
    // the compression 0.2) and meets the ground at 0: with its radius of
    // 0.4 the wheel droops 0.1 below its rest.
    EXPECT_NEAR(wheels[0].suspJounce, -0.1f, 1e-4f);
    EXPECT_TRUE(wheels[1].isInAir) << "a disabled wheel touches nothing";
    EXPECT_EQ(wheels[1].tireContactShape, nullptr);
    friction->release();
    batch->release();
    vehicle->free();
}

// Builds the sheet shared by both cloth tests. The particle and triangle arrays are members so
// that a test can still read the rest positions after the cloth has been made.
class ClothSolver : public KitFixture
{
protected:
    // A 6 × 6 sheet in the XZ plane, its first row fixed.
    kit::Cloth* makeSheet(kit::ClothFabric*& fabric, float spacing = 0.2f)
    {
        // Particle (x, z) has index z * 6 + x, which the tests rely on: 0 to 5 are the fixed row
        // and 35 is the far corner. The arrays are appended to and not cleared, so one call per
        // test is assumed.
        const int n = 6;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                particles.push_back({Vec3(x * spacing, 0, z * spacing), z == 0 ? 0.0f : 1.0f});
        for (int z = 0; z + 1 < n; ++z)
            for (int x = 0; x + 1 < n; ++x)
            {
                uint32_t i = uint32_t(z * n + x);
                // Splits each cell into two triangles along one diagonal. For i = 0 they are (0,
                // 1, 6) and (1, 7, 6); the 25 cells make 50 triangles.
                uint32_t quad[] = {i, i + 1, i + n, i + 1, i + n + 1, i + n};
                triangles.insert(triangles.end(), quad, quad + 6);
            }
        kit::ClothFabricDesc desc;
        desc.particles = particles.data();
        desc.nbParticles = uint32_t(particles.size());
        desc.triangles = triangles.data();
        desc.nbTriangles = uint32_t(triangles.size() / 3);
        fabric = physics->createClothFabric(desc);
        kit::Cloth* cloth = physics->createCloth(kit::Transform(Vec3(0, 2, 0)), *fabric, particles.data(), 0);
        cloth->setSolverFrequency(240);
        scene->addCloth(*cloth);
        return cloth;
    }
    std::vector<kit::ClothParticle> particles;
    std::vector<uint32_t> triangles;
};

TEST_F(ClothSolver, SheetHangsFromItsFixedRowWithoutStretching)
{
    kit::ClothFabric* fabric = nullptr;
    kit::Cloth* cloth = makeSheet(fabric);
    // Thirty edges along the rows, thirty across them and one diagonal for each of the 25 cells:
    // 85 in all.
    EXPECT_EQ(fabric->getNbStretchEdges(), 5u * 6 * 2 + 25u);
    // Damped, the swinging sheet comes to hang.
    cloth->setDampingCoefficient(Vec3(0.01f, 0.01f, 0.01f));
    step(0.02f, 150);
    // Positions are in the cloth's own frame, whose origin is at world height 2. The fixed row
    // therefore reads y = 0 here, while the world bounds below top out at 2.
    const kit::ClothParticle* p = cloth->getParticles();
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(p[x].pos.y, 0.0f) << "fixed particles stay";
    // Five spacings of 0.2 make the sheet 1.0 long, so the free edge should hang near y = -1 and
    // directly below the fixed row at z = 0.
    EXPECT_LT(p[35].pos.y, -0.9f) << "the free edge hangs down";
    EXPECT_NEAR(p[35].pos.z, 0.0f, 0.1f);
    // Vertical neighbours keep close to their rest distance.
    for (int z = 0; z + 1 < 6; ++z)
    {
        Vec3 a = p[z * 6 + 2].pos, b = p[(z + 1) * 6 + 2].pos;
        float d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        EXPECT_NEAR(d, 0.2f, 0.03f);
    }
    kit::Bounds3 b = cloth->getWorldBounds(1.0f);
    EXPECT_NEAR(b.maximum.y, 2.0f, 1e-4f);
    cloth->release();
    fabric->release();
}

TEST_F(ClothSolver, CollisionCapsuleAndMotionConstraintsHold)
{
    kit::ClothFabric* fabric = nullptr;
    kit::Cloth* cloth = makeSheet(fabric);
    // A capsule across the sheet half a metre below it, in the cloth frame.
    const kit::ClothSphere spheres[] = {{Vec3(-1, -0.6f, 0.5f), 0.2f}, {Vec3(2, -0.6f, 0.5f), 0.2f}};
    // The two spheres are the ends of a capsule along X from -1 to 2. The sheet spans 0 to 1, so
    // the rounded ends play no part and the distance check below needs just y and z.
    cloth->setCollisionSpheres(spheres, 2);
    cloth->addCollisionCapsule(0, 1);
    std::vector<kit::ClothSphere> motion(36);
    // One sphere per particle, centred on its rest position. The huge radius leaves a particle
    // free in practice; the zero radius leaves particle 35 nowhere to go.
    for (int i = 0; i < 36; ++i)
        motion[size_t(i)] = {particles[size_t(i)].pos, i == 35 ? 0.0f : 3.4e38f};
    cloth->setMotionConstraints(motion.data());
    step(0.02f, 100);
    const kit::ClothParticle* p = cloth->getParticles();
    for (int i = 0; i < 36; ++i)
    {
        float dy = p[i].pos.y + 0.6f, dz = p[i].pos.z - 0.5f;
        EXPECT_GE(std::sqrt(dy * dy + dz * dz), 0.2f - 1e-3f) << "particle " << i << " inside the capsule";
    }
    EXPECT_NEAR(p[35].pos.y, 0.0f, 1e-5f) << "a zero-radius motion constraint pins its particle";
    EXPECT_EQ(cloth->getNbCollisionCapsules(), 1u);
    // Starts the count afresh, so the three errors belong to the three bad calls that follow: a
    // sphere index past the two that exist, a friction of 2 and a frequency of 0. A refused call
    // must keep the old value, hence 240 again.
    errors.clear();
    cloth->addCollisionCapsule(0, 5);
    cloth->setFrictionCoefficient(2);
    cloth->setSolverFrequency(0);
    EXPECT_EQ(errors.count(), 3u);
    EXPECT_EQ(cloth->getSolverFrequency(), 240.0f);
    cloth->release();
    fabric->release();
}
} // namespace kittest
