/*
 * Replaces the whole {top, tag} pair in a single compare-and-swap. Each operation builds the new
 * pair from the one it last saw and, on failure, retries from the pair the swap found. Every
 * successful swap raises the tag, so a top that left and came back is not mistaken for an
 * unchanged one.
 */
#include "Runtime/Threads/AtomicStack.h"

#include <new>

#include "Runtime/Allocator/MemoryManager.h"

using namespace AtomicPairDetail;

void AtomicStack::PushAll(AtomicNode* first, AtomicNode* last)
{
    Bits seen = Pack(AtomicPairLoadPointer(&m_Top), AtomicPairLoadTag(&m_Top));
    for (;;)
    {
        // Redone on each pass because the top may have changed, and done before the swap because
        // the chain can be popped as soon as that succeeds.
        AtomicNodeSetNext(last, static_cast<AtomicNode*>(UnpackPointer(seen)));
        Bits found = CompareSwap(&m_Top, seen, Pack(first, UnpackTag(seen) + 1));
        if (found == seen)
            return;
        seen = found;
    }
}

AtomicNode* AtomicStack::Pop()
{
    // The halves may be read torn; the compare-and-swap then fails and
    // answers the real pair.
    uint64_t tag = AtomicPairLoadTag(&m_Top);
    Bits seen = Pack(AtomicPairLoadPointer(&m_Top), tag);
    for (;;)
    {
        AtomicNode* top = static_cast<AtomicNode*>(UnpackPointer(seen));
        if (top == nullptr)
            return nullptr;
        AtomicNode* next = AtomicNodeGetNext(top);
        // Suppose {A, 5} was seen with A linked to B, and others pop A, pop B and push A: the pair
        // is now {A, 8}, so this swap fails instead of making B the top.
        Bits found = CompareSwap(&m_Top, seen, Pack(next, UnpackTag(seen) + 1));
        if (found == seen)
            return top;
        seen = found;
    }
}

AtomicNode* AtomicStack::PopAll()
{
    Bits seen = Pack(AtomicPairLoadPointer(&m_Top), AtomicPairLoadTag(&m_Top));
    for (;;)
    {
        Bits found = CompareSwap(&m_Top, seen, Pack(nullptr, UnpackTag(seen) + 1));
        if (found == seen)
            return static_cast<AtomicNode*>(UnpackPointer(seen));
        seen = found;
    }
}

AtomicStack* CreateAtomicStack()
{
    void* memory = NewWithLabel(sizeof(AtomicStack), kMemThread, kAtomicHeadAlignment, "", __LINE__);
    AtomicStack* stack = new (memory) AtomicStack();
    return stack;
}

void DestroyAtomicStack(AtomicStack* stack)
{
    if (stack == nullptr)
        return;
    stack->~AtomicStack();
    DeleteWithLabel(stack, kMemThread);
}
