#pragma once
// The main-thread test without a call, for guards that run on every call of a
// hot path (the sound channel setters). IsMainThread (CurrentThread.h) answers
// the same from the same marker; SetCurrentThreadAsMainThread moves it.
#include <atomic>

namespace main_thread_detail
{
// One byte in every thread's own storage: its address names the thread while
// it lives, and reading it is no call.
inline thread_local const char t_Marker = 0;
// The main thread's marker.
extern std::atomic<const char*> g_MainThreadMarker;
}

inline bool IsMainThreadInline()
{
    return main_thread_detail::g_MainThreadMarker.load(std::memory_order_relaxed) == &main_thread_detail::t_Marker;
}
