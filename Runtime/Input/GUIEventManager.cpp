/*
 * Holds waiting input events in arrival order and provides the one shared queue. Writers append
 * with Push, which filters by type; readers either take the front with Pop or inspect events in
 * place and remove a chosen one by index.
 */
#include "Runtime/Input/GUIEventManager.h"

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/Assert.h"

namespace
{
StaticObjectHolder<GUIEventManager> s_Queue(kMemInput, 16);

int RegisterQueue()
{
    RegisterStaticObject(s_Queue, "", "GUIEventManager", StaticObjectHolderBase::kCreateOnInitialize, 0);
    return 0;
}
const int s_Registered = RegisterQueue();
}

InputEvent InputEvent::Cleared(int displayIndex)
{
    InputEvent event;
    event.type = kIgnore;
    event.displayIndex = displayIndex;
    return event;
}

void GUIEventManager::Push(const InputEvent& event)
{
    if (event.type == InputEvent::kIgnore || event.type == InputEvent::kDropped16)
        return;
    m_Events.push_back(event);
}

bool GUIEventManager::Pop(InputEvent& out)
{
    if (m_Events.empty())
        return false;
    // The move must precede pop_front, which destroys the front element.
    out = std::move(m_Events.front());
    m_Events.pop_front();
    return true;
}

const InputEvent& GUIEventManager::GetAt(int index) const
{
    VELMO_ASSERT(index >= 0 && index < GetCount());
    return m_Events[static_cast<size_t>(index)];
}

void GUIEventManager::RemoveAt(int index)
{
    VELMO_ASSERT(index >= 0 && index < GetCount());
    if (index < 0 || index >= GetCount())
        return;
    m_Events.erase(m_Events.begin() + index);
}

// Searches from the back, so the first match is the newest. The pointer refers into the queue:
// copy the event before calling RemoveAt, Pop or Clear.
const InputEvent* GUIEventManager::FindLastForDisplay(int displayIndex) const
{
    for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it)
    {
        if (it->displayIndex == displayIndex)
            return &*it;
    }
    return nullptr;
}

void GUIEventManager::Clear()
{
    m_Events.clear();
}

GUIEventManager& GetGUIEventQueue()
{
    (void)s_Registered;
    s_Queue.Create();
    return *s_Queue.Get();
}
