#pragma once
// DirectorPlayer: an abstract behaviour that binds one root playable and has
// the director step its graph every frame. Main thread only.
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Director/DirectorManager.h"

class DirectorPlayer : public Behaviour
{
    VELMO_OBJECT_CLASS(DirectorPlayer, Behaviour, kClassDirectorPlayer, true);

    explicit DirectorPlayer(MemoryLabel label) : Behaviour(label) {}

    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    // (callback, stage) pairs the director calls for this player's bindings;
    // the default is the ProcessFrame walk at stage 2.
    virtual void CollectStageCallbacks(StageCallbackRequests& requests);
    virtual void OnGraphTopologyChanged(const FrameData& frame, Playable* root, int outputPort);
    virtual uint32_t GetTimeUpdateMode() const { return kDirectorTimeScaledToo; }
    // Sets the binding's time (nothing when unbound) and answers it.
    virtual double SetTime(double time);
    virtual double GetTime() const;
    virtual void Play(Playable* root, ScriptingObject* customData);
    virtual void Stop();
    // Stage 2 unless the binding is already registered.
    virtual void ApplyUpdateStage();

    DirectorBinding* GetBinding() const { return m_Binding; }

    // The player's clean-up: out of the director, then unbound.
    void CleanupDirectorPlayer();
    void CleanupBeforeDestroy() override;

    // The ProcessFrame walk over every entry, not following zero-weight inputs.
    static void ProcessFrameStage(StageEntryList& entries);

protected:
    DirectorBinding* m_Binding = nullptr;
};

// Registers the class (abstract: the factory produces nothing).
void RegisterDirectorClassCallbacks();
