/*
 * Implements the state an object carries: a packed header word, a link to a scripting wrapper and
 * a singly linked list of event callbacks. Setters mask the header so that changing one field
 * leaves its neighbours intact. The scripting side is reached only through a table of hooks, each
 * tested for null before its call. A new object has instance ID 0 and is given its ID and its
 * place in the object map in a separate step.
 */
#include "Runtime/BaseClasses/Object.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectEventsInternal.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"

namespace
{
ObjectScriptingHooks gScriptingHooks = {};
}

void SetObjectScriptingHooks(const ObjectScriptingHooks& hooks)
{
    gScriptingHooks = hooks;
}

const ObjectScriptingHooks& GetObjectScriptingHooks()
{
    return gScriptingHooks;
}

// The label is cut to its header bits and the rest of the word starts at 0, so a new object is not
// persistent and has no hide flags.
Object::Object(MemoryLabel label)
    : m_InstanceID(0)
    , m_Header(static_cast<uint32_t>(label) & kObjectLabelMask)
    , m_EventList(nullptr)
    , m_ScriptHandle(0)
    , m_ScriptObject(nullptr)
{
    // The class bits stay 0 here; registration writes them from
    // GetClassIDVirtual once the whole object is constructed.
}

// The callback list and script handle are not released here; ReleaseEventCallbacks and
// SetScriptObject(nullptr) do that.
Object::~Object()
{
}

void Object::SetHideFlags(int flags)
{
    // Flags are masked before the shift, so stray bits in the argument cannot spill into other
    // header fields.
    m_Header = (m_Header & ~kObjectHideFlagsMask) | ((static_cast<uint32_t>(flags) & kHideFlagsAll) << kObjectHideFlagsShift);
}

void Object::SetIsPersistent(bool persistent)
{
    if (persistent)
        m_Header |= kObjectPersistentBit;
    else
        m_Header &= ~kObjectPersistentBit;
}

void Object::SetClassIDInternal(ClassID classID)
{
    m_Header = (m_Header & ~kObjectClassIDMask) | ((static_cast<uint32_t>(classID) << kObjectClassIDShift) & kObjectClassIDMask);
}

const char* Object::GetClassName() const
{
    return GetClassNameByID(GetClassID());
}

void Object::SetScriptObject(ScriptingObject* scriptObject)
{
    if (m_ScriptObject != nullptr)
    {
        // Replacing or detaching: the old wrapper must not keep pointing here,
        // and its handle would otherwise leak.
        if (scriptObject == nullptr && gScriptingHooks.clearCachedPtr != nullptr)
            gScriptingHooks.clearCachedPtr(m_ScriptObject);
        if (gScriptingHooks.freeHandle != nullptr)
            gScriptingHooks.freeHandle(static_cast<uint32_t>(m_ScriptHandle));
        m_ScriptHandle = 0;
        m_ScriptObject = nullptr;
    }
    if (scriptObject != nullptr)
    {
        // Without a createHandle hook the wrapper is still stored, with handle 0.
        m_ScriptHandle = gScriptingHooks.createHandle != nullptr ? gScriptingHooks.createHandle(scriptObject) : 0;
        m_ScriptObject = scriptObject;
    }
}

void Object::AddEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    if (object == nullptr || callback == nullptr)
        return;
    EventCallbackNode* node = AllocateEventCallbackNode();
    if (node == nullptr)
        return; // out of memory, already reported by the allocator
    node->userData = userData;
    node->callback = callback;
    // New nodes go to the front, so the latest callback runs first. Duplicates are not filtered: a
    // pair added twice runs twice and needs two removals.
    node->next = object->m_EventList;
    object->m_EventList = node;
}

void Object::RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    if (object == nullptr)
        return;
    // Walking the links rather than the nodes lets the head be unlinked like any other node. Only
    // the first match goes, which is the one added last.
    for (EventCallbackNode** link = &object->m_EventList; *link != nullptr; link = &(*link)->next)
    {
        EventCallbackNode* node = *link;
        if (node->callback == callback && node->userData == userData)
        {
            *link = node->next;
            FreeEventCallbackNode(node);
            return;
        }
    }
}

bool Object::HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData)
{
    if (object == nullptr)
        return false;
    for (const EventCallbackNode* node = object->m_EventList; node != nullptr; node = node->next)
    {
        if (node->callback == callback && node->userData == userData)
            return true;
    }
    return false;
}

void Object::InvokeEventCallbacks(Object* object, int eventKind)
{
    if (object == nullptr)
        return;
    // A callback added during this walk goes in front of the list and is not run until the next
    // invocation.
    EventCallbackNode* node = object->m_EventList;
    while (node != nullptr)
    {
        // Read the successor first: the callback may remove its own node.
        EventCallbackNode* next = node->next;
        node->callback(node->userData, object, eventKind);
        node = next;
    }
}

// Frees the nodes without calling them. The list is detached first, so the object no longer refers
// to nodes being freed.
void Object::ReleaseEventCallbacks()
{
    EventCallbackNode* node = m_EventList;
    m_EventList = nullptr;
    while (node != nullptr)
    {
        EventCallbackNode* next = node->next;
        FreeEventCallbackNode(node);
        node = next;
    }
}

Object* Object::AssignRuntimeInstanceID(Object* object)
{
    // One lock spans drawing the ID and registering, as RegisterObjectUnlocked leaves locking to
    // its caller. The ID is set first so that the object is registered under it.
    ObjectMapAutoLock lock;
    object->SetInstanceIDInternal(GetNextRuntimeInstanceID());
    RegisterObjectUnlocked(object);
    return object;
}

// Object has no serialized fields of its own, so its transfers do nothing.
void Object::TransferWrite(WriteTransfer&) {}
void Object::TransferRead(ReadTransfer&) {}
void Object::TransferRemap(RemapTransfer&) {}
void Object::TransferTypeTree(TypeTreeTransfer&) {}
void Object::TransferReadSwapped(ReadSwappedTransfer&) {}
void Object::TransferSafeRead(SafeReadTransfer&) {}
