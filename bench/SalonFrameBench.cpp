// A salon frame in the player, headless at 1024x768 on the player's OpenGL ES
// device (Mesa), in one run:
// - the game's frame while the comb strokes a 120-strand customer (the
//   data's customers at five strands per recipe strand, the default one
//   seated), against the same frame with the game's behaviours switched off
//   (enabled = false on every behaviour of the game's assembly; the engine's,
//   the UI library's and the drawing stay): goal at most 1.25x;
// - the managed bytes the script heap hands out per steady frame on each
//   (counter managed_bytes_per_frame).
// The comb is picked from its holder on the shelf and moved across the hair
// at head height, one touch move a frame, as a finger strokes; the game's row
// fails when the comb is not at work or the ribbon vertices never change.
// Game time runs at a capture rate of 30 frames a second, so every frame
// steps the same.
// Compare medians of interleaved repetitions:
//   SalonFrameBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Classes/LifeCycleListener.h"
#include "Classes/Notifications.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/GameScenes.h"
#include "tools/DataBuilder/GameShelf.h"

extern "C" size_t GC_get_total_bytes(void);

namespace
{
const int kWidth = 1024;
const int kHeight = 768;
const int kStrands = 120;
const int kHairDensity = 5;
const int kSalonScene = 2;
const int kFrameRate = 30;
// The customer's entrance is over by then.
const int kSettleFrames = 10 * kFrameRate;
const char kProbe[] = "SalonFrameBenchProbe.dll";
const uint64_t kFinger = 0x5a10;

int CallProbe(const char* method)
{
    ScriptingInvocation call(kProbe, "VelmoBench", "SalonFrameLoop", method);
    call.arguments.AddInt(0);
    call.logException = true;
    ScriptingObject* result = call.Invoke();
    if (call.exception != nullptr || result == nullptr)
        std::abort();
    int32_t value = 0;
    std::memcpy(&value, scripting::UnboxValue(result), sizeof(value));
    return value;
}

// One finger, reported to the touch table as the shell reports a touch.
struct Finger
{
    Vector2f at{0, 0};
    bool down = false;
    int frame = 0;

    void Report(int phase, const Vector2f& to)
    {
        TouchReport report{};
        report.owner = kFinger;
        report.phase = phase;
        report.timestamp = double(frame) / kFrameRate;
        report.previousLocation = down ? at : to;
        report.location = to;
        report.viewWidth = float(kWidth);
        report.viewHeight = float(kHeight);
        report.tapCount = 1;
        TouchTableUpdate(&report, 1, &report.owner, 1);
        at = to;
        down = phase != kTouchEnded && phase != kTouchCanceled;
    }
};

UIApplication* s_Application = nullptr;

// One turn of the shell's run loop that fires its display link: one player
// frame (the shell's input step, the engine's frame, the present).
void Frame(Finger& finger)
{
    for (int turn = 0; turn < 8; ++turn)
    {
        s_Application->RunQueuedWork();
        const int frames = s_Application->TickDisplayLinks();
        s_Application->AdvanceClock(1.0 / 60.0);
        if (frames > 0)
            break;
    }
    ++finger.frame;
}

struct Salon
{
    Finger finger;
    // Holder to hair, then across the hair and back, in screen points.
    std::vector<Vector2f> pickUp;
    std::vector<Vector2f> stroke;
    size_t next = 0;

    Vector2f Screen(const Vector3f& world) const { return SalonScreenPoint(world, float(kWidth), float(kHeight)); }

    Salon()
    {
        const Vector3f head = SalonCustomerHeadCentre();
        const float depth = SalonCustomerPlace().z;
        std::vector<Vector3f> across;
        for (int i = 0; i <= 12; ++i)
            across.push_back(Vector3f(head.x - 0.3f + 0.05f * float(i), head.y + 0.05f, depth));
        for (int i = 0; i <= 12; ++i)
            stroke.push_back(Screen(across[size_t(i)]));
        for (int i = 11; i >= 1; --i)
            stroke.push_back(Screen(across[size_t(i)]));
        const Vector2f from = Screen(SalonShelfPoints().comb);
        pickUp.push_back(from);
        for (int step = 1; step <= 6; ++step)
            pickUp.push_back(Vector2f(from.x + (stroke[0].x - from.x) * float(step) / 6.0f,
                                      from.y + (stroke[0].y - from.y) * float(step) / 6.0f));
    }

    // The comb taken from its holder onto the hair's edge, a frame a move.
    void TakeComb()
    {
        if (finger.down)
        {
            finger.Report(kTouchEnded, finger.at);
            for (int i = 0; i < 3; ++i)
                Frame(finger);
        }
        finger.Report(kTouchBegan, pickUp[0]);
        Frame(finger);
        for (size_t i = 1; i < pickUp.size(); ++i)
        {
            finger.Report(kTouchMoved, pickUp[i]);
            Frame(finger);
        }
        next = 0;
    }

    // A stroked frame: the finger's next point across the hair.
    void StrokeFrame()
    {
        finger.Report(kTouchMoved, stroke[next]);
        next = (next + 1) % stroke.size();
        Frame(finger);
    }
};

// In a process of its own: the write runs the script runtime, which the
// player cannot start again after it.
bool WriteSalonData(const std::filesystem::path& data)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        RuntimeInitialize();
        // The classes the data builder registers before it writes.
        RegisterAudioModule();
        RegisterIMGUIBindings();
        bool written = false;
        {
            GameDataOptions options;
            options.engineAssembly = VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll";
            options.uiAssembly = SALON_FRAME_BENCH_UI_ASSEMBLY;
            options.gameAssembly = SALON_FRAME_BENCH_GAME_ASSEMBLY;
            options.pluginAssembly = SALON_FRAME_BENCH_PLUGIN_ASSEMBLY;
            options.jsonAssembly = SALON_FRAME_BENCH_JSON_ASSEMBLY;
            options.probeAssemblies.push_back(SALON_FRAME_BENCH_PROBE_ASSEMBLY);
            options.customerHairDensity = kHairDensity;
            core_string error;
            written = WriteDataFolderWhole(data.c_str(), error, [&](const char* into, core_string& failure) {
                return WriteGameDataFolder(into, options, failure);
            });
            if (!written)
                std::fprintf(stderr, "SalonFrameBench: %s\n", error.c_str());
        }
        std::fflush(stderr);
        _exit(written ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::filesystem::path& BenchFolder()
{
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() / "SalonFrameBench";
    return folder;
}

Salon* s_Salon = nullptr;

// The salon once the player runs it: its customer seated, the comb in hand;
// null when the salon is not as expected.
Salon* StartSalon()
{
    auto* salon = new Salon;
    for (int i = 0; i < kSettleFrames; ++i)
        Frame(salon->finger);
    if (CallProbe("ScreenWidth") != kWidth || CallProbe("ScreenHeight") != kHeight)
    {
        std::fprintf(stderr, "SalonFrameBench: the screen is %dx%d, not %dx%d\n", CallProbe("ScreenWidth"),
                     CallProbe("ScreenHeight"), kWidth, kHeight);
        return nullptr;
    }
    const int strands = CallProbe("CustomerStrands");
    if (strands != kStrands)
    {
        std::fprintf(stderr, "SalonFrameBench: the customer has %d strands, not %d\n", strands, kStrands);
        return nullptr;
    }
    salon->TakeComb();
    return salon;
}

// The shell's run loop runs the benchmarks: every frame they time is a turn of it.
class BenchFrameDriver final : public FrameDriver
{
public:
    FrameDriverResult Run(UIApplication& application) override
    {
        s_Application = &application;
        s_Salon = StartSalon();
        benchmark::RunSpecifiedBenchmarks();
        s_Application = nullptr;
        return FrameDriverResult{0, 0.0};
    }
};

Salon* GetSalon()
{
    return s_Salon;
}

// Steady frames of the stroke; the managed bytes are counted frame by frame.
void RunFrames(benchmark::State& state, Salon& salon)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        const size_t before = GC_get_total_bytes();
        salon.StrokeFrame();
        bytes += GC_get_total_bytes() - before;
    }
    state.counters["managed_bytes_per_frame"] = double(bytes) / double(state.iterations());
}

void BM_SalonFrameCombing120(benchmark::State& state)
{
    Salon* salon = GetSalon();
    if (salon == nullptr)
    {
        state.SkipWithError("no salon (see the line above)");
        return;
    }
    // Back from a run without the game's behaviours: they are on again and
    // the comb is picked up afresh.
    if (CallProbe("RestoreGameBehaviours") > 0 || CallProbe("CombAtWork") == 0)
        salon->TakeComb();
    for (size_t i = 0; i < salon->stroke.size(); ++i)
        salon->StrokeFrame();
    const int signature = CallProbe("HairSignature");
    if (CallProbe("CombAtWork") == 0)
    {
        std::fprintf(stderr, "SalonFrameBench: the tool in hand is %d\n", CallProbe("SelectedTool"));
        state.SkipWithError("the comb is not at work");
        return;
    }
    RunFrames(state, *salon);
    if (CallProbe("CombAtWork") == 0 || CallProbe("HairSignature") == signature)
        state.SkipWithError("the comb left the hair as it was");
}

void BM_SalonFrameWithoutGameBehaviours120(benchmark::State& state)
{
    Salon* salon = GetSalon();
    if (salon == nullptr)
    {
        state.SkipWithError("no salon (see the line above)");
        return;
    }
    CallProbe("RestoreGameBehaviours");
    if (CallProbe("DisableGameBehaviours") == 0)
    {
        state.SkipWithError("no game behaviour to switch off");
        return;
    }
    for (size_t i = 0; i < salon->stroke.size(); ++i)
        salon->StrokeFrame();
    RunFrames(state, *salon);
}

BENCHMARK(BM_SalonFrameCombing120)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SalonFrameWithoutGameBehaviours120)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

// The player's start as the shell makes it (see Classes/main.cpp), pinned: a
// capture frame rate, no job workers, one rasterizer thread, the salon scene
// first, a 1024x768 screen; its run loop then runs the benchmarks.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::error_code ignored;
    std::filesystem::remove_all(BenchFolder(), ignored);
    const std::filesystem::path data = BenchFolder() / "Data";
    if (!WriteSalonData(data))
    {
        std::fprintf(stderr, "SalonFrameBench: the game's data was not written\n");
        return 1;
    }
    // One rasterizer thread, as the player's pinned runs draw (the
    // environment may ask for more): a busy machine then slows both rows alike.
    setenv("LP_NUM_THREADS", "1", 0);
    VelmoSetVersionFlags(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    NotificationTablesInit(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    const char* arguments[] = {argv[0], "-captureFramerate", "30"};
    VelmoInitRuntime(3, arguments);
    VelmoDeferRuntimeCleanup();
    VelmoSetDefaultFeatureFlags();
    std::signal(SIGPIPE, SIG_IGN);
    {
        SetForcedProcessorCount(1);
        SetFirstLevelCaptureFramerate(kFrameRate);
        SetFirstLevelBuildIndex(kSalonScene);
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, float(kWidth), float(kHeight)});
        VelmoSetDataFolderOverride(data.c_str());
        VelmoAppController controller(GetShellEngine(), BenchFolder().c_str());
        controller.SetQuitHandler([] { UIApplication::SharedApplication().StopRunLoop(); });
        BenchFrameDriver driver;
        UIApplicationMain(controller, driver);
        UIApplication::SharedApplication().Reset();
        VelmoSetDataFolderOverride(nullptr);
    }
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
