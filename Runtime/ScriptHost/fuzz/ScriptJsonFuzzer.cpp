// libFuzzer target: arbitrary bytes as JSON read into script objects, new
// plain objects and over a behaviour of every field kind. Parse errors are
// expected; a crash, sanitizer report or runaway allocation is a bug.
//   ScriptJsonFuzzer corpus Runtime/ScriptHost/fuzz/json-seeds -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/fuzz/ScriptFieldFuzzHarness.h"

namespace
{
bool QuietConsole(int, const char*, va_list)
{
    return false;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetConsoleOutputHook(&QuietConsole);
    if (!InitializeScriptFieldFuzzing(VELMO_ENGINE_ASSEMBLY, SCRIPT_HOST_PROBE_ASSEMBLY))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= (1u << 20))
    {
        core_string error;
        ReadScriptJson(data, size, error);
    }
    return 0;
}
