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
    // Recipients may unlink themselves or others while they are told: the
    // walk goes over a snapshot, last entry first, and skips partners that
    // are no longer linked, so each remaining link is visited once.
    dynamic_array<UserList*, kMemTempAlloc> partners;
    partners.reserve(m_Entries.size());
    for (size_t i = m_Entries.size(); i-- > 0;)
        partners.push_back(m_Entries[i].partner);
    for (size_t k = 0; k < partners.size(); ++k)
    {
        UserList* partner = partners[k];
        size_t linked = 0, pending = 0;
        for (const Entry& entry : m_Entries)
            linked += entry.partner == partner ? 1 : 0;
        for (size_t later = k; later < partners.size(); ++later)
            pending += partners[later] == partner ? 1 : 0;
        // A partner linked twice is told twice, unless a link went away.
        if (linked < pending)
            continue;
        Object* receiver = partner->m_Owner;
        if (receiver == nullptr)
            continue;
        MessageData data;
        SendEngineMessageToComponent(receiver, message, data);
    }
}
