#pragma once
// A named native thread that gets its own temporary allocator while it runs
// and has a quit flag its loop polls.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

#include "Runtime/Base/CurrentThread.h"

class Thread
{
public:
    typedef void* (*EntryFunction)(void* userData);

    enum Priority
    {
        kLowPriority = 0,
        kBelowNormalPriority = 1,
        kNormalPriority = 2,
        kHighestPriority = 4,
    };

    Thread();
    ~Thread(); // joins a thread that is still there, raising its quit flag first
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // stackSize 0: system default; processor -1: any (kept, no effect on
    // Linux). Set the name first. Clears the quit flag.
    void Run(EntryFunction entry, void* userData, uint32_t stackSize = 0, int processor = -1);
    // Raises the quit flag first when signalQuit and the thread runs, then joins.
    void WaitForExit(bool signalQuit = true);
    void SignalQuit();
    bool IsQuitSignaled() const;
    bool IsRunning() const; // from Run until the entry function returns or the join

    void SetName(const char* name) { m_Name = name; } // kept by pointer
    const char* GetName() const { return m_Name; }
    // Applied at once while the thread runs, otherwise at the next Run
    // (the normal priority is never applied at start).
    void SetPriority(int priority);
    int GetPriority() const { return m_Priority.load(); }

    // Whole seconds (rounded toward minus infinity), the rest in microseconds.
    static void Sleep(double seconds) { SleepCurrentThread(seconds); }
    static void SplitSleepTime(double seconds, time_t& wholeSeconds, long& microseconds)
    {
        ::SplitSleepTime(seconds, wholeSeconds, microseconds);
    }

    // Scheduling priority a thread priority maps to, within the policy's
    // [minimum, maximum] and around the thread's default priority.
    static int ComputeSchedulingPriority(int priority, int minimum, int maximum, int defaultPriority);

    // Linux allows 15 characters in a thread name; longer names are cut.
    static void SetCurrentThreadName(const char* name);

private:
    static void* StartThread(void* self);
    void ApplyPriority(pthread_t handle);

    pthread_t m_Thread = 0;
    bool m_HasThread = false;
    int m_DefaultPriority = 0;
    int m_Processor = -1;
    void* m_UserData = nullptr;
    EntryFunction m_Entry = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitRequested{false};
    // Set by the thread itself too, while Run applies it.
    std::atomic<int> m_Priority{kNormalPriority};
    const char* m_Name = nullptr;
};

// False here: fatal-error paths stop the process at once with a trap.
bool PrefersExitOnFatalError();
