/*
 * Routes parse messages to one shared error list, which ParseShaderText installs for the length of
 * a parse and then swaps back, so the scanner and the grammar need no list passed in.
 */
#include "Runtime/Shaders/Prismal/PrismalMessages.h"

#include "Runtime/Shaders/Prismal/PrismalScanner.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
static ShaderErrors* s_Errors = nullptr;

ShaderErrors* GetParseErrors()
{
    return s_Errors;
}

void SetParseErrors(ShaderErrors* errors)
{
    s_Errors = errors;
}

void AddParseError(const char* message, int line)
{
    if (s_Errors != nullptr)
        s_Errors->AddError(message, line, false, false);
}

void AddParseWarning(const char* message, int line)
{
    // The third argument alone tells a warning from an error.
    if (s_Errors != nullptr)
        s_Errors->AddError(message, line, true, false);
}

void ReportParseError(const char* message)
{
    TempString text = FormatStringTemp("Parse error: %s", message);
    AddParseError(text.c_str(), GetScannerLine());
}
}
