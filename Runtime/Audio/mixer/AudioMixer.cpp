/*
 * Owns the life of a mixer's two halves: the constant, a stored description, and the run-time
 * graph built from it. Loading reads and validates the constant through TransferConstant; the
 * graph appears later, when a call first reaches EnsureInitialized. From then on snapshot changes,
 * exposed values, frame updates and output routing go to AudioMixerRuntime. A graph never outlives
 * its constant, so ReleaseRuntime runs before DestroyConstant wherever both go. Callbacks
 * registered at the end let audio sources and scripts reach a mixer from an instance ID.
 */
#include "Runtime/Audio/mixer/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixerConstantTransfer.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"

using AudioMixerRuntime::AudioMixerConstant;

namespace
{
const char kNotInitialized[] = "Mixer is not initialized";

AudioMixer* MixerOfGroup(const AudioMixerGroup* group)
{
    return group != nullptr ? group->m_AudioMixer.Get() : nullptr;
}

// Routing of sources by group instance ID.
AudioKit::ChannelGroup* ChannelGroupOfMixerGroup(InstanceID id)
{
    AudioMixerGroup* group = PPtr<AudioMixerGroup>::FromInstanceID(id).Get();
    AudioMixer* mixer = MixerOfGroup(group);
    // A non-null mixer implies a non-null group. The lookup may build the mixer's graph, since
    // GetGroupChannelGroup calls EnsureInitialized.
    return mixer != nullptr ? mixer->GetGroupChannelGroup(group->m_GroupID) : nullptr;
}

void WakeMixerOfGroup(InstanceID id)
{
    if (AudioMixer* mixer = MixerOfGroup(PPtr<AudioMixerGroup>::FromInstanceID(id).Get()))
        mixer->WakeOutputChain();
}
}

AudioMixerGroup::AudioMixerGroup(MemoryLabel label) : NamedObject(label) {}

void AudioMixerGroup::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // A loaded group keeps the GUID that Transfer read, because the constant lists its groups by
    // GUID and a new one would no longer be found there.
    if ((int(mode) & kAwakeCreated) != 0)
        m_GroupID = CreateGUID();
}

template<class TransferFunction>
void AudioMixerGroup::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_AudioMixer);
    TRANSFER(m_GroupID);
    TRANSFER(m_Children);
}

AudioMixerSnapshot::AudioMixerSnapshot(MemoryLabel label) : NamedObject(label) {}

void AudioMixerSnapshot::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if ((int(mode) & kAwakeCreated) != 0)
        m_SnapshotID = CreateGUID();
}

template<class TransferFunction>
void AudioMixerSnapshot::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_AudioMixer);
    TRANSFER(m_SnapshotID);
}

AudioMixer::AudioMixer(MemoryLabel label) : NamedObject(label), m_Allocator(label) {}

AudioMixer::~AudioMixer()
{
    ReleaseRuntime();
    DestroyConstant();
}

void AudioMixer::CleanupBeforeDestroy()
{
    Unload();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveMixer(*this);
    Super::CleanupBeforeDestroy();
}

void AudioMixer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddMixer(*this);
}

void AudioMixer::CheckConsistency()
{
    Super::CheckConsistency();
    // A start snapshot that does not resolve falls back to the first in the list. With an empty
    // list it stays unresolved, and FindSnapshotIndex then answers 0.
    if (m_StartSnapshot.Get() == nullptr && !m_Snapshots.empty())
        m_StartSnapshot = m_Snapshots.front();
}

void AudioMixer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_SuspendThreshold = -80.0f;
    m_EnableSuspend = true;
}

void AudioMixer::OnSnapshotChanged(PPtr<AudioMixerSnapshot>) {}

bool AudioMixer::AllowsRuntimeChanges() const
{
    return true;
}

void AudioMixer::OnRuntimeCreated() {}

// A subclass may build a constant here when none was loaded. It is later freed through
// m_Allocator, so it has to be allocated from there.
AudioMixerConstant* AudioMixer::GenerateRuntimeConstant()
{
    return nullptr;
}

int AudioMixer::GetStartSnapshotIndex()
{
    return FindSnapshotIndex(m_StartSnapshot.Get());
}

void AudioMixer::DestroyConstant()
{
    AudioMixerRuntime::DestroyConstant(m_MixerConstant, m_Allocator);
    m_MixerConstant = nullptr;
}

// Takes ownership. The argument must not be the constant already held, as that one is freed first.
// After a failed validation m_MixerConstant is null, and EnsureInitialized fails unless
// GenerateRuntimeConstant supplies another.
void AudioMixer::SetConstant(AudioMixerConstant* constant)
{
    ReleaseRuntime();
    DestroyConstant();
    m_MixerConstant = constant;
    const char* why = nullptr;
    if (m_MixerConstant != nullptr && !AudioMixerRuntime::ValidateConstant(*m_MixerConstant, why))
    {
        ErrorStringObjectFormat(GetInstanceID(), "The mixer constant of AudioMixer %s is invalid (%s) and is dropped.", GetName(), why);
        DestroyConstant();
    }
}

// Builds the graph on demand; once it exists, further calls return early. Without a constant each
// call asks GenerateRuntimeConstant again, so a mixer that failed once can still succeed after
// SetConstant or a later load.
bool AudioMixer::EnsureInitialized()
{
    if (IsAudioDisabled())
        return false;
    if (m_Runtime != nullptr)
        return true;
    if (m_MixerConstant == nullptr)
    {
        m_MixerConstant = GenerateRuntimeConstant();
        if (m_MixerConstant == nullptr)
            return false;
    }
    AudioManager& manager = GetAudioManager();
    // m_Runtime has to be set before the steps below: UpdateMuteSolo and ApplyEffectBypass do
    // nothing while it is null, and UpdateMuteSolo makes the manager update routing, which can
    // call back into this mixer. Such a nested call then finds this graph instead of building a
    // second one.
    m_Runtime = AudioMixerRuntime::CreateMemory(*m_MixerConstant, manager.GetFMODSystem(), m_Allocator,
                                                GetStartSnapshotIndex(), m_EnableSuspend);
    OnRuntimeCreated();
    UpdateMuteSolo();
    ApplyEffectBypass();
    return true;
}

// Matches by name, so renaming the snapshot object without a new constant breaks the link. Each
// failure yields 0, the first snapshot, because callers pass the result on without checking it;
// only an unknown name is reported.
int AudioMixer::FindSnapshotIndex(const AudioMixerSnapshot* snapshot)
{
    if (m_MixerConstant == nullptr)
    {
        m_MixerConstant = GenerateRuntimeConstant();
        if (m_MixerConstant == nullptr)
            return 0;
    }
    // A reference that resolves to nothing (a mixer without snapshot assets)
    // takes the first snapshot, without naming a snapshot that is not there.
    if (snapshot == nullptr)
        return 0;
    const char* name = snapshot->GetName();
    const int32_t index = AudioMixerRuntime::FindSnapshotIndex(*m_MixerConstant, name);
    if (index >= 0)
        return index;
    ErrorStringObjectFormat(GetInstanceID(), "Snapshot name does not exist: %s", name);
    return 0;
}

void AudioMixer::TransitionToSnapshot(PPtr<AudioMixerSnapshot> snapshot, float seconds)
{
    if (IsAudioDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return;
    }
    if (!AllowsRuntimeChanges())
        return;
    AudioMixerRuntime::SetTargetSnapshot(*m_Runtime, FindSnapshotIndex(snapshot.Get()), seconds);
    OnSnapshotChanged(snapshot);
}

void AudioMixer::ResetToStartSnapshot()
{
    if (IsAudioDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return;
    }
    // Overrides go first, because an exposed value hides the snapshot's value until it is cleared.
    // The 0 seconds leave no fade towards the start snapshot.
    AudioMixerRuntime::ClearExposedValues(*m_MixerConstant, *m_Runtime);
    AudioMixerRuntime::SetTargetSnapshot(*m_Runtime, FindSnapshotIndex(m_StartSnapshot.Get()), 0.0f);
    OnSnapshotChanged(m_StartSnapshot);
}

bool AudioMixer::SetFloat(const char* name, float value)
{
    if (IsAudioDisabled())
        return false;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return false;
    }
    if (!AllowsRuntimeChanges())
        return false;
    const int32_t index = AudioMixerRuntime::FindExposedParameter(*m_MixerConstant, name);
    if (index < 0)
    {
        WarningStringObjectFormat(GetInstanceID(), "Exposed name does not exist: %s", name != nullptr ? name : "");
        return false;
    }
    AudioMixerRuntime::SetExposedValue(*m_Runtime, index, value);
    return true;
}

bool AudioMixer::ClearFloat(const char* name)
{
    if (IsAudioDisabled())
        return false;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return false;
    }
    const int32_t index = AudioMixerRuntime::FindExposedParameter(*m_MixerConstant, name);
    if (index < 0)
    {
        WarningStringObjectFormat(GetInstanceID(), "Exposed name does not exist: %s", name != nullptr ? name : "");
        return false;
    }
    AudioMixerRuntime::ClearExposedValue(*m_Runtime, index);
    return true;
}

void AudioMixer::ClearAllFloats()
{
    // Exposed values live in the graph, so a mixer without one has nothing to clear and is not
    // initialised just for this.
    if (m_Runtime != nullptr && m_MixerConstant != nullptr)
        AudioMixerRuntime::ClearExposedValues(*m_MixerConstant, *m_Runtime);
}

void AudioMixer::Update(float deltaTime)
{
    if (IsAudioDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return;
    }
    // 10^(dB / 10) as a power ratio.
    const float threshold = m_EnableSuspend ? AudioMixerRuntime::FastExp2(m_SuspendThreshold * 0.1f * 3.3229959f) : 0.0f;
    // For a threshold of -80 dB the exponent is -80 * 0.1 * 3.3229959, about -26.6, and 2 to that
    // power is about 1e-8. The factor approximates log2(10), which turns a power of ten into a
    // power of two. With suspension off the threshold is 0.
    AudioMixerRuntime::Update(*m_MixerConstant, *m_Runtime, GetAudioManager().GetFMODSystem(), deltaTime, threshold);
}

AudioMixer* AudioMixer::GetOutputMixer() const
{
    return MixerOfGroup(m_OutputGroup.Get());
}

// Compares instance IDs instead of resolving the mixer, because a mixer under destruction may no
// longer resolve through its PPtr.
bool AudioMixer::IsRoutedInto(const AudioMixer& mixer) const
{
    const AudioMixerGroup* group = m_OutputGroup.Get();
    return group != nullptr && group->m_AudioMixer.GetInstanceID() == mixer.GetInstanceID();
}

void AudioMixer::UpdateOutputRouting()
{
    if (IsAudioDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return;
    }
    // This default is replaced only when the output group yields a channel group, so a bad output
    // costs an error message but not the connection.
    AudioKit::ChannelGroup* parent = GetAudioManager().GetChannelGroup_FX_UseVolume();
    if (AudioMixerGroup* group = m_OutputGroup.Get())
    {
        AudioMixer* target = MixerOfGroup(group);
        // An output whose chain of mixers leads back here would hang the
        // master group below itself: refused like an unknown group.
        bool cycle = false;
        std::vector<AudioMixer*> seen;
        // If A outputs to B and B to A, routing A starts at B, then reaches A and sets cycle, so A
        // keeps the default parent. If A outputs to B, B to C and C to B, the walk meets B twice
        // and stops through the seen list; A is outside that loop and may still connect to B.
        for (AudioMixer* at = target; at != nullptr; at = at->GetOutputMixer())
        {
            if (at == this)
            {
                cycle = true;
                break;
            }
            if (std::find(seen.begin(), seen.end(), at) != seen.end())
                break;
            seen.push_back(at);
        }
        AudioKit::ChannelGroup* answer = target != nullptr && !cycle ? target->GetGroupChannelGroup(group->m_GroupID) : nullptr;
        if (answer != nullptr)
            parent = answer;
        else
            ErrorStringObjectFormat(GetInstanceID(), "Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", GetName());
    }
    // The target's initialisation may have rebuilt this mixer's routing already.
    if (m_Runtime != nullptr)
        AudioMixerRuntime::ConnectOutput(*m_MixerConstant, *m_Runtime, parent);
}

AudioKit::ChannelGroup* AudioMixer::GetGroupChannelGroup(const GUID& group)
{
    if (IsAudioDisabled())
        return nullptr;
    if (!EnsureInitialized())
    {
        ErrorStringObject(kNotInitialized, GetInstanceID());
        return nullptr;
    }
    return AudioMixerRuntime::GetGroupChannelGroup(*m_MixerConstant, *m_Runtime, group);
}

// Walks along the outputs: for a source playing into A, with A routed into B, both A and B are
// resumed. The walk ends at the first mixer that cannot be initialised, leaving those beyond it as
// they were.
void AudioMixer::WakeOutputChain()
{
    std::vector<AudioMixer*> woken;
    for (AudioMixer* mixer = this; mixer != nullptr; mixer = mixer->GetOutputMixer())
    {
        // A cycle of outputs wakes each mixer once.
        if (IsAudioDisabled() || std::find(woken.begin(), woken.end(), mixer) != woken.end())
            return;
        woken.push_back(mixer);
        if (!mixer->EnsureInitialized())
        {
            ErrorStringObject(kNotInitialized, mixer->GetInstanceID());
            return;
        }
        AudioMixerRuntime::SetSuspended(*mixer->m_Runtime, false);
    }
}

// Works out each group's muted state from its own flags and those of its ancestors. Once any group
// is solo, the mute flags are ignored and only solo groups and their descendants stay unmuted. Say
// group 0 has children 1 and 3, and 2 is a child of 1: solo on 1 unmutes 1 and 2 and mutes 0 and
// 3, while without any solo a mute on 1 mutes 1 and 2.
void AudioMixer::UpdateMuteSolo()
{
    if (IsAudioDisabled() || m_Runtime == nullptr || m_MixerConstant == nullptr)
        return;
    const AudioMixerConstant& c = *m_MixerConstant;
    bool anySolo = false;
    for (uint32_t g = 0; g < c.groupCount; ++g)
        anySolo = anySolo || c.groups[g].solo;
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        bool muted = anySolo;
        // Walk up to the master (whose stored parent is never used).
        for (uint32_t at = g;;)
        {
            const AudioMixerRuntime::GroupConstant& group = c.groups[at];
            if (anySolo ? group.solo : group.mute)
            {
                muted = !anySolo;
                break;
            }
            if (at == 0)
                break;
            // The parent is a valid index and the climb ends at 0 because ValidateConstant accepts
            // only links that form a tree under group 0.
            at = uint32_t(group.parentConstantIndex);
        }
        AudioMixerRuntime::SetGroupMuted(c, *m_Runtime, g, muted);
    }
    GetAudioManager().UpdateRouting();
}

void AudioMixer::ApplyEffectBypass()
{
    if (IsAudioDisabled() || m_Runtime == nullptr || m_MixerConstant == nullptr)
        return;
    AudioMixerRuntime::ApplyEffectBypass(*m_MixerConstant, *m_Runtime);
}

void AudioMixer::ReleaseRuntime()
{
    if (m_Runtime == nullptr)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    // DestroyMemory takes the constant as well, so the constant must still exist here. The manager
    // can be gone already, in which case a null system is passed.
    AudioMixerRuntime::DestroyMemory(m_Runtime, *m_MixerConstant, manager != nullptr ? manager->GetFMODSystem() : nullptr,
                                     m_Allocator);
    m_Runtime = nullptr;
}

void AudioMixer::Unload()
{
    // Mixers routed into each other unload each other once.
    if (m_Unloading)
        return;
    m_Unloading = true;
    ReleaseRuntime();
    DestroyConstant();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->UnloadMixersRoutedInto(*this);
    m_Unloading = false;
}

template<class TransferFunction>
void AudioMixer::TransferConstant(TransferFunction& transfer)
{
    // The constant holds no PPtr, so a remap pass has nothing to visit in it.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        BlobAllocator* previous = transfer.GetAllocator();
        // Arrays read by the transfer must come from m_Allocator, since DestroyConstant frees them
        // there. The previous allocator is put back at the end, so that data read afterwards does
        // not land in this mixer's memory.
        transfer.SetAllocator(&m_Allocator);
        if constexpr (TransferFunction::IsTypeTreeTransfer())
        {
            AudioMixerConstant layout;
            transfer.Transfer(layout, "m_MixerConstant");
        }
        else if constexpr (TransferFunction::IsWriting())
        {
            if (m_MixerConstant == nullptr)
                m_MixerConstant = GenerateRuntimeConstant();
            if (m_MixerConstant == nullptr)
            {
                ErrorStringObjectFormat(GetInstanceID(), "Unable to generate valid runtime data for serialization of AudioMixer: %s.", GetName());
                // An empty constant keeps the field in the stream with every count 0, so the data
                // still matches the layout that a reader expects.
                m_MixerConstant = AudioMixerRuntime::CreateEmptyConstant(m_Allocator);
            }
            transfer.Transfer(*m_MixerConstant, "m_MixerConstant");
        }
        else
        {
            // A fresh constant each read: the graph and the old arrays go first.
            ReleaseRuntime();
            DestroyConstant();
            AudioMixerConstant* constant = AudioMixerRuntime::CreateEmptyConstant(m_Allocator);
            transfer.Transfer(*constant, "m_MixerConstant");
            m_MixerConstant = constant;
            const char* why = nullptr;
            if (!AudioMixerRuntime::ValidateConstant(*constant, why))
            {
                ErrorStringObjectFormat(GetInstanceID(), "The mixer constant of AudioMixer %s is invalid (%s) and is dropped.", GetName(), why);
                DestroyConstant();
            }
        }
        transfer.SetAllocator(previous);
    }
}

template<class TransferFunction>
void AudioMixer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_OutputGroup);
    TRANSFER(m_MasterGroup);
    TRANSFER(m_Snapshots);
    TRANSFER(m_StartSnapshot);
    TRANSFER(m_SuspendThreshold);
    TRANSFER(m_EnableSuspend);
    transfer.Align();
    TransferConstant(transfer);
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioMixerGroup)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioMixerSnapshot)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioMixer)

namespace
{
// Scripts' AudioMixerSnapshot.TransitionTo: the snapshot's own mixer moves to it.
void TransitionScriptSnapshot(InstanceID id, float seconds)
{
    // An ID that yields no snapshot, or a snapshot with no mixer, is ignored. TransitionToSnapshot
    // builds the graph when needed, so scripts need not start the mixer first.
    AudioMixerSnapshot* snapshot = ObjectCast<AudioMixerSnapshot>(FindObjectInMap(id));
    if (snapshot == nullptr)
        return;
    if (AudioMixer* mixer = snapshot->m_AudioMixer.Get())
        mixer->TransitionToSnapshot(PPtr<AudioMixerSnapshot>(snapshot), seconds);
}
}

void RegisterAudioMixerClasses()
{
    SetAudioMixerSnapshotTransition(&TransitionScriptSnapshot);
    RegisterObjectClass<AudioMixerGroup>();
    RegisterObjectClass<AudioMixerSnapshot>();
    RegisterObjectClass<AudioMixer>();
    AudioMixerRouting routing;
    routing.groupChannelGroup = &ChannelGroupOfMixerGroup;
    routing.wakeOutputChain = &WakeMixerOfGroup;
    SetAudioMixerRouting(routing);
}
