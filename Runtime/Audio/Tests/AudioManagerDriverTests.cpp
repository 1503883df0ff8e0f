// The audio manager's start-up and failure paths over the kit's counting
// test driver: what it asks of the driver, in which order, and what runs on
// after a call fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/AudioKit/AudioKitTestDriver.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"

namespace
{
using AudioKit::TestDriverCall;

class AudioDriverTest : public AudioTest
{
protected:
    // The driver is installed first, since the start already makes the calls to be recorded. It
    // gets the profile's address, so a test can add failures while the manager runs and the next
    // call sees them.
    AudioManager* StartOnDriver(void (*configure)(AudioManager&) = nullptr)
    {
        AudioKit::InstallTestDriver(&m_Profile);
        return StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, configure);
    }

    // Returns copies, so the result stays as it was while the driver goes on recording.
    static std::vector<TestDriverCall> CallsNamed(const std::string& name)
    {
        std::vector<TestDriverCall> found;
        for (const TestDriverCall& call : AudioKit::GetTestDriverCalls())
            if (call.call == name)
                found.push_back(call);
        return found;
    }

    // Index of the first call named so (with that value when given), or -1.
    static int IndexOf(const std::string& name, int64_t value = -1)
    {
        // A negative value matches any call of that name. A missing call gives -1, which sorts
        // before every real index, so an order check with the missing call on the left would pass.
        const auto& calls = AudioKit::GetTestDriverCalls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].call == name && (value < 0 || calls[i].value == value))
                return int(i);
        return -1;
    }

    // The driver keeps a pointer to this, so it lives in the fixture rather than in a test body.
    AudioKit::TestDriverProfile m_Profile;
};

// One row of the table: the project setting and the panel go in, the mode requested last and the
// warning come out.
struct SpeakerRow
{
    int stored;
    AudioKit::SpeakerMode panel;
    // Puts the stored mode itself on the driver's refusal list.
    bool refuseStored;
    AudioKit::SpeakerMode asked; // the last mode set
    bool warned;
};

class AudioDriverSpeakerTest : public AudioDriverTest, public testing::WithParamInterface<SpeakerRow>
{
};
}

TEST_P(AudioDriverSpeakerTest, AudioManager_SpeakerModeAskedFollowsThePanelAndFallsBackToStereo)
{
    static int s_Stored;
    // The configure argument is a plain function pointer, so its lambda cannot capture and reads
    // the value from a static. It is assigned here because a static's initialiser runs once and
    // would keep the first row's value.
    s_Stored = GetParam().stored;
    m_Profile.panelSpeakerMode = GetParam().panel;
    if (GetParam().refuseStored)
        m_Profile.refusedSpeakerModes.push_back(AudioKit::SpeakerMode(GetParam().stored));
    AudioManager* manager = StartOnDriver([](AudioManager& m) { m.m_DefaultSpeakerMode = s_Stored; });
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    const std::vector<TestDriverCall> modes = CallsNamed("setSpeakerMode");
    ASSERT_FALSE(modes.empty());
    // Only the last request counts: a refused mode is followed by another request for stereo.
    EXPECT_EQ(modes.back().value, GetParam().asked);
    EXPECT_EQ(LoggedContaining("FMOD could not set speaker mode to the one specified in the project settings. "
                               "Falling back to stereo."),
              GetParam().warned);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioDriverSpeakerTest,
                         testing::Values(SpeakerRow{5, AudioKit::SPEAKERMODE_STEREO, false, AudioKit::SPEAKERMODE_STEREO, false},
                                         SpeakerRow{7, AudioKit::SPEAKERMODE_STEREO, false, AudioKit::SPEAKERMODE_PROLOGIC, false},
                                         SpeakerRow{5, AudioKit::SPEAKERMODE_7POINT1, false, AudioKit::SPEAKERMODE_5POINT1, false},
                                         SpeakerRow{5, AudioKit::SPEAKERMODE_7POINT1, true, AudioKit::SPEAKERMODE_STEREO, true}));

TEST_F(AudioDriverTest, AudioManager_WithoutDriversTheNoSoundOutputIsChosenBeforeTheCapsQuery)
{
    m_Profile.driverCount = 0;
    AudioManager* manager = StartOnDriver();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    const int noSound = IndexOf("setOutput", AudioKit::OUTPUTTYPE_NOSOUND);
    // Without this check a missing call, at -1, would come before the two real indexes below and
    // pass both comparisons.
    ASSERT_GE(noSound, 0);
    EXPECT_LT(IndexOf("getNumDrivers"), noSound);
    EXPECT_LT(noSound, IndexOf("getDriverCaps"));
    EXPECT_LT(noSound, IndexOf("init"));
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
}

TEST_F(AudioDriverTest, AudioManager_RefusedRateFallsBackToTheKitRateWithoutAnError)
{
    m_Profile.refusedRates.push_back(44100);
    AudioManager* manager = StartOnDriver([](AudioManager& m) { m.m_SampleRate = 44100; });
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    const std::vector<TestDriverCall> formats = CallsNamed("setSoftwareFormat");
    // Two requests: 44100 is refused, then the kit's own 48000 is taken.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].value, 44100);
    EXPECT_EQ(formats[1].value, 48000);
    // Unlike a refused speaker mode, a refused rate is not reported.
    EXPECT_TRUE(Logged().empty());
}

TEST_F(AudioDriverTest, AudioManager_FailingInitRetriesOnceOnTheNoSoundOutput)
{
    // The last field says how often the call fails: 1 lets the second try succeed, while the -1
    // used further down makes every try fail.
    m_Profile.failures.push_back({"init", "", AudioKit::ERR_OUTPUT_INIT, 1});
    AudioManager* manager = StartOnDriver();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(CallsNamed("init").size(), 2u);
    // The first attempt was made on the original output; the switch comes only after it failed.
    EXPECT_LT(IndexOf("init"), IndexOf("setOutput", AudioKit::OUTPUTTYPE_NOSOUND));
    EXPECT_TRUE(LoggedContaining("FMOD failed to initialize the output device, attempting to initialize the null output."));
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_NE(manager->GetSoundManager(), nullptr);

    // Both tries failing: audio is off for the run.
    StopManager();
    // Drops the first run's lines, so the message checked at the end must come from this start.
    Logged().clear();
    // Assigning replaces the list, so the entry from the first half does not linger.
    m_Profile.failures = {{"init", "", AudioKit::ERR_OUTPUT_INIT, -1}};
    manager = StartOnDriver();
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
    EXPECT_TRUE(manager->IsAudioDisabled());
    EXPECT_TRUE(LoggedContaining("FMOD failed to initialize ... "));
}

// A start that fails after the output set-up runs on without what it could
// not make: every user of the missing group or the sound manager skips it.
TEST_F(AudioDriverTest, AudioManager_FailingGroupCreationLeavesTheRestRunningWithoutIt)
{
    // The second field narrows the failure to the group of this name; the other groups are still
    // made.
    m_Profile.failures.push_back({"createChannelGroup", "NoFX_UseVol", AudioKit::ERR_MEMORY, 1});
    AudioManager* manager = StartOnDriver();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    EXPECT_TRUE(LoggedContaining("FMOD failed to setup channel groups ... "));
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_EQ(manager->GetChannelGroup_NoFX_UseVolume(), nullptr);
    // Missing although nothing made its own creation fail, because the set-up ends at the failed
    // group.
    EXPECT_EQ(manager->GetSoundManager(), nullptr);
    // Unlike a failing init, this leaves audio enabled, so the calls below run their normal paths
    // and must cope with the null group.
    EXPECT_FALSE(manager->IsAudioDisabled());

    manager->SetVolume(0.25f);
    EXPECT_FLOAT_EQ(manager->GetCurrentVolume(), 0.25f);
    GameObject* gameObject = Make("Source");
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*gameObject, kClassAudioSource, nullptr));
    ASSERT_NE(source, nullptr);
    // Its play on awake routed it under "FX_UseVol" (no clip: nothing plays).
    ASSERT_NE(source->GetWetGroup(), nullptr);
    EXPECT_FALSE(source->IsPlaying());
    // Asked for the missing "NoFX_UseVol", the routing stays as it was.
    source->SetBypassListenerEffects(true);
    source->Play();
    AudioKit::ChannelGroup* parent = nullptr;
    // The routing is read from the kit, as the parent of the source's own group.
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
    manager->Update();
    manager->FixedUpdate();
}

TEST_F(AudioDriverTest, AudioManager_FailingMasterUnitAddIsLoggedAndAReloadRebuildsTheTree)
{
    // Fails once, which hits the master unit during the start and leaves the reload below free to
    // succeed.
    m_Profile.failures.push_back({"addDSP", "", AudioKit::ERR_INTERNAL, 1});
    AudioManager* manager = StartOnDriver();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    // The log line holds a source line number in brackets, so only the text before and after it is
    // compared.
    EXPECT_TRUE(std::any_of(Logged().begin(), Logged().end(), [](const std::string& line) {
        return line.rfind("Runtime/Audio/AudioManager(", 0) == 0 &&
               line.find(") : Error executing m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL) (") != std::string::npos;
    }));
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    // The unit mixes nothing while it is not in the tree; after a reload it is.
    const uint64_t before = AudioManager::GetHostRecord().dspTick.load();
    // The tick is advanced by the master unit's own processing, so pumped frames go uncounted
    // while that unit is outside the tree.
    Pump(1024);
    EXPECT_EQ(AudioManager::GetHostRecord().dspTick.load(), before);
    manager->ReloadFMOD();
    // Read again after the reload, so the check rests on the 1024 frames pumped next and not on
    // where the reload left the tick.
    const uint64_t reloaded = AudioManager::GetHostRecord().dspTick.load();
    Pump(1024);
    EXPECT_EQ(AudioManager::GetHostRecord().dspTick.load() - reloaded, 1024u);
}

TEST_F(AudioDriverTest, AudioManager_DeviceChangeOnAFailingDriverWarnsAndResetsInTheNextUpdate)
{
    AudioManager* manager = StartOnDriver();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    static std::vector<bool> s_Calls;
    // The static outlives the test, so a repeated run in one process would otherwise start with
    // old entries.
    s_Calls.clear();
    AudioManager::SetConfigurationChangedHandler([](bool changed) { s_Calls.push_back(changed); });
    // Added only after the start, so the set-up is not affected and the callback's own setDriver
    // call is the one that fails.
    m_Profile.failures.push_back({"setDriver", "", AudioKit::ERR_OUTPUT_INIT, 1});
    // The start has already called init, so the checks below compare against this count.
    const size_t initsBefore = CallsNamed("init").size();
    // Called by hand, as the kit would on a device change; the driver's error comes back as its
    // result.
    EXPECT_EQ(AudioManager::DeviceChangedCallback(manager->GetFMODSystem(), AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
                                                  nullptr, nullptr),
              AudioKit::ERR_OUTPUT_INIT);
    const std::string warning = std::string("Default audio device was changed, but the audio system failed to initialize it (") +
                                AudioKit::ResultText(AudioKit::ERR_OUTPUT_INIT) + "). Attempting to reset sound system.";
    EXPECT_TRUE(LoggedContaining(warning));
    EXPECT_EQ(CallsNamed("init").size(), initsBefore); // nothing restarts inside the callback
    // The failed callback only left a request behind; the restart happens here and shows as one
    // more init.
    manager->Update();
    EXPECT_EQ(CallsNamed("init").size(), initsBefore + 1);
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    // The restart's notification carries the device change, once.
    manager->Update();
    // Two updates but a single call, with true for a changed device.
    EXPECT_EQ(s_Calls, std::vector<bool>{true});

    // Other callback types are ignored.
    EXPECT_EQ(AudioManager::DeviceChangedCallback(manager->GetFMODSystem(), AudioKit::SystemCallbackType(5), nullptr, nullptr),
              AudioKit::OK);
}
