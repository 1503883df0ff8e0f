/*
 * Implements the behaviour update passes on intrusive circular lists, one main and one pending
 * list per execution order. Registration appends a behaviour's node to a pending list, and
 * CommonUpdate merges those lists and calls one member function on each node it walks.
 * Unregistering is just unlinking the node, which works in whichever list holds it, even during a
 * pass. The four managers are globals that must be created before the getters are used.
 */
#include "Runtime/Behaviours/BehaviourManager.h"

#include "Runtime/Behaviours/Behaviour.h"

namespace
{
// A sentinel links to itself when empty.
void MakeEmpty(BehaviourListNode& head)
{
    head.next = &head;
    head.previous = &head;
}

bool IsEmpty(const BehaviourListNode& head)
{
    return head.next == &head;
}

// The node must be unlinked already, because its old links are overwritten without repairing its
// former neighbours. An empty head is its own tail, so it needs no special case.
void Append(BehaviourListNode& head, BehaviourListNode& node)
{
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

// Moves every node of source, in order, to the end of destination.
void SpliceToEnd(BehaviourListNode& source, BehaviourListNode& destination)
{
    // Without this return, first and last would be the source head itself, and it would be linked
    // into the destination.
    if (IsEmpty(source))
        return;
    BehaviourListNode* first = source.next;
    BehaviourListNode* last = source.previous;
    first->previous = destination.previous;
    destination.previous->next = first;
    last->next = &destination;
    destination.previous = last;
    MakeEmpty(source);
}

// Clears the links of every listed node so no behaviour keeps pointers into
// a head that is about to be freed.
void DetachAll(BehaviourListNode& head)
{
    for (BehaviourListNode* node = head.next; node != &head;)
    {
        // The successor is saved first, as clearing the node's links would end the walk.
        BehaviourListNode* next = node->next;
        node->next = nullptr;
        node->previous = nullptr;
        node = next;
    }
    head.next = nullptr;
    head.previous = nullptr;
}

BehaviourManager* gBehaviourManager = nullptr;
FixedBehaviourManager* gFixedBehaviourManager = nullptr;
LateBehaviourManager* gLateBehaviourManager = nullptr;
UpdateManager* gUpdateManager = nullptr;

template<class T>
void CreateManager(T*& manager)
{
    if (manager == nullptr)
        manager = VELMO_NEW(T, kMemBaseObject)();
}

template<class T>
void DestroyManager(T*& manager)
{
    VELMO_DELETE(manager, kMemBaseObject);
    manager = nullptr;
}
}

struct BaseBehaviourManager::OrderLists
{
    OrderLists()
    {
        MakeEmpty(main);
        MakeEmpty(pending);
    }
    // Runs before the heads are destroyed. Their own destructors would unlink only the heads and
    // leave the remaining nodes joined to each other.
    ~OrderLists()
    {
        DetachAll(main);
        DetachAll(pending);
    }
    BehaviourListNode main;
    BehaviourListNode pending;
};

void BehaviourListNode::Unlink()
{
    if (next == nullptr)
        return;
    // The neighbours are enough, so the list need not be known. For a sole node both are the head,
    // which ends up linked to itself, that is, empty.
    previous->next = next;
    next->previous = previous;
    next = nullptr;
    previous = nullptr;
}

BaseBehaviourManager::~BaseBehaviourManager() = default;

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    auto found = m_Lists.find(executionOrder);
    if (found == m_Lists.end())
        found = m_Lists.emplace(executionOrder, MakeUniqueLabelled<OrderLists>(kMemBaseObject)).first;
    // Keeps a node in one list at a time, so registering again moves it, for example from order 0
    // to order 5, and does not duplicate it.
    node.Unlink();
    Append(found->second->pending, node);
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*method)())
{
    // All orders are merged before the first call. Otherwise a behaviour registered at order 5 by
    // a call at order 0 would already run in this pass.
    for (auto& entry : m_Lists)
        SpliceToEnd(entry.second->pending, entry.second->main);

    // Orders first used during the pass are inserted into the map; that
    // keeps the iterator valid and their lists only hold pending nodes.
    for (auto& entry : m_Lists)
    {
        BehaviourListNode& main = entry.second->main;
        BehaviourListNode walk;
        MakeEmpty(walk);
        SpliceToEnd(main, walk);
        while (!IsEmpty(walk))
        {
            // Unregistering during a call unlinks the node from wherever it
            // is now: from the walk it is skipped, from the main list it is gone.
            BehaviourListNode* node = walk.next;
            // The node returns to the main list before its call and is not touched afterwards, so
            // the call may destroy its own behaviour. With A, B, C walking, if A disables B, B
            // leaves the walk and C comes next.
            node->Unlink();
            Append(main, *node);
            (node->behaviour->*method)();
        }
        // The walk is empty and links to itself here; null links make its destructor's Unlink
        // return at once.
        walk.next = nullptr;
        walk.previous = nullptr;
    }
}

void BehaviourManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

void FixedBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::FixedUpdate);
}

void LateBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::LateUpdate);
}

void UpdateManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

BehaviourManager& GetBehaviourManager()
{
    return *gBehaviourManager;
}

FixedBehaviourManager& GetFixedBehaviourManager()
{
    return *gFixedBehaviourManager;
}

LateBehaviourManager& GetLateBehaviourManager()
{
    return *gLateBehaviourManager;
}

UpdateManager& GetUpdateManager()
{
    return *gUpdateManager;
}

void CreateBehaviourManagers()
{
    CreateManager(gBehaviourManager);
    CreateManager(gFixedBehaviourManager);
    CreateManager(gLateBehaviourManager);
    CreateManager(gUpdateManager);
}

// Destroys in reverse order of creation. Each pointer is reset to null, so the frame-loop calls do
// nothing and the managers can be created again.
void DestroyBehaviourManagers()
{
    DestroyManager(gUpdateManager);
    DestroyManager(gLateBehaviourManager);
    DestroyManager(gFixedBehaviourManager);
    DestroyManager(gBehaviourManager);
}

void CallBehaviourUpdate()
{
    if (gBehaviourManager != nullptr)
        gBehaviourManager->Update();
}

void CallFixedBehaviourUpdate()
{
    if (gFixedBehaviourManager != nullptr)
        gFixedBehaviourManager->Update();
}

void CallLateBehaviourUpdate()
{
    if (gLateBehaviourManager != nullptr)
        gLateBehaviourManager->Update();
}

void CallUpdateManagerUpdate()
{
    if (gUpdateManager != nullptr)
        gUpdateManager->Update();
}
