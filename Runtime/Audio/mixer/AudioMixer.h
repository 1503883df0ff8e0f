#pragma once
// Audio mixer assets: AudioMixer (240) holds the compiled mixer constant and
// drives its run-time graph, built over the kit on first use; AudioMixerGroup
// (273) names one of its groups by GUID (sources and other mixers route
// into it); AudioMixerSnapshot (272) names one of its snapshots (matched to
// the constant by the CRC-32 of its name). Main thread only.
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/GUID.h"

namespace AudioMixerRuntime
{
struct AudioMixerConstant;
struct AudioMixerMemory;
}

class AudioMixer;

class AudioMixerGroup : public NamedObject
{
    VELMO_OBJECT_CLASS(AudioMixerGroup, NamedObject, kClassAudioMixerGroup, false);

    explicit AudioMixerGroup(MemoryLabel label);
    // Created from code (not loaded): a fresh GUID.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    dynamic_array<PPtr<AudioMixerGroup>, kMemDynamicArray> m_Children;
    PPtr<AudioMixer> m_AudioMixer;
    GUID m_GroupID;
};

class AudioMixerSnapshot : public NamedObject
{
    VELMO_OBJECT_CLASS(AudioMixerSnapshot, NamedObject, kClassAudioMixerSnapshot, false);

    explicit AudioMixerSnapshot(MemoryLabel label);
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    PPtr<AudioMixer> m_AudioMixer;
    GUID m_SnapshotID;
};

class AudioMixer : public NamedObject
{
    VELMO_OBJECT_CLASS(AudioMixer, NamedObject, kClassAudioMixer, false);

    explicit AudioMixer(MemoryLabel label);
    ~AudioMixer() override;
    void CleanupBeforeDestroy() override;
    // Appends the mixer to the audio manager's list (no graph yet).
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;

    virtual void OnSnapshotChanged(PPtr<AudioMixerSnapshot> snapshot);
    // An exposed parameter overrides its snapshot value until cleared; false
    // for a name that is not exposed or a mixer that cannot initialise.
    virtual bool SetFloat(const char* name, float value);
    virtual bool ClearFloat(const char* name);
    virtual bool AllowsRuntimeChanges() const;
    virtual int GetStartSnapshotIndex();
    virtual void OnRuntimeCreated();
    virtual void ResetToStartSnapshot();
    virtual void ClearAllFloats();
    // The engine never compiles a constant: null.
    virtual AudioMixerRuntime::AudioMixerConstant* GenerateRuntimeConstant();

    // Builds the run-time graph when missing; false without audio or constant.
    bool EnsureInitialized();
    void TransitionToSnapshot(PPtr<AudioMixerSnapshot> snapshot, float seconds);
    // Once per frame, by the audio manager.
    void Update(float deltaTime);
    // Hangs the master group under the output group's channel group, or
    // "FX_UseVol" when the output is none, unusable or would close a cycle.
    void UpdateOutputRouting();
    // The kit group a group (by GUID) plays into; null when unknown or uninitialised.
    AudioKit::ChannelGroup* GetGroupChannelGroup(const GUID& group);
    // Resumes this mixer and every mixer downstream of it.
    void WakeOutputChain();
    // The snapshot's index in the constant; 0 (with an error) when unknown.
    int FindSnapshotIndex(const AudioMixerSnapshot* snapshot);
    void UpdateMuteSolo();
    void ApplyEffectBypass();
    // Drops the graph and keeps the constant (kit shutdown).
    void ReleaseRuntime();
    // Drops graph and constant, and unloads every mixer routed into this one.
    void Unload();

    // The mixer that the output group belongs to, or null.
    AudioMixer* GetOutputMixer() const;
    // Whether the output group belongs to the mixer (also while it is being destroyed).
    bool IsRoutedInto(const AudioMixer& mixer) const;
    const AudioMixerRuntime::AudioMixerConstant* GetConstant() const { return m_MixerConstant; }
    AudioMixerRuntime::AudioMixerMemory* GetRuntime() const { return m_Runtime; }
    // Takes a constant made in GetAllocator() (builders and tests), dropping
    // the graph and the previous constant; a constant that fails validation
    // is dropped with an error.
    void SetConstant(AudioMixerRuntime::AudioMixerConstant* constant);
    kinetra::memory::KinetraAllocator& GetAllocator() { return m_Allocator; }

    PPtr<AudioMixerGroup> m_MasterGroup;
    dynamic_array<PPtr<AudioMixerSnapshot>, kMemDynamicArray> m_Snapshots;
    PPtr<AudioMixerSnapshot> m_StartSnapshot;
    PPtr<AudioMixerGroup> m_OutputGroup;
    float m_SuspendThreshold = -80.0f;
    bool m_EnableSuspend = true;

private:
    template<class TransferFunction>
    void TransferConstant(TransferFunction& transfer);
    void DestroyConstant();

    kinetra::memory::KinetraAllocator m_Allocator;
    AudioMixerRuntime::AudioMixerConstant* m_MixerConstant = nullptr;
    AudioMixerRuntime::AudioMixerMemory* m_Runtime = nullptr;
    bool m_Unloading = false;
};

// Registers the three classes and fills the sources' mixer routing.
void RegisterAudioMixerClasses();
