#pragma once
// Lock-free FIFO with many producers and many consumers. The queue always
// holds one dummy node; Dequeue answers the old dummy carrying the dequeued
// element's payload, and the element's own node becomes the new dummy. So a
// caller keeps no pointer to a queued node: its payload identifies it.
// Nodes belong to the caller once dequeued and may be enqueued again, but
// must not be freed while other threads still use the queue.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/AtomicPair.h"

struct alignas(16) AtomicQueueNode : AtomicNode
{
    std::atomic<uint64_t> payload[3] = {0, 0, 0};
};
static_assert(sizeof(AtomicQueueNode) == 32, "a queue node is 32 bytes");

// Payload words are read by racing consumers, so they are accessed atomically.
inline uint64_t AtomicQueueNodeGetPayload(const AtomicQueueNode* node, int index)
{
    return node->payload[index].load(std::memory_order_relaxed);
}

inline void AtomicQueueNodeSetPayload(AtomicQueueNode* node, int index, uint64_t value)
{
    node->payload[index].store(value, std::memory_order_relaxed);
}

class AtomicQueue
{
public:
    bool IsEmpty() const;
    void Enqueue(AtomicQueueNode* node) { EnqueueAll(node, node); }
    // Enqueues a chain the caller linked from first to last. Producers never
    // wait for each other; a new element becomes visible when the previous
    // tail's link is stored.
    void EnqueueAll(AtomicQueueNode* first, AtomicQueueNode* last);
    // Null when empty; otherwise a node carrying the element's payload.
    AtomicQueueNode* Dequeue();

private:
    friend AtomicQueue* CreateAtomicQueue();
    friend void DestroyAtomicQueue(AtomicQueue* queue);

    AtomicPair m_Head;           // {dummy node, tag}
    std::atomic<AtomicQueueNode*> m_Tail{nullptr};
};

// The header (on a cache line of its own) and one dummy node, "Thread" label.
AtomicQueue* CreateAtomicQueue();
// Frees the dummy and the header; the queue must be empty.
void DestroyAtomicQueue(AtomicQueue* queue);
