#include "Runtime/Allocator/SmallBlockHeap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Base/Assert.h"

namespace SmallBlocks
{
static_assert(sizeof(Segment) <= kPageSize, "the run descriptors must fit in a segment's first page");
static_assert(kPagesPerSegment == 64, "free pages are one 64-bit mask");

constinit thread_local ThreadHeaps* t_Heaps = nullptr;

static constexpr ClassTable MakeClassTable()
{
    ClassTable table{};
    for (size_t i = 0; i < sizeof(table.of16); ++i)
        table.of16[i] = uint8_t(ClassOfAnySize(i * 16));
    return table;
}
constexpr ClassTable kClassTable = MakeClassTable();
std::atomic<std::atomic<uint8_t>*> g_Registry{nullptr};

namespace
{
enum : size_t { kRegistryBytes = size_t(1) << (48 - kSegmentShift) };
constexpr uint64_t kAllPagesFree = ~uint64_t(1); // page 0 holds the descriptors
// Empty segments keep their memory up to kKeptEmptySegments: a heap whose
// blocks all come and go (a frame's, a thread's) would otherwise fault its
// pages in again each time.

// Guards segments, free pages, heap slots and the thread-cache lists. Taken
// once per run (at most every 7 blocks, usually every few hundred), never
// on the block paths. Constant-initialised: the heap serves allocations made
// before any static constructor has run.
constinit std::mutex g_Lock;
Segment* g_Segments = nullptr;
SmallBlockHeap* g_Slots[kMaxHeaps] = {};
ThreadHeaps* g_AllThreadHeaps = nullptr;
ThreadHeaps* g_PooledThreadHeaps = nullptr;
int g_KeptEmptySegments = 0;

pthread_key_t g_ThreadKey;
bool g_ThreadKeyReady = false; // under g_Lock
constinit thread_local bool t_Ended = false;

struct Lock
{
    Lock() { g_Lock.lock(); }
    ~Lock() { g_Lock.unlock(); }
};

unsigned PagesOf(unsigned sizeClass)
{
    // Room for at least eight blocks.
    size_t pages = (8 * StrideOf(sizeClass) + 16 + kPageSize - 1) / kPageSize;
    return unsigned(pages < 1 ? 1 : pages);
}

uint64_t PageMask(unsigned first, unsigned count)
{
    return (count >= 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1)) << first;
}

// First page of count free consecutive pages, or 0 when there are none.
unsigned FindFreePages(uint64_t freePages, unsigned count)
{
    for (unsigned first = 1; first + count <= kPagesPerSegment; ++first)
    {
        uint64_t mask = PageMask(first, count);
        if ((freePages & mask) == mask)
            return first;
    }
    return 0;
}

Segment* MapSegment()
{
    std::atomic<uint8_t>* registry = g_Registry.load(std::memory_order_relaxed);
    if (registry == nullptr)
    {
        registry = static_cast<std::atomic<uint8_t>*>(LowLevelAllocator::ReserveZeroed(kRegistryBytes));
        if (registry == nullptr)
            return nullptr;
        g_Registry.store(registry, std::memory_order_release);
    }
    // Map twice the size and keep the aligned middle.
    void* mapped = mmap(nullptr, 2 * kSegmentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    uintptr_t start = uintptr_t(mapped);
    uintptr_t aligned = (start + kSegmentSize - 1) & ~uintptr_t(kSegmentSize - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    uintptr_t end = start + 2 * kSegmentSize;
    if (end > aligned + kSegmentSize)
        munmap(reinterpret_cast<void*>(aligned + kSegmentSize), end - aligned - kSegmentSize);
    if ((aligned >> 48) != 0)
    {
        munmap(reinterpret_cast<void*>(aligned), kSegmentSize);
        return nullptr;
    }
    // Fresh anonymous pages are zero: every run free, every page unmapped.
    Segment* segment = reinterpret_cast<Segment*>(aligned);
    segment->freePages = kAllPagesFree;
    segment->next = g_Segments;
    g_Segments = segment;
    registry[aligned >> kSegmentShift].store(1, std::memory_order_release);
    return segment;
}

Segment* SegmentOf(const Run& run)
{
    return reinterpret_cast<Segment*>(uintptr_t(&run) & ~uintptr_t(kSegmentSize - 1));
}

unsigned FirstPageOf(const Run& run)
{
    return unsigned(&run - SegmentOf(run)->runs);
}

void ReleaseRunLocked(Run& run)
{
    Segment* segment = SegmentOf(run);
    unsigned first = FirstPageOf(run);
    for (unsigned page = first; page < first + run.pages; ++page)
        segment->runOfPage[page].store(0, std::memory_order_release);
    run.owner.store(nullptr, std::memory_order_relaxed);
    run.cache.store(nullptr, std::memory_order_relaxed);
    run.state = kRunFree;
    segment->freePages |= PageMask(first, run.pages);
    if (segment->freePages == kAllPagesFree)
    {
        segment->threads = nullptr;
        // A whole segment fell empty: beyond the few kept, give its memory
        // back and keep the range.
        if (g_KeptEmptySegments < int(kKeptEmptySegments))
        {
            segment->keptEmpty = true;
            ++g_KeptEmptySegments;
        }
        else
        {
            madvise(reinterpret_cast<char*>(segment) + kPageSize, kSegmentSize - kPageSize, MADV_DONTNEED);
        }
    }
}

void Unlink(ThreadCache& cache, Run& run)
{
    if (run.previous != nullptr)
        run.previous->next = run.next;
    else
        cache.partial[run.sizeClass] = run.next;
    if (run.next != nullptr)
        run.next->previous = run.previous;
    else
        cache.partialTail[run.sizeClass] = run.previous;
    run.previous = run.next = nullptr;
}

// A child of fork has only the forking thread: the lock must not be left
// held by one of the others (the child's first new run would wait forever),
// so fork waits for it and both sides let it go.
void LockBeforeFork()
{
    g_Lock.lock();
}

void UnlockAfterFork()
{
    g_Lock.unlock();
}

ThreadHeaps* TakeThreadHeaps()
{
    Lock lock;
    if (!g_ThreadKeyReady)
    {
        if (pthread_key_create(&g_ThreadKey, &ReleaseThreadHeaps) != 0)
            return nullptr;
        pthread_atfork(&LockBeforeFork, &UnlockAfterFork, &UnlockAfterFork);
        g_ThreadKeyReady = true;
    }
    ThreadHeaps* heaps = g_PooledThreadHeaps;
    if (heaps != nullptr)
    {
        g_PooledThreadHeaps = heaps->nextPooled;
        heaps->nextPooled = nullptr;
    }
    else
    {
        void* mapped = mmap(nullptr, sizeof(ThreadHeaps), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        heaps = static_cast<ThreadHeaps*>(mapped); // zero: no runs, empty lists
        heaps->nextAll = g_AllThreadHeaps;
        g_AllThreadHeaps = heaps;
    }
    pthread_setspecific(g_ThreadKey, heaps);
    return heaps;
}
} // namespace

void ReleaseThreadHeaps(void* value)
{
    ThreadHeaps* heaps = static_cast<ThreadHeaps*>(value);
    // Whatever this thread frees from now on goes to the owners' remote
    // lists; what it allocates comes from the C heap.
    t_Heaps = nullptr;
    t_Ended = true;
    if (heaps == nullptr)
        return;
    Lock lock;
    heaps->nextPooled = g_PooledThreadHeaps;
    g_PooledThreadHeaps = heaps;
}

size_t GetSegmentCount()
{
    Lock lock;
    size_t count = 0;
    for (Segment* segment = g_Segments; segment != nullptr; segment = segment->next)
        ++count;
    return count;
}

SmallBlockHeap::SmallBlockHeap(bool enabled, bool keepLiveBlocks)
    : m_Slot(-1)
    , m_KeepLiveBlocks(keepLiveBlocks)
    , m_CacheOffset(offsetof(ThreadHeaps, caches) + kMaxHeaps * sizeof(ThreadCache))
{
    if (!enabled)
        return;
    Lock lock;
    for (int slot = 0; slot < int(kMaxHeaps); ++slot)
    {
        if (g_Slots[slot] == nullptr)
        {
            g_Slots[slot] = this;
            m_Slot = slot;
            m_CacheOffset = offsetof(ThreadHeaps, caches) + size_t(slot) * sizeof(ThreadCache);
            return;
        }
    }
    // More heaps than slots at once: this one uses the C heap only.
}

SmallBlockHeap::~SmallBlockHeap()
{
    if (m_Slot < 0)
        return;
    Lock lock;
    if (m_KeepLiveBlocks)
    {
        // Blocks other threads freed count as free: only runs with blocks
        // really live are kept.
        for (ThreadHeaps* heaps = g_AllThreadHeaps; heaps != nullptr; heaps = heaps->nextAll)
        {
            void* block = heaps->caches[m_Slot].remote.exchange(nullptr, std::memory_order_acquire);
            while (block != nullptr)
            {
                --FindRun(uintptr_t(block))->used;
                block = *static_cast<void**>(block);
            }
        }
    }
    for (Segment* segment = g_Segments; segment != nullptr; segment = segment->next)
    {
        for (unsigned page = 1; page < kPagesPerSegment; ++page)
        {
            Run& run = segment->runs[page];
            if (run.owner.load(std::memory_order_relaxed) != this)
                continue;
            if (m_KeepLiveBlocks && run.used != 0)
            {
                // Still mapped, owned by nobody: no heap takes its pages
                // or any of its blocks.
                run.owner.store(nullptr, std::memory_order_relaxed);
                run.cache.store(nullptr, std::memory_order_relaxed);
                run.state = kRunFull;
                run.quietFrees = 1;
            }
            else
            {
                // Otherwise blocks still live are lost with the heap.
                ReleaseRunLocked(run);
            }
        }
    }
    for (ThreadHeaps* heaps = g_AllThreadHeaps; heaps != nullptr; heaps = heaps->nextAll)
    {
        ThreadCache& cache = heaps->caches[m_Slot];
        std::memset(cache.current, 0, sizeof(cache.current));
        std::memset(cache.partial, 0, sizeof(cache.partial));
        std::memset(cache.partialTail, 0, sizeof(cache.partialTail));
        cache.remote.store(nullptr, std::memory_order_relaxed);
        // The next heap in the slot starts its statistics from zero.
        cache.counters.Reset();
    }
    g_Slots[m_Slot] = nullptr;
}

void* SmallBlockHeap::AllocateSlow(size_t size)
{
    if (m_Slot < 0)
        return nullptr;
    ThreadHeaps* heaps = t_Heaps;
    if (heaps == nullptr)
    {
        if (t_Ended || (heaps = TakeThreadHeaps()) == nullptr)
            return nullptr;
        t_Heaps = heaps;
    }
    if (void* block = TryAllocateFromCurrentRun(size))
        return block;
    ThreadCache& cache = heaps->caches[m_Slot];
    unsigned sizeClass = ClassOf(size + kHeaderSize);
    if (Run* run = cache.current[sizeClass]; run != nullptr && ExtendFreeList(*run))
        return TryAllocateFromCurrentRun(size);
    return AllocateFromNewRun(cache, sizeClass, size);
}

bool SmallBlockHeap::ExtendFreeList(Run& run)
{
    uint32_t carved = run.carvedBytes.load(std::memory_order_relaxed);
    if (carved >= run.capacityBytes)
        return false;
    uint32_t end = carved + std::max<uint32_t>(kExtendBytes / run.stride, 1) * run.stride;
    if (end > run.capacityBytes)
        end = run.capacityBytes;
    // In address order, each marked free before it counts as carved (so a
    // free of it is refused).
    void* next = nullptr;
    for (uint32_t offset = end; offset > carved;)
    {
        offset -= run.stride;
        void* block = run.blocks + offset;
        StoreHeader(block, kFreeHeader);
        *static_cast<void**>(block) = next;
        next = block;
    }
    run.freeList = next;
    run.carvedBytes.store(end, std::memory_order_release);
    return true;
}

void* SmallBlockHeap::AllocateFromNewRun(ThreadCache& cache, unsigned sizeClass, size_t size)
{
    if (Run* used = cache.current[sizeClass])
    {
        // Used up: it comes back as a partial run when its blocks are freed.
        used->state = kRunFull;
        used->quietFrees = 1;
        cache.current[sizeClass] = nullptr;
    }
    DrainRemote(cache);
    Run* run = cache.partial[sizeClass];
    if (run != nullptr)
    {
        Unlink(cache, *run);
    }
    else
    {
        Lock lock;
        unsigned pages = PagesOf(sizeClass);
        unsigned first = 0;
        // The thread's own segments first, then an empty one.
        ThreadHeaps* threads = t_Heaps;
        Segment* segment = nullptr;
        for (ThreadHeaps* wanted : {threads, static_cast<ThreadHeaps*>(nullptr)})
        {
            for (segment = g_Segments; segment != nullptr; segment = segment->next)
                if (segment->threads == wanted && unsigned(__builtin_popcountll(segment->freePages)) >= pages &&
                    (first = FindFreePages(segment->freePages, pages)) != 0)
                    break;
            if (segment != nullptr)
                break;
        }
        if (segment == nullptr)
        {
            segment = MapSegment();
            if (segment == nullptr)
                return nullptr;
            first = FindFreePages(segment->freePages, pages);
            VELMO_ASSERT(first != 0); // every run fits in a fresh segment
        }
        segment->threads = threads;
        if (segment->keptEmpty)
        {
            segment->keptEmpty = false;
            --g_KeptEmptySegments;
        }
        run = &segment->runs[first];
        size_t stride = StrideOf(sizeClass);
        run->blocks = reinterpret_cast<char*>(segment) + size_t(first) * kPageSize + 2 * kHeaderSize;
        run->stride = uint32_t(stride);
        run->divisor = ~uint64_t(0) / stride + 1;
        run->capacityBytes = uint32_t((size_t(pages) * kPageSize - kHeaderSize) / stride * stride);
        run->carvedBytes.store(0, std::memory_order_relaxed);
        run->used = 0;
        run->freeList = nullptr;
        run->previous = run->next = nullptr;
        run->sizeClass = uint8_t(sizeClass);
        run->pages = uint8_t(pages);
        run->cache.store(&cache, std::memory_order_relaxed);
        run->owner.store(this, std::memory_order_relaxed);
        segment->freePages &= ~PageMask(first, pages);
        for (unsigned page = first; page < first + pages; ++page)
            segment->runOfPage[page].store(uint8_t(first), std::memory_order_release);
    }
    run->state = kRunCurrent;
    run->quietFrees = kEndlessFrees;
    cache.current[sizeClass] = run;
    if (run->freeList == nullptr)
        ExtendFreeList(*run); // a run made current has room
    return TryAllocateFromCurrentRun(size);
}

void SmallBlockHeap::RunGainedRoom(ThreadCache& cache, Run& run)
{
    if (run.state == kRunCurrent)
    {
        // Counted down by 2^31 frees while current: it still needs nothing.
        run.quietFrees = kEndlessFrees;
        return;
    }
    if (run.used == 0)
    {
        if (run.state == kRunPartial)
            Unlink(cache, run);
        Lock lock;
        ReleaseRunLocked(run);
        return;
    }
    // A used-up run has room again.
    run.state = kRunPartial;
    run.quietFrees = run.used;
    Run* last = cache.partialTail[run.sizeClass];
    run.previous = last;
    run.next = nullptr;
    if (last != nullptr)
        last->next = &run;
    else
        cache.partial[run.sizeClass] = &run;
    cache.partialTail[run.sizeClass] = &run;
}

void SmallBlockHeap::FreeRemote(ThreadCache& owner, void* block)
{
    void* head = owner.remote.load(std::memory_order_relaxed);
    do
        *static_cast<void**>(block) = head;
    while (!owner.remote.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

void SmallBlockHeap::DrainRemote(ThreadCache& cache)
{
    if (cache.remote.load(std::memory_order_relaxed) == nullptr)
        return;
    void* block = cache.remote.exchange(nullptr, std::memory_order_acquire);
    while (block != nullptr)
    {
        void* next = *static_cast<void**>(block);
        // Only blocks of this cache's runs are pushed here, and a run with
        // pushed blocks is still in use, so it is still mapped.
        Run* run = FindRun(uintptr_t(block));
        VELMO_ASSERT(run != nullptr && run->cache.load(std::memory_order_relaxed) == &cache);
        FreeToOwnRun(cache, *run, block);
        block = next;
    }
}

void SmallBlockHeap::AddUpCounters(int64_t* bytes, int64_t* count) const
{
    if (m_Slot < 0)
        return;
    Lock lock;
    for (ThreadHeaps* heaps = g_AllThreadHeaps; heaps != nullptr; heaps = heaps->nextAll)
    {
        const ThreadStripedStatistics::Local& counters = heaps->caches[m_Slot].counters;
        *bytes += counters.GetBytes();
        *count += counters.GetCount();
    }
}

size_t SmallBlockHeap::GetRunCount() const
{
    Lock lock;
    size_t count = 0;
    for (Segment* segment = g_Segments; segment != nullptr; segment = segment->next)
        for (unsigned page = 1; page < kPagesPerSegment; ++page)
            if (segment->runs[page].owner.load(std::memory_order_relaxed) == this)
                ++count;
    return count;
}
} // namespace SmallBlocks
