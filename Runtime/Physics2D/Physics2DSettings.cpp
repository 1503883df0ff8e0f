/*
 * Holds the project's 2D physics settings and passes them on to the simulation. Loaded values
 * reach the solver through one shared table, with angles converted to radians, and gravity goes
 * straight to the Box2D world. CheckConsistency repairs the stored numbers, while the effective
 * getters clamp on reading and leave the members alone. The class callbacks also create and
 * destroy the physics world, so its lifetime follows the registration of this class.
 */
#include "Runtime/Physics2D/Physics2DSettings.h"

#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// Data of version 1 or lower uses older names for the two query switches; see Transfer.
const int kPhysics2DSettingsVersion = 2;
const FieldMetaFlags kGravityFlags = 0x200000;
const float kDegreesToRadians = 0.017453292f;
const float kTuningMinimum = 0.0001f;
const float kTuningMaximum = 1000000.0f;

// In force until a settings object first applies its own values. Angles are in radians, and each
// speed limit is followed by its square: 2 and 4, then 1.5707964 and 2.4674013.
Physics2DSolverValues s_SolverValues = {0.005f, 1.0f, 0.2f, 8.0f * 0.017453292f, 2.0f, 4.0f, 1.5707964f, 2.4674013f,
                                        0.2f, 0.75f, 0.5f, 0.01f, 2.0f * 0.017453292f};

// NaN becomes the fallback; anything else is clamped.
float ClampFinite(float value, float low, float high, float fallback)
{
    // NaN fails both comparisons below and would otherwise be returned unchanged. Infinities need
    // no special case, as they clamp to a bound.
    if (std::isnan(value))
        return fallback;
    return value < low ? low : (value > high ? high : value);
}

void OnSceneUnloaded(int)
{
    Physics2DWorld::RecreateIfEmpty();
}

void InitializePhysics2DSettingsClass()
{
    RegisterObjectClass<Physics2DSettings>();
    RegisterFieldRename("Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks");
    // Guards against a second registration, which would run the callback twice per unload.
    if (!GetGlobalEventCallbacks().sceneUnloaded.IsRegistered(&OnSceneUnloaded))
        GetGlobalEventCallbacks().sceneUnloaded.Register(&OnSceneUnloaded);
    CreatePhysics2DWorld();
}

// Undoes the initialisation: the callback goes first, so no scene unload can reach a world that
// has been destroyed.
void CleanupPhysics2DSettingsClass()
{
    GetGlobalEventCallbacks().sceneUnloaded.Unregister(&OnSceneUnloaded);
    DestroyPhysics2DWorld();
}
}

// Returns the shared table itself, so a reference kept by a caller shows later changes.
const Physics2DSolverValues& GetPhysics2DSolverValues()
{
    return s_SolverValues;
}

const char* PhysicsMaterial2DReference::GetTypeString()
{
    // Built once on the first call, so later calls return the same pointer.
    static const char* const name = MakePPtrTypeName("PhysicsMaterial2D");
    return name;
}

Physics2DSettings::Physics2DSettings(MemoryLabel label)
    : GlobalGameManager(label)
{
}

// Applies the solver values at once, but the new gravity reaches the world only through
// InitializeAfterLoad.
void Physics2DSettings::ResetToDefaults()
{
    m_DefaultMaterial = PhysicsMaterial2DReference();
    m_Gravity = Vector2f(0.0f, -9.81f);
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_VelocityThreshold = 1.0f;
    m_MaxLinearCorrection = 0.2f;
    m_MaxAngularCorrection = 8.0f;
    m_MaxTranslationSpeed = 100.0f;
    m_MaxRotationSpeed = 360.0f;
    m_MinPenetrationForPenalty = 0.01f;
    m_BaumgarteScale = 0.2f;
    m_BaumgarteTimeOfImpactScale = 0.75f;
    m_TimeToSleep = 0.5f;
    m_LinearSleepTolerance = 0.01f;
    m_AngularSleepTolerance = 2.0f;
    m_QueriesHitTriggers = true;
    m_QueriesStartInColliders = true;
    m_ChangeStopsCallbacks = false;
    ApplySolverValues();
    // One row per layer and one bit per other layer; with every bit set, all layers collide with
    // each other.
    m_LayerCollisionMatrix.resize(32);
    for (uint32_t& row : m_LayerCollisionMatrix)
        row = 0xFFFFFFFFu;
}

void Physics2DSettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (b2World* world = GetBox2DWorld())
    {
        // The clamped gravity is used because loaded data may hold NaN or huge numbers, which
        // would spread into body positions.
        const Vector2f gravity = GetEffectiveGravity();
        world->SetGravity(b2Vec2(gravity.x, gravity.y));
        // Box2D does not apply gravity to sleeping bodies, so resting ones would hang in place
        // after a change. Without gravity there is nothing to wake them for.
        if (gravity.x != 0.0f || gravity.y != 0.0f)
        {
            for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
            {
                // Static and kinematic bodies, and those with a gravity scale of 0, are not moved
                // by gravity and may sleep on.
                if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
                    body->SetAwake(true); // also zeroes the sleep time
            }
        }
    }
    ApplySolverValues();
}

// Although const, this overwrites the table shared by the whole program, so the last object to
// apply its values wins.
void Physics2DSettings::ApplySolverValues() const
{
    Physics2DSolverValues& v = s_SolverValues;
    v.linearSlop = m_MinPenetrationForPenalty;
    v.velocityThreshold = m_VelocityThreshold;
    v.maxLinearCorrection = m_MaxLinearCorrection;
    v.maxAngularCorrection = m_MaxAngularCorrection * kDegreesToRadians;
    v.maxTranslation = m_MaxTranslationSpeed;
    v.maxTranslationSquared = m_MaxTranslationSpeed * m_MaxTranslationSpeed;
    v.maxRotation = m_MaxRotationSpeed * kDegreesToRadians;
    // Squares the radian value, so it must follow the conversion above: 360 degrees become about
    // 6.283, and its square about 39.48.
    v.maxRotationSquared = v.maxRotation * v.maxRotation;
    v.baumgarte = m_BaumgarteScale;
    v.toiBaumgarte = m_BaumgarteTimeOfImpactScale;
    v.timeToSleep = m_TimeToSleep;
    v.linearSleepTolerance = m_LinearSleepTolerance;
    v.angularSleepTolerance = m_AngularSleepTolerance * kDegreesToRadians;
}

void Physics2DSettings::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_VelocityIterations < 1)
        m_VelocityIterations = 1;
    if (m_PositionIterations < 1)
        m_PositionIterations = 1;
    // Has a range of its own, 0.0001 to 1, and falls back to 0.01 on NaN, unlike the tuning values
    // below.
    m_MinPenetrationForPenalty = ClampFinite(m_MinPenetrationForPenalty, kTuningMinimum, 1.0f, 0.01f);
    float* tuning[] = {&m_VelocityThreshold, &m_MaxLinearCorrection, &m_MaxAngularCorrection, &m_MaxTranslationSpeed,
                       &m_MaxRotationSpeed, &m_BaumgarteScale, &m_BaumgarteTimeOfImpactScale, &m_TimeToSleep,
                       &m_LinearSleepTolerance, &m_AngularSleepTolerance};
    // The lower bound keeps these above zero; NaN also becomes 0.0001.
    for (float* value : tuning)
        *value = ClampFinite(*value, kTuningMinimum, kTuningMaximum, kTuningMinimum);
}

// Repeats the lower limit of CheckConsistency, so a caller gets at least one iteration even if the
// member was changed since; -3 reads as 1.
int Physics2DSettings::GetEffectiveVelocityIterations() const
{
    return m_VelocityIterations < 1 ? 1 : m_VelocityIterations;
}

int Physics2DSettings::GetEffectivePositionIterations() const
{
    return m_PositionIterations < 1 ? 1 : m_PositionIterations;
}

float Physics2DSettings::GetEffectiveMinPenetration() const
{
    return ClampFinite(m_MinPenetrationForPenalty, kTuningMinimum, 1.0f, 0.01f);
}

float Physics2DSettings::GetEffectiveVelocityThreshold() const
{
    return ClampFinite(m_VelocityThreshold, kTuningMinimum, kTuningMaximum, 1.0f);
}

Vector2f Physics2DSettings::GetEffectiveGravity() const
{
    // Gravity has no working range of its own; the tuning maximum keeps the
    // solver's arithmetic finite.
    return Vector2f(ClampFinite(m_Gravity.x, -kTuningMaximum, kTuningMaximum, 0.0f),
                    ClampFinite(m_Gravity.y, -kTuningMaximum, kTuningMaximum, 0.0f));
}

// The order of the calls is the order of the fields in streamed data, so moving or inserting one
// changes the layout.
template<class TransferFunction>
void Physics2DSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kPhysics2DSettingsVersion);
    transfer.Transfer(m_Gravity, "m_Gravity", kGravityFlags);
    TRANSFER(m_DefaultMaterial);
    TRANSFER(m_VelocityIterations);
    TRANSFER(m_PositionIterations);
    TRANSFER(m_VelocityThreshold);
    TRANSFER(m_MaxLinearCorrection);
    TRANSFER(m_MaxAngularCorrection);
    TRANSFER(m_MaxTranslationSpeed);
    TRANSFER(m_MaxRotationSpeed);
    TRANSFER(m_MinPenetrationForPenalty);
    TRANSFER(m_BaumgarteScale);
    TRANSFER(m_BaumgarteTimeOfImpactScale);
    TRANSFER(m_TimeToSleep);
    TRANSFER(m_LinearSleepTolerance);
    TRANSFER(m_AngularSleepTolerance);
    bool oldNames = false;
    // Only the safe-read transfer is asked for the version of its data. The other transfers
    // compile without this check and use the current names.
    if constexpr (TransferFunction::IsSafeReadTransfer())
        oldNames = transfer.IsVersionSmallerOrEqual(1);
    if (oldNames)
    {
        transfer.Transfer(m_QueriesHitTriggers, "m_RaycastsHitTriggers");
        transfer.Transfer(m_QueriesStartInColliders, "m_RaycastsStartInColliders");
    }
    else
    {
        TRANSFER(m_QueriesHitTriggers);
        TRANSFER(m_QueriesStartInColliders);
    }
    TRANSFER(m_ChangeStopsCallbacks);
    // Pads after the run of bools so that the matrix starts at an aligned offset.
    transfer.Align();
    TRANSFER(m_LayerCollisionMatrix);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Physics2DSettings)

Physics2DSettings* GetPhysics2DSettingsPtr()
{
    // Null while the slot is empty, so callers check it; the queries then fall back to their
    // defaults.
    return static_cast<Physics2DSettings*>(GetManagerPtrFromContext(kPhysics2DSettingsSlot));
}

// A set bit means the layers collide and a clear bit means they ignore each other: with row 3 at
// 0xFFFFFFDF, bit 5 is clear and layers 3 and 5 are ignored. Only the row of layer1 is read, so
// both orders agree only if both rows do.
bool GetIgnoreLayerCollision2D(const Physics2DSettings& settings, int layer1, int layer2)
{
    // Also keeps the index from being negative and the shift below 32, where it would be
    // undefined.
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    {
        ErrorStringFormat("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and %d", 31);
        return false;
    }
    if (static_cast<size_t>(layer1) >= settings.m_LayerCollisionMatrix.size())
        return false; // a short matrix (a newly made object) ignores nothing
    return (settings.m_LayerCollisionMatrix[layer1] & (1u << layer2)) == 0;
}

// Only records the callbacks; the world comes into being when the initialise callback runs.
void RegisterPhysics2DSettingsClassCallbacks()
{
    RegisterClassCallbacks(Physics2DSettings::kClassID, &InitializePhysics2DSettingsClass, nullptr, nullptr,
                           &CleanupPhysics2DSettingsClass);
}
