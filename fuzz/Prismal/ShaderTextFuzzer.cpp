// libFuzzer target: any bytes as a shader's source text, parsed and converted
// to a run-time shader against a fake device. Errors in the text are
// expected; a crash, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Prismal/PrismalConvert.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderErrors.h"

using namespace Prismal;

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
    // The name, tag and keyword registries the front end interns into.
    RunStaticInitializers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static ScopedFakeGfxDevice device(kGfxRendererNone);
    dynamic_array<int32_t> dependencies;
    ParsedShader* parsed = nullptr;
    ShaderErrors errors;
    RuntimeShader* runtime = ParseShader(reinterpret_cast<const char*>(data), size, dependencies, false, parsed, errors,
                                         kGfxRendererNone, nullptr);
    DestroyParsedShader(parsed);
    if (runtime != nullptr)
        VELMO_DELETE(runtime, kMemShader);
    return 0;
}
