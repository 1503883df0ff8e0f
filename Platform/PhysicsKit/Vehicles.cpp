// Controller manager and vehicle bookkeeping.
#include <cmath>
#include <cstring>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"
#include "Platform/PhysicsKit/PhysicsKitVehicles.h"

namespace kit
{
// ---- Controllers ---------------------------------------------------------------

ControllerManager* CreateControllerManager(Scene& scene) { return new ControllerManager(scene); }

// The manager comes from new in CreateControllerManager and deletes itself here, so the pointer is
// dead after the call.
void ControllerManager::release() { delete this; }

// ---- Vehicle SDK ---------------------------------------------------------------------

namespace
{
// Set by InitVehicleSDK, cleared by CloseVehicleSDK and tested by VehicleWheels::create. The
// Physics object is borrowed, not owned, so the SDK should be closed before that object is
// released.
Physics* g_VehiclePhysics = nullptr;
} // namespace

// A second call without a close in between is refused and leaves the first Physics in place, even
// when the same object is passed.
bool InitVehicleSDK(Physics& physics, void*)
{
    if (g_VehiclePhysics)
    {
        KIT_ERROR(kErrorInvalidOperation, "InitVehicleSDK: already initialised");
        return false;
    }
    g_VehiclePhysics = &physics;
    return true;
}

// Can be called repeatedly or without a prior init. Vehicles that already exist are not touched
// and still have to be freed by their owner.
void CloseVehicleSDK(void*) { g_VehiclePhysics = nullptr; }

// ---- Wheel simulation data -------------------------------------------------------------

VehicleWheelsSimData* VehicleWheelsSimData::allocate(uint32_t nbWheels)
{
    // Returns null outside 1 to 20 wheels, the same upper limit that VehicleComputeSprungMasses
    // applies.
    if (nbWheels < 1 || nbWheels > 20)
    {
        KIT_ERROR(kErrorInvalidParameter, "VehicleWheelsSimData::allocate: %u wheels (1 to 20)", nbWheels);
        return nullptr;
    }
    VehicleWheelsSimData* d = new VehicleWheelsSimData();
    d->m_Count = nbWheels;
    // KitAlloc hands back raw memory, so the loop below constructs each Wheel in place. Without it
    // the fields would hold garbage instead of their defaults.
    d->m_Wheels = static_cast<Wheel*>(KitAlloc(sizeof(Wheel) * nbWheels, "wheels"));
    for (uint32_t i = 0; i < nbWheels; ++i)
        new (&d->m_Wheels[i]) Wheel();
    return d;
}

// Returns the wheel array without running Wheel destructors, so Wheel must not gain members that
// own something. The object itself is gone afterwards.
void VehicleWheelsSimData::free()
{
    KitFree(m_Wheels);
    delete this;
}

// The shared bounds guard of the accessors. On a bad index it logs the caller's name; setters then
// change nothing and getters hand back a default value.
bool VehicleWheelsSimData::check(uint32_t wheel, const char* what) const
{
    if (wheel < m_Count)
        return true;
    KIT_ERROR(kErrorInvalidParameter, "VehicleWheelsSimData::%s: wheel %u past the count %u", what, wheel, m_Count);
    return false;
}

void VehicleWheelsSimData::setSuspensionData(uint32_t w, const VehicleSuspensionData& d)
{
    if (!check(w, "setSuspensionData"))
        return;
    // The comparisons are written as !(x >= 0) so that NaN, for which every comparison is false,
    // is rejected along with negative values. Infinity would pass them, hence the separate finite
    // checks. The Vec3 is just a way to test three floats at once. The data is stored whole or not
    // at all.
    if (!IsFinite(Vec3(d.springStrength, d.springDamperRate, d.sprungMass)) || !(d.maxCompression >= 0) ||
        !(d.maxDroop >= 0) || !(d.sprungMass >= 0) || !std::isfinite(d.maxCompression) || !std::isfinite(d.maxDroop))
        return KIT_ERROR(kErrorInvalidParameter, "setSuspensionData: invalid values for wheel %u", w);
    m_Wheels[w].suspension = d;
}

VehicleSuspensionData VehicleWheelsSimData::getSuspensionData(uint32_t w) const
{
    return check(w, "getSuspensionData") ? m_Wheels[w].suspension : VehicleSuspensionData();
}

void VehicleWheelsSimData::setWheelData(uint32_t w, const VehicleWheelData& d)
{
    if (!check(w, "setWheelData"))
        return;
    // Written as !(radius > 0) so that zero, negative values and NaN all fail; the second test
    // catches infinity.
    if (!(d.radius > 0) || !std::isfinite(d.radius))
        return KIT_ERROR(kErrorInvalidParameter, "setWheelData: invalid radius %g", d.radius);
    m_Wheels[w].wheel = d;
}

VehicleWheelData VehicleWheelsSimData::getWheelData(uint32_t w) const
{
    return check(w, "getWheelData") ? m_Wheels[w].wheel : VehicleWheelData();
}

void VehicleWheelsSimData::setSuspTravelDirection(uint32_t w, const Vec3& d)
{
    if (!check(w, "setSuspTravelDirection"))
        return;
    // Compares the squared length, which saves a root: (0, -1.1, 0) gives 1.21 and is refused. The
    // finite check is needed as well, because a NaN length would make the comparison false and
    // slip through. The vector is stored as given, not normalised, and the suspension code
    // multiplies it by distances as a unit vector.
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!IsFinite(d) || std::fabs(len2 - 1) > 1e-3f)
        return KIT_ERROR(kErrorInvalidParameter, "setSuspTravelDirection: not a unit direction");
    m_Wheels[w].travelDirection = d;
}

Vec3 VehicleWheelsSimData::getSuspTravelDirection(uint32_t w) const
{
    return check(w, "getSuspTravelDirection") ? m_Wheels[w].travelDirection : Vec3();
}

// Generates a setter and getter pair for one offset field. #Set and #Get turn the method names
// into text, so errors name the accessor that was called. Any finite vector is accepted.
#define KIT_WHEEL_VECTOR(Set, Get, field)                                                                       \
    void VehicleWheelsSimData::Set(uint32_t w, const Vec3& v)                                                  \
    {                                                                                                          \
        if (!check(w, #Set))                                                                                   \
            return;                                                                                            \
        if (!IsFinite(v))                                                                                      \
            return KIT_ERROR(kErrorInvalidParameter, #Set ": non-finite offset");                              \
        m_Wheels[w].field = v;                                                                                 \
    }                                                                                                          \
    Vec3 VehicleWheelsSimData::Get(uint32_t w) const { return check(w, #Get) ? m_Wheels[w].field : Vec3(); }

KIT_WHEEL_VECTOR(setWheelCentreOffset, getWheelCentreOffset, centreOffset)
KIT_WHEEL_VECTOR(setSuspForceAppPointOffset, getSuspForceAppPointOffset, suspForcePoint)
KIT_WHEEL_VECTOR(setTireForceAppPointOffset, getTireForceAppPointOffset, tireForcePoint)

void VehicleWheelsSimData::setSceneQueryFilterData(uint32_t w, const FilterData& d)
{
    if (check(w, "setSceneQueryFilterData"))
        m_Wheels[w].queryFilter = d;
}

// A bad index logs an error and yields a default FilterData.
FilterData VehicleWheelsSimData::getSceneQueryFilterData(uint32_t w) const
{
    return check(w, "getSceneQueryFilterData") ? m_Wheels[w].queryFilter : FilterData();
}

// Marks the wheel but keeps its slot, so the indices of the other wheels do not shift. The raycast
// and update passes both look at this flag.
void VehicleWheelsSimData::disableWheel(uint32_t w)
{
    if (check(w, "disableWheel"))
        m_Wheels[w].disabled = true;
}

// A bad index logs an error and reads as not disabled.
bool VehicleWheelsSimData::getIsWheelDisabled(uint32_t w) const
{
    return check(w, "getIsWheelDisabled") && m_Wheels[w].disabled;
}

// ---- Vehicles ---------------------------------------------------------------------------

VehicleWheels* VehicleWheels::create(RigidDynamic& actor, const VehicleWheelsSimData& simData)
{
    // Checked before anything is allocated, so the refusal has nothing to clean up.
    if (!g_VehiclePhysics)
    {
        KIT_ERROR(kErrorInvalidOperation, "VehicleWheels::create: the vehicle SDK is not initialised");
        return nullptr;
    }
    VehicleWheels* v = new VehicleWheels();
    // The actor is borrowed: it has to outlive the vehicle, and free does not release it.
    v->m_Actor = &actor;
    v->m_Sim = VehicleWheelsSimData::allocate(simData.getNbWheels());
    // Copies wheel by wheel through the public accessors, so the values pass the same checks again
    // and the caller may free simData as soon as create returns.
    for (uint32_t i = 0; i < simData.getNbWheels(); ++i)
    {
        v->m_Sim->setSuspensionData(i, simData.getSuspensionData(i));
        v->m_Sim->setWheelData(i, simData.getWheelData(i));
        v->m_Sim->setSuspTravelDirection(i, simData.getSuspTravelDirection(i));
        v->m_Sim->setWheelCentreOffset(i, simData.getWheelCentreOffset(i));
        v->m_Sim->setSuspForceAppPointOffset(i, simData.getSuspForceAppPointOffset(i));
        v->m_Sim->setTireForceAppPointOffset(i, simData.getTireForceAppPointOffset(i));
        v->m_Sim->setSceneQueryFilterData(i, simData.getSceneQueryFilterData(i));
        // The flag has no setter taking a value, so it is carried over by calling disableWheel for
        // the wheels that have it.
        if (simData.getIsWheelDisabled(i))
            v->m_Sim->disableWheel(i);
    }
    return v;
}

// Frees the vehicle's own copy of the wheel data, then the vehicle. The rigid body stays with its
// owner.
void VehicleWheels::free()
{
    m_Sim->free();
    delete this;
}

// Queues one ray per wheel for each selected vehicle, runs them as a batch and leaves every
// vehicle pointing at its stretch of the result buffer. VehicleUpdates reads the hits through that
// pointer, so the buffer must stay alive and unchanged until then. A null vehiclesToRaycast
// selects all vehicles.
void VehicleSuspensionRaycasts(BatchQuery* batchQuery, uint32_t nbVehicles, VehicleWheels** vehicles,
                               uint32_t nbSceneQueryResults, RaycastQueryResult* results, const bool* vehiclesToRaycast)
{
    if (!batchQuery || (nbVehicles && !vehicles))
        return KIT_ERROR(kErrorInvalidParameter, "VehicleSuspensionRaycasts: no batch query or vehicles");
    // Counts all wheels before the first ray is queued, so a buffer that is too small is refused
    // as a whole and not halfway through. Vehicles masked out need no room.
    uint32_t needed = 0;
    for (uint32_t v = 0; v < nbVehicles; ++v)
        if (!vehiclesToRaycast || vehiclesToRaycast[v])
            needed += vehicles[v]->getNbWheels();
    // The last condition ties the two buffers together: hits are written to the one in the batch
    // query's description, while the vehicles are pointed into results, so they have to be the
    // same memory.
    if (needed > nbSceneQueryResults || needed > batchQuery->getDesc().maxRaycastsPerExecute ||
        batchQuery->getDesc().raycastResultBuffer != results)
        return KIT_ERROR(kErrorInvalidParameter,
                         "VehicleSuspensionRaycasts: %u wheels need more results than the batch query holds", needed);
    // Index of the next free result. Skipped vehicles do not advance it: with two four-wheeled
    // vehicles and the first masked out, the second takes slots 0 to 3.
    uint32_t slot = 0;
    for (uint32_t v = 0; v < nbVehicles; ++v)
    {
        VehicleWheels* vehicle = vehicles[v];
        if (vehiclesToRaycast && !vehiclesToRaycast[v])
        {
            // Clears the pointer from an earlier call, so VehicleUpdates reports these wheels as
            // in the air instead of reading results that now belong to another vehicle.
            vehicle->m_Raycasts = nullptr;
            continue;
        }
        vehicle->m_Raycasts = results + slot;
        btTransform pose = ToBt(vehicle->m_Actor->getGlobalPose());
        for (uint32_t w = 0; w < vehicle->getNbWheels(); ++w)
        {
            VehicleSuspensionData s = vehicle->m_Sim->getSuspensionData(w);
            Vec3 dirLocal = vehicle->m_Sim->getSuspTravelDirection(w);
            // Uses the rotation alone, since a direction must not pick up the actor's position;
            // the start point below goes through the full pose.
            btVector3 dir = pose.getBasis() * ToBt(dirLocal);
            // From the top of the wheel's travel down past its lowest point.
            btVector3 start = pose * (ToBt(vehicle->m_Sim->getWheelCentreOffset(w)) - ToBt(dirLocal) * s.maxCompression);
            // Reaches from the wheel centre at full compression to the bottom of the wheel at full
            // droop. With 0.2, 0.2 and a radius of 0.4 the ray is 0.8 long.
            float length = s.maxCompression + s.maxDroop + vehicle->m_Sim->getWheelData(w).radius;
            // A disabled wheel still casts a ray, cut to almost nothing, because results are
            // looked up as m_Raycasts + w and a missing ray would shift all later wheels by one.
            // VehicleUpdates ignores its hit.
            if (vehicle->m_Sim->getIsWheelDisabled(w))
                length = 1e-6f;
            // The wheel's filter data goes with the ray, so the batch query's filter shader can
            // skip the vehicle's own shapes; the ray starts at the top of the travel and may begin
            // inside the chassis. The wheel index travels as user data.
            batchQuery->raycast(FromBt(start), FromBt(dir), length, 0, kHitDefault,
                                QueryFilterData(vehicle->m_Sim->getSceneQueryFilterData(w),
                                                kQueryStatic | kQueryDynamic),
                                reinterpret_cast<void*>(uintptr_t(w)));
            ++slot;
        }
    }
    // Runs after all rays are queued; the pointers handed out above lead to this call's hits from
    // here on.
    batchQuery->execute();
}

// Turns the hits of the last VehicleSuspensionRaycasts into one WheelQueryResult per wheel. That
// call has to come first, and the actors should not move in between, because the suspension line
// is worked out again here from the current pose.
void VehicleUpdates(float dt, const Vec3& gravity, const VehicleDrivableSurfaceToTireFrictionPairs&, uint32_t nbVehicles,
                    VehicleWheels** vehicles, VehicleWheelQueryResult* wheelQueryResults, void*)
{
    // !(dt > 0) refuses zero, negative and NaN time steps in one test.
    if (!(dt > 0) || !IsFinite(gravity) || (nbVehicles && !vehicles))
        return KIT_ERROR(kErrorInvalidParameter, "VehicleUpdates: invalid time step, gravity or vehicles");
    for (uint32_t v = 0; v < nbVehicles; ++v)
    {
        VehicleWheels* vehicle = vehicles[v];
        if (!wheelQueryResults)
            continue;
        VehicleWheelQueryResult& out = wheelQueryResults[v];
        // Too little room affects this vehicle alone: its output is left untouched, an error is
        // logged and the loop goes on with the next one.
        if (out.nbWheelQueryResults < vehicle->getNbWheels() || !out.wheelQueryResults)
        {
            KIT_ERROR(kErrorInvalidParameter, "VehicleUpdates: vehicle %u has room for %u of %u wheels", v,
                      out.nbWheelQueryResults, vehicle->getNbWheels());
            continue;
        }
        btTransform pose = ToBt(vehicle->m_Actor->getGlobalPose());
        for (uint32_t w = 0; w < vehicle->getNbWheels(); ++w)
        {
            WheelQueryResult& r = out.wheelQueryResults[w];
            // Resets the entry so that no contact from an earlier call survives. The branch for
            // wheels without a hit depends on it, as it fills in the jounce and leaves the contact
            // fields and isInAir at their defaults.
            r = WheelQueryResult();
            VehicleSuspensionData s = vehicle->m_Sim->getSuspensionData(w);
            Vec3 dirLocal = vehicle->m_Sim->getSuspTravelDirection(w);
            r.suspLineDir = FromBt(pose.getBasis() * ToBt(dirLocal));
            r.suspLineStart =
                FromBt(pose * (ToBt(vehicle->m_Sim->getWheelCentreOffset(w)) - ToBt(dirLocal) * s.maxCompression));
            float radius = vehicle->m_Sim->getWheelData(w).radius;
            r.suspLineLength = s.maxCompression + s.maxDroop + radius;
            // Null when the vehicle was left out of the last raycast; its wheels are then treated
            // like rays that hit nothing.
            const RaycastQueryResult* ray = vehicle->m_Raycasts ? vehicle->m_Raycasts + w : nullptr;
            if (!ray || !ray->hasBlock || vehicle->m_Sim->getIsWheelDisabled(w))
            {
                // With nothing under it the wheel hangs at the end of its travel.
                r.suspJounce = -s.maxDroop;
                continue;
            }
            r.isInAir = false;
            r.tireContactShape = ray->block.shape;
            r.tireContactActor = ray->block.actor;
            r.tireContactPoint = ray->block.position;
            r.tireContactNormal = ray->block.normal;
            // The wheel rests where its bottom meets the contact.
            r.suspJounce = s.maxCompression - (ray->block.distance - radius);
        }
    }
}

// Splits the mass over the wheels so that the shares add up to it and balance about the centre in
// the plane across gravity. Starting from equal shares, it solves a 3 × 3 system for a correction
// that is linear in the wheel positions. On failure it logs, returns false and leaves out
// unwritten.
bool VehicleComputeSprungMasses(uint32_t n, const Vec3* coords, const Vec3& centre, float totalMass,
                                uint32_t gravityDirection, float* out)
{
    if (n == 0 || n > 20 || !coords || !out || gravityDirection > 2 || !(totalMass > 0) || !IsFinite(centre))
    {
        KIT_ERROR(kErrorInvalidParameter, "VehicleComputeSprungMasses: invalid input (%u wheels)", n);
        return false;
    }
    // The two axes across gravity, taken cyclically: direction 1 (Y) gives ia = 2 (Z) and ib = 0
    // (X). The component along gravity is not used.
    int ia = (int(gravityDirection) + 1) % 3, ib = (int(gravityDirection) + 2) % 3;
    auto axis = [](const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); };
    // m_i = M/n + l0 + l1·a_i + l2·b_i, least change from equal shares that
    // meets Σm = M and Σm·a = Σm·b = 0 (a, b relative to the centre).
    double A[3][4] = {};
    // Worked in double, because sums of products of positions lose digits quickly in float; the
    // result is narrowed at the very end.
    double share = double(totalMass) / n;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!IsFinite(coords[i]))
        {
            KIT_ERROR(kErrorInvalidParameter, "VehicleComputeSprungMasses: wheel %u is not finite", i);
            return false;
        }
        double a = axis(coords[i], ia) - axis(centre, ia), b = axis(coords[i], ib) - axis(centre, ib);
        // Each wheel adds the products of its row (1, a, b) to the matrix, and its equal share's
        // moments, negated, to the right-hand column. For wheels at z = 1 and -1, centre 0.5 and
        // mass 100, a is 0.5 and -1.5; the first two rows become 2, -1 and -1, 2.5, with 50 on the
        // right of the second.
        double row[3] = {1, a, b};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                A[r][c] += row[r] * row[c];
            A[r][3] -= share * row[r];
        }
    }
    A[0][3] = 0; // Σ m = M holds for equal shares already
    // Gaussian elimination; a vanishing pivot drops its constraint (wheels in
    // a line cannot balance across it).
    double lambda[3] = {0, 0, 0};
    // used marks rows already taken as pivot, and pivotRow records which row solves which unknown;
    // -1 means the unknown was dropped and its lambda stays 0.
    bool used[3] = {false, false, false};
    int pivotRow[3] = {-1, -1, -1};
    for (int c = 0; c < 3; ++c)
    {
        int best = -1;
        // Pivots at or below this size count as zero. Dividing by one would blow rounding noise up
        // into huge masses.
        double bestValue = 1e-9;
        // Picks the largest remaining entry in the column, which keeps the factors small and the
        // rounding error low.
        for (int r = 0; r < 3; ++r)
            if (!used[r] && std::fabs(A[r][c]) > bestValue)
            {
                best = r;
                bestValue = std::fabs(A[r][c]);
            }
        if (best < 0)
            continue;
        used[best] = true;
        pivotRow[c] = best;
        // Clears the column in all other rows, above as well as below, so each unknown can later
        // be read from its own row without back substitution.
        for (int r = 0; r < 3; ++r)
            if (r != best && std::fabs(A[r][c]) > 0)
            {
                // Taken before the inner loop, which overwrites A[r][c] on its way along the row.
                double f = A[r][c] / A[best][c];
                for (int k = 0; k < 4; ++k)
                    A[r][k] -= f * A[best][k];
            }
    }
    // In the two-wheel example the b column is all zero and dropped; the rest gives lambda 12.5
    // and 25.
    for (int c = 0; c < 3; ++c)
        if (pivotRow[c] >= 0)
            lambda[c] = A[pivotRow[c]][3] / A[pivotRow[c]][c];
    for (uint32_t i = 0; i < n; ++i)
    {
        double a = axis(coords[i], ia) - axis(centre, ia), b = axis(coords[i], ib) - axis(centre, ib);
        // Completes the example: 50 + 12.5 + 25 * 0.5 = 75 and 50 + 12.5 - 25 * 1.5 = 25, which
        // add up to 100.
        out[i] = float(share + lambda[0] + lambda[1] * a + lambda[2] * b);
    }
    return true;
}

// ---- Tire friction table ---------------------------------------------------------------

VehicleDrivableSurfaceToTireFrictionPairs* VehicleDrivableSurfaceToTireFrictionPairs::allocate(uint32_t maxTires,
                                                                                               uint32_t maxSurfaces)
{
    // Both counts run from 1 to 256, so the product used for the table size is at most 65536 and
    // cannot overflow. Null is returned outside that range.
    if (maxTires == 0 || maxSurfaces == 0 || maxTires > 256 || maxSurfaces > 256)
    {
        KIT_ERROR(kErrorInvalidParameter, "tire friction table: %u tire and %u surface types", maxTires, maxSurfaces);
        return nullptr;
    }
    auto* t = new VehicleDrivableSurfaceToTireFrictionPairs();
    t->m_MaxTires = maxTires;
    t->m_MaxSurfaces = maxSurfaces;
    // One flat block with a float for each pair of tire and surface type, sized for the maximum
    // counts so that setup never has to reallocate.
    t->m_Friction = static_cast<float*>(KitAlloc(sizeof(float) * maxTires * maxSurfaces, "tire friction"));
    t->m_Materials = static_cast<const Material**>(KitAlloc(sizeof(Material*) * maxSurfaces, "tire friction"));
    t->m_Types = static_cast<VehicleDrivableSurfaceType*>(KitAlloc(sizeof(VehicleDrivableSurfaceType) * maxSurfaces, "tire friction"));
    // Every pair starts at a friction of 1. The material and type arrays are not filled here;
    // setup writes them.
    for (uint32_t i = 0; i < maxTires * maxSurfaces; ++i)
        t->m_Friction[i] = 1.0f;
    return t;
}

// Sets the counts in use and copies the material pointers and types, so the caller's arrays may go
// away afterwards; the materials themselves are only referenced. The friction values are left as
// they are. With no surfaces both arrays may be null, and a refused call changes nothing.
void VehicleDrivableSurfaceToTireFrictionPairs::setup(uint32_t nbTires, uint32_t nbSurfaces, const Material** materials,
                                                      const VehicleDrivableSurfaceType* types)
{
    if (nbTires > m_MaxTires || nbSurfaces > m_MaxSurfaces || (nbSurfaces && (!materials || !types)))
        return KIT_ERROR(kErrorInvalidParameter, "tire friction table: setup beyond %u × %u", m_MaxTires, m_MaxSurfaces);
    m_Tires = nbTires;
    m_Surfaces = nbSurfaces;
    for (uint32_t i = 0; i < nbSurfaces; ++i)
    {
        m_Materials[i] = materials[i];
        m_Types[i] = types[i];
    }
}

// Frees the three arrays before the object that holds their pointers. The materials listed in the
// table are not released.
void VehicleDrivableSurfaceToTireFrictionPairs::release()
{
    KitFree(m_Friction);
    KitFree(m_Materials);
    KitFree(m_Types);
    delete this;
}

} // namespace kit
