/*
 * Stores collision results in a hash table whose keys combine a hashed grid cell with a movement
 * direction. CollisionCacheInsert and CollisionCacheLookup build the key and pass it to Insert and
 * Find, which locate its bucket through FindPosition, as Erase and Rebuild do. Erased buckets stay
 * marked until an insertion reuses them or a rebuild drops them. Live and erased buckets together
 * fill at most half the table, so a search can rely on meeting an empty one.
 */
#include "Runtime/Math/CollisionCache.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const uint64_t kCellHashSeed = 0xdeadbeef186726feULL;

// Writing the bytes out low to high gives the hash the same input on any byte order.
uint64_t HashCell(const int32_t cell[3])
{
    unsigned char bytes[12];
    for (int c = 0; c < 3; ++c)
    {
        uint32_t v = (uint32_t)cell[c];
        for (int i = 0; i < 4; ++i)
            bytes[4 * c + i] = (unsigned char)(v >> (8 * i));
    }
    return MurmurHash64A(bytes, sizeof(bytes), kCellHashSeed);
}

// Far-away or broken positions must not turn into undefined conversions:
// they saturate to the outermost cells.
int32_t FloorToCell(float v)
{
    float f = std::floor(v);
    if (!(f == f))
        return 0;
    // INT32_MAX has no exact float, so the test uses 2^31, the first value that no longer fits.
    // -2^31 does fit, hence the strict comparison below.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f < -2147483648.0f)
        return INT32_MIN;
    return (int32_t)f;
}
}

void CalculateCollisionCacheCell(const Vector3f& position, float voxelSize, int32_t cell[3])
{
    // Cells are four times as tall as they are wide.
    cell[0] = FloorToCell(position.x / voxelSize);
    // With voxelSize 0.5, the position (1.2, 3, -0.1) gives floor(2.4) = 2, floor(1.5) = 1 and
    // floor(-0.2) = -1.
    cell[1] = FloorToCell(position.y / (4.0f * voxelSize));
    cell[2] = FloorToCell(position.z / voxelSize);
}

int CalculateCollisionCacheDirection(const Vector3f& v)
{
    float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az)
        return v.x > 0.0f ? 0 : 1;
    if (ay >= az)
        return v.y > 0.0f ? 2 : 3;
    return v.z > 0.0f ? 4 : 5;
}

// The direction, 0 to 5, changes only the low three bits. FindPosition starts from the high 32
// bits, so the directions of one cell share a starting bucket and are told apart by the full key.
uint64_t CalculateCollisionCacheKey(const Vector3f& position, const Vector3f& movement, float voxelSize)
{
    int32_t cell[3];
    CalculateCollisionCacheCell(position, voxelSize, cell);
    return HashCell(cell) ^ (uint64_t)CalculateCollisionCacheDirection(movement);
}

CollisionCache::CollisionCache()
    : m_Buckets(nullptr), m_BucketCount(kMinBucketCount), m_ElementCount(0), m_DeletedCount(0)
{
    // A position saturated on all three axes and moving towards +x has exactly this key. That is
    // why entries with a marker key are kept beside the buckets.
    const int32_t emptyCell[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    m_EmptyKey = HashCell(emptyCell);
    m_DeletedKey = ~m_EmptyKey;
    m_HasMarkerEntry[0] = m_HasMarkerEntry[1] = false;
}

CollisionCache::~CollisionCache()
{
    if (m_Buckets)
        VELMO_FREE(kMemSTL, m_Buckets);
}

size_t CollisionCache::GetSize() const
{
    return (size_t)(m_ElementCount - m_DeletedCount) + (m_HasMarkerEntry[0] ? 1 : 0) + (m_HasMarkerEntry[1] ? 1 : 0);
}

// Smallest power of two, from 32 up, whose half exceeds liveCount: 15 gives 32 and 16 gives 64.
uint64_t CollisionCache::BucketCountFor(uint64_t liveCount)
{
    uint64_t count = kMinBucketCount;
    while (count / 2 <= liveCount)
        count *= 2;
    return count;
}

// Expects a key that is neither marker. When the key is present only found is set; when it is
// absent only insertAt is, and without buckets neither is.
void CollisionCache::FindPosition(uint64_t key, uint64_t& found, uint64_t& insertAt) const
{
    found = kNotFound;
    insertAt = kNotFound;
    if (m_Buckets == nullptr)
        return;
    const uint64_t mask = m_BucketCount - 1;
    uint64_t index = (key >> 32) & mask;
    uint64_t firstDeleted = kNotFound;
    // Triangular steps (1, 2, 3, ...) visit every bucket of a power-of-two
    // table, and the load stays at most one half, so an empty bucket ends
    // every search.
    for (uint64_t step = 1;; ++step)
    {
        uint64_t bucketKey = m_Buckets[index].key;
        if (bucketKey == m_EmptyKey)
        {
            // An erased bucket may be reused only now: until an empty one is reached, the key
            // could still lie further along.
            insertAt = firstDeleted != kNotFound ? firstDeleted : index;
            return;
        }
        if (bucketKey == m_DeletedKey)
        {
            if (firstDeleted == kNotFound)
                firstDeleted = index;
        }
        else if (bucketKey == key)
        {
            found = index;
            return;
        }
        index = (index + step) & mask;
    }
}

// Moves the live entries to a new array and drops the erased marks. newBucketCount must be a power
// of two with room for them. Allocating first leaves the old table intact on failure.
bool CollisionCache::Rebuild(uint64_t newBucketCount)
{
    Bucket* buckets = static_cast<Bucket*>(VELMO_MALLOC(kMemSTL, sizeof(Bucket) * newBucketCount));
    if (buckets == nullptr)
        return false;
    for (uint64_t i = 0; i < newBucketCount; ++i)
        buckets[i].key = m_EmptyKey;

    Bucket* old = m_Buckets;
    uint64_t oldCount = old ? m_BucketCount : 0;
    m_Buckets = buckets;
    m_BucketCount = newBucketCount;
    m_ElementCount = 0;
    m_DeletedCount = 0;
    for (uint64_t i = 0; i < oldCount; ++i)
    {
        if (old[i].key == m_EmptyKey || old[i].key == m_DeletedKey)
            continue;
        uint64_t found, insertAt;
        FindPosition(old[i].key, found, insertAt);
        m_Buckets[insertAt] = old[i];
        ++m_ElementCount;
    }
    if (old)
        VELMO_FREE(kMemSTL, old);
    return true;
}

bool CollisionCache::Insert(uint64_t key, const CollisionCacheEntry& entry)
{
    if (key == m_EmptyKey || key == m_DeletedKey)
    {
        int slot = key == m_EmptyKey ? 0 : 1;
        m_MarkerEntry[slot] = entry;
        m_HasMarkerEntry[slot] = true;
        return true;
    }

    if (m_Buckets == nullptr && !Rebuild(m_BucketCount))
        return false;
    // Erased buckets count towards the load but not the new size. With 32 buckets and 16 occupied,
    // the table grows to 64 if all are live, but is rebuilt at 32 if 10 were erased.
    if (m_ElementCount + 1 > m_BucketCount / 2)
    {
        if (!Rebuild(BucketCountFor(m_ElementCount + 1 - m_DeletedCount)))
            return false;
    }

    uint64_t found, insertAt;
    FindPosition(key, found, insertAt);
    if (found != kNotFound)
    {
        m_Buckets[found].entry = entry;
        return true;
    }
    // m_ElementCount already includes the erased bucket, so reusing it only lowers the erased
    // count.
    if (m_Buckets[insertAt].key == m_DeletedKey)
        --m_DeletedCount;
    else
        ++m_ElementCount;
    m_Buckets[insertAt].key = key;
    m_Buckets[insertAt].entry = entry;
    return true;
}

const CollisionCacheEntry* CollisionCache::Find(uint64_t key) const
{
    if (key == m_EmptyKey || key == m_DeletedKey)
    {
        int slot = key == m_EmptyKey ? 0 : 1;
        return m_HasMarkerEntry[slot] ? &m_MarkerEntry[slot] : nullptr;
    }
    uint64_t found, insertAt;
    FindPosition(key, found, insertAt);
    return found != kNotFound ? &m_Buckets[found].entry : nullptr;
}

bool CollisionCache::Erase(uint64_t key)
{
    if (key == m_EmptyKey || key == m_DeletedKey)
    {
        int slot = key == m_EmptyKey ? 0 : 1;
        bool had = m_HasMarkerEntry[slot];
        m_HasMarkerEntry[slot] = false;
        return had;
    }
    uint64_t found, insertAt;
    FindPosition(key, found, insertAt);
    if (found == kNotFound)
        return false;
    // Marking the bucket empty instead would end searches for keys that were placed beyond it.
    m_Buckets[found].key = m_DeletedKey;
    ++m_DeletedCount;

    uint64_t live = m_ElementCount - m_DeletedCount;
    if (m_BucketCount > kMinBucketCount && live < m_BucketCount / 5)
    {
        // With 256 buckets and 20 live entries, 128 is halved again because 20 < 25, and 64 stays
        // because 20 >= 12. The result keeps the load under one half.
        uint64_t count = m_BucketCount / 2;
        while (count > kMinBucketCount && live < count / 5)
            count /= 2;
        // A failed shrink leaves the larger table, which still works.
        Rebuild(count);
    }
    return true;
}

bool CollisionCacheInsert(CollisionCache& cache, const Vector3f& position, const Vector3f& movement,
                          const CollisionCacheEntry& entry, float voxelSize)
{
    return cache.Insert(CalculateCollisionCacheKey(position, movement, voxelSize), entry);
}

// voxelSize must match the one used for insertion, since the cache does not store it and another
// size gives other cells.
bool CollisionCacheLookup(const CollisionCache& cache, const Vector3f& position, const Vector3f& movement,
                          float voxelSize, CollisionCacheEntry& out)
{
    const CollisionCacheEntry* entry = cache.Find(CalculateCollisionCacheKey(position, movement, voxelSize));
    if (entry == nullptr)
        return false;
    out = *entry;
    return true;
}
