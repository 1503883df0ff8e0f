// Signal tests: what reaches the WAV sink for sounds from each decoder, with
// volume, pitch, delays on the mixing clock and 3D levels.
#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;
using namespace AudioKitTest;

namespace
{
// Pairs each file type with both ways of opening it, decoded as a sample or streamed.
enum class Source
{
    WavSample,
    WavStream,
    OggSample,
    OggStream,
};

// One run of SineTest. The expected pitch is 1000 Hz times both pitch factors, since channel and
// group pitch multiply.
struct SineCase
{
    const char* name;
    Source source;
    float channelPitch; // channel frequency = file rate x this
    float groupPitch;
    double expectHz;
    float tolerance; // of the peak
};

// Found by GoogleTest through the argument type; failures then print the case's name instead of
// raw bytes.
void PrintTo(const SineCase& c, std::ostream* os) { *os << c.name; }

class SineTest : public ::testing::TestWithParam<SineCase>
{
};

// Plays a full-scale 1000 Hz sine through one decoder and measures level and pitch in the sink, so
// decoding, resampling and mixing are checked together.
TEST_P(SineTest, PeakAndFrequencyReachTheSink)
{
    const SineCase& c = GetParam();
    // One second of sound. Even at double pitch, 12288 output frames use only 24576 of its 48000,
    // so it cannot run out.
    const std::vector<float> sine = Sine(1000.0, kRate, kRate, 1);
    const bool ogg = c.source == Source::OggSample || c.source == Source::OggStream;
    const std::string file = TempPath(std::string("in_") + c.name + (ogg ? ".ogg" : ".wav"));
    if (ogg)
        WriteBytes(file, EncodeOgg(sine, 1, kRate));
    else
        ASSERT_TRUE(WriteWav(file, sine, 1, kRate));

    Rig rig(c.name);
    const bool stream = c.source == Source::WavStream || c.source == Source::OggStream;
    Sound* sound = nullptr;
    ASSERT_EQ(OK, rig.system->createSound(file.c_str(), stream ? MODE_CREATESTREAM : MODE_CREATESAMPLE, nullptr, &sound));
    ChannelGroup* group = nullptr;
    ASSERT_EQ(OK, rig.system->createChannelGroup("pitched", &group));
    ASSERT_EQ(OK, group->setPitch(c.groupPitch));
    Channel* channel = nullptr;
    // Started paused so that group, volume and frequency are in place from the first mixed frame.
    ASSERT_EQ(OK, rig.system->playSound(CHANNEL_FREE, sound, true, &channel));
    ASSERT_EQ(OK, channel->setChannelGroup(group));
    ASSERT_EQ(OK, channel->setVolume(0.5f));
    ASSERT_EQ(OK, channel->setFrequency(float(kRate) * c.channelPitch));
    ASSERT_EQ(OK, channel->setPaused(false));
    rig.Pump(12 * 1024);
    std::vector<float> out = rig.Finish();
    std::remove(file.c_str());

    // Twelve whole blocks in stereo, with nothing lost or added when the sink closes.
    ASSERT_EQ(out.size(), size_t(12 * 1024) * 2);
    const size_t from = 2048, to = 11 * 1024; // clear of the codec's ramp-in
    EXPECT_NEAR(0.5f, Peak(out, 0, from, to), c.tolerance);
    EXPECT_NEAR(0.5f, Peak(out, 1, from, to), c.tolerance);
    // Within half a percent, 5 Hz at 1000.
    EXPECT_NEAR(c.expectHz, Frequency(out, 0, from, to), c.expectHz * 0.005);
}

// WAV cases allow 1e-4 of error and lossy Vorbis 0.01. The half-pitch case reads between source
// frames and gets 2e-3.
INSTANTIATE_TEST_SUITE_P(AudioKitDecoders, SineTest,
                         ::testing::Values(SineCase{"WavSample", Source::WavSample, 1, 1, 1000, 1e-4f},
                                           SineCase{"WavStream", Source::WavStream, 1, 1, 1000, 1e-4f},
                                           SineCase{"OggSample", Source::OggSample, 1, 1, 1000, 0.01f},
                                           SineCase{"OggStream", Source::OggStream, 1, 1, 1000, 0.01f},
                                           SineCase{"WavChannelPitch2", Source::WavSample, 2, 1, 2000, 1e-4f},
                                           SineCase{"OggStreamChannelPitch2", Source::OggStream, 2, 1, 2000, 0.01f},
                                           SineCase{"WavGroupPitch2", Source::WavSample, 1, 2, 2000, 1e-4f},
                                           SineCase{"WavStreamHalfPitch", Source::WavStream, 0.5f, 1, 500, 2e-3f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioKitClock, DelayStartsTheFirstSampleOnTheClockAndTheClockCountsMixedSamples)
{
    Rig rig("delay");
    rig.Pump(2048);
    EXPECT_EQ(2048u, rig.Clock());
    rig.Pump(1000); // less than a block: nothing mixed yet
    EXPECT_EQ(2048u, rig.Clock());

    Sound* sound = rig.Constant(0.25f, 20000);
    Channel* channel = nullptr;
    ASSERT_EQ(OK, rig.system->playSound(CHANNEL_FREE, sound, true, &channel));
    // 2048 + 4800 = 6848, which is 704 frames into a block, so a start rounded to block edges
    // would fail.
    const uint64_t start = rig.Clock() + 4800;
    ASSERT_EQ(OK, channel->setDelay(DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start)));
    // The high half can be 0 because 6848 + 3000 = 9848 fits in the low 32 bits.
    ASSERT_EQ(OK, channel->setDelay(DELAYTYPE_DSPCLOCK_END, 0, unsigned(start + 3000)));
    ASSERT_EQ(OK, channel->setPaused(false));
    // Starts at 1, so a high half that is not written fails the comparison.
    unsigned hi = 1, lo = 0;
    ASSERT_EQ(OK, channel->getDelay(DELAYTYPE_DSPCLOCK_START, &hi, &lo));
    EXPECT_EQ(start, uint64_t(hi) << 32 | lo);
    // 1000 + 12288 frames are pending, which makes 12 blocks and leaves 1000 over again.
    rig.Pump(1024 * 12); // with the 1000 frames carried: 12 blocks
    EXPECT_EQ(2048u + 12 * 1024, rig.Clock());

    std::vector<float> out = rig.Finish();
    ASSERT_EQ(size_t(2048 + 12 * 1024) * 2, out.size());
    // Starts beyond any frame index, so the first nonzero frame replaces it.
    size_t first = out.size(), last = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (out[i * 2] != 0.0f)
        {
            first = std::min(first, i);
            last = i;
        }
    EXPECT_EQ(start, first);
    // The end is exclusive: 3000 frames from 6848 end with 9847. The sound itself is long enough
    // to fill the rest, so only the delay can have stopped it.
    EXPECT_EQ(start + 3000 - 1, last);
    EXPECT_FLOAT_EQ(0.25f, out[first * 2]);
}

TEST(AudioKitClock, APauseDelayPausesOnTheClockAndAnEndDelayKeepsTheChannelAfterItsData)
{
    Rig rig("pause");
    Channel* paused = rig.Play(rig.Constant(0.25f, 20000));
    // Clock 1500 lies inside the second block, so the pause has to split a block.
    ASSERT_EQ(OK, paused->setDelay(DELAYTYPE_DSPCLOCK_PAUSE, 0, 1500));
    Channel* lingering = rig.Play(rig.Constant(0.5f, 1000));
    ASSERT_EQ(OK, lingering->setDelay(DELAYTYPE_END_MS, 50, 0)); // 2400 frames more
    rig.Pump(3072);
    bool isPaused = false, playing = false;
    ASSERT_EQ(OK, paused->getPaused(&isPaused));
    EXPECT_TRUE(isPaused);
    unsigned position = 0;
    ASSERT_EQ(OK, paused->getPosition(&position, TIMEUNIT_PCM));
    // Sound and clock both started at 0, so the position stops at the pause time, not at the
    // block's end.
    EXPECT_EQ(1500u, position);
    ASSERT_EQ(OK, lingering->isPlaying(&playing));
    EXPECT_TRUE(playing); // 1000 + 2400 frames: still there at 3072
    // Brings the clock to 4096, past the 3400 at which the lingering channel ends.
    rig.Pump(1024);
    ASSERT_EQ(OK, lingering->isPlaying(&playing));
    EXPECT_FALSE(playing);
    std::vector<float> out = rig.Finish();
    // Frame 999 is the last with both sounds, 0.25 + 0.5. From 1000 only the first is heard, and
    // from 1500 silence, as the lingering channel adds none.
    EXPECT_FLOAT_EQ(0.75f, out[2 * 999]);
    EXPECT_FLOAT_EQ(0.25f, out[2 * 1000]);
    EXPECT_FLOAT_EQ(0.25f, out[2 * 1499]);
    EXPECT_EQ(0.0f, out[2 * 1500]);
}

// Left and right are the levels expected from a constant 0.8 source.
struct RolloffCase
{
    const char* name;
    float panLevel;
    float rolloff;
    Vector position;
    float left, right;
};

// The callback gets no user pointer, so its answer and the distance it was asked about pass
// through globals.
float g_Rolloff = 1.0f;
float g_RolloffDistance = -1.0f;
float AnswerRolloff(Channel*, float distance)
{
    g_RolloffDistance = distance;
    return g_Rolloff;
}

void PrintTo(const RolloffCase& c, std::ostream* os) { *os << c.name; }

class RolloffTest : public ::testing::TestWithParam<RolloffCase>
{
};

// The callback returns a chosen gain, so the output shows how the kit applies it, and the recorded
// distance shows what the kit passed in.
TEST_P(RolloffTest, LevelAndPanFollowTheRolloffAnswerByPanLevel)
{
    const RolloffCase& c = GetParam();
    g_Rolloff = c.rolloff;
    Rig rig(c.name);
    ASSERT_EQ(OK, rig.system->set3DRolloffCallback(AnswerRolloff));
    // Facing +z with +y up, this listener has +x on the right, as the last two cases expect.
    const Vector origin{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(OK, rig.system->set3DListenerAttributes(0, &origin, &origin, &forward, &up));
    Sound* sound = rig.Constant(0.8f, 8192, MODE_3D);
    Channel* channel = nullptr;
    ASSERT_EQ(OK, rig.system->playSound(CHANNEL_FREE, sound, true, &channel));
    ASSERT_EQ(OK, channel->set3DAttributes(&c.position, nullptr));
    ASSERT_EQ(OK, channel->set3DPanLevel(c.panLevel));
    ASSERT_EQ(OK, channel->setPaused(false));
    rig.Pump(1024);
    std::vector<float> out = rig.Finish();
    ASSERT_EQ(2048u, out.size());
    // Indices 100 and 101 are the two sides of frame 50.
    EXPECT_NEAR(c.left, out[100], 1e-6);
    EXPECT_NEAR(c.right, out[101], 1e-6);
    // The height is left out of the distance because all cases have y = 0.
    EXPECT_NEAR(std::sqrt(c.position.x * c.position.x + c.position.z * c.position.z), g_RolloffDistance, 1e-5);
}

// Pan level blends between no rolloff and the full answer: at 0.5 and 0.25 the gain is 1 + 0.5 *
// (0.25 - 1) = 0.625, and 0.8 * 0.625 = 0.5. A source straight ahead reaches both sides at full
// gain; one to the side reaches that side only.
INSTANTIATE_TEST_SUITE_P(AudioKit3D, RolloffTest,
                         ::testing::Values(RolloffCase{"QuarterAtFullPanLevel", 1, 0.25f, {0, 0, 2}, 0.2f, 0.2f},
                                           RolloffCase{"IgnoredAtPanLevelZero", 0, 0.25f, {0, 0, 2}, 0.8f, 0.8f},
                                           RolloffCase{"HalfwayAtHalfPanLevel", 0.5f, 0.25f, {0, 0, 2}, 0.5f, 0.5f},
                                           RolloffCase{"RightOfTheListener", 1, 1, {3, 0, 0}, 0.0f, 0.8f},
                                           RolloffCase{"LeftOfTheListener", 1, 0.5f, {-3, 0, 0}, 0.4f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioKitMix, ADefault3DSoundWithoutCallbackFallsOffWithDistance)
{
    Rig rig("inverse");
    const Vector far{0, 0, 4};
    Sound* sound = rig.Constant(0.8f, 4096, MODE_3D);
    Channel* channel = rig.Play(sound);
    // Can follow Play without affecting the result, since nothing is mixed until the pump.
    ASSERT_EQ(OK, channel->set3DMinMaxDistance(1.0f, 100.0f));
    ASSERT_EQ(OK, channel->set3DAttributes(&far, nullptr));
    rig.Pump(1024);
    std::vector<float> out = rig.Finish();
    // 0.8 * 1 / 4 = 0.2.
    EXPECT_NEAR(0.2f, out[10], 1e-6); // min / distance
}

TEST(AudioKitMix, ASourceApproachingTheListenerSoundsHigherByTheDopplerFactor)
{
    const std::vector<float> sine = Sine(1000.0, kRate, kRate, 1);
    Rig rig("doppler");
    Sound* sound = rig.Raw(sine, 1, MODE_3D);
    // The velocity points from z = 10 back to the listener at 34 units a second. The position
    // itself does not change, so only the velocity can shift the pitch.
    const Vector at{0, 0, 10}, towards{0, 0, -34}, still{0, 0, 0};
    Channel* channel = rig.Play(sound);
    ASSERT_EQ(OK, channel->set3DAttributes(&at, &towards));
    rig.Pump(8 * 1024);
    ASSERT_EQ(OK, channel->set3DAttributes(&at, &still));
    rig.Pump(8 * 1024);
    ASSERT_EQ(OK, channel->set3DDopplerLevel(0.0f));
    ASSERT_EQ(OK, channel->set3DAttributes(&at, &towards));
    rig.Pump(8 * 1024);
    std::vector<float> out = rig.Finish();
    // 340 / (340 - 34) raises 1000 Hz to about 1111. Each window starts 1024 frames after a
    // change, clear of the switch.
    EXPECT_NEAR(1000.0 * 340.0 / 306.0, Frequency(out, 0, 1024, 8 * 1024), 3.0);
    EXPECT_NEAR(1000.0, Frequency(out, 0, 9 * 1024, 16 * 1024), 3.0);
    EXPECT_NEAR(1000.0, Frequency(out, 0, 17 * 1024, 24 * 1024), 3.0); // level 0: no shift
}

TEST(AudioKitMix, LoopPointsKeepAChannelInsideTheLoop)
{
    Rig rig("loop");
    std::vector<float> ramp(1000);
    // Each value names its frame, so the output tells which source frame was played.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 1000.0f;
    Sound* sound = rig.Raw(ramp, 1, MODE_LOOP_NORMAL);
    // Both ends are inclusive: frames 100 to 199, a loop of 100.
    ASSERT_EQ(OK, sound->setLoopPoints(100, TIMEUNIT_PCM, 199, TIMEUNIT_PCM));
    Channel* channel = rig.Play(sound);
    rig.Pump(4096);
    bool playing = false;
    ASSERT_EQ(OK, channel->isPlaying(&playing));
    EXPECT_TRUE(playing);
    unsigned position = 0;
    ASSERT_EQ(OK, channel->getPosition(&position, TIMEUNIT_PCM));
    // The first 200 frames play straight through; of the other 3896, 96 are left after whole
    // rounds, giving 196.
    EXPECT_EQ(100u + (4096u - 200u) % 100u, position);
    std::vector<float> out = rig.Finish();
    for (size_t i = 200; i < 4096; ++i)
    {
        const float v = out[i * 2];
        ASSERT_GE(v, 0.1f - 1e-6f) << i;
        ASSERT_LE(v, 0.199f + 1e-6f) << i;
        // Output frame 250, for example, must be source frame 150 with value 0.15; a loop off by
        // one frame would drift and fail.
        ASSERT_FLOAT_EQ(float(100 + (i - 200) % 100) / 1000.0f, v) << i;
    }
}
} // namespace
