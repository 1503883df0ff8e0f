#pragma once
// Calling bodies as the runtime does: through the registry, by name.
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"

template<class F>
F* Body(const char* name)
{
    static const bool registered = (RegisterScriptBindings(), true);
    (void)registered;
    const void* body = scripting::ResolveInternalCall(name);
    EXPECT_NE(body, nullptr) << name;
    return reinterpret_cast<F*>(const_cast<void*>(body));
}

// A stand-in for a handle object: the header, then the record pointer.
struct FakeHandleObject
{
    alignas(8) unsigned char bytes[kScriptObjectHeaderSize + sizeof(void*)] = {};
    explicit FakeHandleObject(void* record) { std::memcpy(bytes + kScriptObjectHeaderSize, &record, sizeof(record)); }
    ScriptingObject* Get() { return reinterpret_cast<ScriptingObject*>(bytes); }
    void* Record() const
    {
        void* record;
        std::memcpy(&record, bytes + kScriptObjectHeaderSize, sizeof(record));
        return record;
    }
};
