#pragma once
// Game time: the dynamic clock that advances once per frame, the fixed clock
// that advances in fixed steps, real time since start-up, the time scale and
// the capture frame rate. A global game manager (class 5, context slot 7)
// stored in "globalgamemanagers". Main thread only. Times in seconds.
#include "Runtime/BaseClasses/GameManager.h"

class TimeManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(TimeManager, GlobalGameManager, kClassTimeManager, false);

    // One clock's delta group; the fixed group mirrors the dynamic one.
    struct DeltaGroup
    {
        float delta;
        float smoothDelta;
        float smoothingWeight;
        float inverseDelta;
    };

    static constexpr float kMinFixedDeltaTime = 0.0001f;
    static constexpr float kMaxFixedDeltaTime = 10.0f;
    static constexpr float kDefaultFixedDeltaTime = 0.02f;
    static constexpr float kDefaultMaximumTimestep = 1.0f / 3.0f;

    explicit TimeManager(MemoryLabel label);

    // Fixed smooth delta and inverse fixed step follow the loaded fixed step.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Fixed step clamped to 0.0001..10; the maximum step at least the fixed step.
    void CheckConsistency() override;
    void ResetToDefaults() override;

    // Resets every clock to 0 at the current real time; firstFrame gives the
    // first frame a delta of 0.02.
    void ResetTime(bool firstFrame);
    void ResetTime(bool firstFrame, double realNow);
    // The per-frame advance from the real clock (or from the given real time).
    void Update();
    void Update(double realNow);
    // True while a fixed step is due; makes the fixed values active meanwhile.
    bool StepFixedTime();

    // Clamped to 0.0001..10; raises the maximum step to it when smaller.
    void SetFixedDeltaTime(float step);
    void SetTimeScale(float scale) { m_TimeScale = scale; }
    void SetCaptureFramerate(int rate) { m_CaptureFramerate = rate; }
    void SetTargetFrameRateField(int rate) { m_FrameRateField = rate; }
    // After a scene load: time since level load restarts; the next frame
    // takes the first-frame and default steps.
    void DidLoadScene();
    // The next update advances by 0.02 x time scale (pause changes).
    void RequestDefaultStep() { m_DefaultStep = true; }

    // The active values: the fixed ones inside a fixed step, else the dynamic ones.
    double GetCurTime() const { return m_ActiveTime; }
    float GetDeltaTime() const { return m_ActiveGroup.delta; }
    float GetSmoothDeltaTime() const { return m_ActiveGroup.smoothDelta; }
    float GetInvDeltaTime() const { return m_ActiveGroup.inverseDelta; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime + m_LevelLoadOffset; }

    double GetFixedTime() const { return m_FixedTime; }
    float GetFixedDeltaTime() const { return m_FixedGroup.delta; }
    double GetDynamicTime() const { return m_DynamicTime; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    int GetCaptureFramerate() const { return m_CaptureFramerate; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetTargetFrameRateField() const { return m_FrameRateField; }
    bool IsInFixedStep() const { return m_InFixedStep; }
    double GetRealtimeSinceStartup() const;
    double GetUnscaledTime() const { return m_RealtimeSinceStartup; }
    double GetUnscaledDeltaTime() const { return m_UnscaledDelta; }

private:
    void ActivateDynamic();
    void ActivateFixed();

    // Fixed clock.
    double m_FixedTime = 0.0;
    double m_LastFixedTime = 0.0;
    // delta is the fixed step (serialized); the weight stays 0.
    DeltaGroup m_FixedGroup = {kDefaultFixedDeltaTime, 0.0f, 0.0f, 1.0f / kDefaultFixedDeltaTime};
    // Dynamic clock.
    double m_DynamicTime = 0.0;
    double m_LastDynamicTime = 0.0;
    DeltaGroup m_DynamicGroup = {};
    // Active copy.
    double m_ActiveTime = 0.0;
    double m_ActiveLastTime = 0.0;
    DeltaGroup m_ActiveGroup = {};

    bool m_FirstFrame = true;
    bool m_DefaultStep = true;
    bool m_FirstFixedStep = true;
    int m_FrameCount = 0;
    int m_SecondFrameCount = 0;
    int m_CaptureFramerate = 0;
    double m_ZeroTime = 0.0;
    double m_StartupRealtime = 0.0;
    double m_LevelLoadOffset = 0.0;
    double m_RealtimeSinceStartup = 0.0;
    double m_UnscaledDelta = 0.0;
    bool m_TimeFrozen = false; // nothing sets it; an update then only counts frames
    bool m_InFixedStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = kDefaultMaximumTimestep;
    int m_FrameRateField = -1;
};

// The manager in context slot 7, or null before the global managers loaded.
TimeManager* GetTimeManagerPtr();
TimeManager& GetTimeManager();

template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedGroup.delta, "Fixed Timestep");
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep");
    TRANSFER(m_TimeScale);
}

// Registers the time manager's class callbacks.
void RegisterTimeManagerClassCallbacks();
