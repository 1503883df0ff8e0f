/*
 * Passes elements through a linked list whose front is m_Head, a {dummy, tag} pair, and whose back
 * is m_Tail. Producers swap m_Tail and then link the old tail to their chain, while consumers move
 * m_Head one node on, so the two sides meet only in a node's link. CreateAtomicQueue installs the
 * first dummy, which the other methods dereference without a check.
 */
#include "Runtime/Threads/AtomicQueue.h"

#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

bool AtomicQueue::IsEmpty() const
{
    const AtomicQueueNode* dummy = static_cast<const AtomicQueueNode*>(AtomicPairLoadPointer(&m_Head));
    return AtomicNodeGetNext(dummy) == nullptr;
}

void AtomicQueue::EnqueueAll(AtomicQueueNode* first, AtomicQueueNode* last)
{
    // Must precede the exchange: afterwards another producer may already have linked its chain to
    // last, and a null stored then would cut it off.
    AtomicNodeSetNext(last, nullptr);
    AtomicQueueNode* previous = m_Tail.exchange(last, std::memory_order_acq_rel);
    // Until this store, consumers stop at previous and see nothing behind it, even chains that
    // later producers have finished adding.
    AtomicNodeSetNext(previous, first);
}

AtomicQueueNode* AtomicQueue::Dequeue()
{
    for (;;)
    {
        // The head only changes together with its tag, so an unchanged tag
        // around the reads means the pointer and its link belong together.
        uint64_t tag = AtomicPairLoadTag(&m_Head);
        AtomicQueueNode* dummy = static_cast<AtomicQueueNode*>(AtomicPairLoadPointer(&m_Head));
        AtomicQueueNode* next = static_cast<AtomicQueueNode*>(AtomicNodeGetNext(dummy));
        if (next == nullptr)
        {
            // If the tag moved, the dummy may have been dequeued and its link reset, so its null
            // says nothing about this queue.
            if (AtomicPairLoadTag(&m_Head) == tag)
                return nullptr;
            continue;
        }
        // Copied before the swap, because once next is the dummy another consumer may take it and
        // overwrite its payload.
        uint64_t payload0 = AtomicQueueNodeGetPayload(next, 0);
        uint64_t payload1 = AtomicQueueNodeGetPayload(next, 1);
        uint64_t payload2 = AtomicQueueNodeGetPayload(next, 2);
        // With head {D, 7} and D linked to A, success leaves {A, 8} and returns D carrying A's
        // payload.
        if (AtomicPairCompareExchange(&m_Head, dummy, tag, next, tag + 1))
        {
            AtomicQueueNodeSetPayload(dummy, 0, payload0);
            AtomicQueueNodeSetPayload(dummy, 1, payload1);
            AtomicQueueNodeSetPayload(dummy, 2, payload2);
            return dummy;
        }
    }
}

AtomicQueue* CreateAtomicQueue()
{
    void* memory = NewWithLabel(sizeof(AtomicQueue), kMemThread, kAtomicHeadAlignment, "", __LINE__);
    AtomicQueue* queue = new (memory) AtomicQueue();
    void* nodeMemory = NewWithLabel(sizeof(AtomicQueueNode), kMemThread, 16, "", __LINE__);
    AtomicQueueNode* dummy = new (nodeMemory) AtomicQueueNode();
    AtomicPairStore(&queue->m_Head, dummy, 0);
    queue->m_Tail.store(dummy, std::memory_order_relaxed);
    return queue;
}

void DestroyAtomicQueue(AtomicQueue* queue)
{
    if (queue == nullptr)
        return;
    if (!queue->IsEmpty())
        AssertString("DestroyAtomicQueue: the queue still holds elements; they are not freed");
    // In an empty queue the tail is also the dummy m_Head points to, so this one node is all there
    // is to free.
    AtomicQueueNode* tail = queue->m_Tail.load(std::memory_order_acquire);
    tail->~AtomicQueueNode();
    DeleteWithLabel(tail, kMemThread);
    queue->~AtomicQueue();
    DeleteWithLabel(queue, kMemThread);
}
