#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sched.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/MemoryBarrier.h"

Thread::Thread() = default;

Thread::~Thread()
{
    if (m_HasThread)
        WaitForExit(true);
}

namespace
{
// The Thread the running code belongs to: its own handle is pthread_self(),
// which it may need before Run has stored it.
thread_local const Thread* t_CurrentThread = nullptr;
}

void* Thread::StartThread(void* selfPtr)
{
    Thread* self = static_cast<Thread*>(selfPtr);
    t_CurrentThread = self;
    MemoryManager::ThreadInitialize(0);
    if (self->m_Name != nullptr)
        SetCurrentThreadName(self->m_Name);
    void* result = self->m_Entry(self->m_UserData);
    self->m_Running.store(false);
    FullMemoryBarrier();
    MemoryManager::ThreadCleanup();
    return result;
}

void Thread::Run(EntryFunction entry, void* userData, uint32_t stackSize, int processor)
{
    m_QuitRequested.store(false);
    m_Entry = entry;
    m_UserData = userData;
    m_Processor = processor;
    m_Running.store(true);
    // Set before the thread starts: its entry function may already use them
    // (a thread may even wait for itself).
    m_HasThread = true;

    // The new thread inherits this one's scheduling: its default priority is
    // known before it runs (it may set its own priority at once).
    {
        int policy = 0;
        sched_param param;
        if (pthread_getschedparam(pthread_self(), &policy, &param) == 0)
            m_DefaultPriority = param.sched_priority;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize);
    // The handle is stored before the new thread runs.
    int err = pthread_create(&m_Thread, &attr, &Thread::StartThread, this);
    pthread_attr_destroy(&attr);
    if (err != 0)
    {
        m_Running.store(false);
        m_HasThread = false;
        m_Thread = 0;
        ErrorStringFormat("Could not create thread '%s': %d", m_Name ? m_Name : "", err);
        return;
    }

    if (m_Priority.load() != kNormalPriority)
        ApplyPriority(m_Thread);
}

void Thread::WaitForExit(bool signalQuit)
{
    if (m_Running.load() && signalQuit)
        SignalQuit();
    if (m_HasThread)
    {
        bool joiningSelf = pthread_equal(m_Thread, pthread_self()) != 0;
        if (joiningSelf)
            ErrorStringFormat("***Thread '%s' tried to join itself!***", m_Name ? m_Name : "");
        // A thread cannot join itself; the system would answer EDEADLK.
        int err = joiningSelf ? EDEADLK : pthread_join(m_Thread, nullptr);
        if (err != 0)
        {
            ErrorStringFormat("Error joining threads: %d", err);
            // Nobody can join it once the handle is cleared: let it release
            // its resources when it ends.
            if (joiningSelf)
                pthread_detach(m_Thread);
        }
        m_HasThread = false;
        m_Thread = 0;
    }
    m_Running.store(false);
}

void Thread::SignalQuit()
{
    m_QuitRequested.store(true);
    FullMemoryBarrier();
}

bool Thread::IsQuitSignaled() const
{
    return m_QuitRequested.load();
}

bool Thread::IsRunning() const
{
    return m_Running.load();
}

void Thread::SetPriority(int priority)
{
    if (m_Priority.exchange(priority) == priority)
        return;
    if (t_CurrentThread == this)
        ApplyPriority(pthread_self());
    else if (m_Running.load() && m_HasThread)
        ApplyPriority(m_Thread);
}

int Thread::ComputeSchedulingPriority(int priority, int minimum, int maximum, int defaultPriority)
{
    switch (priority)
    {
        case kHighestPriority: return maximum;
        case kNormalPriority: return defaultPriority;
        case kBelowNormalPriority: return minimum + (defaultPriority - minimum) / 2;
        default: return minimum;
    }
}

void Thread::ApplyPriority(pthread_t handle)
{
    int policy = 0;
    sched_param param;
    if (pthread_getschedparam(handle, &policy, &param) != 0)
        return;
    int target = ComputeSchedulingPriority(m_Priority.load(), sched_get_priority_min(policy),
                                           sched_get_priority_max(policy), m_DefaultPriority);
    if (target != param.sched_priority)
    {
        param.sched_priority = target;
        pthread_setschedparam(handle, policy, &param);
    }
}

void Thread::SetCurrentThreadName(const char* name)
{
    char shortName[16];
    std::strncpy(shortName, name, 15);
    shortName[15] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

bool PrefersExitOnFatalError()
{
    return false;
}
