#pragma once
// Animator controllers: RuntimeAnimatorController (class 93, abstract), what
// the animation runtime talks to, and AnimatorController (class 91), which
// owns the controller constant data in its chained allocator, the clips it
// plays, the text of its name hashes and its state-machine behaviours. Two
// user lists link a controller to the objects that play it and to its
// clips, so a changed clip reaches every animator that plays it.
#include <cstdint>
#include <map>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Animation/UserList.h"
#include "Runtime/Animator/ControllerConstant.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"

class AnimationClip;
class ScriptBehaviour;
struct MessageData;

namespace kinetra
{
struct ClipBindingSet;
}

typedef dynamic_array<PPtr<AnimationClip>, kMemDynamicArray> AnimationClipVector;

// A controller's clip replacements: the first pair naming a clip (by
// instance ID) replaces it when its replacement resolves.
struct AnimationClipOverride
{
    InstanceID m_OriginalClip = 0;
    PPtr<AnimationClip> m_Replacement;
};
struct AnimationClipOverrides
{
    uint32_t m_Count = 0;
    const AnimationClipOverride* m_Pairs = nullptr;
};

struct StateKey
{
    uint32_t m_StateID = 0;
    int32_t m_LayerIndex = -1;
    bool operator<(const StateKey& other) const
    {
        return m_StateID != other.m_StateID ? m_StateID < other.m_StateID : m_LayerIndex < other.m_LayerIndex;
    }
    DECLARE_SERIALIZE(StateKey)
    static constexpr bool kMightContainPPtr = false;
};

struct StateRange
{
    uint32_t m_StartIndex = 0;
    uint32_t m_Count = 0;
    DECLARE_SERIALIZE(StateRange)
    static constexpr bool kMightContainPPtr = false;
};

// Which behaviours belong to which state. The ranges are kept sorted by key
// (equal keys in stored order) so they can be searched by lower bound.
struct StateMachineBehaviourVectorDescription
{
    typedef std::multimap<StateKey, StateRange> Ranges;
    Ranges m_StateMachineBehaviourRanges;
    dynamic_array<uint32_t, kMemDynamicArray> m_StateMachineBehaviourIndices;
    DECLARE_SERIALIZE(StateMachineBehaviourVectorDescription)
    static constexpr bool kMightContainPPtr = false;
};

class RuntimeAnimatorController : public NamedObject
{
    VELMO_OBJECT_CLASS(RuntimeAnimatorController, NamedObject, kClassRuntimeAnimatorController, true);

    explicit RuntimeAnimatorController(MemoryLabel label);

    // Tells the users, then clears the clip links, then the users.
    void CleanupBeforeDestroy() override;

    virtual const kinetra::ControllerConstant* GetControllerConstant() const = 0;
    virtual const kinetra::ClipBindingSet* GetClipBindings() const = 0;
    virtual const AnimationClipVector& GetAnimationClips() const = 0;
    // The text of a name hash, or "" when the controller does not know it.
    virtual core_string StringFromID(uint32_t id) const = 0;
    virtual const dynamic_array<PPtr<ScriptBehaviour>, kMemDynamicArray>& GetStateMachineBehaviours() const = 0;
    virtual const StateMachineBehaviourVectorDescription& GetBehaviourVectorDescription() const = 0;
    // No controller of this system replaces clips.
    virtual const AnimationClipOverrides* GetClipOverrides() const { return nullptr; }
    // Relinks the clip-links list to every clip that resolves.
    virtual void RebuildClipUsers();
    virtual AnimationClipVector CopyAnimationClips() const = 0;

    UserList& GetUsers() { return m_Users; }
    UserList& GetClipLinks() { return m_ClipLinks; }
    // Links a player's list to this controller's users.
    void AddUser(UserList& user) { UserList::AddUser(m_Users, user); }

protected:
    UserList m_Users;
    UserList m_ClipLinks;
};

class AnimatorController final : public RuntimeAnimatorController
{
    VELMO_OBJECT_CLASS(AnimatorController, RuntimeAnimatorController, kClassAnimatorController, false);

    explicit AnimatorController(MemoryLabel label);
    ~AnimatorController() override;

    void CleanupBeforeDestroy() override;
    // Builds the clip links and bindings once, when there is constant data.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override {}

    const kinetra::ControllerConstant* GetControllerConstant() const override { return m_Controller; }
    const kinetra::ClipBindingSet* GetClipBindings() const override { return m_ClipBindings; }
    const AnimationClipVector& GetAnimationClips() const override { return m_AnimationClips; }
    core_string StringFromID(uint32_t id) const override;
    const dynamic_array<PPtr<ScriptBehaviour>, kMemDynamicArray>& GetStateMachineBehaviours() const override
    {
        return m_StateMachineBehaviours;
    }
    const StateMachineBehaviourVectorDescription& GetBehaviourVectorDescription() const override
    {
        return m_StateMachineBehaviourVectorDescription;
    }
    AnimationClipVector CopyAnimationClips() const override { return m_AnimationClips; }

    // Editing, for builders and tools: the constant is adopted (it must live
    // in GetAllocator()), and the size is what it was built in.
    kinetra::memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    void SetControllerConstant(kinetra::ControllerConstant* constant, uint32_t size);
    uint32_t GetControllerSize() const { return m_ControllerSize; }
    AnimationClipVector& GetAnimationClips() { return m_AnimationClips; }
    std::map<uint32_t, core_string>& GetTOS() { return m_TOS; }
    StateMachineBehaviourVectorDescription& GetBehaviourVectorDescription() { return m_StateMachineBehaviourVectorDescription; }
    dynamic_array<PPtr<ScriptBehaviour>, kMemDynamicArray>& GetStateMachineBehaviours() { return m_StateMachineBehaviours; }

    // Both message handlers: clip changed or deleted.
    static void OnClipModified(Object* receiver, int messageIndex, MessageData& data);

private:
    template<class TransferFunction>
    void TransferConstant(TransferFunction& transfer);
    void RefuseConstant(const char* reason);
    void ReleaseConstant();

    AnimationClipVector m_AnimationClips;
    kinetra::memory::ChainedAllocator m_Allocator;
    kinetra::ControllerConstant* m_Controller = nullptr;
    uint32_t m_ControllerSize = 0;
    kinetra::ClipBindingSet* m_ClipBindings = nullptr;
    std::map<uint32_t, core_string> m_TOS;
    StateMachineBehaviourVectorDescription m_StateMachineBehaviourVectorDescription;
    dynamic_array<PPtr<ScriptBehaviour>, kMemDynamicArray> m_StateMachineBehaviours;
};

void RegisterAnimatorControllerClassCallbacks();
