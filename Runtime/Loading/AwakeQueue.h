#pragma once
// The awake queue: objects collected while a hierarchy is activated, a batch
// of objects cloned or a file's objects read, and woken together afterwards,
// so each sees the others in their final state. Ten buckets fix the order of
// kinds: game managers, class 156, other objects, canvases, rect transforms,
// rigid bodies, 2D colliders, game objects and other components, animators,
// and script behaviours last (by script execution order). Made on the stack
// of one step, filled, woken once; never shared between threads while filled.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

class AwakeQueue
{
public:
    enum { kBucketCount = 10 };
    struct Entry
    {
        Object* object;
        InstanceID instanceID; // used to find the object again when woken
        ClassID classID;
    };
    typedef dynamic_array<Entry> Bucket;

    // The buckets allocate under label.
    explicit AwakeQueue(MemoryLabel label);

    // Room for count entries in buckets 1 to 9.
    void Reserve(size_t count);
    void Add(Object& object);
    // For objects a loader produced unregistered: under the object-map lock,
    // writes each object's class ID into its header and inserts it into the
    // instance-ID map.
    void RegisterObjectsInIDMap();
    // Bucket by bucket, each sorted by ascending instance ID:
    // InitializeAfterLoad(kAwakeFromLoad). Skips destroyed objects; keeps the entries.
    void InitializeSortedByID();
    // Bucket 0 to 9 in turn: bucket 9 is first sorted by script execution
    // order (ascending; equal orders by descending instance ID); with
    // checkConsistency, CheckConsistency runs over a whole bucket before its
    // InitializeAfterLoad(mode) calls. Objects destroyed since they were
    // added are skipped.
    void AwakeFromLoad(AwakeFromLoadMode mode, bool checkConsistency);
    void Clear();

    size_t GetCount() const;
    const Bucket& GetBucket(int index) const { return m_Buckets[index]; }
    static int GetBucketIndex(ClassID classID);

private:
    void SortScriptBehaviours();

    Bucket m_Buckets[kBucketCount];
    // Set by RegisterObjectsInIDMap when the map took every entry's own
    // object: while no object leaves the map after that, an entry's object
    // is what a map look-up would give.
    bool m_RegisteredAsIs = false;
    uint64_t m_RemovalsWhenRegistered = 0;
};
