#pragma once
// The assert tier, for programmer errors and broken invariants: checked in
// debug builds and where VELMO_ENABLE_ASSERTS is defined, compiled out
// otherwise (the condition still has to compile). Bad data and bad calls are
// not asserts: they log and return a fallback in every build.
#include "Runtime/Base/BaseLog.h"

#if !defined(NDEBUG) || defined(VELMO_ENABLE_ASSERTS)
#define VELMO_ASSERTS_ENABLED 1
#else
#define VELMO_ASSERTS_ENABLED 0
#endif

// Called with the failed condition's text. The default logs it as an
// assertion (with file and line) and aborts; tests install their own.
typedef void (*AssertHandler)(const char* condition, const char* file, int line);
// Null restores the default. Returns the handler that was installed.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* condition, const char* file, int line);

#define VELMO_ASSERT(cond)                                   \
    do                                                       \
    {                                                        \
        if (VELMO_ASSERTS_ENABLED && !(cond)) [[unlikely]]   \
            AssertFailed(#cond, __FILE__, __LINE__);         \
    } while (0)
