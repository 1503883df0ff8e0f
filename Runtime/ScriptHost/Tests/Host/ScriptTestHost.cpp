// Runs a script-side test assembly inside the embedded runtime:
//   ScriptTestHost <assembly folder> <test assembly file>
// The folder holds "VelmoEngine.dll" and the test assembly; the assembly's
// VelmoEngineTests.TestRunner.Run prints one line per test and ends with
// "N passed, N failed". Exits 0 when nothing failed.
#include <cstdio>

#include "artifacts/generated/common/runtime/ScriptBindings.h"

#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
ScriptingBool IsInternalCallResolvable(ScriptingObject* signature)
{
    const void* body = scripting::ResolveInternalCall(scripting::ManagedStringToString(signature).c_str());
    return body != nullptr && !scripting::IsMissingInternalCallBody(body);
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.Native::IsInternalCallResolvable", reinterpret_cast<const void*>(&IsInternalCallResolvable));
    if (!InitializeScriptHost(folder))
        return 1;
    int status = 1;
    {
        dynamic_array<ScriptingImage*> images;
        images.push_back(scripting::OpenAssemblyImage(AppendPathName(folder, "VelmoEngine.dll").c_str()));
        images.push_back(scripting::OpenAssemblyImage(AppendPathName(folder, testAssembly).c_str()));
        SetLoadedScriptImages(images);
        ScriptingMethod* run = FindManagedMethod(testAssembly, "VelmoEngineTests", "TestRunner", "Run");
        if (images[0] == nullptr || images[1] == nullptr || run == nullptr)
        {
            std::fprintf(stderr, "ScriptTestHost: cannot open the assemblies in %s\n", folder);
        }
        else
        {
            ScriptingInvocation invocation(run);
            const int failed = invocation.InvokeInt();
            status = invocation.exception == nullptr && failed == 0 ? 0 : 1;
        }
    }
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <assembly folder> <test assembly>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    const int status = RunTests(argv[1], argv[2]);
    RuntimeCleanup();
    return status;
}
