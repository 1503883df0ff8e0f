#pragma once
// Identity and sleep of the calling thread, for the layers below Threads (the
// allocator and the log ask only this of threads). Thread builds on it.
#include <ctime>
#include <pthread.h>

typedef pthread_t ThreadID;

ThreadID GetCurrentThreadID();
// The main thread is the one that ran the static initialisers until the
// engine start-up names another.
bool IsMainThread();
void SetCurrentThreadAsMainThread();

// Whole seconds (rounded toward minus infinity), the rest in microseconds.
void SplitSleepTime(double seconds, time_t& wholeSeconds, long& microseconds);
// Negative times return at once; a sleep interrupted by a signal goes on.
void SleepCurrentThread(double seconds);
