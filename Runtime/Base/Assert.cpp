/*
 * Keeps one process-wide assert handler in an atomic pointer that is never null, so a failure can
 * call it unchecked.
 */
#include "Runtime/Base/Assert.h"

#include <atomic>
#include <cstdlib>

namespace
{
void DefaultAssertHandler(const char* condition, const char* file, int line)
{
    BaseLogFormat(file, line, kLogModeAssert, 0, "Assertion failed: %s", condition);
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
    // If an installed handler returns, execution carries on after the failed assert.
    g_Handler.load()(condition, file, line);
}
