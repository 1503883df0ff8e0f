#include "Runtime/Animation/AnimationState.h"

#include <cmath>
#include <limits>

#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"

AnimationState::~AnimationState()
{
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
    SetWrapMode(wrapMode);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f);
    m_Dirty = kRebind | kResort;
}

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
    if (m_WrapMode == 2)
        return m_StartTime + d - length * std::floor(d / length);
    if (m_WrapMode == 4)
    {
        const float r = d - 2.0f * length * std::floor(d / (2.0f * length)) - length;
        return m_StartTime + length - std::fabs(r);
    }
    return t;
}

void AnimationState::RecomputeEndTime()
{
    if (m_WrapMode == 0 || m_WrapMode == 1)
        m_EndTime = m_Speed < 0.0f ? m_StartTime : m_StopTime;
    else
        m_EndTime = m_Speed < 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

void AnimationState::SetEnabled(bool on, double globalTime)
{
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
    m_Flags = uint16_t((m_Flags | kEventIndexInvalid) & ~kEventIndexValid);
}

void AnimationState::SetSpeed(float speed)
{
    // A new direction means the next event must be found again.
    if ((speed < 0.0f) != (m_Speed < 0.0f))
        m_Flags = uint16_t((m_Flags | kEventIndexInvalid) & ~kEventIndexValid);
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
        m_Clip = nullptr;
        SetFlag(kClipHasEvents, false);
    }
    m_Dirty |= kRebind;
}

void AnimationState::FadeTo(float target, float length, bool stopWhenFaded)
{
    const float delta = target - m_Weight;
    const float speed = length > 0.001f ? delta / length : delta * 100000.0f;
    const bool keepRunning = HasFlag(kFading) && std::fabs(m_FadeTarget - target) < 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(speed);
    if (!keepRunning)
        m_FadeSpeed = speed;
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
    m_SavedWrappedTime = m_WrappedTime;
    Stop();
    return true;
}

void AnimationState::Stop()
{
    if (GetEnabled() && HasFlag(kAutoCleanup))
        SetFlag(kDeleteNextUpdate, true);
    SetFlag(kEnabled, false);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f);
    m_Flags = uint16_t(m_Flags & ~(kFading | kEnabled | kStopWhenFaded));
    m_Flags |= kEventIndexInvalid;
}

bool AnimationState::UpdateState(double globalTime)
{
    const float dt = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float step = m_Speed * dt;
    if (step != 0.0f)
    {
        const float previous = m_WrappedTime;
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
        // Events fire from the script side of animation; a handler that set
        // the time wins over the computed one.
        if (m_WrappedTime == previous)
            m_WrappedTime = w;
    }

    bool stopped = false;
    if (!HasFlag(kFadeOutStarted) && (m_WrapMode == 0 || m_WrapMode == 1))
    {
        const float past = m_Speed >= 0.0f ? float(m_Time - (m_EndTime - m_FadeOutLength)) : float((m_EndTime + m_FadeOutLength) - m_Time);
        if (past > 0.0f)
        {
            FadeTo(0.0f, m_FadeOutLength, true);
            SetFlag(kFadeOutStarted, true);
            stopped = FadeStep(m_FadeOutLength == 0.0f, past);
        }
    }
    if (HasFlag(kFading))
        stopped = FadeStep(false, dt);
    return stopped;
}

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
        for (const Transform* t = &transform; t != nullptr; t = t->GetParent())
            if (t->GetInstanceID() == id)
                return true;
    }
    return false;
}
