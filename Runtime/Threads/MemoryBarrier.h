#pragma once
// A full memory barrier. Every place that issues one sits between
// sequentially consistent atomic operations, which already order it for
// the thread sanitizer; the sanitizer does not model standalone fences, so
// its builds leave the barrier out.
inline void FullMemoryBarrier()
{
#if defined(__SANITIZE_THREAD__)
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}
