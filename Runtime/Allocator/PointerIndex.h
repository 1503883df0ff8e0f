#pragma once
// Which allocator handed out a block: one byte per 16-byte granule of the
// 48-bit address space holds the owner's tag (0: none). A directory of the
// 4 GiB regions (address bits 32-47) leads to a flat byte map of each region
// that holds a block (bits 4-31). Both are reserved from the system as zero
// pages committed only where written, so the map costs one byte per 16 bytes
// of the address range actually used, and every lookup is two loads.
//
// The heap allocators of one memory manager share one index, each with its
// own tag, so ownership questions never touch foreign memory and never ask
// the system heap about a pointer it did not hand out.
//
// Lock-free: a region's map is created with a compare-and-swap and kept
// until the index is destroyed; each granule byte is written only by the
// allocation or free of the block that starts there, with plain stores.
#include <atomic>
#include <cstddef>
#include <cstdint>

class PointerIndex
{
public:
    enum : uint64_t { kRegionCount = uint64_t(1) << 16 }; // address bits 32-47

    PointerIndex();
    ~PointerIndex();
    PointerIndex(const PointerIndex&) = delete;
    PointerIndex& operator=(const PointerIndex&) = delete;

    // Records block under tag (1-255). False when the address cannot be
    // recorded (beyond 48 bits, or no address space for the map).
    bool Insert(const void* block, uint8_t tag)
    {
        Granule* granule = FindGranule(uintptr_t(block));
        if (__builtin_expect(granule == nullptr, 0))
            granule = CreateGranule(uintptr_t(block));
        if (granule == nullptr)
            return false;
        granule->store(tag, std::memory_order_relaxed);
        return true;
    }
    // Clears the block when it is recorded under tag; true when it was.
    bool Remove(const void* block, uint8_t tag)
    {
        Granule* granule = FindGranule(uintptr_t(block));
        if (granule == nullptr || granule->load(std::memory_order_relaxed) != tag)
            return false;
        granule->store(0, std::memory_order_relaxed);
        return true;
    }
    // The tag recorded for the granule of pointer, 0 for none.
    uint8_t Find(const void* pointer) const
    {
        Granule* granule = FindGranule(uintptr_t(pointer));
        return granule != nullptr ? granule->load(std::memory_order_relaxed) : 0;
    }
    bool Contains(const void* pointer, uint8_t tag) const { return Find(pointer) == tag; }
    // Address space reserved for the directory and the region maps.
    size_t GetTableBytes() const { return m_TableBytes.load(std::memory_order_relaxed); }

    typedef std::atomic<uint8_t> Granule;
    // The map of the region holding address, null while it has none. Kept
    // until the index is destroyed.
    Granule* FindRegionMap(uintptr_t address) const
    {
        Granule* granule = FindGranule(address);
        return granule != nullptr ? granule - (uint32_t(address) >> 4) : nullptr;
    }
    // Never the same for two indexes of one process, even one after another.
    uint64_t GetKey() const { return m_Key; }

private:
    // The granule's byte when its region has a map, else null. Inline: it
    // is on every allocation and free of the heap allocators.
    Granule* FindGranule(uintptr_t address) const
    {
        uint64_t region = uint64_t(address) >> 32;
        if (__builtin_expect(region >= kRegionCount, 0))
            return nullptr;
        Granule* map = m_Directory.load(std::memory_order_acquire)[region].load(std::memory_order_acquire);
        if (__builtin_expect(map == nullptr, 0))
            return nullptr;
        return &map[uint32_t(address) >> 4];
    }
    // Creates the directory and the region's map as needed.
    Granule* CreateGranule(uintptr_t address);

    // Until the first insertion the directory is a shared, never written
    // one without maps, so a lookup needs no null test.
    static std::atomic<Granule*> s_EmptyDirectory[kRegionCount];

    mutable std::atomic<std::atomic<Granule*>*> m_Directory{s_EmptyDirectory};
    mutable std::atomic<size_t> m_TableBytes{0};
    uint64_t m_Key;
};

// The calling thread's last region map: recording and removing blocks of
// one region (the usual case: the system heap keeps to a few) take the map
// from here instead of walking the directory, so the only load that waits
// for the block's address is the granule's own.
struct PointerIndexRegionCache
{
    uint64_t key;    // the index's key; 0 for none
    uint64_t region; // address bits 32-47
    PointerIndex::Granule* map;
};
extern constinit thread_local PointerIndexRegionCache t_PointerIndexRegionCache;

// An allocator's view of an index: a shared one under the allocator's tag,
// or, for an allocator made on its own, a private one.
class OwnedBlocks
{
public:
    explicit OwnedBlocks(PointerIndex* shared = nullptr, uint8_t tag = 1)
        : m_Index(shared != nullptr ? shared : &m_Private)
        , m_Key(m_Index->GetKey())
        , m_Tag(shared != nullptr ? tag : 1)
    {
    }
    OwnedBlocks(const OwnedBlocks&) = delete;
    OwnedBlocks& operator=(const OwnedBlocks&) = delete;

    bool Insert(const void* block)
    {
        if (PointerIndex::Granule* granule = CachedGranule(block))
        {
            granule->store(m_Tag, std::memory_order_relaxed);
            return true;
        }
        return InsertUncached(uintptr_t(block));
    }
    bool Remove(const void* block)
    {
        if (PointerIndex::Granule* granule = CachedGranule(block))
        {
            if (granule->load(std::memory_order_relaxed) != m_Tag)
                return false;
            granule->store(0, std::memory_order_relaxed);
            return true;
        }
        return RemoveUncached(uintptr_t(block));
    }
    bool Contains(const void* pointer) const { return m_Index->Contains(pointer, m_Tag); }
    // The private index's tables (a shared index belongs to the manager).
    size_t GetPrivateTableBytes() const { return m_Private.GetTableBytes(); }

private:
    PointerIndex::Granule* CachedGranule(const void* block) const
    {
        uintptr_t address = uintptr_t(block);
        if (__builtin_expect(t_PointerIndexRegionCache.key == m_Key &&
                                 t_PointerIndexRegionCache.region == (uint64_t(address) >> 32),
                             1))
            return &t_PointerIndexRegionCache.map[uint32_t(address) >> 4];
        return nullptr;
    }
    // The index's own ways, which then remember the block's region (by
    // address: the block's bytes are not read).
    __attribute__((noinline)) bool InsertUncached(uintptr_t block);
    __attribute__((noinline)) bool RemoveUncached(uintptr_t block);
    void RememberRegion(uintptr_t block) const;

    PointerIndex m_Private;
    PointerIndex* m_Index;
    uint64_t m_Key; // the index's, kept here: the common paths need no load through m_Index
    uint8_t m_Tag;
};
