/*
 * Tests AudioMixer as an asset: muting and soloing, routing into other mixers, unloading, snapshot
 * transitions, exposed values, restarts of the audio kit and the script binding. The tests build a
 * mixer from a description, drive it with Update, and then look at its runtime memory, the parents
 * of its channel groups, the logged lines or the WAV output. Time moves in a mixer by the seconds
 * passed to Update, while Pump produces the sound, so tests that listen have to advance both in
 * step.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "tools/DataBuilder/SampleAudioMixer.h"

using namespace AudioMixerRuntime;

namespace
{
class MixerAssetTest : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        // Comes after the base SetUp, which registers the mixer classes.
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    }

    AudioKit::ChannelGroup* ParentOf(AudioKit::ChannelGroup* group)
    {
        AudioKit::ChannelGroup* parent = nullptr;
        EXPECT_EQ(AudioKit::OK, group->getParentGroup(&parent));
        return parent;
    }

    size_t CountLogged(const std::string& text) const
    {
        // Counts lines, not occurrences: a line that holds the text twice counts once.
        return size_t(std::count_if(Logged().begin(), Logged().end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
};

// One group and a parameter p, 0 in "Start" and 1 in "Up", exposed as "Level".
MixerDescription ExposedLevel(uint32_t& p)
{
    MixerDescription d = MakeGroupTree({-1});
    // Added before "Up" so that the copied snapshot already has the slot to change. The one group
    // takes values 0 and 1, so p is 2.
    p = AddParameter(d, 0.0f);
    AddSnapshot(d, "Up", {{p, 1.0f}});
    d.exposed.push_back({"Level", p});
    return d;
}

// A mixer whose run-time changes are refused.
class FrozenMixer : public AudioMixer
{
public:
    explicit FrozenMixer(MemoryLabel label) : AudioMixer(label) {}
    // SetFloat is refused because of this answer, while ClearFloat still goes through.
    bool AllowsRuntimeChanges() const override { return false; }
};
}

TEST_F(MixerAssetTest, MuteAndSoloSendWhatPlaysIntoAGroupToTheMuteGroup)
{
    // G0 master; G1 and G3 below it; G2 below G1.
    struct Case
    {
        const char* name;
        std::vector<int> muted, soloed;
        std::vector<bool> expected;
    };
    // Expected lists which of G0 to G3 are muted. Without a solo, a mute covers the group and
    // everything below it. With a solo, only the soloed groups and those below them stay audible:
    // soloing G1 keeps G1 and G2 and mutes G0 and G3. Mute flags then count for nothing, so G2
    // stays audible even when it is both muted and soloed.
    const Case cases[] = {
        {"nothing", {}, {}, {false, false, false, false}},
        {"a mute reaches below", {1}, {}, {false, true, true, false}},
        {"a solo mutes parents and siblings", {}, {1}, {true, false, false, true}},
        {"solo ignores mutes", {2, 0}, {2}, {true, true, false, true}},
        {"two solos", {}, {2, 3}, {true, true, false, false}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        MixerDescription d = MakeGroupTree({-1, 0, 1, 0});
        for (int g : test.muted)
            d.groups[size_t(g)].mute = true;
        for (int g : test.soloed)
            d.groups[size_t(g)].solo = true;
        AudioMixer* mixer = MakeMixer(d);
        ASSERT_TRUE(mixer->EnsureInitialized());
        const AudioMixerMemory& m = *mixer->GetRuntime();
        for (uint32_t g = 0; g < 4; ++g)
        {
            EXPECT_EQ(test.expected[g], m.groupMuted[g] != 0) << "group " << g;
            // GUIDs count from 1, so group g is found under g + 1. A muted group answers with the
            // mixer's mute group in place of its own channel group.
            AudioKit::ChannelGroup* answer = mixer->GetGroupChannelGroup(MixerTestGUID(g + 1));
            EXPECT_EQ(test.expected[g] ? m.muteGroup : m.groupChannelGroups[g], answer) << "group " << g;
        }
        // Sub-groups still pass through a muted parent's own channel group.
        EXPECT_EQ(m.groupChannelGroups[1], ParentOf(m.groupChannelGroups[2]));
        DestroyMixer(mixer);
    }
    // A GUID that no group has gives null, not the mute group or the master.
    EXPECT_EQ(nullptr, MakeMixer(MakeGroupTree({-1}))->GetGroupChannelGroup(MixerTestGUID(77)));
}

TEST_F(MixerAssetTest, WhatPlaysIntoAMutedGroupIsSilent)
{
    for (bool mute : {false, true})
    {
        SCOPED_TRACE(mute);
        // Each pass needs its own run, because the manager is stopped below to read the peak.
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
        MixerDescription d = MakeGroupTree({-1, 0});
        d.groups[1].mute = mute;
        AudioMixer* mixer = MakeMixer(d);
        PlayTone(mixer->GetGroupChannelGroup(MixerTestGUID(2)), 0.5f);
        Pump(BlockLength() * 8);
        StopManager();
        // Both groups are at 0 dB and pitch 1, so the unmuted tone keeps its 0.5.
        EXPECT_NEAR(mute ? 0.0f : 0.5f, WavPeak(), 1e-4f);
        DestroyMixer(mixer);
    }
}

TEST_F(MixerAssetTest, OutputsRouteIntoOtherMixersUnlessUnknownOrCircular)
{
    AudioMixer* target = MakeMixer(MakeGroupTree({-1, 0}), false, "Target");
    AudioMixer* routed = MakeMixer(MakeGroupTree({-1}), false, "Routed");
    // GUID 2 is the target's group 1, so the routed mixer's master should end up under that child
    // and not under the target's master.
    routed->m_OutputGroup = MakeGroupAsset(target, MixerTestGUID(2));
    routed->UpdateOutputRouting();
    ASSERT_TRUE(target->EnsureInitialized());
    EXPECT_EQ(target->GetRuntime()->groupChannelGroups[1], ParentOf(routed->GetRuntime()->groupChannelGroups[0]));

    Logged().clear();
    // The target has only GUIDs 1 and 2. An unknown group sends the mixer to the manager's FX
    // group, and the log names the mixer whose output is wrong, not the one it points to.
    routed->m_OutputGroup = MakeGroupAsset(target, MixerTestGUID(99));
    routed->UpdateOutputRouting();
    EXPECT_TRUE(LoggedContaining("Invalid AudioMixerGroup output for mixer: Routed, routing directly to device output."));
    EXPECT_FALSE(LoggedContaining("mixer: Target"));
    EXPECT_EQ(m_Manager->GetChannelGroup_FX_UseVolume(), ParentOf(routed->GetRuntime()->groupChannelGroups[0]));

    // Each into the other: neither may hang below itself.
    Logged().clear();
    routed->m_OutputGroup = MakeGroupAsset(target, MixerTestGUID(2));
    target->m_OutputGroup = MakeGroupAsset(routed, MixerTestGUID(1));
    // Handles both mixers in one call. Neither side of the loop wins: each is reported and falls
    // back to the FX group.
    m_Manager->UpdateRouting();
    EXPECT_TRUE(LoggedContaining("output for mixer: Routed"));
    EXPECT_TRUE(LoggedContaining("output for mixer: Target"));
    EXPECT_EQ(m_Manager->GetChannelGroup_FX_UseVolume(), ParentOf(routed->GetRuntime()->groupChannelGroups[0]));
    EXPECT_EQ(m_Manager->GetChannelGroup_FX_UseVolume(), ParentOf(target->GetRuntime()->groupChannelGroups[0]));
    // Waking and unloading such a pair ends.
    routed->WakeOutputChain();
    // The target is routed into this mixer, so it is unloaded as well and both constants are gone.
    // The walk has to stop although the two point at each other.
    routed->Unload();
    EXPECT_EQ(nullptr, routed->GetConstant());
    EXPECT_EQ(nullptr, target->GetConstant());
}

TEST_F(MixerAssetTest, DestroyingAMixerUnloadsThoseRoutedIntoIt)
{
    AudioMixer* target = MakeMixer(MakeGroupTree({-1, 0}), false, "Target");
    AudioMixer* routed = MakeMixer(MakeGroupTree({-1}), false, "Routed");
    AudioMixer* further = MakeMixer(MakeGroupTree({-1}), false, "Further");
    AudioMixer* apart = MakeMixer(MakeGroupTree({-1}), false, "Apart");
    routed->m_OutputGroup = MakeGroupAsset(target, MixerTestGUID(2));
    further->m_OutputGroup = MakeGroupAsset(routed, MixerTestGUID(1));
    // An update of zero seconds is enough to bring up a runtime, so the null checks below show an
    // unload and not a mixer that never started.
    for (AudioMixer* mixer : {target, routed, further, apart})
        mixer->Update(0.0f);
    // Unloading follows the chain: routed goes with the target, and further goes with routed.
    // Apart has no output group and keeps its runtime.
    DestroyMixer(target);
    EXPECT_EQ(nullptr, routed->GetConstant());
    EXPECT_EQ(nullptr, routed->GetRuntime());
    EXPECT_EQ(nullptr, further->GetConstant());
    EXPECT_NE(nullptr, apart->GetRuntime());
    const std::vector<AudioMixer*>& listed = m_Manager->GetMixers();
    EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), target));
    // An unloaded mixer stays in the manager's list; only the destroyed one leaves it.
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), routed));
    Logged().clear();
    m_Manager->Update();
    m_Manager->Update();
    // Two unloaded mixers, routed and further, each report once in each of two updates: 2 * 2 = 4.
    // Apart adds nothing.
    EXPECT_EQ(4u, CountLogged("Mixer is not initialized"));
}

TEST_F(MixerAssetTest, NamesThatAreNotThereAreReported)
{
    MixerDescription d = MakeGroupTree({-1});
    const uint32_t p = AddParameter(d, 0.0f);
    AddSnapshot(d, "Night", {{p, 1.0f}});
    d.exposed.push_back({"Level", p});
    AudioMixer* mixer = MakeMixer(d);
    // Belongs to no mixer and is in no snapshot list; it has only a name.
    AudioMixerSnapshot* stranger = static_cast<AudioMixerSnapshot*>(
        ProduceObject(kClassAudioMixerSnapshot, 0, kMemBaseObject, kCreateObjectDefault));
    m_Objects.push_back(stranger);
    stranger->SetName("Dusk");
    ASSERT_TRUE(mixer->EnsureInitialized());
    // Moves p to Night's 1 first, so that the result of the failed transition can be told from no
    // change at all.
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Night"), 0.0f);
    mixer->Update(0.0f);
    Logged().clear();
    mixer->TransitionToSnapshot(stranger, 0.0f);
    EXPECT_TRUE(LoggedContaining("Snapshot name does not exist: Dusk"));
    mixer->Update(0.0f);
    // The unknown snapshot does not leave the mixer where it was: p has gone from Night's 1 back
    // to the 0 it has in the first snapshot.
    EXPECT_EQ(0.0f, mixer->GetRuntime()->currentValues[p]);

    EXPECT_FALSE(mixer->SetFloat("Lvl", 2.0f));
    EXPECT_TRUE(LoggedContaining("Exposed name does not exist: Lvl"));
    mixer->Update(0.0f);
    EXPECT_EQ(0.0f, mixer->GetRuntime()->currentValues[p]);
    EXPECT_FALSE(mixer->ClearFloat("Lvl"));

    // Without snapshot assets the start is the constant's first snapshot, quietly.
    AudioMixer* bare = MakeMixer(d, false, "Bare");
    // Only empties the mixer's list; the assets themselves are still owned by m_Objects.
    bare->m_Snapshots.clear();
    bare->m_StartSnapshot = PPtr<AudioMixerSnapshot>();
    Logged().clear();
    ASSERT_TRUE(bare->EnsureInitialized());
    EXPECT_EQ(0, bare->GetRuntime()->targetSnapshot);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(MixerAssetTest, AnExposedValueWinsMidTransitionUntilCleared)
{
    uint32_t p = 0;
    const MixerDescription d = ExposedLevel(p);
    AudioMixer* mixer = MakeMixer(d);
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Up"), 1.0f);
    // A quarter of the one-second transition from 0 to 1, so p is 0.25.
    mixer->Update(0.25f);
    ASSERT_TRUE(mixer->SetFloat("Level", -3.0f));
    EXPECT_FLOAT_EQ(0.25f, mixer->GetRuntime()->currentValues[p]) << "the override starts with the next update";
    mixer->Update(0.25f);
    EXPECT_EQ(-3.0f, mixer->GetRuntime()->currentValues[p]);
    mixer->Update(0.25f);
    EXPECT_EQ(-3.0f, mixer->GetRuntime()->currentValues[p]);
    ASSERT_TRUE(mixer->ClearFloat("Level"));
    // The transition kept running under the override: three updates of 0.25 s make 0.75, and this
    // one adds no time but drops the override.
    mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(0.75f, mixer->GetRuntime()->currentValues[p]);

    // A mixer that refuses run-time changes still clears.
    RegisteredClass* record = LookupClassRecord(kClassAudioMixer);
    auto factory = record->factory;
    // MakeMixer creates its object through the class record, so a swapped factory makes it build a
    // FrozenMixer. The size is swapped along with it to match the larger or equal type.
    record->factory = &ProduceObjectOfClass<FrozenMixer>;
    const int32_t size = record->size;
    record->size = int32_t(sizeof(FrozenMixer));
    AudioMixer* frozen = MakeMixer(d, false, "Frozen");
    // Restored right after the one creation, before any ASSERT can leave the test, because the
    // record is shared with every other mixer made later.
    record->factory = factory;
    record->size = size;
    ASSERT_TRUE(frozen->EnsureInitialized());
    // Written straight into the runtime, as the mixer itself would refuse it. The 4 must then
    // survive the refused SetFloat.
    AudioMixerRuntime::SetExposedValue(*frozen->GetRuntime(), 0, 4.0f);
    EXPECT_FALSE(frozen->SetFloat("Level", 2.0f));
    EXPECT_EQ(4.0f, frozen->GetRuntime()->exposedValues[0]);
    EXPECT_TRUE(frozen->ClearFloat("Level"));
    // Negative infinity marks an exposed value that is not overridden.
    EXPECT_EQ(-INFINITY, frozen->GetRuntime()->exposedValues[0]);
}

TEST_F(MixerAssetTest, AfterAKitRestartTheGraphStartsAgainFromTheStartSnapshot)
{
    uint32_t p = 0;
    const MixerDescription d = ExposedLevel(p);
    AudioMixer* mixer = MakeMixer(d);
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Up"), 0.0f);
    mixer->Update(0.0f);
    ASSERT_TRUE(mixer->SetFloat("Level", 7.0f));
    mixer->Update(0.0f);
    // Drops the runtime but keeps the constant, from which the next update builds the graph again.
    m_Manager->ReloadFMOD();
    EXPECT_EQ(nullptr, mixer->GetRuntime());
    ASSERT_NE(nullptr, mixer->GetConstant());
    mixer->Update(0.0f);
    ASSERT_NE(nullptr, mixer->GetRuntime());
    // The new graph remembers neither the move to "Up", where p was 1, nor the 7 set by name: it
    // begins at snapshot 0 with no override.
    EXPECT_EQ(0, mixer->GetRuntime()->targetSnapshot);
    EXPECT_EQ(0.0f, mixer->GetRuntime()->currentValues[p]);
    EXPECT_EQ(-INFINITY, mixer->GetRuntime()->exposedValues[0]);
}

TEST_F(MixerAssetTest, TheSampleMixersNightLowersTheMusicAlongItsCurve)
{
    AudioMixer* mixer = MakeMixer(MakeSampleMixerDescription(), false, "Sample");
    // Taken from a second call, which relies on the description having the same GUIDs each time.
    const GUID music = MakeSampleMixerDescription().groups[kSampleMusicGroup].guid;
    PlayTone(mixer->GetGroupChannelGroup(music), 0.5f);
    int rate = 0;
    m_Manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    const unsigned quarter = unsigned(rate) / 4;
    const size_t block = BlockLength();
    // One quarter second at full level comes before the transition, which is why the frames read
    // below start at step + 2.
    Pump(quarter);
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Night"), 1.0f);
    // Four steps cover the one-second transition. The fifth adds sound after it, so the last frame
    // checked lies well inside the file.
    for (int step = 0; step < 5; ++step)
    {
        mixer->Update(0.25f);
        Pump(quarter);
    }
    int channels = 0;
    const std::vector<float> samples = SinkSamples(channels);
    ASSERT_GT(channels, 0);
    // The level at the end of the last block mixed in each quarter second:
    // the smooth curve from 0 to -12 dB.
    const float expectedDecibels[] = {-12.0f * 0.15625f, -12.0f * 0.5f, -12.0f * 0.84375f, -12.0f};
    // The factors follow t * t * (3 - 2 * t): t = 0.25 gives 0.0625 * 2.5 = 0.15625, and t = 0.75
    // gives 0.5625 * 1.5 = 0.84375.
    for (int step = 0; step < 4; ++step)
    {
        SCOPED_TRACE(step);
        // Rounds down to whole blocks and takes the last frame before that edge. With a quarter of
        // 12000 frames and blocks of 1024, step 0 gives 24000 / 1024 = 23 blocks, so frame 23551.
        const size_t frame = size_t(quarter) * size_t(step + 2) / block * block - 1;
        ASSERT_LT(frame * size_t(channels), samples.size());
        // Samples are interleaved, so this is the first channel. One sample can stand for the
        // level only because the tone has the same magnitude in each frame.
        const float level = std::fabs(samples[frame * size_t(channels)]);
        // At step 0, -1.875 dB is a factor of about 0.806 and a level near 0.403; at the last
        // step, -12 dB gives about 0.126.
        EXPECT_NEAR(0.5f * std::pow(10.0f, expectedDecibels[step] / 20.0f), level, 0.01f);
    }
}

// A script's AudioMixerSnapshot.TransitionTo reaches the snapshot's own mixer.
TEST_F(MixerAssetTest, AScriptTransitionMovesTheSnapshotsMixer)
{
    MixerDescription d = MakeGroupTree({-1});
    const uint32_t p = AddParameter(d, 0.0f);
    // Day has the same p as Start, so only a move to Night can raise it.
    AddSnapshot(d, "Day", {{p, 0.0f}});
    AddSnapshot(d, "Night", {{p, 1.0f}});
    AudioMixer* mixer = MakeMixer(d);
    ASSERT_TRUE(mixer->EnsureInitialized());
    RegisterAudioScriptBindings();
    // The bindings must be registered before this lookup by name. The cast has to match the
    // binding's signature: the script object, then the seconds.
    auto* transitionTo = reinterpret_cast<void (*)(ScriptingObject*, float)>(
        const_cast<void*>(scripting::ResolveInternalCall("VelmoEngine.Audio.AudioMixerSnapshot::TransitionTo")));
    ASSERT_NE(nullptr, transitionTo);
    // The script object of the snapshot: the header, then its instance ID and address.
    alignas(8) unsigned char proxy[kWrapperCachedPtrOffset + sizeof(void*)] = {};
    // The zeroed buffer just reaches past the cached pointer, the one field set here. The binding
    // gets no mixer and has to find it through the snapshot.
    SetCachedPtrOnScriptingObject(reinterpret_cast<ScriptingObject*>(proxy), SnapshotNamed(mixer, "Night"));
    transitionTo(reinterpret_cast<ScriptingObject*>(proxy), 1.0f);
    mixer->Update(0.5f);
    EXPECT_FLOAT_EQ(0.5f, mixer->GetRuntime()->currentValues[p]) << "half way along a 1 s transition";
    mixer->Update(0.5f);
    EXPECT_EQ(1.0f, mixer->GetRuntime()->currentValues[p]);
}
