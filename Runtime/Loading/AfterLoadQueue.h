#pragma once
// Objects read from files (or made by cloning) are not initialised one by one
// as they are read: they are collected here, registered in the instance-ID
// map in one pass and then initialised in a fixed order of kinds:
//
//   0 global managers        5 rigid bodies
//   1 class 156              6 2D colliders
//   2 every other object     7 game objects and components
//   3 canvases               8 animators
//   4 rect transforms        9 script behaviours (by execution order)
//
// A queue set lives on the stack of one loading step and is never shared
// between threads while it is filled.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Containers/StlAllocator.h"

class AfterLoadQueue
{
public:
    enum { kQueueCount = 10 };

    struct Entry
    {
        Object* object;
        InstanceID instanceID; // finds the object again when the queue runs
        ClassID classID;
    };
    // Entries carry the caller's label; a queue allocates nothing until used.
    typedef std::vector<Entry, stl_allocator<Entry, kMemDynamicArray>> EntryArray;

    explicit AfterLoadQueue(MemoryLabel label);

    // Room for count entries in queues 1 to 9; queue 0 grows as needed.
    void Reserve(size_t count);
    void Add(Object& object);
    // Under the object-map lock: writes each object's class ID into its header
    // and inserts it into the instance-ID map.
    void RegisterObjectsInIDMap();
    // Queue by queue, sorted by ascending instance ID: InitializeAfterLoad(3).
    void InitializeSortedByID();
    // Queue by queue in the order added (queue 9 by script execution order,
    // ties larger instance ID first): CheckConsistency when asked, then
    // InitializeAfterLoad(mode). Objects destroyed since they were added are
    // skipped.
    void InitializeAll(int mode, bool checkConsistency);
    void Clear();
    void Clear(int queue);

    const EntryArray& GetQueue(int queue) const { return m_Queues[queue]; }
    size_t GetTotalCount() const;

private:
    EntryArray m_Queues[kQueueCount];
};

// The queue an object of this class goes to.
int GetAfterLoadQueueIndex(ClassID classID);
// Execution order of a behaviour's script: 0 for no object, a class that is
// not 114 or a missing script.
int GetScriptExecutionOrder(InstanceID behaviourID);
