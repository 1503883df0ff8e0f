#pragma once
// The 3D physics settings (class 55, manager-context slot 9): gravity,
// thresholds, contact offset, solver iterations, query and force switches,
// the default material and the layer collision matrix, applied to the kit
// objects made at start-up. It is also the main scene's simulation event
// callback. Main thread only; the pair filter reads the matrix from kit
// worker threads while no setting can change.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Physics/Rigidbody.h"

// The default material's stored type; the material class itself lives with
// the colliders.
struct PhysicMaterialReference
{
    static const char* GetClassStringStatic() { return "PhysicMaterial"; }
};

struct PhysicsQueryBuffers;
class Collider;
class SkinnedMeshRenderer;

// One contact point of a collision record.
struct CollisionContact
{
    Collider* colliderA = nullptr;
    Collider* colliderB = nullptr;
    Vector3f point{0.0f, 0.0f, 0.0f};
    Vector3f normal{0.0f, 0.0f, 0.0f};
};

// One touching contact pair of a step, as the collision messages carry it.
struct CollisionRecord
{
    static constexpr uint32_t kMaxPoints = 16;
    uint32_t events = 0; // 4 touch found, 8 persists, 16 lost
    // 0 while delivered to side A, 1 for side B.
    uint8_t receiverSide = 0;
    Rigidbody* bodyA = nullptr;
    Rigidbody* bodyB = nullptr;
    Collider* colliderA = nullptr;
    Collider* colliderB = nullptr;
    Vector3f impulse{0.0f, 0.0f, 0.0f};
    Vector3f relativeVelocity{0.0f, 0.0f, 0.0f};
    uint32_t pointCount = 0;
    CollisionContact points[kMaxPoints];
};

struct TriggerEvent
{
    uint32_t status; // 4 touch found, 16 touch lost
    Collider* trigger;
    Collider* other;
};

struct TriggerPairEntry
{
    bool removed = false;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
};

// A broken joint as the kit reports it: the engine joint component and the
// force its constraint carried when it broke. No joint class is registered;
// whoever makes kit joints hands these as the constraint's external reference.
struct BrokenJointReference
{
    Object* joint = nullptr;
    Vector3f linearForce{0.0f, 0.0f, 0.0f};
    Vector3f angularForce{0.0f, 0.0f, 0.0f};
};

// The contact offset a new manager starts with, and a collider made while there
// is no manager (a tool writing scenes).
constexpr float kDefaultContactOffset = 0.01f;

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

    // Kit simulation events, recorded during the fetch and reported after
    // the write-back.
    void onConstraintBreak(kit::ConstraintInfo* constraints, uint32_t count) override;
    void onWake(kit::Actor**, uint32_t) override {}
    void onSleep(kit::Actor**, uint32_t) override {}
    void onContact(const kit::ContactPairHeader& header, const kit::ContactPair* pairs, uint32_t count) override;
    void onTrigger(kit::TriggerPair* pairs, uint32_t count) override;

    // --- The step (the fixed-step, first-fixed-step and after-fixed-steps hooks).
    void FixedStep(float dt);
    void RestorePosesBeforeFixedStep();
    void InterpolatePoses();
    // Off while simulated poses are written: colliders ignore the changes and
    // awake dynamic bodies do not push them back into their actors.
    void SetTransformMessages(bool enabled) { m_TransformMessagesEnabled = enabled; }
    // Off while interpolated poses are written: bodies ignore every change.
    bool GetRigidbodyTransformMessages() const { return m_RigidbodyTransformMessages; }
    static constexpr int kDepthListCount = 64;
    // Links the entry at the end of list min(depth, 63); 63 or more is logged.
    void AddToDepthList(int depth, PhysicsListEntry& entry);
    PhysicsListEntry& GetDepthList(int depth) { return m_DepthLists[depth]; }
    PhysicsListEntry& GetInterpolatedBodies() { return m_InterpolatedBodies; }
    // A collider error logged at the next step, newest first, with the
    // collider's path and, when mesh is given, the mesh's description.
    void QueueColliderError(Collider* collider, const char* message, InstanceID mesh = 0);
    void ForgetColliderErrors(const Collider* collider);

    // --- Cloth (the pre-render hook): skins the renderers carrying a cloth,
    // steps the cloth scene for the frame and reads every cloth back; an empty
    // cloth scene is released. Then the skinned data is handed on.
    void StepCloth();
    void FinishClothSkinning();

    // --- Event reporting.
    void ReportEvents();
    void PurgeRemovedPairs();
    void ForgetPairsOfCollider(const Collider* collider);
    void ForgetPairsOfBody(const Rigidbody* body);
    void PromoteTriggerPairsToStay(const Collider* collider);
    void PromoteTriggerPairsToStayForBody(const Rigidbody* body);
    // The trigger pair sets and their removal lists (emptied after unloads).
    void ClearTriggerPairSets();

    typedef std::pair<const kit::Shape*, const kit::Shape*> TriggerPairKey;
    typedef std::map<TriggerPairKey, TriggerPairEntry> TriggerPairSet;
    const TriggerPairSet& GetStaySet() const { return m_StaySet; }
    const TriggerPairSet& GetExitOnlySet() const { return m_ExitOnlySet; }
    const std::vector<CollisionRecord>& GetCollisionRecords() const { return m_CollisionRecords; }

    // The buffers of this manager's scene queries.
    PhysicsQueryBuffers& GetQueryBuffers() { return *m_QueryBuffers; }

    const dynamic_array<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }

    Vector3f m_Gravity;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    float m_BounceThreshold;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    bool m_TransformMessagesEnabled;
    bool m_RigidbodyTransformMessages = true;
    PPtr<PhysicMaterialReference> m_DefaultMaterial;
    int32_t m_SolverIterationCount;
    bool m_RigidbodyClassPresent;
    // Rows 0..31 always exist; rows past them are kept for writing only.
    dynamic_array<uint32_t> m_LayerCollisionMatrix;

private:
    void PadLayerMatrix();
    template<class TransferFunction>
    void TransferSettings(TransferFunction& transfer);

    void ProcessTriggerEvents();
    void SendTriggerStays();
    void SendCollisionEvents();
    void ProcessJointBreaks();
    void MarkRemoved(TriggerPairSet& set, std::vector<TriggerPairKey>& removals, const TriggerPairKey& key);
    template<class Match>
    void ForgetPairsWhere(Match match);
    template<class Match>
    void PromotePairsWhere(Match match);

    float m_SmoothedClothDeltaTime = 0.0f;
    dynamic_array<SkinnedMeshRenderer*> m_ClothSkinnedRenderers;
    PhysicsListEntry m_DepthLists[kDepthListCount];
    PhysicsListEntry m_InterpolatedBodies;
    struct ColliderError
    {
        Collider* collider;
        core_string message;
        InstanceID mesh;
    };
    std::vector<ColliderError> m_ColliderErrors;
    std::vector<TriggerEvent> m_TriggerEvents;
    std::vector<CollisionRecord> m_CollisionRecords;
    struct BrokenJoint
    {
        InstanceID joint;
        float breakForce;
    };
    std::vector<BrokenJoint> m_BrokenJoints;
    TriggerPairSet m_StaySet;
    TriggerPairSet m_ExitOnlySet;
    std::vector<TriggerPairKey> m_StayRemovals;
    std::vector<TriggerPairKey> m_ExitOnlyRemovals;

    Object* m_DefaultMaterialObject = nullptr;
    PhysicsQueryBuffers* m_QueryBuffers = nullptr;
    dynamic_array<ClassID> m_ColliderClasses;
};

// The manager in slot 9, or null.
PhysicsManager* GetPhysicsManager();
