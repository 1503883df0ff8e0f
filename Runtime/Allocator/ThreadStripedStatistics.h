#pragma once
// Used bytes and allocation count of an allocator that many threads use at
// once without a lock. Each thread owns a stripe (a cache line) it updates
// with plain stores; readers add the stripes up. Threads beyond the stripe
// count share one stripe updated with atomic additions.
//
// A caller that already holds per-thread state of its own (the small-block
// heap's thread caches) can keep a thread's counts there instead, in a
// Local: then the common path needs neither the stripe lookup nor a second
// cache line. The owner of the Locals adds them to GetBytes and GetCount
// when asked.
//
// The peak is kept from a shared total that each thread feeds in batches:
// a thread publishes its bytes when they have moved kPublishBytes from what
// it last published, and checks the peak when they would pass it as it
// stood at the last check. So the common path touches only the thread's own
// stripe; the peak is exact for one thread and within kPublishBytes per
// other thread otherwise.
//
// Allocations and frees add to counters of their own that only grow (a
// stripe's bytes are the difference): a thread that allocates and frees in
// turn then waits on each word's previous store only every other operation.
//
// The updates are inline: they run on every allocation and free of the
// default heaps.
#include <atomic>
#include <cstddef>
#include <cstdint>

class ThreadStripedStatistics
{
public:
    enum : int64_t { kPublishBytes = 1024 * 1024 };
    enum { kStripeCount = 64 };

    void AddAllocation(int64_t bytes)
    {
        int index = t_Stripe;
        if (__builtin_expect(unsigned(index) >= unsigned(kStripeCount), 0))
            return AddSlow(bytes, 1);
        Stripe& stripe = m_Stripes[index];
        int64_t allocated = Increase(stripe.allocatedBytes, bytes);
        Increase(stripe.allocations, 1);
        int64_t total = allocated - stripe.freedBytes.load(std::memory_order_relaxed);
        if (__builtin_expect(total > stripe.bounds.upper.load(std::memory_order_relaxed), 0))
            Publish(stripe, total);
    }

    void AddFree(int64_t bytes)
    {
        int index = t_Stripe;
        if (__builtin_expect(unsigned(index) >= unsigned(kStripeCount), 0))
            return AddSlow(-bytes, -1);
        Stripe& stripe = m_Stripes[index];
        int64_t freed = Increase(stripe.freedBytes, bytes);
        Increase(stripe.frees, 1);
        int64_t total = stripe.allocatedBytes.load(std::memory_order_relaxed) - freed;
        if (__builtin_expect(total < stripe.bounds.lower.load(std::memory_order_relaxed), 0))
            Publish(stripe, total);
    }

    // What publishing needs of a thread's counts.
    struct Bounds
    {
        // What the counts have added to m_Published, and the bounds of their
        // bytes beyond which they publish again (the first change does).
        std::atomic<int64_t> published{0};
        std::atomic<int64_t> upper{0};
        std::atomic<int64_t> lower{-kPublishBytes};
    };

    // One thread's counts kept by the caller in one word: each block adds
    // its bytes times 2^kBytesShift plus 1 on allocation and takes them off
    // when freed, so the word holds the blocks in its low kBytesShift bits
    // (signed) and the bytes above them. An allocation compares the word
    // with a limit for the upper bound only, a free with one for the lower
    // bound only. All zero is a valid start (the first update publishes).
    //
    // The Local's own updates (Allocated, Freed) need no statistics object
    // at hand, so an inlined path that reaches the Local keeps no pointer
    // to it: they may run once the owner's AddAllocation or AddFree has
    // (which names the owner).
    struct Local
    {
        enum { kBytesShift = 28 };  // per thread: under 2^27 blocks and 32 GiB
        static constexpr int64_t kHalfCount = int64_t(1) << (kBytesShift - 1);

        std::atomic<int64_t> net{0};
        // An allocation leaving the word above upperLimit, or a free leaving
        // it below lowerLimit, has taken the bytes past a bound.
        std::atomic<int64_t> upperLimit{0};
        std::atomic<int64_t> lowerLimit{0};
        Bounds bounds;
        ThreadStripedStatistics* owner = nullptr;

        // An allocation of bytes for block, which is handed back: the rare
        // check is a tail call, so an inlined caller needs no stack frame.
        void* Allocated(int64_t bytes, void* block)
        {
            if (__builtin_expect(CountAllocation(bytes), 0))
                return owner->CheckLocal(*this, block);
            return block;
        }
        void Freed(int64_t bytes)
        {
            if (__builtin_expect(CountFree(bytes), 0))
                owner->CheckLocal(*this);
        }
        // The updates alone; true when the bytes passed a bound.
        bool CountAllocation(int64_t bytes) { return Add(Step(bytes)) > upperLimit.load(std::memory_order_relaxed); }
        bool CountFree(int64_t bytes) { return Add(-Step(bytes)) < lowerLimit.load(std::memory_order_relaxed); }

        int64_t GetBytes() const { return BytesOf(net.load(std::memory_order_relaxed)); }
        int64_t GetCount() const
        {
            int64_t value = net.load(std::memory_order_relaxed);
            return value - BytesOf(value) * (int64_t(1) << kBytesShift);
        }
        // Back to the all-zero start, owned by nobody (no other thread may
        // update it).
        void Reset();
        static int64_t BytesOf(int64_t value) { return (value + kHalfCount) >> kBytesShift; }
        // The word's change for one block of bytes.
        static uint64_t Step(int64_t bytes) { return (uint64_t(bytes) << kBytesShift) + 1; }
        // One writer: a plain store, readable from any thread.
        int64_t Add(uint64_t change)
        {
            int64_t value = int64_t(uint64_t(net.load(std::memory_order_relaxed)) + change);
            net.store(value, std::memory_order_relaxed);
            return value;
        }
    };

    void AddAllocation(Local& local, int64_t bytes)
    {
        local.owner = this;
        if (__builtin_expect(local.CountAllocation(bytes), 0))
            CheckLocal(local);
    }

    void AddFree(Local& local, int64_t bytes)
    {
        local.owner = this;
        local.Freed(bytes);
    }

    // The stripes' totals only (the caller adds its Locals).
    int64_t GetBytes() const;
    int64_t GetCount() const;
    // At least the current total, all Locals included in currentBytes.
    int64_t GetPeak(int64_t currentBytes) const;
    int64_t GetPeak() const { return GetPeak(GetBytes()); }

    // The calling thread's stripe, or kStripeCount for the shared one.
    static int CurrentStripe();
    // Thread-exit hook: gives the thread's stripe back for the next thread.
    static void ReleaseStripe(void* value);

private:
    struct alignas(64) Stripe
    {
        std::atomic<int64_t> allocatedBytes{0};
        std::atomic<int64_t> freedBytes{0};
        std::atomic<int64_t> allocations{0};
        std::atomic<int64_t> frees{0};
        Bounds bounds;
    };

    // One writer per stripe: plain stores, readable from any thread.
    static int64_t Increase(std::atomic<int64_t>& counter, int64_t amount)
    {
        int64_t value = counter.load(std::memory_order_relaxed) + amount;
        counter.store(value, std::memory_order_relaxed);
        return value;
    }
    static int64_t BytesOf(const Stripe& stripe)
    {
        return stripe.allocatedBytes.load(std::memory_order_relaxed) - stripe.freedBytes.load(std::memory_order_relaxed);
    }
    // Publishes or re-bounds counts whose bytes are total; elsewhere the
    // same thread holds unpublished bytes that count for the peak too.
    void Publish(Bounds& bounds, int64_t total, int64_t elsewhere);
    void Publish(Stripe& stripe, int64_t total) { Publish(stripe.bounds, total, 0); }
    // Publishes a Local's bytes, which passed a bound (a thread with a
    // Local keeps its stripe's last bytes, unpublished), and renews its
    // limits.
    __attribute__((noinline)) void CheckLocal(Local& local);
    __attribute__((noinline, returns_nonnull)) void* CheckLocal(Local& local, void* block);

    // The thread's first use (takes a stripe) and threads without one.
    void AddSlow(int64_t bytes, int64_t count);
    // Answers the peak after raising it to estimate.
    int64_t RaisePeak(int64_t estimate);

    // The calling thread's stripe: -1 before its first use, kStripeCount
    // when it has none.
    static constinit thread_local int t_Stripe;

    Stripe m_Stripes[kStripeCount + 1];
    alignas(64) std::atomic<int64_t> m_Published{0};
    std::atomic<int64_t> m_Peak{0};
};
