/*
 * Describes the sample mixer as plain data, then creates the objects that stand for it.
 * MakeSampleMixerDescription gives groups, effects and snapshots indices into one flat list of
 * parameters, ordered by SampleMixerParameter, and SnapshotValues fills that whole list for each
 * snapshot. MakeSampleMixerAssets builds the mixer's constant from the description and makes group
 * and snapshot objects with the same names and GUIDs. It leaves the "SFX" group's instance ID in
 * s_SFXGroup, which GetSampleSFXGroup returns, so that call is useful only afterwards.
 */
#include "tools/DataBuilder/SampleAudioMixer.h"

#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

namespace
{
InstanceID s_SFXGroup = 0;

// The same word gives the same GUID on every build. Groups use 1 to 3, effects start at 0x100 and
// snapshots at 0x200, so the ranges stay apart; words must stay below 0x10000 to leave the upper
// half of data[0] unchanged.
GUID MakeGUID(uint32_t word)
{
    GUID guid;
    guid.data[0] = 0x5A4D0000u | word;
    guid.data[1] = 0x6D697865u;
    guid.data[2] = word * 0x9E3779B9u;
    guid.data[3] = 0x53414C4Eu;
    return guid;
}

std::vector<float> SnapshotValues(float music, float sfx)
{
    // Each snapshot holds a value for all 14 parameters, the seven named ones and the compressor's
    // seven, even where two snapshots agree.
    std::vector<float> v(kSampleParameterCount, 0.0f);
    // Volumes are in decibels, so 0 leaves the level unchanged; pitches are factors, so their
    // neutral value is 1.
    v[kSampleMasterVolume] = 0.0f;
    v[kSampleMasterPitch] = 1.0f;
    v[kSampleMusicVolume] = music;
    v[kSampleMusicPitch] = 1.0f;
    v[kSampleSFXVolume] = sfx;
    v[kSampleSFXPitch] = 1.0f;
    v[kSampleSendLevel] = 0.0f;
    // Threshold, ratio, attack, release, make-up, knee, side-chain mix.
    const float duck[7] = {-30.0f, 4.0f, 0.05f, 0.5f, 0.0f, 10.0f, 1.0f};
    for (uint32_t i = 0; i < 7; ++i)
        v[kSampleDuckFirst + i] = duck[i];
    return v;
}
}

AudioMixerRuntime::MixerConstantDescription MakeSampleMixerDescription()
{
    using Description = AudioMixerRuntime::MixerConstantDescription;
    Description d;
    // The position here becomes the group index, so it must agree with kSampleMusicGroup (1) and
    // kSampleSFXGroup (2).
    const char* names[] = {"Master", "Music", "SFX"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        Description::Group g;
        g.name = names[i];
        g.parent = i == 0 ? -1 : 0;
        // Volume and pitch alternate in the enum, hence the step of two: "SFX", i = 2, gets
        // parameters 4 and 5.
        g.volumeIndex = kSampleMasterVolume + 2 * i;
        g.pitchIndex = kSampleMasterPitch + 2 * i;
        g.guid = MakeGUID(i + 1);
        d.groups.push_back(g);
    }
    Description::Effect duck;
    duck.type = AudioMixerRuntime::kEffectDuckVolume;
    duck.group = kSampleMusicGroup;
    // Lists the same seven slots, in the same order, that SnapshotValues fills from its duck
    // array.
    for (uint32_t i = 0; i < 7; ++i)
        duck.parameterIndices.push_back(kSampleDuckFirst + i);
    duck.guid = MakeGUID(0x100);
    Description::Effect send;
    send.type = AudioMixerRuntime::kEffectSend;
    send.group = kSampleSFXGroup;
    send.sendTarget = 0;
    send.wetMixLevelIndex = kSampleSendLevel;
    send.guid = MakeGUID(0x101);
    d.effects = {duck, send};
    d.numSideChainBuffers = 1;
    Description::Snapshot day;
    day.name = "Day";
    day.values = SnapshotValues(0.0f, kSampleDaySFXDecibels);
    day.guid = MakeGUID(0x200);
    Description::Snapshot night;
    night.name = "Night";
    night.values = SnapshotValues(kSampleNightMusicDecibels, kSampleNightSFXDecibels);
    night.transitions.push_back({1, kSampleMusicVolume});
    night.guid = MakeGUID(0x201);
    d.snapshots = {day, night};
    d.exposed.push_back({"MusicVolume", kSampleMusicVolume});
    return d;
}

InstanceID GetSampleSFXGroup()
{
    return s_SFXGroup;
}

void MakeSampleMixerAssets(dynamic_array<Object*>& assets)
{
    // Reset before the early returns, so that without a mixer the getter gives 0 rather than an ID
    // from an earlier call.
    s_SFXGroup = 0;
    const RegisteredClass* mixerClass = LookupClassRecord(kClassAudioMixer);
    if (mixerClass == nullptr || mixerClass->factory == nullptr)
        return;
    AudioMixer* mixer = ObjectCast<AudioMixer>(ProduceObject(kClassAudioMixer, 0, kMemBaseObject, kCreateObjectDefault));
    if (mixer == nullptr)
        return;
    mixer->ResetToDefaults();
    mixer->SetName("SalonMixer");
    const AudioMixerRuntime::MixerConstantDescription description = MakeSampleMixerDescription();
    mixer->SetConstant(AudioMixerRuntime::BuildConstant(description, mixer->GetAllocator()));
    assets.push_back(mixer);
    // One slot per group of the description; a fourth group there needs a larger array here.
    AudioMixerGroup* groups[3] = {};
    for (size_t i = 0; i < description.groups.size(); ++i)
    {
        AudioMixerGroup* group = ObjectCast<AudioMixerGroup>(ProduceObject(kClassAudioMixerGroup, 0, kMemBaseObject, kCreateObjectDefault));
        group->SetName(description.groups[i].name.c_str());
        group->m_AudioMixer = mixer;
        // The GUID ties this object to its group in the constant; snapshots are tied the same way
        // below.
        group->m_GroupID = description.groups[i].guid;
        groups[i] = group;
        assets.push_back(group);
    }
    // Linked only now, because the children have to exist before the master can refer to them.
    groups[0]->m_Children.push_back(groups[kSampleMusicGroup]);
    groups[0]->m_Children.push_back(groups[kSampleSFXGroup]);
    mixer->m_MasterGroup = groups[0];
    for (const auto& s : description.snapshots)
    {
        AudioMixerSnapshot* snapshot = ObjectCast<AudioMixerSnapshot>(ProduceObject(kClassAudioMixerSnapshot, 0, kMemBaseObject, kCreateObjectDefault));
        snapshot->SetName(s.name.c_str());
        snapshot->m_AudioMixer = mixer;
        snapshot->m_SnapshotID = s.guid;
        mixer->m_Snapshots.push_back(snapshot);
        assets.push_back(snapshot);
    }
    // The first snapshot is "Day", as the description lists it ahead of "Night".
    mixer->m_StartSnapshot = mixer->m_Snapshots.front();
    s_SFXGroup = groups[kSampleSFXGroup]->GetInstanceID();
}
