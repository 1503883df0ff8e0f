// The salon's sound in the player: the ambience loop and the first music
// track through the sound player and music player, mixed by the frame clock
// into a WAV file (-audiowav) and measured by the power at single frequencies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Classes/Tests/FloatWav.h"
#include "Classes/Tests/PlayerProcessOutput.h"

namespace
{
// The radio's place on the default 1024 x 768 screen once the view has
// reached the first station.
const char kRadioTap[] = "# a tap on the radio\n2.00 0 began 305 357\n2.05 0 ended 305 357\n";

// Mean power of the first channel at hz over [from, to) seconds (Goertzel).
double PowerAt(const WavFloats& mix, double hz, double from, double to)
{
    const size_t channels = size_t(mix.channels);
    const size_t first = size_t(from * mix.rate), last = std::min(size_t(to * mix.rate), mix.samples.size() / channels);
    const double w = 2.0 * M_PI * hz / mix.rate, coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t frame = first; frame < last; ++frame)
    {
        const double s0 = mix.samples[frame * channels] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(last > first ? last - first : 1);
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

struct SalonRun
{
    WavFloats mix;
    bool ran = false;
    std::string output; // the player's, shown when the run failed
};

SalonRun RunSalon(const std::string& name, const std::string& touches)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = (dir / ("PlayerGameAudio-" + name + "-" + std::to_string(getpid()))).string();
    // A home of the run's own: the game keeps its preferences there, never in the user's.
    std::filesystem::create_directories(stem + "-home");
    std::string command = std::string("HOME='") + stem + "-home' XDG_DATA_HOME='" + stem + "-home/.local/share' XDG_CACHE_HOME='" +
                          stem + "-home/.cache' '" + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_GAME_DATA_PATH +
                          "' -firstScene 2 -frames 300 -captureFramerate 60 -audiowav '" + stem + ".wav'";
    if (!touches.empty())
    {
        std::ofstream(stem + ".txt") << touches;
        command += " -touchScript '" + stem + ".txt'";
    }
    command += " 2>&1";
    SalonRun run;
    const PlayerRun player = RunPlayerCommand(command);
    run.output = command + "\nexit status " + std::to_string(player.exitStatus) + ", signal " + std::to_string(player.signal) +
                 "\n" + player.output;
    run.ran = player.exitStatus == 0 && ReadFloatWav(stem + ".wav", run.mix) && run.mix.rate > 0;
    std::filesystem::remove(stem + ".wav");
    std::filesystem::remove(stem + ".txt");
    std::error_code ignored;
    std::filesystem::remove_all(stem + "-home", ignored);
    return run;
}

// Powers at the tones of the salon's clips and at frequencies between them.
const double kTones[] = {220, 440, 550, 660};
const double kBetween[] = {300, 380, 495, 605, 720};

double LoudestBetween(const WavFloats& mix, double from, double to)
{
    double loudest = 0;
    for (double hz : kBetween)
        loudest = std::max(loudest, PowerAt(mix, hz, from, to));
    return loudest;
}
}

TEST(PlayerGameAudio, TheSalonPlaysItsAmbienceAndTheFirstTrack)
{
    const SalonRun run = RunSalon("plain", "");
    ASSERT_TRUE(run.ran) << run.output;
    // The last 2.5 s of the 5: the ambience has faded in, the track plays.
    std::map<double, double> power;
    for (double hz : kTones)
        power[hz] = PowerAt(run.mix, hz, 2.5, 5.0);
    const double noise = LoudestBetween(run.mix, 2.5, 5.0);
    EXPECT_GT(power[220], 20 * noise) << "the ambience loop at 220 Hz";
    EXPECT_GT(power[440], 20 * noise) << "track 0 at 440 Hz";
    EXPECT_LT(power[550], power[440] / 20) << "track 1 is not playing";
    EXPECT_LT(power[660], power[440] / 20) << "nor track 2";
}

TEST(PlayerGameAudio, ATapOnTheRadioMovesTheMusicToTheNextTrack)
{
    const SalonRun run = RunSalon("tap", kRadioTap);
    ASSERT_TRUE(run.ran) << run.output;
    // Before the tap track 0; a second after it the cross-fade has ended.
    EXPECT_GT(PowerAt(run.mix, 440, 1.0, 2.0), 20 * PowerAt(run.mix, 550, 1.0, 2.0));
    const double after440 = PowerAt(run.mix, 440, 3.2, 5.0), after550 = PowerAt(run.mix, 550, 3.2, 5.0);
    EXPECT_GT(after550, 20 * after440) << "the peak moved from 440 to 550 Hz";
    EXPECT_GT(PowerAt(run.mix, 220, 3.2, 5.0), 20 * LoudestBetween(run.mix, 3.2, 5.0)) << "the ambience goes on";
}

namespace
{
// The shelf flicked to the left at 1.0 s, which brings its second tray (the
// spray and the dot wand) into view; the spray taken from its holder there
// at 2.0 s, drawn up over the customer's hair and worked to and fro there
// until it is lifted at 3.6 s. Points of the default 1024 x 768 view, origin
// top left.
const double kFlickFromX = 512, kFlickToX = 192, kShelfY = 723;
const double kSprayX = 390, kSprayY = 715, kHairX = 505, kHairY = 350, kHairSway = 80;

std::string SprayStroke()
{
    std::string script = "# the shelf to its second tray, then the spray from its holder across the hair\n";
    char line[64];
    const int flickSteps = 5;
    for (int i = 0; i <= flickSteps; ++i)
    {
        const char* phase = i == 0 ? "began" : i == flickSteps ? "ended" : "moved";
        std::snprintf(line, sizeof(line), "%.3f 0 %s %.0f %.0f\n", 1.0 + i / 30.0, phase,
                      kFlickFromX + (kFlickToX - kFlickFromX) * i / flickSteps, kShelfY);
        script += line;
    }
    std::snprintf(line, sizeof(line), "2.00 0 began %.0f %.0f\n", kSprayX, kSprayY);
    script += line;
    const int steps = 47;
    for (int i = 1; i <= steps; ++i)
    {
        const double t = 2.0 + i / 30.0;
        // Up from the holder in the first six frames, then to and fro over the hair.
        const double up = std::min(1.0, i / 6.0);
        const double sway = i <= 6 ? 0 : std::sin((i - 6) * 0.3) * kHairSway;
        const double x = kSprayX + (kHairX - kSprayX) * up + sway;
        const double y = kSprayY + (kHairY - kSprayY) * up;
        std::snprintf(line, sizeof(line), "%.3f 0 moved %.0f %.0f\n", t, x, y);
        script += line;
    }
    std::snprintf(line, sizeof(line), "3.60 0 ended %.0f %.0f\n", kHairX, kHairY);
    return script + line;
}

// The pump loop's tone, which only the spray plays in the salon's first seconds.
const double kPumpHz = 110;
const double kNearPump[] = {80, 140, 170};
}

TEST(PlayerGameAudio, TheSprayIsHeardWhileItWorksAndOnlyThen)
{
    const SalonRun plain = RunSalon("quiet", "");
    const SalonRun spray = RunSalon("spray", SprayStroke());
    ASSERT_TRUE(plain.ran) << plain.output;
    ASSERT_TRUE(spray.ran) << spray.output;
    // The stroke's window, past the pick-up and the loop's fade-in.
    const double from = 2.5, to = 3.5;
    double near = 0;
    for (double hz : kNearPump)
        near = std::max(near, PowerAt(spray.mix, hz, from, to));
    const double during = PowerAt(spray.mix, kPumpHz, from, to);
    EXPECT_GT(during, 20 * near) << "the pump loop stands out in the stroke";
    EXPECT_GT(during, 20 * PowerAt(spray.mix, kPumpHz, 1.0, 2.0)) << "not before the spray is taken up";
    EXPECT_GT(during, 20 * PowerAt(spray.mix, kPumpHz, 4.0, 5.0)) << "nor once it is lifted";
    EXPECT_GT(during, 20 * PowerAt(plain.mix, kPumpHz, from, to)) << "nor in the same window without the stroke";
}
