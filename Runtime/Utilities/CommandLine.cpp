/*
 * Answers option queries by scanning the stored argument vector from the front on each call,
 * except for three flags that SetupCommandLine caches. Before that call the count is zero, so no
 * option is found and the session counts as interactive.
 */
#include "Runtime/Utilities/CommandLine.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
int g_Argc = 0;
const char** g_Argv = nullptr;
bool g_Batchmode = false;
bool g_Automated = false;
bool g_RunNativeTests = false;

bool IsOption(const char* argument, const char* name)
{
    // Exactly one dash is skipped, so "--batchmode" does not match "batchmode".
    return argument != nullptr && argument[0] == '-' && StrICmp(argument + 1, name) == 0;
}

// The first match wins, so values after a repeated option are not seen.
int FindOption(const char* name)
{
    for (int i = 0; i < g_Argc; ++i)
        if (IsOption(g_Argv[i], name))
            return i;
    return -1;
}
}

void SetupCommandLine(int argc, const char** argv)
{
    // A null vector or negative count becomes zero arguments, so the scans never touch g_Argv.
    // Both globals must be set before the lookups below.
    g_Argc = argv != nullptr && argc > 0 ? argc : 0;
    g_Argv = argv;
    g_Batchmode = HasCommandLineArgument("batchmode");
    g_Automated = HasCommandLineArgument("automated");
    g_RunNativeTests = HasCommandLineArgument("runNativeTests");
    if (HasCommandLineArgument("stackTraceLogType"))
    {
        // A missing or unknown value leaves the log type as it was.
        const core_string value = GetFirstCommandLineValue("stackTraceLogType");
        if (value == "None")
            SetStackTraceLogType(kStackTraceLogNone);
        else if (value == "ScriptOnly")
            SetStackTraceLogType(kStackTraceLogScriptOnly);
        else if (value == "Full")
            SetStackTraceLogType(kStackTraceLogFull);
    }
}

bool HasCommandLineArgument(const char* name)
{
    return FindOption(name) >= 0;
}

dynamic_array<core_string> GetCommandLineValues(const char* name)
{
    dynamic_array<core_string> values;
    const int option = FindOption(name);
    if (option < 0)
        return values;
    // With "-size 3 4 -x" the values are "3" and "4"; a negative number such as "-5" also ends the
    // list.
    for (int i = option + 1; i < g_Argc && g_Argv[i] != nullptr && g_Argv[i][0] != '-'; ++i)
        values.emplace_back(g_Argv[i]);
    return values;
}

core_string GetFirstCommandLineValue(const char* name)
{
    dynamic_array<core_string> values = GetCommandLineValues(name);
    return values.empty() ? core_string() : values.front();
}

bool IsInteractiveSession() { return !g_Batchmode && !g_Automated; }
bool IsRunningNativeTests() { return g_RunNativeTests; }
