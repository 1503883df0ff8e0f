#pragma once
// The log entry of the lowest layers. Code that sits below the engine log
// (the allocator, the callback arrays) reports through it; the engine log installs itself as
// the sink at start-up, and until then (or after it is removed) lines go to
// stderr.
#include <cstdarg>

#include "Runtime/Base/LogModes.h"

typedef void (*BaseLogSink)(const char* message, const char* file, int line, int mode, int instanceID);

// Null restores the stderr sink. The sink is read without a lock: install it
// during static initialisation or start-up.
BaseLogSink SetBaseLogSink(BaseLogSink sink); // answers the sink it replaces

void BaseLogMessage(const char* message, const char* file, int line, int mode, int instanceID = 0);

// printf-style BaseLogMessage. The text is never cut (see FormattedText).
void BaseLogFormat(const char* file, int line, int mode, int instanceID, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void BaseLogFormatV(const char* file, int line, int mode, int instanceID, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));
