/*
 * Gathers strongly referenced objects by running the remap back end over each one with the functor
 * as callback. Calls made during a visit only queue objects; the outermost call drains the queue.
 */
#include "Runtime/BaseClasses/ReferenceCollector.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"

InstanceID IDCollectorFunctor::GenerateInstanceID(InstanceID instanceID, FieldMetaFlags flags)
{
    if (!(flags & StrongReferenceFlag))
        return instanceID;
    Object* object = DereferenceInstanceID(instanceID);
    if (object == nullptr)
        return instanceID;
    // Inserting before queueing ends cycles: with A to B to A, the second A is already in the set.
    if (!m_Set->insert(instanceID).second)
        return instanceID;
    m_Pending.push_back(object);
    if (m_Draining)
        return instanceID;

    m_Draining = true;
    while (!m_Pending.empty())
    {
        Object* next = m_Pending.back();
        m_Pending.pop_back();
        RemapTransfer transfer(kNoTransferOptions, *this, false);
        next->TransferRemap(transfer);
    }
    m_Draining = false;
    return instanceID;
}

void CollectReferencedIDs(Object* object, InstanceIDSet& set)
{
    if (object == nullptr)
        return;
    IDCollectorFunctor functor(set);
    functor.GenerateInstanceID(object->GetInstanceID(), StrongReferenceFlag);
}
