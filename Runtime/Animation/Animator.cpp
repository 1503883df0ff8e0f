/*
 * Binds an animator controller's clips to the transforms, floats and references under a game
 * object, evaluates the controller's state machines and writes the result to the scene. Initialize
 * builds a chain in which each link needs the one before it: animation set, bindings, output
 * block, evaluation constant, playable; ClearBindings takes it down again. StateMachinePass
 * evaluates the animators it is given, marks them with m_Evaluated and sends behaviour messages;
 * PosePass later writes the pose of those that carry the mark. Between the passes the values rest
 * in m_Output, which lives as long as the bindings.
 */
#include "Runtime/Animation/Animator.h"

#include <algorithm>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Animation/PlaybackBlocks.h"
#include "Runtime/Animation/StateMachineBehaviourDispatch.h"
#include "Runtime/Animation/StateMachineEvaluation.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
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

// ClearBindings nulls whatever it frees, so after Deactivate or CleanupBeforeDestroy it finds
// nothing left to free. The playable tree itself is destroyed in CleanupBeforeDestroy, not here.
Animator::~Animator()
{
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
    // A pass that only remaps object references is finished after the two references above; the
    // fields below are plain values.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    TRANSFER(m_CullingMode);
    TRANSFER(m_UpdateMode);
    transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion", kAnimatorFieldFlags);
    transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending", kAnimatorFieldFlags);
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Data of versions 1 and 2 holds a bool for the update mode: true becomes kUpdatePhysics,
        // false kUpdateNormal. It replaces whatever the m_UpdateMode transfer above left behind.
        if (transfer.IsOldVersion(2) || transfer.IsOldVersion(1))
        {
            bool animatePhysics = false;
            transfer.Transfer(animatePhysics, "m_AnimatePhysics");
            m_UpdateMode = animatePhysics ? kUpdatePhysics : kUpdateNormal;
        }
    }
    // The bools above can leave the stream off its alignment. Reader and writer must pad at the
    // same place, or the fields after it shift.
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
    Initialize();
}

// Only the bindings go; the playable object stays and is pointed at new bindings by the next
// Initialize.
void Animator::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    ClearBindings();
}

void Animator::CleanupBeforeDestroy()
{
    // Has to come before the tree is destroyed, because it still calls into m_Playable to detach
    // it from the set and the controller.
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
    // Covers an object that was inactive when it loaded, for which Initialize returned early. A
    // playable that outlived Deactivate is played again as it is; StateMachinePass then finds
    // m_Initialized false and rebinds it.
    if (m_Playable == nullptr)
        Initialize();
    if (m_Playable != nullptr)
    {
        Play(m_Playable, nullptr);
        AllocateTree(m_Playable, m_Constant);
    }
}

void Animator::UnregisterFromManagers()
{
    Stop();
}

void Animator::CollectStageCallbacks(StageCallbackRequests& requests)
{
    // Both callbacks are static and receive a list of entries, so one call handles many animators.
    // PosePass depends on the m_Evaluated mark that StateMachinePass sets.
    requests.push_back(StageCallbackRequest{&Animator::StateMachinePass, StateMachineStage()});
    requests.push_back(StageCallbackRequest{&Animator::PosePass, PoseStage()});
}

uint32_t Animator::GetTimeUpdateMode() const
{
    return m_UpdateMode == kUpdateUnscaledTime ? kDirectorTimeUnscaled : kDirectorTimeScaledToo;
}

void Animator::ApplyUpdateStage()
{
    // A registered binding keeps the stage it was registered with; only an unregistered one takes
    // the stage of the current update mode.
    if (m_Binding != nullptr && !m_Binding->registered)
        m_Binding->stage = StateMachineStage();
}

// ClearBindings leaves m_Constant blank, so the m_Initialized test keeps this callback from
// allocating the tree against an empty constant.
void Animator::OnGraphTopologyChanged(const FrameData&, Playable*, int)
{
    // New clip playables from the state machines get their memory before this stage's evaluation.
    if (m_Playable != nullptr && m_Initialized)
        AllocateTree(m_Playable, m_Constant);
}

void Animator::SetController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    // Stored only until the animator is awake (a data tool sets it before writing).
    if (!m_Initialized && !IsRegistered())
        return;
    // Initialize clears too, but only after its check for an active game object. Without this call
    // an inactive animator would keep the bindings of its former controller.
    ClearBindings();
    Initialize();
    // An animator registered without a controller had no playable to play; the one Initialize has
    // just made is started here.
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
    // Returns before anything is cleared, so existing bindings and flags stay as they were.
    if (gameObject == nullptr || !IsGameObjectActiveInHierarchy())
        return;
    ClearBindings();
    Transform* root = gameObject->GetTransformComponent();
    if (root == nullptr)
        return;
    m_AvatarInput = kinetra::AvatarInputBlock();
    // Set before the controller is looked at: an animator with no controller counts as
    // initialized, and StateMachinePass does not run this whole function again on each pass.
    m_Initialized = true;

    RuntimeAnimatorController* controller = m_Controller;
    const kinetra::ControllerConstant* constant = controller != nullptr ? controller->GetControllerConstant() : nullptr;
    if (constant == nullptr)
        return;
    std::vector<InstanceID> clipIDs;
    for (const PPtr<AnimationClip>& clip : controller->GetAnimationClips())
        clipIDs.push_back(clip.GetInstanceID());
    // The order is fixed: the bindings are made from the set, and the output block is laid out by
    // the value constant of the bindings.
    m_Set = CreateControllerAnimationSet(*constant, clipIDs.data(), uint32_t(clipIDs.size()), m_Allocator);
    m_Bindings = CreateAnimatorBindings(*m_Set, *root, nullptr, m_AllowConstantClipSamplingOptimization, m_Allocator);
    m_Output = kinetra::CreateClipOutputBlock(*m_Bindings->valueConstant, false, false, false, m_Allocator);

    // Holds only borrowed pointers into m_Set and m_Bindings, which is why ClearBindings resets it
    // when it destroys those two.
    m_Constant = AnimatorEvaluationConstant();
    m_Constant.m_Values = m_Bindings->valueConstant;
    m_Constant.m_DefaultValues = m_Bindings->defaultValues;
    m_Constant.m_ClipTableValues = m_Set->animationSet->m_Values;
    m_Constant.m_Clips = m_Set->animationSet->m_Clips;
    m_Constant.m_ClipCount = m_Set->animationSet->m_ClipCount;
    m_Constant.m_GravityWeightIndex = m_Set->animationSet->m_Indices[kGravityWeightIndex];

    // Created once and reused: a later rebind only gives the same playable another controller and
    // set.
    if (m_Playable == nullptr)
        m_Playable = NewAnimationPlayable<AnimatorControllerPlayable>(m_Allocator);
    m_Playable->SetController(controller);
    m_Playable->SetClipBindings(m_Set->animationSet);
    m_Playable->BindAnimator(this);
    // Needs the constant, controller and clip bindings set above. The controller playables are
    // gathered from the finished tree afterwards.
    AllocateTree(m_Playable, m_Constant);
    CollectControllerPlayables();
}

// Detaches the playable first, since it points at the set, then destroys output, bindings and set
// in the reverse order of their creation. Each step tests for null, so calling it on an unbound
// animator is allowed.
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
    if (m_Output != nullptr)
        kinetra::DestroyClipOutputBlock(m_Output, m_Allocator);
    m_Output = nullptr;
    if (m_Bindings != nullptr)
        DestroyAnimatorBindings(m_Bindings);
    m_Bindings = nullptr;
    if (m_Set != nullptr)
        DestroyAnimationSetBindings(m_Set, m_Allocator);
    m_Set = nullptr;
    m_Constant = AnimatorEvaluationConstant();
    m_Initialized = false;
    // Until the next evaluation GetEvaluatedValues returns null and PosePass skips this animator.
    m_Evaluated = false;
}

void Animator::CollectControllerPlayables()
{
    // The list only borrows its playables from the tree. It is rebuilt from nothing, so repeated
    // calls add no duplicates.
    m_ControllerPlayables.clear();
    if (m_Playable != nullptr)
        m_Playable->CollectControllerPlayables(m_ControllerPlayables);
}

// Null until an evaluation has run on the current bindings. The array belongs to m_Output, so the
// pointer must not be kept across a rebind.
const kinetra::ValueArray* Animator::GetEvaluatedValues() const
{
    return m_Output != nullptr && m_Evaluated ? m_Output->m_Values : nullptr;
}

// --- Parameters and states

AnimatorControllerPlayable* Animator::FirstControllerPlayable()
{
    if (m_Playable == nullptr)
        return nullptr;
    // ClearBindings empties the list, so it is filled again on demand.
    if (m_ControllerPlayables.empty())
        CollectControllerPlayables();
    return m_ControllerPlayables.empty() ? nullptr : m_ControllerPlayables.front();
}

// Reaches the first controller playable only, unlike GotoState, which addresses all of them. The
// result code tells the caller whether it worked; ReportParameterError turns some of the codes
// into warnings.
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
        // Other codes pass without a log line.
        default:
            break;
    }
}

void Animator::GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration, float transitionTime)
{
    // Tests the stored ID instead of resolving the reference, so the controller object is not
    // looked up just to learn whether one is assigned.
    if (m_Controller.GetInstanceID() == 0 || m_Playable == nullptr)
        return;
    if (m_ControllerPlayables.empty())
        CollectControllerPlayables();
    for (AnimatorControllerPlayable* playable : m_ControllerPlayables)
        playable->GotoState(layer, stateID, normalizedTime, transitionDuration, transitionTime);
}

// Sends the pending enter, exit and update messages that kindMask selects, for each layer of each
// controller playable. True when at least one message was delivered.
bool Animator::SendBehaviourMessages(uint32_t kindMask)
{
    if (m_Playable == nullptr)
        return false;
    // A copy, because a handler that calls SetController makes ClearBindings empty the member list
    // in the middle of this loop.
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
        // IsBound is asked again for each machine, since a handler run for the previous one may
        // have cleared the bindings.
        for (uint32_t machine = 0; machine < constant->m_StateMachineCount && IsBound(); ++machine)
        {
            const kinetra::StateMachineGraph* graph = scratch->m_StateMachineGraphs[machine];
            const kinetra::StateMachineMemoryBlock& state = *memory->m_StateMachineMemory.Get()[machine].Get();
            if (graph == nullptr)
                continue;
            for (uint32_t layer = 0; layer < constant->m_LayerCount; ++layer)
            {
                // Several layers can name the same state machine; each of them gets the machine's
                // message with its own layer number.
                if (constant->m_LayerArray.Get()[layer]->m_StateMachineIndex != machine)
                    continue;
                // Decides which state each of the two words is about. With currentMessage 2 the
                // first word goes to m_ExitStateIndex (selector 2) and the second to
                // m_CurrentStateIndex (0). With currentMessage 1 the first goes to
                // m_CurrentStateIndex (0) and the second to m_NextStateIndex (1).
                const bool exiting = (graph->currentMessage & kExitCodeBit) != 0;
                AnimatorStateInfo info;
                if ((graph->currentMessage & kindMask) != 0 &&
                    playable->GetStateInfo(int32_t(layer), exiting ? state.m_ExitStateIndex : state.m_CurrentStateIndex,
                                           exiting ? 2 : 0, info))
                    delivered |= SendStateBehaviourMessage(playable->GetBehaviourTarget(), info, int32_t(layer),
                                                           graph->currentMessage & kindMask);
                if ((graph->nextMessage & kindMask) != 0 &&
                    playable->GetStateInfo(int32_t(layer), exiting ? state.m_CurrentStateIndex : state.m_NextStateIndex,
                                           exiting ? 0 : 1, info))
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
    kinetra::ClipOutputBlock& output = *m_Output;
    // Starting from an empty mask, the bits set after Evaluate mark exactly what this evaluation
    // wrote.
    kinetra::ValueArrayMaskClear(*output.m_ValueMask);
    m_Playable->PrepareEvaluation(m_Constant, output);
    AnimationPlayableInput input;
    input.m_AvatarInput = &m_AvatarInput;
    m_Playable->Evaluate(m_Constant, input, output);
    // Values no clip wrote keep the scene's own.
    kinetra::ValueArrayMaskInvert(*output.m_ValueMask);
    kinetra::ValueArrayCopyMasked(*m_Bindings->defaultValues, *output.m_Values, *output.m_ValueMask);
    // Turned back so that the mask again marks the written values. With three values of which
    // clips wrote only the second, 010 becomes 101 for the copy and 010 again here.
    kinetra::ValueArrayMaskInvert(*output.m_ValueMask);
}

void Animator::EvaluateEntryJob(void* userData, unsigned index)
{
    (*static_cast<std::vector<Animator*>*>(userData))[index]->EvaluateJob();
}

// Selects and binds on the calling thread, evaluates the selected animators, possibly in parallel,
// and sends messages only when all evaluations are done.
void Animator::StateMachinePass(StageEntryList& entries)
{
    std::vector<Animator*> selected;
    for (StageEntry& entry : entries)
    {
        Animator* animator = static_cast<Animator*>(entry.player);
        if (animator == nullptr || !animator->GetEnabled())
            continue;
        // Late binding for animators whose bindings were cleared, for example by Deactivate, and
        // not rebuilt since.
        if (!animator->m_Initialized)
            animator->Initialize();
        if (!animator->IsBound())
            continue;
        const DirectorBinding* binding = animator->GetBinding();
        // Without a director binding the step is 0.
        animator->m_AvatarInput.m_DeltaTime = binding != nullptr ? float(binding->frame.time - binding->frame.lastTime) : 0.0f;
        animator->m_AvatarInput.m_LinearVelocityBlending = animator->m_LinearVelocityBlending;
        selected.push_back(animator);
    }
    if (selected.empty())
        return;
    // A single animator is evaluated in place, which spares the cost of scheduling a job.
    if (selected.size() > 1 && GetJobQueue() != nullptr)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &EvaluateEntryJob, &selected, int(selected.size()), nullptr);
        // The jobs read the local vector through its pointer, so they must finish before it goes
        // out of scope and before the loops below use their results.
        SyncFence(fence);
    }
    else
    {
        for (Animator* animator : selected)
            animator->EvaluateJob();
    }
    for (Animator* animator : selected)
    {
        // Set before the messages go out, so a handler that asks for the evaluated values gets
        // those of this pass.
        animator->m_Evaluated = true;
        animator->SendBehaviourMessages(kOnStateEnter | kOnStateExit | kOnStateUpdate);
    }
    // A loop of its own, so that this pass's messages have gone out before any marker moves. Only
    // 1 becomes 2; other values stay.
    for (Animator* animator : selected)
    {
        for (AnimatorControllerPlayable* playable : animator->m_ControllerPlayables)
            if (kinetra::ControllerMemoryBlock* memory = playable->GetControllerMemory(); memory != nullptr && memory->m_FirstEval == 1)
                memory->m_FirstEval = 2;
    }
}

// Needs a bound, evaluated animator with a game object; PosePass checks all of that before
// calling.
void Animator::WritePose()
{
    const kinetra::ValueArray& values = *m_Output->m_Values;
    Transform& root = *GetGameObject().GetTransformComponent();
    WriteBoundTransforms(*m_Bindings, values, &root);
    // The root has a write of its own because m_ApplyRootMotion concerns only this transform.
    WriteRootTransform(*m_Bindings, values, root, m_ApplyRootMotion);
    WriteBoundFloats(*m_Bindings, values);
    WriteBoundReferences(*m_Bindings, values);
    // Change notices wait until all values are written, so that receivers find the finished pose.
    // Targets that are not transforms are skipped.
    for (uint32_t i = 0; i < m_Bindings->transformBindingCount; ++i)
        if (Transform* transform = ObjectCast<Transform>(m_Bindings->transformBindings[i].targetObject))
            transform->SendPendingTransformChanges();
}

void Animator::PosePass(StageEntryList& entries)
{
    for (StageEntry& entry : entries)
    {
        Animator* animator = static_cast<Animator*>(entry.player);
        // Tested again because handlers that ran since the evaluation may have disabled or unbound
        // the animator. m_Evaluated is not reset between passes; it stays set until ClearBindings.
        if (animator != nullptr && animator->GetEnabled() && animator->IsBound() && animator->m_Evaluated &&
            animator->GetGameObjectPtr() != nullptr)
            animator->WritePose();
    }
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
    RegisterClassCallbacks(Animator::kClassID, &InitializeAnimatorClass, nullptr, nullptr, nullptr);
}
