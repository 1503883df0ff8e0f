/*
 * Exercises the vehicle bookkeeping against a physics world that the base fixture sets up. The
 * fixture puts a real vehicle on a dynamic box and enters it by hand in the shared bookkeeping
 * that UpdateVehicles reads. A test then changes that bookkeeping or the vehicle's own data, calls
 * the function under test and checks what it left behind. Vehicles are freed and their entries
 * cleared before the base fixture tears the world down.
 */
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"
#include "Runtime/Physics/Vehicles.h"

namespace
{
class VehicleTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        MakeManager();
    }
    void TearDown() override
    {
        // The entries point at actors of this world and at this fixture's results array, so they
        // must not outlast either. The loop expects no null slot.
        VehicleBookkeeping& v = GetVehicleBookkeeping();
        for (kit::VehicleWheels* vehicle : v.vehicles)
            vehicle->free();
        v.vehicles.clear();
        v.wheelQueryResults.clear();
        if (sim != nullptr)
            sim->free();
        PhysicsWorldTest::TearDown();
    }
    // Use this once per test: sim keeps only the latest allocation, and a second call would
    // reassign results, whose storage the first entry still points to. Sharing that storage lets a
    // test set a wheel's result directly.
    kit::VehicleWheels* AddVehicle(uint32_t wheels)
    {
        kit::RigidDynamic* body = AddDynamicBox(kit::Vec3(0, 2, 0), kit::Vec3(1, 0.25f, 2), 0);
        sim = kit::VehicleWheelsSimData::allocate(wheels);
        kit::VehicleWheels* vehicle = kit::VehicleWheels::create(*body, *sim);
        results.assign(wheels, kit::WheelQueryResult());
        VehicleBookkeeping& v = GetVehicleBookkeeping();
        v.vehicles.push_back(vehicle);
        v.wheelQueryResults.push_back({results.data(), wheels});
        v.requiredWheelCount += wheels;
        return vehicle;
    }
    kit::VehicleWheelsSimData* sim = nullptr;
    std::vector<kit::WheelQueryResult> results;
};

TEST_F(VehicleTest, MarkingTwiceKeepsOneEntryAndTheNextUpdateTagsShapesAndWheelsOnce)
{
    kit::VehicleWheels* vehicle = AddVehicle(4);
    MarkVehicleDirty(0);
    MarkVehicleDirty(0);
    MarkVehicleDirty(300); // past the first 256 bits
    MarkVehicleDirty(300);
    VehicleBookkeeping& v = GetVehicleBookkeeping();
    EXPECT_EQ((std::vector<uint32_t>{0, 300}), v.dirtyVehicles);

    kit::Shape* shape = nullptr;
    vehicle->getRigidDynamicActor()->getShapes(&shape, 1);
    kit::FilterData query = shape->getQueryFilterData();
    query.word2 = 0x5;
    shape->setQueryFilterData(query);
    // Number 300 has no vehicle behind it, so its mark is dropped without tagging anything.
    // Vehicle 0 gets 0 + 1 in the upper 16 bits and the lower 0x5 survives, giving 0x10005.
    UpdateVehicles(0.02f);
    EXPECT_TRUE(v.dirtyVehicles.empty());
    EXPECT_EQ((1u << 16) | 0x5u, shape->getQueryFilterData().word2);
    for (uint32_t wheel = 0; wheel < 4; ++wheel)
        EXPECT_EQ(1u << 16, vehicle->simData().getSceneQueryFilterData(wheel).word2 & 0xFFFF0000u);
    // Not dirty any more: a second update leaves the tag as it is.
    query = shape->getQueryFilterData();
    // This write also wipes the tag. Were vehicle 0 still marked, the update would restore it and
    // word2 would read 0x10007.
    query.word2 = 0x7;
    shape->setQueryFilterData(query);
    UpdateVehicles(0.02f);
    EXPECT_EQ(0x7u, shape->getQueryFilterData().word2);
}

TEST_F(VehicleTest, WithoutVehiclesTheBlockStillGrowsToTheRequiredCountPlusSlack)
{
    VehicleBookkeeping& v = GetVehicleBookkeeping();
    MarkVehicleDirty(3);
    // The update asks for 200 + 32 = 232 entries, before it returns early for the empty vehicle
    // list. The later 100 fits in that block.
    v.requiredWheelCount = 200;
    UpdateVehicles(0.02f);
    EXPECT_TRUE(v.dirtyVehicles.empty());
    ASSERT_NE(v.raycastBlock, nullptr);
    EXPECT_EQ(232u, v.raycastBlock->capacity);
    EXPECT_NE(v.batchQuery, nullptr);
    EXPECT_EQ(232u, v.batchQuery->getDesc().maxRaycastsPerExecute);
    v.requiredWheelCount = 100;
    UpdateVehicles(0.02f);
    EXPECT_EQ(232u, v.raycastBlock->capacity) << "the block never shrinks";
}

TEST_F(VehicleTest, WheelsOnOneSideOfTheBodyShareItsMassEvenly)
{
    kit::VehicleWheels* vehicle = AddVehicle(3);
    // All wheels lie at positive x, so their moments about the origin can cancel only with a
    // negative mass. That triggers the fallback of 1500 / 3 = 500 each.
    const float xs[3] = {1, 2, 10};
    for (uint32_t wheel = 0; wheel < 3; ++wheel)
        vehicle->simData().setWheelCentreOffset(wheel, kit::Vec3(xs[wheel], -0.5f, 0));
    UpdateVehicleSprungMasses(*vehicle, 1500.0f);
    for (uint32_t wheel = 0; wheel < 3; ++wheel)
        EXPECT_FLOAT_EQ(500.0f, vehicle->simData().getSuspensionData(wheel).sprungMass) << wheel;

    // A layout that can balance keeps the computed masses.
    const kit::Vec3 corners[3] = {{-1, -0.5f, 1}, {1, -0.5f, 1}, {0, -0.5f, -1}};
    // Balance along z puts 750 on the wheel at z = -1 and 750 on the pair at z = 1, which balance
    // along x splits into 375 each.
    for (uint32_t wheel = 0; wheel < 3; ++wheel)
        vehicle->simData().setWheelCentreOffset(wheel, corners[wheel]);
    UpdateVehicleSprungMasses(*vehicle, 1500.0f);
    EXPECT_NEAR(375.0f, vehicle->simData().getSuspensionData(0).sprungMass, 0.5f);
    EXPECT_NEAR(375.0f, vehicle->simData().getSuspensionData(1).sprungMass, 0.5f);
    EXPECT_NEAR(750.0f, vehicle->simData().getSuspensionData(2).sprungMass, 0.5f);
}

TEST_F(VehicleTest, WheelRaycastPreFilterRefusesItsOwnVehicleTriggersAndIgnoredPairs)
{
    manager->m_LayerCollisionMatrix[4] &= ~(1u << 6);
    Collider& ground = NewDetachedCollider();
    Collider& trigger = NewDetachedCollider();
    Collider& ignored = NewDetachedCollider();
    Collider& wheel = NewDetachedCollider();
    trigger.SetIsTriggerFlag(true);
    wheel.AddIgnoredCollider(&ignored);
    auto with = [](kit::FilterData data, const Collider* collider) {
        SetColliderPointer(data, collider);
        return data;
    };
    struct Case
    {
        const char* name;
        kit::FilterData query, object;
        kit::QueryHitType expected;
    };
    // A tag is the vehicle number plus one, so this ray belongs to vehicle 2, as does an object
    // with 3 in its upper half.
    const kit::FilterData ray = with(kit::FilterData(4, 0, 3u << 16, 0), &wheel);
    // Read the refused rows against the ground row, which blocks. In the detection off row 0x10
    // decides, since 2 alone still blocks for another vehicle.
    const Case cases[] = {
        {"ground", ray, with(kit::FilterData(4, 0, 1, 0), &ground), kit::QueryHitType::Block},
        {"own vehicle", ray, with(kit::FilterData(4, 0, (3u << 16) | 2, 0), &ground), kit::QueryHitType::None},
        {"other vehicle", ray, with(kit::FilterData(4, 0, (5u << 16) | 2, 0), &ground), kit::QueryHitType::Block},
        {"ray without collider", kit::FilterData(4, 0, 3u << 16, 0), with(kit::FilterData(4, 0, 1, 0), &ground),
         kit::QueryHitType::None},
        {"trigger", ray, with(kit::FilterData(4, 0, 1, 0), &trigger), kit::QueryHitType::None},
        {"detection off", ray, with(kit::FilterData(4, 0, 2 | 0x10, 0), &ground), kit::QueryHitType::None},
        {"ignored layers", ray, with(kit::FilterData(6, 0, 1, 0), &ground), kit::QueryHitType::None},
        {"ignored collider", ray, with(kit::FilterData(4, 0, 1, 0), &ignored), kit::QueryHitType::None},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint16_t flags = 0;
        EXPECT_EQ(c.expected, WheelRaycastPreFilter(c.query, c.object, nullptr, 0, flags));
    }
}

TEST_F(VehicleTest, ARemovedColliderIsNeverReadThroughAWheelResult)
{
    AddVehicle(2);
    kit::RigidStatic* ground = AddStaticBox(kit::Vec3(0, 0, 0), kit::Vec3(5, 0.5f, 5), 0);
    kit::Shape* shape = nullptr;
    ground->getShapes(&shape, 1);
    // Wheel 1 is grounded but never given this shape, to show that results not naming it are left
    // alone.
    results[0].tireContactShape = shape;
    results[0].tireContactActor = ground;
    results[0].isInAir = false;
    results[1].isInAir = false;
    ClearWheelContactsWith(shape);
    EXPECT_EQ(nullptr, results[0].tireContactShape);
    EXPECT_EQ(nullptr, results[0].tireContactActor);
    EXPECT_TRUE(results[0].isInAir);
    EXPECT_FALSE(results[1].isInAir);
}
} // namespace
