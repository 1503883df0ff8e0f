/*
 * Advances a dynamic and a fixed clock and copies one of them into the active values that the
 * general getters read. Update moves the dynamic clock from real time, a capture rate or a default
 * step. StepFixedTime can then be repeated until it returns false: each true is one fixed step
 * with the fixed values active, and the false puts the dynamic ones back.
 */
#include "Runtime/Settings/TimeManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Threads/Clock.h"

namespace
{
const double kDefaultStep = 0.02;
const double kMinimumAdvance = 0.00001;
const float kSmoothing = 0.2f;

// 0, -1 and NaN give 0.0001 and 50 gives 10, so the result can be divided by.
float ClampFixedStep(float step)
{
    // Also catches NaN: a broken file must not stop the fixed clock.
    if (!(step >= TimeManager::kMinFixedDeltaTime))
        return TimeManager::kMinFixedDeltaTime;
    return std::min(step, TimeManager::kMaxFixedDeltaTime);
}
}

TimeManager::TimeManager(MemoryLabel label)
    : GlobalGameManager(label)
{
    // A player always plays: the first frame takes the default step.
    ResetTime(true);
}

void TimeManager::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Transfer reads only the delta of this group, so the values derived from it are renewed here:
    // 0.02 gives an inverse of 50.
    m_FixedGroup.smoothDelta = m_FixedGroup.delta;
    m_FixedGroup.inverseDelta = 1.0f / m_FixedGroup.delta;
}

void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    m_FixedGroup.delta = ClampFixedStep(m_FixedGroup.delta);
    // Comes after the clamp, so the maximum is compared with the final step: a step of 0.5 raises
    // a maximum of 0.333 to 0.5.
    m_MaximumTimestep = std::max(m_MaximumTimestep, m_FixedGroup.delta);
}

void TimeManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_FixedGroup.delta = kDefaultFixedDeltaTime;
    m_TimeScale = 1.0f;
    m_MaximumTimestep = kDefaultMaximumTimestep;
}

// The active values are copies: a later change to the dynamic group shows in GetDeltaTime only
// after this has run again.
void TimeManager::ActivateDynamic()
{
    m_ActiveGroup = m_DynamicGroup;
    m_ActiveTime = m_DynamicTime;
    m_ActiveLastTime = m_LastDynamicTime;
}

void TimeManager::ActivateFixed()
{
    m_ActiveGroup = m_FixedGroup;
    m_ActiveTime = m_FixedTime;
    m_ActiveLastTime = m_LastFixedTime;
}

void TimeManager::ResetTime(bool firstFrame)
{
    ResetTime(firstFrame, GetTimeSinceStartup());
}

void TimeManager::ResetTime(bool firstFrame, double realNow)
{
    m_FixedTime = m_LastFixedTime = 0.0;
    m_DynamicTime = m_LastDynamicTime = 0.0;
    m_DynamicGroup.smoothDelta = 0.0f;
    m_DynamicGroup.smoothingWeight = 0.0f;
    m_DynamicGroup.delta = firstFrame ? float(kDefaultStep) : 0.0f;
    m_DynamicGroup.inverseDelta = firstFrame ? float(1.0 / kDefaultStep) : 0.0f;
    m_FixedGroup.inverseDelta = 1.0f / m_FixedGroup.delta;
    m_ActiveGroup = m_DynamicGroup;
    m_ActiveTime = m_ActiveLastTime = 0.0;
    // Set whatever firstFrame says; the parameter only chooses between a delta of 0.02 and 0.
    m_FirstFrame = m_DefaultStep = m_FirstFixedStep = true;
    m_FrameCount = m_SecondFrameCount = 0;
    m_StartupRealtime = m_ZeroTime = realNow;
    m_CaptureFramerate = 0;
    m_LevelLoadOffset = 0.0;
    m_RealtimeSinceStartup = 0.0;
    m_UnscaledDelta = 0.0;
}

void TimeManager::Update()
{
    Update(GetTimeSinceStartup());
}

void TimeManager::Update(double realNow)
{
    ++m_FrameCount;
    ++m_SecondFrameCount;
    if (m_TimeFrozen)
        return;

    const double sinceStartup = realNow - m_StartupRealtime;
    // Measured before any scaling or early return below, so unscaled time also runs on through a
    // first frame that leaves the dynamic clock alone.
    m_UnscaledDelta = sinceStartup - m_RealtimeSinceStartup;
    m_RealtimeSinceStartup = sinceStartup;

    const double t = m_DynamicTime;
    const double scale = m_TimeScale;
    double newTime;
    if (m_CaptureFramerate >= 1)
    {
        // Fixed advance whatever the real time, for recording frames.
        newTime = t + scale / double(m_CaptureFramerate);
    }
    else
    {
        // The first update only uses up the flag. After a reset at 100, the update at 100.1
        // returns here, the one at 101 takes the default step to 0.02, and one at 101.016 measures
        // a gap of 0.016.
        if (m_FirstFrame)
        {
            m_FirstFrame = false;
            return;
        }
        if (m_DefaultStep)
            newTime = t + scale * kDefaultStep;
        else
        {
            const double target = realNow - m_ZeroTime;
            // The gap is limited before it is scaled: with a maximum of 0.333 and a scale of 2, a
            // gap of 1 advances by 0.667. A tiny or negative gap counts as 0.00001.
            const double gap = target - t;
            if (gap > m_MaximumTimestep)
                newTime = t + double(m_MaximumTimestep) * scale;
            else if (gap < kMinimumAdvance)
                newTime = t + scale * kMinimumAdvance;
            else if (std::fabs(scale - 1.0) <= 0.000001)
                newTime = target;
            else
                newTime = t + scale * gap;
        }
    }

    m_LastDynamicTime = t;
    m_DynamicTime = newTime;
    m_DynamicGroup.delta = float(newTime - t);
    // A time scale of 0 gives a delta of 0; the inverse is then 1 instead of a division by zero.
    m_DynamicGroup.inverseDelta = m_DynamicGroup.delta > kMinimumAdvance ? 1.0f / m_DynamicGroup.delta : 1.0f;

    DeltaGroup& group = m_DynamicGroup;
    // From a weight of 0 the first share is 0.2 / 0.2 = 1, so that delta is taken whole; the next
    // weight is 0.36 and the share 0.56, falling towards 0.2.
    group.smoothingWeight = group.smoothingWeight * (1.0f - kSmoothing) + kSmoothing;
    const float share = kSmoothing / group.smoothingWeight;
    group.smoothDelta = (1.0f - share) * group.smoothDelta + share * group.delta;

    ActivateDynamic();
    // Real time and game time stay apart by what scaling and clamping took.
    m_ZeroTime = realNow - newTime;

    // The default step was not measured, so the weight is cleared and the next real delta replaces
    // the smoothed value entirely.
    if (m_DefaultStep)
    {
        m_DefaultStep = false;
        m_DynamicGroup.smoothingWeight = 0.0f;
    }
}

// The first step after a reset does not move the fixed clock. With a step of 0.02 and a dynamic
// time of 0.05 the calls give steps at 0, 0.02 and 0.04, then false.
bool TimeManager::StepFixedTime()
{
    if (m_FixedTime + m_FixedGroup.delta <= m_DynamicTime)
    {
        m_LastFixedTime = m_FixedTime;
        if (!m_FirstFixedStep)
            m_FixedTime += m_FixedGroup.delta;
    }
    else if (m_FirstFixedStep)
    {
        // A fresh scene gets one fixed step at the current fixed time.
        m_LastFixedTime = m_FixedTime;
    }
    else
    {
        ActivateDynamic();
        m_InFixedStep = false;
        return false;
    }
    ActivateFixed();
    m_InFixedStep = true;
    m_FirstFixedStep = false;
    return true;
}

void TimeManager::SetFixedDeltaTime(float step)
{
    step = ClampFixedStep(step);
    m_FixedGroup.delta = step;
    m_FixedGroup.smoothDelta = step;
    m_FixedGroup.inverseDelta = 1.0f / step;
    m_MaximumTimestep = std::max(m_MaximumTimestep, step);
}

void TimeManager::DidLoadScene()
{
    // The dynamic clock itself runs on: a load at 12.5 stores -12.5, so at 14 the time since the
    // load reads 1.5.
    m_LevelLoadOffset = -m_DynamicTime;
    m_FirstFrame = true;
    m_DefaultStep = true;
}

double TimeManager::GetRealtimeSinceStartup() const
{
    return GetTimeSinceStartup() - m_StartupRealtime;
}

TimeManager* GetTimeManagerPtr()
{
    return ObjectCast<TimeManager>(GetManagerFromContext(kTimeManagerSlot));
}

TimeManager& GetTimeManager()
{
    // Needs the manager to be loaded; code that may run earlier has to use the pointer form and
    // check it.
    return *GetTimeManagerPtr();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TimeManager)

void RegisterTimeManagerClassCallbacks()
{
    RegisterClassCallbacks(TimeManager::kClassID, &RegisterObjectClass<TimeManager>, nullptr, nullptr, nullptr);
}
