#pragma once
// A dense open-addressing hash map keyed by collider pairs: a power-of-two
// bucket count (32 at first, never below), triangular probing, (null, null)
// as the empty key and all bits set as the deleted key. It doubles when an
// insertion would fill more than half the buckets and, at the first insertion
// after an erasure, halves while fewer than a fifth hold live entries.
// Iteration visits buckets in index order; erasing during iteration is safe,
// inserting is not. Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Physics2D/Physics2DTypes.h"

// Jenkins-style mix of the two instance IDs.
uint32_t HashCollider2DPair(const Collider2DPair& pair);
// The key of two colliders, the lower instance ID first.
Collider2DPair MakeCollider2DPair(Collider2D* a, Collider2D* b);

template<class Value>
class Collider2DPairMap
{
public:
    enum { kMinimumBuckets = 32 };

    Collider2DPairMap() { Rebuild(kMinimumBuckets); }

    size_t Size() const { return m_Live; }
    size_t BucketCount() const { return m_Keys.size(); }

    Value* Find(const Collider2DPair& key)
    {
        const size_t index = FindIndex(key);
        return index != kNotFound ? &m_Values[index] : nullptr;
    }
    bool Contains(const Collider2DPair& key) { return FindIndex(key) != kNotFound; }

    // The value of the key, inserted value-initialised when absent.
    Value& FindOrInsert(const Collider2DPair& key, bool* outInserted = nullptr)
    {
        const size_t found = FindIndex(key);
        if (outInserted != nullptr)
            *outInserted = found == kNotFound;
        if (found != kNotFound)
            return m_Values[found];
        if (m_ErasedSinceInsert)
        {
            m_ErasedSinceInsert = false;
            size_t count = m_Keys.size();
            while (count > kMinimumBuckets && m_Live * 5 < count)
                count /= 2;
            if (count != m_Keys.size())
                Rebuild(count);
        }
        if ((m_Live + m_Deleted + 1) * 2 > m_Keys.size())
            Rebuild(m_Keys.size() * 2);
        const size_t mask = m_Keys.size() - 1;
        size_t index = HashCollider2DPair(key) & mask;
        for (size_t step = 1;; ++step)
        {
            Collider2DPair& slot = m_Keys[index];
            if (IsEmpty(slot) || IsDeleted(slot))
            {
                if (IsDeleted(slot))
                    --m_Deleted;
                slot = key;
                m_Values[index] = Value();
                ++m_Live;
                return m_Values[index];
            }
            index = (index + step) & mask;
        }
    }

    bool Erase(const Collider2DPair& key)
    {
        const size_t index = FindIndex(key);
        if (index == kNotFound)
            return false;
        EraseAt(index);
        return true;
    }

    // fn(key, value) for every live entry, in bucket order; fn returns true
    // to erase the entry.
    template<class Fn>
    void ForEach(Fn&& fn)
    {
        for (size_t i = 0; i < m_Keys.size(); ++i)
        {
            const Collider2DPair key = m_Keys[i];
            if (IsEmpty(key) || IsDeleted(key))
                continue;
            if (fn(key, m_Values[i]))
                EraseAt(i);
        }
    }

private:
    static constexpr size_t kNotFound = ~size_t(0);
    static bool IsEmpty(const Collider2DPair& key) { return key.first == nullptr && key.second == nullptr; }
    static Collider2D* DeletedPointer() { return reinterpret_cast<Collider2D*>(~uintptr_t(0)); }
    static bool IsDeleted(const Collider2DPair& key) { return key.first == DeletedPointer() && key.second == DeletedPointer(); }

    size_t FindIndex(const Collider2DPair& key) const
    {
        const size_t mask = m_Keys.size() - 1;
        size_t index = HashCollider2DPair(key) & mask;
        for (size_t step = 1; step <= m_Keys.size(); ++step)
        {
            const Collider2DPair& slot = m_Keys[index];
            if (IsEmpty(slot))
                return kNotFound;
            if (slot == key)
                return index;
            index = (index + step) & mask;
        }
        return kNotFound;
    }

    void EraseAt(size_t index)
    {
        m_Keys[index] = Collider2DPair{DeletedPointer(), DeletedPointer()};
        m_Values[index] = Value();
        --m_Live;
        ++m_Deleted;
        m_ErasedSinceInsert = true;
    }

    void Rebuild(size_t count)
    {
        dynamic_array<Collider2DPair, kMemPhysics2D> oldKeys;
        dynamic_array<Value, kMemPhysics2D> oldValues;
        oldKeys.swap(m_Keys);
        oldValues.swap(m_Values);
        m_Keys.assign(count, Collider2DPair{nullptr, nullptr});
        m_Values.assign(count, Value());
        m_Live = 0;
        m_Deleted = 0;
        const size_t mask = count - 1;
        for (size_t i = 0; i < oldKeys.size(); ++i)
        {
            const Collider2DPair& key = oldKeys[i];
            if (IsEmpty(key) || IsDeleted(key))
                continue;
            size_t index = HashCollider2DPair(key) & mask;
            for (size_t step = 1; !IsEmpty(m_Keys[index]); ++step)
                index = (index + step) & mask;
            m_Keys[index] = key;
            m_Values[index] = oldValues[i];
            ++m_Live;
        }
    }

    // Keys apart from the values: a probe reads only the dense key array.
    dynamic_array<Collider2DPair, kMemPhysics2D> m_Keys;
    dynamic_array<Value, kMemPhysics2D> m_Values;
    size_t m_Live = 0;
    size_t m_Deleted = 0;
    bool m_ErasedSinceInsert = false;
};

// The value type of a set.
struct Collider2DPairSetEntry
{
};
typedef Collider2DPairMap<Collider2DPairSetEntry> IgnoredCollisionPairs;
