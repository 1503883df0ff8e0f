// Labelled allocation against the C heap and mimalloc in the same run:
// mixes of small and medium blocks through the default label (and the
// new/delete label, the path of every operator new), through malloc/free and
// through mimalloc, on one and on several threads, and the per-thread
// temporary stack against malloc.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#if defined(VELMO_BENCH_MIMALLOC_LIBRARY)
#include <dlfcn.h>
#endif

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// The benchmark program is the main thread of an engine that has started.
const bool g_Started = [] {
    SetCurrentThreadAsMainThread();
    MemoryManager::ThreadInitialize(0);
    return true;
}();

constexpr int kBatch = 64;
constexpr int kLiveBlocks = 4096;
constexpr int kPatternLength = 1 << 14;

// Mostly small blocks (16-256 bytes), one in eight medium (1-64 KiB); the
// same sequence for every allocator.
struct Pattern
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> slots;

    explicit Pattern(unsigned seed)
    {
        std::mt19937 random(seed);
        for (int i = 0; i < kPatternLength; ++i)
        {
            sizes.push_back(random() % 8 == 0 ? 1024 + random() % (63 * 1024) : 16 + random() % 240);
            slots.push_back(random() % kLiveBlocks);
        }
    }
};

struct SystemHeap
{
    static void* Allocate(size_t size) { return std::malloc(size); }
    static void Free(void* block) { std::free(block); }
};

#if defined(VELMO_BENCH_MIMALLOC_LIBRARY)
// Loaded privately (RTLD_LOCAL) and called by its own names: linked, the
// library would replace malloc for the whole process, glibc peer included.
struct Mimalloc
{
    typedef void* (*MallocFunc)(size_t);
    typedef void (*FreeFunc)(void*);
    struct Functions
    {
        MallocFunc allocate = nullptr;
        FreeFunc free = nullptr;
    };

    static const Functions& Get()
    {
        static const Functions functions = [] {
            Functions loaded;
            if (void* library = dlopen(VELMO_BENCH_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL))
            {
                loaded.allocate = reinterpret_cast<MallocFunc>(dlsym(library, "mi_malloc"));
                loaded.free = reinterpret_cast<FreeFunc>(dlsym(library, "mi_free"));
            }
            return loaded;
        }();
        return functions;
    }
    static bool Available() { return Get().allocate != nullptr && Get().free != nullptr; }
    static void* Allocate(size_t size) { return Get().allocate(size); }
    static void Free(void* block) { Get().free(block); }
};
#endif

// Heaps other than these always exist.
template<typename Heap>
bool HeapAvailable(benchmark::State&)
{
    return true;
}

#if defined(VELMO_BENCH_MIMALLOC_LIBRARY)
template<>
bool HeapAvailable<Mimalloc>(benchmark::State& state)
{
    if (Mimalloc::Available())
        return true;
    state.SkipWithError("mimalloc could not be loaded");
    return false;
}
#endif

template<MemoryLabel Label>
struct LabelledHeap
{
    static void* Allocate(size_t size) { return MallocWithLabel(size, 16, Label, kAllocateDefault, "", __LINE__); }
    static void Free(void* block) { FreeWithLabel(block, Label); }
};

// A steady working set of live blocks per thread: each step frees a random
// block and puts a new one of the next size in its place, as a running
// game's heap does.
template<typename Heap>
void MixedWorkingSet(benchmark::State& state)
{
    if (!HeapAvailable<Heap>(state))
        return;
    Pattern pattern(unsigned(state.thread_index()) + 1);
    std::vector<void*> live(kLiveBlocks);
    for (int i = 0; i < kLiveBlocks; ++i)
        live[i] = Heap::Allocate(pattern.sizes[i]);
    size_t step = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i, ++step)
        {
            size_t at = step & (kPatternLength - 1);
            void*& slot = live[pattern.slots[at]];
            Heap::Free(slot);
            slot = Heap::Allocate(pattern.sizes[at]);
            static_cast<char*>(slot)[0] = char(i);
        }
        benchmark::DoNotOptimize(live.data());
    }
    for (void* block : live)
        Heap::Free(block);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

template<typename Heap>
void SmallPairs(benchmark::State& state)
{
    if (!HeapAvailable<Heap>(state))
        return;
    for (auto _ : state)
    {
        // Const, so the value is only an input of the barrier: GCC with the
        // address sanitizer miscompiles the read-write form, and the free then
        // gets a stack address.
        void* const block = Heap::Allocate(64);
        benchmark::DoNotOptimize(block);
        Heap::Free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Temporary scratch: nested allocations freed in reverse, as function
// scopes use them.
template<typename Heap>
void ScratchStack(benchmark::State& state)
{
    Pattern pattern(7);
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = Heap::Allocate(pattern.sizes[i] % 4096);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i)
            Heap::Free(blocks[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
} // namespace

BENCHMARK_TEMPLATE(MixedWorkingSet, SystemHeap)->Name("Mixed/malloc")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(MixedWorkingSet, LabelledHeap<kMemDefault>)->Name("Mixed/kMemDefault")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(MixedWorkingSet, LabelledHeap<kMemNewDelete>)->Name("Mixed/kMemNewDelete")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(SmallPairs, SystemHeap)->Name("Pair64/malloc")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(SmallPairs, LabelledHeap<kMemDefault>)->Name("Pair64/kMemDefault")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(SmallPairs, LabelledHeap<kMemNewDelete>)->Name("Pair64/kMemNewDelete")->ThreadRange(1, 4)->UseRealTime();
#if defined(VELMO_BENCH_MIMALLOC_LIBRARY)
BENCHMARK_TEMPLATE(MixedWorkingSet, Mimalloc)->Name("Mixed/mimalloc")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(SmallPairs, Mimalloc)->Name("Pair64/mimalloc")->ThreadRange(1, 4)->UseRealTime();
#endif
BENCHMARK_TEMPLATE(ScratchStack, SystemHeap)->Name("Scratch/malloc");
BENCHMARK_TEMPLATE(ScratchStack, LabelledHeap<kMemTempAlloc>)->Name("Scratch/kMemTempAlloc");
