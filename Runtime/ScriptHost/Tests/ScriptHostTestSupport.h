#pragma once
// Helpers the script host tests share: probe classes by name, the probe's
// record of script calls, and log look-ups.
#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// A class of the probe assembly's "VelmoProbe" namespace (a failure when missing).
inline ScriptingClass* Probe(const char* name)
{
    ScriptingClass* klass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

// The script calls the probe behaviours recorded since the last take.
inline core_string TakeCalls()
{
    ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Calls", "Take");
    return scripting::ManagedStringToString(invocation.Invoke());
}

inline bool HasMessage(const LogCapture& log, const char* text)
{
    for (const LogCapture::Entry& entry : log.GetEntries())
        if (entry.message.find(text) != core_string::npos)
            return true;
    return false;
}
