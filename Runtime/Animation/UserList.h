#pragma once
// Mutual links between objects that use each other (a motion and the
// animator-side objects that play it): each side keeps an entry per partner
// with the index of its back link, so either side can unlink in O(1).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class Object;
struct EngineMessage;

class UserList
{
public:
    explicit UserList(Object* owner) : m_Owner(owner) {}
    ~UserList() { Clear(); }
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    // Links a and b to each other.
    static void AddUser(UserList& a, UserList& b);
    // Removes every link from both sides.
    void Clear();
    // Delivers the message to the owner of every linked list, last entry
    // first; links removed during the walk are tolerated.
    void SendMessage(const EngineMessage& message);

    Object* GetOwner() const { return m_Owner; }
    size_t GetUserCount() const { return m_Entries.size(); }

private:
    struct Entry
    {
        UserList* partner;
        uint32_t backIndex;
    };
    void RemoveAt(size_t index);

    Object* m_Owner;
    dynamic_array<Entry, kMemDynamicArray> m_Entries;
};
