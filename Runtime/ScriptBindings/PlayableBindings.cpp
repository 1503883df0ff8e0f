// The internal calls of script playables: a handle object whose first field
// is the native node. A null object or handle raises "GetRef" except in the
// calls that create, release, connect and disconnect.
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/Playable.h"
#include "Runtime/ScriptHost/ScriptLists.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The native node, or null for a null object or an empty handle (no raise).
Playable* NodeOrNull(ScriptingObject* self)
{
    return self != nullptr ? static_cast<Playable*>(*HandleSlot(self)) : nullptr;
}

// Ports can hold kPlayablePlayerMarker where a node would be. It must be ruled out by comparison
// before GetScriptObject is called through the pointer, so script sees such a port as null, just
// like an empty one.
ScriptingObject* ScriptObjectOf(Playable* node)
{
    return node != nullptr && node != kPlayablePlayerMarker ? node->GetScriptObject() : nullptr;
}

// The script Playable class: the calling object's class or one of its bases.
ScriptingClass* PlayableClassOf(ScriptingObject* self)
{
    // The walk starts at the object's own class and climbs through its parents, so an instance of
    // a script subclass still yields the Playable base. Name and namespace must both match; a
    // class called Playable in another namespace is passed over.
    for (ScriptingClass* klass = scripting::GetObjectClass(self); klass != nullptr; klass = scripting::GetClassParent(klass))
        if (std::strcmp(scripting::GetClassName(klass), "Playable") == 0 &&
            std::strcmp(scripting::GetClassNamespace(klass), "VelmoEngine.Experimental.Director") == 0)
            return klass;
    return nullptr;
}

// Returns a reference to the node's own array, not a copy, so the node must not be null and must
// stay alive while the result is in use. The callers test the node first.
const PlayablePortArray& Ports(Playable* node, bool inputs)
{
    return inputs ? node->Connections().inputs : node->Connections().outputs;
}

void Playable_InstantiateEnginePlayable(ScriptingObject* self)
{
    // An object that already has a node keeps it: a second call returns here rather than
    // overwriting the handle and losing the first node.
    if (self == nullptr || *HandleSlot(self) != nullptr)
        return;
    *HandleSlot(self) = VELMO_NEW(Playable, kMemDirector)(self);
}

// Any thread (the finalizer's too): the node only leaves the script object
// here; the main thread destroys it at the next stage drain, never during a walk.
void Playable_ReleaseEnginePlayable(ScriptingObject* self)
{
    if (self == nullptr)
        return;
    // The handle is read and then cleared before anything else happens to the node, so a repeated
    // release finds null and stops at the next test.
    Playable* node = static_cast<Playable*>(*HandleSlot(self));
    *HandleSlot(self) = nullptr;
    if (node == nullptr)
        return;
    // A queued node can outlive its script object, so the link back to that object is cut before
    // the node is handed over.
    node->DetachScriptObject();
    // Without a manager there is no queue to drain later, so the node is deleted at once on the
    // calling thread.
    if (DirectorManager* manager = GetDirectorManagerPtr())
        manager->QueuePlayableRelease(node);
    else
        VELMO_DELETE(node, kMemDirector);
}

int32_t Playable_GenerateUniqueId()
{
    return GeneratePlayableUniqueId();
}

intptr_t Playable_GetUniqueIDInternal(ScriptingObject* self)
{
    // The ID is the node's address, unrelated to the numbers from GenerateUniqueId. It stays the
    // same while the node lives, and an empty handle gives 0 besides the raise.
    return reinterpret_cast<intptr_t>(GetRef<Playable>(self));
}

double Playable_GetTime(ScriptingObject* self)
{
    Playable* node = GetRef<Playable>(self);
    // GetRef can come back null after raising, so the node is tested before use and a neutral
    // value is returned.
    return node != nullptr ? node->GetTime() : 0.0;
}

void Playable_SetTime(ScriptingObject* self, double time)
{
    if (Playable* node = GetRef<Playable>(self))
        node->SetTime(time);
}

int32_t Playable_GetState(ScriptingObject* self)
{
    Playable* node = GetRef<Playable>(self);
    return node != nullptr ? node->GetPlayState() : 0;
}

void Playable_SetState(ScriptingObject* self, int32_t state)
{
    if (Playable* node = GetRef<Playable>(self))
        node->SetPlayState(state);
}

ScriptingBool Playable_ConnectInternal(ScriptingObject* source, ScriptingObject* target, int32_t sourceOutputPort,
                                       int32_t targetInputPort)
{
    // NodeOrNull lets a null object or released handle through as a null node, leaving
    // ConnectPlayables to decide the result without a "GetRef" raise.
    return ConnectPlayables(NodeOrNull(source), NodeOrNull(target), sourceOutputPort, targetInputPort);
}

void Playable_DisconnectInternal(ScriptingObject* target, int32_t inputPort)
{
    DisconnectInput(NodeOrNull(target), inputPort);
}

// False when the weight was refused (negative, not a number, or no such input).
ScriptingBool Playable_SetInputWeightInternal(ScriptingObject* self, int32_t index, float weight)
{
    Playable* node = GetRef<Playable>(self);
    return node != nullptr && SetInputWeight(node, index, weight);
}

float Playable_GetInputWeightInternal(ScriptingObject* self, int32_t index)
{
    Playable* node = GetRef<Playable>(self);
    // Since negative weights are refused when set, -1 cannot be confused with a weight that script
    // stored.
    return node != nullptr ? GetInputWeight(node, index) : -1.0f;
}

int32_t Playable_GetInputCount(ScriptingObject* self)
{
    Playable* node = GetRef<Playable>(self);
    return node != nullptr ? int32_t(node->GetInputCount()) : 0;
}

int32_t Playable_GetOutputCount(ScriptingObject* self)
{
    Playable* node = GetRef<Playable>(self);
    return node != nullptr ? int32_t(node->GetOutputCount()) : 0;
}

void Playable_ClearInputs(ScriptingObject* self)
{
    if (Playable* node = GetRef<Playable>(self))
        ClearPlayableInputs(node);
}

ScriptingObject* PortObject(ScriptingObject* self, int32_t index, bool inputs)
{
    Playable* node = GetRef<Playable>(self);
    if (node == nullptr)
        return nullptr;
    const PlayablePortArray& ports = Ports(node, inputs);
    // With two ports, indices 0 and 1 pass while -1 and 2 give null without a raise. Script
    // therefore cannot tell a bad index from an empty port by the result alone.
    if (index < 0 || uint32_t(index) >= ports.count)
        return nullptr;
    return ScriptObjectOf(ports[uint32_t(index)].playable);
}

ScriptingObject* Playable_GetInput(ScriptingObject* self, int32_t index)
{
    return PortObject(self, index, true);
}

ScriptingObject* Playable_GetOutput(ScriptingObject* self, int32_t index)
{
    return PortObject(self, index, false);
}

ScriptingObject* PortArray(ScriptingObject* self, bool inputs)
{
    Playable* node = GetRef<Playable>(self);
    if (node == nullptr)
        return nullptr;
    const PlayablePortArray& ports = Ports(node, inputs);
    // The element class is the Playable base rather than the caller's own class, because connected
    // nodes may belong to different subclasses. The length counts empty ports too, so element i
    // always corresponds to port i.
    ScriptingObject* array = scripting::NewManagedArray(PlayableClassOf(self), ports.count);
    if (array == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < ports.count; ++i)
        scripting::SetManagedArrayReference(array, i, ScriptObjectOf(ports[i].playable));
    return array;
}

ScriptingObject* Playable_GetInputs(ScriptingObject* self)
{
    return PortArray(self, true);
}

ScriptingObject* Playable_GetOutputs(ScriptingObject* self)
{
    return PortArray(self, false);
}

void FillPortList(ScriptingObject* self, ScriptingObject* results, bool inputs)
{
    // The list is checked before the handle, so when both are null only the argument exception is
    // raised.
    if (results == nullptr)
    {
        RaiseArgumentException("The results list cannot be null");
        return;
    }
    Playable* node = GetRef<Playable>(self);
    if (node == nullptr)
        return;
    const PlayablePortArray& ports = Ports(node, inputs);
    // The objects are gathered before the script list is touched, with null kept for empty ports.
    // The reserve covers one connection; more ports make the array grow.
    dynamic_array<ScriptingObject*, kMemDirector> collected;
    collected.reserve(1);
    for (uint32_t i = 0; i < ports.count; ++i)
        collected.push_back(ScriptObjectOf(ports[i].playable));
    ScriptList list;
    if (!ReadScriptList(results, sizeof(ScriptingObject*), "results", list))
        return;
    // The list takes exactly the port count, replacing its old contents: five old entries and two
    // ports leave two. list.items is read only after this call, so the loop writes to whatever
    // array the resize left there.
    if (ResizeScriptList(list, collected.size(), sizeof(ScriptingObject*)) == nullptr)
        return;
    for (size_t i = 0; i < collected.size(); ++i)
        scripting::SetManagedArrayReference(list.items, i, collected[i]);
}

void Playable_GetInputsInternal(ScriptingObject* self, ScriptingObject* results)
{
    FillPortList(self, results, true);
}

void Playable_GetOutputsInternal(ScriptingObject* self, ScriptingObject* results)
{
    FillPortList(self, results, false);
}

#define VELMO_PLAYABLE_BINDING(member, function) \
    VELMO_SCRIPT_BINDING("VelmoEngine.Experimental.Director.Playable::" member, function)
// Each row ties a script member name to its function here; the macro joins the class prefix to the
// name as adjacent string literals. A new call needs a row as well as a function, and the names
// must match the script side exactly.
const ScriptBinding kBindings[] = {
    VELMO_PLAYABLE_BINDING("InstantiateEnginePlayable", Playable_InstantiateEnginePlayable),
    VELMO_PLAYABLE_BINDING("ReleaseEnginePlayable", Playable_ReleaseEnginePlayable),
    VELMO_PLAYABLE_BINDING("GenerateUniqueId", Playable_GenerateUniqueId),
    VELMO_PLAYABLE_BINDING("GetUniqueIDInternal", Playable_GetUniqueIDInternal),
    VELMO_PLAYABLE_BINDING("get_time", Playable_GetTime),
    VELMO_PLAYABLE_BINDING("set_time", Playable_SetTime),
    VELMO_PLAYABLE_BINDING("get_state", Playable_GetState),
    VELMO_PLAYABLE_BINDING("set_state", Playable_SetState),
    VELMO_PLAYABLE_BINDING("ConnectInternal", Playable_ConnectInternal),
    VELMO_PLAYABLE_BINDING("DisconnectInternal", Playable_DisconnectInternal),
    VELMO_PLAYABLE_BINDING("SetInputWeightInternal", Playable_SetInputWeightInternal),
    VELMO_PLAYABLE_BINDING("GetInputWeightInternal", Playable_GetInputWeightInternal),
    VELMO_PLAYABLE_BINDING("get_inputCount", Playable_GetInputCount),
    VELMO_PLAYABLE_BINDING("get_outputCount", Playable_GetOutputCount),
    VELMO_PLAYABLE_BINDING("ClearInputs", Playable_ClearInputs),
    VELMO_PLAYABLE_BINDING("GetInput", Playable_GetInput),
    VELMO_PLAYABLE_BINDING("GetOutput", Playable_GetOutput),
    VELMO_PLAYABLE_BINDING("GetInputs", Playable_GetInputs),
    VELMO_PLAYABLE_BINDING("GetOutputs", Playable_GetOutputs),
    VELMO_PLAYABLE_BINDING("GetInputsInternal", Playable_GetInputsInternal),
    VELMO_PLAYABLE_BINDING("GetOutputsInternal", Playable_GetOutputsInternal),
};
#undef VELMO_PLAYABLE_BINDING
} // namespace

// The table and functions are local to this file, so this is how the rest of the program makes
// them reachable from script.
void RegisterPlayableBindings()
{
    RegisterScriptBindingTable(kBindings);
}
