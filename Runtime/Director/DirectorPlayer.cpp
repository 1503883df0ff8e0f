/*
 * Binds a player to a playable graph and feeds that binding to the director. Play builds a fresh
 * binding, walks the graph once to learn its hash and whether it may be prepared in a job, and
 * then registers it; ProcessFrameStage later walks the same graph after the stage's prepare walks.
 * Stop gives the binding up, and a registered one is deleted by the manager when it next drains
 * its queues.
 */
#include "Runtime/Director/DirectorPlayer.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions.h"

// The stage matches the one ApplyUpdateStage sets, so processing follows the prepare walk of the
// same stage run.
void DirectorPlayer::CollectStageCallbacks(StageCallbackRequests& requests)
{
    requests.push_back(StageCallbackRequest{&DirectorPlayer::ProcessFrameStage, 2});
}

void DirectorPlayer::OnGraphTopologyChanged(const FrameData&, Playable*, int)
{
}

double DirectorPlayer::SetTime(double time)
{
    if (m_Binding != nullptr)
        m_Binding->frame.time = time;
    return time;
}

double DirectorPlayer::GetTime() const
{
    return m_Binding != nullptr ? m_Binding->frame.time : 0.0;
}

// The stage may change only before registration, since AddBinding uses it to choose the lists the
// binding goes into.
void DirectorPlayer::ApplyUpdateStage()
{
    if (m_Binding != nullptr && !m_Binding->registered)
        m_Binding->stage = 2;
}

void DirectorPlayer::Play(Playable* root, ScriptingObject* customData)
{
    Stop();
    DirectorBinding* binding = VELMO_NEW(DirectorBinding, kMemDirector)();
    m_Binding = binding;
    binding->timeMode = GetTimeUpdateMode();
    ApplyUpdateStage();

    if (root == nullptr)
    {
        // A null root is reported, but the empty binding is still registered, so GetTime and
        // SetTime keep working.
        ErrorString("The playable you are trying to bind is null.");
    }
    else
    {
        ConnectPlayables(root, kPlayablePlayerMarker, -1, -1);
        binding->players.push_back(this);
        // Read after connecting, as the last output's index: with three outputs the port is 2.
        binding->outputPorts.push_back(int32_t(root->GetOutputCount()) - 1);
        binding->roots.push_back(root);
        binding->frame.updateId = 0;
        if (customData != nullptr)
            binding->customDataHandle = scripting::NewGCHandle(customData);
        // Every weighted node sees PrepareFrame once while binding.
        PlayableWalk walk;
        walk.callback = &PlayablePrepareCallback;
        walk.followPlaying = true;
        walk.frame = &binding->frame;
        walk.outputPort = binding->outputPorts.back();
        walk.Run(root);
        // Storing this hash means the first stage run reports a topology change only if the graph
        // has changed since binding.
        binding->topologyHashes.push_back(walk.hash);
        binding->prepareInJob = walk.threadSafe;
    }

    if (!binding->registered)
    {
        binding->customData = binding->customDataHandle != 0 ? scripting::GetGCHandleTarget(binding->customDataHandle) : nullptr;
        if (binding->timeMode != kDirectorTimeManual)
            if (DirectorManager* manager = GetDirectorManagerPtr())
                manager->AddBinding(binding);
        // Set for manual bindings too, although no list holds them; Stop then queues them and the
        // drain deletes them.
        binding->registered = true;
    }
}

void DirectorPlayer::Stop()
{
    DirectorBinding* binding = m_Binding;
    if (binding == nullptr)
        return;
    m_Binding = nullptr;
    // Must be set before queueing, because the drain deletes only bindings marked as dying.
    binding->dying = true;
    if (binding->customDataHandle != 0)
        scripting::FreeGCHandle(binding->customDataHandle);
    binding->customDataHandle = 0;
    DirectorManager* manager = GetDirectorManagerPtr();
    if (binding->registered && manager != nullptr)
    {
        // It stays listed until the next stage run drains the queue.
        binding->registered = false;
        manager->QueueBindingRemoval(binding);
    }
    else
        VELMO_DELETE(binding, kMemDirector);
}

void DirectorPlayer::CleanupDirectorPlayer()
{
    // RemovePlayer has to come before Stop: it looks only at registered bindings, and Stop clears
    // that flag. Stage entries hold a raw pointer to this player, so they must go now and not at
    // the next drain.
    if (DirectorManager* manager = GetDirectorManagerPtr())
        manager->RemovePlayer(this);
    Stop();
}

void DirectorPlayer::CleanupBeforeDestroy()
{
    CleanupDirectorPlayer();
    Super::CleanupBeforeDestroy();
}

void DirectorPlayer::ProcessFrameStage(StageEntryList& entries)
{
    for (StageEntry& entry : entries)
    {
        if (entry.root == nullptr)
            continue;
        PlayableWalk walk;
        walk.callback = &PlayableProcessCallback;
        // The prepare walks set this to true; the process walk does not, and it also passes the
        // binding's custom data along.
        walk.followPlaying = false;
        walk.frame = &entry.binding->frame;
        walk.playerData = entry.binding->customData;
        walk.outputPort = entry.outputPort;
        walk.Run(entry.root);
    }
}

// Adds nothing to the base class's data: the binding is runtime state that Play creates.
template<class TransferFunction>
void DirectorPlayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(DirectorPlayer)
INSTANTIATE_TEMPLATE_TRANSFER(DirectorPlayer)

void RegisterDirectorClassCallbacks()
{
    RegisterClassCallbacks(DirectorPlayer::kClassID, &RegisterObjectClass<DirectorPlayer>, nullptr, nullptr, nullptr);
}
