#pragma once
// The persistent manager's table of objects produced and not yet integrated:
// open addressing over instance IDs like the instance-ID map (empty key -1,
// deleted key -2, 32 buckets at first, grown past half full, shrunk below a
// fifth, probing by steps 1, 2, 3, ...), with a hash that keeps runs of IDs
// in neighbouring slots. Private to the module.
// Not locked: the manager's table lock guards it.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

struct LoadingRecord
{
    InstanceID instanceID;
    Object* object;
    bool readStarted;
    bool readCompleted;
};

class LoadingTable
{
public:
    enum : InstanceID
    {
        kEmptyKey = -1,
        kDeletedKey = -2,
    };
    enum : uint32_t
    {
        kMinBuckets = 32,
    };

    LoadingTable();
    ~LoadingTable();
    LoadingTable(const LoadingTable&) = delete;
    LoadingTable& operator=(const LoadingTable&) = delete;

    // Null when absent. Valid until the next insertion or removal.
    LoadingRecord* Find(InstanceID id);
    // Inserts or replaces; the answer is valid until the next change.
    LoadingRecord* Insert(const LoadingRecord& record);
    // Grows the table once for count more records, instead of doubling
    // repeatedly while a batch is read.
    void Reserve(uint32_t count);
    // Counts insertions, removals and rebuilds: a record pointer stays valid
    // while this does not change.
    uint32_t GetChangeCount() const { return m_Changes; }
    void Remove(InstanceID id);
    // Back to an empty table of the minimum size.
    void Clear();

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    uint32_t GetBucketCount() const { return m_BucketCount; }

    template<class Visitor>
    void ForEach(Visitor&& visit)
    {
        for (uint32_t i = 0; i < m_BucketCount; ++i)
        {
            if (m_Slots[i].instanceID != kEmptyKey && m_Slots[i].instanceID != kDeletedKey)
                visit(m_Slots[i]);
        }
    }

private:
    uint32_t Probe(InstanceID id, uint32_t* insertPos) const;
    void Rebuild(uint32_t bucketCount);

    LoadingRecord* m_Slots;
    uint32_t m_BucketCount;
    uint32_t m_Count;   // live records
    uint32_t m_Used;    // live records plus deleted markers
    uint32_t m_Changes = 0;
};
