/*
 * Hashes an array's 16-byte keys, each result seeding the next, so the same keys in another order
 * hash differently.
 */
#include "Runtime/RealtimeGI/SortedHashedSet.h"

#include "Runtime/Utilities/Hashes.h"

namespace realtimegi
{
void HashKeys(const void* entries, size_t count, size_t stride, uint64_t& hash1, uint64_t& hash2)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(entries);
    for (size_t i = 0; i < count; ++i)
        SpookyHash128(bytes + i * stride, 16, &hash1, &hash2);
}
} // namespace realtimegi
