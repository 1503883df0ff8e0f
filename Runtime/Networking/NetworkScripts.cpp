#include "Runtime/Networking/NetworkScripts.h"

#include <cstring>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// The parameter types a remote call may declare.
enum ParameterKind
{
    kParamUnsupported,
    kParamBool,
    kParamByte,
    kParamInt,
    kParamFloat,
    kParamString,
    kParamPlayer,
    kParamViewID,
    kParamVector3,
    kParamQuaternion,
    kParamMessageInfo,
};

struct KnownClasses
{
    ScriptingClass* boolean;
    ScriptingClass* byte;
    ScriptingClass* int32;
    ScriptingClass* single;
    ScriptingClass* string;
    ScriptingClass* player;
    ScriptingClass* viewID;
    ScriptingClass* vector3;
    ScriptingClass* quaternion;
    ScriptingClass* info;
    ScriptingClass* enumerator;
};

// Looked up per call: the runtime may have been restarted since the last one.
KnownClasses FindKnownClasses()
{
    ScriptingImage* core = scripting::GetCoreLibraryImage();
    return {scripting::FindClassInImage(core, "System", "Boolean"),
            scripting::FindClassInImage(core, "System", "Byte"),
            scripting::FindClassInImage(core, "System", "Int32"),
            scripting::FindClassInImage(core, "System", "Single"),
            scripting::FindClassInImage(core, "System", "String"),
            FindEngineManagedClassByName("NetworkPlayer"),
            FindEngineManagedClassByName("NetworkViewID"),
            FindEngineManagedClassByName("Vector3"),
            FindEngineManagedClassByName("Quaternion"),
            FindEngineManagedClassByName("NetworkMessageInfo"),
            scripting::FindClassInImage(core, "System.Collections", "IEnumerator")};
}

ParameterKind KindOfClass(const KnownClasses& known, ScriptingClass* klass)
{
    const struct
    {
        ScriptingClass* klass;
        ParameterKind kind;
    } kTable[] = {{known.boolean, kParamBool},   {known.byte, kParamByte},         {known.int32, kParamInt},
                  {known.single, kParamFloat},   {known.string, kParamString},     {known.player, kParamPlayer},
                  {known.viewID, kParamViewID},  {known.vector3, kParamVector3},   {known.quaternion, kParamQuaternion},
                  {known.info, kParamMessageInfo}};
    for (const auto& row : kTable)
        if (klass != nullptr && row.klass == klass)
            return row.kind;
    return kParamUnsupported;
}

// Bytes of one array element as it lies in memory; 0 for element types an
// array parameter may not have (texts, bytes of a single value, infos).
int ArrayElementSize(ParameterKind kind)
{
    switch (kind)
    {
    case kParamBool:
    case kParamByte:
        return 1;
    case kParamInt:
    case kParamFloat:
    case kParamPlayer:
        return 4;
    case kParamViewID:
    case kParamVector3:
        return 12;
    case kParamQuaternion:
        return 16;
    default:
        return 0;
    }
}

void** BitStreamSlot(ScriptingObject* stream)
{
    return reinterpret_cast<void**>(reinterpret_cast<char*>(stream) + kScriptObjectHeaderSize);
}

// Storage for by-value arguments; pointers stay valid until it goes.
struct ArgumentArena
{
    static constexpr size_t kBlockSize = 1024;
    dynamic_array<dynamic_array<uint8_t, kMemTempAlloc>, kMemTempAlloc> blocks;
    size_t used = kBlockSize;

    void* Take(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (used + size > kBlockSize || blocks.empty())
        {
            blocks.emplace_back();
            blocks.back().resize(size > kBlockSize ? size : kBlockSize);
            used = 0;
        }
        void* result = blocks.back().data() + used;
        used += size;
        return result;
    }
};
} // namespace

void CallSerializeNetworkView(ScriptBehaviour& script, StatePacker& packer, const NetworkMessageInfoData& info)
{
    ScriptingMethod* method = script.GetMethodInSlot(kSlotOnSerializeNetworkView);
    ScriptingClass* streamClass = FindEngineManagedClassByName("BitStream");
    if (method == nullptr || streamClass == nullptr)
        return;
    ScriptingObject* stream = scripting::NewManagedObject(streamClass);
    if (stream == nullptr)
        return;
    *BitStreamSlot(stream) = &packer;
    NetworkMessageInfoData copy = info;
    ScriptingInvocation invocation(method);
    invocation.object = script.GetInstance();
    invocation.objectInstanceIDContextForException = script.GetInstanceID();
    invocation.Arguments().AddObject(stream);
    if (scripting::GetMethodParameterCount(method) == 2)
        invocation.Arguments().AddValuePointer(&copy);
    invocation.Invoke();
    // A script that kept the stream finds it unbound ("CHECK_PTR").
    *BitStreamSlot(stream) = nullptr;
}

ScriptingMethod* FindScriptMethod(ScriptingClass* klass, const char* name)
{
    return klass != nullptr ? scripting::GetMethodByName(klass, name, -1) : nullptr;
}

bool HasRPCAttribute(ScriptingMethod* method)
{
    ScriptingClass* attribute = FindEngineManagedClassByName("RPC");
    return method != nullptr && attribute != nullptr && scripting::MethodHasAttribute(method, attribute);
}

bool InvokeRPCMethod(ScriptBehaviour& script, ScriptingMethod* method, netkit::BitStream& payload,
                     const NetworkMessageInfoData& info, int logContext)
{
    const KnownClasses known = FindKnownClasses();
    const int count = scripting::GetMethodParameterCount(method);
    ScriptingInvocation invocation(method);
    invocation.object = script.GetInstance();
    invocation.objectInstanceIDContextForException = script.GetInstanceID();
    ScriptingArguments& arguments = invocation.Arguments();
    ArgumentArena arena;
    bool ok = count <= ScriptingArguments::kMaxArgs;
    for (int i = 0; ok && i < count; ++i)
    {
        ScriptingType* type = scripting::GetMethodParameterType(method, i);
        ScriptingClass* klass = scripting::GetClassFromType(type);
        ScriptingClass* element = scripting::GetClassOrElementClassFromType(type);
        if (klass != element)
        {
            const ParameterKind kind = KindOfClass(known, element);
            const int size = ArrayElementSize(kind);
            int32_t length = 0;
            if (size == 0 || !payload.Read(length) || length < 0 ||
                static_cast<uint64_t>(length) * static_cast<uint64_t>(size) * 8u > payload.GetNumberOfUnreadBits())
            {
                ok = false;
                break;
            }
            ScriptingObject* array = scripting::NewManagedArray(element, static_cast<size_t>(length));
            if (length > 0)
                payload.ReadBytes(scripting::ManagedArrayElementAddress(array, 0, static_cast<size_t>(size)),
                                  static_cast<size_t>(length) * static_cast<size_t>(size));
            arguments.AddArray(array);
            continue;
        }
        switch (KindOfClass(known, klass))
        {
        case kParamBool:
        {
            bool value = false;
            ok = payload.Read(value);
            arguments.AddBoolean(value);
            break;
        }
        case kParamInt:
        case kParamPlayer:
        {
            int32_t value = 0;
            ok = payload.Read(value);
            if (klass == known.int32)
                arguments.AddInt(value);
            else
            {
                void* slot = arena.Take(sizeof(value));
                std::memcpy(slot, &value, sizeof(value));
                arguments.AddValuePointer(slot);
            }
            break;
        }
        case kParamFloat:
        {
            float value = 0.0f;
            ok = payload.Read(value);
            arguments.AddFloat(value);
            break;
        }
        case kParamString:
        {
            char* text = static_cast<char*>(arena.Take(netkit::kMaxTextLength));
            if (netkit::DecodeText(text, netkit::kMaxTextLength, payload))
                arguments.AddString(text);
            else
                arguments.AddObject(nullptr);
            break;
        }
        case kParamViewID:
        {
            NetworkViewID* id = new (arena.Take(sizeof(NetworkViewID))) NetworkViewID();
            ok = NetworkViewID::Read(payload, *id);
            arguments.AddValuePointer(id);
            break;
        }
        case kParamVector3:
        case kParamQuaternion:
        {
            const int components = klass == known.vector3 ? 3 : 4;
            float* values = static_cast<float*>(arena.Take(sizeof(float) * 4));
            for (int c = 0; ok && c < components; ++c)
                ok = payload.Read(values[c]);
            arguments.AddValuePointer(values);
            break;
        }
        case kParamMessageInfo:
        {
            void* slot = arena.Take(sizeof(NetworkMessageInfoData));
            std::memcpy(slot, &info, sizeof(info));
            arguments.AddValuePointer(slot);
            break;
        }
        default:
            ok = false;
            break;
        }
    }
    if (!ok)
    {
        LogMessageFormat("", 0, kLogModeError, logContext,
                         "Failed to invoke arriving RPC method because the parameters didn't match the function declaration. "
                         "'%s' of '%s'.",
                         scripting::GetMethodName(method), scripting::GetClassName(script.GetClass()));
        return false;
    }
    ScriptingObject* result = invocation.Invoke();
    if (invocation.exception != nullptr)
        return false;
    ScriptingType* returned = scripting::GetMethodReturnType(method);
    if (result != nullptr && returned != nullptr && known.enumerator != nullptr &&
        scripting::GetClassFromType(returned) == known.enumerator)
        script.StartCoroutine(result);
    return true;
}
