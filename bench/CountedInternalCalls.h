#pragma once
// Internal calls counted, for benchmarks whose floor must make the same
// engine calls in the same numbers as the run it is set against. Each call is
// wrapped, after its registration and before the assemblies open, in a body
// that counts and goes on to the registered one. The wrappers cost time, so
// the counts are taken in a child process (the script runtime starts once per
// process) and the timed runs of the parent stay unwrapped.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Scripting/ScriptingApi.h"

struct CountedInternalCall
{
    const char* name;
    long count;
};

inline std::vector<CountedInternalCall>& GetCountedInternalCalls()
{
    static std::vector<CountedInternalCall> calls;
    return calls;
}

template<int Unique, class R, class... A>
struct CountingInternalCallBody
{
    static inline R (*registered)(A...) = nullptr;
    static inline size_t index = 0;

    static R Call(A... arguments)
    {
        ++GetCountedInternalCalls()[index].count;
        return registered(arguments...);
    }
};

// Wraps the body registered under `name` (aborts when there is none).
template<int Unique, class R, class... A>
void CountInternalCall(const char* name)
{
    using Body = CountingInternalCallBody<Unique, R, A...>;
    const void* registered = scripting::ResolveInternalCall(name);
    if (registered == nullptr || scripting::IsMissingInternalCallBody(registered) || Body::registered != nullptr)
    {
        std::fprintf(stderr, "cannot count the internal call %s\n", name);
        std::abort();
    }
    Body::registered = reinterpret_cast<R (*)(A...)>(registered);
    Body::index = GetCountedInternalCalls().size();
    GetCountedInternalCalls().push_back({name, 0});
    scripting::RegisterInternalCall(name, reinterpret_cast<const void*>(&Body::Call));
}

// VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_left", int32_t, ScriptingObject*):
// the name, the result type and the argument types of its native body.
#define VELMO_COUNT_INTERNAL_CALL(name, ...) CountInternalCall<__COUNTER__, __VA_ARGS__>(name)

// The counts since the last take, in the order the calls were wrapped; zeroes them.
inline std::vector<long> TakeInternalCallCounts()
{
    std::vector<long> counts;
    for (CountedInternalCall& call : GetCountedInternalCalls())
    {
        counts.push_back(call.count);
        call.count = 0;
    }
    return counts;
}

// Prints the counts of a run and its floor side by side; true when every
// pair is equal and the run made some call.
inline bool SameInternalCallCounts(const char* what, const std::vector<long>& run, const std::vector<long>& floor)
{
    const std::vector<CountedInternalCall>& calls = GetCountedInternalCalls();
    if (run.size() != calls.size() || floor.size() != calls.size())
        return false;
    bool same = true;
    long total = 0;
    std::fprintf(stderr, "%s: internal calls of one pass (run, floor)\n", what);
    for (size_t i = 0; i < calls.size(); ++i)
    {
        std::fprintf(stderr, "  %-48s %8ld %8ld%s\n", calls[i].name, run[i], floor[i], run[i] != floor[i] ? "  differ" : "");
        same = same && run[i] == floor[i];
        total += run[i];
    }
    return same && total > 0;
}

// One pass of a run and one of its floor (script loops as
// RunCountingScriptLoop takes them, `perPass` a pass), each counted; true
// when the counts agree.
inline bool RunAndFloorMakeTheSameCalls(const char* what, ScriptingMethod* run, ScriptingMethod* floor, int perPass)
{
    TakeInternalCallCounts();
    RunCountingScriptLoop(run, 1, perPass);
    const std::vector<long> runCounts = TakeInternalCallCounts();
    RunCountingScriptLoop(floor, 1, perPass);
    const std::vector<long> floorCounts = TakeInternalCallCounts();
    return SameInternalCallCounts(what, runCounts, floorCounts);
}

// Runs `check` in a child process and aborts unless it returned true. Call it
// before this process starts the script runtime.
inline void RunCheckInChildProcess(const char* what, const std::function<bool()>& check)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0)
    {
        const bool passed = check();
        std::fflush(nullptr);
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "%s: the check failed\n", what);
        std::abort();
    }
}
