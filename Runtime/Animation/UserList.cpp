#include "Runtime/Animation/UserList.h"

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Object.h"

void UserList::AddUser(UserList& a, UserList& b)
{
    a.m_Entries.push_back(Entry{&b, uint32_t(b.m_Entries.size())});
    b.m_Entries.push_back(Entry{&a, uint32_t(a.m_Entries.size() - 1)});
}

// Swaps the last entry into the hole and fixes its partner's back link.
void UserList::RemoveAt(size_t index)
{
    const size_t last = m_Entries.size() - 1;
    if (index != last)
    {
        m_Entries[index] = m_Entries[last];
        Entry& moved = m_Entries[index];
        moved.partner->m_Entries[moved.backIndex].backIndex = uint32_t(index);
    }
    m_Entries.pop_back();
}

void UserList::Clear()
{
    while (!m_Entries.empty())
    {
        const Entry entry = m_Entries.back();
        entry.partner->RemoveAt(entry.backIndex);
        m_Entries.pop_back();
    }
    m_Entries.clear();
    m_Entries.shrink_to_fit();
}

void UserList::SendMessage(const EngineMessage& message)
{
    for (size_t i = m_Entries.size(); i-- > 0;)
    {
        if (i >= m_Entries.size())
            continue;
        Object* receiver = m_Entries[i].partner->m_Owner;
        if (receiver == nullptr)
            continue;
        MessageData data;
        SendEngineMessageToComponent(receiver, message, data);
    }
}
