#pragma once
// Where the front end puts its messages: the shader's error list. The parse
// only adds; the caller decides what the list means for the shader.

namespace Prismal
{
class ParseMessageSink
{
public:
    virtual ~ParseMessageSink() = default;
    virtual void AddParseMessage(const char* message, int line, bool warning) = 0;
};

// The sink of the parse in progress (null outside a parse).
ParseMessageSink* GetParseMessageSink();
void SetParseMessageSink(ParseMessageSink* sink);

// Adds to the current sink; nothing without one.
void AddParseError(const char* message, int line);
void AddParseWarning(const char* message, int line);
// "Parse error: %s" at the scanner's current line.
void ReportParseError(const char* message);
}
