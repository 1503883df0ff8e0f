#pragma once
// The behaviour update managers. Each keeps, per execution order (ascending),
// a main list that a pass walks and a pending list of behaviours registered
// since the last pass. A pass first moves every pending list onto the end of
// its main list, then walks each main list through a temporary list, so a
// behaviour may enable, disable, add or destroy behaviours from inside its own
// call: one unregistered before its turn is skipped, one registered during the
// pass is first called in the next pass.
//
// Four managers exist from the Behaviour class's initialisation to its
// clean-up: BehaviourManager (Update), FixedBehaviourManager (FixedUpdate),
// LateBehaviourManager (LateUpdate) and UpdateManager (Update; nobody
// registers with it in this program). Main thread only, no locks.
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StlAllocator.h"

class Behaviour;

// A behaviour's place in one manager. Behaviours own one node per manager
// they can join, so registering and unregistering never allocate. Lists are
// circular and doubly linked around a sentinel; an unlinked node has null links.
struct BehaviourListNode
{
    BehaviourListNode* previous = nullptr;
    BehaviourListNode* next = nullptr;
    Behaviour* behaviour = nullptr;

    explicit BehaviourListNode(Behaviour* owner = nullptr) : behaviour(owner) {}
    ~BehaviourListNode() { Unlink(); }
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    bool IsLinked() const { return next != nullptr; }
    // Leaves whatever list holds it; nothing when unlinked. This is how a
    // behaviour unregisters (there is no manager operation for it).
    void Unlink();
};

class BaseBehaviourManager
{
public:
    BaseBehaviourManager() = default;
    // Unlinks every node still registered, then frees the list heads.
    virtual ~BaseBehaviourManager();
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;

    // Takes the node out of any list and appends it to the pending list of
    // its execution order; it is first called in the next pass. Only the
    // first use of an execution order allocates.
    void AddBehaviour(BehaviourListNode& node, int executionOrder);

    // One pass: calls the manager's operation on every registered behaviour.
    virtual void Update() = 0;

protected:
    // The walk every manager shares; only the called method differs.
    void CommonUpdate(void (Behaviour::*method)());

private:
    struct OrderLists;
    core_map<int, UniqueLabelledPtr<OrderLists>, kMemBaseObject> m_Lists;
};

class BehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override;
};

class FixedBehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override;
};

class LateBehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override;
};

class UpdateManager final : public BaseBehaviourManager
{
public:
    void Update() override;
};

// The managers; valid between CreateBehaviourManagers and
// DestroyBehaviourManagers (the Behaviour class callbacks).
BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();
UpdateManager& GetUpdateManager();

// Creates the four managers in order when they do not exist yet.
void CreateBehaviourManagers();
void DestroyBehaviourManagers();

// Frame-loop entry points: one pass of the named manager; nothing while the
// managers do not exist.
void CallBehaviourUpdate();
void CallFixedBehaviourUpdate();
void CallLateBehaviourUpdate();
void CallUpdateManagerUpdate();
