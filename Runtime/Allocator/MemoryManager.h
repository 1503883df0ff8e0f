#pragma once
// Labelled allocation: every engine allocation carries a MemoryLabel that
// picks the allocator and the statistics bucket. These functions are the only
// way engine code obtains and returns heap memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "Runtime/Allocator/MemoryLabels.h"

typedef int32_t MemoryLabel;

enum : MemoryLabel
{
#define VELMO_MEMORY_LABEL(name, number) kMem##name = number,
    VELMO_MEMORY_LABEL_LIST
#undef VELMO_MEMORY_LABEL
    kMemLabelCount = 122,
    kMemFirstCustomLabel = 122,
    kMemCustomLabelCount = 512,
};

enum AllocateFlags : int32_t
{
    kAllocateDefault = 0,
    kAllowNullResult = 1, // no out-of-memory report; the caller handles null
};

enum { kDefaultMemoryAlignment = 16 };

// Name the out-of-memory report prints for a label ("Custom" above 121).
const char* GetMemoryLabelName(MemoryLabel label);

void* MallocWithLabel(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line);
void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file, int line);
void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line);
void FreeWithLabel(void* ptr, MemoryLabel label);
void DeleteWithLabel(void* ptr, MemoryLabel label);

// Engine call sites pass an empty file text and their own line.
#define VELMO_MALLOC(label, size) MallocWithLabel((size), kDefaultMemoryAlignment, (label), kAllocateDefault, "", __LINE__)
#define VELMO_MALLOC_ALIGNED(label, size, align) MallocWithLabel((size), (align), (label), kAllocateDefault, "", __LINE__)
#define VELMO_MALLOC_NULL(label, size) MallocWithLabel((size), kDefaultMemoryAlignment, (label), kAllowNullResult, "", __LINE__)
#define VELMO_REALLOC(label, ptr, size) ReallocWithLabel((ptr), (size), kDefaultMemoryAlignment, (label), kAllocateDefault, "", __LINE__)
#define VELMO_FREE(label, ptr) FreeWithLabel((ptr), (label))

// Constructs a T in memory from the labelled allocator; pair with VELMO_DELETE.
#define VELMO_NEW(T, label) new (NewWithLabel(sizeof(T), (label), alignof(T) > 16 ? alignof(T) : 16, "", __LINE__)) T
template<typename T>
inline void VelmoDelete(T* ptr, MemoryLabel label)
{
    if (ptr == nullptr)
        return;
    ptr->~T();
    DeleteWithLabel(ptr, label);
}
#define VELMO_DELETE(ptr, label) VelmoDelete((ptr), (label))

class BaseAllocator;
class IphoneNewLabelAllocator;
class LowLevelAllocator;
class PointerIndex;
class StackAllocator;
template<typename T>
class TLSAllocator;
template<typename LLAlloc>
class VelmoDefaultAllocator;

// The process-wide memory manager: maps labels to allocators. It lives in
// static storage and is built on first use, so the very first allocations
// of the process (static initialisers) already go through it; until the
// main thread is initialised everything comes from one fallback heap.
//
// The label table and the allocator list are written only by the main
// thread in thread initialise and clean-up, before workers start and after
// they end; the allocation paths take no lock of their own.
class MemoryManager
{
public:
    enum { kMaxAllocators = 16 };

    // A manager of its own (tests); the process-wide one is GetMemoryManager().
    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Operations of the process-wide manager for the calling thread.
    // ThreadInitialize gives it its temporary stack allocator (0: 1 MiB on
    // the main thread, 64 KiB elsewhere); on the main thread the first call
    // installs the default allocators.
    static void ThreadInitialize(size_t stackSize = 0);
    // The reverse, when a thread ends; on the main thread at the very end of
    // shutdown it also destroys the allocators and returns to the fallback.
    static void ThreadCleanup();
    // Every allocator's frame maintenance: false once per frame, true at shutdown.
    static void FrameMaintenance(bool cleanup);
    // The calling thread's stack allocator maintenance only.
    static void ThreadFrameMaintenance();
    // Resizes the calling thread's stack block; nothing without one.
    static void SetThreadTempAllocatorSize(size_t size);

    // The same operations on this manager.
    void InitializeThread(size_t stackSize);
    void CleanupThread();
    void RunFrameMaintenance(bool cleanup);
    void RunThreadFrameMaintenance();
    void ResizeThreadTempAllocator(size_t size);

    // Alignment is rounded up to a multiple of 16 (and a power of two).
    // Null on failure; the out-of-memory report is printed and logged unless
    // flags has kAllowNullResult.
    void* Allocate(size_t size, size_t alignment, MemoryLabel label, int flags = kAllocateDefault, const char* file = "", int line = 0);
    void* Reallocate(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags = kAllocateDefault, const char* file = "", int line = 0);
    // The common case of Allocate only, without any call: a small block with
    // the default alignment from a default heap's current run; else null.
    void* TryAllocateCommon(size_t size, size_t alignment, MemoryLabel label);
    // Reaches the owning allocator even under the wrong label.
    void Deallocate(void* ptr, MemoryLabel label);

    // Label-table entry of a built-in label; a custom label's slot; null
    // for a free custom slot or an unknown label.
    BaseAllocator* GetAllocatorForLabel(MemoryLabel label) const;
    // The allocator that owns a pointer, or null.
    BaseAllocator* GetAllocatorContainingPtr(const void* ptr);

    int GetAllocatorCount() const { return m_NumAllocators; }
    BaseAllocator* GetAllocator(int index) const { return m_Allocators[index]; }
    BaseAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }
    bool IsLabelTableActive() const { return m_LabelTableActive.load(std::memory_order_acquire); }

    // "Memory overview" text: one line per registered allocator. Answers
    // the length written (cut to capacity).
    size_t WriteMemoryOverview(char* buffer, size_t capacity) const;

    // Allocate beyond its common path.
    void* AllocateSlow(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line);

private:
    // Deallocate beyond its inline common paths.
    void DeallocateSlow(void* ptr, MemoryLabel label);
    void* AllocateFromArena(size_t size, size_t alignment);
    void InstallDefaultAllocators();
    void RegisterAllocator(BaseAllocator* allocator);
    void FreeByOwner(void* ptr);
    void ReportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int line, const char* file);

    int m_NumAllocators = 0;
    BaseAllocator* m_Allocators[kMaxAllocators] = {};
    bool m_MainThreadInitialized = false;
    std::atomic<bool> m_LabelTableActive{false};
    TLSAllocator<StackAllocator>* m_ThreadAllocator = nullptr;
    BaseAllocator* m_FallbackAllocator = nullptr;
    // Which of the heap allocators owns a block, for all of them at once.
    PointerIndex* m_SharedIndex = nullptr;
    void* m_CustomSlotMutex = nullptr; // a Mutex in the arena
    // Free slots hold the number of the next free slot (1 to 512); anything
    // larger is an allocator pointer.
    uintptr_t m_CustomSlots[kMemCustomLabelCount];
    BaseAllocator* m_LabelTable[kMemLabelCount];
    // The label table's entries that are default heaps (null for the other
    // kinds and while the table is inactive): the common labels reach them
    // without a virtual call.
    std::atomic<VelmoDefaultAllocator<LowLevelAllocator>*> m_DefaultHeaps[kMemLabelCount] = {};
    // Label 8's allocator (global new and delete) while the table is active.
    std::atomic<IphoneNewLabelAllocator*> m_NewDeleteAllocator{nullptr};

    unsigned char* m_Arena;
    size_t m_ArenaSize;
    size_t m_ArenaUsed = 0;
    bool m_OwnsArena;

    friend MemoryManager& GetMemoryManager();
    MemoryManager(unsigned char* arena, size_t arenaSize);
};

MemoryManager& GetMemoryManager();
