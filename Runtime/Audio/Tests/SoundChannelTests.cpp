/*
 * Checks when a channel's settings reach the sound kit and what is left of the channel and its
 * sound once playing ends. The tests start the manager, take a handle for a generated tone and
 * create a channel from it. While the sound is loading the channel keeps its settings and hands
 * them over when it starts; on a loaded sound the setters go to the kit directly. A recording
 * probe, where one is installed, sees the kit calls made after that point. Ends and frees are
 * settled by updates, so some checks need frames to run first.
 */
#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/SoundTestSupport.h"

namespace
{
// Without MODE_NONBLOCKING the handle comes back with its sound loaded and a new channel has its
// kit channel at once; the first test adds that flag to get a channel that must wait.
constexpr AudioKit::Mode kSampleMode =
    AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_CREATESAMPLE;
}

TEST_F(SoundTest, SoundChannel_ParametersSetWhileLoadingArriveInApplyOrderThenVolumePitchPause)
{
    StartManager();
    SoundHandle handle =
        GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode | AudioKit::MODE_NONBLOCKING, 0, nullptr);
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    RecordingProbe probe;
    SetSoundKitProbe(&probe);
    // Set in an order unlike the one the kit must see.
    const AudioKit::Vector position{1, 2, 3};
    channel->set3DSpread(400.0f);
    // A minimum of -1 is one that a started channel would raise to 0, so it shows whether the
    // stored value is altered on its way to the kit.
    channel->set3DMinMaxDistance(-1.0f, 5.0f);
    channel->set3DAttributes(&position, nullptr);
    channel->setPan(-0.5f);
    channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, 0, 64);
    channel->setDelay(AudioKit::DELAYTYPE_END_MS, 7, 0);
    channel->setPriority(3);
    channel->SetPositionPCM(10);
    channel->SetLoop(false);
    channel->setMute(false);
    channel->m_Volume = 0.25f;
    channel->m_Pitch = 2.0f;
    EXPECT_TRUE(probe.calls.empty()); // nothing reaches the kit yet
    unsigned position_pcm = 0;
    channel->GetPositionPCM(&position_pcm);
    EXPECT_EQ(position_pcm, 10u);

    ASSERT_TRUE(RunFramesUntil([&] { return channel->GetFMODChannel() != nullptr; }));
    const std::vector<std::string> expected = {"setMute", "setMode", "setPosition", "setPriority", "setDelay",
                                               "setPan", "set3DAttributes", "set3DMinMaxDistance", "set3DSpread",
                                               "setVolume", "setFrequency", "setPaused"};
    // Calls up to the first playSound are dropped and the rest is cut to the twelve expected
    // names, so later calls do not matter. The size check comes first because resize would
    // otherwise pad a short list with empty names.
    std::vector<std::string> names = probe.NamesAfterPlay();
    ASSERT_GE(names.size(), expected.size());
    names.resize(expected.size());
    EXPECT_EQ(names, expected);
    // Buffered values go as stored; only the start delay of the two is sent.
    EXPECT_EQ(probe.Last("set3DMinMaxDistance")->a, -1.0f);
    EXPECT_EQ(probe.Last("set3DMinMaxDistance")->b, 5.0f);
    EXPECT_EQ(probe.Last("set3DSpread")->a, 400.0f);
    // DELAYTYPE_END_MS was set after the start delay, so it would be the last one recorded if both
    // were sent in the order they were set.
    EXPECT_EQ(probe.Last("setDelay")->a, float(AudioKit::DELAYTYPE_DSPCLOCK_START));
    EXPECT_EQ(probe.Last("setVolume")->a, 0.25f);
    float base = 0.0f;
    channel->GetFMODChannel()->getFrequency(&base);
    EXPECT_EQ(base, 2.0f * float(kSampleToneRate));
    bool paused = true;
    channel->GetFMODChannel()->getPaused(&paused);
    EXPECT_FALSE(paused);
}

TEST_F(SoundTest, SoundChannel_DirectDistancesAndLevelsAreClampedOnAStartedChannel)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    SoundChannel channel = handle.CreateChannel(true);
    ASSERT_NE(channel->GetFMODChannel(), nullptr);
    RecordingProbe probe;
    SetSoundKitProbe(&probe);
    const struct
    {
        float min, max, sentMin, sentMax;
    } kDistances[] = {{-1, 5, 0, 5}, {8, 5, 8, 8}, {2, 9, 2, 9}, {0, 0, 0, 0}};
    // The minimum is raised to 0 first, then the maximum is raised to the minimum: {-1, 5} gives
    // {0, 5}, and {8, 5} gives {8, 8}, not {5, 5}.
    for (const auto& row : kDistances)
    {
        SCOPED_TRACE(row.min);
        EXPECT_EQ(channel->set3DMinMaxDistance(row.min, row.max), AudioKit::OK);
        float min = -1, max = -1;
        channel->GetFMODChannel()->get3DMinMaxDistance(&min, &max);
        EXPECT_EQ(min, row.sentMin);
        EXPECT_EQ(max, row.sentMax);
    }
    channel->set3DPanLevel(1.5f);
    EXPECT_EQ(probe.Last("set3DPanLevel")->a, 1.0f);
    channel->set3DSpread(-10.0f);
    EXPECT_EQ(probe.Last("set3DSpread")->a, 0.0f);
    // Getters of delays read the buffer.
    channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_PAUSE, 4, 5);
    unsigned hi = 0, lo = 0;
    channel->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_PAUSE, &hi, &lo);
    EXPECT_EQ(hi, 4u);
    EXPECT_EQ(lo, 5u);
}

TEST_F(SoundTest, SoundChannel_HandleKeptAfterTheChannelEndedReadsEmpty)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    SoundChannel channel = handle.CreateChannel(false);
    SoundChannel copy = channel;
    ASSERT_TRUE(channel.IsValid());
    // The sample mode loops, so the tone would not end on its own with looping left on.
    channel->SetLoop(false);
    // Ends on its own: the kit reports the end in its update.
    Pump(kSampleToneRate);
    EXPECT_TRUE(RunFramesUntil([&] { return !copy.IsValid(); }));
    EXPECT_EQ(channel.Get(), nullptr);
    EXPECT_EQ(channel.operator->(), nullptr);
    // The sound outlives its channels while the handle holds it.
    EXPECT_TRUE(handle.IsValid());
    EXPECT_TRUE(handle.GetInstance()->m_Channels.IsEmptyList());
}

// Dropping the last reference only queues the sound as disposed; the following Update destroys it,
// which brings the live count back to where the fixture found it.
TEST_F(SoundTest, SoundChannel_LastChannelReleasingTheLastReferenceDisposesTheSound)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    SoundChannel channel = handle.CreateChannel(true);
    handle.Release();
    EXPECT_EQ(GetSoundManager()->CountDisposed(), 0); // the channel's copy holds it
    channel->Stop();
    EXPECT_EQ(GetSoundManager()->CountDisposed(), 1);
    GetSoundManager()->Update();
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}
