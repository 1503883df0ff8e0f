#pragma once
// The steps of one unused-asset collection, for UnloadUnusedAssets and for
// the tests and benchmarks that look at marking alone. Lives for one
// collection; main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"
#include "Runtime/Serialize/RemapTransfer.h"

class UnusedAssetScriptServices;

// One loaded object of the collection.
struct CollectedObject
{
    enum : uint32_t
    {
        kClassIDMask = (1u << 29) - 1,
        kMarkedBit = 1u << 29,
        kPersistentBit = 1u << 30,
        kDontUnloadBit = 1u << 31, // hide flag 32
    };
    Object* object;
    uint32_t flags;

    ClassID GetClassID() const { return static_cast<ClassID>(flags & kClassIDMask); }
    bool IsMarked() const { return (flags & kMarkedBit) != 0; }
    bool IsPersistent() const { return (flags & kPersistentBit) != 0; }
};

// InstanceID -> entry index: open addressing over a power-of-two number of
// buckets (at least 32) kept at most half full, Jenkins' hash, the n-th
// probe n buckets past the previous one. Keys -1 and -2 are reserved.
class CollectedObjectIndex
{
public:
    enum : InstanceID
    {
        kEmptyKey = -1,
        kDeletedKey = -2,
    };
    enum : uint32_t
    {
        kNotFound = 0xFFFFFFFFu,
    };

    // Room for count entries without growing.
    void Reserve(size_t count);
    void Insert(InstanceID id, uint32_t index);
    uint32_t Find(InstanceID id) const;
    size_t GetCount() const { return m_Count; }
    size_t GetBucketCount() const { return m_Keys.size(); }

private:
    void Rebuild(size_t bucketCount);

    dynamic_array<InstanceID, kMemGarbageCollector> m_Keys;
    dynamic_array<uint32_t, kMemGarbageCollector> m_Values;
    size_t m_Count = 0;
};

// Objects of these exact classes are marked but never scanned: they hold no
// references that matter to the collection.
bool IsUnusedAssetLeafClass(ClassID classID);

// Passes every reference a remap transfer visits to the marker, unchanged.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(GarbageCollectorMarker& marker) : m_Marker(&marker) {}
    InstanceID GenerateInstanceID(InstanceID instanceID, FieldMetaFlags flags) override;

private:
    GarbageCollectorMarker* m_Marker;
};

class UnusedAssetCollection : public GarbageCollectorMarker
{
public:
    // followScriptReferences: scan script behaviours through the script host
    // (when one is installed) instead of their serialized fields.
    explicit UnusedAssetCollection(bool followScriptReferences);
    ~UnusedAssetCollection();
    UnusedAssetCollection(const UnusedAssetCollection&) = delete;
    UnusedAssetCollection& operator=(const UnusedAssetCollection&) = delete;

    // One entry per object of the instance-ID map, then roots chosen and
    // objects that are never collected dropped.
    void FindLiveObjects();
    // The index over every entry not marked yet.
    void CreateObjectMapping();
    // Managers, script liveness, root callbacks, statics, then everything
    // reachable from the roots.
    void MarkObjects();
    // IDs of the unmarked entries in entry order; script behaviours (exact
    // class) also into behaviours.
    void CollectUnmarked(dynamic_array<InstanceID, kMemGarbageCollector>& ids,
                         dynamic_array<InstanceID, kMemGarbageCollector>& behaviours) const;

    void MarkReachable(InstanceID id) override;
    void MarkRootReachable(InstanceID id) override;

    size_t GetEntryCount() const { return m_Entries.size(); }
    const CollectedObject& GetEntry(size_t index) const { return m_Entries[index]; }
    const CollectedObjectIndex& GetIndex() const { return m_Index; }

private:
    void MarkEntry(uint32_t index, dynamic_array<uint32_t, kMemGarbageCollector>& stack);
    void ScanObject(const CollectedObject& entry);
    void DrainPending();

    UnusedAssetScriptServices* m_Scripts;
    dynamic_array<CollectedObject, kMemGarbageCollector> m_Entries;
    dynamic_array<uint32_t, kMemGarbageCollector> m_RootStack;
    dynamic_array<uint32_t, kMemGarbageCollector> m_Pending;
    CollectedObjectIndex m_Index;
    // One visit reused for every object scanned through its remap transfer.
    GenericSlowGarbageCollector m_Functor;
    RemapTransfer m_Remap;
};
