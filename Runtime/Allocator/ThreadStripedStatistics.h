#pragma once
// Used bytes and allocation count of an allocator that many threads use at
// once without a lock. Each thread owns a stripe (a cache line) it updates
// with plain stores; readers add the stripes up. Threads beyond the stripe
// count share one stripe updated with atomic additions.
//
// The peak is kept from a shared total that each thread feeds in batches of
// kPublishBytes, plus the thread's own unpublished bytes: exact for one
// thread, within kPublishBytes per other thread otherwise.
#include <atomic>
#include <cstddef>
#include <cstdint>

class ThreadStripedStatistics
{
public:
    enum : int64_t { kPublishBytes = 1024 * 1024 };
    enum { kStripeCount = 64 };

    void Add(int64_t bytes, int64_t count);

    int64_t GetBytes() const;
    int64_t GetCount() const;
    int64_t GetPeak() const; // at least the current total

    // The calling thread's stripe, or kStripeCount for the shared one.
    static int CurrentStripe();

private:
    struct alignas(64) Stripe
    {
        std::atomic<int64_t> bytes{0};
        std::atomic<int64_t> count{0};
        std::atomic<int64_t> unpublished{0};
    };

    Stripe m_Stripes[kStripeCount + 1];
    alignas(64) std::atomic<int64_t> m_Published{0};
    std::atomic<int64_t> m_Peak{0};
};
