#pragma once
// A named native thread that gets its own temporary allocator while it runs
// and has a quit flag its loop polls.
#include <cstdint>
#include <pthread.h>

typedef pthread_t ThreadID;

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
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // stackSize 0: system default; processor -1: any. Set the name first.
    void Run(EntryFunction entry, void* userData, uint32_t stackSize = 0, int processor = -1);
    void WaitForExit(bool signalQuit = true);
    void SignalQuit();
    bool IsQuitSignaled() const;
    bool IsRunning() const;

    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    void SetPriority(int priority);
    int GetPriority() const { return m_Priority; }

    static void Sleep(double seconds);

    // Linux allows 15 characters in a thread name; longer names are cut.
    static void SetCurrentThreadName(const char* name);

private:
    static void* StartThread(void* self);
    void ApplyPriority();

    pthread_t m_Thread = 0;
    bool m_HasThread = false;
    int m_DefaultPriority = 0;
    int m_Processor = -1;
    void* m_UserData = nullptr;
    EntryFunction m_Entry = nullptr;
    volatile bool m_Running = false;
    volatile bool m_QuitRequested = false;
    int m_Priority = kNormalPriority;
    const char* m_Name = nullptr;
};

ThreadID GetCurrentThreadID();
bool IsMainThread();
void SetCurrentThreadAsMainThread();
bool PrefersExitOnFatalError();
