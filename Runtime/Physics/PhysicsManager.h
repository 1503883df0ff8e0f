#pragma once
// The 3D physics settings (class 55, manager-context slot 9): gravity,
// thresholds, contact offset, solver iterations, query and force switches,
// the default material and the layer collision matrix, applied to the kit
// objects made at start-up. It is also the main scene's simulation event
// callback. Main thread only; the pair filter reads the matrix from kit
// worker threads while no setting can change.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Allocator/StlAllocator.h"

// The default material's stored type; the material class itself lives with
// the colliders.
struct PhysicMaterialReference
{
    static const char* GetClassStringStatic() { return "PhysicMaterial"; }
};

struct PhysicsQueryBuffers;

class PhysicsManager : public GlobalGameManager, public kit::SimulationEventCallback
{
    VELMO_OBJECT_CLASS(PhysicsManager, GlobalGameManager, kClassPhysicsManager, false);

    static constexpr int kLayerCount = 32;
    static constexpr int kMinSolverIterations = 1;
    static constexpr int kMaxSolverIterations = 100;
    static constexpr int kClassPhysicMaterial = 134;

    explicit PhysicsManager(MemoryLabel label);
    ~PhysicsManager() override;

    void CleanupBeforeDestroy() override;
    // Gravity and bounce threshold to the scene, then the default material.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Matrix entries that exist keep their value.
    void ResetToDefaults() override;

    // True when bit layer2 of row layer1 is clear; false (with an error) for
    // layers outside 0..31.
    bool GetIgnoreLayerCollision(int layer1, int layer2) const;
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    float GetSleepThreshold() const { return m_SleepThreshold; }
    // Only with physics; 0 or less is refused with an error.
    void SetDefaultContactOffset(float offset);
    void ApplyDefaultMaterial();

    // Kit simulation events; the reports are made by the event reporting.
    void onConstraintBreak(kit::ConstraintInfo*, uint32_t) override {}
    void onWake(kit::Actor**, uint32_t) override {}
    void onSleep(kit::Actor**, uint32_t) override {}
    void onContact(const kit::ContactPairHeader&, const kit::ContactPair*, uint32_t) override {}
    void onTrigger(kit::TriggerPair*, uint32_t) override {}

    // The trigger pair sets and their removal lists (emptied after unloads).
    void ClearTriggerPairSets() {}

    // The buffers of this manager's scene queries.
    PhysicsQueryBuffers& GetQueryBuffers() { return *m_QueryBuffers; }

    const dynamic_array<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }
    const dynamic_array<ClassID>& GetColliderClasses() const { return m_ColliderClasses; }
    Object* GetDefaultMaterialObject() const { return m_DefaultMaterialObject; }

    Vector3f m_Gravity;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    float m_BounceThreshold;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    bool m_TransformMessagesEnabled;
    PPtr<PhysicMaterialReference> m_DefaultMaterial;
    int32_t m_SolverIterationCount;
    bool m_RigidbodyClassPresent;
    // Rows 0..31 always exist; rows past them are kept for writing only.
    dynamic_array<uint32_t> m_LayerCollisionMatrix;

private:
    void PadLayerMatrix();
    template<class TransferFunction>
    void TransferSettings(TransferFunction& transfer);

    Object* m_DefaultMaterialObject = nullptr;
    PhysicsQueryBuffers* m_QueryBuffers = nullptr;
    dynamic_array<ClassID> m_ColliderClasses;
};

// The manager in slot 9, or null.
PhysicsManager* GetPhysicsManager();
