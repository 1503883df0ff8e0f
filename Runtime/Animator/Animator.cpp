#include "Runtime/Animator/Animator.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animator/AvatarSkinning.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animator/KinetraAnimation.h"
#include "Runtime/Animator/PlaybackBlocks.h"
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/Animator/StateMachineEvaluation.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/GameObjects/RootMotionData.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int kAnimatorFieldFlags = 0x800000;
// The message code's exit bit: the first word then names the state being left.
constexpr uint32_t kExitCodeBit = 2;
}

Animator::Animator(MemoryLabel label) : DirectorPlayer(label)
{
}

Animator::~Animator()
{
    UnwatchRenderers();
    ClearBindings();
}

void Animator::ResetToDefaults()
{
    m_CullingMode = kCullAlwaysAnimate;
    m_UpdateMode = kUpdateNormal;
    m_ApplyRootMotion = false;
    m_HasTransformHierarchy = true;
}

template<class TransferFunction>
void Animator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    TRANSFER(m_Avatar);
    TRANSFER(m_Controller);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    TRANSFER(m_CullingMode);
    TRANSFER(m_UpdateMode);
    transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion", kAnimatorFieldFlags);
    transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending", kAnimatorFieldFlags);
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        if (transfer.IsOldVersion(2) || transfer.IsOldVersion(1))
        {
            bool animatePhysics = false;
            transfer.Transfer(animatePhysics, "m_AnimatePhysics");
            m_UpdateMode = animatePhysics ? kUpdatePhysics : kUpdateNormal;
        }
    }
    transfer.Align();
    transfer.Transfer(m_HasTransformHierarchy, "m_HasTransformHierarchy", kAnimatorFieldFlags);
    transfer.Transfer(m_AllowConstantClipSamplingOptimization, "m_AllowConstantClipSamplingOptimization", kAnimatorFieldFlags);
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Animator)

// --- Life

void Animator::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Registering with the managers (in the behaviour's part) may have bound
    // and played it already: binding again would leave the graph the first
    // play built bound to the released clip table.
    if (!m_Initialized)
        Initialize();
    UpdateVisibilityWatch();
}

void Animator::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    for (InstanceID id : m_PropertyRenderers)
        if (Renderer* renderer = ObjectCast<Renderer>(DereferenceInstanceID(id)))
            renderer->ClearPropertyBlock();
    m_PropertyRenderers.clear();
    ClearBindings();
    UnwatchRenderers();
}

void Animator::CleanupBeforeDestroy()
{
    UnwatchRenderers();
    ClearBindings();
    if (m_Playable != nullptr)
    {
        DeallocateTree(m_Playable);
        m_Playable->DestroyTree(m_Allocator);
        m_Playable = nullptr;
    }
    CleanupDirectorPlayer();
}

void Animator::RegisterWithManagers()
{
    if (m_Playable == nullptr)
        Initialize();
    if (m_Playable != nullptr)
    {
        Play(m_Playable, nullptr);
        AllocateTree(m_Playable, m_Constant);
    }
}

uint32_t Animator::GetNotificationMask()
{
    return kTransformChangedNotification;
}

void Animator::UnregisterFromManagers()
{
    Stop();
}

namespace
{
// The evaluations started from the prepare walks of the stage running now.
struct EarlyEvaluations
{
    JobItemStream stream; // opened by the first animator to evaluate
    std::vector<Animator*> animators; // sized at the start: the helpers read it
    int count = 0;
    uint32_t run = 0;
    bool taking = false; // between the start and the pass
};

EarlyEvaluations& TheEarlyEvaluations()
{
    static EarlyEvaluations early;
    return early;
}
}

void Animator::CollectStageCallbacks(StageCallbackRequests& requests)
{
    static const StagePrepareHooks hooks{&Animator::StartEarlyEvaluations, &Animator::EvaluateEarly};
    requests.push_back(StageCallbackRequest{&Animator::StateMachinePass, StateMachineStage(), &hooks});
    requests.push_back(StageCallbackRequest{&Animator::PosePass, PoseStage()});
}

uint32_t Animator::GetTimeUpdateMode() const
{
    return m_UpdateMode == kUpdateUnscaledTime ? kDirectorTimeUnscaled : kDirectorTimeScaledToo;
}

void Animator::ApplyUpdateStage()
{
    if (m_Binding != nullptr && !m_Binding->registered)
        m_Binding->stage = StateMachineStage();
}

void Animator::OnGraphTopologyChanged(const FrameData&, Playable*, int)
{
    // New clip playables from the state machines get their memory before this stage's evaluation.
    if (m_Playable != nullptr && m_Initialized)
        AllocateTree(m_Playable, m_Constant);
}

void Animator::SetController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    Rebind();
}

void Animator::Rebind()
{
    // Stored only until the animator is awake (a data tool sets it before writing).
    if (!m_Initialized && !IsRegistered())
        return;
    ClearBindings();
    Initialize();
    if (m_Playable != nullptr && IsRegistered())
        RegisterWithManagers();
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return m_Controller;
}

// --- Binding

void Animator::Initialize()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !IsGameObjectActiveInHierarchy())
        return;
    ClearBindings();
    Transform* root = gameObject->GetTransformComponent();
    if (root == nullptr)
        return;
    m_AvatarInput = kinetra::AvatarInputBlock();
    m_Initialized = true;
    m_FirstEval = true;
    m_AvatarPosition = root->GetPosition();
    m_AvatarRotation = root->GetRotation();
    m_AvatarScale = root->GetLossyScale();

    RuntimeAnimatorController* controller = m_Controller;
    const kinetra::ControllerConstant* constant = controller != nullptr ? controller->GetControllerConstant() : nullptr;
    if (constant == nullptr)
        return;
    std::vector<InstanceID> clipIDs;
    for (const PPtr<AnimationClip>& clip : controller->GetAnimationClips())
        clipIDs.push_back(clip.GetInstanceID());
    m_Set = CreateControllerAnimationSet(*constant, clipIDs.data(), uint32_t(clipIDs.size()), m_Allocator);
    const kinetra::AvatarConstant* avatar = m_AvatarConstant;
    const bool exposed = !m_HasTransformHierarchy && avatar != nullptr && avatar->m_Human.IsNull() &&
                         !avatar->m_AvatarSkeleton.IsNull() && avatar->m_AvatarSkeleton->m_Count != 0;
    if (exposed)
    {
        const kinetra::Skeleton& skeleton = *avatar->m_AvatarSkeleton;
        m_Exposed = BindExposedTransforms(*root, *avatar, m_Allocator);
        m_Bindings = CreateOptimizedAnimatorBindings(*m_Set, *root, *avatar, m_Exposed, m_AllowConstantClipSamplingOptimization,
                                                     m_Allocator);
        m_LocalPose = kinetra::CreateSkeletonPose(skeleton, m_Allocator);
        m_GlobalPose = kinetra::CreateSkeletonPose(skeleton, m_Allocator);
        m_SkinPose = kinetra::CreateSkeletonMatrixPose(skeleton, m_Allocator);
    }
    else
        m_Bindings = CreateAnimatorBindings(*m_Set, *root, nullptr, m_AllowConstantClipSamplingOptimization, m_Allocator);
    // Without an avatar only the clips' motion or root curves carry root motion.
    bool rootCurves = false;
    for (uint32_t i = 0; i < m_Set->animationSet->m_ClipCount; ++i)
        if (const AnimationClip* clip = m_Set->animationSet->m_Clips[i].m_Clip)
            if (const kinetra::ClipMuscleConstant* muscle = clip->GetMuscleClip())
                rootCurves = rootCurves || kinetra::HasMotionCurves(*muscle) || kinetra::HasRootCurves(*muscle);
    m_Output = kinetra::CreateClipOutputBlock(*m_Bindings->valueConstant, rootCurves, false, false, m_Allocator);
    // Their property blocks are released when the animator deactivates.
    m_PropertyRenderers.clear();
    const IAnimationBinding* propertyBinding = &GetRendererMaterialPropertyBinding();
    for (uint32_t i = 0; i < m_Bindings->floatBindingCount; ++i)
    {
        const BoundCurve& bound = m_Bindings->floatBindings[i];
        if (bound.binding != propertyBinding || bound.targetObject == nullptr)
            continue;
        const InstanceID id = bound.targetObject->GetInstanceID();
        if (m_PropertyRenderers.empty() || m_PropertyRenderers.back() != id)
            m_PropertyRenderers.push_back(id);
    }

    m_Constant = AnimatorEvaluationConstant();
    m_Constant.m_Values = m_Bindings->valueConstant;
    m_Constant.m_DefaultValues = m_Bindings->defaultValues;
    m_Constant.m_ClipTableValues = m_Set->animationSet->m_Values;
    m_Constant.m_Clips = m_Set->animationSet->m_Clips;
    m_Constant.m_ClipCount = m_Set->animationSet->m_ClipCount;
    m_Constant.m_GravityWeightIndex = m_Set->animationSet->m_Indices[kGravityWeightIndex];
    m_Constant.m_GenericRootMotion = rootCurves;
    if (exposed)
        m_Constant.m_Avatar = avatar;

    if (m_Playable == nullptr)
        m_Playable = NewAnimationPlayable<AnimatorControllerPlayable>(m_Allocator);
    m_Playable->SetController(controller);
    m_Playable->SetClipBindings(m_Set->animationSet);
    m_Playable->BindAnimator(this);
    // Parameters driven by clip curves fall back to the controller's values.
    m_Playable->CopyDrivenParameterDefaults(*m_Bindings->valueConstant, *m_Bindings->defaultValues);
    AllocateTree(m_Playable, m_Constant);
    CollectControllerPlayables();
}

void Animator::ClearBindings()
{
    if (m_Playable != nullptr)
    {
        DeallocateTree(m_Playable);
        m_Playable->UnbindAnimator();
        m_Playable->SetClipBindings(nullptr);
        m_Playable->SetController(nullptr);
    }
    m_ControllerPlayables.clear();
    m_GraphClips.clear();
    m_GraphClipsGeneration = 0;
    if (m_Output != nullptr)
        kinetra::DestroyClipOutputBlock(m_Output, m_Allocator);
    m_Output = nullptr;
    if (m_Bindings != nullptr)
        DestroyAnimatorBindings(m_Bindings);
    m_Bindings = nullptr;
    if (m_Exposed != nullptr)
        DestroySkeletonTransformBindings(m_Exposed);
    m_Exposed = nullptr;
    DestroySkeletonPoses();
    if (m_Set != nullptr)
        DestroyAnimationSetBindings(m_Set, m_Allocator);
    m_Set = nullptr;
    m_Constant = AnimatorEvaluationConstant();
    m_Initialized = false;
    m_Evaluated = false;
}

void Animator::DestroySkeletonPoses()
{
    kinetra::DestroySkeletonPose(m_LocalPose, m_Allocator);
    kinetra::DestroySkeletonPose(m_GlobalPose, m_Allocator);
    kinetra::DestroySkeletonPose(m_SkinPose, m_Allocator);
    m_LocalPose = nullptr;
    m_GlobalPose = nullptr;
    m_SkinPose = nullptr;
    m_SkeletonPoseOutputReady = false;
}

void Animator::SetAvatarConstant(const kinetra::AvatarConstant* avatar)
{
    m_AvatarConstant = avatar;
    Rebind();
}

void Animator::CollectControllerPlayables()
{
    m_ControllerPlayables.clear();
    if (m_Playable != nullptr)
        m_Playable->CollectControllerPlayables(m_ControllerPlayables);
}

// --- Parameters and states

AnimatorControllerPlayable* Animator::FirstControllerPlayable()
{
    if (m_Playable == nullptr)
        return nullptr;
    if (m_ControllerPlayables.empty())
        CollectControllerPlayables();
    return m_ControllerPlayables.empty() ? nullptr : m_ControllerPlayables.front();
}

int32_t Animator::SetTrigger(uint32_t id)
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->SetTrigger(id) : kAnimatorHasNoControllerPlayable;
}

int32_t Animator::ResetTrigger(uint32_t id)
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->ResetTrigger(id) : kAnimatorHasNoControllerPlayable;
}

void Animator::ReportParameterError(int32_t result, const char* name) const
{
    // Logged, so that a failed call does not pass for a successful one.
    switch (result)
    {
        case kParameterIsControlledByCurve:
            WarningStringObjectFormat(GetInstanceID(), "Parameter '%s' is controlled by a curve.", name);
            break;
        case kParameterDoesNotExist:
            WarningStringObjectFormat(GetInstanceID(), "Parameter '%s' does not exist.", name);
            break;
        case kParameterMismatchType:
            WarningStringObjectFormat(GetInstanceID(), "Parameter type '%s' does not match.", name);
            break;
        default:
            break;
    }
}

void Animator::GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration, float transitionTime)
{
    if (m_Controller.GetInstanceID() == 0 || m_Playable == nullptr)
        return;
    if (m_ControllerPlayables.empty())
        CollectControllerPlayables();
    for (AnimatorControllerPlayable* playable : m_ControllerPlayables)
        playable->GotoState(layer, stateID, normalizedTime, transitionDuration, transitionTime);
}

inline bool Animator::HasStateMachineBehaviours() const
{
    return std::any_of(m_ControllerPlayables.begin(), m_ControllerPlayables.end(),
                       [](const AnimatorControllerPlayable* playable) { return playable->HasBehaviourInstances(); });
}

bool Animator::SendBehaviourMessages(uint32_t kindMask)
{
    if (m_Playable == nullptr)
        return false;
    // Most animators have no behaviours: no copy of the list for them.
    if (!HasStateMachineBehaviours())
        return false;
    // A copy: a behaviour may change the animator's controller.
    const std::vector<AnimatorControllerPlayable*> playables = m_ControllerPlayables;
    bool delivered = false;
    for (AnimatorControllerPlayable* playable : playables)
    {
        const kinetra::ControllerConstant* constant = playable->GetControllerConstant();
        kinetra::ControllerMemoryBlock* memory = playable->GetControllerMemory();
        kinetra::ControllerScratch* scratch = playable->GetControllerScratch();
        if (!playable->HasBehaviourInstances() || constant == nullptr || memory == nullptr || scratch == nullptr ||
            memory->m_FirstEval == 0)
            continue;
        for (uint32_t machine = 0; machine < constant->m_StateMachineCount && IsBound(); ++machine)
        {
            const kinetra::StateMachineGraph* graph = scratch->m_StateMachineGraphs[machine];
            if (graph == nullptr)
                continue;
            for (uint32_t layer = 0; layer < constant->m_LayerCount; ++layer)
            {
                if (constant->m_LayerArray.Get()[layer]->m_StateMachineIndex != machine)
                    continue;
                // After a transition ended this step the first word is the
                // state left (the exit state), the second the one it reached.
                const bool exiting = (graph->currentMessage & kExitCodeBit) != 0;
                AnimatorStateInfo info;
                if ((graph->currentMessage & kindMask) != 0 && playable->GetLayerStateInfo(int32_t(layer), exiting ? 2 : 0, info))
                    delivered |= SendStateBehaviourMessage(playable->GetBehaviourTarget(), info, int32_t(layer),
                                                           graph->currentMessage & kindMask);
                if ((graph->nextMessage & kindMask) != 0 && playable->GetLayerStateInfo(int32_t(layer), exiting ? 0 : 1, info))
                    delivered |= SendStateBehaviourMessage(playable->GetBehaviourTarget(), info, int32_t(layer),
                                                           graph->nextMessage & kindMask);
            }
        }
    }
    return delivered;
}

// --- The passes

void Animator::EvaluateJob()
{
    m_DeltaPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_DeltaRotation = Quaternionf::identity;
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_AngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_GravityWeight = 0.0f;
    kinetra::ClipOutputBlock& output = *m_Output;
    kinetra::ValueArrayMaskClear(*output.m_ValueMask);
    m_Playable->PrepareEvaluation(m_Constant, output);
    AnimationPlayableInput input;
    input.m_AvatarInput = &m_AvatarInput;
    m_Playable->Evaluate(m_Constant, input, output);
    // Values no clip wrote keep the scene's own.
    kinetra::ValueArrayCopyUnmasked(*m_Bindings->defaultValues, *output.m_Values, *output.m_ValueMask);
    if (output.m_MotionResult != nullptr && m_Constant.m_GenericRootMotion)
        TakeRootMotion(*output.m_MotionResult);
    m_EventRanges.clear();
    if (GraphHasClipEvents())
        m_Playable->CollectAnimationEvents(m_EventRanges, 1.0f);
}

bool Animator::GraphHasClipEvents()
{
    // Every graph edit moves the generation on; events may be added to a clip at any time.
    const uint64_t generation = PlayableGraphGeneration();
    if (generation != m_GraphClipsGeneration)
    {
        m_GraphClips.clear();
        CollectClipPlayableClips(*m_Playable, m_GraphClips);
        m_GraphClipsGeneration = generation;
    }
    return std::any_of(m_GraphClips.begin(), m_GraphClips.end(),
                       [](AnimationClip* clip) { return !clip->GetEvents().empty(); });
}

// The clips hand up motion deltas (velocities times their own time steps,
// blended by weight); over this step they become world-space deltas and
// velocities, and move the avatar transform.
void Animator::TakeRootMotion(kinetra::MotionResult& motion)
{
    const float step = m_AvatarInput.m_DeltaTime;
    motion.m_TimeStep = step;
    if (!m_LinearVelocityBlending)
    {
        const float inverse = step != 0.0f ? 1.0f / step : 0.0f;
        motion.m_Velocity = kinetra::MakeFloat4(motion.m_Velocity.x * inverse, motion.m_Velocity.y * inverse,
                                                motion.m_Velocity.z * inverse, 0.0f);
        motion.m_AngularVelocity = kinetra::MakeFloat4(motion.m_AngularVelocity.x * inverse, motion.m_AngularVelocity.y * inverse,
                                                       motion.m_AngularVelocity.z * inverse, 0.0f);
    }
    const kinetra::xform delta = kinetra::MotionDeltaX(motion);
    const Vector3f scaledDelta(delta.t.x * m_AvatarScale.x, delta.t.y * m_AvatarScale.y, delta.t.z * m_AvatarScale.z);
    m_DeltaPosition = RotateVectorByQuat(m_AvatarRotation, scaledDelta);
    m_DeltaRotation = Normalize(Quaternionf(delta.q.x, delta.q.y, delta.q.z, delta.q.w));
    const Vector3f velocity(motion.m_Velocity.x * m_AvatarScale.x, motion.m_Velocity.y * m_AvatarScale.y,
                            motion.m_Velocity.z * m_AvatarScale.z);
    m_Velocity = RotateVectorByQuat(m_AvatarRotation, velocity);
    m_AngularVelocity =
        RotateVectorByQuat(m_AvatarRotation, Vector3f(motion.m_AngularVelocity.x, motion.m_AngularVelocity.y, motion.m_AngularVelocity.z));
    m_GravityWeight = motion.m_GravityWeight;
    m_AvatarPosition += m_DeltaPosition;
    m_AvatarRotation = Normalize(m_AvatarRotation * m_DeltaRotation);
}

void Animator::EvaluateEntryJob(void* userData, unsigned index)
{
    (*static_cast<std::vector<Animator*>*>(userData))[index]->EvaluateJob();
}

namespace
{
// Refuses immediate destruction while script callbacks run.
struct DestructionRefusal
{
    int previous = IsImmediateDestructionDisallowed();
    DestructionRefusal() { SetImmediateDestructionDisallowed(1); }
    ~DestructionRefusal() { SetImmediateDestructionDisallowed(previous); }
};

void CollectEntryAnimators(StageEntryList& entries, std::vector<Animator*>& animators)
{
    for (StageEntry& entry : entries)
        if (Animator* animator = static_cast<Animator*>(entry.player))
            animators.push_back(animator);
}

// A list a pass fills every frame, kept between frames so that a frame
// allocates nothing; a pass run from inside another (a script's update from
// one of its handlers) takes a list of its own.
template<class T>
struct ListKeeper
{
    std::vector<T> list;
    bool busy = false;
};

template<class T>
class KeptList
{
public:
    explicit KeptList(ListKeeper<T>& keeper) : m_Keeper(keeper.busy ? nullptr : &keeper)
    {
        if (m_Keeper != nullptr)
        {
            m_Keeper->busy = true;
            m_Keeper->list.clear();
        }
    }
    ~KeptList()
    {
        if (m_Keeper != nullptr)
            m_Keeper->busy = false;
    }
    KeptList(const KeptList&) = delete;
    KeptList& operator=(const KeptList&) = delete;
    std::vector<T>& operator*() { return m_Keeper != nullptr ? m_Keeper->list : m_Own; }

private:
    ListKeeper<T>* m_Keeper;
    std::vector<T> m_Own;
};
}

void Animator::StateMachinePass(StageEntryList& entries)
{
    static ListKeeper<Animator*> keeper;
    KeptList<Animator*> candidates(keeper);
    CollectEntryAnimators(entries, *candidates);
    RunStateMachinePass(*candidates, false, 0.0);
}

bool Animator::SelectForEvaluation(bool forced, double forcedDelta)
{
    if (!forced && !GetEnabled())
        return false;
    if (!m_Initialized)
        Initialize();
    if (!IsBound())
        return false;
    // Culling mode 2 runs nothing while invisible (a first evaluation still runs).
    if (IsFrozenByCulling())
        return false;
    const DirectorBinding* binding = GetBinding();
    double delta = forcedDelta;
    if (!forced)
        delta = binding != nullptr ? binding->frame.time - binding->frame.lastTime : 0.0;
    m_LastDelta = delta;
    m_AvatarInput.m_DeltaTime = float(delta);
    m_AvatarInput.m_LinearVelocityBlending = m_LinearVelocityBlending;
    m_SkeletonPoseOutputReady = false;
    if (forced)
    {
        // Outside the director's prepare pass: the state machines step here.
        m_Playable->UpdateControllerStateMachines(float(delta));
        AllocateTree(m_Playable, m_Constant);
    }
    return true;
}

// An evaluation reads only its animator's graph, which no later walk of the
// stage touches (the director asks only while every walk is an animator's):
// the helpers evaluate it while the main thread steps the next state machines.
void Animator::StartEarlyEvaluations(StageEntryList& entries)
{
    EarlyEvaluations& early = TheEarlyEvaluations();
    if (early.taking || early.stream.IsOpen() || GetJobQueueThreadCount() == 0)
        return;
    if (++early.run == 0)
        early.run = 1;
    early.animators.assign(entries.size(), nullptr);
    early.count = 0;
    early.taking = true;
}

void Animator::EvaluateEarly(StageEntry& entry)
{
    EarlyEvaluations& early = TheEarlyEvaluations();
    Animator* animator = static_cast<Animator*>(entry.player);
    // One not yet set up is left to the pass: its set-up binds and allocates.
    if (!early.taking || animator == nullptr || !animator->m_Initialized ||
        size_t(early.count) >= early.animators.size() || animator->m_EarlyRun == early.run)
        return;
    if (!animator->SelectForEvaluation(false, 0.0))
        return;
    animator->m_EarlyRun = early.run;
    early.animators[size_t(early.count++)] = animator;
    // No worker is woken for a stage with nothing to evaluate (culled animators).
    if (!early.stream.IsOpen())
        // One at a time: the pass waits at its end for what a helper holds.
        early.stream.Open(&EvaluateEntryJob, &early.animators, 1);
    early.stream.Publish(early.count);
}

void Animator::RunStateMachinePass(std::vector<Animator*>& candidates, bool forced, double forcedDelta)
{
    EarlyEvaluations& early = TheEarlyEvaluations();
    const bool earlyOpen = !forced && early.taking;
    auto finishEarly = [&early] {
        early.taking = false;
        if (early.stream.IsOpen())
            early.stream.Finish(early.count);
    };
    // Finish leaves the helpers to return in their own time (by the end of
    // the pass they have): none outlives the pass, which may be the last
    // before the job queue goes.
    struct HelpersGone
    {
        EarlyEvaluations& early;
        ~HelpersGone() { early.stream.WaitForHelpers(); }
    } helpersGone{early};
    // An update from a script between the walks and the pass: what has
    // started runs to its end first.
    if (forced)
        finishEarly();
    static ListKeeper<Animator*> selectedKeeper, restKeeper;
    KeptList<Animator*> selectedList(selectedKeeper), restList(restKeeper);
    std::vector<Animator*>& selected = *selectedList;
    std::vector<Animator*>& rest = *restList;
    for (Animator* animator : candidates)
    {
        if (!forced && early.run != 0 && animator->m_EarlyRun == early.run)
        {
            // Checked and under way (or done) since its walk.
            animator->m_EarlyRun = 0;
            selected.push_back(animator);
            continue;
        }
        // Nothing runs alongside a set-up (it binds and allocates).
        if (!animator->m_Initialized)
            finishEarly();
        if (!animator->SelectForEvaluation(forced, forcedDelta))
            continue;
        selected.push_back(animator);
        if (early.taking && !forced && size_t(early.count) < early.animators.size())
        {
            early.animators[size_t(early.count++)] = animator;
            if (!early.stream.IsOpen())
                early.stream.Open(&EvaluateEntryJob, &early.animators, 1);
            early.stream.Publish(early.count);
        }
        else
            rest.push_back(animator);
    }
    if (earlyOpen)
        finishEarly();
    if (selected.empty())
        return;
    // An evaluation takes a few microseconds: the helping threads take two
    // at a time, so they finish together even when a worker wakes late.
    RunJobForEachShared(&EvaluateEntryJob, &rest, int(rest.size()), 2);
    {
        DestructionRefusal refusal;
        for (size_t i = 0; i < selected.size(); ++i)
        {
            // What the evaluation wrote sits in a worker's cache: the event
            // ranges read next and the root-motion values the pass after
            // this one reads, asked for an animator ahead.
            if (i + 1 < selected.size())
            {
                const Animator* next = selected[i + 1];
                __builtin_prefetch(&next->m_EventRanges);
                __builtin_prefetch(&next->m_DeltaPosition);
                __builtin_prefetch(&next->m_GravityWeight);
            }
            Animator* animator = selected[i];
            animator->m_Evaluated = true;
            animator->FireAnimationEvents();
            if (animator->IsBound())
                animator->SendBehaviourMessages(kOnStateEnter | kOnStateExit | kOnStateUpdate);
        }
    }
    for (size_t i = 0; i < selected.size(); ++i)
    {
        // The game objects' component lists, asked for ahead (the game object
        // two ahead, the list of the next): the message checks walk them.
        if (i + 2 < selected.size())
            __builtin_prefetch(selected[i + 2]->GetGameObjectPtr());
        if (i + 1 < selected.size())
            if (const GameObject* next = selected[i + 1]->GetGameObjectPtr())
                __builtin_prefetch(next->GetComponentContainerInternal().data());
        Animator* animator = selected[i];
        if (!animator->IsBound() || animator->GetGameObjectPtr() == nullptr)
            continue;
        animator->ApplyRootMotion();
        // No pose pass follows while invisible: the first evaluation is done.
        if (!animator->m_Visible)
            animator->m_FirstEval = animator->m_LastDelta == 0.0;
        for (AnimatorControllerPlayable* playable : animator->m_ControllerPlayables)
            if (kinetra::ControllerMemoryBlock* memory = playable->GetControllerMemory(); memory != nullptr && memory->m_FirstEval == 1)
                memory->m_FirstEval = 2;
    }
}

void Animator::FireAnimationEvents()
{
    if (!m_FireEvents || m_Playable == nullptr || m_EventRanges.empty())
    {
        m_EventRanges.clear();
        return;
    }
    // Moved out: a handler may evaluate the animator again.
    std::vector<AnimationEventRange> ranges;
    ranges.swap(m_EventRanges);
    for (const AnimationEventRange& range : ranges)
    {
        if (range.m_Clip == nullptr)
            continue;
        AnimatorStateInfo state{};
        state.shortNameHash = int32_t(range.m_State.m_NameID);
        state.nameHash = int32_t(range.m_State.m_PathID);
        state.fullPathHash = int32_t(range.m_State.m_FullPathID);
        state.normalizedTime = range.m_State.m_NormalizedTime;
        state.length = range.m_State.m_Duration;
        state.speed = range.m_State.m_Speed;
        state.speedMultiplier = range.m_State.m_SpeedModifier;
        state.tagHash = int32_t(range.m_State.m_TagID);
        state.loop = range.m_State.m_Loop ? 1 : 0;
        AnimatorClipInfo clip{};
        clip.words[0] = range.m_ClipInstanceID;
        std::memcpy(&clip.words[1], &range.m_Weight, sizeof(float));
        range.m_Clip->FireAnimationEvents(*this, &state, &clip, range.m_Speed < 0.0f, range.m_PreviousTime, range.m_Time);
    }
}

void Animator::ApplyRootMotion()
{
    GameObject& gameObject = GetGameObject();
    bool handled = false;
    m_InRootMotion = true;
    if (gameObject.WillHandleMessage(kOnAnimatorMove))
    {
        MessageData data;
        gameObject.SendEngineMessage(kOnAnimatorMove, data);
        handled = true;
    }
    bool delivered = false;
    if (IsBound())
    {
        DestructionRefusal refusal;
        delivered = SendBehaviourMessages(kOnStateMove);
    }
    m_InRootMotion = false;
    if (!IsBound() || GetGameObjectPtr() == nullptr)
        return;
    Transform& root = *gameObject.GetTransformComponent();
    if (!handled && !delivered && m_ApplyRootMotion)
        ApplyBuiltinRootMotion();
    // The root's own animated values: its position and rotation only while
    // root motion does not move it (the writer sends what it changed).
    WriteRootTransform(*m_Bindings, *m_Output->m_Values, root, m_ApplyRootMotion);
    // Moves made by scripts or physics carry over to the next step.
    m_AvatarPosition = root.GetPosition();
    m_AvatarRotation = root.GetRotation();
}

void Animator::ApplyBuiltinRootMotion()
{
    // The evaluation has moved the avatar transform already.
    RootMotionData motion;
    motion.deltaPosition = m_DeltaPosition;
    motion.targetRotation = m_Initialized ? Normalize(m_AvatarRotation) : Quaternionf::identity;
    motion.gravityWeight = m_GravityWeight;
    MessageData data = MessageData::FromPointer(&motion, kMessageParamRootMotion);
    GameObject& gameObject = GetGameObject();
    gameObject.SendEngineMessage(kOnAnimatorMoveBuiltin, data);
    if (motion.didApply)
        return;
    const bool still = m_Velocity == Vector3f(0.0f, 0.0f, 0.0f) && m_AngularVelocity == Vector3f(0.0f, 0.0f, 0.0f);
    if (still && HasRootTransformValues(*m_Bindings, false))
        return;
    gameObject.GetTransformComponent()->SetPositionAndRotation(m_AvatarPosition, m_AvatarRotation);
}

bool Animator::RunIKPass(int32_t layer)
{
    GameObject& gameObject = GetGameObject();
    bool mayHaveRun = false;
    m_InIKPass = true;
    if (gameObject.WillHandleMessage(kOnAnimatorIK))
    {
        MessageData data = MessageData::FromInt(layer);
        gameObject.SendEngineMessage(kOnAnimatorIK, data);
        mayHaveRun = true;
    }
    // Without behaviours the send would do nothing. One that throws counts
    // as not delivered, yet it ran.
    if (IsBound() && HasStateMachineBehaviours())
    {
        mayHaveRun = true;
        DestructionRefusal refusal;
        SendBehaviourMessages(kOnStateIK);
    }
    m_InIKPass = false;
    return mayHaveRun;
}

void Animator::WritePose()
{
    const kinetra::ValueArray& values = *m_Output->m_Values;
    Transform& root = *GetGameObject().GetTransformComponent();
    bool nothingPending = false;
    if (m_Exposed != nullptr)
        WriteExposedPose();
    else
        nothingPending = WriteBoundTransformsToSend(*m_Bindings, values, &root);
    // Float and reference writes may reach any code, so after any the
    // transforms are asked again.
    const bool floatsOrReferences = m_Bindings->floatBindingCount != 0 || m_Bindings->referenceBindingCount != 0;
    if (floatsOrReferences)
    {
        WriteBoundFloats(*m_Bindings, values);
        WriteBoundReferences(*m_Bindings, values);
    }
    // Only the written transforms' own changes: the writers leave nothing
    // pending below them.
    if (!nothingPending || floatsOrReferences)
        SendBoundTransformChanges(*m_Bindings);
    if (m_Exposed != nullptr)
        for (uint32_t i = 0; i < m_Exposed->exposedCount; ++i)
            SendOwnPendingChanges(m_Exposed->exposed[i].transform);
}

void Animator::WriteExposedPose()
{
    const kinetra::AvatarConstant& avatar = *m_Constant.m_Avatar;
    const kinetra::SkeletonPose* defaults = !avatar.m_DefaultPose.IsNull()          ? avatar.m_DefaultPose.Get()
                                            : !avatar.m_AvatarSkeletonPose.IsNull() ? avatar.m_AvatarSkeletonPose.Get()
                                                                                    : nullptr;
    SkeletonPoseFromValues(*m_Bindings, *m_Output->m_Values, defaults, *m_LocalPose);
    // The skeleton's root is the avatar transform: the root's place in the world.
    kinetra::xform& root = m_LocalPose->m_X.Get()[0];
    root.t = kinetra::MakeFloat4(m_AvatarPosition.x, m_AvatarPosition.y, m_AvatarPosition.z, 0.0f);
    root.q = kinetra::MakeFloat4(m_AvatarRotation.x, m_AvatarRotation.y, m_AvatarRotation.z, m_AvatarRotation.w);
    root.s = kinetra::MakeFloat4(m_AvatarScale.x, m_AvatarScale.y, m_AvatarScale.z, 1.0f);
    kinetra::LocalToGlobalPose(*avatar.m_AvatarSkeleton, *m_LocalPose, *m_GlobalPose);
    kinetra::PoseToMatrices(*m_GlobalPose, *m_SkinPose);
    m_SkeletonPoseOutputReady = true;
    WriteExposedTransforms(*m_Exposed, *m_Bindings, *m_GlobalPose);
}

void Animator::PosePass(StageEntryList& entries)
{
    static ListKeeper<Animator*> keeper;
    KeptList<Animator*> candidates(keeper);
    CollectEntryAnimators(entries, *candidates);
    RunPosePass(*candidates, false);
}

namespace
{
// Whether any of the controller playables asks for an IK pass on the layer.
bool AnyIKPassOn(const std::vector<AnimatorControllerPlayable*>& playables, uint32_t layer)
{
    for (const AnimatorControllerPlayable* playable : playables)
    {
        const kinetra::ControllerConstant* constant = playable->GetControllerConstant();
        if (constant != nullptr && layer < constant->m_LayerCount && constant->m_LayerArray.Get()[layer]->m_IKPass)
            return true;
    }
    return false;
}
}

void Animator::RunPosePass(std::vector<Animator*>& candidates, bool forced)
{
    // With the first 64 layers that ask for an IK pass read once here rather
    // than once per layer (further layers are read when their turn comes).
    struct IKAnimator
    {
        Animator* animator;
        uint64_t layers;
    };
    constexpr uint32_t kMaskedLayers = 64;
    static ListKeeper<Animator*> selectedKeeper;
    static ListKeeper<IKAnimator> withIKKeeper;
    KeptList<Animator*> selectedList(selectedKeeper);
    KeptList<IKAnimator> withIKList(withIKKeeper);
    std::vector<Animator*>& selected = *selectedList;
    std::vector<IKAnimator>& withIK = *withIKList;
    uint32_t layerCount = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // The first look at each animator this stage: two ahead.
        if (i + 2 < candidates.size())
        {
            __builtin_prefetch(candidates[i + 2]);
            __builtin_prefetch(&candidates[i + 2]->m_Bindings);
        }
        Animator* animator = candidates[i];
        if (!(forced || animator->GetEnabled()) || !animator->IsBound() || !animator->m_Evaluated || !animator->m_Visible ||
            animator->GetGameObjectPtr() == nullptr)
            continue;
        selected.push_back(animator);
        uint64_t layers = 0;
        uint32_t animatorLayers = 0;
        for (const AnimatorControllerPlayable* playable : animator->m_ControllerPlayables)
        {
            const kinetra::ControllerConstant* constant = playable->GetControllerConstant();
            if (constant == nullptr)
                continue;
            animatorLayers = std::max(animatorLayers, constant->m_LayerCount);
            for (uint32_t layer = 0; layer < constant->m_LayerCount && layer < kMaskedLayers; ++layer)
                if (constant->m_LayerArray.Get()[layer]->m_IKPass)
                    layers |= uint64_t(1) << layer;
        }
        layerCount = std::max(layerCount, animatorLayers);
        if (layers != 0 || animatorLayers > kMaskedLayers)
            withIK.push_back(IKAnimator{animator, layers});
    }
    // The IK passes, layer by layer, on the layers that ask for one. Once an
    // IK handler has run, a script may have changed any animator's controller:
    // the layers are read live from then on (passes that reached no handler
    // change nothing).
    bool handlersRan = false;
    for (uint32_t layer = 0; layer < layerCount && !withIK.empty(); ++layer)
    {
        if (!handlersRan)
        {
            for (const IKAnimator& entry : withIK)
            {
                Animator* animator = entry.animator;
                const bool ikPass = layer < kMaskedLayers ? ((entry.layers >> layer) & 1) != 0
                                                          : AnyIKPassOn(animator->m_ControllerPlayables, layer);
                if (ikPass && animator->IsBound() && animator->GetGameObjectPtr() != nullptr)
                    handlersRan |= animator->RunIKPass(int32_t(layer));
            }
            continue;
        }
        for (Animator* animator : selected)
            if (animator->IsBound() && animator->GetGameObjectPtr() != nullptr &&
                AnyIKPassOn(animator->m_ControllerPlayables, layer))
                animator->RunIKPass(int32_t(layer));
    }
    DestructionRefusal refusal;
    // The values come from the workers' caches: the next animator's are asked
    // for while this one writes (the block three ahead and where its values
    // are two ahead, so no read here waits).
    const auto outputOf = [&selected](size_t i) -> const kinetra::ClipOutputBlock* {
        const Animator* animator = i < selected.size() ? selected[i] : nullptr;
        return animator != nullptr && animator->IsBound() && animator->m_Exposed == nullptr ? animator->m_Output : nullptr;
    };
    for (size_t i = 0; i < selected.size(); ++i)
    {
        __builtin_prefetch(outputOf(i + 3));
        if (const kinetra::ClipOutputBlock* ahead = outputOf(i + 2))
        {
            __builtin_prefetch(ahead->m_Values);
            __builtin_prefetch(reinterpret_cast<const char*>(ahead->m_Values) + 64);
        }
        if (const kinetra::ClipOutputBlock* next = outputOf(i + 1))
            PrefetchBoundTransformWrites(*selected[i + 1]->m_Bindings, *next->m_Values);
        Animator* animator = selected[i];
        if (!animator->IsBound() || animator->GetGameObjectPtr() == nullptr)
            continue;
        animator->WritePose();
        animator->m_FirstEval = animator->m_LastDelta == 0.0;
    }
}

// --- Culling

void Animator::SetCullingMode(int32_t mode)
{
    m_CullingMode = mode;
    UpdateVisibilityWatch();
}

void Animator::UnwatchRenderers()
{
    for (InstanceID id : m_WatchedRenderers)
        if (Object* renderer = DereferenceInstanceID(id))
            Object::RemoveEventCallback(renderer, &Animator::OnRendererEvent, this);
    m_WatchedRenderers.clear();
}

void Animator::UpdateVisibilityWatch()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
        return;
    UnwatchRenderers();
    if (m_CullingMode == kCullAlwaysAnimate)
    {
        m_Visible = true;
        return;
    }
    std::vector<Transform*> transforms;
    CollectTransformsDepthFirst(*gameObject->GetTransformComponent(), transforms);
    for (Transform* transform : transforms)
    {
        GameObject& owner = transform->GetGameObject();
        for (int i = 0; i < owner.GetComponentCount(); ++i)
        {
            Component* component = owner.GetComponentPtrAtIndex(i);
            if (ObjectCast<Renderer>(component) == nullptr)
                continue;
            m_WatchedRenderers.push_back(component->GetInstanceID());
            Object::AddEventCallback(component, &Animator::OnRendererEvent, this);
        }
    }
    if (m_WatchedRenderers.empty())
        m_Visible = false;
}

bool Animator::AnyWatchedRendererVisible() const
{
    for (InstanceID id : m_WatchedRenderers)
        if (Renderer* renderer = ObjectCast<Renderer>(DereferenceInstanceID(id));
            renderer != nullptr && renderer->GetSceneHandle() != -1 && renderer->IsVisibleInScene())
            return true;
    return false;
}

void Animator::OnRendererEvent(void* userData, Object* renderer, int eventKind)
{
    Animator& animator = *static_cast<Animator*>(userData);
    if (eventKind == 0)
    {
        animator.SetVisible(true);
        return;
    }
    if (eventKind == kWillDestroyEvent && renderer != nullptr)
    {
        auto& watched = animator.m_WatchedRenderers;
        watched.erase(std::remove(watched.begin(), watched.end(), renderer->GetInstanceID()), watched.end());
    }
    animator.SetVisible(animator.AnyWatchedRendererVisible());
}

void Animator::SetVisible(bool visible)
{
    const bool was = m_Visible;
    m_Visible = visible;
    if (!visible || was || m_Binding == nullptr)
        return;
    const double delta = GetAnimationFrameDelta();
    if (delta == 0.0)
        return;
    if (!m_Initialized)
        Initialize();
    if (!m_Initialized || m_Playable == nullptr)
        return;
    const bool firstEvalPending = m_FirstEval;
    m_FirstEval = true;
    // Catch up at once, with this frame's time.
    m_Binding->frame.lastTime = m_Binding->frame.time;
    m_Binding->frame.time += delta;
    std::vector<Animator*> self{this};
    if (m_CullingMode == kCullCompletely || firstEvalPending)
        RunStateMachinePass(self, true, delta);
    RunPosePass(self, true);
}

// --- Skinning

const kinetra::SkeletonMatrixPose* Animator::GetSkinPose(kinetra::SkeletonMatrixPose*& temporary)
{
    temporary = nullptr;
    if (m_HasTransformHierarchy)
        return nullptr;
    if (m_SkeletonPoseOutputReady && m_SkinPose != nullptr)
        return m_SkinPose;
    // Not written yet: the default pose (without an avatar the skeleton is empty, a pose of no nodes).
    static const kinetra::Skeleton kNoSkeleton;
    const kinetra::AvatarConstant* avatar = m_Exposed != nullptr ? m_Constant.m_Avatar : nullptr;
    const kinetra::Skeleton& skeleton = avatar != nullptr ? *avatar->m_AvatarSkeleton : kNoSkeleton;
    kinetra::memory::KinetraAllocator allocator(kMemTempAlloc);
    temporary = kinetra::CreateSkeletonMatrixPose(skeleton, allocator);
    if (avatar != nullptr && !avatar->m_DefaultPose.IsNull() && avatar->m_DefaultPose->m_Count >= skeleton.m_Count)
    {
        kinetra::SkeletonPose* global = kinetra::CreateSkeletonPose(skeleton, allocator);
        kinetra::LocalToGlobalPose(skeleton, *avatar->m_DefaultPose, *global);
        kinetra::PoseToMatrices(*global, *temporary);
        kinetra::DestroySkeletonPose(global, allocator);
    }
    return temporary;
}

SkinBoneSource Animator::GetSkinBoneSource() const
{
    SkinBoneSource source;
    source.hasTransformHierarchy = m_HasTransformHierarchy;
    // A human avatar is not evaluated, so there is no pose of its skeleton to skin by.
    if (m_AvatarConstant != nullptr && m_AvatarConstant->m_Human.IsNull())
        source.avatar = m_AvatarConstant;
    return source;
}

void Animator::ReleaseSkinPose(kinetra::SkeletonMatrixPose* temporary)
{
    kinetra::memory::KinetraAllocator allocator(kMemTempAlloc);
    kinetra::DestroySkeletonPose(temporary, allocator);
}

// --- Messages

void Animator::OnDidAddComponent(MessageData& data)
{
    if (ObjectCast<Renderer>(data.object) != nullptr)
        UpdateVisibilityWatch();
}

// Moves of the root made outside the animator carry over to root motion.
void Animator::OnTransformChanged(MessageData& data)
{
    if (!m_Initialized || GetGameObjectPtr() == nullptr)
        return;
    const Transform& root = *GetGameObject().GetTransformComponent();
    if ((data.intValue & kPositionChanged) != 0)
        m_AvatarPosition = root.GetPosition();
    if ((data.intValue & kRotationChanged) != 0)
        m_AvatarRotation = root.GetRotation();
    if ((data.intValue & kScaleChanged) != 0)
        m_AvatarScale = root.GetLossyScale();
}

void Animator::OnAssetsChanged()
{
    ClearBindings();
}

void Animator::RegisterMessageHandlers()
{
    RegisterMessageHandler(kClassAnimator, kOnDidAddComponent, &MemberMessageHandler<Animator, &Animator::OnDidAddComponent>,
                           kClassComponent);
    RegisterMessageHandler(kClassAnimator, kOnTransformChanged, &MemberMessageHandler<Animator, &Animator::OnTransformChanged>,
                           kMessageParamInt);
    for (const EngineMessage* message : {&kOnDidModifyAnimatorController, &kOnDidModifyMotion, &kOnDidDeleteMotion, &kOnDidModifyAvatar})
        RegisterMessageHandler(kClassAnimator, *message, &MemberMessageHandlerNoData<Animator, &Animator::OnAssetsChanged>);
}

// --- Class registration

namespace
{
void InitializeAnimatorClass()
{
    RegisterObjectClass<Animator>();
    RegisterStateMachineBehaviourMessageSlots();
}
}

void RegisterAnimatorClassCallbacks()
{
    RegisterClassCallbacks(Animator::kClassID, &InitializeAnimatorClass, &Animator::RegisterMessageHandlers, nullptr, nullptr);
}

void RegisterAnimationClassCallbacks()
{
    RegisterAnimationClipClassCallbacks();
    RegisterAnimatorControllerClassCallbacks();
    RegisterAnimatorClassCallbacks();
}
