/*
 * Slow paths behind the inline lookups: they create the directory and region maps on demand,
 * refill the calling thread's region cache and release everything at destruction. Insertion
 * through OwnedBlocks comes here on a cache miss, and reaches CreateGranule only if the region has
 * no map yet.
 */
#include "Runtime/Allocator/PointerIndex.h"

#include "Runtime/Allocator/LowLevelAllocator.h"

namespace
{
constexpr size_t kRegionMapBytes = size_t(1) << 28; // one byte per 16 bytes of 4 GiB
constexpr size_t kDirectoryBytes = PointerIndex::kRegionCount * sizeof(void*);

template<typename T>
T* CreateOnce(std::atomic<T*>& slot, T* empty, size_t bytes, std::atomic<size_t>& tableBytes)
{
    T* fresh = static_cast<T*>(LowLevelAllocator::ReserveZeroed(bytes));
    if (fresh == nullptr)
        return nullptr;
    // Threads may race to fill the same slot. The loser's failed exchange loads the winner's
    // pointer into expected, so it releases its own reservation and returns the winner's table.
    T* expected = empty;
    if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    {
        tableBytes.fetch_add(bytes, std::memory_order_relaxed);
        return fresh;
    }
    LowLevelAllocator::ReleaseReserved(fresh, bytes);
    return expected;
}
} // namespace

std::atomic<PointerIndex::Granule*> PointerIndex::s_EmptyDirectory[kRegionCount];

namespace
{
// Starts at 1 because key 0 marks an empty cache; keys are not reused, so an entry left by a
// destroyed index cannot match a later one.
std::atomic<uint64_t> g_NextIndexKey{1};
} // namespace

constinit thread_local PointerIndexRegionCache t_PointerIndexRegionCache = {0, 0, nullptr};

PointerIndex::PointerIndex()
    : m_Key(g_NextIndexKey.fetch_add(1, std::memory_order_relaxed))
{
}

bool OwnedBlocks::InsertUncached(uintptr_t block)
{
    if (!m_Index->Insert(reinterpret_cast<const void*>(block), m_Tag))
        return false;
    RememberRegion(block);
    return true;
}

bool OwnedBlocks::RemoveUncached(uintptr_t block)
{
    if (!m_Index->Remove(reinterpret_cast<const void*>(block), m_Tag))
        return false;
    RememberRegion(block);
    return true;
}

void OwnedBlocks::RememberRegion(uintptr_t block) const
{
    if (PointerIndex::Granule* map = m_Index->FindRegionMap(block))
        t_PointerIndexRegionCache = {m_Index->GetKey(), uint64_t(block) >> 32, map};
}

PointerIndex::~PointerIndex()
{
    std::atomic<Granule*>* directory = m_Directory.load(std::memory_order_relaxed);
    // The shared empty directory is static storage, not a reservation, so it must not be released.
    if (directory == s_EmptyDirectory)
        return;
    for (size_t region = 0; region < kRegionCount; ++region)
        LowLevelAllocator::ReleaseReserved(directory[region].load(std::memory_order_relaxed), kRegionMapBytes);
    LowLevelAllocator::ReleaseReserved(directory, kDirectoryBytes);
}

PointerIndex::Granule* PointerIndex::CreateGranule(uintptr_t address)
{
    if ((uint64_t(address) >> 48) != 0)
        return nullptr;
    std::atomic<Granule*>* directory = m_Directory.load(std::memory_order_acquire);
    if (directory == s_EmptyDirectory &&
        (directory = CreateOnce<std::atomic<Granule*>>(m_Directory, s_EmptyDirectory, kDirectoryBytes, m_TableBytes)) == nullptr)
        return nullptr;
    std::atomic<Granule*>& slot = directory[(address >> 32) & 0xFFFF];
    Granule* map = slot.load(std::memory_order_acquire);
    if (map == nullptr && (map = CreateOnce<Granule>(slot, nullptr, kRegionMapBytes, m_TableBytes)) == nullptr)
        return nullptr;
    // For example, address 0x700000010 uses directory slot 7 and byte 1 of that region's map.
    return &map[(address & 0xFFFFFFFFu) >> 4];
}
