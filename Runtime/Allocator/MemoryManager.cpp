#include "Runtime/Allocator/MemoryManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/TLSAllocator.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Allocator/VelmoDefaultAllocator.h"
#include "Runtime/Base/BaseConsole.h"
#include "Runtime/Base/BaseLog.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/Mutex.h"

namespace
{
const char* const kLabelNames[kMemLabelCount] = {
#define VELMO_MEMORY_LABEL(name, number) #name,
    VELMO_MEMORY_LABEL_LIST
#undef VELMO_MEMORY_LABEL
};

typedef VelmoDefaultAllocator<LowLevelAllocator> DefaultHeap;
typedef DynamicHeapAllocator<LowLevelAllocator> FallbackHeap;

constexpr size_t kFallbackPoolSize = 1024 * 1024;
constexpr size_t kMainThreadStackSize = 1024 * 1024;
constexpr size_t kWorkerThreadStackSize = 64 * 1024;
constexpr int kJobBlockSize = 256 * 1024;
constexpr int kJobMaxBlocks = 64;
// The shared-index tags of the default allocators' system-heap blocks.
constexpr uint8_t kDefaultHeapIndexTag = 1;
constexpr uint8_t kJobIndexTag = 2;
constexpr uint8_t kNewDeleteIndexTag = 3;
constexpr uint8_t kGameObjectIndexTag = 4;
constexpr uint8_t kGfxIndexTag = 5;
constexpr uint8_t kProfilerIndexTag = 6;
constexpr size_t kReportCapacity = 30720;
// Requests below this (and above 0) cannot trip the size-overflow guard.
constexpr size_t kFastPathSizeLimit = size_t(1) << 62;
// The common paths serve small blocks only (1 to this many bytes): one test
// covers both the guard above and the small-block size.
constexpr size_t kCommonPathSizeLimit = SmallBlocks::kMaxRequest;

constexpr size_t ArenaSlot(size_t size)
{
    return (size + 63) & ~size_t(63);
}

// The manager's own objects: the fallback heap, the custom-slot mutex, the
// shared block index, four default heaps, the job allocator, the new/delete
// allocator and the thread allocator, each placed on a 64-byte boundary.
constexpr size_t kArenaSize = ArenaSlot(sizeof(FallbackHeap)) + ArenaSlot(sizeof(Mutex)) + ArenaSlot(sizeof(PointerIndex)) +
    4 * ArenaSlot(sizeof(DefaultHeap)) +
    ArenaSlot(sizeof(ThreadsafeLinearAllocator)) + ArenaSlot(sizeof(IphoneNewLabelAllocator)) +
    ArenaSlot(sizeof(TLSAllocator<StackAllocator>)) + 64;

// The process-wide manager and its arena, reserved with the program image.
alignas(64) unsigned char g_ManagerStorage[sizeof(MemoryManager)];
alignas(64) unsigned char g_ManagerArena[kArenaSize];
std::atomic<MemoryManager*> g_Manager{nullptr};
// Label 8's allocator of the process-wide manager while its label table is
// active: the entry points reach it without the manager's other paths.
std::atomic<IphoneNewLabelAllocator*> g_ProcessNewDelete{nullptr};

// After the allocators are gone, objects that outlived the engine (statics,
// locals of the function that shut it down) are still freed: their system-heap
// blocks are still recorded under their heap's tag. Anything else of
// allocators that no longer exist is left alone.
void FreeOrphanedSystemBlock(PointerIndex& index, void* ptr)
{
    const uint8_t tag = index.Find(ptr);
    const bool newDelete = tag == kNewDeleteIndexTag;
    const bool defaultHeap = tag == kDefaultHeapIndexTag || tag == kGameObjectIndexTag || tag == kGfxIndexTag || tag == kProfilerIndexTag;
    if ((!newDelete && !defaultHeap) || !index.Remove(ptr, tag))
        return;
    if (newDelete)
        std::free(ptr); // handed out bare, without a header
    else
        DefaultHeap::FreeOrphanedSystemBlock(ptr);
}

// The process-wide manager's default heaps by label (its m_DefaultHeaps),
// so the entry points' common paths need no manager.
std::atomic<DefaultHeap*> g_ProcessDefaultHeaps[kMemLabelCount] = {};

// Stops a failing report from reporting its own allocations again.
thread_local bool t_InOutOfMemoryReport = false;
// The static report text, used when the system cannot give one.
char g_StaticReport[kReportCapacity];
std::atomic<bool> g_StaticReportBusy{false};

inline size_t RoundAlignment(size_t alignment)
{
    if (__builtin_expect(alignment - 1 < 16, 1))
        return 16;
    if (alignment == 0)
        alignment = 1;
    size_t rounded = size_t((int64_t(int32_t(alignment - 1)) | 15) + 1);
    // The allocators align with masks: a multiple of 16 that is not a power
    // of two (33 gives 48) would misplace blocks, so take the next power.
    if ((rounded & (rounded - 1)) != 0)
        rounded = size_t(1) << (64 - __builtin_clzll(rounded));
    return rounded;
}

// True when size plus alignment plus 64 KiB would not fit in 64 bits.
bool SizeOverflows(size_t size, size_t alignment)
{
    return alignment + 65536 > ~size;
}

__attribute__((noinline, cold)) void ReportSizeOverflow()
{
    BaseLogMessage("Overflow in memory allocator", "", __LINE__, kLogModeError | kLogModeFatal);
}

__attribute__((noinline, cold)) void ReportUnownedPointer(const void* ptr)
{
    BaseLogFormat("", __LINE__, kLogModeError, 0, "Freed pointer %p belongs to no allocator; it is left alone", ptr);
}

size_t Append(char* buffer, size_t capacity, size_t used, const char* format, ...) __attribute__((format(printf, 4, 5)));
size_t Append(char* buffer, size_t capacity, size_t used, const char* format, ...)
{
    if (used + 1 >= capacity)
        return used;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer + used, capacity - used, format, args);
    va_end(args);
    if (written < 0)
        return used;
    return std::min(used + size_t(written), capacity - 1);
}
} // namespace

const char* GetMemoryLabelName(MemoryLabel label)
{
    if (label >= 0 && label < kMemLabelCount)
        return kLabelNames[label];
    return "Custom";
}

// ---------------------------------------------------------------------------
// Construction

MemoryManager::MemoryManager()
    : MemoryManager(static_cast<unsigned char*>(LowLevelAllocator::Malloc(kArenaSize)), kArenaSize)
{
    m_OwnsArena = true;
}

MemoryManager::MemoryManager(unsigned char* arena, size_t arenaSize)
    : m_Arena(arena)
    , m_ArenaSize(arena != nullptr ? arenaSize : 0)
    , m_OwnsArena(false)
{
    for (int slot = 0; slot < kMemCustomLabelCount; ++slot)
        m_CustomSlots[slot] = uintptr_t(slot + 1);
    m_CustomSlotMutex = new (AllocateFromArena(sizeof(Mutex), alignof(Mutex))) Mutex();
    m_SharedIndex = new (AllocateFromArena(sizeof(PointerIndex), alignof(PointerIndex))) PointerIndex();
    m_FallbackAllocator =
        new (AllocateFromArena(sizeof(FallbackHeap), alignof(FallbackHeap))) FallbackHeap(kFallbackPoolSize, 0, true, "ALLOC_FALLBACK");
    for (BaseAllocator*& entry : m_LabelTable)
        entry = m_FallbackAllocator;
}

MemoryManager::~MemoryManager()
{
    m_LabelTableActive.store(false);
    for (int i = m_NumAllocators - 1; i >= 0; --i)
        m_Allocators[i]->~BaseAllocator();
    m_NumAllocators = 0;
    m_FallbackAllocator->~BaseAllocator();
    m_SharedIndex->~PointerIndex();
    static_cast<Mutex*>(m_CustomSlotMutex)->~Mutex();
    if (m_OwnsArena)
        LowLevelAllocator::Free(m_Arena);
}

void* MemoryManager::AllocateFromArena(size_t size, size_t alignment)
{
    size_t start = (m_ArenaUsed + alignment - 1) & ~(alignment - 1);
    if (m_Arena == nullptr || start + size > m_ArenaSize)
    {
        // The set of objects is fixed, so this is a build mistake.
        std::fputs("MemoryManager: static allocator arena exhausted\n", stderr);
        std::abort();
    }
    m_ArenaUsed = start + ArenaSlot(size);
    return m_Arena + start;
}

void MemoryManager::RegisterAllocator(BaseAllocator* allocator)
{
    if (m_NumAllocators < kMaxAllocators)
        m_Allocators[m_NumAllocators++] = allocator;
}

void MemoryManager::InstallDefaultAllocators()
{
    DefaultHeap* defaultHeap = new (AllocateFromArena(sizeof(DefaultHeap), alignof(DefaultHeap))) DefaultHeap("ALLOC_DEFAULT", m_SharedIndex, kDefaultHeapIndexTag);
    RegisterAllocator(defaultHeap);
    for (BaseAllocator*& entry : m_LabelTable)
        entry = defaultHeap;

    ThreadsafeLinearAllocator* jobAllocator = new (AllocateFromArena(sizeof(ThreadsafeLinearAllocator), alignof(ThreadsafeLinearAllocator)))
        ThreadsafeLinearAllocator(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_JOB", this, m_SharedIndex, kJobIndexTag);
    RegisterAllocator(jobAllocator);
    m_LabelTable[kMemTempJobAlloc] = jobAllocator;

    IphoneNewLabelAllocator* newDelete =
        new (AllocateFromArena(sizeof(IphoneNewLabelAllocator), alignof(IphoneNewLabelAllocator))) IphoneNewLabelAllocator("IOS new_delete", m_SharedIndex, kNewDeleteIndexTag);
    RegisterAllocator(newDelete);
    m_LabelTable[kMemNewDelete] = newDelete;

    DefaultHeap* gameObjects = new (AllocateFromArena(sizeof(DefaultHeap), alignof(DefaultHeap))) DefaultHeap("ALLOC_GAMEOBJECT", m_SharedIndex, kGameObjectIndexTag);
    RegisterAllocator(gameObjects);
    m_LabelTable[kMemBaseObject] = gameObjects;

    DefaultHeap* gfx = new (AllocateFromArena(sizeof(DefaultHeap), alignof(DefaultHeap))) DefaultHeap("ALLOC_GFX", m_SharedIndex, kGfxIndexTag);
    RegisterAllocator(gfx);
    for (MemoryLabel label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry, kMemBatchedGeometry, kMemTexture})
        m_LabelTable[label] = gfx;

    DefaultHeap* profiler = new (AllocateFromArena(sizeof(DefaultHeap), alignof(DefaultHeap))) DefaultHeap("ALLOC_PROFILER", m_SharedIndex, kProfilerIndexTag);
    RegisterAllocator(profiler);
    for (MemoryLabel label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        m_LabelTable[label] = profiler;

    typedef TLSAllocator<StackAllocator> ThreadAllocator;
    ThreadAllocator* threadAllocator =
        new (AllocateFromArena(sizeof(ThreadAllocator), alignof(ThreadAllocator))) ThreadAllocator("ALLOC_TEMP_THREAD", this);
    m_ThreadAllocator = threadAllocator;
    m_LabelTable[kMemTempAlloc] = threadAllocator;
    RegisterAllocator(threadAllocator);

    // The entries the common paths take without a virtual call.
    for (int label = 0; label < kMemLabelCount; ++label)
    {
        for (DefaultHeap* heap : {defaultHeap, gameObjects, gfx, profiler})
            if (m_LabelTable[label] == heap)
                m_DefaultHeaps[label].store(heap, std::memory_order_release);
    }
    m_NewDeleteAllocator.store(newDelete, std::memory_order_release);
    if (this == g_Manager.load(std::memory_order_relaxed))
    {
        for (int label = 0; label < kMemLabelCount; ++label)
            g_ProcessDefaultHeaps[label].store(m_DefaultHeaps[label].load(std::memory_order_relaxed), std::memory_order_release);
        g_ProcessNewDelete.store(newDelete, std::memory_order_release);
    }

    m_MainThreadInitialized = true;
    m_LabelTableActive.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Threads and frames

void MemoryManager::InitializeThread(size_t stackSize)
{
    bool isMain = IsMainThread();
    if (isMain && !m_MainThreadInitialized)
        InstallDefaultAllocators();
    // Before the main thread installed the allocators (or after it cleaned
    // them up) there is no thread allocator to bind to.
    if (m_ThreadAllocator == nullptr || m_ThreadAllocator->GetCurrentAllocator() != nullptr)
        return;
    size_t blockSize = stackSize != 0 ? stackSize : (isMain ? kMainThreadStackSize : kWorkerThreadStackSize);
    void* memory = Allocate(sizeof(StackAllocator), 16, kMemManager, kAllocateDefault, "", __LINE__);
    if (memory == nullptr)
        return;
    StackAllocator* stack = new (memory) StackAllocator(blockSize, isMain ? kMemTempJobAlloc : kMemTempOverflow, "ALLOC_TEMP_THREAD", this);
    m_ThreadAllocator->ThreadInitialize(stack);
}

void MemoryManager::CleanupThread()
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!IsMainThread())
        return;
    m_ThreadAllocator = nullptr;
    m_LabelTableActive.store(false, std::memory_order_release);
    for (std::atomic<DefaultHeap*>& entry : m_DefaultHeaps)
        entry.store(nullptr, std::memory_order_relaxed);
    m_NewDeleteAllocator.store(nullptr, std::memory_order_relaxed);
    if (this == g_Manager.load(std::memory_order_relaxed))
    {
        for (std::atomic<DefaultHeap*>& entry : g_ProcessDefaultHeaps)
            entry.store(nullptr, std::memory_order_relaxed);
        g_ProcessNewDelete.store(nullptr, std::memory_order_relaxed);
    }
    // Destroyed in place: the arena is not reused.
    for (int i = m_NumAllocators - 1; i >= 0; --i)
    {
        m_Allocators[i]->~BaseAllocator();
        m_Allocators[i] = nullptr;
    }
    m_NumAllocators = 0;
    for (BaseAllocator*& entry : m_LabelTable)
        entry = m_FallbackAllocator;
}

void MemoryManager::RunFrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::RunThreadFrameMaintenance()
{
    StackAllocator* stack = m_ThreadAllocator != nullptr ? m_ThreadAllocator->GetCurrentAllocator() : nullptr;
    if (stack != nullptr)
        stack->FrameMaintenance(false);
}

void MemoryManager::ResizeThreadTempAllocator(size_t size)
{
    StackAllocator* stack = m_ThreadAllocator != nullptr ? m_ThreadAllocator->GetCurrentAllocator() : nullptr;
    if (stack != nullptr)
        stack->SetBlockSize(size);
}

void MemoryManager::ThreadInitialize(size_t stackSize)
{
    GetMemoryManager().InitializeThread(stackSize);
}

void MemoryManager::ThreadCleanup()
{
    GetMemoryManager().CleanupThread();
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    GetMemoryManager().RunFrameMaintenance(cleanup);
}

void MemoryManager::ThreadFrameMaintenance()
{
    GetMemoryManager().RunThreadFrameMaintenance();
}

void MemoryManager::SetThreadTempAllocatorSize(size_t size)
{
    GetMemoryManager().ResizeThreadTempAllocator(size);
}

// ---------------------------------------------------------------------------
// Lookups

BaseAllocator* MemoryManager::GetAllocatorForLabel(MemoryLabel label) const
{
    if (label >= 0 && label < kMemLabelCount)
        return m_LabelTable[label];
    if (label >= kMemFirstCustomLabel && label < kMemFirstCustomLabel + kMemCustomLabelCount)
    {
        uintptr_t entry = m_CustomSlots[label - kMemFirstCustomLabel];
        return entry > uintptr_t(kMemCustomLabelCount) ? reinterpret_cast<BaseAllocator*>(entry) : nullptr;
    }
    return nullptr;
}

BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* ptr)
{
    for (int i = 0; i < m_NumAllocators; ++i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator->IsAssigned() && allocator->Contains(ptr))
            return allocator;
    }
    if (m_FallbackAllocator->Contains(ptr))
        return m_FallbackAllocator;
    {
        Mutex::AutoLock lock(*static_cast<Mutex*>(m_CustomSlotMutex));
        for (uintptr_t entry : m_CustomSlots)
        {
            if (entry > uintptr_t(kMemCustomLabelCount) && reinterpret_cast<BaseAllocator*>(entry)->Contains(ptr))
                return reinterpret_cast<BaseAllocator*>(entry);
        }
    }
    if (m_ThreadAllocator != nullptr && m_ThreadAllocator->Contains(ptr))
        return m_ThreadAllocator;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Allocation

// The common path, without virtual calls and without a stack frame: a small
// block with the default alignment under a label that a default heap serves
// (those entries are null while the label table is inactive). Everything
// else, failures included, takes the full path.
namespace
{
// The common path over a table of default heaps by label (a manager's own,
// or the process-wide copy the entry points read).
inline __attribute__((always_inline)) void* TryAllocateFromDefaultHeaps(const std::atomic<DefaultHeap*>* heaps, size_t size, size_t alignment,
                                                                       MemoryLabel label)
{
    if (__builtin_expect(size - 1 < kCommonPathSizeLimit && alignment - 1 < 16 && unsigned(label) < unsigned(kMemLabelCount), 1))
    {
        DefaultHeap* heap = heaps[label].load(std::memory_order_acquire);
        if (__builtin_expect(heap != nullptr, 1))
            return heap->TryAllocateSmall(size);
    }
    return nullptr;
}
} // namespace

inline __attribute__((always_inline)) void* MemoryManager::TryAllocateCommon(size_t size, size_t alignment, MemoryLabel label)
{
    return TryAllocateFromDefaultHeaps(m_DefaultHeaps, size, alignment, label);
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    void* block = TryAllocateCommon(size, alignment, label);
    if (__builtin_expect(block != nullptr, 1))
        return block;
    return AllocateSlow(size, alignment, label, flags, file, line);
}

__attribute__((noinline)) void* MemoryManager::AllocateSlow(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    // The other common requests: 16-byte alignment from a default heap
    // (large blocks, a new run), label 8, or the calling thread's stack.
    if (__builtin_expect(size - 1 < kFastPathSizeLimit && alignment - 1 < 16 && unsigned(label) < unsigned(kMemLabelCount), 1))
    {
        DefaultHeap* heap = m_DefaultHeaps[label].load(std::memory_order_acquire);
        if (heap != nullptr)
        {
            void* block = heap->AllocateBlock(size, 16);
            if (__builtin_expect(block != nullptr, 1))
                return block;
        }
        else if (label == kMemNewDelete)
        {
            IphoneNewLabelAllocator* newDelete = m_NewDeleteAllocator.load(std::memory_order_acquire);
            void* block = newDelete != nullptr ? newDelete->AllocateSmallAligned(size) : nullptr;
            if (block != nullptr)
                return block;
        }
        else if (label == kMemTempAlloc && m_ThreadAllocator != nullptr && t_ThreadStackAllocator != nullptr)
        {
            void* block = t_ThreadStackAllocator->AllocateInBlock(size, 16);
            if (block != nullptr)
                return block;
        }
    }
    if (size == 0)
        size = 1;
    alignment = RoundAlignment(alignment);
    if (SizeOverflows(size, alignment))
    {
        ReportSizeOverflow();
        return nullptr;
    }
    if (!m_LabelTableActive.load(std::memory_order_acquire))
        return m_FallbackAllocator->Allocate(size, int(alignment));

    void* block;
    if (label == kMemTempAlloc)
    {
        // The calling thread's stack; its overflow path otherwise.
        StackAllocator* stack = m_ThreadAllocator != nullptr ? t_ThreadStackAllocator : nullptr;
        block = stack != nullptr ? stack->AllocateInBlock(size, int(alignment)) : nullptr;
        if (block == nullptr && stack != nullptr)
            block = stack->Allocate(size, int(alignment));
        if (block != nullptr)
            return block;
        label = kMemTempOverflow;
    }
    BaseAllocator* allocator = GetAllocatorForLabel(label);
    block = allocator != nullptr ? allocator->Allocate(size, int(alignment)) : nullptr;
    if (block == nullptr && (flags & kAllowNullResult) == 0)
        ReportOutOfMemory(size, alignment, label, line, file);
    return block;
}

__attribute__((noinline)) void MemoryManager::FreeByOwner(void* ptr)
{
    BaseAllocator* owner = GetAllocatorContainingPtr(ptr);
    if (owner != nullptr)
        owner->Deallocate(ptr);
    else if (m_LabelTableActive.load(std::memory_order_acquire))
        ReportUnownedPointer(ptr); // never hand the C heap a pointer nobody owns
    else
        FreeOrphanedSystemBlock(*m_SharedIndex, ptr);
}


void MemoryManager::Deallocate(void* ptr, MemoryLabel label)
{
    if (__builtin_expect(unsigned(label) < unsigned(kMemLabelCount), 1))
    {
        if (label == kMemNewDelete)
        {
            IphoneNewLabelAllocator* newDelete = m_NewDeleteAllocator.load(std::memory_order_acquire);
            if (__builtin_expect(newDelete != nullptr, 1))
            {
                if (__builtin_expect(newDelete->TryDeallocateCommon(ptr), 1))
                    return;
                if (!newDelete->TryDeallocateBlock(ptr))
                    FreeByOwner(ptr); // freed under another label than its own, or not at all ours
                return;
            }
        }
        DefaultHeap* heap = m_DefaultHeaps[label].load(std::memory_order_acquire);
        if (__builtin_expect(heap != nullptr, 1))
        {
            if (__builtin_expect(heap->TryDeallocateCommon(ptr), 1))
                return;
            return DeallocateSlow(ptr, label);
        }
        if (label == kMemTempAlloc && ptr != nullptr && m_ThreadAllocator != nullptr && t_ThreadStackAllocator != nullptr &&
            t_ThreadStackAllocator->DeallocateInBlock(ptr))
            return;
    }
    DeallocateSlow(ptr, label);
}

__attribute__((noinline)) void MemoryManager::DeallocateSlow(void* ptr, MemoryLabel label)
{
    if (ptr == nullptr)
        return;
    if (!m_LabelTableActive.load(std::memory_order_acquire))
    {
        // Only the fallback heap serves while the table is inactive.
        if (!m_FallbackAllocator->TryDeallocate(ptr))
            FreeByOwner(ptr);
        return;
    }
    if (label == kMemTempAlloc)
    {
        StackAllocator* stack = m_ThreadAllocator != nullptr ? t_ThreadStackAllocator : nullptr;
        if (stack != nullptr && (stack->DeallocateInBlock(ptr) || stack->TryDeallocate(ptr)))
            return;
        label = kMemTempOverflow;
    }
    if (label == kMemTempJobAlloc)
    {
        m_LabelTable[kMemTempJobAlloc]->Deallocate(ptr);
        return;
    }
    BaseAllocator* allocator = GetAllocatorForLabel(label);
    if (allocator != nullptr && allocator->TryDeallocate(ptr))
        return;
    FreeByOwner(ptr);
}

void* MemoryManager::Reallocate(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    if (ptr == nullptr)
        return Allocate(size, alignment, label, flags, file, line);
    if (size == 0)
    {
        Deallocate(ptr, label);
        return nullptr;
    }
    alignment = RoundAlignment(alignment);
    if (SizeOverflows(size, alignment))
    {
        ReportSizeOverflow();
        return nullptr;
    }
    if (!m_LabelTableActive.load(std::memory_order_acquire))
        return m_FallbackAllocator->Reallocate(ptr, size, int(alignment));

    if (label == kMemTempAlloc)
    {
        void* block = m_ThreadAllocator != nullptr ? m_ThreadAllocator->Reallocate(ptr, size, int(alignment)) : nullptr;
        if (block != nullptr)
            return block;
        label = kMemTempOverflow;
    }
    BaseAllocator* allocator = GetAllocatorForLabel(label);
    if (label == kMemTempJobAlloc || (allocator != nullptr && allocator->Contains(ptr)))
    {
        void* block = allocator->Reallocate(ptr, size, int(alignment));
        if (block == nullptr && (flags & kAllowNullResult) == 0)
            ReportOutOfMemory(size, alignment, label, line, file);
        return block;
    }

    // The block came from another allocator: move it under this label.
    BaseAllocator* owner = GetAllocatorContainingPtr(ptr);
    if (owner == nullptr)
    {
        ReportUnownedPointer(ptr);
        return nullptr;
    }
    void* block = Allocate(size, alignment, label, flags, file, line);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, ptr, std::min(owner->GetPtrSize(ptr), size));
    owner->Deallocate(ptr);
    return block;
}

// ---------------------------------------------------------------------------
// Reports

size_t MemoryManager::WriteMemoryOverview(char* buffer, size_t capacity) const
{
    if (capacity == 0)
        return 0;
    buffer[0] = '\0';
    size_t used = Append(buffer, capacity, 0, "Memory overview\n\n");
    for (int i = 0; i < m_NumAllocators; ++i)
    {
        const BaseAllocator* allocator = m_Allocators[i];
        used = Append(buffer, capacity, used, "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n", allocator->GetName(),
                      allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize(), allocator->GetReservedMemorySize());
    }
    return used;
}

__attribute__((noinline, cold)) void MemoryManager::ReportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int line,
                                                                    const char* file)
{
    if (t_InOutOfMemoryReport)
        return;
    t_InOutOfMemoryReport = true;
    if (file == nullptr)
        file = "";

    // The failed request was usually huge; the system can still spare the text.
    char* text = static_cast<char*>(LowLevelAllocator::Malloc(kReportCapacity));
    bool usesStatic = false;
    char fallback[512];
    size_t capacity = kReportCapacity;
    if (text == nullptr)
    {
        bool expected = false;
        usesStatic = g_StaticReportBusy.compare_exchange_strong(expected, true);
        text = usesStatic ? g_StaticReport : fallback;
        capacity = usesStatic ? kReportCapacity : sizeof(fallback);
    }
    size_t used = Append(text, capacity, 0, "Could not allocate memory: System out of memory!\n");
    used = Append(text, capacity, used, "Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n", size, int(alignment), GetMemoryLabelName(label));
    used = Append(text, capacity, used, "Allocation happend at: Line:%d in %s\n", line, file);
    WriteMemoryOverview(text + used, capacity - used);

    BaseConsolePrint(text);
    BaseLogMessage(text, file, line, kLogModeError | kLogModeFatal | kLogModeReportBug);

    if (usesStatic)
        g_StaticReportBusy.store(false);
    else if (text != fallback)
        LowLevelAllocator::Free(text);
    t_InOutOfMemoryReport = false;
}

// ---------------------------------------------------------------------------
// The process-wide manager and the entry points

MemoryManager& GetMemoryManager()
{
    MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
    if (__builtin_expect(manager != nullptr, 1))
        return *manager;
    // Built on first use, possibly by the first static initialiser that
    // allocates; never destroyed, so frees during process exit still work.
    // Out of line so that the entry points stay small.
    auto create = []() __attribute__((noinline, cold)) -> MemoryManager& {
        static MemoryManager* const s_Manager = new (g_ManagerStorage) MemoryManager(g_ManagerArena, kArenaSize);
        g_Manager.store(s_Manager, std::memory_order_release);
        return *s_Manager;
    };
    return create();
}

// The entry points take the manager's paths inline (all but the reports).
#define VELMO_FLATTEN __attribute__((flatten))

namespace
{
__attribute__((noinline)) void* AllocateWithLabelSlow(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    // A default heap's label past its common path (a new run, a large
    // block): the heap's own allocation, the manager's way only for what
    // that cannot serve (and for its report).
    if (__builtin_expect(size - 1 < kFastPathSizeLimit && alignment - 1 < 16 && unsigned(label) < unsigned(kMemLabelCount), 1))
    {
        if (DefaultHeap* heap = g_ProcessDefaultHeaps[label].load(std::memory_order_acquire))
        {
            if (void* block = heap->AllocateBlock(size, 16))
                return block;
        }
    }
    return GetMemoryManager().AllocateSlow(size, alignment, label, flags, file, line);
}

// Label 8 (every operator new) goes to its allocator without the way
// through the other labels' paths; like theirs, its common path needs no
// stack frame.
inline __attribute__((always_inline)) void* AllocateNewDelete(size_t size, size_t alignment, int flags, const char* file, int line)
{
    if (__builtin_expect(size - 1 < kCommonPathSizeLimit && alignment - 1 < 16, 1))
    {
        IphoneNewLabelAllocator* newDelete = g_ProcessNewDelete.load(std::memory_order_acquire);
        if (__builtin_expect(newDelete != nullptr, 1))
        {
            void* block = newDelete->TryAllocateSmall(size);
            if (__builtin_expect(block != nullptr, 1))
                return block;
        }
    }
    return AllocateWithLabelSlow(size, alignment, kMemNewDelete, flags, file, line);
}

// The entry points' common path needs no stack frame: everything beyond it
// is one tail call.
inline __attribute__((always_inline)) void* AllocateWithLabel(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    if (label == kMemNewDelete)
        return AllocateNewDelete(size, alignment, flags, file, line);
    void* block = TryAllocateFromDefaultHeaps(g_ProcessDefaultHeaps, size, alignment, label);
    if (__builtin_expect(block != nullptr, 1))
        return block;
    return AllocateWithLabelSlow(size, alignment, label, flags, file, line);
}
} // namespace

void* MallocWithLabel(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    return AllocateWithLabel(size, alignment, label, flags, file, line);
}

void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file, int line)
{
    return AllocateWithLabel(size, alignment, label, kAllocateDefault, file, line);
}

void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    return GetMemoryManager().Reallocate(ptr, size, alignment, label, flags, file, line);
}

namespace
{
__attribute__((noinline)) void DeallocateWithLabelSlow(void* ptr, MemoryLabel label)
{
    GetMemoryManager().Deallocate(ptr, label);
}

// A free the label's default heap did not take on its common path: its
// full free, and the manager's search for the owner only when that fails.
__attribute__((noinline)) void DeallocateFromDefaultHeap(DefaultHeap* heap, void* ptr, MemoryLabel label)
{
    if (!heap->TryDeallocateBlock(ptr))
        DeallocateWithLabelSlow(ptr, label);
}

// Label 8 (every operator delete) goes to its allocator without the way
// through the other labels' paths; anything beyond the common free takes
// the manager's, which also finds the owner of a block that is not its own.
inline __attribute__((always_inline)) void DeallocateNewDelete(void* ptr)
{
    IphoneNewLabelAllocator* newDelete = g_ProcessNewDelete.load(std::memory_order_acquire);
    if (__builtin_expect(newDelete != nullptr && newDelete->TryDeallocateCommon(ptr), 1))
        return;
    DeallocateWithLabelSlow(ptr, kMemNewDelete);
}

inline __attribute__((always_inline)) void DeallocateWithLabel(void* ptr, MemoryLabel label)
{
    if (label == kMemNewDelete)
        return DeallocateNewDelete(ptr);
    // A default heap's label, from the process-wide table.
    if (__builtin_expect(unsigned(label) < unsigned(kMemLabelCount), 1))
    {
        DefaultHeap* heap = g_ProcessDefaultHeaps[label].load(std::memory_order_acquire);
        if (__builtin_expect(heap != nullptr, 1))
        {
            if (__builtin_expect(heap->TryDeallocateCommon(ptr), 1))
                return;
            return DeallocateFromDefaultHeap(heap, ptr, label);
        }
    }
    // Before the first manager exists, the out-of-line path builds it: no
    // call (so no stack frame) on the common path.
    MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
    if (__builtin_expect(manager == nullptr, 0))
        return DeallocateWithLabelSlow(ptr, label);
    manager->Deallocate(ptr, label);
}
} // namespace

VELMO_FLATTEN void FreeWithLabel(void* ptr, MemoryLabel label)
{
    DeallocateWithLabel(ptr, label);
}

VELMO_FLATTEN void DeleteWithLabel(void* ptr, MemoryLabel label)
{
    DeallocateWithLabel(ptr, label);
}

// ---------------------------------------------------------------------------
// Global new and delete: label 8. They live in this file so that every
// program that allocates with a label also links them.
//
// Unlike the labelled entry points, the throwing forms raise std::bad_alloc
// after the report instead of answering null: callers of new never check,
// and a null result would be written through.

namespace
{
VELMO_FLATTEN void* OperatorNew(size_t size, size_t alignment, const char* file)
{
    void* block = AllocateWithLabel(size == 0 ? 4 : size, alignment, kMemNewDelete, kAllocateDefault, file, 0);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
} // namespace

void* operator new(size_t size)
{
    return OperatorNew(size, kDefaultMemoryAlignment, "Overloaded New");
}

void* operator new[](size_t size)
{
    return OperatorNew(size, kDefaultMemoryAlignment, "Overloaded New[]");
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return OperatorNew(size, size_t(alignment), "Overloaded New");
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return OperatorNew(size, size_t(alignment), "Overloaded New[]");
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, kDefaultMemoryAlignment, kMemNewDelete, kAllocateDefault, "Overloaded New", 0);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, kDefaultMemoryAlignment, kMemNewDelete, kAllocateDefault, "Overloaded New[]", 0);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, size_t(alignment), kMemNewDelete, kAllocateDefault, "Overloaded New", 0);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, size_t(alignment), kMemNewDelete, kAllocateDefault, "Overloaded New[]", 0);
}

VELMO_FLATTEN void operator delete(void* ptr) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr) noexcept
{
    DeallocateNewDelete(ptr);
}

VELMO_FLATTEN void operator delete(void* ptr, size_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr, size_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete(void* ptr, std::align_val_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr, std::align_val_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete(void* ptr, size_t, std::align_val_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr, size_t, std::align_val_t) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete(void* ptr, const std::nothrow_t&) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr, const std::nothrow_t&) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    DeallocateNewDelete(ptr);
}

void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    DeallocateNewDelete(ptr);
}
