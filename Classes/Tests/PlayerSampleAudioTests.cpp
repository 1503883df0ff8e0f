// The player's sound of the sample scene: its audio source plays the tone on
// awake into the sample mixer's "SFX" group and the listener on the camera
// hears it; with -audiowav the player
// mixes by the frame clock into a WAV file, read back here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes/Tests/FloatWav.h"
#include "Classes/Tests/PlayerProcessOutput.h"


TEST(PlayerSampleAudio, TheSampleToneIsHeardOnceFromTheStart)
{
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("PlayerSampleAudio-" + std::to_string(getpid()) + ".wav"))
                                .string();
    // 90 frames at 60 a second: 1.5 s of game time, mixed by the frame clock.
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 90 -captureFramerate 60 -audiowav '" + wav + "' 2>&1";
    const PlayerRun run = RunPlayerCommand(command);
    ASSERT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
    WavFloats mix;
    ASSERT_TRUE(ReadFloatWav(wav, mix)) << wav << "\n" << run.output;
    std::filesystem::remove(wav);
    ASSERT_GT(mix.rate, 0);
    const size_t frames = mix.samples.size() / size_t(mix.channels);
    ASSERT_GE(frames, size_t(mix.rate)); // at least a second was mixed

    size_t first = SIZE_MAX, last = 0, crossings = 0;
    float peak = 0.0f;
    for (size_t frame = 0; frame + 1 < frames; ++frame)
    {
        const float value = mix.samples[frame * size_t(mix.channels)];
        peak = std::max(peak, std::fabs(value));
        if (std::fabs(value) > 0.02f)
        {
            first = std::min(first, frame);
            last = frame;
        }
        const float next = mix.samples[(frame + 1) * size_t(mix.channels)];
        if (first != SIZE_MAX && (value < 0.0f) != (next < 0.0f))
            ++crossings;
    }
    ASSERT_NE(first, SIZE_MAX) << "the mix is silent";
    // The 0.5 s, 440 Hz tone at level 0.5, played once in 2D, early in the
    // run, through the sample mixer's "SFX" group, which halves it by day.
    EXPECT_LT(double(first), 0.25 * mix.rate);
    EXPECT_NEAR(double(last - first), 0.5 * mix.rate, 0.01 * mix.rate);
    EXPECT_NEAR(peak, 0.25f, 0.03f);
    EXPECT_NEAR(double(crossings), 440.0, 8.0);
}
