// The Collision module's planes, stored form and settings checks; the
// collision pass itself is the system's (ParticleSystemCollision.cpp).
#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// The layer mask's stored form.
struct LayerMaskField
{
    // A reference, so that reading the wrapper's m_Bits stores straight into the module's own
    // mask.
    uint32_t& bits;
    static const char* GetTypeString() { return "BitField"; }
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(bits, "m_Bits", 0x400001);
    }
};

void ClampConstant(MinMaxCurve& curve, float lo, float hi)
{
    // The scalar is set first and the fast curves are rebuilt after it, so that they follow the
    // clamped value.
    curve.scalar = std::clamp(curve.scalar, lo, hi);
    curve.RebuildFastCurves();
}
} // namespace

namespace
{
// Divides the distance by the same length as the normal, which leaves the plane where it is: (0,
// 2, 0) with -6 becomes (0, 1, 0) with -3, still y = 3. A zero normal is returned as it came, to
// avoid dividing by zero.
Plane Normalized(const Vector3f& n, float d)
{
    const float len = Magnitude(n);
    return len > 0.0f ? Plane(n / len, d / len) : Plane(n, d);
}
} // namespace

Plane TransformParticlePlane(const Plane& plane, const Matrix4x4f& m)
{
    const Vector3f n = m.MultiplyVector3(plane.normal);
    // A point on the plane, which holds for a unit normal. For y = 3 (distance -3) it is (0, 3,
    // 0); a matrix that moves up by 2 takes it to (0, 5, 0), and the new distance is -5.
    const Vector3f point = m.MultiplyPoint3(plane.normal * -plane.distance);
    return Normalized(n, -Dot(n, point));
}

void CollisionModule::PreparePlanes(ParticleSystemState& state) const
{
    state.collisionPlanes.clear();
    if (type != 0)
        return;
    for (InstanceID id : planes)
    {
        // Empty slots and ids that yield no transform are skipped, so collisionPlanes can be
        // shorter than planes and its indices need not match the slots.
        Transform* transform = id != 0 ? PPtr<Transform>::FromInstanceID(id).Get() : nullptr;
        if (transform == nullptr)
            continue;
        const Vector3f p = transform->GetPosition();
        const Quaternionf q = transform->GetRotation();
        // The transform's up axis: the rotation applied to (0, 1, 0). No rotation gives (0, 1, 0);
        // a quarter turn about x gives (0, 0, 1).
        const Vector3f n(2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                         2.0f * (q.y * q.z + q.w * q.x));
        state.collisionPlanes.push_back(Normalized(n, -Dot(n, p)));
    }
}

// Rewrites in place the planes that PreparePlanes filled, so it has to run after it and once per
// fill; a second run would apply worldToLocal again.
void CollisionModule::TransformPlanesToLocal(const ParticleSystemMainSettings& settings, ParticleSystemState& state) const
{
    if (type != 0 || !settings.moveWithTransform)
        return;
    for (Plane& plane : state.collisionPlanes)
        plane = TransformParticlePlane(plane, state.worldToLocal);
}

void CollisionModule::FreePlanes(ParticleSystemState& state)
{
    state.collisionPlanes.clear();
}

void CollisionModule::CheckConsistency()
{
    ClampConstant(m_Dampen, 0.0f, 1.0f);
    ClampConstant(m_Bounce, 0.0f, 2.0f);
    ClampConstant(m_EnergyLossOnCollision, 0.0f, 1.0f);
    // Written as a negated test so that NaN, which fails any comparison, is also replaced by 0.01.
    if (!(radiusScale >= 0.01f))
        radiusScale = 0.01f;
}

template<class TransferFunction>
void CollisionModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(type, "type");
    transfer.Transfer(collisionMode, "collisionMode");
    static const char* const kPlaneNames[kPlaneCount] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
    for (int i = 0; i < kPlaneCount; ++i)
        TransferModuleReference<TransformReferenceTag>(planes[i], kPlaneNames[i], transfer);
    transfer.Transfer(m_Dampen, "m_Dampen");
    transfer.Transfer(m_Bounce, "m_Bounce");
    transfer.Transfer(m_EnergyLossOnCollision, "m_EnergyLossOnCollision");
    transfer.Transfer(minKillSpeed, "minKillSpeed");
    transfer.Transfer(radiusScale, "radiusScale");
    LayerMaskField mask{collidesWith};
    transfer.Transfer(mask, "collidesWith");
    transfer.Transfer(maxCollisionShapes, "maxCollisionShapes");
    transfer.Transfer(quality, "quality");
    transfer.Transfer(voxelSize, "voxelSize");
    transfer.Transfer(collisionMessages, "collisionMessages");
    transfer.Transfer(collidesWithDynamic, "collidesWithDynamic");
    transfer.Transfer(interiorCollisions, "interiorCollisions");
    transfer.Align();
    // Old data kept the three responses as plain constants.
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        // Runs after the current fields, so the old constants have the last word over the scalars,
        // and the fast curves are rebuilt from them.
        MinMaxCurve* curves[3] = {&m_Dampen, &m_Bounce, &m_EnergyLossOnCollision};
        const char* names[3] = {"dampen", "bounce", "energyLossOnCollision"};
        for (int i = 0; i < 3; ++i)
        {
            transfer.Transfer(curves[i]->scalar, names[i]);
            curves[i]->RebuildFastCurves();
        }
    }
}

template<class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    // The names are matched to slots by position, for example slot 2 to subEmitterCollision; a
    // different order would attach stored references to other slots.
    static const char* const kNames[kSlotCount] = {"subEmitterBirth",     "subEmitterBirth1", "subEmitterCollision",
                                                   "subEmitterCollision1", "subEmitterDeath",  "subEmitterDeath1"};
    for (int i = 0; i < kSlotCount; ++i)
        TransferModuleReference<ParticleSystemReferenceTag>(subEmitters[i], kNames[i], transfer);
}

// The Transfer bodies are templates defined in this .cpp, so other sources can link to them only
// if they are instantiated here.
VELMO_INSTANTIATE_MODULE_TRANSFERS(CollisionModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(SubModule)
