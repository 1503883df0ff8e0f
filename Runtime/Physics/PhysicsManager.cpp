/*
 * Keeps the 3D physics settings and passes them on to the kit objects that the physics start-up
 * made. The constructor sets defaults and takes over the main scene's event callback,
 * TransferSettings reads or writes the stored fields, and InitializeAfterLoad then pushes gravity,
 * bounce threshold and default material into the kit. Kit access sits behind null checks of the
 * SDK, the scene or the material, so a manager can exist while no physics runs. The layer matrix
 * is padded to 32 rows on construction, reset and read, which lets GetIgnoreLayerCollision index
 * it without a size check.
 */
#include "Runtime/Physics/PhysicsManager.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsQueries.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
constexpr FieldMetaFlags kSettingFlags = 2048;
constexpr FieldMetaFlags kVectorNodeFlag = 0x200000;
} // namespace

PhysicsManager::PhysicsManager(MemoryLabel label)
    : GlobalGameManager(label)
    , m_Gravity(0.0f, -9.81f, 0.0f)
    , m_SleepThreshold(0.005f)
    , m_DefaultContactOffset(kDefaultContactOffset)
    , m_BounceThreshold(2.0f)
    , m_QueriesHitTriggers(true)
    , m_EnableAdaptiveForce(false)
    , m_TransformMessagesEnabled(true)
    , m_SolverIterationCount(6)
    , m_RigidbodyClassPresent(false)
{
    // The matrix is empty here, so it becomes 32 rows with every bit set: a new manager lets all
    // layers collide.
    PadLayerMatrix();
    m_QueryBuffers = VELMO_NEW(PhysicsQueryBuffers, kMemPhysics)();
    if (GetPhysicsSDK() != nullptr)
    {
        ApplyDefaultMaterial();
        if (kit::Scene* scene = GetPhysicsScene())
        {
            scene->setSimulationEventCallback(nullptr, 0);
            scene->setSimulationEventCallback(this, 0);
        }
        dynamic_array<ClassID> classes;
        FindAllDerivedClasses(kClassCollider, classes, true);
        m_ColliderClasses.assign(classes.begin(), classes.end());
        m_RigidbodyClassPresent = LookupClassRecord(kClassRigidbody) != nullptr;
    }
}

PhysicsManager::~PhysicsManager()
{
    // Bodies outliving the manager must not unlink into freed heads.
    auto detachAll = [](PhysicsListEntry& head) {
        // Each Unlink takes the first entry out, so head.next moves on and the loop ends when the
        // head has no entries left.
        while (head.IsLinked())
            head.next->Unlink();
    };
    for (PhysicsListEntry& head : m_DepthLists)
        detachAll(head);
    detachAll(m_InterpolatedBodies);
    VELMO_DELETE(m_QueryBuffers, kMemPhysics);
}

// Only adds rows: a stored matrix of 8 rows keeps those 8 and gets 24 that collide with
// everything, while one of 32 or more rows is left as it is.
void PhysicsManager::PadLayerMatrix()
{
    // Readers index rows 0..31 whatever count was stored.
    if (m_LayerCollisionMatrix.size() < kLayerCount)
        m_LayerCollisionMatrix.resize(kLayerCount, kAllLayers);
}

void PhysicsManager::CleanupBeforeDestroy()
{
    if (kit::Scene* scene = GetPhysicsScene())
    {
        // Only this manager's own registration is removed; a callback installed since by someone
        // else stays.
        if (scene->getSimulationEventCallback(0) == this)
            scene->setSimulationEventCallback(nullptr, 0);
    }
    Super::CleanupBeforeDestroy();
}

void PhysicsManager::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (GetPhysicsSDK() == nullptr)
        return;
    if (kit::Scene* scene = GetPhysicsScene())
    {
        // The scene holds its own copies of these values, so they are written again after a load
        // and after RecreateSceneIfEmpty has built a new scene with the built-in ones.
        scene->setGravity(kit::Vec3(m_Gravity.x, m_Gravity.y, m_Gravity.z));
        scene->setBounceThresholdVelocity(m_BounceThreshold);
    }
    if (GetManagerFromContext(kPhysicsManagerSlot) != nullptr)
        ApplyDefaultMaterial();
}

void PhysicsManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    if (GetPhysicsSDK() == nullptr)
        return;
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_BounceThreshold = 2.0f;
    PadLayerMatrix();
    m_SolverIterationCount = 6;
    ClearTriggerPairSets();
}

bool PhysicsManager::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    if (layer1 < 0 || layer1 >= kLayerCount || layer2 < 0 || layer2 >= kLayerCount)
    {
        ErrorStringFormat("layer numbers must be between 0 and %d", kLayerCount - 1);
        return false;
    }
    // A set bit means the layers collide. With row 3 equal to 0xFFFFFFFD bit 1 is clear, so layers
    // 3 and 1 ignore each other. Only the row of layer1 is read.
    return (m_LayerCollisionMatrix[layer1] & (1u << layer2)) == 0;
}

void PhysicsManager::SetDefaultContactOffset(float offset)
{
    if (GetPhysicsSDK() == nullptr)
        return;
    // The negated comparison refuses NaN as well as zero and negative values.
    if (!(offset > 0.0f))
    {
        ErrorString("The default contact offset must be greater than zero");
        return;
    }
    m_DefaultContactOffset = offset;
}

void PhysicsManager::ApplyDefaultMaterial()
{
    // The stored reference can lead to an object of another class; anything but a physic material
    // counts as none.
    Object* material = m_DefaultMaterial.GetObjectUnchecked();
    m_DefaultMaterialObject =
        material != nullptr && material->GetClassIDVirtual() == kClassPhysicMaterial ? material : nullptr;
    kit::Material* kitDefault = GetKitDefaultMaterial();
    if (kitDefault == nullptr)
        return;
    // A material object copies its own settings in; without one the kit
    // default gets the engine's plain friction.
    if (m_DefaultMaterialObject == nullptr)
    {
        kitDefault->setDynamicFriction(0.6f);
        kitDefault->setStaticFriction(0.6f);
        kitDefault->setRestitution(0.0f);
    }
}

// Keep the order of the calls: it is the order in which the fields are stored.
template<class TransferFunction>
void PhysicsManager::TransferSettings(TransferFunction& transfer)
{
    constexpr bool kSafeRead = TransferFunction::IsSafeReadTransfer();
    transfer.Transfer(m_Gravity, "m_Gravity", kSettingFlags | kVectorNodeFlag);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kSettingFlags);
    transfer.Transfer(m_BounceThreshold, "m_BounceThreshold", kSettingFlags);

    // Goes through a local so that the member changes only on a read, with physics running and,
    // for the safe read, when the data held the field. Otherwise the earlier value stays.
    float sleepThreshold = m_SleepThreshold;
    transfer.Transfer(sleepThreshold, "m_SleepThreshold");
    bool found = true;
    if constexpr (kSafeRead)
        found = transfer.DidReadLastField();
    if (TransferFunction::IsReading() && found && GetPhysicsSDK() != nullptr)
        m_SleepThreshold = sleepThreshold;

    float contactOffset = m_DefaultContactOffset;
    transfer.Transfer(contactOffset, "m_DefaultContactOffset");
    if constexpr (kSafeRead)
        found = transfer.DidReadLastField();
    // The setter does the checking: a stored offset of 0 or less is refused with an error and the
    // earlier one stays.
    if (TransferFunction::IsReading() && found)
        SetDefaultContactOffset(contactOffset);

    int32_t solverIterations = m_SolverIterationCount;
    transfer.Transfer(solverIterations, "m_SolverIterationCount");
    if constexpr (kSafeRead)
        found = transfer.DidReadLastField();
    // Clamped to 1..100: a stored 0 becomes 1 and a stored 500 becomes 100.
    if (TransferFunction::IsReading() && found && GetPhysicsSDK() != nullptr)
        m_SolverIterationCount = std::clamp(solverIterations, int32_t(kMinSolverIterations), int32_t(kMaxSolverIterations));

    if constexpr (kSafeRead)
    {
        // Version 1 stored the switch under its former name.
        transfer.Transfer(m_QueriesHitTriggers,
                          transfer.IsVersionSmallerOrEqual(1) ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
    }
    else
        transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_EnableAdaptiveForce, "m_EnableAdaptiveForce");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", 1);
    // The data may hold fewer than 32 rows, so the minimum is restored before anyone reads the
    // matrix.
    if (TransferFunction::IsReading())
        PadLayerMatrix();
}

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TransferSettings(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(PhysicsManager)

PhysicsManager* GetPhysicsManager()
{
    return ObjectCast<PhysicsManager>(GetManagerFromContext(kPhysicsManagerSlot));
}
