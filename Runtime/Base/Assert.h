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

// The check tier, for bad data and bad calls, in every build: when cond is
// false, logs the printf-style message as an error and returns the fallback.
// Like the engine's own log calls it passes an empty file and this line. The
// OBJECT forms attach the instance ID of the object concerned.
//   VELMO_CHECK_OR_RETURN(IsFinite(scale), false, "SetScale: bad scale %f", scale);
#define VELMO_CHECK_OR_RETURN(cond, fallback, ...) VELMO_CHECK_IMPL(cond, 0, return fallback, __VA_ARGS__)
#define VELMO_CHECK_OR_RETURN_VOID(cond, ...) VELMO_CHECK_IMPL(cond, 0, return, __VA_ARGS__)
#define VELMO_CHECK_OBJECT_OR_RETURN(cond, instanceID, fallback, ...) \
    VELMO_CHECK_IMPL(cond, instanceID, return fallback, __VA_ARGS__)
#define VELMO_CHECK_OBJECT_OR_RETURN_VOID(cond, instanceID, ...) VELMO_CHECK_IMPL(cond, instanceID, return, __VA_ARGS__)

#define VELMO_CHECK_IMPL(cond, instanceID, action, ...)                             \
    do                                                                              \
    {                                                                               \
        if (!(cond)) [[unlikely]]                                                   \
        {                                                                           \
            BaseLogFormat("", __LINE__, kLogModeError, (instanceID), __VA_ARGS__); \
            action;                                                                 \
        }                                                                           \
    } while (0)
