// One 1024-frame stereo block through a script filter's OnAudioFilterRead
// as the kit's mixing thread runs it (attach to the script runtime, copy the
// block in, invoke, copy it out, detach), against the same method invoked
// from the main thread on a kept array (no attach, no copies), in the same
// run; a third row is the attach and detach alone on that thread, the floor
// the callback adds to the invocation, and a fourth the attach, the same
// invocation and the detach on that thread: the floor of the filter row.
// Each iteration is 100 blocks (items: blocks). Compare medians of interleaved repetitions:
//   AudioFilterBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/Scripting/ScriptingLookup.h"

#define VELMO_BENCH_REQUIRE(condition)                                                \
    do                                                                                \
    {                                                                                 \
        if (!(condition))                                                             \
        {                                                                             \
            std::fprintf(stderr, "AudioFilterBench: %s failed\n", #condition);       \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

namespace
{
const unsigned kFrames = 1024;
const int kChannels = 2;
const int kBlocksPerIteration = 100;

// A thread standing in for the kit's mixer: runs a job when asked and
// reports the time it took, so the hand-over is not measured.
class Worker
{
public:
    Worker() : m_Thread([this] { Loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }
    double Run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Job = &job;
        m_Done = false;
        m_Wake.notify_all();
        m_Finished.wait(lock, [this] { return m_Done; });
        return m_Seconds;
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Wake.wait(lock, [this] { return m_Quit || m_Job != nullptr; });
            if (m_Quit)
                return;
            const std::function<void()>* job = m_Job;
            m_Job = nullptr;
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            (*job)();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            lock.lock();
            m_Seconds = seconds;
            m_Done = true;
            m_Finished.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Finished;
    const std::function<void()>* m_Job = nullptr;
    bool m_Done = false, m_Quit = false;
    double m_Seconds = 0.0;
    std::thread m_Thread;
};

struct Engine
{
    AudioManager* manager = nullptr;
    GameObject* gameObject = nullptr;
    AudioCustomFilter* filter = nullptr;
    ScriptingMethod* method = nullptr;
    ScriptingObject* instance = nullptr;
    ScriptingObject* keptArray = nullptr;
    ScriptingGCHandle keptHandle = 0;
    std::vector<float> in, out;
    Worker worker;

    Engine()
    {
        // The audio classes come with the module, as the player registers them.
        RegisterAudioModule();
        ScriptManager* scripts = StartScriptHostBenchEngine("AudioFilterBench", {AUDIO_SCRIPT_PROBE_ASSEMBLY});
        SetManagerInContext(kScriptManagerSlot, scripts);
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
        manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        VELMO_BENCH_REQUIRE(manager != nullptr);
        manager->ResetToDefaults();
        SetManagerInContext(kAudioManagerSlot, manager);
        manager->InitializeAfterLoad(kAwakeFromLoad);
        CreateAudioModule();
        gameObject = CreateGameObject("Filtered", "Transform", nullptr);
        ScriptingClass* halver = FindManagedClass("AudioScriptProbe.dll", "VelmoAudioProbe", "Halver");
        VELMO_BENCH_REQUIRE(halver != nullptr);
        ScriptBehaviour* behaviour =
            static_cast<ScriptBehaviour*>(AddComponentWithRules(*gameObject, kClassScriptBehaviour, halver, nullptr));
        VELMO_BENCH_REQUIRE(behaviour != nullptr);
        filter = AudioCustomFilter::FromDSP(static_cast<AudioKit::DSP*>(behaviour->GetAudioFilter()));
        VELMO_BENCH_REQUIRE(filter != nullptr);
        method = behaviour->GetMethodInSlot(kSlotOnAudioFilterRead);
        instance = behaviour->GetInstance();
        VELMO_BENCH_REQUIRE(method != nullptr && instance != nullptr);
        keptArray = scripting::NewManagedArray(scripts->GetCoreClasses().single, size_t(kFrames) * kChannels);
        keptHandle = scripting::NewGCHandle(keptArray);
        in.assign(size_t(kFrames) * kChannels, 0.5f);
        out = in;
    }

    void FilterBlock()
    {
        AudioKit::DSPState state{};
        state.instance = filter->GetDSP();
        AudioCustomFilter::ReadCallback(&state, in.data(), out.data(), kFrames, kChannels, kChannels);
    }

    void InvokeOnKeptArray()
    {
        ScriptingInvocation invocation(method);
        invocation.object = instance;
        invocation.arguments.AddArray(keptArray);
        invocation.arguments.AddInt(kChannels);
        invocation.Invoke();
    }
};

Engine& GetEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

void BM_FilterCallbackOnMixingThread(benchmark::State& state)
{
    Engine& engine = GetEngine();
    const std::function<void()> blocks = [&engine] {
        for (int i = 0; i < kBlocksPerIteration; ++i)
            engine.FilterBlock();
    };
    for (auto _ : state)
        state.SetIterationTime(engine.worker.Run(blocks));
    VELMO_BENCH_REQUIRE(engine.out[0] == 0.25f);
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
}
BENCHMARK(BM_FilterCallbackOnMixingThread)->UseManualTime();

void BM_SameMethodFromMainThreadOnKeptArray(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBlocksPerIteration; ++i)
            engine.InvokeOnKeptArray();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
}
BENCHMARK(BM_SameMethodFromMainThreadOnKeptArray)->UseManualTime();

// The floor: what attaching to the runtime and leaving it costs a thread
// that is not the main thread, without any script work.
void BM_AttachAndDetachFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    const std::function<void()> blocks = [] {
        for (int i = 0; i < kBlocksPerIteration; ++i)
        {
            ScriptThreadAttachScope attach;
            benchmark::DoNotOptimize(attach.CanCallScripts());
        }
    };
    for (auto _ : state)
        state.SetIterationTime(engine.worker.Run(blocks));
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
}
BENCHMARK(BM_AttachAndDetachFloor)->UseManualTime();

// The floor of the filter row: on the same thread, the attach, the same
// invocation on the kept array and the detach a mixing-thread block cannot
// avoid, without the block copies and the filter's own checks.
void BM_AttachInvokeDetachFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    const std::function<void()> blocks = [&engine] {
        for (int i = 0; i < kBlocksPerIteration; ++i)
        {
            ScriptThreadAttachScope attach;
            VELMO_BENCH_REQUIRE(attach.CanCallScripts());
            engine.InvokeOnKeptArray();
        }
    };
    for (auto _ : state)
        state.SetIterationTime(engine.worker.Run(blocks));
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
}
BENCHMARK(BM_AttachInvokeDetachFloor)->UseManualTime();
} // namespace
