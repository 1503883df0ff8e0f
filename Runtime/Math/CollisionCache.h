#pragma once
// Cache of particle world-collision results, keyed by a grid cell and the
// dominant direction of movement: particles crossing the same small region
// the same way reuse one query result. Open addressing over one flat
// power-of-two bucket array (label kMemSTL), grown at half load. Not
// thread-safe: each collision module owns one cache.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"

// Stored and returned bit for bit as the collision module gives it.
struct CollisionCacheEntry
{
    Plane plane;
    int32_t userData[2];
};

// Cell of a position: floor(x / s), floor(y / (4 s)), floor(z / s), each
// saturated to the int32 range (NaN gives 0).
void CalculateCollisionCacheCell(const Vector3f& position, float voxelSize, int32_t cell[3]);
// 0/1 for +x/-x, 2/3 for y, 4/5 for z by the largest |component|; ties go to
// x over y over z, and a zero component counts as negative.
int CalculateCollisionCacheDirection(const Vector3f& movement);
// Cell hash XOR direction index.
uint64_t CalculateCollisionCacheKey(const Vector3f& position, const Vector3f& movement, float voxelSize);

class CollisionCache
{
public:
    enum { kMinBucketCount = 32 };

    // Empty; the buckets are allocated by the first insertion.
    CollisionCache();
    ~CollisionCache();
    CollisionCache(const CollisionCache&) = delete;
    CollisionCache& operator=(const CollisionCache&) = delete;

    // Stores or replaces; false only when the bucket array could not grow.
    bool Insert(uint64_t key, const CollisionCacheEntry& entry);
    // Null when absent; valid until the next insertion or removal.
    const CollisionCacheEntry* Find(uint64_t key) const;
    // True when the key was present. Shrinks the buckets (never below 32)
    // when the live count falls under a fifth of them.
    bool Erase(uint64_t key);

    size_t GetSize() const;
    size_t GetBucketCount() const { return (size_t)m_BucketCount; }

    // Keys that mark free and erased buckets. A cache key equal to either is
    // still stored and found, beside the bucket array.
    uint64_t GetEmptyKey() const { return m_EmptyKey; }
    uint64_t GetDeletedKey() const { return m_DeletedKey; }

private:
    struct Bucket
    {
        uint64_t key;
        CollisionCacheEntry entry;
    };

    static const uint64_t kNotFound = ~uint64_t(0);

    void FindPosition(uint64_t key, uint64_t& found, uint64_t& insertAt) const;
    bool Rebuild(uint64_t newBucketCount);
    static uint64_t BucketCountFor(uint64_t liveCount);

    Bucket* m_Buckets;
    uint64_t m_BucketCount;
    uint64_t m_ElementCount; // occupied buckets, erased ones included
    uint64_t m_DeletedCount;
    uint64_t m_EmptyKey;
    uint64_t m_DeletedKey;
    // Entries whose key equals the empty [0] or deleted [1] marker.
    bool m_HasMarkerEntry[2];
    CollisionCacheEntry m_MarkerEntry[2];
};

// Stores entry under the key of (position, movement); true when stored.
bool CollisionCacheInsert(CollisionCache& cache, const Vector3f& position, const Vector3f& movement,
                          const CollisionCacheEntry& entry, float voxelSize);
// Copies the entry out and answers true when present; out is untouched
// otherwise.
bool CollisionCacheLookup(const CollisionCache& cache, const Vector3f& position, const Vector3f& movement,
                          float voxelSize, CollisionCacheEntry& out);
