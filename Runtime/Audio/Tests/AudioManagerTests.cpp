/*
 * Runs the audio manager on the kit's headless outputs: the no-sound one for checks of state, the
 * WAV writer where the mixed sound is measured. Settings go in through a configure function,
 * because the kit reads them while it starts. Results are mostly read back from the kit (group
 * parents, volume factors, buffer length), so a test sees what arrived there. Pumping moves the
 * mix on by a chosen number of frames, and the WAV peak is read after the manager has stopped.
 * Configuration handlers cannot capture, so they count in statics that a test resets first.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Files/FileSystem.h"

namespace
{
std::string GroupName(AudioKit::ChannelGroup* group)
{
    // Zeroed, so a call that writes nothing yields an empty string and not stray bytes.
    char name[64] = {};
    group->getName(name, sizeof(name));
    return name;
}

AudioKit::ChannelGroup* ParentOf(AudioKit::ChannelGroup* group)
{
    // Starts as null, so a lookup that fills in nothing cannot match a real group.
    AudioKit::ChannelGroup* parent = nullptr;
    group->getParentGroup(&parent);
    return parent;
}

float VolumeFactor(AudioKit::ChannelGroup* group)
{
    // No expected factor is negative, so an unfilled result cannot pass for a real one.
    float factor = -1.0f;
    group->getVolumeFactor(&factor);
    return factor;
}
}

TEST_F(AudioTest, AudioManager_StartsHeadlessWithTheFourGroupsUnderTheMaster)
{
    AudioManager* manager = StartManager();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    AudioKit::ChannelGroup* master = manager->GetChannelGroup_FMODMaster();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(GroupName(manager->GetChannelGroup_FX_IgnoreVolume()), "FX_IgnoreVol");
    EXPECT_EQ(GroupName(manager->GetChannelGroup_FX_UseVolume()), "FX_UseVol");
    EXPECT_EQ(GroupName(manager->GetChannelGroup_NoFX_IgnoreVolume()), "NoFX_IgnoreVol");
    EXPECT_EQ(GroupName(manager->GetChannelGroup_NoFX_UseVolume()), "NoFX_UseVol");
    EXPECT_EQ(ParentOf(manager->GetChannelGroup_FX_IgnoreVolume()), master);
    EXPECT_EQ(ParentOf(manager->GetChannelGroup_NoFX_IgnoreVolume()), master);
    // Each use-volume group hangs below its ignore-volume partner. Scaling the lower group
    // therefore leaves sounds routed straight to the upper one at full level.
    EXPECT_EQ(ParentOf(manager->GetChannelGroup_FX_UseVolume()), manager->GetChannelGroup_FX_IgnoreVolume());
    EXPECT_EQ(ParentOf(manager->GetChannelGroup_NoFX_UseVolume()), manager->GetChannelGroup_NoFX_IgnoreVolume());
    EXPECT_NE(manager->GetMasterDSP(), nullptr);
    AudioKit::OutputType output{};
    manager->GetFMODSystem()->getOutput(&output);
    EXPECT_EQ(output, AudioKit::OUTPUTTYPE_NOSOUND_NRT);
}

TEST_F(AudioTest, AudioManager_DisabledAudioMakesNoKitAndEveryCallReturns)
{
    // The flag is set in the configure step, because it has to be in place before the start
    // decides whether to make a kit.
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_DisableAudio = true; });
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    manager->Update();
    manager->FixedUpdate();
    manager->SetVolume(0.5f);
    manager->SetPlayerPause(true);
    manager->SetPlayerPause(false);
    EXPECT_EQ(manager->GetDSPClock(), 0u);
    EXPECT_EQ(manager->GetPausedDSPTicks(), 0u);
    EXPECT_FALSE(manager->SelectOutputDriver(nullptr));
    // Starts at -1 to show that the call itself writes the 0, so a caller looping over the count
    // does nothing with the null table.
    int count = -1;
    EXPECT_EQ(manager->GetAudioEffectDefinitions(count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(AudioTest, AudioManager_MasterUnitPassesAToneUnchangedAndCountsTheMixedSamples)
{
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    PlayTone(manager->GetChannelGroup_FX_UseVolume(), 0.5f);
    // The host record does not belong to one manager and may already hold a count, so the test
    // compares differences.
    const uint64_t before = AudioManager::GetHostRecord().dspTick.load();
    Pump(4096);
    // The tick counts frames, not frames times channels: 4096 pumped frames add 4096.
    EXPECT_EQ(AudioManager::GetHostRecord().dspTick.load() - before, 4096u);
    EXPECT_EQ(manager->GetDSPClock(), AudioManager::GetHostRecord().dspTick.load());
    StopManager();
    EXPECT_FLOAT_EQ(WavPeak(), 0.5f);
}

TEST_F(AudioTest, AudioManager_SetVolumeScalesTheUseVolumeGroupsUntilTheSettingsAreReapplied)
{
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    PlayTone(manager->GetChannelGroup_FX_UseVolume(), 1.0f);
    manager->SetVolume(0.25f);
    // SetVolume changes the running volume only; the stored setting stays at 1, which is what the
    // reapplying below goes back to.
    EXPECT_FLOAT_EQ(manager->m_Volume, 1.0f);
    EXPECT_FLOAT_EQ(VolumeFactor(manager->GetChannelGroup_NoFX_UseVolume()), 0.25f);
    // The only frames pumped here are mixed at 0.25, so the full-scale tone peaks at 1.0 * 0.25 =
    // 0.25 in the file.
    Pump(2048);
    // Reapplying the settings puts the groups back to 1.0. Nothing is pumped before the volume
    // drops again, so the peak stays clear of it.
    manager->InitializeAfterLoad(kAwakeDefault);
    EXPECT_FLOAT_EQ(manager->GetCurrentVolume(), 1.0f);
    EXPECT_FLOAT_EQ(VolumeFactor(manager->GetChannelGroup_FX_UseVolume()), 1.0f);
    EXPECT_FLOAT_EQ(VolumeFactor(manager->GetChannelGroup_NoFX_UseVolume()), 1.0f);
    manager->SetVolume(0.25f);
    StopManager();
    EXPECT_FLOAT_EQ(WavPeak(), 0.25f);
}

TEST_F(AudioTest, AudioManager_PauseTimeCountsFromTheFirstFlagSetToTheLastCleared)
{
    AudioManager* manager = StartManager();
    // Mixed before any pause, so these frames must not show up in the total.
    Pump(1024);
    manager->SetPlayerPause(true);
    EXPECT_TRUE(manager->IsPaused(true));
    Pump(1024);
    manager->SetPause(true);
    Pump(1024);
    manager->SetPlayerPause(false);
    // With true the question is about the player's flag alone, so the answer is no although the
    // other pause still holds.
    EXPECT_FALSE(manager->IsPaused(true));
    EXPECT_TRUE(manager->IsPaused(false));
    Pump(1024);
    // The span is added only when the last flag clears; until then the total stays at 0.
    EXPECT_EQ(manager->GetPausedDSPTicks(), 0u);
    manager->SetPause(false);
    // Three pumps fall inside the span, one under the player's flag, one under both and one under
    // the other: 3 * 1024 = 3072. The overlap counts once.
    EXPECT_EQ(manager->GetPausedDSPTicks(), 3072u);
    Pump(1024);
    // Clearing a flag that is already clear adds nothing, so the 1024 frames mixed since then stay
    // out.
    manager->SetPause(false);
    EXPECT_EQ(manager->GetPausedDSPTicks(), 3072u);
}

struct SpeakerModeCase
{
    int stored;
    AudioKit::SpeakerMode asked;
};

class AudioSpeakerModeTest : public AudioTest, public testing::WithParamInterface<SpeakerModeCase>
{
};

TEST_P(AudioSpeakerModeTest, AudioManager_SpeakerModeFollowsThePanelUnlessSevenIsStored)
{
    static int s_Stored;
    // Assigned apart from the declaration, so each case replaces the value of the one before.
    s_Stored = GetParam().stored;
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_DefaultSpeakerMode = s_Stored; });
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    AudioKit::SpeakerMode mode{};
    manager->GetFMODSystem()->getSpeakerMode(&mode);
    // On the stereo panel a stored 5 comes down to stereo, while mono is already below the panel
    // and stays. A stored 7 is not held to the panel and gives Prologic.
    EXPECT_EQ(mode, GetParam().asked);
}

// The headless sinks' panel mode is stereo.
INSTANTIATE_TEST_SUITE_P(Modes, AudioSpeakerModeTest,
                         testing::Values(SpeakerModeCase{5, AudioKit::SPEAKERMODE_STEREO},
                                         SpeakerModeCase{7, AudioKit::SPEAKERMODE_PROLOGIC},
                                         SpeakerModeCase{1, AudioKit::SPEAKERMODE_MONO}));

TEST_F(AudioTest, AudioManager_RefusedSampleRateFallsBackToTheKitRateSilently)
{
    // This first start only finds out the kit's own rate, so the test need not name a number.
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    int kitRate = 0;
    manager->GetFMODSystem()->getSoftwareFormat(&kitRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    StopManager();
    // Cleared so that the final check covers the second start alone.
    Logged().clear();
    // Below what the kit accepts (it refuses with an invalid-parameter result).
    manager = StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_SampleRate = 4000; });
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    int rate = 0;
    manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rate, kitRate);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(AudioTest, AudioManager_ChangedOutputSettingRestartsTheKitButVolumeDoesNot)
{
    AudioManager* manager = StartManager();
    static int s_Notifications;
    s_Notifications = 0;
    AudioManager::SetConfigurationChangedHandler([](bool) { ++s_Notifications; });
    // Writing the field does nothing by itself; InitializeAfterLoad picks it up.
    manager->m_Volume = 0.5f;
    manager->InitializeAfterLoad(kAwakeDefault);
    // A restart notifies, so a count of 0 shows that the volume was applied to the running kit.
    EXPECT_EQ(s_Notifications, 0);
    EXPECT_FLOAT_EQ(VolumeFactor(manager->GetChannelGroup_FX_UseVolume()), 0.5f);
    // The buffer length is fixed when the kit starts, so this change needs the restart that the
    // notification below reveals.
    manager->m_DSPBufferSize = 512;
    manager->InitializeAfterLoad(kAwakeDefault);
    EXPECT_EQ(s_Notifications, 1);
    unsigned length = 0;
    manager->GetFMODSystem()->getDSPBufferSize(&length, nullptr);
    EXPECT_EQ(length, 512u);
    // The restart threw away the old groups, so pointers taken before it must be fetched again.
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
}

TEST_F(AudioTest, AudioManager_DeviceChangeNotifiesScriptsOnceInTheNextUpdate)
{
    AudioManager* manager = StartManager();
    static std::vector<bool> s_Calls;
    s_Calls.clear();
    AudioManager::SetConfigurationChangedHandler([](bool changed) { s_Calls.push_back(changed); });
    EXPECT_EQ(AudioManager::DeviceChangedCallback(manager->GetFMODSystem(), AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
                                                  nullptr, nullptr),
              AudioKit::OK);
    // Nothing reaches the handler from inside the kit's callback; the change waits for an update.
    EXPECT_TRUE(s_Calls.empty());
    manager->Update();
    // A second update shows that the pending change was used up by the first.
    manager->Update();
    EXPECT_EQ(s_Calls, std::vector<bool>{true});
}

TEST_F(AudioTest, AudioManager_RecursiveConfigurationHandlersStopAfterTwoLevels)
{
    StartManager();
    static int s_Calls;
    s_Calls = 0;
    // Every notification restarts the kit, which notifies again.
    AudioManager::SetConfigurationChangedHandler([](bool) {
        ++s_Calls;
        GetAudioManager().ReloadFMOD();
    });
    m_Manager->ReloadFMOD();
    // The reload above notifies (1), the handler reloads and is notified again (2), and its second
    // reload finds the limit reached: the third notification is logged instead of sent.
    EXPECT_EQ(s_Calls, 2);
    EXPECT_TRUE(LoggedContaining("It appears that OnAudioConfigurationChanged is being called recursively and therefore "
                                 "the calls have been aborted after two recursions. Use the deviceWasChanged argument "
                                 "to only call AudioSettings.SetConfiguration in response to device changes."));
    // Only the notification is cut off; the innermost reload still finishes and leaves a working
    // tree.
    EXPECT_NE(m_Manager->GetChannelGroup_FX_UseVolume(), nullptr);
}

TEST_F(AudioTest, AudioManager_CloseAndReloadRebuildTheTree)
{
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    manager->CloseFMOD();
    // Closing resets the pointers to null, so later calls can tell that the groups are gone.
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_EQ(manager->GetMasterDSP(), nullptr);
    manager->Update(); // a closed kit: the update ignores its calls
    manager->ReloadFMOD();
    ASSERT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_EQ(ParentOf(manager->GetChannelGroup_FX_UseVolume()), manager->GetChannelGroup_FX_IgnoreVolume());
    const uint64_t before = AudioManager::GetHostRecord().dspTick.load();
    Pump(1024);
    // The tick moves again, so the master unit is back in the tree and not merely created.
    EXPECT_EQ(AudioManager::GetHostRecord().dspTick.load() - before, 1024u);
}

TEST_F(AudioTest, AudioManager_KitReadsFilesThroughTheEngineFileSystem)
{
    // A short WAV made by the sink, then opened as a sound through the callbacks.
    const bool ownFileSystem = !IsFileSystemCreated();
    // Made here only if there is none, and destroyed at the end under the same condition, so a
    // file system set up elsewhere is left alone.
    if (ownFileSystem)
        CreateFileSystem();
    AudioManager* manager = StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    PlayTone(manager->GetChannelGroup_FX_UseVolume(), 0.5f);
    Pump(4096);
    StopManager();
    // The WAV is complete once the first manager has stopped. This start uses the default no-sound
    // output, so it does not write over the file about to be read.
    manager = StartManager();
    AudioKit::Sound* sound = nullptr;
    ASSERT_EQ(manager->GetFMODSystem()->createSound(m_WavPath.c_str(), AudioKit::MODE_CREATESAMPLE, nullptr, &sound),
              AudioKit::OK);
    unsigned frames = 0;
    sound->getLength(&frames, AudioKit::TIMEUNIT_PCM);
    // The 4096 frames pumped into the file come back as 4096 PCM frames.
    EXPECT_EQ(frames, 4096u);
    sound->release();
    // A failed open must reach the caller as "not found", which shows that the callbacks pass the
    // file system's answer on.
    EXPECT_EQ(manager->GetFMODSystem()->createSound((m_WavPath + ".missing").c_str(), AudioKit::MODE_CREATESAMPLE,
                                                    nullptr, &sound),
              AudioKit::ERR_FILE_NOTFOUND);
    // The kit reads through the file system, so it has to stop before that is destroyed.
    StopManager();
    if (ownFileSystem)
        DestroyFileSystem();
}
