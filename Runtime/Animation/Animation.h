#pragma once
// Animation (class 111): plays legacy clips on its game object and the
// children. One AnimationState per clip; play, cross-fade, queue and stop;
// once per frame (or fixed step, when it animates physics) the update pass
// advances the enabled states, starts due queued states and blends every
// contributing state into the bound transforms. Main thread only.
#include <cstdint>

#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Behaviours/Behaviour.h"

class Animation;
class Renderer;

// Membership of one of the two update lists; circular, the head points to
// itself when empty.
struct AnimationUpdateNode
{
    AnimationUpdateNode* previous = nullptr;
    AnimationUpdateNode* next = nullptr;
    Animation* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
    // Appends node before this head.
    void PushBack(AnimationUpdateNode& node);
};

// The clock the states run on, given by the player at start-up: the current
// time (the fixed time during a fixed step) and whether a fixed step runs.
struct AnimationTimeServices
{
    double (*currentTime)() = nullptr;
    bool (*inFixedStep)() = nullptr;
    // The frame's scaled delta; none while the game does not run.
    double (*frameDeltaTime)() = nullptr;
};
VELMO_SERVICE_RECORD(AnimationTimeServices,
                     VELMO_SLOT(AnimationTimeServices, currentTime, kSlotEngine),
                     VELMO_SLOT(AnimationTimeServices, inFixedStep, kSlotEngine),
                     VELMO_SLOT(AnimationTimeServices, frameDeltaTime, kSlotEngine));
void SetAnimationTimeServices(const AnimationTimeServices& services);
const AnimationTimeServices& GetAnimationTimeServices();
double GetAnimationTime();
// 0 without a clock.
double GetAnimationFrameDelta();

// The frame loop's animation hook: ticks the fixed-step list during a fixed
// step, else the frame list.
void UpdateAnimationComponents();

class Animation final : public Behaviour
{
    VELMO_OBJECT_CLASS(Animation, Behaviour, kClassAnimation, false);

public:
    enum PlayMode : int32_t
    {
        kStopSameLayer = 0,
        kPlayQueuedMode = 1,
        kStopAll = 4,
    };
    enum DirtyBits : uint32_t
    {
        kRebind = 1,
        kResort = 2,
    };
    enum
    {
        kMaxOptimizedStates = 32,
    };
    typedef dynamic_array<AnimationState*, kMemAnimation> States;

    explicit Animation(MemoryLabel label);
    ~Animation() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Deactivate(DeactivateMode mode) override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // Script operations.
    bool Play(const char* name, int32_t mode);
    void CrossFade(const char* name, float fadeLength, int32_t mode);
    AnimationState* PlayQueued(const char* name, int32_t queueMode, int32_t playMode);
    AnimationState* CrossFadeQueued(const char* name, float fadeLength, int32_t queueMode, int32_t playMode);
    void Stop();
    void StopByName(const char* name);
    bool IsPlaying(const char* name);
    bool IsPlayingAny() const;
    AnimationState* GetState(const char* name);
    AnimationState* GetStateAtIndex(int index);
    int GetStateCount();

    // Engine operations.
    void EnsureStates();
    AnimationState* FindStateByClip(const AnimationClip* clip);
    void PlayState(AnimationState& state, int32_t mode);
    void CrossFadeState(AnimationState& target, int32_t mode, bool removeQueued, float fadeLength);
    AnimationState* QueueState(AnimationState& source, int32_t queueMode, int32_t playMode, float fadeLength);
    AnimationState* MakeQueuedClone(AnimationState& source);
    bool PlayDefaultClip(int32_t mode);
    void TickAnimation(double globalTime);
    void SampleAndApply();
    void DropBindings();
    // Culling by renderers (culling type 1): the first renderer of the game
    // object and of each descendant decides whether the component updates.
    void AttachCullingRenderers();
    void ForgetCullingRenderers();
    void RecheckVisibility();
    void SetVisible(bool visible);
    const dynamic_array<Renderer*, kMemAnimation>& GetCullingRenderers() const { return m_CullingRenderers; }

    void SetClip(AnimationClip* clip) { m_Animation = clip; }
    void AddClip(AnimationClip* clip) { m_Animations.push_back(PPtr<AnimationClip>(clip)); }
    void SetPlayAutomatically(bool on) { m_PlayAutomatically = on; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    int32_t GetCullingType() const { return m_CullingType; }
    void SetCullingType(int32_t type) { m_CullingType = type; }
    const States& GetStates() const { return m_States; }
    const dynamic_array<LegacyBoundCurve, kMemAnimation>& GetBoundCurves() const { return m_Binding.boundCurves; }
    const dynamic_array<Transform*, kMemAnimation>& GetAnimatedTransforms() const { return m_Binding.animatedTransforms; }
    uint32_t GetAnimatedTransformFlags() const { return m_Binding.animatedTransformFlags; }
    bool IsInUpdateList() const { return m_UpdateNode.IsLinked(); }
    size_t GetQueueSize() const { return m_Queue.size(); }

    // The clip-changed hook the module installs.
    static void OnClipChanged(AnimationClip* clip, AnimationClipStateList& states);

private:
    struct QueuedAnimation
    {
        int32_t playMode;
        float fadeLength;
        AnimationState* state;
    };

    void StartDueQueuedStates(bool& started);
    void RebindCurves();
    void SortStates();
    void BlendOptimized(int count);
    void BlendGeneric();
    void AddAdditiveStates();
    void NotifyTransforms();
    static void OnRendererEvent(void* userData, Object* renderer, int kind);
    void LogNotFound(const char* name) const;
    void LogNotAttached(const AnimationState& state) const;
    bool Contains(const AnimationState* state) const;

    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_Visible = false;
    int32_t m_CullingType = 0;
    LegacyBindingResult m_Binding;
    dynamic_array<Renderer*, kMemAnimation> m_CullingRenderers;
    States m_States;
    AnimationState* m_ActiveStates[kMaxOptimizedStates] = {};
    int32_t m_ActiveCount = 0;
    dynamic_array<uint32_t, kMemAnimation> m_CurveMasks;
    uint32_t m_Dirty = 0;
    AnimationUpdateNode m_UpdateNode;
    PPtr<AnimationClip> m_Animation;
    dynamic_array<PPtr<AnimationClip>, kMemAnimation> m_Animations;
    dynamic_array<QueuedAnimation, kMemAnimation> m_Queue;
};

// What legacy networking sends of one state.
struct AnimationStateNetworkRecord
{
    uint8_t enabled;
    float weight;
    float time;
};

// Reads and writes an Animation's states by index in its (sorted) list, so
// both sides must hold the same clips in the same order. A count beyond the
// states is cut to the state count.
class AnimationStateNetworkProvider
{
public:
    virtual ~AnimationStateNetworkProvider() {}
    virtual int CountStates(Animation& animation);
    virtual void ReadStates(Animation& animation, AnimationStateNetworkRecord* records, int count);
    virtual void WriteStates(Animation& animation, const AnimationStateNetworkRecord* records, int count);
};
// The process-wide provider, from the class set-up to its clean-up.
AnimationStateNetworkProvider* GetAnimationStateNetworkProvider();

// Class registration of Animation: the update lists, the clip-changed hook
// and the former field names.
void RegisterAnimationComponentClassCallbacks();
