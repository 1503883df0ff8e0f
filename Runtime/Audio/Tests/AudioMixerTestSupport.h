#pragma once
// Mixers on the headless kit: a fixture that registers the mixer classes,
// makes mixers from plain constant descriptions (with snapshot assets named
// after the description's snapshots) and destroys them before the manager.
#include <string>
#include <vector>

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/mixer/AudioMixerConstantBuilder.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

using MixerDescription = AudioMixerRuntime::MixerConstantDescription;

inline GUID MixerTestGUID(uint32_t word)
{
    GUID guid;
    guid.data[0] = word;
    guid.data[1] = 0xA0A0A0A0u;
    guid.data[2] = word * 7u;
    guid.data[3] = 0x0B0B0B0Bu;
    return guid;
}

// Groups named "G0", "G1"... under the given parents, group i's volume in
// parameter 2i and pitch in 2i + 1; one snapshot "Start" at 0 dB and pitch 1.
MixerDescription MakeGroupTree(const std::vector<int32_t>& parents);
// Adds a snapshot: the first snapshot's values with the given changes.
void AddSnapshot(MixerDescription& description, const std::string& name,
                 const std::vector<std::pair<uint32_t, float>>& changes,
                 const std::vector<MixerDescription::Transition>& transitions = {});
// Adds a parameter to every snapshot with the same value; answers its index.
uint32_t AddParameter(MixerDescription& description, float value);

// A listed mixer holding the description's constant (none when invalid),
// with snapshot assets named after the description's; owned gets both.
AudioMixer* MakeTestMixer(const MixerDescription& description, std::vector<Object*>& owned, bool enableSuspend,
                          const char* name);
AudioMixerGroup* MakeTestGroupAsset(AudioMixer* mixer, const GUID& guid, std::vector<Object*>& owned);

class MixerTest : public AudioTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A listed mixer holding the description's constant (none when invalid).
    AudioMixer* MakeMixer(const MixerDescription& description, bool enableSuspend = false, const char* name = "Mixer");
    // A group asset of the mixer naming the given GUID.
    AudioMixerGroup* MakeGroupAsset(AudioMixer* mixer, const GUID& guid);
    AudioMixerSnapshot* SnapshotNamed(AudioMixer* mixer, const char* name);
    void DestroyMixer(AudioMixer* mixer);
    // Frames of one processed block and the output's channel count.
    unsigned BlockLength() const;
    int OutputChannels() const;
    // The WAV sink's samples after StopManager.
    std::vector<float> SinkSamples(int& channels);

    std::vector<Object*> m_Objects;
};
