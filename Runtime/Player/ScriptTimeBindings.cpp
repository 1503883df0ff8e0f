/*
 * Gives scripts read access to the time manager's clocks, and one setter for the fixed step,
 * through a table of name and function pairs. Each getter goes through the Read template, which
 * finds the manager anew on every call and narrows the value to the type the script expects.
 * RegisterScriptTimeBindings hands the whole table to the script binding registry.
 */
#include "Runtime/Player/ScriptTimeBindings.h"

#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"

namespace
{
// Reads one value of the time manager, narrowed to what the script sees.
template<class Result, class Value>
Result Read(Value (TimeManager::*getter)() const)
{
    // A missing manager yields 0 of the result type. Narrowing to float costs resolution as time
    // grows: near 100000 seconds, neighbouring floats lie about 0.0078 apart.
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? static_cast<Result>((time->*getter)()) : Result(0);
}

float Time_GetTime() { return Read<float>(&TimeManager::GetCurTime); }
// Frame time plus level-load offset is summed in 64 bits, then narrowed.
float Time_GetTimeSinceLevelLoad() { return Read<float>(&TimeManager::GetTimeSinceLevelLoad); }
float Time_GetDeltaTime() { return Read<float>(&TimeManager::GetDeltaTime); }
float Time_GetUnscaledTime() { return Read<float>(&TimeManager::GetUnscaledTime); }
float Time_GetUnscaledDeltaTime() { return Read<float>(&TimeManager::GetUnscaledDeltaTime); }
float Time_GetSmoothDeltaTime() { return Read<float>(&TimeManager::GetSmoothDeltaTime); }
float Time_GetTimeScale() { return Read<float>(&TimeManager::GetTimeScale); }
int32_t Time_GetFrameCount() { return Read<int32_t>(&TimeManager::GetFrameCount); }
float Time_GetRealtimeSinceStartup() { return Read<float>(&TimeManager::GetRealtimeSinceStartup); }

// Without a time manager the new step is dropped, not kept for later.
void Time_SetFixedDeltaTime(float step)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetFixedDeltaTime(step);
}

// A function here reaches scripts through its row, so a new one needs both.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_time", Time_GetTime),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_timeSinceLevelLoad", Time_GetTimeSinceLevelLoad),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_deltaTime", Time_GetDeltaTime),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_unscaledTime", Time_GetUnscaledTime),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_unscaledDeltaTime", Time_GetUnscaledDeltaTime),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_smoothDeltaTime", Time_GetSmoothDeltaTime),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_timeScale", Time_GetTimeScale),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_frameCount", Time_GetFrameCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::get_realtimeSinceStartup", Time_GetRealtimeSinceStartup),
    VELMO_SCRIPT_BINDING("VelmoEngine.Time::set_fixedDeltaTime", Time_SetFixedDeltaTime),
};
}

void RegisterScriptTimeBindings()
{
    RegisterScriptBindingTable(kBindings);
}
