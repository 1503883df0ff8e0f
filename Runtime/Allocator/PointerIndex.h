#pragma once
// Set of 16-byte aligned block addresses, one bit per 16-byte granule in a
// radix tree over the 48-bit address space: a 256-entry directory (address
// bits 40-47), region tables (bits 32-39), then the four levels of one 4 GiB
// region (bits 25-31, 18-24, 13-17, and a leaf of 16 32-bit words for bits
// 4-12). Every region that holds a block gets its tables, so a recorded
// block is always found again.
//
// Lock-free: tables are created with a compare-and-swap and kept until the
// index is destroyed, so readers never meet a released table; bits are set
// and cleared atomically. Used by the heap allocators to answer "is this
// block mine?" without asking the system heap about foreign pointers.
#include <atomic>
#include <cstddef>
#include <cstdint>

class PointerIndex
{
public:
    PointerIndex();
    ~PointerIndex();
    PointerIndex(const PointerIndex&) = delete;
    PointerIndex& operator=(const PointerIndex&) = delete;

    // False when the address cannot be recorded (beyond 48 bits, or no
    // memory for a table); nothing is recorded then.
    bool Insert(const void* block);
    // Clears the block's bit; true when it was set (exactly one of several
    // racing removals of the same block answers true).
    bool Remove(const void* block);
    bool Contains(const void* pointer) const;
    // Bytes taken by the tables.
    size_t GetTableBytes() const { return m_TableBytes.load(std::memory_order_relaxed); }

private:
    struct Leaf;
    struct Third;
    struct Second;
    struct Root;
    struct Region;

    std::atomic<uint32_t>* FindWord(uintptr_t address, bool create);

    std::atomic<Region*> m_Directory[256];
    std::atomic<size_t> m_TableBytes{0};
};
