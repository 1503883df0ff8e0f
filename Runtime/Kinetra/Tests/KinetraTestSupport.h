#pragma once
// An allocator that checks what the animation runtime asks of it: every
// block aligned as requested, every block freed once, nothing left over.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/Skeleton.h"

class CheckingAllocator final : public kinetra::memory::Allocator
{
public:
    ~CheckingAllocator() override
    {
        EXPECT_TRUE(m_Live.empty()) << m_Live.size() << " block(s) not freed";
        for (auto& [pointer, alignment] : m_Live)
            std::free(pointer);
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = std::aligned_alloc(alignment < sizeof(void*) ? sizeof(void*) : alignment, (size + 15) & ~size_t(15));
        m_Live[p] = alignment;
        m_Alignments.push_back(alignment);
        return p;
    }
    void Deallocate(void* pointer) override
    {
        EXPECT_EQ(1u, m_Live.erase(pointer)) << "freed a block twice or one never allocated";
        std::free(pointer);
    }
    size_t LiveCount() const { return m_Live.size(); }
    const std::vector<size_t>& Alignments() const { return m_Alignments; }

private:
    std::map<void*, size_t> m_Live;
    std::vector<size_t> m_Alignments;
};

namespace kinetra
{
// A skeleton of nodes with the given IDs, each the child of the one before.
inline Skeleton* MakeSkeleton(std::vector<uint32_t> ids, memory::Allocator& allocator)
{
    Skeleton* skeleton = ::new (allocator.Allocate(sizeof(Skeleton), 8)) Skeleton();
    skeleton->m_Count = uint32_t(ids.size());
    auto* nodes = static_cast<SkeletonNode*>(allocator.Allocate(sizeof(SkeletonNode) * ids.size(), 4));
    auto* stored = static_cast<uint32_t*>(allocator.Allocate(sizeof(uint32_t) * ids.size(), 4));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        ::new (nodes + i) SkeletonNode();
        nodes[i].m_ParentId = int32_t(i) - 1;
        stored[i] = ids[i];
    }
    skeleton->m_Node = nodes;
    skeleton->m_ID = stored;
    return skeleton;
}
}
