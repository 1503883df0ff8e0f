// libFuzzer target: arbitrary bytes as JSON read into script objects, new
// plain objects and over a behaviour of every field kind. Parse errors are
// expected; a crash, sanitizer report or runaway allocation is a bug.
//   ScriptJsonFuzzer corpus fuzz/ScriptHost/json-seeds -detect_leaks=0 -max_total_time=60
//   (CMakeLists.txt has the whole command and why leaks are checked at exit only)
#include <cstddef>
#include <cstdint>

#include "fuzz/ScriptHost/ScriptFieldFuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeScriptFuzzTarget(VELMO_ENGINE_ASSEMBLY, SCRIPT_HOST_PROBE_ASSEMBLY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_string error;
    if (size <= (1u << 20))
        ReadScriptJson(data, size, error);
    return 0;
}
