#pragma once
// Animator (class 95): animates its game object's transform hierarchy from
// an animator controller. It binds the controller's clips below its
// transform, plays its own AnimatorControllerPlayable as the root of a
// director binding, and gives the director two stage callbacks: the
// state-machine pass (evaluation job, behaviour messages, root values) and
// the pose pass (writing the evaluated values to the bound transforms and
// properties). Main thread except the evaluation job.
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class AnimatorControllerPlayable;
struct MessageData;
struct AnimationSetBindings;
struct AnimatorBindings;
struct SkeletonTransformBindings;
struct SkinBoneSource;

class Animator final : public DirectorPlayer
{
    VELMO_OBJECT_CLASS(Animator, DirectorPlayer, kClassAnimator, false);

public:
    enum UpdateMode : int32_t
    {
        kUpdateNormal = 0,
        kUpdatePhysics = 1,
        kUpdateUnscaledTime = 2,
    };
    enum CullingMode : int32_t
    {
        kCullAlwaysAnimate = 0,
        kCullUpdateTransforms = 1,
        kCullCompletely = 2,
    };

    explicit Animator(MemoryLabel label);
    ~Animator() override;

    void ResetToDefaults() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Deactivate(DeactivateMode mode) override;
    void CleanupBeforeDestroy() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // The root's moves reach the animator ("OnTransformChanged").
    uint32_t GetNotificationMask() override;

    // DirectorPlayer.
    void CollectStageCallbacks(StageCallbackRequests& requests) override;
    void OnGraphTopologyChanged(const FrameData& frame, Playable* root, int outputPort) override;
    uint32_t GetTimeUpdateMode() const override;
    void ApplyUpdateStage() override;

    // Binds the controller below the transform (nothing without an active game object).
    void Initialize();
    void ClearBindings();
    bool IsBound() const { return m_Bindings != nullptr && m_Playable != nullptr; }

    // Script operations; the parameter ones answer ControllerParameterResult codes.
    int32_t SetTrigger(uint32_t id);
    int32_t ResetTrigger(uint32_t id);
    // Logs the failure of a parameter call as a warning naming this animator.
    void ReportParameterError(int32_t result, const char* name) const;
    void GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration, float transitionTime);
    RuntimeAnimatorController* GetRuntimeAnimatorController() const;
    // Whether any behaviour received one of the message kinds (bits 1 enter, 2 exit, 4 update, ...).
    bool SendBehaviourMessages(uint32_t kindMask);

    void SetController(RuntimeAnimatorController* controller);
    // The avatar's constant (no avatar asset class exists, so callers hand
    // the constant itself; it must outlive the binding). A generic avatar's
    // skeleton drives the exposed transforms of an animator without a
    // transform hierarchy; a human one is not evaluated and is ignored.
    void SetAvatarConstant(const kinetra::AvatarConstant* avatar);
    void SetHasTransformHierarchy(bool hierarchy) { m_HasTransformHierarchy = hierarchy; }
    // What a skinned mesh below binds its bones against (BindSkinBones): the
    // avatar skeleton of an animator without a transform hierarchy.
    SkinBoneSource GetSkinBoneSource() const;
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    void SetUpdateMode(int32_t mode) { m_UpdateMode = mode; }
    int32_t GetCullingMode() const { return m_CullingMode; }
    void SetCullingMode(int32_t mode);
    bool GetApplyRootMotion() const { return m_ApplyRootMotion; }
    void SetApplyRootMotion(bool apply) { m_ApplyRootMotion = apply; }
    AnimatorControllerPlayable* GetControllerPlayable() const { return m_Playable; }

    // The two stage callbacks.
    static void StateMachinePass(StageEntryList& entries);
    static void PosePass(StageEntryList& entries);

    // Culling: the renderers below the transform decide visibility (always
    // visible in culling mode 0; no renderer is invisible). Becoming visible
    // in a frame with time to show runs this animator's passes at once.
    void UpdateVisibilityWatch();
    void SetVisible(bool visible);
    bool IsVisible() const { return m_Visible; }
    // Culling mode 2, invisible, and past its first evaluation: nothing runs.
    bool IsFrozenByCulling() const { return m_CullingMode == kCullCompletely && !m_Visible && !m_FirstEval; }
    size_t GetWatchedRendererCount() const { return m_WatchedRenderers.size(); }

    // The skin pose for the skinning job: null with a transform hierarchy
    // (no skeleton pose is kept); else a global pose, which temporary also
    // names when it was built for the call and ReleaseSkinPose must free.
    const kinetra::SkeletonMatrixPose* GetSkinPose(kinetra::SkeletonMatrixPose*& temporary);
    void ReleaseSkinPose(kinetra::SkeletonMatrixPose* temporary);

    // Root motion of the last evaluation, in world space (zero without
    // motion or root curves in the clips).
    const Vector3f& GetDeltaPosition() const { return m_DeltaPosition; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Vector3f& GetAngularVelocity() const { return m_AngularVelocity; }
    // Set while "OnAnimatorMove" or "OnAnimatorIK" handlers run.
    bool IsInRootMotion() const { return m_InRootMotion; }
    bool IsInIKPass() const { return m_InIKPass; }
    void SetAnimationEventsEnabled(bool enabled) { m_FireEvents = enabled; }

    // The engine messages the class handles.
    static void RegisterMessageHandlers();

private:
    // Binds again after a change of what it binds (nothing before it is awake).
    void Rebind();
    void EvaluateJob();
    void TakeRootMotion(kinetra::MotionResult& motion);
    // Whether a clip of the graph has events (the clips recollected after a graph edit).
    bool GraphHasClipEvents();
    void WritePose();
    // Without a transform hierarchy: the skeleton pose from the values, the
    // skin matrices and the exposed transforms.
    void WriteExposedPose();
    void DestroySkeletonPoses();
    static void RunStateMachinePass(std::vector<Animator*>& candidates, bool forced, double forcedDelta);
    // The state-machine pass's checks and per-step set-up; false when the
    // animator does not evaluate this step.
    bool SelectForEvaluation(bool forced, double forcedDelta);
    // The director's prepare hooks: an animator whose state machines have
    // stepped starts its evaluation while the other walks run.
    static void StartEarlyEvaluations(StageEntryList& entries);
    static void EvaluateEarly(StageEntry& entry);
    static void RunPosePass(std::vector<Animator*>& candidates, bool forced);
    void ApplyRootMotion();
    void ApplyBuiltinRootMotion();
    // Whether a handler may have run (a script's IK handler or a state-machine behaviour).
    bool RunIKPass(int32_t layer);
    bool HasStateMachineBehaviours() const;
    void FireAnimationEvents();
    void UnwatchRenderers();
    bool AnyWatchedRendererVisible() const;
    static void OnRendererEvent(void* userData, Object* renderer, int eventKind);
    void OnDidAddComponent(MessageData& data);
    void OnTransformChanged(MessageData& data);
    void OnAssetsChanged();
    void CollectControllerPlayables();
    // The first controller playable of the graph (collected on first need), or null.
    AnimatorControllerPlayable* FirstControllerPlayable();
    uint32_t StateMachineStage() const { return m_UpdateMode == kUpdatePhysics ? 0u : 3u; }
    uint32_t PoseStage() const { return m_UpdateMode == kUpdatePhysics ? 1u : 4u; }
    static void EvaluateEntryJob(void* userData, unsigned index);

    PPtr<Object> m_Avatar;
    PPtr<RuntimeAnimatorController> m_Controller;
    int32_t m_CullingMode = kCullAlwaysAnimate;
    int32_t m_UpdateMode = kUpdateNormal;
    bool m_ApplyRootMotion = false;
    bool m_LinearVelocityBlending = false;
    bool m_HasTransformHierarchy = true;
    bool m_AllowConstantClipSamplingOptimization = true;

    bool m_Initialized = false;
    kinetra::memory::KinetraAllocator m_Allocator{kMemAnimation};
    AnimationSetBindings* m_Set = nullptr;
    AnimatorBindings* m_Bindings = nullptr;
    const kinetra::AvatarConstant* m_AvatarConstant = nullptr;
    SkeletonTransformBindings* m_Exposed = nullptr; // hierarchy-less binding only
    kinetra::SkeletonPose* m_LocalPose = nullptr;
    kinetra::SkeletonPose* m_GlobalPose = nullptr;
    kinetra::SkeletonMatrixPose* m_SkinPose = nullptr;
    bool m_SkeletonPoseOutputReady = false;
    kinetra::ClipOutputBlock* m_Output = nullptr;
    kinetra::AvatarInputBlock m_AvatarInput;
    AnimatorEvaluationConstant m_Constant;
    AnimatorControllerPlayable* m_Playable = nullptr;
    std::vector<AnimatorControllerPlayable*> m_ControllerPlayables;
    bool m_Evaluated = false;
    // The early evaluations' run that took this animator (0: none).
    uint32_t m_EarlyRun = 0;

    bool m_Visible = true;
    std::vector<InstanceID> m_WatchedRenderers;
    // Renderers whose material properties the bindings animate.
    std::vector<InstanceID> m_PropertyRenderers;
    // Until a step with time has been evaluated and written.
    bool m_FirstEval = true;
    double m_LastDelta = 0.0;
    Vector3f m_DeltaPosition{0.0f, 0.0f, 0.0f};
    Quaternionf m_DeltaRotation = Quaternionf::identity;
    Vector3f m_Velocity{0.0f, 0.0f, 0.0f};
    Vector3f m_AngularVelocity{0.0f, 0.0f, 0.0f};
    Vector3f m_AvatarPosition{0.0f, 0.0f, 0.0f};
    Quaternionf m_AvatarRotation = Quaternionf::identity;
    Vector3f m_AvatarScale{1.0f, 1.0f, 1.0f};
    float m_GravityWeight = 0.0f;
    bool m_FireEvents = true;
    bool m_InRootMotion = false;
    bool m_InIKPass = false;
    std::vector<AnimationEventRange> m_EventRanges;
    // The graph's clips as of a graph generation (0: not collected): while
    // none of them has events, the event walk would collect nothing.
    std::vector<AnimationClip*> m_GraphClips;
    uint64_t m_GraphClipsGeneration = 0;
};

void RegisterAnimatorClassCallbacks();
// Every animation class: clips and the legacy component, controllers and the animator.
void RegisterAnimationClassCallbacks();
