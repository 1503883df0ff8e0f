// SendMouseEvents.DoSendMouseEvents over eight cameras (four with GUI layers,
// no raycast module and no GUI element: nothing is hit) against its floor, a
// plain script loop making the same 101 internal calls a pass makes. Each row
// reports the bytes the script heap handed out per pass (bytes_per_call).
// Compare medians of interleaved repetitions:
//   taskset -c 2,3 MouseEventsBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/BenchScreen.h"
#include "bench/UIScriptBench.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Player/CameraRaycastBindings.h"

namespace
{
const int kPassesPerIteration = 20;
// Per pass: the mouse, the camera count and list (3); per camera its target,
// rectangle, GUI layer, event mask, ray, clip planes, culling mask, clear
// flags and two ray tests (11), plus the layer's hit test on four; two
// button reads per slot (6).
const int kInternalCallsPerPass = 3 + 8 * 11 + 4 + 6;

struct Engine
{
    ScriptingMethod* pass = nullptr;
    ScriptingMethod* floor = nullptr;

    Engine()
    {
        RegisterCameraRaycastBindings();
        ScriptingClass* loop = StartUIScriptBenchEngine("MouseEventsBench", MOUSE_EVENTS_BENCH_PROBE_ASSEMBLY,
                                                        "MouseEventsBenchProbe.dll", "MouseEventsLoop");
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        auto* input = static_cast<InputManager*>(ProduceObject(kClassInputManager, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerInContext(kInputManagerSlot, input);
        input->SetMousePosition(Vector2f(512.0f, 384.0f));
        pass = UIScriptBenchMethod(loop, "Pass");
        floor = UIScriptBenchMethod(loop, "Floor");
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        if (setup.InvokeInt() != 8 || setup.exception != nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// countPerPass: what the loop answers per pass (the pass answers 1, the
// floor its internal calls).
void Run(benchmark::State& state, ScriptingMethod* method, int countPerPass)
{
    double bytes = 0;
    for (auto _ : state)
        bytes = RunUIScriptBenchLoop(method, kPassesPerIteration, countPerPass);
    ReportUIScriptBench(state, bytes, kPassesPerIteration);
}

void BM_DoSendMouseEventsEightCameras(benchmark::State& state)
{
    Run(state, GetEngine().pass, 1);
}

void BM_InternalCallFloor(benchmark::State& state)
{
    Run(state, GetEngine().floor, kInternalCallsPerPass);
}
}

BENCHMARK(BM_DoSendMouseEventsEightCameras);
BENCHMARK(BM_InternalCallFloor);
