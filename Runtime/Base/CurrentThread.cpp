/*
 * Identifies threads, marks the main one by the address of a marker, and sleeps the caller.
 */
#include "Runtime/Base/CurrentThread.h"

#include "Runtime/Base/MainThreadCheck.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <time.h>

namespace main_thread_detail
{
// Read from any thread; written once by the engine start-up.
std::atomic<const char*> g_MainThreadMarker{&t_Marker};
}

ThreadID GetCurrentThreadID()
{
    return pthread_self();
}

bool IsMainThread()
{
    return IsMainThreadInline();
}

void SetCurrentThreadAsMainThread()
{
    main_thread_detail::g_MainThreadMarker.store(&main_thread_detail::t_Marker);
}

void SplitSleepTime(double seconds, time_t& wholeSeconds, long& microseconds)
{
    // Floor keeps the rest non-negative: 1.25 gives 1 and 250000, -0.25 gives -1 and 750000.
    double whole = std::floor(seconds);
    wholeSeconds = (time_t)whole;
    microseconds = (long)((seconds - whole) * 1000000.0);
}

void SleepCurrentThread(double seconds)
{
    time_t wholeSeconds;
    long microseconds;
    SplitSleepTime(seconds, wholeSeconds, microseconds);
    // Catches small negative times too, since -0.25 has already been rounded down to -1.
    if (wholeSeconds < 0)
        return;
    timespec request;
    request.tv_sec = wholeSeconds;
    request.tv_nsec = microseconds * 1000L;
    // On a signal nanosleep writes the time left into request, so the retry sleeps only the
    // remainder.
    while (nanosleep(&request, &request) != 0 && errno == EINTR)
    {
    }
}
