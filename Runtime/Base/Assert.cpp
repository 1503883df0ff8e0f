#include "Runtime/Base/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
void DefaultAssertHandler(const char* condition, const char* file, int line)
{
    char message[512];
    std::snprintf(message, sizeof(message), "Assertion failed: %s", condition);
    BaseLogMessage(message, file, line, kLogModeAssert);
    std::abort();
}

std::atomic<AssertHandler> g_Handler{&DefaultAssertHandler};
}

AssertHandler SetAssertHandler(AssertHandler handler)
{
    return g_Handler.exchange(handler != nullptr ? handler : &DefaultAssertHandler);
}

void AssertFailed(const char* condition, const char* file, int line)
{
    g_Handler.load()(condition, file, line);
}
