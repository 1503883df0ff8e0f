/*
 * Implements insertion, removal and resizing of the linear-probing ID table, plus the process-wide
 * instance. Live entries and tombstones together stay at or below half the buckets, which
 * guarantees that a probe loop meets an empty bucket and ends. Insert restores that limit by
 * rehashing, and Erase shrinks a sparse table. A rehash replaces the bucket array, so references
 * to entries do not survive it.
 */
#include "Runtime/GfxDevice/TextureIdMap.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
TextureIdMap* s_TextureIdMap = nullptr;

TextureIdMap::Entry* AllocateBuckets(uint32_t count)
{
    auto* buckets = static_cast<TextureIdMap::Entry*>(
        VELMO_MALLOC_ALIGNED(kMemSTL, sizeof(TextureIdMap::Entry) * count, 16));
    // Each bucket needs the empty key written: zeroed memory would read as entries for ID 0, which
    // is a valid ID.
    for (uint32_t i = 0; i < count; ++i)
        buckets[i] = TextureIdMap::Entry{TextureIdMap::kEmptyKey, nullptr};
    return buckets;
}
}

// Mask and shift must both match the bucket count: 32 is 2 to the 5th, so the shift is 32 - 5 = 27
// and Slot yields 0 to 31.
TextureIdMap::TextureIdMap()
    : m_Buckets(AllocateBuckets(kMinBuckets))
    , m_Mask(kMinBuckets - 1)
    , m_Shift(27)
    , m_Count(0)
    , m_Deleted(0)
{
}

// Frees the table only; the native textures it points to are left alone.
TextureIdMap::~TextureIdMap()
{
    VELMO_FREE(kMemSTL, m_Buckets);
}

bool TextureIdMap::Insert(TextureID id, void* nativeTexture)
{
    const int32_t key = int32_t(id);
    if (key == kEmptyKey || key == kDeletedKey)
    {
        ErrorStringFormat("RegisterNativeTexture: texture ID %u is reserved", id);
        return false;
    }
    uint32_t firstFree = UINT32_MAX;
    uint32_t i = Slot(key);
    for (;; i = (i + 1) & m_Mask)
    {
        Entry& entry = m_Buckets[i];
        if (entry.key == key)
        {
            entry.value = nativeTexture;
            return true;
        }
        // Remember the first tombstone but keep probing: the key may sit further along the chain,
        // and stopping here would store it twice.
        if (entry.key == kDeletedKey && firstFree == UINT32_MAX)
            firstFree = i;
        if (entry.key == kEmptyKey)
            break;
    }
    // Turning a tombstone into a live entry leaves the sum of both counts unchanged, so no fill
    // check is needed.
    if (firstFree != UINT32_MAX)
    {
        m_Buckets[firstFree] = Entry{key, nativeTexture};
        --m_Deleted;
        ++m_Count;
        return true;
    }
    // A new bucket in use: keep used plus tombstones at most half the table.
    if ((m_Count + m_Deleted + 1) * 2 > GetBucketCount())
    {
        // Double only if live entries need the room. With 32 buckets, 10 live and 6 tombstones, 17
        // * 2 exceeds 32 but 11 * 2 does not, so a same-size rehash just drops the tombstones.
        // Either way the repeated Insert then fits and recurses no further.
        Rehash((m_Count + 1) * 2 > GetBucketCount() ? GetBucketCount() * 2 : GetBucketCount());
        return Insert(id, nativeTexture);
    }
    m_Buckets[i] = Entry{key, nativeTexture};
    ++m_Count;
    return true;
}

bool TextureIdMap::Erase(TextureID id)
{
    const int32_t key = int32_t(id);
    if (key == kEmptyKey || key == kDeletedKey)
        return false;
    for (uint32_t i = Slot(key);; i = (i + 1) & m_Mask)
    {
        Entry& entry = m_Buckets[i];
        if (entry.key == kEmptyKey)
            return false;
        if (entry.key != key)
            continue;
        // Before an empty bucket no probe chain passes through: the bucket
        // can become empty itself instead of a tombstone.
        if (m_Buckets[(i + 1) & m_Mask].key == kEmptyKey)
            entry = Entry{kEmptyKey, nullptr};
        else
        {
            entry = Entry{kDeletedKey, nullptr};
            ++m_Deleted;
        }
        --m_Count;
        // Halving below a fifth leaves the new table under two fifths full, so the next insert
        // does not grow it straight back.
        if (m_Count * 5 < GetBucketCount() && GetBucketCount() > kMinBuckets)
            Rehash(GetBucketCount() / 2);
        return true;
    }
}

void TextureIdMap::Rehash(uint32_t bucketCount)
{
    if (bucketCount < kMinBuckets)
        bucketCount = kMinBuckets;
    Entry* old = m_Buckets;
    // Must be read before m_Mask changes, because GetBucketCount is derived from it.
    const uint32_t oldCount = GetBucketCount();
    m_Buckets = AllocateBuckets(bucketCount);
    m_Mask = bucketCount - 1;
    // The bucket count must be a power of two: 64 has 6 trailing zero bits, giving a shift of 26
    // and slots 0 to 63.
    m_Shift = 32 - uint32_t(__builtin_ctz(bucketCount));
    m_Deleted = 0;
    for (uint32_t b = 0; b < oldCount; ++b)
    {
        if (old[b].key < 0)
            continue;
        uint32_t i = Slot(old[b].key);
        // Keys are unique and the new table has no tombstones, so the first empty bucket is the
        // right one. m_Count stays as it was.
        while (m_Buckets[i].key != kEmptyKey)
            i = (i + 1) & m_Mask;
        m_Buckets[i] = old[b];
    }
    VELMO_FREE(kMemSTL, old);
}

void CreateTextureIDMap()
{
    // Pointers obtained earlier from GetTextureIDMap become invalid here.
    DestroyTextureIDMap();
    s_TextureIdMap = VELMO_NEW(TextureIdMap, kMemRenderer)();
}

void DestroyTextureIDMap()
{
    if (s_TextureIdMap != nullptr)
        VELMO_DELETE(s_TextureIdMap, kMemRenderer);
    s_TextureIdMap = nullptr;
}

TextureIdMap* GetTextureIDMap()
{
    return s_TextureIdMap;
}
