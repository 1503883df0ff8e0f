#pragma once
// Delayed calls: callbacks tied to an engine object that run later - after a
// number of seconds, not before the next frame, repeatedly at a rate - and
// only in the frame-loop passes whose mode their flags allow. A call whose
// object no longer exists when it falls due is dropped (its clean-up runs).
//
// The manager is the global game manager in context slot 8. Calls are kept
// ordered by due time; equal due times keep their scheduling order. Main
// thread only; callbacks may schedule, cancel and query calls, including the
// call being run.
#include "Runtime/Base/ServiceSlots.h"
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Allocator/StlAllocator.h"

// Call flags. Bits 0, 1, 2, 4 and 5 are also the run modes of the passes
// the call may run in; bits 0 and 1 choose its time base.
enum DelayedCallFlags : int
{
    kDelayedCallFixedStep = 1 << 0,     // mode 1: each fixed step; time base: fixed-step time
    kDelayedCallAfterUpdate = 1 << 1,   // mode 2: after the (late) behaviour updates; time base: frame time
    kDelayedCallFrameStart = 1 << 2,    // mode 4: early in each frame
    kDelayedCallNextFrame = 1 << 3,     // never before the frame after scheduling (and once per frame when repeating)
    kDelayedCallSceneLoaded = 1 << 4,   // mode 16: once a scene has finished loading
    kDelayedCallEndOfFrame = 1 << 5,    // mode 32: at the end of the frame
    kDelayedCallRunOnClear = 1 << 6,    // the callback still runs when the manager is cleared

    kDelayedCallDestroyFlags = 67,      // delayed destruction
    kDelayedCallStartFlags = 7,         // a script behaviour's first start (delay -10)
    kDelayedCallInvokeFlags = 3,        // script invoke and invoke-repeating
    kDelayedCallCoroutineFlags = 10,    // coroutine waits, per-frame request polling
};

class DelayedCallManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(DelayedCallManager, GlobalGameManager, kClassDelayedCallManager, false);

    typedef void (*Callback)(Object* object, void* userData);
    // Releases the user data when the call ends for good.
    typedef void (*CleanupFunction)(void* userData);
    // (the call's user data, the caller's match data)
    typedef bool (*MatchFunction)(void* callUserData, void* matchData);

    explicit DelayedCallManager(MemoryLabel label);

    // Clears every call: those with kDelayedCallRunOnClear whose object is
    // alive run first; every clean-up runs. Then the game-manager clean-up.
    void CleanupBeforeDestroy() override;

    // Adds a call due `delay` seconds after the time base its flags choose.
    // A repeat rate other than 0 makes it repeat, due rate seconds later
    // after each run.
    void Schedule(Callback callback, InstanceID instanceID, void* userData, CleanupFunction cleanup, int flags,
                  float delay, float repeatRate);

    // One pass of the given run mode (1, 2, 4, 16 or 32).
    virtual void Update(int mode);

    // Remove every call of the object with that callback (for which match,
    // when given, answers true); each removed call's clean-up runs.
    void CancelCalls(InstanceID instanceID, Callback callback, MatchFunction match = nullptr, void* matchData = nullptr);
    bool HasDelayedCall(InstanceID instanceID, Callback callback, MatchFunction match = nullptr,
                        void* matchData = nullptr) const;

    size_t GetCallCount() const { return m_Calls.size(); }

private:
    struct CallRecord
    {
        int32_t earliestFrame;  // -1, or the scheduling frame + 1 with kDelayedCallNextFrame
        float repeatRate;
        bool repeating;
        void* userData;
        Callback callback;
        CleanupFunction cleanup;
        InstanceID instanceID;
        int32_t flags;
        int32_t schedulingPass;
    };
    typedef std::multimap<double, CallRecord, std::less<double>, stl_allocator<std::pair<const double, CallRecord>, kMemManager>>
        CallMap;

    // Removes the call, first moving the walk's next position past it.
    void Remove(CallMap::iterator call);
    void ClearAll();

    CallMap m_Calls;
    CallMap::iterator m_NextIterator;
    int32_t m_PassCounter = 0;
};

// The manager in context slot 8, or null.
DelayedCallManager* GetDelayedCallManagerPtr();

// Adds a call to the manager. Without a manager the call can never run: an
// error is logged and the clean-up runs at once, so nothing leaks.
void ScheduleDelayedCall(DelayedCallManager::Callback callback, InstanceID instanceID, void* userData,
                         DelayedCallManager::CleanupFunction cleanup, int flags, float delay, float repeatRate);

// Frame-loop entry point: one pass of the given mode; nothing without a manager.
void CallDelayedCalls(int mode);

// The clocks calls are timed by, in seconds, and the frame count.
struct DelayedCallTime
{
    double fixedTime = 0.0;  // the fixed-step time base
    double frameTime = 0.0;  // the frame time base
    double activeTime = 0.0; // "now" for calls falling due
    int frameCount = 0;
};
// The owner of the game's time fills the clock slot at start-up (the time
// manager lives above this module). Without a clock, or while it has no time
// yet, every clock reads 0 and the frame count 0.
typedef DelayedCallTime (*DelayedCallTimeSource)();
struct DelayedCallTimeServices
{
    DelayedCallTimeSource clocks;
};
VELMO_SERVICE_RECORD(DelayedCallTimeServices, VELMO_SLOT(DelayedCallTimeServices, clocks, kSlotEngine));
DelayedCallTimeServices& GetDelayedCallTimeServices();
