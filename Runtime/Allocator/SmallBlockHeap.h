#pragma once
// Small blocks of a default heap (16-byte aligned, header included at most
// 64 KiB) come from size-classed runs of pages of our own instead of the C
// heap. Each thread allocates from and frees to its own runs without a lock
// or an atomic operation, and a block's owner follows from its address
// (segment, run, slot) plus the state in its header, so refusing a foreign
// or already freed pointer needs no per-block index.
//
// Layout: segments of 4 MiB aligned to their size, 64 pages of 64 KiB each.
// Page 0 holds the segment's run descriptors; a run is 1 to 9 consecutive
// pages serving one size class of one heap. Block i of a run starts at
// base + 16 + i * stride (16-byte aligned), its 8-byte allocation header
// right in front of it. A freed block's header holds kFreeHeader, and its
// first word links it into its run's free list.
//
// Segments are never returned to the system (only their pages, when a whole
// segment falls empty and enough empty ones keep theirs already), so reading
// the descriptors of any address inside a registered segment is always safe.
//
// Threads: a thread's caches (one per heap slot) are taken on its first
// allocation and handed, runs and all, to the next thread when it ends. A
// block freed by a thread other than its run's owner goes on the owner's
// remote list (a lock-free stack), which the owner drains when one of its
// runs is used up.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/AllocationHeader.h"
#include "Runtime/Allocator/ThreadStripedStatistics.h"

// The address sanitizer checks blocks only when they come from the C heap.
// VELMO_ADDRESS_SANITIZER comes with SANITIZE=address (CMakeLists.txt); a
// build given -fsanitize=address some other way would keep the heap on and
// the checker blind to it, so it stops here.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(VELMO_ADDRESS_SANITIZER)
#error "built with the address sanitizer but without VELMO_ADDRESS_SANITIZER: configure with -DSANITIZE=address"
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VELMO_ADDRESS_SANITIZER)
#error "built with the address sanitizer but without VELMO_ADDRESS_SANITIZER: configure with -DSANITIZE=address"
#endif
#if defined(VELMO_ADDRESS_SANITIZER)
constexpr bool kSmallBlockHeapAvailable = false;
#else
constexpr bool kSmallBlockHeapAvailable = true;
#endif

namespace SmallBlocks
{
enum : size_t
{
    kSegmentShift = 22,
    kSegmentSize = size_t(1) << kSegmentShift,
    kPageShift = 16,
    kPageSize = size_t(1) << kPageShift,
    kPagesPerSegment = kSegmentSize / kPageSize,
    kHeaderSize = AllocationHeader::kSize,
    kMaxNeed = 65536,                 // request plus header
    kMaxRequest = kMaxNeed - kHeaderSize,
    kClassCount = 44,
    kMaxHeaps = 8,                    // heaps with a slot at one time
    kKeptEmptySegments = 2,           // empty segments that keep their memory
    kExtendBytes = 4096,              // carved onto a free list at a time
};

constexpr uint64_t kFreeHeader = ~uint64_t(0);

// Size class of a request of need bytes (header included, 9 to kMaxNeed):
// 16-byte steps up to 128, then four steps per power of two.
constexpr unsigned ClassOfAnySize(size_t need)
{
    if (need <= 128)
        return unsigned((need + 15) >> 4) - (need != 0 ? 1u : 0u);
    unsigned e = 63u - unsigned(__builtin_clzll(uint64_t(need - 1)));
    return 8u + (e - 7u) * 4u + unsigned(((need - 1) >> (e - 2)) & 3u);
}

// ClassOfAnySize for need <= 1024, by (need + 15) / 16.
struct ClassTable
{
    uint8_t of16[65];
};
extern const ClassTable kClassTable;

inline unsigned ClassOf(size_t need)
{
    return need <= 1024 ? kClassTable.of16[(need + 15) >> 4] : ClassOfAnySize(need);
}

inline size_t StrideOf(unsigned sizeClass)
{
    if (sizeClass < 8)
        return size_t(sizeClass + 1) * 16;
    unsigned e = 7u + (sizeClass - 8u) / 4u;
    return (size_t(1) << e) + size_t((sizeClass - 8u) % 4u + 1u) * (size_t(1) << (e - 2));
}

class SmallBlockHeap;
struct ThreadCache;
struct ThreadHeaps;

enum RunState : uint8_t { kRunFree, kRunCurrent, kRunPartial, kRunFull };
// A current run's quietFrees: never counted down to 0 (runs hold fewer
// blocks than this).
constexpr uint32_t kEndlessFrees = uint32_t(1) << 31;

// Descriptor of a run; lives in page 0 of its segment, indexed by the run's
// first page. The geometry is written under the global lock before the run
// is published through the segment's page map; owner and cache are read by
// any thread asking about a block.
struct alignas(128) Run
{
    std::atomic<SmallBlockHeap*> owner;
    std::atomic<ThreadCache*> cache;
    char* blocks;                     // block 0
    uint64_t divisor;                 // 2^64 / stride, rounded up: exact division and divisibility tests
    uint32_t stride;
    uint32_t capacityBytes;           // capacity * stride
    std::atomic<uint32_t> carvedBytes; // stride * the blocks carved so far (live or on the free list)
    // Owner thread only:
    uint32_t used;
    void* freeList;
    Run* previous;                    // partial list
    Run* next;
    uint8_t sizeClass;
    uint8_t pages;
    uint8_t state;
    // Frees the run takes before one needs more than its free list: the
    // one that empties a partial run, the first into a used-up one; a
    // current run needs nothing (kEndlessFrees).
    uint32_t quietFrees;
};

struct Segment
{
    Run runs[kPagesPerSegment];       // by first page (page 0 holds these)
    // For each page, the first page of the run holding it; 0: no run.
    std::atomic<uint8_t> runOfPage[kPagesPerSegment];
    uint64_t freePages;               // under the global lock
    // The thread caches whose runs the segment holds, null when it is empty
    // (under the global lock). A thread's runs share segments with no other
    // thread's, so the descriptors and page map a free reads are never on a
    // line another thread writes when it takes or returns a run.
    ThreadHeaps* threads;
    Segment* next;
    bool keptEmpty;                   // empty, its memory kept (under the global lock)
};

// One heap's state in one thread.
struct ThreadCache
{
    Run* current[kClassCount];
    // Runs that gained room since they were used up, oldest first: the
    // oldest has had the longest to collect freed blocks, so taking it
    // means fewer changes of run than taking one with a single free slot.
    Run* partial[kClassCount];
    Run* partialTail[kClassCount];
    std::atomic<void*> remote{nullptr};
    // The heap's allocator's statistics of this thread (when it keeps any).
    ThreadStripedStatistics::Local counters;
};

struct ThreadHeaps
{
    ThreadHeaps* nextAll;
    ThreadHeaps* nextPooled;
    // One per heap slot, and one that never holds a run for disabled heaps.
    // Never at offset 0: the cache "in" a null ThreadHeaps is no cache.
    ThreadCache caches[kMaxHeaps + 1];
};

// The calling thread's caches; null before its first allocation and after
// it ended.
extern constinit thread_local ThreadHeaps* t_Heaps;
// Segment registry: one byte per 4 MiB of the 48-bit address space, non-zero
// for our segments. Null until the first segment exists.
extern std::atomic<std::atomic<uint8_t>*> g_Registry;

// The run holding address when it lies in one of our segments, else null.
inline Run* FindRun(uintptr_t address)
{
    std::atomic<uint8_t>* registry = g_Registry.load(std::memory_order_acquire);
    if (registry == nullptr || (address >> 48) != 0 || registry[address >> kSegmentShift].load(std::memory_order_acquire) == 0)
        return nullptr;
    Segment* segment = reinterpret_cast<Segment*>(address & ~(kSegmentSize - 1));
    unsigned first = segment->runOfPage[(address >> kPageShift) & (kPagesPerSegment - 1)].load(std::memory_order_acquire);
    return first != 0 ? &segment->runs[first] : nullptr;
}

inline bool InOurSegments(uintptr_t address)
{
    std::atomic<uint8_t>* registry = g_Registry.load(std::memory_order_acquire);
    return registry != nullptr && (address >> 48) == 0 && registry[address >> kSegmentShift].load(std::memory_order_relaxed) != 0;
}

// Any thread may read a block's header (a foreign free, Contains), so it is
// accessed atomically; it stays a plain word of the block's layout.
inline std::atomic_ref<uint64_t> HeaderOf(const void* block)
{
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(const_cast<char*>(static_cast<const char*>(block)) - kHeaderSize));
}

inline uint64_t LoadHeader(const void* block)
{
    return HeaderOf(block).load(std::memory_order_relaxed);
}

inline void StoreHeader(void* block, uint64_t header)
{
    HeaderOf(block).store(header, std::memory_order_relaxed);
}

// Whether address is the start of a block the run has carved.
inline bool IsBlockStart(const Run& run, uintptr_t address)
{
    uint64_t offset = uint64_t(address) - uint64_t(uintptr_t(run.blocks));
    // Offsets stay below 2^20, so the 64-bit reciprocal is exact.
    if (offset >= run.carvedBytes.load(std::memory_order_relaxed))
        return false;
    return offset * run.divisor < run.divisor;
}

// The reallocation of a live block of oldSize bytes: when inPlace allows
// and the size keeps its size class, it stays in its slot and its header
// takes the size; else its bytes move to a block from allocate() and
// release() frees it. Null, the block left as it was, when allocate fails.
template<typename Allocate, typename Release>
void* ReallocateBlock(void* block, size_t oldSize, size_t size, bool inPlace, Allocate&& allocate, Release&& release)
{
    if (inPlace && size <= kMaxRequest && ClassOf(size + kHeaderSize) == ClassOf(oldSize + kHeaderSize))
    {
        StoreHeader(block, uint64_t(size) << 1);
        return block;
    }
    void* moved = allocate();
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    release();
    return moved;
}

class SmallBlockHeap
{
public:
    // Disabled heaps serve nothing (every call answers "not mine"). A heap
    // that keeps live blocks leaves the runs holding them mapped when it is
    // destroyed (their pages never serve again, every later free of them is
    // refused): for blocks whose owners may outlive the heap.
    explicit SmallBlockHeap(bool enabled, bool keepLiveBlocks = false);
    ~SmallBlockHeap();
    SmallBlockHeap(const SmallBlockHeap&) = delete;
    SmallBlockHeap& operator=(const SmallBlockHeap&) = delete;

    bool IsEnabled() const { return m_Slot >= 0; }

    // A block of size bytes (at most kMaxRequest) with its header written,
    // or null when the heap cannot serve it here (disabled, the thread has
    // ended, or no memory): the caller then uses the C heap.
    void* Allocate(size_t size)
    {
        void* block = TryAllocateFromCurrentRun(size);
        return block != nullptr ? block : AllocateSlow(size);
    }

    // The common case only, without any call: a block from the free list
    // of the calling thread's current run of the size class, else null.
    // Counted: the block is counted in the calling thread's counters (the
    // heap's allocator counts a cache's first blocks out of line).
    __attribute__((always_inline)) void* TryAllocateFromCurrentRun(size_t size, bool counted = false)
    {
        ThreadHeaps* heaps = t_Heaps;
        if (__builtin_expect(heaps == nullptr, 0))
            return nullptr;
        ThreadCache& cache = CacheIn(heaps);
        Run* run = cache.current[ClassOf(size + kHeaderSize)];
        if (__builtin_expect(run == nullptr, 0))
            return nullptr;
        void* block = run->freeList;
        if (__builtin_expect(block == nullptr, 0))
            return nullptr;
        run->freeList = *static_cast<void**>(block);
        ++run->used;
        StoreHeader(block, uint64_t(size) << 1);
        if (counted)
            return cache.counters.Allocated(int64_t(size), block);
        return block;
    }

    enum FreeResult { kNotInSegments, kRefused, kFreed };
    // Frees block when it is a live block of this heap (its requested size
    // in *size); kRefused for any other address inside our segments,
    // kNotInSegments for addresses elsewhere (C heap blocks).
    FreeResult Free(void* block, size_t* size)
    {
        uintptr_t address = uintptr_t(block);
        Run* run = FindRun(address);
        if (run == nullptr)
            return InOurSegments(address) ? kRefused : kNotInSegments;
        // The calling thread's own run (so this heap's): no atomic operation.
        // Without caches the address computed is no cache at all.
        ThreadCache* mine = reinterpret_cast<ThreadCache*>(uintptr_t(t_Heaps) + m_CacheOffset);
        ThreadCache* owner = run->cache.load(std::memory_order_relaxed);
        if (owner != mine && (owner == nullptr || run->owner.load(std::memory_order_relaxed) != this))
            return kRefused;
        if (!IsBlockStart(*run, address))
            return kRefused;
        uint64_t header = LoadHeader(block);
        if (header == kFreeHeader)
            return kRefused;
        *size = size_t(header >> 1);
        StoreHeader(block, kFreeHeader);
        if (__builtin_expect(owner == mine, 1))
            FreeToOwnRun(*owner, *run, block);
        else
            FreeRemote(*owner, block);
        return kFreed;
    }

    // The common free only, without any call: a live block of a run the
    // calling thread owns that stays where it is in the thread's lists (the
    // current run, or another that neither empties nor leaves the used-up
    // state). False when nothing was done (then Free). Counted: the block
    // is counted in the calling thread's counters.
    __attribute__((always_inline)) bool TryFreeToOwnRun(void* block, bool counted = false)
    {
        uintptr_t address = uintptr_t(block);
        Run* run = FindRun(address);
        if (__builtin_expect(run == nullptr, 0))
            return false;
        ThreadCache* mine = reinterpret_cast<ThreadCache*>(uintptr_t(t_Heaps) + m_CacheOffset);
        if (__builtin_expect(run->cache.load(std::memory_order_relaxed) != mine, 0) || !IsBlockStart(*run, address))
            return false;
        uint64_t header = LoadHeader(block);
        if (__builtin_expect(header == kFreeHeader, 0))
            return false;
        if (__builtin_expect(run->quietFrees == 1, 0))
            return false;
        StoreHeader(block, kFreeHeader);
        *static_cast<void**>(block) = run->freeList;
        run->freeList = block;
        --run->used;
        --run->quietFrees;
        if (counted)
            mine->counters.Freed(int64_t(header >> 1));
        return true;
    }

    // The calling thread's counters for this heap's allocator, or null
    // when the thread has no caches (or the heap is disabled).
    ThreadStripedStatistics::Local* CallerCounters() const
    {
        ThreadHeaps* heaps = t_Heaps;
        return m_Slot >= 0 && heaps != nullptr ? &CacheIn(heaps).counters : nullptr;
    }
    // The counters of every thread's cache for this heap, added up.
    void AddUpCounters(int64_t* bytes, int64_t* count) const;

    // Whether pointer is a live block of this heap.
    bool Contains(const void* pointer) const
    {
        Run* run = FindRun(uintptr_t(pointer));
        return run != nullptr && run->owner.load(std::memory_order_relaxed) == this && IsBlockStart(*run, uintptr_t(pointer)) &&
               LoadHeader(pointer) != kFreeHeader;
    }
    // Runs this heap holds, over all threads (for tests and reports).
    size_t GetRunCount() const;

private:
    ThreadCache& CacheIn(ThreadHeaps* heaps) const
    {
        return *reinterpret_cast<ThreadCache*>(uintptr_t(heaps) + m_CacheOffset);
    }

    // Takes the thread's caches or a new run as needed.
    __attribute__((noinline)) void* AllocateSlow(size_t size);
    void* AllocateFromNewRun(ThreadCache& cache, unsigned sizeClass, size_t size);
    // Carves the next blocks of a run whose free list is empty onto it
    // (about kExtendBytes of them); false when the run is used up.
    static bool ExtendFreeList(Run& run);
    __attribute__((noinline)) void RunGainedRoom(ThreadCache& cache, Run& run);
    __attribute__((noinline)) static void FreeRemote(ThreadCache& owner, void* block);
    // Puts block back on the free list of its run, which cache owns.
    void FreeToOwnRun(ThreadCache& cache, Run& run, void* block)
    {
        *static_cast<void**>(block) = run.freeList;
        run.freeList = block;
        --run.used;
        if (__builtin_expect(--run.quietFrees == 0, 0))
            RunGainedRoom(cache, run);
    }
    void DrainRemote(ThreadCache& cache);

    int m_Slot;
    bool m_KeepLiveBlocks;
    // Offset of the slot's cache in ThreadHeaps (of the spare cache when
    // disabled), so the allocation path needs neither a test nor a multiply.
    size_t m_CacheOffset;
};

// Thread-exit hook: hands the thread's caches to the next thread.
void ReleaseThreadHeaps(void* heaps);
// Segments mapped so far (for tests).
size_t GetSegmentCount();
} // namespace SmallBlocks
