/*
 * Wraps the embedded Mono runtime behind opaque handles that are plain casts of Mono's own
 * pointers. The domain pointer is the shared state: InitializeRuntime sets it, LoadAssembly needs
 * it, and CleanupRuntime clears it and bars another start. The usual order is to start, register
 * native functions, load an assembly, find a method and invoke it. Failures come back as null or
 * false, and callers that want no message may pass a null error string.
 */
#include "Runtime/Scripting/ScriptingRuntime.h"

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

namespace
{
MonoDomain* g_Domain = nullptr;
// Tells a runtime that was stopped from one that never started, as g_Domain is null in both cases.
bool g_WasShutDown = false;
}

namespace scripting
{
bool InitializeRuntime(const char* domainName, std::string* error)
{
    // Starting again while running succeeds and ignores the new domain name.
    if (g_Domain != nullptr)
        return true;
    if (g_WasShutDown)
    {
        if (error)
            *error = "the script runtime cannot be restarted in the same process";
        return false;
    }
    mono_config_parse(nullptr);
    g_Domain = mono_jit_init_version(domainName, "v4.0.30319");
    if (g_Domain == nullptr)
    {
        if (error)
            *error = "mono_jit_init_version failed (is mono-runtime installed?)";
        return false;
    }
    return true;
}

void CleanupRuntime()
{
    if (g_Domain == nullptr)
        return;
    mono_jit_cleanup(g_Domain);
    g_Domain = nullptr;
    g_WasShutDown = true;
}

bool IsRuntimeInitialized()
{
    return g_Domain != nullptr;
}

void RegisterInternalCall(const char* name, const void* function)
{
    mono_add_internal_call(name, function);
}

ScriptingAssemblyHandle* LoadAssembly(const char* path, std::string* error)
{
    if (g_Domain == nullptr)
    {
        if (error)
            *error = "script runtime not initialised";
        return nullptr;
    }
    MonoAssembly* assembly = mono_domain_assembly_open(g_Domain, path);
    if (assembly == nullptr && error)
        *error = std::string("could not open assembly ") + path;
    return reinterpret_cast<ScriptingAssemblyHandle*>(assembly);
}

ScriptingMethodHandle* FindStaticMethod(ScriptingAssemblyHandle* assembly, const char* fullName)
{
    if (assembly == nullptr)
        return nullptr;
    MonoImage* image = mono_assembly_get_image(reinterpret_cast<MonoAssembly*>(assembly));
    // The second argument makes the namespace part of the match.
    MonoMethodDesc* desc = mono_method_desc_new(fullName, true);
    if (desc == nullptr)
        return nullptr;
    MonoMethod* method = mono_method_desc_search_in_image(desc, image);
    mono_method_desc_free(desc);
    return reinterpret_cast<ScriptingMethodHandle*>(method);
}

bool InvokeStaticIntMethod(ScriptingMethodHandle* method, int* result, std::string* error)
{
    if (method == nullptr)
    {
        if (error)
            *error = "no method";
        return false;
    }
    MonoObject* exception = nullptr;
    // A script exception is delivered through the last argument instead of unwinding through
    // native code.
    MonoObject* boxed = mono_runtime_invoke(reinterpret_cast<MonoMethod*>(method), nullptr, nullptr, &exception);
    if (exception != nullptr)
    {
        if (error)
        {
            // The UTF-8 copy belongs to the caller, so it is freed once the error string has taken
            // its text.
            MonoString* text = mono_object_to_string(exception, nullptr);
            char* utf8 = text ? mono_string_to_utf8(text) : nullptr;
            *error = utf8 ? utf8 : "script exception";
            mono_free(utf8);
        }
        return false;
    }
    // An int result arrives boxed, while a void method gives null. The box is read as an int, so
    // the method must return exactly that type.
    if (boxed == nullptr)
    {
        if (error)
            *error = "method returned no value";
        return false;
    }
    *result = *static_cast<int*>(mono_object_unbox(boxed));
    return true;
}
}
