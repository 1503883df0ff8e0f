#pragma once
// The process arguments, stored once at start-up before any other engine work
// (not copied: the vector must outlive the process's use of it) and read-only
// afterwards. Options are "-" + name, matched ASCII case-insensitively.
#include "Runtime/Allocator/StlAllocator.h"

// Stores the arguments and reads "batchmode", "automated", "runNativeTests"
// and "stackTraceLogType" (value "None", "ScriptOnly" or "Full", exact case).
void SetupCommandLine(int argc, const char** argv);

bool HasCommandLineArgument(const char* name);
// Arguments after the first "-name", up to the next one beginning with '-'.
dynamic_array<core_string> GetCommandLineValues(const char* name);
core_string GetFirstCommandLineValue(const char* name); // "" when none

bool IsInteractiveSession(); // neither batch mode nor automated
bool IsRunningNativeTests();
