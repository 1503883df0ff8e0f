// libFuzzer target: arbitrary bytes as a serialized file whose script
// behaviours are read with their script fields by whichever back end the file
// selects. Any crash, sanitizer report or runaway allocation is a bug.
//   ScriptFieldFuzzer corpus -detect_leaks=0 -max_total_time=60   (seed the corpus with ScriptFieldFuzzSeeds;
//   CMakeLists.txt has the whole command and why leaks are checked at exit only)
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
    if (size <= (1u << 20))
        ReadScriptFieldFile(data, size);
    return 0;
}
