#pragma once
// The allocators behind a few labels, and what each of them holds now: these
// tests run with the process-wide manager's label table active, so every
// label below has an allocator of its own with exact statistics.
#include <cstddef>
#include <ostream>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

// Labels served by different heaps (profiler, game object, graphics, default).
constexpr MemoryLabel kTestLabels[] = {kMemProfiler, kMemBaseObject, kMemTexture, kMemFile};

struct LabelCounts
{
    int blocks = 0;
    size_t bytes = 0;

    static LabelCounts Of(MemoryLabel label)
    {
        const BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(label);
        return LabelCounts{allocator->GetNumberOfAllocations(), allocator->GetAllocatedMemorySize()};
    }
    bool operator==(const LabelCounts& other) const { return blocks == other.blocks && bytes == other.bytes; }
};

inline void PrintTo(const LabelCounts& counts, std::ostream* out)
{
    *out << counts.blocks << " blocks, " << counts.bytes << " bytes";
}
