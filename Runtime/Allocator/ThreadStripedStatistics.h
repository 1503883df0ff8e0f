#pragma once
// Used bytes and allocation count of an allocator that many threads use at
// once without a lock. Each thread owns a stripe (a cache line) it updates
// with plain stores; readers add the stripes up. Threads beyond the stripe
// count share one stripe updated with atomic additions.
//
// The peak is kept from a shared total that each thread feeds in batches of
// kPublishBytes, plus the thread's own unpublished bytes: exact for one
// thread, within kPublishBytes per other thread otherwise.
//
// Add is inline: it runs on every allocation and free of the default heaps.
#include <atomic>
#include <cstddef>
#include <cstdint>

class ThreadStripedStatistics
{
public:
    enum : int64_t { kPublishBytes = 1024 * 1024 };
    enum { kStripeCount = 64 };

    void Add(int64_t bytes, int64_t count)
    {
        int index = t_Stripe;
        if (__builtin_expect(unsigned(index) >= unsigned(kStripeCount), 0))
        {
            AddSlow(bytes, count);
            return;
        }
        Stripe& stripe = m_Stripes[index];
        stripe.bytes.store(stripe.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
        stripe.count.store(stripe.count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
        int64_t unpublished = stripe.unpublished.load(std::memory_order_relaxed) + bytes;
        if (__builtin_expect(unpublished >= kPublishBytes || unpublished <= -kPublishBytes, 0))
        {
            m_Published.fetch_add(unpublished, std::memory_order_relaxed);
            unpublished = 0;
        }
        stripe.unpublished.store(unpublished, std::memory_order_relaxed);
        if (bytes > 0)
        {
            int64_t estimate = m_Published.load(std::memory_order_relaxed) + unpublished;
            if (__builtin_expect(estimate > m_Peak.load(std::memory_order_relaxed), 0))
                RaisePeak(estimate);
        }
    }

    int64_t GetBytes() const;
    int64_t GetCount() const;
    int64_t GetPeak() const; // at least the current total

    // The calling thread's stripe, or kStripeCount for the shared one.
    static int CurrentStripe();
    // Thread-exit hook: gives the thread's stripe back for the next thread.
    static void ReleaseStripe(void* value);

private:
    struct alignas(64) Stripe
    {
        std::atomic<int64_t> bytes{0};
        std::atomic<int64_t> count{0};
        std::atomic<int64_t> unpublished{0};
    };

    // The thread's first use (takes a stripe) and threads without one.
    void AddSlow(int64_t bytes, int64_t count);
    void RaisePeak(int64_t estimate);

    // The calling thread's stripe: -1 before its first use, kStripeCount
    // when it has none.
    static constinit thread_local int t_Stripe;

    Stripe m_Stripes[kStripeCount + 1];
    alignas(64) std::atomic<int64_t> m_Published{0};
    std::atomic<int64_t> m_Peak{0};
};
