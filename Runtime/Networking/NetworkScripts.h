#pragma once
// The networking's calls into scripts: a script's OnSerializeNetworkView over
// a state packer, and a remote call's method with its parameters read from
// the call's payload. Main thread, script runtime running.
#include "Runtime/Scripting/ScriptingTypes.h"

namespace netkit
{
class BitStream;
}
class ScriptBehaviour;
class StatePacker;
struct NetworkMessageInfoData;

// The managed BitStream is bound to the packer for the call only.
void CallSerializeNetworkView(ScriptBehaviour& script, StatePacker& packer, const NetworkMessageInfoData& info);

// Reads the method's parameters from payload and calls it on the script's
// instance. False (logged with logContext) when the parameters do not match
// the payload or the method threw.
bool InvokeRPCMethod(ScriptBehaviour& script, ScriptingMethod* method, netkit::BitStream& payload,
                     const NetworkMessageInfoData& info, int logContext);

// The script class's method of that name (base classes too), or null.
ScriptingMethod* FindScriptMethod(ScriptingClass* klass, const char* name);
// What a received call needs to know of a method before invoking it.
struct RPCMethodTraits
{
    bool hasAttribute;     // carries the engine's RPC attribute
    bool takesMessageInfo; // a NetworkMessageInfo parameter, the only use of InvokeRPCMethod's info
};
RPCMethodTraits GetRPCMethodTraits(ScriptingMethod* method);
