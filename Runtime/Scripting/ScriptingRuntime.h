#pragma once
// Access layer over the embedded script runtime. The rest of the engine reaches
// the runtime only through these functions.
#include <string>

struct ScriptingAssemblyHandle;
struct ScriptingMethodHandle;

namespace scripting
{
// Starts the runtime with the 4.x profile ("v4.0.30319"). Once per process:
// the runtime cannot be restarted after CleanupRuntime.
bool InitializeRuntime(const char* domainName, std::string* error);
void CleanupRuntime();
bool IsRuntimeInitialized();

// Registers a native function for a method declared extern with
// MethodImplOptions.InternalCall, named "Namespace.Class::Method".
void RegisterInternalCall(const char* name, const void* function);

// Null and a message in error when the assembly cannot be opened.
ScriptingAssemblyHandle* LoadAssembly(const char* path, std::string* error);

// A static method "Namespace.Class:Method" of the assembly, or null.
ScriptingMethodHandle* FindStaticMethod(ScriptingAssemblyHandle* assembly, const char* fullName);

// Calls a static method without arguments that returns int; false and a
// message when it throws.
bool InvokeStaticIntMethod(ScriptingMethodHandle* method, int* result, std::string* error);
}
