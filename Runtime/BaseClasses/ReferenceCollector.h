#pragma once
// Collecting the objects an object depends on: every object reachable from it
// through persistent pointers of fields flagged StrongReferenceFlag.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/RemapTransfer.h"

class Object;

typedef core_set<InstanceID, kMemSerialization> InstanceIDSet;

// The functor the remap back end calls for each pointer: answers the ID
// unchanged and, for a strong reference to a live or loadable object not yet
// in the set, adds it and visits its own pointers.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(InstanceIDSet& set) : m_Set(&set) {}
    InstanceID GenerateInstanceID(InstanceID instanceID, FieldMetaFlags flags) override;

private:
    InstanceIDSet* m_Set;
    // Objects found but not yet visited: a work list instead of recursion, so
    // long chains of references cannot exhaust the stack.
    dynamic_array<Object*, kMemTempAlloc> m_Pending;
    bool m_Draining = false;
};

// Adds the object and everything reachable from it through strong references
// to the set. Cycles end because each object is visited once.
void CollectReferencedIDs(Object* object, InstanceIDSet& set);
