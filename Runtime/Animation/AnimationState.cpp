/*
 * Plays one clip: it keeps the accumulated time, the clip time wrapped from it, the weight with
 * its fade, and the place in the clip's event list. UpdateState drives a step: it advances the
 * time, fires the events passed, then runs the fades and stops a state that has faded out. Event
 * handlers run in the middle of that step and may move, turn or stop the same state. Such calls
 * mark the event index as needing a seek, and FireEvents reads that mark to let the handler's
 * change stand.
 */
#include "Runtime/Animation/AnimationState.h"

#include <cmath>
#include <limits>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
int SpeedSign(float speed)
{
    return speed > 0.0f ? 1 : speed < 0.0f ? -1 : 0;
}

// The ping-pong half-cycle a time lies in; odd ones play the clip backward.
int HalfCycle(double time, float start, float length)
{
    float y = float((time - start) / length);
    // The cast truncates toward zero, so a negative value is first shifted by almost 1 to round
    // down: with start 0 and length 2, time 3 gives 1, and time -0.5 gives -0.25, then about
    // -1.25, so -1. Callers compare % 2 with 0 because a negative odd number leaves -1.
    if (y < 0.0f)
        y -= 0.99999994f;
    return int(y);
}
} // namespace

AnimationState::~AnimationState()
{
    // A script object that outlives the state must not reach freed memory.
    if (m_ScriptHandle.handle != 0 && scripting::IsScriptRuntimeInitialized())
    {
        // The first field after the header points back to this state. It is cleared before the
        // handle is freed, because the handle is the way to reach the object.
        if (ScriptingObject* object = scripting::GetGCHandleTarget(m_ScriptHandle.handle))
            *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize) = nullptr;
        scripting::FreeGCHandle(m_ScriptHandle.handle);
    }
    m_ScriptHandle.handle = 0;
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    ReleaseCurves();
    m_ClipLink.Unlink();
}

void AnimationState::Init(const core_string& name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone)
{
    SetFlag(kIsClone, isClone);
    SetFlag(kClipHasEvents, false);
    m_Clip = clip;
    if (clip != nullptr)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_StartTime = range.first;
        m_StopTime = range.second;
        clip->GetStateList().push_back(m_ClipLink);
        m_Name = name;
        SetFlag(kClipHasEvents, !clip->GetEvents().empty());
    }
    m_BlendMode = 0;
    m_Weight = 0.0f;
    m_FadeOutLength = 0.0f;
    m_WrappedTime = 0.0f;
    m_EventIndex = -1;
    m_Time = 0.0;
    m_LastGlobalTime = globalTime;
    m_Layer = 0;
    m_Speed = 1.0f;
    m_Flags &= uint16_t(~(kFading | kEnabled | kStopWhenFaded | kAutoCleanup | kFadeOutStarted | kDeleteNextUpdate | kEventIndexValid));
    m_Flags |= kEventIndexInvalid;
    // Needs the range and m_Speed set above, since it also derives m_EndTime from them.
    SetWrapMode(wrapMode);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f);
    m_Dirty = kRebind | kResort;
}

// Maps accumulated time to clip time. Modes 1 and 8 clamp, 2 loops, 4 runs back and forth, and any
// other mode returns t unchanged even outside the range. A time equal to m_StopTime counts as past
// the end, so mode 2 turns it into m_StartTime.
float AnimationState::WrapTime(float t) const
{
    if (t >= m_StopTime)
    {
        if (m_WrapMode == 1 || m_WrapMode == 8)
            return m_StopTime;
    }
    else if (t < m_StartTime)
    {
        if (m_WrapMode == 1 || m_WrapMode == 8)
            return m_StartTime;
    }
    else
        return t;
    const float d = t - m_StartTime;
    const float length = m_StopTime - m_StartTime;
    // With the range 1 to 3, t = 6 gives d = 5 and 1 + 5 - 2 * 2 = 2. floor keeps a negative d in
    // range too: t = 0 gives 1 - 1 + 2 = 2.
    if (m_WrapMode == 2)
        return m_StartTime + d - length * std::floor(d / length);
    if (m_WrapMode == 4)
    {
        // The size of r is the distance from the stop. With the range 0 to 2, t = 3 gives r = 1
        // and a clip time of 1.
        const float r = d - 2.0f * length * std::floor(d / (2.0f * length)) - length;
        return m_StartTime + length - std::fabs(r);
    }
    return t;
}

void AnimationState::RecomputeEndTime()
{
    // Only modes 0 and 1 have a finite end. Mode 8 clamps like mode 1 but does not start the
    // fade-out in UpdateState.
    if (m_WrapMode == 0 || m_WrapMode == 1)
        m_EndTime = m_Speed < 0.0f ? m_StartTime : m_StopTime;
    else
        m_EndTime = m_Speed < 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

void AnimationState::SetEnabled(bool on, double globalTime)
{
    // Restarts the clock only on the change from off to on: a state enabled at 15 and updated at
    // 15.1 steps by 0.1, however long it was off.
    if (on && !GetEnabled())
        m_LastGlobalTime = globalTime;
    SetFlag(kEnabled, on);
}

void AnimationState::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    m_WrappedTime = WrapTime(float(m_Time));
    RecomputeEndTime();
}

void AnimationState::SetTime(float t)
{
    m_Time = t;
    m_WrappedTime = WrapTime(t);
    SetEventIndexState(kEventSeekNeeded);
}

void AnimationState::SetSpeed(float speed)
{
    if (GetEventIndexState() == kEventPausedAtEvent)
    {
        // Leaves the event it stopped on, in the new direction.
        if (speed != 0.0f)
        {
            bool forward = speed > 0.0f;
            if (m_WrapMode == 4 && m_StopTime > m_StartTime && HalfCycle(m_Time, m_StartTime, m_StopTime - m_StartTime) % 2 != 0)
                forward = !forward;
            // The paused index still names the event that fired, and m_WrappedTime equals its
            // time, so a new seek would find it again. In an odd ping-pong half-cycle the clip
            // runs against the speed, hence the reversed step.
            m_EventIndex += forward ? 1 : -1;
            SetEventIndexState(kEventValid);
        }
    }
    else if (SpeedSign(speed) != SpeedSign(m_Speed))
        SetEventIndexState(kEventSeekNeeded);
    m_Speed = speed;
    RecomputeEndTime();
}

void AnimationState::OnClipChanged(AnimationClip* clip)
{
    if (clip != nullptr)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_StartTime = range.first;
        m_StopTime = range.second;
        SetFlag(kClipHasEvents, !clip->GetEvents().empty());
    }
    else
    {
        // UpdateState and FireEvents test m_Clip before they read its events, so clearing it ends
        // the firing, even from inside a handler.
        m_Clip = nullptr;
        SetFlag(kClipHasEvents, false);
    }
    m_Dirty |= kRebind;
}

void AnimationState::FadeTo(float target, float length, bool stopWhenFaded)
{
    const float delta = target - m_Weight;
    const float speed = length > 0.001f ? delta / length : delta * 100000.0f;
    // A repeated call must not slow a running fade: at speed 2 toward 1 and weight 0.7, asking
    // again for a length of 0.3 works out at speed 1, so 2 is kept.
    const bool keepRunning = HasFlag(kFading) && std::fabs(m_FadeTarget - target) < 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(speed);
    if (!keepRunning)
        m_FadeSpeed = speed;
    // With the weight already at the target the speed is 0, and FadeStep's strict comparisons
    // would not see the target passed. A large speed ends the fade on the next step.
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 100000.0f;
    m_FadeTarget = target;
    SetFlag(kFading, true);
    SetFlag(kStopWhenFaded, stopWhenFaded);
    SetFlag(kFadeOutStarted, false);
}

void AnimationState::SetWeightNow(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    SetFlag(kFading, false);
    SetFlag(kFadeOutStarted, false);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

// Moves the weight by one step and returns true only if that ended the fade and stopped the state.
// An overshoot is set back to the exact target.
bool AnimationState::FadeStep(bool finishNow, float dt)
{
    m_Weight += m_FadeSpeed * dt;
    const bool ended = finishNow || (m_FadeSpeed > 0.0f && m_Weight > m_FadeTarget) || (m_FadeSpeed <= 0.0f && m_Weight < m_FadeTarget);
    if (!ended)
        return false;
    m_Weight = m_FadeTarget;
    SetFlag(kFading, false);
    SetFlag(kFadeOutStarted, false);
    if (!HasFlag(kStopWhenFaded))
        return false;
    // Stop() resets the wrapped time, so it is saved first for BeginFinalSample.
    m_SavedWrappedTime = m_WrappedTime;
    Stop();
    return true;
}

void AnimationState::Stop()
{
    // Must be read before kEnabled is cleared: only a state that was running is marked for
    // deletion.
    if (GetEnabled() && HasFlag(kAutoCleanup))
        SetFlag(kDeleteNextUpdate, true);
    SetFlag(kEnabled, false);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f);
    m_Flags = uint16_t(m_Flags & ~(kFading | kEnabled | kStopWhenFaded));
    SetEventIndexState(kEventSeekNeeded);
}

// Advances the state to globalTime; true only in the update whose fade stopped the state. With a
// null owner the time moves but no events fire.
bool AnimationState::UpdateState(double globalTime, Component* owner)
{
    const float dt = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float step = m_Speed * dt;
    if (step != 0.0f)
    {
        const float previous = m_WrappedTime;
        const double previousTime = m_Time;
        m_Time += step;
        float w = previous + step;
        switch (m_WrapMode)
        {
            case 0:
                break;
            case 1:
            case 8:
                w = std::fmin(std::fmax(float(m_Time), m_StartTime), m_StopTime);
                break;
            case 2:
                if (!(w >= m_StartTime && w < m_StopTime))
                    w = WrapTime(float(m_Time));
                break;
            case 4:
                w = WrapTime(float(m_Time));
                break;
            default:
                ErrorString("Unknown wrapMode");
                break;
        }
        // Runs before m_WrappedTime takes its new value, because FireEvents seeks from the old
        // one. m_Time has already moved.
        if (owner != nullptr && HasFlag(kClipHasEvents) && m_Clip != nullptr)
            FireStepEvents(*owner, previous, previousTime, w);
        // A handler that set the time wins over the computed one.
        if (m_WrappedTime == previous)
            m_WrappedTime = w;
    }

    bool stopped = false;
    if (!HasFlag(kFadeOutStarted) && (m_WrapMode == 0 || m_WrapMode == 1))
    {
        // How far the time lies beyond the point where the fade-out begins: playing forward with
        // an end of 2, a fade-out length of 0.3 and a time of 1.8, that point is 1.7 and past is
        // 0.1.
        const float past = m_Speed >= 0.0f ? float(m_Time - (m_EndTime - m_FadeOutLength)) : float((m_EndTime + m_FadeOutLength) - m_Time);
        if (past > 0.0f)
        {
            FadeTo(0.0f, m_FadeOutLength, true);
            SetFlag(kFadeOutStarted, true);
            stopped = FadeStep(m_FadeOutLength == 0.0f, past);
        }
    }
    // A fade-out that ended above has cleared kFading, so its result is not overwritten here.
    if (HasFlag(kFading))
        stopped = FadeStep(false, dt);
    return stopped;
}

// Readies a stopped state for one last sample, at the time FadeStep saved and with a very small
// weight. EndFinalSample must follow to undo it.
void AnimationState::BeginFinalSample()
{
    std::swap(m_WrappedTime, m_SavedWrappedTime);
    m_SavedWeight = m_Weight;
    m_Weight = 0.0001001f;
    SetFlag(kEnabled, true);
}

void AnimationState::EndFinalSample()
{
    std::swap(m_WrappedTime, m_SavedWrappedTime);
    m_Weight = m_SavedWeight;
    SetFlag(kEnabled, false);
}

void AnimationState::AllocateCurves(size_t count)
{
    ReleaseCurves();
    m_Curves = new AnimationStateCurves();
    m_Curves->curves.assign(count, nullptr);
    SetFlag(kOwnsCurves, true);
}

void AnimationState::ShareCurves(AnimationState& source)
{
    // The state's own array is released before the other is read, so source must be a different
    // state.
    ReleaseCurves();
    SetFlag(kOwnsCurves, false);
    m_Curves = source.m_Curves;
    if (m_Curves != nullptr)
        ++m_Curves->references;
}

void AnimationState::ReleaseCurves()
{
    // A shared array goes with the last state that reads it, whichever
    // owned it first.
    if (m_Curves != nullptr && --m_Curves->references == 0)
        delete m_Curves;
    m_Curves = nullptr;
}

void AnimationState::AddMixingTransform(Transform& transform, bool recursive)
{
    m_MixingTransforms.emplace(transform.GetInstanceID(), recursive);
    m_Dirty |= kRebind;
}

bool AnimationState::IsTransformAccepted(const Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [id, recursive] : m_MixingTransforms)
    {
        if (!recursive)
        {
            if (id == transform.GetInstanceID())
                return true;
            continue;
        }
        // Starts at the transform itself, so a recursive entry accepts its own transform and
        // everything below it.
        for (const Transform* t = &transform; t != nullptr; t = t->GetParent())
            if (t->GetInstanceID() == id)
                return true;
    }
    return false;
}

ScriptingObject* AnimationState::GetScriptObject(ScriptingClass* klass)
{
    return klass != nullptr ? GetManagedWrapperViaHandle(&m_ScriptHandle, klass) : nullptr;
}

// The walks of one step. w is the new wrapped time (loop or ping-pong time
// in those modes). Each walk's range and time bases place the accumulated
// time of every event it may fire, for a handler that turns playback there.
void AnimationState::FireStepEvents(Component& owner, float previousWrapped, double previousTime, float w)
{
    const double acc = m_Time;
    const float t = previousWrapped + float(m_Time - previousTime);
    const float start = m_StartTime;
    const float stop = m_StopTime;
    const float length = stop - start;
    const bool dir = m_Speed >= 0.0f;
    // A finished first walk leaves the index beyond either end or the state at nothing ahead, so
    // the second walk needs a definite start.
    auto restartAt = [this](int32_t index) {
        m_EventIndex = index;
        SetEventIndexState(kEventValid);
    };
    switch (m_WrapMode)
    {
        case 0:
            FireEvents(dir, owner, false, t, start, start);
            break;
        case 1:
        case 8:
            FireEvents(dir, owner, false, float(acc), start, start);
            break;
        case 2:
            if (t >= start && t < stop)
                FireEvents(dir, owner, false, t, start, acc - (t - start));
            else if (t >= stop)
            {
                // base is the accumulated time at which the new loop began. With the range 0 to 2,
                // going from 3.8 by 0.4 gives acc = 4.2, w = 0.2 and base = 4: the first walk maps
                // an event at 1.9 to 2 + 1.9 = 3.9, the second maps one at 0.1 to 4.1. If the
                // first walk returns false, a handler changed playback or the clip is gone, and
                // the second is dropped.
                const double base = acc - (w - start);
                if (FireEvents(dir, owner, false, stop, start, base - length))
                {
                    restartAt(0);
                    FireEvents(dir, owner, false, w, start, base);
                }
            }
            else
            {
                // Backward, base is the accumulated time of the boundary crossed: from 2.1 by -0.3
                // in the range 0 to 2, acc and w are 1.8 and base is 2.
                const double base = acc + (stop - w);
                if (FireEvents(dir, owner, false, start, start, base))
                {
                    restartAt(int32_t(m_Clip->GetEvents().size()) - 1);
                    FireEvents(dir, owner, false, w, start, base - length);
                }
            }
            break;
        case 4:
        {
            if (!(length > 0.0f))
                break;
            const int before = HalfCycle(previousTime, start, length);
            const int after = HalfCycle(acc, start, length);
            const bool odd = after % 2 != 0;
            const bool d = dir != odd;
            if (before == after)
            {
                // In an odd half-cycle the clip runs against the accumulated
                // time, so an event's time maps back negated.
                if (odd)
                    FireEvents(d, owner, true, w, w, acc);
                else
                    FireEvents(d, owner, false, w, start, acc - (w - start));
            }
            else if (!d)
            {
                // Playback turned at the stop, and base is the accumulated time of the turn. With
                // the range 0 to 2, acc = 2.3 and w = 1.7 give base = 2: before the turn an event
                // at 1.9 maps to 1.9, after it one at 1.8 maps to 2 + 0.2 = 2.2.
                const double base = m_Speed < 0.0f ? acc + (stop - w) : acc - (stop - w);
                if (FireEvents(true, owner, m_Speed < 0.0f, stop, stop, base))
                {
                    const AnimationClip::Events& events = m_Clip->GetEvents();
                    const int32_t count = int32_t(events.size());
                    // A last event exactly at the stop belongs to the first walk, so the way back
                    // begins with the one before it.
                    restartAt(count > 0 && events[size_t(count - 1)].time == stop ? count - 2 : count - 1);
                    FireEvents(false, owner, m_Speed >= 0.0f, w, stop, base);
                }
            }
            else
            {
                const double base = m_Speed < 0.0f ? acc + (w - start) : acc - (w - start);
                if (FireEvents(false, owner, m_Speed >= 0.0f, start, start, base))
                {
                    const AnimationClip::Events& events = m_Clip->GetEvents();
                    restartAt(!events.empty() && events[0].time == start ? 1 : 0);
                    FireEvents(true, owner, m_Speed < 0.0f, w, start, base);
                }
            }
            break;
        }
        default:
            break;
    }
}

// Fires events from the current index up to and including limit, moving the index past each so
// that the next walk goes on from there. True means the walk ran to its end and m_Clip is still
// set; false means a handler moved, turned or stopped playback, or the clip is gone. The seek and
// the early exit rely on events sorted by ascending time.
bool AnimationState::FireEvents(bool forward, Component& owner, bool negate, float limit, float rangeBase, double timeBase)
{
    // A clip destroyed by a handler ends the step's walks.
    if (m_Clip == nullptr)
        return false;
    const float p = m_WrappedTime;
    if (GetEventIndexState() == kEventSeekNeeded)
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        int32_t found = -1;
        if (forward)
        {
            for (size_t i = 0; i < events.size() && found < 0; ++i)
                if (events[i].time >= p)
                    found = int32_t(i);
        }
        else
        {
            for (size_t i = events.size(); i-- > 0 && found < 0;)
                if (events[i].time <= p)
                    found = int32_t(i);
        }
        m_EventIndex = found;
        SetEventIndexState(found >= 0 ? kEventValid : kEventNothingAhead);
    }
    if (GetEventIndexState() == kEventNothingAhead || m_EventIndex < 0)
        return true;
    const int startSign = SpeedSign(m_Speed);
    for (;;)
    {
        // Handlers may change the clip's events: the count is read anew and
        // the event fired is a copy.
        if (size_t(m_EventIndex) >= m_Clip->GetEvents().size())
            return true;
        AnimationEvent event = m_Clip->GetEvents()[size_t(m_EventIndex)];
        if (forward ? event.time > limit : event.time < limit)
            return true;
        FireAnimationEvent(event, owner, this);
        if (m_Clip == nullptr)
            return false;
        if (GetEventIndexState() == kEventSeekNeeded)
        {
            // The same speed sign means the seek mark came from a new time or a stop, and a
            // changed wrapped time means the position was moved as well. Either way the handler's
            // position stands.
            if (SpeedSign(m_Speed) == startSign || m_WrappedTime != p)
                return false;
            // Reversed or stopped without moving the time: playback turns here.
            m_Time = negate ? timeBase + (rangeBase - event.time) : timeBase + (event.time - rangeBase);
            m_WrappedTime = event.time;
            if (m_Speed == 0.0f)
                SetEventIndexState(kEventPausedAtEvent);
            else
            {
                // Steps off the event just fired, in the new direction; a seek from its own time
                // would find it again.
                m_EventIndex += forward ? -1 : 1;
                SetEventIndexState(kEventValid);
            }
            return false;
        }
        m_EventIndex += forward ? 1 : -1;
        if (m_EventIndex < 0)
            return true;
    }
}
