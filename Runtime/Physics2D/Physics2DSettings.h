#pragma once
// The project-wide settings of the 2D physics (class 19, context slot 16):
// gravity, the default material, the solver's iteration counts and tuning
// values, the query and callback switches and the 2D layer collision matrix.
// Loading pushes the gravity into the 2D world and the tuning values into the
// solver record; everything else is read at each use. Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"

// The 2D physics material lives outside this module; the settings only keep a
// reference to it.
struct PhysicsMaterial2DReference
{
    InstanceID instanceID = 0;

    static const char* GetTypeString();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(instanceID); }
};

// The solver tuning values as last applied (angles in radians). The library
// under the 2D world keeps its own compiled-in constants for most of them (see
// README.md); the velocity threshold reaches every contact as its restitution
// threshold.
struct Physics2DSolverValues
{
    float linearSlop;
    float velocityThreshold;
    float maxLinearCorrection;
    float maxAngularCorrection;
    float maxTranslation;
    float maxTranslationSquared;
    float maxRotation;
    float maxRotationSquared;
    float baumgarte;
    float toiBaumgarte;
    float timeToSleep;
    float linearSleepTolerance;
    float angularSleepTolerance;
};
const Physics2DSolverValues& GetPhysics2DSolverValues();

class Physics2DSettings : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(Physics2DSettings, GlobalGameManager, kClassPhysics2DSettings, false);

    explicit Physics2DSettings(MemoryLabel label);

    void ResetToDefaults() override;
    // Gravity into the world (waking dynamic bodies when it is not zero),
    // then the tuning values.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Clamps iterations and tuning values into their working ranges; the
    // loading path does not run it.
    void CheckConsistency() override;
    void ApplySolverValues() const;

    // The values engine arithmetic and the library may use: what was stored,
    // made finite and brought into CheckConsistency's ranges (stored fields
    // keep what was read).
    int GetEffectiveVelocityIterations() const;
    int GetEffectivePositionIterations() const;
    float GetEffectiveMinPenetration() const;
    float GetEffectiveVelocityThreshold() const;
    Vector2f GetEffectiveGravity() const;

    dynamic_array<uint32_t, kMemBaseObject> m_LayerCollisionMatrix;
    PhysicsMaterial2DReference m_DefaultMaterial;
    Vector2f m_Gravity = Vector2f(0.0f, -9.81f);
    int32_t m_VelocityIterations = 8;
    int32_t m_PositionIterations = 3;
    float m_VelocityThreshold = 1.0f;
    float m_MaxLinearCorrection = 0.2f;
    float m_MaxAngularCorrection = 8.0f;
    float m_MaxTranslationSpeed = 100.0f;
    float m_MaxRotationSpeed = 360.0f;
    float m_MinPenetrationForPenalty = 0.01f;
    float m_BaumgarteScale = 0.2f;
    float m_BaumgarteTimeOfImpactScale = 0.75f;
    float m_TimeToSleep = 0.5f;
    float m_LinearSleepTolerance = 0.01f;
    float m_AngularSleepTolerance = 2.0f;
    bool m_QueriesHitTriggers = true;
    bool m_QueriesStartInColliders = true;
    bool m_ChangeStopsCallbacks = false;
};

// The manager in context slot 16, or null when none is loaded.
Physics2DSettings* GetPhysics2DSettingsPtr();

// True when bit layer2 of row layer1 is clear. Layers outside 0..31 log an
// error and answer false (not ignored).
bool GetIgnoreLayerCollision2D(const Physics2DSettings& settings, int layer1, int layer2);

// Registers the field rename, the unload check and the world's life with the
// class callbacks of class 19. Run before InitializeAllClasses.
void RegisterPhysics2DSettingsClassCallbacks();
