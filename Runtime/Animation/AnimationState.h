#pragma once
// AnimationState: one clip playing on one Animation component. It keeps the
// running and wrapped time, speed, weight with its fade, layer, blend mode,
// enabled flag and the transforms it may move; the component creates, owns
// and deletes it, advances it with UpdateState and blends what it samples.
// Main thread only.
#include <cstdint>
#include <map>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"

class Component;
class Transform;

// The clip curve behind each bound curve index, or null. Clones share the
// array of the state they were cloned from; the count keeps it alive for
// whichever state is deleted last.
struct AnimationStateCurves
{
    int32_t references = 1;
    dynamic_array<void*, kMemAnimation> curves;
};

class AnimationState
{
public:
    enum Flags : uint16_t
    {
        kFading = 0x1,
        kEnabled = 0x2,
        kStopWhenFaded = 0x4,
        kAutoCleanup = 0x8,
        kOwnsCurves = 0x10,
        kFadeOutStarted = 0x20,
        kDeleteNextUpdate = 0x40,
        kClipHasEvents = 0x80,
        kIsClone = 0x100,
        kEventIndexInvalid = 0x200,
        kEventIndexValid = 0x400,
    };
    // What the event index means, kept in the two flags above.
    enum EventIndexState : uint16_t
    {
        kEventNothingAhead = 0,                                      // a seek found no event ahead
        kEventSeekNeeded = kEventIndexInvalid,                       // find the index again from the time
        kEventValid = kEventIndexValid,                              // the next event in the direction of play
        kEventPausedAtEvent = kEventIndexInvalid | kEventIndexValid, // a handler stopped the speed on it
    };
    enum DirtyBits : uint32_t
    {
        kRebind = 1,
        kResort = 2,
    };

    AnimationState() { m_ClipLink.owner = this; }
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    void Init(const core_string& name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone);

    float WrapTime(float t) const;
    // globalTime: the current time, taken as the new time base when enabling.
    void SetEnabled(bool on, double globalTime);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    void SetWrapMode(int32_t mode);
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetTime(float t);
    float GetTime() const { return float(m_Time); }
    // A clip without length has no cycle: 0, not a division by zero.
    float GetNormalizedTime() const { return m_StopTime != 0.0 ? float(m_Time / m_StopTime) : 0.0f; }
    void SetNormalizedTime(float value) { SetTime(m_StopTime * value); }
    void SetSpeed(float speed);
    float GetSpeed() const { return m_Speed; }
    float GetLength() const { return m_StopTime; }
    float GetWrappedTime() const { return m_WrappedTime; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetWeight() const { return m_Weight; }
    void SetLayer(int32_t layer)
    {
        m_Layer = layer;
        m_Dirty |= kResort;
    }
    int32_t GetLayer() const { return m_Layer; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    int32_t GetBlendMode() const { return m_BlendMode; }
    AnimationClip* GetClip() const { return m_Clip; }
    const core_string& GetName() const { return m_Name; }
    const core_string& GetParentName() const { return m_ParentName; }
    void SetParentName(const core_string& name) { m_ParentName = name; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    void SetFadeOutLength(float length) { m_FadeOutLength = length; }
    uint16_t GetFlags() const { return m_Flags; }
    bool HasFlag(uint16_t flag) const { return (m_Flags & flag) != 0; }
    void SetFlag(uint16_t flag, bool on) { m_Flags = on ? uint16_t(m_Flags | flag) : uint16_t(m_Flags & ~flag); }
    uint32_t GetDirty() const { return m_Dirty; }
    void SetDirty(uint32_t bits) { m_Dirty |= bits; }
    void ClearDirty() { m_Dirty = 0; }
    std::pair<float, float> GetRange() const { return {m_StartTime, m_StopTime}; }
    // The clip-changed hook: a new range, or the clip gone (null).
    void OnClipChanged(AnimationClip* clip);

    void FadeTo(float target, float length, bool stopWhenFaded);
    void SetWeightNow(float weight, bool stopWhenFaded);
    // True when the fade ended with the stop flag and stopped the state.
    bool FadeStep(bool finishNow, float dt);
    void Stop();
    // Only for enabled states; true when a fade stopped the state. The
    // owner's script behaviours receive the clip's events passed in this
    // step (none without an owner).
    bool UpdateState(double globalTime, Component* owner = nullptr);
    // Fires the events from the event index up to the limit (forward) or
    // down to it; true when the walk reached its limit, false when a handler
    // changed the state's time or direction. rangeBase and timeBase map an
    // event time back to the accumulated time when a handler turns playback
    // at the event (negate: the accumulated time runs against event time).
    bool FireEvents(bool forward, Component& owner, bool negate, float limit, float rangeBase, double timeBase);
    EventIndexState GetEventIndexState() const { return EventIndexState(m_Flags & (kEventIndexInvalid | kEventIndexValid)); }

    // The state's script object (a tracked reference of that class), made on
    // first need; it reads as gone once the state is deleted.
    ScriptingObject* GetScriptObject(ScriptingClass* klass);
    // The state a script object of the state class points at, or null.
    static AnimationState* FromScriptRecord(TrackedReferenceRecord* record) { return reinterpret_cast<AnimationState*>(record); }
    void BeginFinalSample();
    void EndFinalSample();

    void AllocateCurves(size_t count);
    void ShareCurves(AnimationState& source);
    void ReleaseCurves();
    void** GetCurves() const { return m_Curves != nullptr ? m_Curves->curves.data() : nullptr; }

    void AddMixingTransform(Transform& transform, bool recursive);
    bool IsTransformAccepted(const Transform& transform) const;

private:
    void RecomputeEndTime();
    void SetEventIndexState(EventIndexState state)
    {
        m_Flags = uint16_t((m_Flags & ~(kEventIndexInvalid | kEventIndexValid)) | state);
    }
    void FireStepEvents(Component& owner, float previousWrapped, double previousTime, float wrapped);

    // First, so that the script object's pointer is the state's address.
    TrackedReferenceRecord m_ScriptHandle = {0};
    AnimationStateCurves* m_Curves = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastGlobalTime = 0.0;
    int32_t m_Layer = 0;
    float m_Speed = 1.0f;
    float m_EndTime = 0.0f;
    float m_FadeOutLength = 0.0f;
    float m_FadeTarget = 0.0f;
    uint16_t m_Flags = 0;
    int32_t m_EventIndex = -1;
    uint32_t m_Dirty = kRebind | kResort;
    int32_t m_WrapMode = 0;
    int32_t m_BlendMode = 0;
    float m_FadeSpeed = 0.0f;
    float m_SavedWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    float m_StartTime = 0.0f;
    float m_StopTime = 0.0f;
    AnimationClip* m_Clip = nullptr;
    AnimationClipStateNode m_ClipLink;
    core_string m_Name;
    core_string m_ParentName;
    // Transform instance ID -> recursive.
    std::map<InstanceID, bool> m_MixingTransforms;
};
