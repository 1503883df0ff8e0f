/*
 * Plays a component's animation states and writes their blended result onto the bound objects.
 * Once per pass UpdateAnimationComponents calls TickAnimation on each listed component, which
 * advances the states, deletes flagged clones, starts due queue entries and then samples.
 * SampleAndApply first repairs what m_Dirty asks for, rebinding and then sorting, because blending
 * relies on curve tables that share one index and on states ordered by layer. The normal blend
 * runs first, additive states are laid over its result, and transforms are notified last. States
 * are owned by m_States, built on demand by EnsureStates, while m_Queue merely points at clones in
 * that list.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
const char* const kQueuedCloneSuffix = " - Queued Clone";
// Weights at or below this count as zero, both when TickAnimation decides whether sampling is
// needed and when the blend passes choose their states.
const float kContributionThreshold = 0.0001f;

AnimationTimeServices s_TimeServices;

// Two circular lists, each with a head node that belongs to no component. An empty list is a head
// that points at itself, so linking and unlinking at either end need no null checks.
struct AnimationUpdateLists
{
    AnimationUpdateNode frame;
    AnimationUpdateNode fixedStep;
    AnimationUpdateLists()
    {
        frame.previous = frame.next = &frame;
        fixedStep.previous = fixedStep.next = &fixedStep;
    }
};
// Null until the post-initialize callback creates it and null again after cleanup.
// RegisterWithManagers and UpdateAnimationComponents both test for that and do nothing.
AnimationUpdateLists* s_UpdateLists = nullptr;

bool ContributesNormally(const AnimationState& state)
{
    // Blend mode 0 goes to the normal blend and 1 to AddAdditiveStates, so a state takes part in
    // at most one of the two passes.
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kContributionThreshold && state.GetBlendMode() == 0;
}
bool ContributesAdditively(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kContributionThreshold && state.GetBlendMode() == 1;
}

// Which kind of clip curve sits at a bound index; transform keys say it by
// attribute, everything else is a float curve.
enum CurveSource
{
    kSourceRotation,
    kSourceEuler,
    kSourcePosition,
    kSourceScale,
    kSourceFloat,
};

// Calls visit(key, source, curve) for each curve of the clip in binding order.
template<class Visit>
void ForEachClipCurve(AnimationClip& clip, Visit visit)
{
    // The curve is handed over as an untyped pointer. Rotation lists hold quaternion curves,
    // euler, position and scale lists hold Vector3 curves, and the rest are float curves;
    // CurveBlender and AddAdditiveStates cast back by the bind kind, so attribute and curve type
    // must stay paired as they are here.
    for (QuaternionCurve& curve : clip.GetRotationCurves())
        visit(curve.m_Path.c_str(), kClassTransform, "m_LocalRotation", nullptr, kSourceRotation, &curve.m_Curve,
              curve.m_Curve.m_Curve.size());
    for (Vector3Curve& curve : clip.GetEulerCurves())
        visit(curve.path.c_str(), kClassTransform, "m_LocalEuler", nullptr, kSourceEuler, &curve.curve, curve.curve.m_Curve.size());
    for (Vector3Curve& curve : clip.GetPositionCurves())
        visit(curve.path.c_str(), kClassTransform, "m_LocalPosition", nullptr, kSourcePosition, &curve.curve,
              curve.curve.m_Curve.size());
    for (Vector3Curve& curve : clip.GetScaleCurves())
        visit(curve.path.c_str(), kClassTransform, "m_LocalScale", nullptr, kSourceScale, &curve.curve, curve.curve.m_Curve.size());
    for (FloatCurve& curve : clip.GetFloatCurves())
        visit(curve.path.c_str(), curve.classID, curve.attribute.c_str(), static_cast<ScriptAsset*>(curve.script), kSourceFloat,
              &curve.curve, curve.curve.m_Curve.size());
}

CurveID MakeCurveID(const char* path, int32_t classID, const char* attribute, ScriptAsset* script)
{
    CurveID id;
    id.path = path;
    id.classID = classID;
    id.attribute = attribute;
    id.script = script;
    // The hash covers path and attribute only, so two keys that differ just in class or script get
    // the same hash.
    id.hash = CurveIDHash(path, attribute);
    return id;
}

Quaternionf SampleRotation(LegacyBindKind kind, void* curve, float time)
{
    if (kind == kBindTransformEuler)
    {
        // Euler keys are stored in degrees and the conversion wants radians: 90 * 0.017453292 is
        // about 1.5708. Evaluating first and converting afterwards means interpolation happens on
        // the angles, not on quaternions.
        const Vector3f degrees = static_cast<AnimationCurveVector3*>(curve)->Evaluate(time);
        return EulerToQuaternion(degrees * 0.017453292f, kRotationOrderZXY);
    }
    return static_cast<AnimationCurveQuaternion*>(curve)->Evaluate(time);
}

Quaternionf NormalizedOrIdentity(const Quaternionf& q)
{
    // Weighted quaternion sums are not unit length and can cancel out almost entirely. Dividing by
    // such a tiny length would blow up, so anything shorter than 0.00001 becomes the identity
    // rotation.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < 0.00001f)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// Layer weights over the taking-part states, in sorted order: the highest
// layer takes what it needs and lower layers share what is left; the
// results add up to 1.
template<class TakesPart>
void ComputeLayerWeights(AnimationState* const* states, int count, TakesPart takesPart, float* out, int* groups, float* sums)
{
    // The states must already be sorted by layer, since a new group is opened by comparing
    // neighbours. The first state can never open a second group, so sums needs one slot per state,
    // and at least one slot even when count is 0.
    int g = 0;
    sums[0] = 0.0f;
    int32_t previousLayer = count > 0 ? states[0]->GetLayer() : 0;
    for (int k = 0; k < count; ++k)
    {
        if (takesPart(k))
        {
            if (previousLayer != states[k]->GetLayer())
                sums[++g] = 0.0f;
            sums[g] += states[k]->GetWeight();
            groups[k] = g;
            out[k] = states[k]->GetWeight();
        }
        else
        {
            groups[k] = -1;
            out[k] = 0.0f;
        }
        previousLayer = states[k]->GetLayer();
    }
    // With all states taking part, a layer 1 state of weight 0.25 above a layer 0 state of weight
    // 1 gives sums 0.25 and 1. The upper factor is 1 / 1 and leaves 0.75, the lower factor is 0.75
    // / 1, and the results are 0.25 and 0.75.
    float remaining = 1.0f;
    for (int i = 0; i <= g; ++i)
    {
        const float sum = sums[i];
        // Dividing by at least 1 shares out an overfull layer but leaves an underfull one as it
        // is. Two states of weight 1 in one layer get a factor of 0.5 each, while a single 0.25
        // stays 0.25 and lets the rest pass down.
        sums[i] = remaining / std::max(sum, 1.0f);
        remaining = remaining - sum * remaining;
        // An overfull layer drives the remainder negative, for example 1 - 2 = -1, which would
        // give lower layers negative weights. The negated test also turns a NaN into 0.
        if (!(remaining > 0.0f))
            remaining = 0.0f;
    }
    float total = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        if (groups[k] >= 0)
            out[k] *= sums[groups[k]];
        total += out[k];
    }
    // Rescaling to a total of 1 means a lone state of weight 0.3 is applied in full instead of
    // pulling the value toward zero. A total near zero yields all zeros rather than a division by
    // almost nothing.
    for (int k = 0; k < count; ++k)
        out[k] = total > 0.0001f ? out[k] / total : 0.0f;
}

// Sums w_k * s_k of one curve into the bound target.
class CurveBlender
{
public:
    // Only a reference to the bound curve is kept, so the entry must stay in place until Write has
    // used it. One blender serves one curve for one pass.
    explicit CurveBlender(const LegacyBoundCurve& bound) : m_Bound(bound), m_Kind(bound.GetKind()) {}

    void Add(void* curve, float time, float weight)
    {
        m_Count++;
        switch (m_Kind)
        {
            case kBindTransformPosition:
            case kBindTransformScale:
                m_Vector = m_Vector + static_cast<AnimationCurveVector3*>(curve)->Evaluate(time) * weight;
                break;
            case kBindTransformRotation:
            case kBindTransformEuler:
            {
                const Quaternionf q = SampleRotation(m_Kind, curve, time);
                // A quaternion and its negation are the same rotation, but adding them with
                // opposite signs would cancel. Flipping the weight when the dot product is
                // negative keeps the terms on one side; the first term meets a zero sum, has dot 0
                // and keeps its sign.
                const float dot = q.x * m_Rotation.x + q.y * m_Rotation.y + q.z * m_Rotation.z + q.w * m_Rotation.w;
                const float w = dot < 0.0f ? -weight : weight;
                m_Rotation = Quaternionf(m_Rotation.x + w * q.x, m_Rotation.y + w * q.y, m_Rotation.z + w * q.z, m_Rotation.w + w * q.w);
                break;
            }
            default:
                m_Float += static_cast<AnimationCurve*>(curve)->Evaluate(time) * weight;
                break;
        }
    }

    void Write() const
    {
        // With nothing added the sums are still zero, and writing them would move the target to
        // the origin or scale it to nothing, so the target keeps its current value.
        if (m_Count == 0)
            return;
        switch (m_Kind)
        {
            case kBindTransformPosition:
                static_cast<Transform*>(m_Bound.targetObject)->SetLocalPositionDeferred(m_Vector);
                break;
            case kBindTransformScale:
            {
                Transform* transform = static_cast<Transform*>(m_Bound.targetObject);
                transform->SetLocalScaleDeferred(m_Vector);
                transform->RecomputeScaleKind();
                break;
            }
            case kBindTransformRotation:
            case kBindTransformEuler:
                // The accumulated sum has arbitrary length, so it is brought back to a unit
                // rotation only here, once all terms are in.
                static_cast<Transform*>(m_Bound.targetObject)->SetLocalRotationDeferred(NormalizedOrIdentity(m_Rotation));
                break;
            default:
                WriteLegacyBoundValue(m_Bound, m_Float);
                break;
        }
    }

private:
    const LegacyBoundCurve& m_Bound;
    LegacyBindKind m_Kind;
    int m_Count = 0;
    Vector3f m_Vector{0.0f, 0.0f, 0.0f};
    Quaternionf m_Rotation{0.0f, 0.0f, 0.0f, 0.0f};
    float m_Float = 0.0f;
};

// The lines of a curve record an evaluation reads (its segment caches and
// key count); null is fine.
void PrefetchCurve(const void* curve)
{
    if (curve == nullptr)
        return;
    const char* record = static_cast<const char*>(curve);
    // Three addresses 64 bytes apart are requested. A prefetch is only a hint and changes no
    // values, so results do not depend on it.
    __builtin_prefetch(record);
    __builtin_prefetch(record + 64);
    __builtin_prefetch(record + 128);
}

bool IsTransformKind(LegacyBindKind kind)
{
    // This relies on the transform kinds being one unbroken run in the enum from position to
    // euler. Callers cast targetObject to Transform on the strength of it, so a kind for another
    // target type must not be placed inside that run.
    return kind >= kBindTransformPosition && kind <= kBindTransformEuler;
}
}

void AnimationUpdateNode::Unlink()
{
    // A null next marks a node that is in no list, which makes repeated calls harmless.
    if (next == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

void AnimationUpdateNode::PushBack(AnimationUpdateNode& node)
{
    // Leaving any earlier list first keeps a node in one list at most. Called on a head, the
    // insertion before it is an insertion at the end of the list.
    node.Unlink();
    node.previous = previous;
    node.next = this;
    previous->next = &node;
    previous = &node;
}

void SetAnimationTimeServices(const AnimationTimeServices& services)
{
    s_TimeServices = services;
}

const AnimationTimeServices& GetAnimationTimeServices()
{
    return s_TimeServices;
}

double GetAnimationTime()
{
    return s_TimeServices.currentTime != nullptr ? s_TimeServices.currentTime() : 0.0;
}

double GetAnimationFrameDelta()
{
    return s_TimeServices.frameDeltaTime != nullptr ? s_TimeServices.frameDeltaTime() : 0.0;
}

void UpdateAnimationComponents()
{
    if (s_UpdateLists == nullptr)
        return;
    const bool fixed = s_TimeServices.inFixedStep != nullptr && s_TimeServices.inFixedStep();
    AnimationUpdateNode& list = fixed ? s_UpdateLists->fixedStep : s_UpdateLists->frame;
    const double time = GetAnimationTime();
    // Components that unlink or relink themselves during the pass are
    // neither lost nor visited twice.
    AnimationUpdateNode local;
    // The whole chain is moved to a temporary head on the stack and the real list starts out
    // empty, so a component newly added to this list during the pass is first ticked in the next
    // one.
    local.previous = local.next = &local;
    if (list.next != &list)
    {
        // The end nodes must be pointed at the temporary head before the real head is reset,
        // because the real head holds the only way to reach them.
        local.next = list.next;
        local.previous = list.previous;
        local.next->previous = &local;
        local.previous->next = &local;
        list.previous = list.next = &list;
    }
    while (local.next != &local)
    {
        AnimationUpdateNode* node = local.next;
        // The node goes back to the real list before its tick. If the tick unlinks the component,
        // it then leaves the real list for good, and the loop, which always takes the first
        // remaining node, holds no stale successor. At the end nothing points at the stack head.
        list.PushBack(*node);
        node->owner->TickAnimation(time);
    }
}

Animation::Animation(MemoryLabel label) : Behaviour(label)
{
    m_UpdateNode.owner = this;
}

Animation::~Animation()
{
    m_UpdateNode.Unlink();
    ForgetCullingRenderers();
    for (AnimationState* state : m_States)
        delete state;
    m_States.clear();
}

void Animation::CleanupBeforeDestroy()
{
    m_UpdateNode.Unlink();
    // The states leave their clips' lists and the renderers their callbacks
    // here: the destructor may run on the deleting thread.
    ForgetCullingRenderers();
    for (AnimationState* state : m_States)
        delete state;
    m_States.clear();
    Super::CleanupBeforeDestroy();
}

void Animation::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Callbacks are dropped before the culling type is looked at, so a component that no longer
    // uses type 1 ends up with none. If there are no states yet, EnsureStates attaches the
    // renderers when it builds them.
    ForgetCullingRenderers();
    if (m_CullingType == 1 && !m_States.empty())
        AttachCullingRenderers();
    if ((mode & (0x1 | 0x4 | 0x8)) != 0 && m_PlayAutomatically && IsGameObjectActiveInHierarchy() && IsGamePlaying())
        PlayDefaultClip(kStopAll);
}

void Animation::Deactivate(DeactivateMode)
{
    // The Behaviour step is left out on purpose: the component stays listed
    // and its updates find nothing enabled.
    Stop();
    // Dropping the bindings marks kRebind, so the next sampling after reactivation resolves its
    // targets afresh. Clones flagged by Stop wait for a later tick to be deleted.
    DropBindings();
}

void Animation::RegisterWithManagers()
{
    // Starting from an unlinked node lets this be called whenever a condition may have changed:
    // the component ends up in the right list or in none, also when m_AnimatePhysics has switched.
    m_UpdateNode.Unlink();
    if (!IsGamePlaying() || s_UpdateLists == nullptr)
        return;
    // Culling type 0 keeps the component listed whatever its visibility; other types need
    // m_Visible. A component without states stays out until EnsureStates has built them and calls
    // this again.
    if (m_Enabled && (m_Visible || m_CullingType == 0) && IsGameObjectActiveInHierarchy() && !m_States.empty())
        (m_AnimatePhysics ? s_UpdateLists->fixedStep : s_UpdateLists->frame).PushBack(m_UpdateNode);
}

void Animation::UnregisterFromManagers()
{
    m_UpdateNode.Unlink();
}

void Animation::LogNotFound(const char* name) const
{
    ErrorStringObjectFormat(GetInstanceID(),
                            "The animation state %s could not be played because it couldn't be found!\nPlease attach an animation clip "
                            "with the name '%s' or call this function only for existing animations.",
                            name, name);
}

void Animation::LogNotAttached(const AnimationState& state) const
{
    ErrorStringObjectFormat(GetInstanceID(),
                            "The animation state %s could not be played because it is not attached to the animation component!\nYou "
                            "have to provide an animation state that is attached to the same animation component.",
                            state.GetName().c_str());
}

bool Animation::Contains(const AnimationState* state) const
{
    return std::find(m_States.begin(), m_States.end(), state) != m_States.end();
}

bool Animation::Play(const char* name, int32_t mode)
{
    // Queued mode becomes a queue entry that waits for its turn with no fade. Other modes are a
    // cross fade of length 0, which CrossFadeState carries out as an immediate switch.
    if (mode == kPlayQueuedMode)
        PlayQueued(name, 0, 0);
    else
        CrossFade(name, 0.0f, mode);
    return true;
}

void Animation::CrossFade(const char* name, float fadeLength, int32_t mode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        LogNotFound(name);
        return;
    }
    CrossFadeState(*state, mode, true, fadeLength);
}

AnimationState* Animation::PlayQueued(const char* name, int32_t queueMode, int32_t playMode)
{
    return CrossFadeQueued(name, 0.0f, queueMode, playMode);
}

AnimationState* Animation::CrossFadeQueued(const char* name, float fadeLength, int32_t queueMode, int32_t playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        LogNotFound(name);
        return nullptr;
    }
    // The caller receives the clone, not the named state, so changes made to the result affect
    // this one playback.
    return QueueState(*state, queueMode, playMode, fadeLength);
}

void Animation::Stop()
{
    for (AnimationState* state : m_States)
        state->Stop();
    // Clones that never started are deleted by the next update instead of
    // staying in the list for good.
    for (QueuedAnimation& entry : m_Queue)
        entry.state->SetFlag(AnimationState::kDeleteNextUpdate, true);
    m_Queue.clear();
}

void Animation::StopByName(const char* name)
{
    for (AnimationState* state : m_States)
    {
        // A clone has its own suffixed name, so it is matched by its parent's: stopping \"Run\"
        // also stops \"Run - Queued Clone\".
        const core_string& compared = state->HasFlag(AnimationState::kIsClone) ? state->GetParentName() : state->GetName();
        if (compared == name)
            state->Stop();
    }
    for (size_t i = 0; i < m_Queue.size();)
    {
        // Stopping does nothing lasting for an entry that has not started, so it is flagged for
        // deletion and taken out of the queue. The index stays put after an erase because the next
        // entry has moved into its place.
        if (m_Queue[i].state->GetParentName() == name)
        {
            m_Queue[i].state->SetFlag(AnimationState::kDeleteNextUpdate, true);
            m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
        }
        else
            ++i;
    }
}

bool Animation::IsPlaying(const char* name)
{
    // Only a lookup by the exact name happens here; the loop below covers the case where the
    // original is idle but a clone of it is playing.
    AnimationState* state = GetState(name);
    if (state != nullptr && state->GetEnabled())
        return true;
    for (AnimationState* candidate : m_States)
        if (candidate->HasFlag(AnimationState::kIsClone) && candidate->GetEnabled() && candidate->GetParentName() == name)
            return true;
    return false;
}

bool Animation::IsPlayingAny() const
{
    for (AnimationState* state : m_States)
        if (state->GetEnabled())
            return true;
    return false;
}

AnimationState* Animation::GetState(const char* name)
{
    EnsureStates();
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    EnsureStates();
    return index >= 0 && size_t(index) < m_States.size() ? m_States[size_t(index)] : nullptr;
}

int Animation::GetStateCount()
{
    EnsureStates();
    return int(m_States.size());
}

void Animation::EnsureStates()
{
    // States are built only while the list is empty, so later calls are cheap and existing states
    // with their times and weights are kept. If every clip is skipped, the list stays empty and
    // the next call tries again.
    if (!m_States.empty() || m_Animations.empty())
        return;
    const double now = GetAnimationTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.Get();
        if (clip == nullptr)
            continue;
        if (!clip->IsLegacy())
        {
            WarningStringObjectFormat(clip->GetInstanceID(), "The AnimationClip '%s' used by the Animation component '%s' must be marked as Legacy.",
                                      clip->GetName(), GetName());
            continue;
        }
        AnimationState* state = new AnimationState();
        // The clip's own wrap mode wins, and a clip that has 0 there takes the component's.
        state->Init(core_string(clip->GetName()), clip, now, clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode, false);
        m_States.push_back(state);
    }
    if (m_CullingType == 1)
        AttachCullingRenderers();
    // New states have no curve tables yet, so a rebind is needed before they can be blended.
    // Registration comes after the list is filled because RegisterWithManagers refuses a component
    // without states.
    m_Dirty |= kRebind;
    RegisterWithManagers();
}

namespace
{
void CollectFirstRenderers(Transform& transform, dynamic_array<Renderer*, kMemAnimation>& out)
{
    // At most one renderer is taken per object, parent before children, and the walk goes on below
    // objects that have none.
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        if (Renderer* renderer = ObjectCast<Renderer>(gameObject->FindComponentDerivedFrom(kClassRenderer)))
            out.push_back(renderer);
    for (int i = 0; i < transform.GetChildCount(); ++i)
        CollectFirstRenderers(transform.GetChild(i), out);
}
}

void Animation::ForgetCullingRenderers()
{
    // Removal passes the same function and user data that AttachCullingRenderers registered, which
    // is what identifies the callback.
    for (Renderer* renderer : m_CullingRenderers)
        Object::RemoveEventCallback(renderer, &Animation::OnRendererEvent, this);
    m_CullingRenderers.clear();
}

void Animation::AttachCullingRenderers()
{
    // Detaching first prevents a second registration on renderers that are already watched.
    ForgetCullingRenderers();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* root = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    if (root != nullptr)
        CollectFirstRenderers(*root, m_CullingRenderers);
    for (Renderer* renderer : m_CullingRenderers)
        Object::AddEventCallback(renderer, &Animation::OnRendererEvent, this);
    // The events report only changes, so the starting state has to be read once. With no renderers
    // found the result is not visible, and a type 1 component then stays out of the update lists.
    RecheckVisibility();
}

void Animation::RecheckVisibility()
{
    bool visible = false;
    for (Renderer* renderer : m_CullingRenderers)
        visible = visible || renderer->IsVisibleInScene();
    SetVisible(visible);
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsGamePlaying())
        return;
    // Remembering the old link state lets only a real transition from unlisted to listed cause the
    // extra tick; repeated visible events for further renderers do not.
    const bool wasLinked = m_UpdateNode.IsLinked();
    RegisterWithManagers();
    // Coming into view: posed before it is drawn.
    if (!wasLinked && m_UpdateNode.IsLinked())
        TickAnimation(GetAnimationTime());
}

void Animation::OnRendererEvent(void* userData, Object* renderer, int kind)
{
    Animation& animation = *static_cast<Animation*>(userData);
    // One renderer coming into view is enough to decide. For kind 1 the other renderers must be
    // asked again, since one of them may still be visible.
    if (kind == 0)
        animation.SetVisible(true);
    else if (kind == 1)
        animation.RecheckVisibility();
    else if (kind == 2)
    {
        dynamic_array<Renderer*, kMemAnimation>& renderers = animation.m_CullingRenderers;
        for (size_t i = 0; i < renderers.size(); ++i)
            if (renderers[i] == renderer)
            {
                // Order does not matter in this list, so the last entry fills the gap. After this,
                // visibility scans and ForgetCullingRenderers no longer touch that renderer.
                renderers[i] = renderers.back();
                renderers.pop_back();
                break;
            }
    }
}

AnimationState* Animation::FindStateByClip(const AnimationClip* clip)
{
    EnsureStates();
    for (AnimationState* state : m_States)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

void Animation::PlayState(AnimationState& state, int32_t mode)
{
    if (mode == kPlayQueuedMode)
        QueueState(state, 0, 0, 0.0f);
    else
        CrossFadeState(state, mode, true, 0.0f);
}

void Animation::CrossFadeState(AnimationState& target, int32_t mode, bool removeQueued, float fadeLength)
{
    const bool allLayers = (mode & kStopAll) != 0;
    const double now = GetAnimationTime();
    for (AnimationState* state : m_States)
    {
        // Without kStopAll only states in the target's layer are affected, so for instance a wave
        // on layer 1 leaves a walk on layer 0 alone.
        if (!allLayers && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            // Fades of 0.001 or less are treated as immediate: the target gets weight 1 at once
            // and the others are stopped with weight 0.
            state->SetEnabled(true, now);
            if (fadeLength > 0.001f)
                state->FadeTo(1.0f, fadeLength, false);
            else
                state->SetWeightNow(1.0f, false);
            state->SetFadeOutLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            state->FadeTo(0.0f, fadeLength, true);
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
    if (removeQueued)
    {
        // A direct play request replaces what was waiting, for all layers or just the target's.
        // StartDueQueuedStates passes false instead, so that starting one entry does not throw
        // away those behind it.
        for (size_t i = 0; i < m_Queue.size();)
        {
            AnimationState* clone = m_Queue[i].state;
            if (allLayers || clone->GetLayer() == target.GetLayer())
            {
                // The clone leaves the queue here but is still owned by m_States; the flag makes
                // TickAnimation delete it, so nobody may delete it at this point.
                clone->Stop();
                clone->SetFlag(AnimationState::kDeleteNextUpdate, true);
                m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
            }
            else
                ++i;
        }
    }
    if (!Contains(&target))
        LogNotAttached(target);
}

AnimationState* Animation::MakeQueuedClone(AnimationState& source)
{
    EnsureStates();
    // Cloning a state that belongs elsewhere is refused, and QueueState turns the null into a
    // logged error.
    if (!Contains(&source))
        return nullptr;
    AnimationState* clone = new AnimationState();
    clone->Init(source.GetName() + kQueuedCloneSuffix, source.GetClip(), GetAnimationTime(), source.GetWrapMode(), true);
    clone->SetParentName(source.GetName());
    clone->SetLayer(source.GetLayer());
    // The clone plays the same clip and so uses the source's curve table. That is why only kResort
    // is set below and no rebind is needed.
    clone->ShareCurves(source);
    // Whatever the setup calls above marked would otherwise be merged into m_Dirty by the next
    // tick.
    clone->ClearDirty();
    m_States.push_back(clone);
    m_Dirty |= kResort;
    return clone;
}

AnimationState* Animation::QueueState(AnimationState& source, int32_t queueMode, int32_t playMode, float fadeLength)
{
    AnimationState* clone = MakeQueuedClone(source);
    if (clone == nullptr)
    {
        LogNotAttached(source);
        return nullptr;
    }
    clone->SetFlag(AnimationState::kAutoCleanup, true);
    // A nonzero queue mode starts the clone now and clears waiting entries in its reach. With 0
    // the play mode and fade length are stored until StartDueQueuedStates finds the entry due.
    if (queueMode != 0)
        CrossFadeState(*clone, playMode, true, fadeLength);
    else
        m_Queue.push_back(QueuedAnimation{playMode, fadeLength, clone});
    return clone;
}

bool Animation::PlayDefaultClip(int32_t mode)
{
    AnimationClip* clip = m_Animation.Get();
    if (clip == nullptr)
        return false;
    // The lookup builds the states if needed, so playing on load works before anything else has
    // asked for a state.
    AnimationState* state = FindStateByClip(clip);
    if (state == nullptr)
    {
        LogStringObject("Default clip could not be found in attached animations list.", GetInstanceID());
        return false;
    }
    PlayState(*state, mode);
    return true;
}

void Animation::StartDueQueuedStates(bool& started)
{
    // Real remaining times are never negative, as the search starts from 0, so -1 can mark a value
    // that is not worked out yet.
    const float kInvalid = -1.0f;
    float allLayers = kInvalid;
    float forLayer = kInvalid;
    int32_t cachedLayer = 0;
    auto longestRemaining = [this](bool all, int32_t layer) {
        float longest = 0.0f;
        for (AnimationState* state : m_States)
        {
            if (!state->GetEnabled() || (!all && state->GetLayer() != layer))
                continue;
            const int32_t wrap = state->GetWrapMode();
            // Wrap modes 0 and 1 run out at the end of their range; other modes never do, so
            // infinity keeps entries waiting until such a state is no longer enabled. A state with
            // range end 2.0 at time 1.5 has 0.5 left.
            const float remaining =
                wrap == 0 || wrap == 1 ? state->GetRange().second - state->GetTime() : std::numeric_limits<float>::infinity();
            longest = std::max(longest, remaining);
        }
        return longest;
    };
    for (size_t i = 0; i < m_Queue.size();)
    {
        // A copy is needed because the entry is erased before its fields are used to start it.
        const QueuedAnimation entry = m_Queue[i];
        const int32_t layer = entry.state->GetLayer();
        float remaining;
        if ((entry.playMode & kStopAll) != 0)
        {
            if (allLayers == kInvalid)
                allLayers = longestRemaining(true, 0);
            remaining = allLayers;
        }
        else
        {
            // The per-layer result is kept for runs of entries in the same layer and computed
            // again when the layer changes.
            if (forLayer == kInvalid || layer != cachedLayer)
            {
                forLayer = longestRemaining(false, layer);
                cachedLayer = layer;
            }
            remaining = forLayer;
        }
        // Starting early by the fade length lets the fade finish as the old state ends. With 0.5
        // left, a fade of 0.5 starts now and one of 0.25 waits; a fade of 0 starts when nothing is
        // left.
        if (entry.fadeLength >= remaining)
        {
            m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
            CrossFadeState(*entry.state, entry.playMode, false, entry.fadeLength);
            started = true;
            // The started clone is now enabled and counts as remaining time itself. Without the
            // reset, a second entry in the same layer would see the old value and start in the
            // same pass.
            allLayers = forLayer = kInvalid;
        }
        else
            ++i;
    }
}

void Animation::TickAnimation(double globalTime)
{
    dynamic_array<AnimationState*, kMemTempAlloc> stopped;
    bool contributes = false;
    for (size_t i = 0; i < m_States.size();)
    {
        AnimationState* state = m_States[i];
        // States whose update returns true are kept for one last sample. Those flagged for
        // deletion are left out, because they are deleted a few lines further down and the pointer
        // would dangle.
        if (state->GetEnabled() && state->UpdateState(globalTime, this) && !state->HasFlag(AnimationState::kDeleteNextUpdate))
            stopped.push_back(state);
        // Tested after UpdateState, so the weight and enabled flag are this tick's values.
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > kContributionThreshold)
            contributes = true;
        // State changes are gathered in the component's mask and cleared at the source, so that
        // SampleAndApply handles each of them once.
        m_Dirty |= state->GetDirty();
        state->ClearDirty();
        if (state->HasFlag(AnimationState::kDeleteNextUpdate))
        {
            // A clone deleted here may still be waiting in the queue.
            for (size_t q = 0; q < m_Queue.size(); ++q)
                if (m_Queue[q].state == state)
                {
                    m_Queue.erase(m_Queue.begin() + ptrdiff_t(q));
                    break;
                }
            delete state;
            m_States.erase(m_States.begin() + ptrdiff_t(i));
            m_Dirty |= kResort;
            // m_ActiveStates may still hold the deleted pointer, and a later state could be
            // allocated at the same address and look unchanged. A count of 0 forces the curve
            // masks to be rebuilt.
            m_ActiveCount = 0;
            continue;
        }
        ++i;
    }
    bool started = false;
    // This follows the updates so that remaining times are current, and precedes sampling so that
    // a clone started here already shows in this tick's pose.
    StartDueQueuedStates(started);
    if (!stopped.empty())
    {
        // All ended states are put into their final-sample phase together, sampled in one pass,
        // and only then released, so they blend with each other and with those still running.
        for (AnimationState* state : stopped)
            state->BeginFinalSample();
        SampleAndApply();
        for (AnimationState* state : stopped)
            state->EndFinalSample();
    }
    else if (contributes || started)
        SampleAndApply();
}

void Animation::DropBindings()
{
    // With nothing bound there is nothing to redo, so kRebind is left as it is.
    if (m_Binding.boundCurves.empty())
        return;
    m_Binding.boundCurves.clear();
    m_Binding.boundCurves.shrink_to_fit();
    m_Dirty |= kRebind;
}

void Animation::RebindCurves()
{
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObject().GetTransformComponent() : nullptr;
    if (root != nullptr)
    {
        // The first walk gathers the distinct keys of all clips. If one clip moves and rotates
        // \"Arm\" and another only moves it, there are two keys, and both clips share the entry
        // for the position.
        CurveIDSet keys;
        for (AnimationState* state : m_States)
            if (AnimationClip* clip = state->GetClip())
                ForEachClipCurve(*clip, [&keys](const char* path, int32_t classID, const char* attribute, ScriptAsset* script, CurveSource,
                                                void*, size_t) { keys.Insert(MakeCurveID(path, classID, attribute, script)); });
        BindLegacyCurves(keys, *root, m_Binding);
        for (AnimationState* state : m_States)
        {
            // Each state's table has one slot per key in the same order as boundCurves. That
            // shared index is what lets the blend passes use j for bindings, masks and curves
            // alike; unused slots stay null.
            state->AllocateCurves(keys.size());
            AnimationClip* clip = state->GetClip();
            if (clip == nullptr)
                continue;
            void** curves = state->GetCurves();
            ForEachClipCurve(*clip, [&](const char* path, int32_t classID, const char* attribute, ScriptAsset* script, CurveSource,
                                        void* curve, size_t keyCount) {
                // Curves without keys keep a null slot although their key was collected. Later
                // code counts on this: AddAdditiveStates reads the first key of any non-null curve
                // without checking.
                if (keyCount == 0)
                    return;
                // The lookup finds its key because the first walk went over the same states and
                // clips.
                const int32_t index = keys.Find(MakeCurveID(path, classID, attribute, script));
                const LegacyBoundCurve& bound = m_Binding.boundCurves[size_t(index)];
                // The kind must be tested before the cast, since other bindings may point at
                // objects that are not transforms. A rejected transform leaves the slot null, so
                // this state has no influence on it.
                if (IsTransformKind(bound.GetKind()) && !state->IsTransformAccepted(*static_cast<Transform*>(bound.targetObject)))
                    return;
                curves[index] = curve;
            });
        }
    }
    // The masks describe the old tables, so they must be built again before the next optimized
    // blend.
    m_ActiveCount = 0;
    m_Dirty &= ~uint32_t(kRebind);
}

void Animation::SortStates()
{
    // Higher layers come first, as ComputeLayerWeights expects. Within a layer names run in
    // descending order, which gives a fixed order: \"Walk - Queued Clone\" stands before \"Walk\".
    std::sort(m_States.begin(), m_States.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        return std::strcmp(a->GetName().c_str(), b->GetName().c_str()) > 0;
    });
    m_Dirty &= ~uint32_t(kResort);
    // Bit k of a curve mask stands for the k-th active state, and sorting may have changed which
    // state that is.
    m_ActiveCount = 0;
}

void Animation::SampleAndApply()
{
    for (const LegacyBoundCurve& bound : m_Binding.boundCurves)
    {
        // The stored pointer is only compared with the one found under its instance ID and never
        // followed, so the test works even if the object is gone. One stale target is enough to
        // drop all bindings, which sets kRebind for the test below.
        if (bound.targetObject != nullptr && FindObjectInMap(bound.targetInstanceID) != bound.targetObject)
        {
            DropBindings();
            break;
        }
    }
    if ((m_Dirty & kRebind) != 0)
        RebindCurves();
    if ((m_Dirty & kResort) != 0)
        SortStates();
    if (m_Binding.boundCurves.empty())
        return;

    // The active list: up to 32 contributing states; more go the generic way.
    int count = 0;
    bool changed = false;
    bool generic = false;
    for (AnimationState* state : m_States)
    {
        if (!ContributesNormally(*state))
            continue;
        // The masks have one bit per active state. A 32nd contributing state still fits; the 33rd
        // switches to the generic blend.
        if (count == kMaxOptimizedStates)
        {
            generic = true;
            break;
        }
        // Comparing against the previous pass while overwriting it detects a changed set without a
        // second array. A shorter list with the same beginning is caught by the count comparison
        // further down.
        changed |= m_ActiveStates[count] != state;
        m_ActiveStates[count++] = state;
    }
    if (generic)
    {
        // The collecting loop has overwritten m_ActiveStates without updating the masks, so the
        // next optimized pass must not reuse them.
        m_ActiveCount = 0;
        BlendGeneric();
    }
    else
    {
        const size_t curveCount = m_Binding.boundCurves.size();
        if (changed || count != m_ActiveCount || m_CurveMasks.size() != curveCount)
        {
            m_ActiveCount = count;
            // Bit k of entry j says that active state k has a curve for binding j. If states 0 and
            // 2 do, the mask is binary 101, or 5.
            m_CurveMasks.assign(curveCount, 0u);
            for (int k = 0; k < count; ++k)
            {
                void** curves = m_ActiveStates[k]->GetCurves();
                for (size_t j = 0; j < curveCount && curves != nullptr; ++j)
                    if (curves[j] != nullptr)
                        m_CurveMasks[j] |= 1u << k;
            }
        }
        if (count > 0)
            BlendOptimized(count);
    }
    // Additive states read back the local pose that the blend has just written, so they have to
    // come after it.
    AddAdditiveStates();
    // The writes above use the deferred setters, so the change message goes out once per
    // transform, after its final values are in place.
    NotifyTransforms();
}

void Animation::BlendOptimized(int count)
{
    float weights[kMaxOptimizedStates];
    int groups[kMaxOptimizedStates];
    float sums[kMaxOptimizedStates];
    // Neighbouring curves often involve the same states, so weights are computed for the first
    // mask and again only when the mask differs. Reading entry 0 is valid because SampleAndApply
    // returns early when there are no bindings.
    uint32_t previousMask = m_CurveMasks[0];
    ComputeLayerWeights(m_ActiveStates, count, [previousMask](int k) { return (previousMask >> k) & 1u; }, weights, groups, sums);
    for (size_t j = 0; j < m_Binding.boundCurves.size(); ++j)
    {
        const uint32_t mask = m_CurveMasks[j];
        if (mask != previousMask)
        {
            // Weights depend on who takes part. Two states in one layer with weight 0.5 each share
            // a curve evenly, but on a curve only the first one has, it gets the full 1.
            ComputeLayerWeights(m_ActiveStates, count, [mask](int k) { return (mask >> k) & 1u; }, weights, groups, sums);
            previousMask = mask;
        }
        const LegacyBoundCurve& bound = m_Binding.boundCurves[j];
        if (mask == 0 || bound.GetKind() == kUnbound)
            continue;
        CurveBlender blender(bound);
        for (int k = 0; k < count; ++k)
            if ((mask >> k) & 1u)
                blender.Add(m_ActiveStates[k]->GetCurves()[j], m_ActiveStates[k]->GetWrappedTime(), weights[k]);
        blender.Write();
    }
}

void Animation::BlendGeneric()
{
    const int count = int(m_States.size());
    dynamic_array<float, kMemTempAlloc> weights(size_t(count), 0.0f);
    // The extra slot covers a count of 0, where ComputeLayerWeights still writes the first sum.
    dynamic_array<float, kMemTempAlloc> sums(size_t(count) + 1, 0.0f);
    dynamic_array<int, kMemTempAlloc> groups(size_t(count), 0);
    // What each state brings is read once a pass: its curves (null when it
    // does not contribute) and its time. Which states take part changes
    // rarely from one curve to the next, and the layer weights only then.
    dynamic_array<void**, kMemTempAlloc> curves(size_t(count), nullptr);
    dynamic_array<float, kMemTempAlloc> times(size_t(count), 0.0f);
    dynamic_array<uint8_t, kMemTempAlloc> takes(size_t(count), uint8_t(0));
    for (int k = 0; k < count; ++k)
    {
        const AnimationState& state = *m_States[size_t(k)];
        // Additive, disabled and near-zero states get a null table here, and the takes test then
        // excludes them from each curve.
        curves[size_t(k)] = ContributesNormally(state) ? state.GetCurves() : nullptr;
        times[size_t(k)] = state.GetWrappedTime();
    }
    auto takesPart = [&takes](int k) { return takes[size_t(k)] != 0; };
    bool haveWeights = false;
    // The size is read each round: a write that deactivates the object
    // drops the bindings and so ends the pass.
    for (size_t j = 0; j < m_Binding.boundCurves.size(); ++j)
    {
        const LegacyBoundCurve& bound = m_Binding.boundCurves[j];
        if (bound.GetKind() == kUnbound)
            continue;
        // Starts as false until weights exist, so the first bound curve computes them in any case.
        // The loop updates takes while comparing, and must run through all states even after a
        // difference is found.
        bool same = haveWeights;
        for (int k = 0; k < count; ++k)
        {
            const uint8_t part = curves[size_t(k)] != nullptr && curves[size_t(k)][j] != nullptr ? 1 : 0;
            same = same && part == takes[size_t(k)];
            takes[size_t(k)] = part;
        }
        if (!same)
        {
            ComputeLayerWeights(m_States.data(), count, takesPart, weights.data(), groups.data(), sums.data());
            haveWeights = true;
        }
        // Each state's curve of the next binding lives in a clip of its own:
        // asked for now, the many reads overlap instead of waiting in turn.
        if (j + 1 < m_Binding.boundCurves.size())
            for (int k = 0; k < count; ++k)
                if (curves[size_t(k)] != nullptr)
                    PrefetchCurve(curves[size_t(k)][j + 1]);
        CurveBlender blender(bound);
        // States whose share was used up by higher layers have a weight of about 0, and skipping
        // them saves a curve evaluation.
        for (int k = 0; k < count; ++k)
            if (weights[size_t(k)] > kContributionThreshold && takes[size_t(k)] != 0)
                blender.Add(curves[size_t(k)][j], times[size_t(k)], weights[size_t(k)]);
        blender.Write();
    }
}

void Animation::AddAdditiveStates()
{
    dynamic_array<AnimationState*, kMemTempAlloc> additive;
    for (AnimationState* state : m_States)
        if (ContributesAdditively(*state))
            additive.push_back(state);
    if (additive.empty())
        return;
    for (size_t j = 0; j < m_Binding.boundCurves.size(); ++j)
    {
        const LegacyBoundCurve& bound = m_Binding.boundCurves[j];
        const LegacyBindKind kind = bound.GetKind();
        // Additive states affect position, rotation and scale only; float bindings are left with
        // the normal blend's result.
        if (!IsTransformKind(kind))
            continue;
        Transform* transform = static_cast<Transform*>(bound.targetObject);
        Vector3f vector = kind == kBindTransformScale ? transform->GetLocalScale() : transform->GetLocalPosition();
        Quaternionf rotation = transform->GetLocalRotation();
        bool written = false;
        for (AnimationState* state : additive)
        {
            void* curve = state->GetCurves() != nullptr ? state->GetCurves()[j] : nullptr;
            if (curve == nullptr)
                continue;
            written = true;
            // Weights above 1 are capped, so an additive state contributes at most its full offset
            // from the first key.
            const float c = std::clamp(state->GetWeight(), 0.0f, 1.0f);
            const float time = state->GetWrappedTime();
            if (kind == kBindTransformPosition || kind == kBindTransformScale)
            {
                AnimationCurveVector3& vectorCurve = *static_cast<AnimationCurveVector3*>(curve);
                // What is added is the change since the first key, not the value itself. With a
                // first key of 1.0, a sample of 1.5 and weight 0.5, 0.25 is added. Scale is also
                // offset by addition, not multiplied.
                vector = vector + (vectorCurve.Evaluate(time) - vectorCurve.m_Curve[0].value) * c;
                continue;
            }
            const float firstTime = kind == kBindTransformEuler ? static_cast<AnimationCurveVector3*>(curve)->m_Curve[0].time
                                                                : static_cast<AnimationCurveQuaternion*>(curve)->m_Curve[0].time;
            // The reference pose goes through the same sampling as the current one, so euler
            // curves are converted to quaternions before the difference is taken.
            const Quaternionf first = SampleRotation(kind, curve, firstTime);
            const Quaternionf sample = SampleRotation(kind, curve, time);
            Quaternionf d = Conjugate(first) * sample;
            // With a negative w the same rotation would be scaled along the long way round, so the
            // sign is flipped to take the shorter arc.
            if (d.w < 0.0f)
                d = Quaternionf(-d.x, -d.y, -d.z, -d.w);
            // Blends from identity to d: weight 0 gives (0, 0, 0, 1) and weight 1 gives d. For d =
            // (0, 0, 0.6, 0.8) and c = 0.5 this is (0, 0, 0.3, 0.9), normalized to about (0, 0,
            // 0.316, 0.949).
            d = NormalizedOrIdentity(Quaternionf(d.x * c, d.y * c, d.z * c, 1.0f + c * (d.w - 1.0f)));
            // Multiplying on the right applies the offset in the space of the current rotation,
            // and each further additive state builds on the result, so their order matters.
            rotation = rotation * d;
        }
        if (!written)
            continue;
        if (kind == kBindTransformPosition)
            transform->SetLocalPositionDeferred(vector);
        else if (kind == kBindTransformScale)
        {
            transform->SetLocalScaleDeferred(vector);
            transform->RecomputeScaleKind();
        }
        else
            transform->SetLocalRotationDeferred(NormalizedOrIdentity(rotation));
    }
}

void Animation::NotifyTransforms()
{
    // Physics-driven components add kCallerChangeBit to the flags, and every animated transform
    // gets the same mask.
    const int mask = int(m_Binding.animatedTransformFlags) | (m_AnimatePhysics ? kCallerChangeBit : 0);
    for (Transform* transform : m_Binding.animatedTransforms)
        transform->SendTransformChanged(mask);
}

void Animation::OnClipChanged(AnimationClip* clip, AnimationClipStateList& states)
{
    // The next pointer is read after the call, so a state must remain in this list while its
    // OnClipChanged runs. With a null clip the list is emptied only after every state has been
    // told.
    for (AnimationClipStateNode* node = states.head.next; node != &states.head; node = node->next)
        node->owner->OnClipChanged(clip);
    if (clip == nullptr)
        states.clear();
}

template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // The order of these calls is the order of the serialized fields, so fields must not be moved
    // around without regard to existing data.
    transfer.Transfer(m_Animation, "m_Animation", 2048);
    transfer.Transfer(m_Animations, "m_Animations", 2048);
    // A remapping transfer deals only with object references, and both of them have been passed at
    // this point.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    TRANSFER(m_WrapMode);
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", 2048);
    TRANSFER(m_AnimatePhysics);
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Older data stored a bool in place of the culling type: true becomes 1, which follows
        // renderer visibility, and false becomes 0, which always updates.
        if (transfer.IsOldVersion(2))
        {
            bool onlyIfVisible = false;
            transfer.Transfer(onlyIfVisible, "m_AnimateOnlyIfVisible");
            m_CullingType = onlyIfVisible ? 1 : 0;
        }
    }
    TRANSFER(m_CullingType);
    if constexpr (TransferFunction::IsReading())
    {
        // Types 2 and 3 are folded into 1 on reading. Elsewhere only 0 and 1 are tested, and a 2
        // would be subject to m_Visible without ever having renderers attached.
        if (m_CullingType == 2 || m_CullingType == 3)
            m_CullingType = 1;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Animation)

int AnimationStateNetworkProvider::CountStates(Animation& animation)
{
    return animation.GetStateCount();
}

void AnimationStateNetworkProvider::ReadStates(Animation& animation, AnimationStateNetworkRecord* records, int count)
{
    // Asking for the count also builds the states, so the indexed lookups below return real ones.
    // Records beyond the number of states are left untouched.
    count = std::min(count, animation.GetStateCount());
    for (int i = 0; i < count; ++i)
    {
        const AnimationState& state = *animation.GetStateAtIndex(i);
        records[i].enabled = state.GetEnabled() ? 1 : 0;
        records[i].weight = state.GetWeight();
        records[i].time = state.GetTime();
    }
}

void AnimationStateNetworkProvider::WriteStates(Animation& animation, const AnimationStateNetworkRecord* records, int count)
{
    // Records carry no name and are matched by position alone, so the sender's and receiver's
    // state lists must have the same order. Surplus records are ignored.
    count = std::min(count, animation.GetStateCount());
    const double now = GetAnimationTime();
    for (int i = 0; i < count; ++i)
    {
        AnimationState& state = *animation.GetStateAtIndex(i);
        state.SetEnabled(records[i].enabled != 0, now);
        state.SetWeight(records[i].weight);
        state.SetTime(records[i].time);
    }
}

namespace
{
// Created and deleted with the class callbacks; the getter returns null outside that span.
AnimationStateNetworkProvider* s_NetworkProvider = nullptr;
}

AnimationStateNetworkProvider* GetAnimationStateNetworkProvider()
{
    return s_NetworkProvider;
}

namespace
{
void InitializeAnimationComponentClass()
{
    RegisterObjectClass<Animation>();
}

void PostInitializeAnimationComponentClass()
{
    SetClipChangedCallback(&Animation::OnClipChanged);
    // Existing objects are kept, so running this again neither leaks them nor loses components
    // already linked to the lists.
    if (s_UpdateLists == nullptr)
        s_UpdateLists = new AnimationUpdateLists();
    if (s_NetworkProvider == nullptr)
        s_NetworkProvider = new AnimationStateNetworkProvider();
    RegisterFieldRename("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    // The target of this rename is itself a former field, the bool that Transfer reads in its
    // old-version branch and turns into a culling type.
    RegisterFieldRename("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void CleanupAnimationComponentClass()
{
    SetClipChangedCallback(nullptr);
    if (s_UpdateLists != nullptr)
    {
        // Components may outlive the lists. Unlinking each node first leaves it with null links,
        // so a later Unlink in a destructor does nothing instead of writing into a deleted head.
        for (AnimationUpdateNode* head : {&s_UpdateLists->frame, &s_UpdateLists->fixedStep})
            while (head->next != head)
                head->next->Unlink();
        delete s_UpdateLists;
        s_UpdateLists = nullptr;
    }
    delete s_NetworkProvider;
    s_NetworkProvider = nullptr;
    ClearLegacyTypeTreeCache();
}
}

void RegisterAnimationComponentClassCallbacks()
{
    RegisterClassCallbacks(Animation::kClassID, &InitializeAnimationComponentClass, &PostInitializeAnimationComponentClass, nullptr,
                           &CleanupAnimationComponentClass);
}
