/*
 * Takes the runtime wrapper from start to shutdown with a probe assembly whose script calls back
 * into a native function. The steps build on each other: the function is registered before the
 * script that needs it runs, and shutdown comes last because the runtime cannot start twice in a
 * process.
 */
#include "Runtime/Scripting/ScriptingRuntime.h"

#include <gtest/gtest.h>

namespace
{
int g_NativeCalls = 0;

int NativeAdd(int a, int b)
{
    ++g_NativeCalls;
    return a + b;
}
}

// The runtime starts once per process, so one test walks the whole road.
TEST(ScriptingRuntime, CallsInternalCallFromScriptAndShutsDown)
{
    std::string error;
    ASSERT_TRUE(scripting::InitializeRuntime("VelmoTestDomain", &error))
        << error << " (needs Debian packages mono-runtime and libmonoboehm-2.0-dev)";
    scripting::RegisterInternalCall("VelmoProbe.Probe::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));

    ScriptingAssemblyHandle* assembly = scripting::LoadAssembly(SCRIPTING_PROBE_ASSEMBLY, &error);
    ASSERT_NE(assembly, nullptr) << error;

    int result = 0;
    ScriptingMethodHandle* run = scripting::FindStaticMethod(assembly, "VelmoProbe.Probe:Run");
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(scripting::InvokeStaticIntMethod(run, &result, &error)) << error;
    EXPECT_EQ(result, 421);
    // The counter shows that the script really reached the native body, and reached it once.
    EXPECT_EQ(g_NativeCalls, 1);

    // A script exception comes back as an error, not a crash.
    ScriptingMethodHandle* thrower = scripting::FindStaticMethod(assembly, "VelmoProbe.Probe:Throw");
    ASSERT_NE(thrower, nullptr);
    EXPECT_FALSE(scripting::InvokeStaticIntMethod(thrower, &result, &error));
    EXPECT_NE(error.find("probe failure"), std::string::npos) << error;

    // A missing method and a missing file are both answered with null.
    EXPECT_EQ(scripting::FindStaticMethod(assembly, "VelmoProbe.Probe:Missing"), nullptr);
    EXPECT_EQ(scripting::LoadAssembly("/nonexistent/Nothing.dll", &error), nullptr);

    scripting::CleanupRuntime();
    EXPECT_FALSE(scripting::IsRuntimeInitialized());
    // A different domain name makes no difference: after a clean-up the start is refused.
    EXPECT_FALSE(scripting::InitializeRuntime("Again", &error));
}
