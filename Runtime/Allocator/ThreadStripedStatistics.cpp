#include "Runtime/Allocator/ThreadStripedStatistics.h"

#include <pthread.h>

namespace
{
// Stripe numbers are handed out per thread and returned when the thread
// ends, so one number never has two writers.
std::atomic<uint64_t> g_StripeInUse{0};
pthread_key_t g_StripeKey;
std::atomic<int> g_StripeKeyState{0}; // 0 none, 1 creating, 2 ready, 3 failed

thread_local bool t_StripeReleased = false;

bool EnsureKey()
{
    int state = g_StripeKeyState.load(std::memory_order_acquire);
    if (state == 2)
        return true;
    if (state == 3)
        return false;
    int expected = 0;
    if (g_StripeKeyState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        bool created = pthread_key_create(&g_StripeKey, &ThreadStripedStatistics::ReleaseStripe) == 0;
        g_StripeKeyState.store(created ? 2 : 3, std::memory_order_release);
        return created;
    }
    while ((state = g_StripeKeyState.load(std::memory_order_acquire)) == 1)
    {
    }
    return state == 2;
}

int AcquireStripe()
{
    if (t_StripeReleased || !EnsureKey())
        return ThreadStripedStatistics::kStripeCount;
    uint64_t inUse = g_StripeInUse.load(std::memory_order_relaxed);
    for (;;)
    {
        if (inUse == ~uint64_t(0))
            return ThreadStripedStatistics::kStripeCount;
        int stripe = __builtin_ctzll(~inUse);
        if (g_StripeInUse.compare_exchange_weak(inUse, inUse | (uint64_t(1) << stripe), std::memory_order_acquire,
                                                std::memory_order_relaxed))
        {
            pthread_setspecific(g_StripeKey, reinterpret_cast<void*>(intptr_t(stripe) + 1));
            return stripe;
        }
    }
}
} // namespace

constinit thread_local int ThreadStripedStatistics::t_Stripe = -1;

void ThreadStripedStatistics::ReleaseStripe(void* value)
{
    int stripe = int(reinterpret_cast<intptr_t>(value)) - 1;
    if (stripe >= 0 && stripe < kStripeCount)
        g_StripeInUse.fetch_and(~(uint64_t(1) << stripe), std::memory_order_release);
    // Frees made later in this thread's exit go to the shared stripe.
    t_Stripe = kStripeCount;
    t_StripeReleased = true;
}

int ThreadStripedStatistics::CurrentStripe()
{
    int stripe = t_Stripe;
    if (__builtin_expect(stripe < 0, 0))
        stripe = t_Stripe = AcquireStripe();
    return stripe;
}

void ThreadStripedStatistics::AddSlow(int64_t bytes, int64_t count)
{
    int index = CurrentStripe();
    if (index < kStripeCount)
    {
        Stripe& stripe = m_Stripes[index];
        if (count > 0)
        {
            Increase(stripe.allocatedBytes, bytes);
            Increase(stripe.allocations, count);
        }
        else
        {
            Increase(stripe.freedBytes, -bytes);
            Increase(stripe.frees, -count);
        }
        int64_t total = BytesOf(stripe);
        if (total > stripe.bounds.upper.load(std::memory_order_relaxed) || total < stripe.bounds.lower.load(std::memory_order_relaxed))
            Publish(stripe, total);
        return;
    }
    // Threads without a stripe of their own publish every change.
    Stripe& shared = m_Stripes[kStripeCount];
    if (count > 0)
    {
        shared.allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
        shared.allocations.fetch_add(count, std::memory_order_relaxed);
    }
    else
    {
        shared.freedBytes.fetch_add(-bytes, std::memory_order_relaxed);
        shared.frees.fetch_add(-count, std::memory_order_relaxed);
    }
    int64_t all = m_Published.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (bytes > 0)
        RaisePeak(all);
}

__attribute__((noinline)) void ThreadStripedStatistics::Publish(Bounds& bounds, int64_t total, int64_t elsewhere)
{
    int64_t published = bounds.published.load(std::memory_order_relaxed);
    int64_t unpublished = total - published;
    int64_t all;
    if (unpublished >= kPublishBytes || unpublished <= -kPublishBytes)
    {
        all = m_Published.fetch_add(unpublished, std::memory_order_relaxed) + unpublished;
        bounds.published.store(total, std::memory_order_relaxed);
        published = total;
        unpublished = 0;
    }
    else
    {
        // Nearing the peak: an estimate raises it without touching the
        // shared total, so a growing heap costs one compare-and-swap.
        all = m_Published.load(std::memory_order_relaxed) + unpublished;
    }
    all += elsewhere;
    // Next time: when the unpublished bytes reach a batch either way, or as
    // soon as they would pass the peak (with the others' shares as now).
    int64_t headroom = RaisePeak(all) - all;
    int64_t batchEnd = published + kPublishBytes;
    bounds.upper.store(total + headroom < batchEnd ? total + headroom : batchEnd, std::memory_order_relaxed);
    bounds.lower.store(published - kPublishBytes, std::memory_order_relaxed);
}

void ThreadStripedStatistics::CheckLocal(Local& local)
{
    int64_t total = Local::BytesOf(local.net.load(std::memory_order_relaxed));
    int64_t elsewhere = 0;
    int index = t_Stripe;
    if (index >= 0 && index < kStripeCount)
        elsewhere = BytesOf(m_Stripes[index]) - m_Stripes[index].bounds.published.load(std::memory_order_relaxed);
    Publish(local.bounds, total, elsewhere);
    // Blocks stay within half the count field either way, so a word is
    // past the upper bound exactly when above the bound's word plus the
    // most blocks, and past the lower one when below its word less them.
    int64_t upper = local.bounds.upper.load(std::memory_order_relaxed);
    int64_t lower = local.bounds.lower.load(std::memory_order_relaxed);
    local.upperLimit.store(int64_t(uint64_t(upper) << Local::kBytesShift) + (Local::kHalfCount - 1), std::memory_order_relaxed);
    local.lowerLimit.store(int64_t(uint64_t(lower) << Local::kBytesShift) - Local::kHalfCount, std::memory_order_relaxed);
}

void* ThreadStripedStatistics::CheckLocal(Local& local, void* block)
{
    CheckLocal(local);
    return block;
}

void ThreadStripedStatistics::Local::Reset()
{
    net.store(0, std::memory_order_relaxed);
    owner = nullptr;
    for (std::atomic<int64_t>* value : {&upperLimit, &lowerLimit, &bounds.published, &bounds.upper, &bounds.lower})
        value->store(0, std::memory_order_relaxed);
}

int64_t ThreadStripedStatistics::RaisePeak(int64_t estimate)
{
    int64_t peak = m_Peak.load(std::memory_order_relaxed);
    while (estimate > peak && !m_Peak.compare_exchange_weak(peak, estimate, std::memory_order_relaxed))
    {
    }
    return estimate > peak ? estimate : peak;
}

int64_t ThreadStripedStatistics::GetBytes() const
{
    int64_t total = 0;
    for (const Stripe& stripe : m_Stripes)
        total += BytesOf(stripe);
    return total;
}

int64_t ThreadStripedStatistics::GetCount() const
{
    int64_t total = 0;
    for (const Stripe& stripe : m_Stripes)
        total += stripe.allocations.load(std::memory_order_relaxed) - stripe.frees.load(std::memory_order_relaxed);
    return total;
}

int64_t ThreadStripedStatistics::GetPeak(int64_t current) const
{
    int64_t peak = m_Peak.load(std::memory_order_relaxed);
    return peak > current ? peak : current;
}
