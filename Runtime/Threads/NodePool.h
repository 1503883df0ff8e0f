#pragma once
// Lock-free pool of 32-byte, 16-byte aligned nodes for the lock-free queues.
// Any number of threads may allocate at once; a node is returned by pushing
// it back onto the free stack. A new node is allocated only when the stack
// is empty.
#include "Runtime/Allocator/MemoryManager.h"

class AtomicStack;
struct AtomicNode;

class NodePool
{
public:
    enum { kNodeSize = 32, kNodeAlignment = 16 };

    // Creates the free stack with initialCount fresh nodes on it.
    NodePool(int initialCount, MemoryLabel label);
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A free node, or a new one under the label; null only when out of memory.
    AtomicNode* Allocate();
    // Users return nodes here (AtomicStack::Push).
    AtomicStack* GetFreeStack() const { return m_FreeStack; }
    // Frees every node on the free stack and the stack. Nodes still held by
    // users must be returned first.
    void Destroy();

private:
    AtomicNode* NewNode();

    AtomicStack* m_FreeStack;
    MemoryLabel m_Label;
};
