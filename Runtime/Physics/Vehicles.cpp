/*
 * Runs the vehicle step and shares a body's mass among its wheels. UpdateVehicles first writes
 * pending vehicle numbers into filter data, then makes sure the raycast block is large enough,
 * casts the suspension rays and finally moves the vehicles with the hits. Vehicles and their wheel
 * results live in the shared bookkeeping and are matched by index, so both lists must keep the
 * same order.
 */
#include "Runtime/Physics/Vehicles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Physics/PhysicsModule.h"

namespace
{
constexpr uint32_t kShapeBatch = 8;
constexpr uint32_t kBlockSlack = 32;
constexpr float kMinSprungMass = 1e-5f;

// Replaces the upper half of word2 and keeps the lower one: vehicle 2 turns 0x00050010 into
// 0x00030010. Adding one keeps 0 free for untagged data, which limits vehicle numbers to 65534.
uint32_t Tagged(uint32_t word2, uint32_t vehicle)
{
    return ((vehicle + 1) << 16) | (word2 & 0xFFFF);
}

void TagVehicle(kit::VehicleWheels& vehicle, uint32_t number)
{
    kit::RigidDynamic* actor = vehicle.getRigidDynamicActor();
    const uint32_t shapeCount = actor->getNbShapes();
    kit::Shape* shapes[kShapeBatch];
    for (uint32_t start = 0; start < shapeCount; start += kShapeBatch)
    {
        const uint32_t count = actor->getShapes(shapes, kShapeBatch, start);
        for (uint32_t i = 0; i < count; ++i)
        {
            kit::FilterData data = shapes[i]->getQueryFilterData();
            data.word2 = Tagged(data.word2, number);
            shapes[i]->setQueryFilterData(data);
        }
    }
    kit::VehicleWheelsSimData& sim = vehicle.simData();
    for (uint32_t wheel = 0; wheel < sim.getNbWheels(); ++wheel)
    {
        kit::FilterData data = sim.getSceneQueryFilterData(wheel);
        data.word2 = Tagged(data.word2, number);
        sim.setSceneQueryFilterData(wheel, data);
    }
}
} // namespace

void UpdateVehicles(float dt)
{
    kit::Scene* scene = GetPhysicsScene();
    // Leaving here keeps the dirty marks for a later update.
    if (GetPhysicsSDK() == nullptr || scene == nullptr)
        return;
    VehicleBookkeeping& v = GetVehicleBookkeeping();
    for (uint32_t number : v.dirtyVehicles)
    {
        const uint32_t mask = 1u << (number % 32);
        // The range test must come first, as it guards the array access. A repeated number is
        // skipped because its bit is already cleared.
        if (number >= v.dirtyBitCount || !(v.dirtyBits[number / 32] & mask))
            continue;
        v.dirtyBits[number / 32] &= ~mask;
        if (number < v.vehicles.size() && v.vehicles[number] != nullptr)
            TagVehicle(*v.vehicles[number], number);
    }
    v.dirtyVehicles.clear();
    if (v.dirtyBits != nullptr)
        std::memset(v.dirtyBits, 0, v.dirtyWordCount * sizeof(uint32_t));

    if (v.raycastBlock == nullptr || v.raycastBlock->capacity < v.requiredWheelCount)
        ReplaceWheelRaycastBlock(v.requiredWheelCount + kBlockSlack);
    if (v.vehicles.empty() || v.raycastBlock == nullptr)
        return;

    kit::VehicleSuspensionRaycasts(v.batchQuery, uint32_t(v.vehicles.size()), v.vehicles.data(),
                                   v.raycastBlock->capacity, v.raycastBlock->results, nullptr);
    // These are only views: the update writes each wheel's result into the arrays the bookkeeping
    // points to.
    std::vector<kit::VehicleWheelQueryResult> results(v.wheelQueryResults.size());
    for (size_t i = 0; i < results.size(); ++i)
    {
        results[i].wheelQueryResults = v.wheelQueryResults[i].results;
        results[i].nbWheelQueryResults = v.wheelQueryResults[i].wheelCount;
    }
    kit::VehicleUpdates(dt, scene->getGravity(), *v.frictionPairs, uint32_t(v.vehicles.size()), v.vehicles.data(),
                        results.data(), nullptr);
}

void UpdateVehicleSprungMasses(kit::VehicleWheels& vehicle, float totalMass)
{
    kit::VehicleWheelsSimData& sim = vehicle.simData();
    std::vector<kit::Vec3> offsets;
    std::vector<uint32_t> wheels;
    for (uint32_t wheel = 0; wheel < sim.getNbWheels(); ++wheel)
    {
        if (sim.getIsWheelDisabled(wheel))
            continue;
        // Disabled wheels leave gaps, so wheels maps a packed index back: with wheel 1 of 4
        // disabled, entry 1 is wheel 2.
        offsets.push_back(sim.getWheelCentreOffset(wheel));
        wheels.push_back(wheel);
    }
    if (wheels.empty())
        return;
    std::vector<float> masses(wheels.size(), 0.0f);
    kit::VehicleComputeSprungMasses(uint32_t(wheels.size()), offsets.data(), kit::Vec3(0, 0, 0), totalMass, 1,
                                    masses.data());
    // One negative mass discards the whole answer, because replacing it alone would change the
    // total.
    if (std::any_of(masses.begin(), masses.end(), [](float m) { return m < 0.0f; }))
        std::fill(masses.begin(), masses.end(), totalMass / float(wheels.size()));
    for (size_t i = 0; i < wheels.size(); ++i)
    {
        kit::VehicleSuspensionData suspension = sim.getSuspensionData(wheels[i]);
        // A computed mass of exactly 0 passes the test above and is raised here, so the stored
        // value stays positive.
        suspension.sprungMass = std::max(masses[i], kMinSprungMass);
        sim.setSuspensionData(wheels[i], suspension);
    }
}
