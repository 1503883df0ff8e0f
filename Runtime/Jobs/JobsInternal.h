#pragma once
// Records of the job system, private to Runtime/Jobs. Groups and jobs are
// recycled through process-wide free lists and freed only when the last
// queue shuts down, so a stale pointer always reaches a live record.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Threads/AtomicQueue.h"

enum : uint32_t
{
    kJobIndexFlag = 0x80000000u,  // in a job's index word: call with the index
    kGroupQueueEntry = 0x80000000u, // in a group's remaining count: an unprocessed queue entry
    kGroupCountMask = 0x7FFFFFFFu,
};

struct JobInfo : AtomicNode
{
    void* function = nullptr; // JobFunc, or JobForEachFunc with kJobIndexFlag
    void* userData = nullptr;
    uint32_t index = 0;
    JobGroup* group = nullptr;
};

// State pair by tag (T even when the group is built):
//   T     pending:  pointer = first job of the group's own chain
//   T + 1 released: pointer = chain of other groups' jobs waiting for this one
//   T + 2 complete: pointer = null
// The fence of the use is {group, T + 2}. A main-thread group keeps T while
// the main thread runs it.
struct alignas(16) JobGroup
{
    AtomicPair state;
    std::atomic<uint32_t> remaining{0}; // jobs left, plus kGroupQueueEntry
    JobInfo* lastJob = nullptr;
    JobFunc completion = nullptr;
    void* completionData = nullptr;
    AtomicQueueNode* node = nullptr; // carries the group through queues and the free list
    JobGroup* dependency = nullptr;
    uint32_t dependencyVersion = 0;
    std::atomic<int32_t> mode{0}; // read through stale fences
};

// Job groups recorded under one fence; the fence then holds the list.
struct JobFenceList
{
    int32_t capacity;
    int32_t count;
    int32_t closed;
    int32_t reserved;
    JobFence entries[1]; // capacity entries
};

// When an idle worker sleeps. It looks a few rounds first; a worker whose
// last idle spell was shorter than the window keeps looking until the window
// has passed: work coming back at that pace (the stages of one frame) would
// otherwise pay a wake-up each time, and on a virtual machine a sleeping
// worker takes well over 100 us to run again. After a longer spell (the gap
// between frames) it sleeps after the short look. A spell that ended in a
// sleep lasts until the wake-up was asked for: the wake-up's own delay is
// not time without work, and counting it would keep a worker that once
// overslept a frame sleeping (and late) every frame after. A worker woken
// for work that others took first has been active all the same: its next
// spell starts at the wake-up.
class WorkerIdlePolicy
{
public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::microseconds kLingerWindow{250};
    enum { kClockRounds = 64 }; // rounds between clock reads while lingering

    // A job was found (ends a spell, if one was running).
    void FoundWork(Clock::time_point now)
    {
        if (m_Idle && !m_Woken)
            m_Lingering = now - m_IdleSince < kLingerWindow;
        m_Idle = false;
        m_Woken = false;
    }
    // Back from a sleep that a wake-up asked for at `asked` ended.
    void Woke(Clock::time_point asked, Clock::time_point now)
    {
        if (m_Idle)
            m_Lingering = asked - m_IdleSince < kLingerWindow;
        m_Idle = true;
        m_Woken = true;
        m_IdleSince = now;
    }
    // Nothing found in round `rounds` (1, 2, ... since the last job or
    // sleep); true when the worker should sleep now.
    template<class Now>
    bool ShouldSleep(int rounds, int spinRounds, Now now)
    {
        if (!m_Idle)
        {
            m_Idle = true;
            m_IdleSince = now();
        }
        if (rounds <= spinRounds)
            return false;
        return !m_Lingering || (rounds % kClockRounds == 0 && now() - m_IdleSince >= kLingerWindow);
    }
    bool IsLingering() const { return m_Lingering; }

private:
    bool m_Idle = false;
    bool m_Lingering = false;
    bool m_Woken = false; // the spell running now began with a wake-up
    Clock::time_point m_IdleSince;
};

// A time window for looking on before sleeping: Expired answers true once
// the window has passed since round 1, reading the clock at round 1 and then
// only every kClockRounds rounds (so never before round kClockRounds).
class SpinWindow
{
public:
    template<class Now>
    bool Expired(int round, std::chrono::microseconds window, Now now)
    {
        if (round == 1)
        {
            m_Since = now();
            return false;
        }
        return round % WorkerIdlePolicy::kClockRounds == 0 && now() - m_Since >= window;
    }

private:
    WorkerIdlePolicy::Clock::time_point m_Since;
};
