// libFuzzer target: any bytes as a touch script's text. A refused line is
// expected (with a message naming it); a crash, sanitizer report or hang is
// a bug. The seeds (seeds/) hold every phase, comments, text entries and
// both line-break forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/UIKit/TouchScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TouchScript script;
    std::string error;
    if (!script.Parse(text, "fuzz", error) && error.empty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
