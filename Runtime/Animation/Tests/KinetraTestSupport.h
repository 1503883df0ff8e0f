#pragma once
// An allocator that checks what the animation runtime asks of it: every
// block aligned as requested, every block freed once, nothing left over.
#include <cstdint>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"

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
