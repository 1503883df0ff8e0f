#include "Runtime/Scripting/ScriptingInvocation.h"

#include <cstring>

#include <mono/metadata/object.h>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingLookup.h"

void ScriptingArguments::Clear()
{
    std::memset(this, 0, sizeof(*this));
}

void* ScriptingArguments::AddValue(int32_t kind)
{
    void* slot = &values[count];
    arguments[count] = slot;
    types[count] = kind;
    ++count;
    return slot;
}

void ScriptingArguments::AddBoolean(bool value) { *static_cast<uint8_t*>(AddValue(kBoolean)) = value ? 1 : 0; }
void ScriptingArguments::AddInt(int32_t value) { *static_cast<int32_t*>(AddValue(kInt)) = value; }
void ScriptingArguments::AddFloat(float value) { *static_cast<float*>(AddValue(kFloat)) = value; }
void ScriptingArguments::AddEnum(int32_t value) { *static_cast<int32_t*>(AddValue(kEnum)) = value; }
void ScriptingArguments::AddInt64(int64_t value) { *static_cast<int64_t*>(AddValue(kInt64)) = value; }
void ScriptingArguments::AddIntPtr(intptr_t value) { *static_cast<intptr_t*>(AddValue(kIntPtr)) = value; }

void ScriptingArguments::AddString(const char* utf8)
{
    arguments[count] = scripting::NewManagedString(utf8);
    types[count++] = kString;
}

void ScriptingArguments::AddObject(ScriptingObject* object)
{
    arguments[count] = object;
    types[count++] = kObject;
}

void ScriptingArguments::AddValuePointer(void* value)
{
    arguments[count] = value;
    types[count++] = kValuePointer;
}

void ScriptingArguments::AddArray(ScriptingObject* array)
{
    arguments[count] = array;
    types[count++] = kArray;
}

ScriptingInvocationNoArgs::ScriptingInvocationNoArgs()
    : method(nullptr), object(nullptr), objectInstanceIDContextForException(0), logException(true), exception(nullptr)
{
}

ScriptingInvocationNoArgs::ScriptingInvocationNoArgs(ScriptingMethod* m) : ScriptingInvocationNoArgs()
{
    method = m;
}

ScriptingInvocationNoArgs::ScriptingInvocationNoArgs(const char* assembly, const char* nameSpace, const char* className,
                                                     const char* methodName)
    : ScriptingInvocationNoArgs()
{
    method = TryFindManagedMethod(assembly, nameSpace, className, methodName);
}

ScriptingInvocationNoArgs::ScriptingInvocationNoArgs(ScriptingClass* klass, const char* methodName) : ScriptingInvocationNoArgs()
{
    method = klass != nullptr ? scripting::GetMethodByName(klass, methodName, -1) : nullptr;
}

ScriptingObject* ScriptingInvocationNoArgs::InvokeWith(ScriptingArguments* arguments, ScriptingObject** thrown)
{
    *thrown = nullptr;
    ScriptingObject* result = scripting::InvokeManagedMethod(method, object, arguments, thrown);
    if (*thrown == nullptr)
        return result;
    exception = *thrown;
    if (logException)
        LogManagedException(*thrown, objectInstanceIDContextForException, "");
    // Caught here and logged: not an unhandled exception, which would stop
    // the process on the main thread.
    return nullptr;
}

ScriptingObject* ScriptingInvocationNoArgs::Invoke(ScriptingObject** thrown)
{
    // No block at all: the per-frame calls of lifecycle methods take this road.
    return InvokeWith(nullptr, thrown);
}

ScriptingObject* ScriptingInvocation::Invoke(ScriptingObject** thrown)
{
    return InvokeWith(&arguments, thrown);
}

bool ScriptingInvocation::Check()
{
    return method != nullptr && arguments.count == scripting::GetMethodParameterCount(method);
}

ScriptingObject* ScriptingInvocation::InvokeChecked()
{
    if (!Check())
        return nullptr;
    return Invoke(&exception);
}

bool ScriptingInvocation::InvokeBoolean()
{
    ScriptingObject* result = Invoke(&exception);
    return result != nullptr && *static_cast<uint8_t*>(scripting::UnboxValue(result)) != 0;
}

int32_t ScriptingInvocation::InvokeInt()
{
    ScriptingObject* result = Invoke(&exception);
    return result != nullptr ? *static_cast<int32_t*>(scripting::UnboxValue(result)) : 0;
}

void ScriptingInvocation::TrimArguments()
{
    const int parameters = scripting::GetMethodParameterCount(method);
    if (parameters >= 0 && arguments.count > parameters)
        arguments.count = parameters;
}
