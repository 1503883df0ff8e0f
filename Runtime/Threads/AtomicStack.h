#pragma once
// Lock-free LIFO of AtomicNode records over one {top, tag} pair. Any number of
// threads may push and pop at once. Popped nodes belong to the caller and
// may be pushed again at once; they must not be freed while other threads
// still use the stack (a racing pop may read a stale node's link).
#include "Runtime/Threads/AtomicPair.h"

class AtomicStack
{
public:
    bool IsEmpty() const { return AtomicPairLoadPointer(&m_Top) == nullptr; }
    void Push(AtomicNode* node) { PushAll(node, node); }
    // Pushes a chain the caller already linked from first to last; first
    // becomes the top.
    void PushAll(AtomicNode* first, AtomicNode* last);
    AtomicNode* Pop(); // null when empty
    // Takes the whole chain (its first node, or null); the tag advances even
    // when the stack was empty.
    AtomicNode* PopAll();

    uint64_t GetTag() const { return AtomicPairLoadTag(&m_Top); }

private:
    AtomicPair m_Top;
};

// Allocated with the "Thread" label on a cache line of its own, cleared to {null, 0}.
AtomicStack* CreateAtomicStack();
// Frees the stack head only; nodes still on it are not touched.
void DestroyAtomicStack(AtomicStack* stack);
