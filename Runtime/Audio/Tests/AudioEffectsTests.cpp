/*
 * Feeds native effect definitions to the audio manager and checks the units built from them. Some
 * definitions go through the registry, which scans a table that the test rewrites between
 * requests; others are wrapped directly, with no scan. A unit made from a wrapper is hung on a
 * channel group, and pumping the manager then runs its process callback. The callbacks are plain
 * functions, so they report through file-level variables. The fixture empties the table and zeroes
 * the release count before it registers the scan.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioTestSupport.h"

namespace
{
// With a name alone the process stays null and no flags are set, which is how the pass-through
// case is built.
EffectDefinition MakeDefinition(const char* name, EffectProcessCallback process = nullptr, uint64_t flags = 0)
{
    EffectDefinition definition{};
    // Both sizes come from the structs this file is compiled against, so they follow any change of
    // layout.
    definition.recordSize = sizeof(EffectDefinition);
    definition.parameterRecordSize = sizeof(EffectParameterDefinition);
    definition.flags = flags;
    // At most size - 1 bytes are copied into a zeroed record, so an overlong name is cut but still
    // terminated.
    std::strncpy(definition.name, name, sizeof(definition.name) - 1);
    definition.process = process;
    return definition;
}

int s_Releases;
int CountRelease(EffectState*)
{
    ++s_Releases;
    return 0;
}

// The library the registry scans: a table the tests change between scans.
std::vector<EffectDefinition*> s_Library;
// Hands out the vector's own storage: assigning to s_Library can move it, so a table pointer from
// an earlier scan must not be kept.
int EnumerateLibrary(EffectDefinition*** out)
{
    *out = s_Library.data();
    return int(s_Library.size());
}

// A side-chain target that records the first side-chain sample it sees.
float s_SeenSideChain;
int RecordSideChain(EffectState* state, float*, float*, unsigned, int, int)
{
    // Reads the buffer without a null check, so this callback belongs only on units created with a
    // side chain.
    s_SeenSideChain = state->sideChainBuffer[0];
    return 0;
}

// The length counts frames and the samples are interleaved: 1024 frames of two channels make 2048
// floats. It writes as many values as it reads, so input and output need equal channel counts.
int Halve(EffectState*, float* in, float* out, unsigned length, int inChannels, int)
{
    for (size_t i = 0; i < size_t(length) * size_t(inChannels); ++i)
        out[i] = in[i] * 0.5f;
    return 0;
}

class EffectRegistryTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        s_Library.clear();
        s_Releases = 0;
        RegisterNativeEffectLibrary(&EnumerateLibrary);
    }
    void TearDown() override
    {
        // The definitions are locals of the test body and are gone by now, so the scan is
        // unregistered before the manager's teardown could reach the stale pointers in the table.
        UnregisterNativeEffectLibrary(&EnumerateLibrary);
        AudioTest::TearDown();
        s_Library.clear();
    }
};
}

TEST_F(EffectRegistryTest, AudioEffects_DuplicateNamesGiveOneEntryAndUnseenEntriesGoWithTheirUnits)
{
    AudioManager* manager = StartManager();
    EffectDefinition first = MakeDefinition("Echo");
    first.release = &CountRelease;
    EffectDefinition duplicate = MakeDefinition("Echo");
    EffectDefinition spatializer = MakeDefinition("Space", nullptr, kEffectSpatializer);
    s_Library = {&first, &duplicate, &spatializer};

    int count = 0;
    EffectWrapper** entries = manager->GetAudioEffectDefinitions(count);
    // Three table rows give two entries, because the second "Echo" is dropped.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[0]->GetDefinition().name, "Echo");
    // Only the first "Echo" has a release callback, so this tells which of the two was kept.
    EXPECT_EQ(entries[0]->GetDefinition().release, &CountRelease);
    std::vector<EffectWrapper*> spatializers;
    manager->GetSpatializerDefinitions(spatializers);
    ASSERT_EQ(spatializers.size(), 1u);
    EXPECT_STREQ(spatializers[0]->GetDefinition().name, "Space");
    manager->m_SpatializerPlugin = "Space";
    // The stored plug-in name picks the spatializer, and the result is the same wrapper object,
    // not an equal copy.
    EXPECT_EQ(manager->GetSpatializerDefinition(), spatializers[0]);

    // Two units of the echo in the graph, then the library stops listing it.
    entries = manager->GetAudioEffectDefinitions(count);
    // Usable only until the next scan, which drops this entry.
    EffectWrapper* echo = entries[0];
    AudioKit::DSP* unitA = CreateEffectDSP(*echo, manager->GetFMODSystem(), &AudioManager::GetHostRecord(), nullptr, nullptr);
    AudioKit::DSP* unitB = CreateEffectDSP(*echo, manager->GetFMODSystem(), &AudioManager::GetHostRecord(), nullptr, nullptr);
    ASSERT_NE(unitA, nullptr);
    ASSERT_NE(unitB, nullptr);
    // Only one unit joins the graph. The other stays loose, so the rescan below has to release
    // both kinds.
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume()->addDSP(unitA, nullptr), AudioKit::OK);
    EXPECT_EQ(echo->CountInstances(), 2);
    s_Library = {&spatializer};
    entries = manager->GetAudioEffectDefinitions(count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(entries[0]->GetDefinition().name, "Space");
    // One release call for each unit, attached or not.
    EXPECT_EQ(s_Releases, 2);
    Pump(1024); // the released unit is out of the graph
}

TEST_F(EffectRegistryTest, AudioEffects_UnitWithoutProcessPassesItsInputAndAProcessIsApplied)
{
    // The WAV output is needed because the result is measured as a peak in the written file.
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    EffectWrapper passThrough(MakeDefinition("Nothing"), true);
    EffectWrapper halve(MakeDefinition("Halve", &Halve), true);
    AudioKit::DSP* silent = CreateEffectDSP(passThrough, manager->GetFMODSystem(), &AudioManager::GetHostRecord(), nullptr, nullptr);
    AudioKit::DSP* half = CreateEffectDSP(halve, manager->GetFMODSystem(), &AudioManager::GetHostRecord(), nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume()->addDSP(silent, nullptr), AudioKit::OK);
    EXPECT_EQ(manager->GetChannelGroup_NoFX_UseVolume()->addDSP(half, nullptr), AudioKit::OK);
    PlayTone(manager->GetChannelGroup_FX_UseVolume(), 0.5f);
    Pump(2048);
    StopManager();
    // The tone enters at 0.5 and leaves at 0.5; a unit that left its output silent would give a
    // peak of 0.
    EXPECT_FLOAT_EQ(WavPeak(), 0.5f);
}

TEST_F(EffectRegistryTest, AudioEffects_SideChainIsClearedUnlessTheBlockFollowsByOneLength)
{
    EffectWrapper target(MakeDefinition("Duck", &RecordSideChain, kEffectSideChainTarget), true);
    AudioManager* manager = StartManager();
    unsigned length = 0;
    // Pumping exactly one buffer length at a time keeps each step below to a single block.
    manager->GetFMODSystem()->getDSPBufferSize(&length, nullptr);
    // Room for eight floats per frame of one block; only the first is written and checked.
    std::vector<float> sideChain(size_t(length) * 8, 0.0f);
    AudioKit::DSP* unit = CreateEffectDSP(target, manager->GetFMODSystem(), &AudioManager::GetHostRecord(), nullptr,
                                          sideChain.data());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume()->addDSP(unit, nullptr), AudioKit::OK);

    // The first block does not follow a previous one: the side chain reads cleared.
    sideChain[0] = 0.75f;
    Pump(length);
    EXPECT_EQ(s_SeenSideChain, 0.0f);
    // Blocks that follow by one length see what was written, which is cleared after.
    sideChain[0] = 0.75f;
    Pump(length);
    EXPECT_EQ(s_SeenSideChain, 0.75f);
    // The writer has to fill the buffer again for each block, since its content does not survive
    // the one that read it.
    EXPECT_EQ(sideChain[0], 0.0f);
    // A jump of the host tick (a restart, a skipped block) clears it first.
    AudioManager::GetHostRecord().dspTick.fetch_add(length * 3);
    // The tick has moved three extra lengths, so the next block starts four lengths after the last
    // one instead of one. The 0.75 written here is therefore wiped before the callback reads it.
    sideChain[0] = 0.75f;
    Pump(length);
    EXPECT_EQ(s_SeenSideChain, 0.0f);
}

TEST_F(EffectRegistryTest, AudioEffects_ParametersAreCopiedAndACreationFailureLeavesNoState)
{
    // Zeroed, so the second parameter, which gets only a name, has null and zero in its other
    // fields.
    EffectParameterDefinition parameters[2] = {};
    std::strcpy(parameters[0].name, "Wet");
    std::strcpy(parameters[0].unit, "%");
    parameters[0].description = "wet level";
    parameters[0].maximum = 100.0f;
    parameters[0].defaultValue = 50.0f;
    std::strcpy(parameters[1].name, "Dry");
    EffectDefinition definition = MakeDefinition("Mix");
    // Must match the array length, as the pointer alone carries no size.
    definition.parameterCount = 2;
    definition.parameters = parameters;
    EffectWrapper wrapper(definition, true);
    parameters[0].defaultValue = 1.0f; // the wrapper owns its copy
    const EffectDescriptionRecord& record = *wrapper.GetDescription();
    EXPECT_EQ(record.kitDescription.numparameters, 2);
    EXPECT_STREQ(record.kitParameters[0].name, "Wet");
    EXPECT_STREQ(record.kitParameters[0].label, "%");
    EXPECT_STREQ(record.kitParameters[0].description, "wet level");
    EXPECT_EQ(record.kitParameters[0].defaultval, 50.0f);
    // The kit's description and the wrapper's definition both keep 50, although the source array
    // now says 1.
    EXPECT_EQ(record.definition.parameters[0].defaultValue, 50.0f);
    // No kit system: no unit and no state in the ring.
    EXPECT_EQ(CreateEffectDSP(wrapper, nullptr, &AudioManager::GetHostRecord(), nullptr, nullptr), nullptr);
    EXPECT_EQ(wrapper.CountInstances(), 0);
}
