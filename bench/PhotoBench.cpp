// The photo tool in the embedded runtime on the player's OpenGL ES device
// (Mesa), in one run:
// - TakePhoto without a stamp against the same engine calls made directly
//   (preference reads, temporary target, render, ReadPixels, Apply,
//   EncodeToPNG, release): goal at most 1.1x;
// - the blended 200x200 paste into the photo against a plain script loop over
//   the same pixel arrays with the same engine calls: goal at most 1.2x;
// - EncodeToPNG of a 1024x1024 RGB picture against libpng alone on the same
//   rows at the same compression level.
// Compare medians of interleaved repetitions:
//   PhotoBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
const int kPhotoSize = 1024;
const char kProbe[] = "PhotoBenchProbe.dll";

// The player on a data folder of the engine's, the UI library's, the game's,
// the plug-in's and the probe's assemblies, after its first frame.
bool StartPhotoPlayer()
{
    RuntimeInitialize();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "PhotoBench";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const std::filesystem::path data = folder / "Data";
    core_string error;
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = "Salon";
    PlayerDataOptions options;
    for (const char* assembly : {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", PHOTO_BENCH_UI_ASSEMBLY,
                                 PHOTO_BENCH_GAME_ASSEMBLY, PHOTO_BENCH_PLUGIN_ASSEMBLY, PHOTO_BENCH_PROBE_ASSEMBLY})
        options.scriptAssemblies.push_back(assembly);
    if (!WritePlayerDataFolder(data.c_str(), error, roots, options))
        return false;
    if (!PlayerInitEngineNoGraphics(data.c_str(), folder.c_str()) || !PlayerInitEngineGraphics() || !HasMainThreadGfxDevice())
        return false;
    PlayerLoadFirstScene();
    PlayerLoop(false, true, nullptr);
    return true;
}

ScriptingObject* CallProbe(const char* method, int passes, bool withPasses)
{
    ScriptingInvocation call(kProbe, "VelmoBench", "PhotoLoop", method);
    if (withPasses)
        call.arguments.AddInt(passes);
    call.logException = true;
    ScriptingObject* result = call.Invoke();
    if (call.exception != nullptr)
        std::abort();
    return result;
}

bool Started()
{
    static const bool started = [] {
        if (!StartPhotoPlayer())
            return false;
        CallProbe("Setup", 0, false);
        return true;
    }();
    return started;
}

void RunProbe(benchmark::State& state, const char* method)
{
    if (!Started())
    {
        state.SkipWithError("no OpenGL ES device");
        return;
    }
    for (auto _ : state)
    {
        ScriptingObject* made = CallProbe(method, 1, true);
        int count = 0;
        std::memcpy(&count, scripting::UnboxValue(made), sizeof(count));
        if (count != 1)
            std::abort();
    }
}

void BM_TakePhoto(benchmark::State& state) { RunProbe(state, "TakePhoto"); }
void BM_TakePhotoFloorEngineCalls(benchmark::State& state) { RunProbe(state, "TakeFloor"); }
void BM_BlendedPaste200(benchmark::State& state) { RunProbe(state, "Paste"); }
void BM_BlendedPaste200PlainLoop(benchmark::State& state) { RunProbe(state, "PasteLoop"); }
void BM_EncodeToPNG(benchmark::State& state) { RunProbe(state, "Encode"); }

void AppendRow(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void NoFlush(png_structp) {}

// libpng alone on the picture's RGB rows, at the engine encoder's level (1), top row first.
bool EncodeWithLibpng(const uint8_t* rgb, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &AppendRow, &NoFlush);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kPhotoSize, kPhotoSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = kPhotoSize - 1; y >= 0; --y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * kPhotoSize * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void BM_LibpngAloneOnTheSameRows(benchmark::State& state)
{
    if (!Started())
    {
        state.SkipWithError("no OpenGL ES device");
        return;
    }
    ScriptingObject* bytes = CallProbe("PhotoBytes", 0, false);
    const auto* rgb = static_cast<const uint8_t*>(scripting::ManagedArrayElementAddress(bytes, 0, 1));
    const std::vector<uint8_t> rows(rgb, rgb + size_t(kPhotoSize) * kPhotoSize * 3);
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        if (!EncodeWithLibpng(rows.data(), out))
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["png_bytes"] = double(out.size());
}

BENCHMARK(BM_TakePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakePhotoFloorEngineCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendedPaste200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendedPaste200PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeToPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngAloneOnTheSameRows)->Unit(benchmark::kMillisecond);
}
