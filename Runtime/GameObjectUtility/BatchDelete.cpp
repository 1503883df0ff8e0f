/*
 * DeleteBatch gathers pointers with their IDs; Submit() prepares the objects under the object-map
 * lock and then copies the pointer array into the worker's stream. BatchDeleteThreadMain reads a
 * count and then the slots, with the same order and alignment as they were written. gWorker
 * selects the route: while it is null, or when the stream hands out no region, the submitting
 * thread does the freeing.
 */
#include "Runtime/GameObjectUtility/BatchDelete.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Threads/CommandStreamBuffer.h"
#include "Runtime/Threads/Thread.h"

namespace
{
enum : uint32_t
{
    // A full batch of 256 pointers takes 2048 bytes where pointers have 8 bytes, so many batches
    // fit.
    kStreamSize = 1u << 20,
    kSlotAlignment = 8,
};

struct BatchDeleteThread
{
    Thread thread;
    CommandStreamBuffer stream;
};

BatchDeleteThread* gWorker = nullptr;

void* BatchDeleteThreadMain(void* userData)
{
    CommandStreamBuffer& stream = static_cast<BatchDeleteThread*>(userData)->stream;
    for (;;)
    {
        const int32_t count = stream.ReadValueType<int32_t>();
        if (count <= 0)
            break;
        Object* const* slots = static_cast<Object* const*>(
            stream.GetReadDataPointer(static_cast<uint32_t>(count) * sizeof(Object*), kSlotAlignment));
        if (slots == nullptr)
            break;
        for (int32_t i = 0; i < count; ++i)
        {
            // Submit() leaves null in the slots of objects that were already gone.
            if (slots[i] != nullptr)
                DestroyObjectMemory(slots[i]);
        }
        // The slots lie in the stream's own memory, so the region is given back only after the
        // last one was used.
        stream.ReleaseRead();
    }
    stream.ReleaseRead();
    return nullptr;
}
}

DeleteBatch::DeleteBatch(size_t expectedCount)
    : m_Capacity(expectedCount < size_t(kMaxObjects) ? expectedCount : size_t(kMaxObjects))
{
    // A capacity of 0 would never equal the incremented count in AddUnloaded(), which would then
    // write past the arrays.
    if (m_Capacity == 0)
        m_Capacity = 1;
}

DeleteBatch::~DeleteBatch()
{
    Submit();
}

void DeleteBatch::Add(Object& object)
{
    if (object.IsPersistent())
    {
        if (PersistentObjectServices* services = GetPersistentObjectServices())
            services->MakeObjectUnpersistent(object.GetInstanceID(), true);
    }
    AddUnloaded(object);
}

void DeleteBatch::AddUnloaded(Object& object)
{
    m_Objects[m_Count] = &object;
    // The ID is kept because Submit() must check whether the object still exists without touching
    // a pointer that may be stale.
    m_IDs[m_Count] = object.GetInstanceID();
    if (++m_Count == m_Capacity)
    {
        Submit();
        // With an expected count of 10, the eleventh object opens a batch of 256.
        m_Capacity = kMaxObjects;
    }
}

void DeleteBatch::Submit()
{
    if (m_Count == 0)
        return;
    {
        ObjectMapAutoLock lock;
        for (size_t i = 0; i < m_Count; ++i)
        {
            // An event callback or clean-up of an earlier object may have
            // destroyed a later one already.
            if (FindObjectInMap(m_IDs[i]) != m_Objects[i])
            {
                // The slot is cleared, not removed, so the count and the other positions stay
                // valid.
                m_Objects[i] = nullptr;
                continue;
            }
            PrepareObjectForDeletion(m_Objects[i]);
        }
    }

    if (gWorker != nullptr)
    {
        CommandStreamBuffer& stream = gWorker->stream;
        const uint32_t bytes = static_cast<uint32_t>(m_Count * sizeof(Object*));
        stream.WriteValueType<int32_t>(static_cast<int32_t>(m_Count));
        if (void* slots = stream.GetWriteDataPointer(bytes, kSlotAlignment))
        {
            std::memcpy(slots, m_Objects, bytes);
            // Publishes count and pointers together; they are copied by now, so this batch can be
            // refilled at once.
            stream.SubmitWrite();
            m_Count = 0;
            return;
        }
        // The stream refused the region (logged): free on this thread instead.
    }
    for (size_t i = 0; i < m_Count; ++i)
        DestroyObjectMemory(m_Objects[i]);
    m_Count = 0;
}

void StartBatchDeleteThread()
{
    if (gWorker != nullptr)
        return;
    gWorker = VELMO_NEW(BatchDeleteThread, kMemGarbageCollector)();
    // The stream must exist before Run(), as the thread starts by reading from it.
    gWorker->stream.Create(CommandStreamBuffer::kModeThreaded, kStreamSize);
    gWorker->thread.SetName("BatchDeleteObjects");
    gWorker->thread.SetPriority(Thread::kBelowNormalPriority);
    gWorker->thread.Run(&BatchDeleteThreadMain, gWorker);
}

void StopBatchDeleteThread()
{
    if (gWorker == nullptr)
        return;
    gWorker->stream.WriteValueType<int32_t>(0);
    gWorker->stream.SubmitWrite();
    // The worker reads from the stream inside gWorker until it exits, so the join has to precede
    // Destroy() and the delete.
    gWorker->thread.WaitForExit(false);
    gWorker->stream.Destroy();
    VELMO_DELETE(gWorker, kMemGarbageCollector);
    gWorker = nullptr;
}

bool IsBatchDeleteThreadRunning()
{
    return gWorker != nullptr;
}
