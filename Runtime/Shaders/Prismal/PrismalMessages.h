#pragma once
// The error list of the parse in progress: the scanner, the grammar and the
// state blocks add to it; the caller decides what it means for the shader.

namespace Prismal
{
class ShaderErrors;

// Null outside a parse.
ShaderErrors* GetParseErrors();
void SetParseErrors(ShaderErrors* errors);

// Add to the current list; nothing without one.
void AddParseError(const char* message, int line);
void AddParseWarning(const char* message, int line);
// "Parse error: %s" at the scanner's current line.
void ReportParseError(const char* message);
}
