/*
 * Builds the mixer descriptions and assets that the mixer tests share, and implements the
 * MixerTest fixture. A test starts with MakeGroupTree, extends the description with AddParameter
 * and AddSnapshot, and then turns it into a live mixer with MakeTestMixer. The fixture's own
 * makers forward to the free functions and pass m_Objects as the owner list, so TearDown can
 * destroy what a test leaves behind.
 */
#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Audio/AudioSource.h"

MixerDescription MakeGroupTree(const std::vector<int32_t>& parents)
{
    MixerDescription d;
    MixerDescription::Snapshot start;
    start.name = "Start";
    // For parents {-1, 0} the values become {0, 1, 0, 1}: group 1 has its volume at index 2, its
    // pitch at index 3 and the GUID made from 2.
    for (size_t i = 0; i < parents.size(); ++i)
    {
        MixerDescription::Group g;
        g.name = "G" + std::to_string(i);
        g.parent = parents[i];
        g.volumeIndex = uint32_t(2 * i);
        g.pitchIndex = uint32_t(2 * i + 1);
        g.guid = MixerTestGUID(uint32_t(i + 1));
        d.groups.push_back(g);
        start.values.push_back(0.0f);
        start.values.push_back(1.0f);
    }
    // Snapshot GUIDs count up from 0x1000, which keeps them apart from the group GUIDs as long as
    // there are fewer than 4096 groups.
    start.guid = MixerTestGUID(0x1000);
    d.snapshots.push_back(start);
    return d;
}

void AddSnapshot(MixerDescription& d, const std::string& name, const std::vector<std::pair<uint32_t, float>>& changes,
                 const std::vector<MixerDescription::Transition>& transitions)
{
    MixerDescription::Snapshot s;
    s.name = name;
    // Needs an existing first snapshot. Copying its values keeps all snapshots the same length,
    // and a change may only name an index that is already there, since the write below is
    // unchecked.
    s.values = d.snapshots.front().values;
    for (const auto& [index, value] : changes)
        s.values[index] = value;
    s.transitions = transitions;
    // Uses the count before the push, so the first added snapshot gets 0x1001.
    s.guid = MixerTestGUID(0x1000 + uint32_t(d.snapshots.size()));
    d.snapshots.push_back(s);
}

uint32_t AddParameter(MixerDescription& d, float value)
{
    // Every snapshot grows together, so one index is valid in all of them. On a one-group tree,
    // which has two values, the first call returns 2.
    for (MixerDescription::Snapshot& s : d.snapshots)
        s.values.push_back(value);
    return uint32_t(d.snapshots.front().values.size() - 1);
}

void MixerTest::SetUp()
{
    AudioTest::SetUp();
    RegisterAudioMixerClasses();
    // The derivation table is built from what is registered.
    InitializeAllClasses();
}

void MixerTest::TearDown()
{
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DestroySingleObject(*it);
    m_Objects.clear();
    StopManager();
    SetAudioMixerRouting(AudioMixerRouting());
    AudioTest::TearDown();
}

AudioMixer* MakeTestMixer(const MixerDescription& description, std::vector<Object*>& owned, bool enableSuspend,
                          const char* name)
{
    AudioMixer* mixer = static_cast<AudioMixer*>(ProduceObject(kClassAudioMixer, 0, kMemBaseObject, kCreateObjectDefault));
    mixer->ResetToDefaults();
    mixer->SetName(name);
    mixer->m_EnableSuspend = enableSuspend;
    // The constant is built with the mixer's own allocator and handed over to it.
    mixer->SetConstant(AudioMixerRuntime::BuildConstant(description, mixer->GetAllocator()));
    owned.push_back(mixer);
    // Goes by the description, not the built constant, so the assets exist even when the constant
    // could not be built. The GUID ties each asset to its snapshot in the constant.
    for (const MixerDescription::Snapshot& s : description.snapshots)
    {
        AudioMixerSnapshot* snapshot =
            static_cast<AudioMixerSnapshot*>(ProduceObject(kClassAudioMixerSnapshot, 0, kMemBaseObject, kCreateObjectDefault));
        snapshot->SetName(s.name.c_str());
        snapshot->m_AudioMixer = mixer;
        snapshot->m_SnapshotID = s.guid;
        mixer->m_Snapshots.push_back(snapshot);
        owned.push_back(snapshot);
    }
    // Runs last, once the name, constant and snapshot list are all in place.
    mixer->CheckConsistency();
    mixer->InitializeAfterLoad(kAwakeFromLoad);
    return mixer;
}

AudioMixerGroup* MakeTestGroupAsset(AudioMixer* mixer, const GUID& guid, std::vector<Object*>& owned)
{
    AudioMixerGroup* group = static_cast<AudioMixerGroup*>(ProduceObject(kClassAudioMixerGroup, 0, kMemBaseObject, kCreateObjectDefault));
    group->m_AudioMixer = mixer;
    // Not checked against the mixer's groups, so a test can make an asset that names an unknown
    // group.
    group->m_GroupID = guid;
    owned.push_back(group);
    return group;
}

AudioMixer* MixerTest::MakeMixer(const MixerDescription& description, bool enableSuspend, const char* name)
{
    return MakeTestMixer(description, m_Objects, enableSuspend, name);
}

AudioMixerGroup* MixerTest::MakeGroupAsset(AudioMixer* mixer, const GUID& guid)
{
    return MakeTestGroupAsset(mixer, guid, m_Objects);
}

AudioMixerSnapshot* MixerTest::SnapshotNamed(AudioMixer* mixer, const char* name)
{
    for (const PPtr<AudioMixerSnapshot>& s : mixer->m_Snapshots)
        if (std::string(s->GetName()) == name)
            return s.Get();
    return nullptr;
}

void MixerTest::DestroyMixer(AudioMixer* mixer)
{
    // Taken off the list first, or TearDown would destroy it a second time. The mixer's snapshot
    // and group assets stay listed until then.
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), mixer), m_Objects.end());
    DestroySingleObject(mixer);
}

unsigned MixerTest::BlockLength() const
{
    unsigned length = 0;
    m_Manager->GetFMODSystem()->getDSPBufferSize(&length, nullptr);
    return length;
}

int MixerTest::OutputChannels() const
{
    int channels = 0;
    m_Manager->GetFMODSystem()->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    return channels;
}

std::vector<float> MixerTest::SinkSamples(int& channels)
{
    // The file is read only after the stop, so nothing more can be played or pumped in this run
    // once the samples are taken.
    StopManager();
    int rate = 0;
    return ReadWav(m_WavPath, rate, channels);
}
