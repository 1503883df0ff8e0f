/*
 * Holds a controller's constant data, clips, name texts and behaviour tables, and reads or writes
 * them through Transfer. A read first drops the old constant, fills a new one in the controller's
 * own chained allocator, then validates it against the clips just read; a constant that fails is
 * released again. InitializeAfterLoad comes next: it links the clips and builds the clip bindings
 * in the same allocator, so one Reset frees constant and bindings together. Clip messages arrive
 * through m_ClipLinks and go on to the players in m_Users.
 */
#include "Runtime/Animator/AnimatorController.h"

#include <algorithm>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"

template<class TransferFunction>
void StateKey::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_StateID);
    TRANSFER(m_LayerIndex);
}

template<class TransferFunction>
void StateRange::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_StartIndex);
    TRANSFER(m_Count);
}

template<class TransferFunction>
void StateMachineBehaviourVectorDescription::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_StateMachineBehaviourRanges);
    TRANSFER(m_StateMachineBehaviourIndices);
}

RuntimeAnimatorController::RuntimeAnimatorController(MemoryLabel label)
    : NamedObject(label), m_Users(this), m_ClipLinks(this)
{
}

void RuntimeAnimatorController::CleanupBeforeDestroy()
{
    // The message has to go out while m_Users still holds its entries. For an AnimatorController
    // the constant is already released at this point, so a user that asks for it on this message
    // gets null.
    m_Users.SendMessage(kOnDidModifyAnimatorController);
    m_ClipLinks.Clear();
    m_Users.Clear();
    Super::CleanupBeforeDestroy();
}

void RuntimeAnimatorController::RebuildClipUsers()
{
    const AnimationClipVector clips = CopyAnimationClips();
    // Clearing before relinking keeps a second call from adding to the links of the first. Clips
    // that do not resolve are passed over and get no link.
    m_ClipLinks.Clear();
    for (const PPtr<AnimationClip>& reference : clips)
    {
        if (AnimationClip* clip = reference.Get())
            clip->AddUser(m_ClipLinks);
    }
}

template<class TransferFunction>
void RuntimeAnimatorController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

AnimatorController::AnimatorController(MemoryLabel label)
    : RuntimeAnimatorController(label), m_Allocator(kinetra::memory::ChainedAllocator::kDefaultBlockSize)
{
}

AnimatorController::~AnimatorController()
{
    m_StateMachineBehaviours.clear();
    m_StateMachineBehaviourVectorDescription = StateMachineBehaviourVectorDescription();
    m_TOS.clear();
    ReleaseConstant();
}

void AnimatorController::ReleaseConstant()
{
    // The constant and the bindings live in the allocator.
    m_ClipBindings = nullptr;
    m_Controller = nullptr;
    // Constant and bindings are given back as a whole, without a free for each object. Both
    // pointers are nulled first so that neither getter can hand out memory that has been reset.
    m_Allocator.Reset();
}

void AnimatorController::CleanupBeforeDestroy()
{
    ReleaseConstant();
    m_TOS.clear();
    // Swapping with an empty temporary hands it the storage, which goes when the statement ends.
    AnimationClipVector().swap(m_AnimationClips);
    dynamic_array<PPtr<ScriptBehaviour>, kMemDynamicArray>().swap(m_StateMachineBehaviours);
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges.clear();
    dynamic_array<uint32_t, kMemDynamicArray>().swap(m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices);
    Super::CleanupBeforeDestroy();
}

void AnimatorController::SetControllerConstant(kinetra::ControllerConstant* constant, uint32_t size)
{
    // The bindings were sized by the former constant's layer count. Nulling them lets the next
    // InitializeAfterLoad build a new set; the old blocks stay in the allocator until
    // ReleaseConstant resets it.
    m_ClipBindings = nullptr;
    m_Controller = constant;
    m_ControllerSize = size;
}

void AnimatorController::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Existing bindings mean the work is done. A null constant, as RefuseConstant leaves it, means
    // the controller gets neither clip links nor bindings.
    if (m_ClipBindings != nullptr || m_Controller == nullptr)
        return;
    RebuildClipUsers();
    // One entry per stored clip and one mask per layer; the curve binding
    // fills them in when a player binds the controller.
    const uint32_t clipCount = uint32_t(m_AnimationClips.size());
    m_ClipBindings = kinetra::CreateClipBindingSet(clipCount, m_Controller->m_LayerCount, 0, m_Allocator);
    // Entry i must stand for stored clip i, so a clip that does not resolve still takes its place
    // as null: if the second of three is missing, the third stays at index 2.
    for (uint32_t i = 0; i < clipCount; ++i)
        m_ClipBindings->m_Clips[i].m_Clip = m_AnimationClips[i].Get();
}

core_string AnimatorController::StringFromID(uint32_t id) const
{
    const auto found = m_TOS.find(id);
    return found != m_TOS.end() ? found->second : core_string();
}

void AnimatorController::OnClipModified(Object* receiver, int, MessageData&)
{
    // The cast relies on this handler being registered under AnimatorController::kClassID. The
    // clip's message is passed on as a change of the controller, so players need to listen for one
    // message only.
    static_cast<AnimatorController*>(receiver)->m_Users.SendMessage(kOnDidModifyAnimatorController);
}

void AnimatorController::RefuseConstant(const char* reason)
{
    // The clips, names and behaviours stay after a refusal; just the constant and its bindings go,
    // which leaves GetControllerConstant returning null.
    ErrorStringFormat("AnimatorController '%s' is refused: %s", GetName(), reason);
    ReleaseConstant();
}

template<class TransferFunction>
void AnimatorController::TransferConstant(TransferFunction& transfer)
{
    TRANSFER(m_ControllerSize);
    if constexpr (TransferFunction::IsTypeTreeTransfer())
    {
        // A type-tree pass works on an empty scratch constant and leaves m_Controller alone. A
        // PPtr remap pass skips the constant and sees only its size.
        kinetra::ControllerConstant scratch;
        transfer.Transfer(scratch, "m_Controller");
    }
    else if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        // A read comes here with null, since Transfer has just released the constant. A write from
        // a controller without one creates an empty constant here and keeps it.
        if (m_Controller == nullptr)
        {
            // The stored size only sizes the first block: a size the stream
            // cannot account for is not taken at its word.
            uint64_t reservation = m_ControllerSize;
            // With 100 bytes left in the stream the limit is 64 * 100 + 4096 = 10496, so a stored
            // size of 1000000 reserves 10496 bytes.
            if constexpr (TransferFunction::IsReading())
                reservation = std::min<uint64_t>(reservation, 64 * transfer.GetCachedReader().GetBytesLeft() + 4096);
            m_Allocator.Reserve(size_t(reservation));
            m_Controller = kinetra::CreateEmptyControllerConstant(m_Allocator);
        }
        BlobAllocator* previous = transfer.GetAllocator();
        // While the constant is transferred its nested data is allocated from m_Allocator, which
        // gives it the constant's lifetime. The previous allocator is put back before the names
        // and clips follow.
        transfer.SetAllocator(&m_Allocator);
        transfer.Transfer(*m_Controller, "m_Controller");
        transfer.SetAllocator(previous);
    }
}

template<class TransferFunction>
void AnimatorController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    bool hadError = false;
    if constexpr (TransferFunction::IsReading())
    {
        // An error that already stands here came from earlier data. It is remembered so that the
        // check at the end blames this controller only for an error raised since.
        hadError = transfer.GetCachedReader().HasError();
        // A fresh read: the previous constant, links and bindings go.
        m_ClipLinks.Clear();
        ReleaseConstant();
    }
    TransferConstant(transfer);
    if constexpr (TransferFunction::IsReading())
        m_TOS.clear();
    transfer.Transfer(m_TOS, "m_TOS");
    transfer.Transfer(m_AnimationClips, "m_AnimationClips");
    TRANSFER(m_StateMachineBehaviourVectorDescription);
    TRANSFER(m_StateMachineBehaviours);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // This has to follow the clip array, because validation is given the number of clips.
        const char* reason = nullptr;
        if (!hadError && transfer.GetCachedReader().HasError())
            RefuseConstant("its stored data is corrupt");
        else if (m_Controller != nullptr &&
                 !kinetra::ValidateControllerConstant(*m_Controller, uint32_t(m_AnimationClips.size()), &reason))
            RefuseConstant(reason);
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RuntimeAnimatorController)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AnimatorController)

namespace
{
void InitializeAnimatorControllerClass()
{
    RegisterObjectClass<AnimatorController>();
    kinetra::RegisterKinetraFieldRenames();
    kinetra::RegisterStateConstantRename();
}

// After the message registry has its indices.
void PostInitializeAnimatorControllerClass()
{
    RegisterMessageHandler(AnimatorController::kClassID, kOnDidModifyMotion, &AnimatorController::OnClipModified);
    RegisterMessageHandler(AnimatorController::kClassID, kOnDidDeleteMotion, &AnimatorController::OnClipModified);
}
}

void RegisterAnimatorControllerClassCallbacks()
{
    RegisterClassCallbacks(AnimatorController::kClassID, &InitializeAnimatorControllerClass,
                           &PostInitializeAnimatorControllerClass, nullptr, nullptr);
}
