#pragma once
// Every call from engine code into script code: build an invocation, add its
// arguments, invoke. A script exception never unwinds into engine code: it is
// stored in the invocation, logged (unless switched off) with the context
// instance ID, handed to the runtime's unhandled-exception notification, and
// the call returns null.
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

// At most 10 arguments, which no caller exceeds.
struct ScriptingArguments
{
    enum { kMaxArgs = 10 };
    enum Kind : int32_t
    {
        kBoolean = 0,
        kInt = 1,
        kFloat = 2,
        kString = 3,
        kObject = 4,
        kValuePointer = 5,
        kArray = 6,
        kEnum = 7,
        kInt64 = 8,
        kIntPtr = 9,
    };

    uint64_t values[kMaxArgs];
    void* arguments[kMaxArgs]; // what the method receives
    int32_t types[kMaxArgs];
    int32_t count;

    ScriptingArguments() { Clear(); }
    void Clear();
    int Count() const { return count; }

    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    void AddString(const char* utf8); // a new script string
    void AddObject(ScriptingObject* object);
    // The caller keeps the value alive until the call returns.
    void AddValuePointer(void* value);
    void AddArray(ScriptingObject* array);
    void AddEnum(int32_t value);
    void AddInt64(int64_t value);
    void AddIntPtr(intptr_t value);

private:
    void* AddValue(int32_t kind);
};

class ScriptingInvocationNoArgs
{
public:
    ScriptingInvocationNoArgs();
    explicit ScriptingInvocationNoArgs(ScriptingMethod* method);
    // Through TryFindManagedMethod (any argument count).
    ScriptingInvocationNoArgs(const char* assembly, const char* nameSpace, const char* className, const char* methodName);
    ScriptingInvocationNoArgs(ScriptingClass* klass, const char* methodName);
    virtual ~ScriptingInvocationNoArgs() {}

    virtual ScriptingObject* Invoke(ScriptingObject** exception);
    virtual bool Check() { return true; }
    ScriptingObject* Invoke() { return Invoke(&exception); }

    ScriptingMethod* method;
    ScriptingObject* object;     // target; null for a static method
    int32_t objectInstanceIDContextForException;
    bool logException;
    ScriptingObject* exception;  // the last exception raised by Invoke

protected:
    ScriptingObject* InvokeWith(ScriptingArguments* arguments, ScriptingObject** exception);
};

class ScriptingInvocation : public ScriptingInvocationNoArgs
{
public:
    using ScriptingInvocationNoArgs::ScriptingInvocationNoArgs;

    ScriptingObject* Invoke(ScriptingObject** exception) override;
    // The argument count equals the method's parameter count.
    bool Check() override;
    using ScriptingInvocationNoArgs::Invoke;

    // Invoke only when Check passes; the exception stays in the invocation.
    ScriptingObject* InvokeChecked();
    // Typed results: false / 0 when the call threw. Only for methods that
    // return that type.
    bool InvokeBoolean();
    int32_t InvokeInt();
    // Drops arguments beyond the method's parameter count.
    void TrimArguments();

    ScriptingArguments& Arguments() { return arguments; }

    ScriptingArguments arguments;
};
