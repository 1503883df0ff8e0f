// Sanity benchmark of the harness: labelled allocation against the C heap.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "Runtime/Allocator/MemoryManager.h"

// Times one 64-byte allocation and free per iteration, through the C heap and through the labelled
// macros; passing the pointer to DoNotOptimize keeps the compiler from dropping the pair.
static void BM_MallocFree(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* p = std::malloc(64);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree);

static void BM_LabelledMallocFree(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* p = VELMO_MALLOC(kMemDefault, 64);
        benchmark::DoNotOptimize(p);
        VELMO_FREE(kMemDefault, p);
    }
}
BENCHMARK(BM_LabelledMallocFree);
