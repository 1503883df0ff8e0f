// Golden frames, in the same run:
// - the player's frame time on the golden scene at 1024x768 with a PNG
//   written every frame against no capture (target: at most 1.2x; the store
//   thread keeps the encoding off the frame). Each sample runs the player
//   twice, for 10 and for 70 frames, and takes the difference over 60 frames,
//   so start-up and shutdown drop out; capture and no capture alternate and
//   the medians are reported (counters "capture_ms", "plain_ms", "ratio");
// - the comparer (CompareGoldenImages, tolerance 2, difference image made)
//   against memcmp of the same 1024x768 RGBA pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/GoldenCompare/GoldenCompare.h"

namespace
{
const int kWidth = 1024;
const int kHeight = 768;

// Seconds the player reports for its frames; negative when the run failed.
double RunPlayer(int frames, bool capture, const std::string& folder)
{
    std::string command = std::string("LP_NUM_THREADS=1 '") + VELMO_PLAYER_PATH + "' -dataFolder '" +
                          VELMO_GOLDEN_DATA_DIR + "' -screenSize 1024x768 -captureFramerate 30 -jobWorkers 0 -frames " +
                          std::to_string(frames);
    if (capture)
        command += " -screenshot '" + folder + "/frame.png' -screenshotEvery 1";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    char line[512];
    double seconds = -1.0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
    {
        int count = 0;
        double value = 0.0;
        if (std::sscanf(line, "VelmoPlayer: %d frames in %lf s", &count, &value) == 2 && count == frames)
            seconds = value;
    }
    return pclose(pipe) == 0 ? seconds : -1.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_PlayerFrameTimeCaptureVsPlain(benchmark::State& state)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("GoldenCaptureBench." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    std::vector<double> capture, plain;
    for (auto _ : state)
    {
        for (int repetition = 0; repetition < 5; ++repetition)
        {
            for (bool withCapture : {true, false})
            {
                const double few = RunPlayer(10, withCapture, folder);
                const double many = RunPlayer(70, withCapture, folder);
                if (few < 0.0 || many < 0.0)
                {
                    state.SkipWithError("the player failed");
                    std::filesystem::remove_all(folder);
                    return;
                }
                (withCapture ? capture : plain).push_back((many - few) / 60.0 * 1000.0);
            }
        }
    }
    std::filesystem::remove_all(folder);
    const double captureMs = Median(capture), plainMs = Median(plain);
    state.counters["capture_ms"] = captureMs;
    state.counters["plain_ms"] = plainMs;
    state.counters["ratio"] = plainMs > 0.0 ? captureMs / plainMs : 0.0;
}
BENCHMARK(BM_PlayerFrameTimeCaptureVsPlain)->Iterations(1)->Unit(benchmark::kSecond);

GoldenImage Frame()
{
    GoldenImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.channels = 4;
    image.rgba.resize(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = uint8_t((i * 7 + i / 4096) & 0xFF);
    return image;
}

void BM_CompareGoldenImages(benchmark::State& state)
{
    const GoldenImage reference = Frame(), frame = Frame();
    GoldenImage difference;
    for (auto _ : state)
    {
        GoldenComparison result = CompareGoldenImages(reference, frame, 2, difference);
        benchmark::DoNotOptimize(result.passed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reference.rgba.size()));
}
BENCHMARK(BM_CompareGoldenImages)->Unit(benchmark::kMicrosecond);

void BM_MemcmpSamePixels(benchmark::State& state)
{
    const GoldenImage reference = Frame(), frame = Frame();
    for (auto _ : state)
    {
        int order = std::memcmp(reference.rgba.data(), frame.rgba.data(), reference.rgba.size());
        benchmark::DoNotOptimize(order);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reference.rgba.size()));
}
BENCHMARK(BM_MemcmpSamePixels)->Unit(benchmark::kMicrosecond);
} // namespace
