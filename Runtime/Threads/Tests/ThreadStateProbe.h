#pragma once
// Test helper: whether a thread of this process is blocked in the kernel (on
// a semaphore, a lock, a join), read from /proc. A test that must show that a
// thread waits asks this instead of sleeping and hoping that a faulty thread
// would have finished by then.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// The calling thread's kernel id.
inline pid_t CurrentKernelThreadID()
{
    return pid_t(syscall(SYS_gettid));
}

enum ProbedThreadState
{
    kProbedThreadGone,
    kProbedThreadRunning, // running, runnable, or in uninterruptible I/O
    kProbedThreadBlocked, // asleep until something wakes it
};

// Reads without allocating or locking: the probing thread must hold nothing
// the probed thread could end up waiting for.
inline ProbedThreadState ProbeThreadState(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", int(thread));
    int file = open(path, O_RDONLY);
    if (file < 0)
        return kProbedThreadGone;
    char text[512];
    ssize_t size = read(file, text, sizeof(text) - 1);
    close(file);
    if (size <= 0)
        return kProbedThreadGone;
    text[size] = '\0';
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr || nameEnd[1] != ' ')
        return kProbedThreadGone;
    switch (nameEnd[2])
    {
        case 'S':
            return kProbedThreadBlocked;
        case 'Z':
        case 'X':
            return kProbedThreadGone;
        default:
            return kProbedThreadRunning;
    }
}

// Waits until the thread blocks, ends, or passed() holds (it got beyond the
// point where it should have blocked); answers the thread's state then, or
// kProbedThreadRunning when passed() ended the wait.
template<class Passed>
ProbedThreadState WaitUntilThreadBlocks(pid_t thread, Passed passed)
{
    for (;;)
    {
        if (passed())
            return kProbedThreadRunning;
        ProbedThreadState state = ProbeThreadState(thread);
        if (state != kProbedThreadRunning)
            return state;
        sched_yield();
    }
}
