#include "Runtime/Shaders/Prismal/PrismalMessages.h"

#include "Runtime/Shaders/Prismal/PrismalScanner.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
static ParseMessageSink* s_Sink = nullptr;

ParseMessageSink* GetParseMessageSink()
{
    return s_Sink;
}

void SetParseMessageSink(ParseMessageSink* sink)
{
    s_Sink = sink;
}

void AddParseError(const char* message, int line)
{
    if (s_Sink != nullptr)
        s_Sink->AddParseMessage(message, line, false);
}

void AddParseWarning(const char* message, int line)
{
    if (s_Sink != nullptr)
        s_Sink->AddParseMessage(message, line, true);
}

void ReportParseError(const char* message)
{
    TempString text = FormatStringTemp("Parse error: %s", message);
    AddParseError(text.c_str(), GetScannerLine());
}
}
