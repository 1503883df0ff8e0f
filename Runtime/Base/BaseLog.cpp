/*
 * Formats log lines and hands them to one replaceable sink; the printf-style entries all end in
 * BaseLogMessage, which reads the sink anew for each message.
 */
#include "Runtime/Base/BaseLog.h"

#include <atomic>
#include <cstdio>

#include "Runtime/Base/FormattedText.h"

namespace
{
void StderrSink(const char* message, const char* file, int line, int, int)
{
    // An empty file means the caller gave no source position, so the "(file:line)" line is left
    // out.
    if (file != nullptr && file[0] != '\0')
        std::fprintf(stderr, "%s\n(%s:%d)\n", message, file, line);
    else
        std::fprintf(stderr, "%s\n", message);
}

std::atomic<BaseLogSink> g_LogSink{&StderrSink};
}

BaseLogSink SetBaseLogSink(BaseLogSink sink)
{
    return g_LogSink.exchange(sink != nullptr ? sink : &StderrSink, std::memory_order_release);
}

void BaseLogMessage(const char* message, const char* file, int line, int mode, int instanceID)
{
    // Null strings become empty ones here, so a sink can read both without a check.
    g_LogSink.load(std::memory_order_acquire)(message != nullptr ? message : "", file != nullptr ? file : "", line,
                                           mode, instanceID);
}

void BaseLogFormat(const char* file, int line, int mode, int instanceID, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    BaseLogFormatV(file, line, mode, instanceID, format, args);
    va_end(args);
}

void BaseLogFormatV(const char* file, int line, int mode, int instanceID, const char* format, va_list args)
{
    // Owns the formatted text until this function returns; a sink that keeps the message must copy
    // it.
    FormattedText text(format, args);
    BaseLogMessage(text.c_str(), file, line, mode, instanceID);
}
