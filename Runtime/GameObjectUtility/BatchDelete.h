#pragma once
// Deleting many objects at once. A batch collects up to 256 objects; when it
// is submitted, the object-map lock is taken once and every object is
// unregistered (event callbacks, removal from the instance-ID map,
// CleanupBeforeDestroy, script object dropped); then the destructors run and
// the memory is freed - on the "BatchDeleteObjects" thread while it runs,
// otherwise at once on the calling thread. Destructors of batched objects
// therefore must not touch other engine objects.
//
// The worker is fed through a command stream: per batch a 32-bit count,
// padding to 8 bytes and that many object pointers; a count of 0 ends it.
// Batches are built and submitted on the main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

class DeleteBatch
{
public:
    enum { kMaxObjects = 256 };

    // The first batch holds min(expectedCount, 256) objects; each following one 256.
    explicit DeleteBatch(size_t expectedCount);
    // Submits what is left.
    ~DeleteBatch();
    DeleteBatch(const DeleteBatch&) = delete;
    DeleteBatch& operator=(const DeleteBatch&) = delete;

    // A persistent object is first forgotten by the persistence layer (and
    // recorded as destroyed, so its file does not produce it again). A full
    // batch is submitted.
    void Add(Object& object);
    // For unloading: a persistent object keeps its identity, so its file can
    // load it again when something dereferences it later.
    void AddUnloaded(Object& object);
    // Unregisters and hands over the collected objects; nothing when empty.
    void Submit();

    size_t GetCount() const { return m_Count; }
    size_t GetCapacity() const { return m_Capacity; }

private:
    // The pointers stay here until the objects are unregistered: only
    // then do they go into the worker's stream, so a batch started by a
    // callback meanwhile cannot publish this one early.
    Object* m_Objects[kMaxObjects];
    InstanceID m_IDs[kMaxObjects];
    size_t m_Count = 0;
    size_t m_Capacity;
};

// Engine start-up / shutdown. Stopping writes the end marker and joins the
// thread, so every object handed over before has been freed afterwards.
void StartBatchDeleteThread();
void StopBatchDeleteThread();
bool IsBatchDeleteThreadRunning();
