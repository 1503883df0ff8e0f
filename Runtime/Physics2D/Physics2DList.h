#pragma once
// An intrusive doubly linked list of the manager's component lists: each
// element embeds its node, so linking never allocates and an element can
// unlink itself in constant time. Main thread only.

template<class T>
struct Physics2DListNode
{
    Physics2DListNode* next = nullptr;
    Physics2DListNode* previous = nullptr;
    T* owner = nullptr;

    bool IsInList() const { return next != nullptr; }
    void Unlink()
    {
        if (next == nullptr)
            return;
        next->previous = previous;
        previous->next = next;
        next = previous = nullptr;
    }
};

template<class T>
class Physics2DList
{
public:
    typedef Physics2DListNode<T> Node;

    Physics2DList() { m_Root.next = m_Root.previous = &m_Root; }
    ~Physics2DList() { Clear(); }
    Physics2DList(const Physics2DList&) = delete;
    Physics2DList& operator=(const Physics2DList&) = delete;

    bool IsEmpty() const { return m_Root.next == &m_Root; }
    Node* First() { return m_Root.next; }
    Node* End() { return &m_Root; }

    void PushFront(Node& node)
    {
        node.Unlink();
        node.next = m_Root.next;
        node.previous = &m_Root;
        m_Root.next->previous = &node;
        m_Root.next = &node;
    }
    void PushBack(Node& node)
    {
        node.Unlink();
        node.next = &m_Root;
        node.previous = m_Root.previous;
        m_Root.previous->next = &node;
        m_Root.previous = &node;
    }
    // Unlinks every node.
    void Clear()
    {
        while (!IsEmpty())
            m_Root.next->Unlink();
    }

private:
    Node m_Root;
};
