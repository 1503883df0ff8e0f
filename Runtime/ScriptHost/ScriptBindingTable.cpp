/*
 * Registers each name and function pair of a binding table as an internal call, in table order.
 */
#include "Runtime/ScriptHost/ScriptBindingTable.h"

#include "Runtime/Scripting/ScriptingApi.h"

void RegisterScriptBindingTable(const ScriptBinding* bindings, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        scripting::RegisterInternalCall(bindings[i].name, bindings[i].function);
}
