#pragma once
// A set of entries keyed by their first 16 bytes (a Hash128), sorted and
// hashed lazily, whose hash lets unchanged sets skip a difference walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Utilities/Hash128.h"

namespace realtimegi
{
// Key order: first 64-bit half, then the second, both unsigned.
inline bool KeyLess(const Hash128& a, const Hash128& b)
{
    return a.hashData.u64[0] != b.hashData.u64[0] ? a.hashData.u64[0] < b.hashData.u64[0] : a.hashData.u64[1] < b.hashData.u64[1];
}
// SpookyHash128 over each 16-byte key, chained through the two words.
void HashKeys(const void* entries, size_t count, size_t stride, uint64_t& hash1, uint64_t& hash2);
} // namespace realtimegi

template <class T> class SortedHashedSet
{
    static_assert(sizeof(T) >= 16, "the key fills the first 16 bytes");

public:
    static const Hash128& KeyOf(const T& entry) { return *reinterpret_cast<const Hash128*>(&entry); }

    void Insert(const T& entry)
    {
        m_Entries.push_back(entry);
        m_SortDirty = m_HashDirty = true;
    }
    // Ascending by key; of equal keys the first stays.
    void Sort()
    {
        if (!m_SortDirty)
            return;
        std::stable_sort(m_Entries.begin(), m_Entries.end(), [](const T& a, const T& b) { return realtimegi::KeyLess(KeyOf(a), KeyOf(b)); });
        m_Entries.erase(std::unique(m_Entries.begin(), m_Entries.end(), [](const T& a, const T& b) { return KeyOf(a) == KeyOf(b); }), m_Entries.end());
        m_SortDirty = false;
    }
    Hash128 Hash()
    {
        if (m_HashDirty)
        {
            Sort();
            uint64_t h1 = 0, h2 = 0;
            realtimegi::HashKeys(m_Entries.data(), m_Entries.size(), sizeof(T), h1, h2);
            m_Hash = Hash128(h1, h2);
            m_HashDirty = false;
        }
        return m_Hash;
    }
    // The entry with exactly this key, or null.
    T* Find(const Hash128& key)
    {
        Sort();
        auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, [](const T& e, const Hash128& k) { return realtimegi::KeyLess(KeyOf(e), k); });
        return it != m_Entries.end() && KeyOf(*it) == key ? &*it : nullptr;
    }
    bool Contains(const Hash128& key) { return Find(key) != nullptr; }
    // Moves the last entry into the erased place.
    bool Erase(const Hash128& key)
    {
        T* found = Find(key);
        if (found == nullptr)
            return false;
        *found = m_Entries.back();
        m_Entries.pop_back();
        m_SortDirty = m_HashDirty = true;
        return true;
    }
    bool HashEquals(SortedHashedSet& other) { return Hash() == other.Hash(); }
    void Append(const SortedHashedSet& other)
    {
        m_Entries.insert(m_Entries.end(), other.m_Entries.begin(), other.m_Entries.end());
        m_SortDirty = m_HashDirty = true;
    }
    void Clear()
    {
        m_Entries.clear();
        m_SortDirty = m_HashDirty = true;
    }
    size_t Size() const { return m_Entries.size(); }
    const T& operator[](size_t i) const { return m_Entries[i]; }
    const std::vector<T>& Entries() const { return m_Entries; }

    // Keys only in oldSet are removed, only in newSet added; the answer is
    // both counts together, 0 at once when the hashes match.
    static size_t Difference(SortedHashedSet& oldSet, SortedHashedSet& newSet, std::vector<T>* added, std::vector<T>* removed)
    {
        if (oldSet.Hash() == newSet.Hash())
            return 0;
        oldSet.Sort();
        newSet.Sort();
        size_t i = 0, j = 0, changes = 0;
        const std::vector<T>& a = oldSet.m_Entries;
        const std::vector<T>& b = newSet.m_Entries;
        while (i < a.size() || j < b.size())
        {
            if (j == b.size() || (i < a.size() && realtimegi::KeyLess(KeyOf(a[i]), KeyOf(b[j]))))
            {
                if (removed != nullptr)
                    removed->push_back(a[i]);
                ++i;
                ++changes;
            }
            else if (i == a.size() || realtimegi::KeyLess(KeyOf(b[j]), KeyOf(a[i])))
            {
                if (added != nullptr)
                    added->push_back(b[j]);
                ++j;
                ++changes;
            }
            else
            {
                ++i;
                ++j;
            }
        }
        return changes;
    }

private:
    std::vector<T> m_Entries;
    bool m_SortDirty = false;
    Hash128 m_Hash;
    bool m_HashDirty = false;
};
