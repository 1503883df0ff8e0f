#include "Runtime/Base/CurrentThread.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <time.h>

namespace
{
// Read from any thread; written once by the engine start-up.
std::atomic<pthread_t> g_MainThread{pthread_self()};
}

ThreadID GetCurrentThreadID()
{
    return pthread_self();
}

bool IsMainThread()
{
    return pthread_equal(g_MainThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}

void SetCurrentThreadAsMainThread()
{
    g_MainThread.store(pthread_self());
}

void SplitSleepTime(double seconds, time_t& wholeSeconds, long& microseconds)
{
    double whole = std::floor(seconds);
    wholeSeconds = (time_t)whole;
    microseconds = (long)((seconds - whole) * 1000000.0);
}

void SleepCurrentThread(double seconds)
{
    time_t wholeSeconds;
    long microseconds;
    SplitSleepTime(seconds, wholeSeconds, microseconds);
    if (wholeSeconds < 0)
        return;
    timespec request;
    request.tv_sec = wholeSeconds;
    request.tv_nsec = microseconds * 1000L;
    while (nanosleep(&request, &request) != 0 && errno == EINTR)
    {
    }
}
