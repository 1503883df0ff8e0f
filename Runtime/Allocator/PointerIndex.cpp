#include "Runtime/Allocator/PointerIndex.h"

#include "Runtime/Allocator/LowLevelAllocator.h"

struct PointerIndex::Leaf
{
    std::atomic<uint32_t> words[16]; // bits 9-12 pick the word, bits 4-8 the bit
};
struct PointerIndex::Third
{
    std::atomic<Leaf*> children[32]; // bits 13-17
};
struct PointerIndex::Second
{
    std::atomic<Third*> children[128]; // bits 18-24
};
struct PointerIndex::Root
{
    std::atomic<Second*> children[128]; // bits 25-31
};
struct PointerIndex::Region
{
    std::atomic<Root*> children[256]; // bits 32-39
};

namespace
{
// Tables come zeroed from the system heap: an all-zero atomic is null/0.
template<typename Table>
Table* GetOrCreate(std::atomic<Table*>& slot, bool create, std::atomic<size_t>& tableBytes)
{
    Table* table = slot.load(std::memory_order_acquire);
    if (table != nullptr || !create)
        return table;
    Table* fresh = static_cast<Table*>(LowLevelAllocator::Calloc(1, sizeof(Table)));
    if (fresh == nullptr)
        return nullptr;
    Table* expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    {
        tableBytes.fetch_add(sizeof(Table), std::memory_order_relaxed);
        return fresh;
    }
    LowLevelAllocator::Free(fresh);
    return expected;
}

void FreeTable(void* table)
{
    LowLevelAllocator::Free(table);
}
} // namespace

PointerIndex::PointerIndex()
{
    for (auto& entry : m_Directory)
        entry.store(nullptr, std::memory_order_relaxed);
}

PointerIndex::~PointerIndex()
{
    for (auto& regionSlot : m_Directory)
    {
        Region* region = regionSlot.load(std::memory_order_relaxed);
        if (region == nullptr)
            continue;
        for (auto& rootSlot : region->children)
        {
            Root* root = rootSlot.load(std::memory_order_relaxed);
            if (root == nullptr)
                continue;
            for (auto& secondSlot : root->children)
            {
                Second* second = secondSlot.load(std::memory_order_relaxed);
                if (second == nullptr)
                    continue;
                for (auto& thirdSlot : second->children)
                {
                    Third* third = thirdSlot.load(std::memory_order_relaxed);
                    if (third == nullptr)
                        continue;
                    for (auto& leafSlot : third->children)
                        FreeTable(leafSlot.load(std::memory_order_relaxed));
                    FreeTable(third);
                }
                FreeTable(second);
            }
            FreeTable(root);
        }
        FreeTable(region);
    }
}

std::atomic<uint32_t>* PointerIndex::FindWord(uintptr_t address, bool create)
{
    if ((uint64_t(address) >> 48) != 0)
        return nullptr;
    Region* region = GetOrCreate(m_Directory[(address >> 40) & 0xFF], create, m_TableBytes);
    if (region == nullptr)
        return nullptr;
    Root* root = GetOrCreate(region->children[(address >> 32) & 0xFF], create, m_TableBytes);
    if (root == nullptr)
        return nullptr;
    Second* second = GetOrCreate(root->children[(address >> 25) & 0x7F], create, m_TableBytes);
    if (second == nullptr)
        return nullptr;
    Third* third = GetOrCreate(second->children[(address >> 18) & 0x7F], create, m_TableBytes);
    if (third == nullptr)
        return nullptr;
    Leaf* leaf = GetOrCreate(third->children[(address >> 13) & 0x1F], create, m_TableBytes);
    if (leaf == nullptr)
        return nullptr;
    return &leaf->words[(address >> 9) & 0xF];
}

bool PointerIndex::Insert(const void* block)
{
    uintptr_t address = uintptr_t(block);
    std::atomic<uint32_t>* word = FindWord(address, true);
    if (word == nullptr)
        return false;
    word->fetch_or(1u << ((address >> 4) & 0x1F), std::memory_order_relaxed);
    return true;
}

bool PointerIndex::Remove(const void* block)
{
    uintptr_t address = uintptr_t(block);
    std::atomic<uint32_t>* word = FindWord(address, false);
    if (word == nullptr)
        return false;
    uint32_t bit = 1u << ((address >> 4) & 0x1F);
    return (word->fetch_and(~bit, std::memory_order_relaxed) & bit) != 0;
}

bool PointerIndex::Contains(const void* pointer) const
{
    uintptr_t address = uintptr_t(pointer);
    std::atomic<uint32_t>* word = const_cast<PointerIndex*>(this)->FindWord(address, false);
    if (word == nullptr)
        return false;
    return (word->load(std::memory_order_relaxed) >> ((address >> 4) & 0x1F)) & 1u;
}
