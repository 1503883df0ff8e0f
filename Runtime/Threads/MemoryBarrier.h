#pragma once
#include <atomic>

// A full memory barrier. Every place that issues one sits between
// sequentially consistent atomic operations, which already order it for
// the thread sanitizer; the sanitizer does not model standalone fences, so
// its builds leave the barrier out.
inline void FullMemoryBarrier()
{
#if defined(VELMO_THREAD_SANITIZER)
    std::atomic_signal_fence(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}
