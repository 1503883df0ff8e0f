/*
 * Serves nodes from the free stack and turns to the labelled heap when a pop finds nothing, so the
 * pool grows with demand and gives memory back in Destroy.
 */
#include "Runtime/Threads/NodePool.h"

#include <new>

#include "Runtime/Threads/AtomicStack.h"

NodePool::NodePool(int initialCount, MemoryLabel label)
    : m_FreeStack(CreateAtomicStack())
    , m_Label(label)
{
    for (int i = 0; i < initialCount; ++i)
        if (AtomicNode* node = NewNode())
            m_FreeStack->Push(node);
}

AtomicNode* NodePool::NewNode()
{
    void* memory = MallocWithLabel(kNodeSize, kNodeAlignment, m_Label, kAllocateDefault, "", __LINE__);
    return memory != nullptr ? new (memory) AtomicNode() : nullptr;
}

AtomicNode* NodePool::Allocate()
{
    AtomicNode* node = m_FreeStack->Pop();
    return node != nullptr ? node : NewNode();
}

void NodePool::Destroy()
{
    if (m_FreeStack == nullptr)
        return;
    // Nodes are freed before the stack that links them; the null set below makes a second call
    // return at once.
    while (AtomicNode* node = m_FreeStack->Pop())
        FreeWithLabel(node, m_Label);
    DestroyAtomicStack(m_FreeStack);
    m_FreeStack = nullptr;
}
