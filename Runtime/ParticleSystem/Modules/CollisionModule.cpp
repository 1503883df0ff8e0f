// The Collision module's stored form and settings checks.
#include <algorithm>

#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"

namespace
{
// The layer mask's stored form.
struct LayerMaskField
{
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
    curve.scalar = std::clamp(curve.scalar, lo, hi);
    curve.RebuildFastCurves();
}
} // namespace

void CollisionModule::CheckConsistency()
{
    ClampConstant(m_Dampen, 0.0f, 1.0f);
    ClampConstant(m_Bounce, 0.0f, 2.0f);
    ClampConstant(m_EnergyLossOnCollision, 0.0f, 1.0f);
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
    static const char* const kNames[kSlotCount] = {"subEmitterBirth",     "subEmitterBirth1", "subEmitterCollision",
                                                   "subEmitterCollision1", "subEmitterDeath",  "subEmitterDeath1"};
    for (int i = 0; i < kSlotCount; ++i)
        TransferModuleReference<ParticleSystemReferenceTag>(subEmitters[i], kNames[i], transfer);
}

VELMO_INSTANTIATE_MODULE_TRANSFERS(CollisionModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(SubModule)
