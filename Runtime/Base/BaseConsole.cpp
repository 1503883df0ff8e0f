/*
 * Passes console text to one replaceable sink, held in an atomic pointer that is never null.
 */
#include "Runtime/Base/BaseConsole.h"

#include <atomic>
#include <cstdio>

namespace
{
void StdoutSink(const char* text)
{
    if (stdout == nullptr)
        return;
    std::fputs(text, stdout);
    // Flushed at once, so the text is out even if the process aborts next.
    std::fflush(stdout);
}

std::atomic<BaseConsoleSink> g_ConsoleSink{&StdoutSink};
}

void SetBaseConsoleSink(BaseConsoleSink sink)
{
    g_ConsoleSink.store(sink != nullptr ? sink : &StdoutSink, std::memory_order_release);
}

void BaseConsolePrint(const char* text)
{
    g_ConsoleSink.load(std::memory_order_acquire)(text != nullptr ? text : "");
}
