/*
 * Turns an arriving remote call into a script method call, and lets a script's serialize method
 * work on a state packer. For a remote call, FindScriptMethod finds the method, GetRPCMethodTraits
 * tells whether it may be called and wants message info, and InvokeRPCMethod reads the parameters
 * from the bit stream as the declaration dictates and runs it. The results of looking up classes,
 * methods and signatures are shared in g_Lookups, which fills on demand and is emptied when the
 * script classes are released. References and pointers into it are therefore good only until that
 * release.
 */
#include "Runtime/Networking/NetworkScripts.h"

#include <cstring>
#include <map>
#include <unordered_map>
#include <string>
#include <utility>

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
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// The parameter types a remote call may declare.
enum ParameterKind
{
    // It comes first and so has the value zero, which makes the zeroed kinds array of a new
    // MethodSignature start out as unsupported.
    kParamUnsupported,
    kParamBool,
    // Accepted only as the element of an array; MakeSignature refuses a single byte.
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

// GetKnownClasses fills this by position, so the order here must match its initializer. All fields
// have the same type, and a swapped pair would compile and quietly read parameters as the wrong
// kind. A field left null matches no parameter.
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

// What a method's declaration says about reading its call, worked out once.
struct MethodSignature
{
    bool hasAttribute = false;
    bool takesMessageInfo = false;
    bool returnsEnumerator = false;
    // Once false, InvokeRPCMethod refuses the call before reading anything, so the arrays below
    // may be only partly filled.
    bool supported = true;
    int count = 0;
    ParameterKind kinds[ScriptingArguments::kMaxArgs] = {};
    ScriptingClass* arrayElement[ScriptingArguments::kMaxArgs] = {}; // null: not an array
    // Set only where arrayElement is set.
    int elementSize[ScriptingArguments::kMaxArgs] = {};
};

// What the calls into scripts found by name: the classes above, the methods
// by class and name, and the methods' signatures. They hold the loaded
// assemblies' classes and methods, so they go with them: the release of the
// script classes (before assemblies are loaded again, and at shutdown)
// empties them, and the next call looks everything up again.
struct ScriptLookups
{
    // Records that the search was made, not that it succeeded. A class that was missing stays null
    // and is not searched for again until the lookups are emptied.
    bool knownFound = false;
    KnownClasses known = {};
    ScriptingClass* bitStream = nullptr;
    // A method that was not found is stored too, as null, so scripts without it cost one search by
    // name and not one per call.
    std::map<std::pair<ScriptingClass*, std::string>, ScriptingMethod*> methods;
    // Calls come in runs of one method: the last answer is tried first.
    ScriptingClass* lastClass = nullptr;
    std::string lastName;
    ScriptingMethod* lastMethod = nullptr;
    std::unordered_map<ScriptingMethod*, MethodSignature> signatures;
    ScriptingMethod* lastSignatureMethod = nullptr;
    // Points into the signatures map above, so the two must be emptied together.
    const MethodSignature* lastSignature = nullptr;
};
ScriptLookups g_Lookups;
// Kept outside ScriptLookups on purpose: emptying the lookups would otherwise clear it, and the
// callbacks would be registered again after each release.
bool g_LookupsRegistered = false;

// The registration takes a pair of callbacks. After a load there is nothing to do, because the
// lookups refill when next asked.
void NothingAfterLoad() {}
void ForgetScriptLookups();

// Go through here before filling g_Lookups. The first use registers the callback that empties it,
// and without that, classes of released assemblies would stay in the maps.
ScriptLookups& Lookups()
{
    if (!g_LookupsRegistered)
    {
        g_LookupsRegistered = true;
        RegisterScriptingClassCallbacks(&NothingAfterLoad, &ForgetScriptLookups);
    }
    return g_Lookups;
}

const KnownClasses& GetKnownClasses()
{
    ScriptLookups& lookups = Lookups();
    if (lookups.knownFound)
        return lookups.known;
    ScriptingImage* core = scripting::GetCoreLibraryImage();
    lookups.known = KnownClasses{scripting::FindClassInImage(core, "System", "Boolean"),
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
    // Not a parameter type of remote calls, so it lives beside the known classes, but it is found
    // in the same pass. CallSerializeNetworkView relies on that.
    lookups.bitStream = FindEngineManagedClassByName("BitStream");
    lookups.knownFound = true;
    return lookups.known;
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
    // The null test matters because a known class that was not found is null as well; without it a
    // null class would match such a row.
    for (const auto& row : kTable)
        if (klass != nullptr && row.klass == klass)
            return row.kind;
    return kParamUnsupported;
}

// Bytes of one array element as it lies in memory; 0 for element types an
// array parameter may not have (texts, bytes of a single value, infos).
int ArrayElementSize(ParameterKind kind)
{
    // InvokeRPCMethod uses this number both to check what is left in the stream and to copy the
    // elements in one go, so it must equal an element's size in the managed array and in the
    // message. Three vectors take 3 * 12 = 36 bytes.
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

// Treats the memory right behind the object header as a native pointer. The script class has to
// keep its pointer as the first field, or this would overwrite something else.
void** BitStreamSlot(ScriptingObject* stream)
{
    return reinterpret_cast<void**>(reinterpret_cast<char*>(stream) + kScriptObjectHeaderSize);
}

// Storage for by-value arguments in blocks of 1024 bytes, the first inside
// the arena itself; pointers stay valid until it goes.
struct ArgumentArena
{
    static constexpr size_t kBlockSize = 1024;
    alignas(16) uint8_t first[kBlockSize];
    dynamic_array<dynamic_array<uint8_t, kMemTempAlloc>, kMemTempAlloc> more;
    // Points into the arena itself, so a copied arena would still write into the original. Use it
    // in place.
    uint8_t* block = first;
    size_t used = 0;

    void* Take(size_t size)
    {
        // Rounds up to a multiple of 16, so offsets in a block stay aligned: 4 and 12 bytes both
        // take 16, and 20 takes 32. The first block thus holds 64 small values before another is
        // needed.
        size = (size + 15) & ~size_t(15);
        if (used + size > kBlockSize)
        {
            more.emplace_back();
            // A request larger than a block gets a block of its own size. What was left of the
            // previous block is given up.
            more.back().resize(size > kBlockSize ? size : kBlockSize);
            block = more.back().data();
            used = 0;
        }
        void* result = block + used;
        used += size;
        return result;
    }
};
} // namespace

// Binds the packer to a new script stream for the length of one call. Nothing happens if the
// script lacks the method or the stream class was not found.
void CallSerializeNetworkView(ScriptBehaviour& script, StatePacker& packer, const NetworkMessageInfoData& info)
{
    ScriptingMethod* method = script.GetMethodInSlot(kSlotOnSerializeNetworkView);
    // Called for its side effect: it fills g_Lookups.bitStream, which would still be null on the
    // first call or after a release.
    GetKnownClasses();
    ScriptingClass* const streamClass = g_Lookups.bitStream;
    if (method == nullptr || streamClass == nullptr)
        return;
    ScriptingObject* stream = scripting::NewManagedObject(streamClass);
    if (stream == nullptr)
        return;
    *BitStreamSlot(stream) = &packer;
    // The method is given a pointer to this copy, so the caller's const data is not handed to
    // script code.
    NetworkMessageInfoData copy = info;
    ScriptingInvocation invocation(method);
    invocation.object = script.GetInstance();
    invocation.objectInstanceIDContextForException = script.GetInstanceID();
    invocation.Arguments().AddObject(stream);
    // The info parameter is optional; a method that declares only the stream must not be given a
    // second argument.
    if (scripting::GetMethodParameterCount(method) == 2)
        invocation.Arguments().AddValuePointer(&copy);
    invocation.Invoke();
    // A script that kept the stream finds it unbound ("CHECK_PTR").
    *BitStreamSlot(stream) = nullptr;
}

ScriptingMethod* FindScriptMethod(ScriptingClass* klass, const char* name)
{
    if (klass == nullptr || name == nullptr)
        return nullptr;
    ScriptLookups& lookups = Lookups();
    // The comparison with strcmp answers a repeated call without building a string for the map
    // key.
    if (klass == lookups.lastClass && std::strcmp(lookups.lastName.c_str(), name) == 0)
        return lookups.lastMethod;
    // The class is part of the key because two scripts may use one name for different methods.
    const auto key = std::make_pair(klass, std::string(name));
    auto entry = lookups.methods.find(key);
    if (entry == lookups.methods.end())
        entry = lookups.methods.emplace(key, scripting::GetMethodByName(klass, name, -1)).first;
    lookups.lastClass = klass;
    lookups.lastName = name;
    lookups.lastMethod = entry->second;
    return entry->second;
}

namespace
{
MethodSignature MakeSignature(ScriptingMethod* method);

// The reference points into the shared map and holds until ForgetScriptLookups runs.
const MethodSignature& SignatureOf(ScriptingMethod* method)
{
    ScriptLookups& lookups = Lookups();
    // A call asks twice (the attribute, then the parameters) and calls come
    // in runs of one method; map entries never move.
    if (method == lookups.lastSignatureMethod && lookups.lastSignature != nullptr)
        return *lookups.lastSignature;
    auto found = lookups.signatures.find(method);
    if (found == lookups.signatures.end())
        found = lookups.signatures.emplace(method, MakeSignature(method)).first;
    lookups.lastSignatureMethod = method;
    lookups.lastSignature = &found->second;
    return found->second;
}

void ForgetScriptLookups()
{
    // Replacing the whole struct drops the maps and the remembered last answers in one step.
    // Clearing only the maps would leave lastSignature pointing at a destroyed entry.
    g_Lookups = ScriptLookups();
}

MethodSignature MakeSignature(ScriptingMethod* method)
{
    const KnownClasses& known = GetKnownClasses();
    MethodSignature signature;
    ScriptingClass* attribute = FindEngineManagedClassByName("RPC");
    // If the attribute class itself is not found, no method counts as having it, and InvokeRPC
    // refuses them all.
    signature.hasAttribute = attribute != nullptr && scripting::MethodHasAttribute(method, attribute);
    ScriptingType* returned = scripting::GetMethodReturnType(method);
    signature.returnsEnumerator =
        returned != nullptr && known.enumerator != nullptr && scripting::GetClassFromType(returned) == known.enumerator;
    signature.count = scripting::GetMethodParameterCount(method);
    // The arrays in the signature hold kMaxArgs entries; this test keeps the loop below from
    // running past them.
    if (signature.count > ScriptingArguments::kMaxArgs)
        signature.supported = false;
    // Stops at the first parameter that cannot be read, since one is enough to refuse the method.
    for (int i = 0; signature.supported && i < signature.count; ++i)
    {
        ScriptingType* type = scripting::GetMethodParameterType(method, i);
        ScriptingClass* klass = scripting::GetClassFromType(type);
        ScriptingClass* element = scripting::GetClassOrElementClassFromType(type);
        // The two classes differ only for an array: for int[] the first is the array class and the
        // second is Int32. For a plain int both are Int32.
        if (klass != element)
        {
            signature.arrayElement[i] = element;
            signature.kinds[i] = KindOfClass(known, element);
            signature.elementSize[i] = ArrayElementSize(signature.kinds[i]);
            // An element size of 0 marks a type that may not be sent in an array, such as a
            // string.
            signature.supported = signature.elementSize[i] > 0;
        }
        else
        {
            signature.kinds[i] = KindOfClass(known, klass);
            signature.supported = signature.kinds[i] != kParamUnsupported && signature.kinds[i] != kParamByte;
            signature.takesMessageInfo |= signature.kinds[i] == kParamMessageInfo;
        }
    }
    return signature;
}
} // namespace

RPCMethodTraits GetRPCMethodTraits(ScriptingMethod* method)
{
    if (method == nullptr)
        return RPCMethodTraits{false, false};
    const MethodSignature& signature = SignatureOf(method);
    return RPCMethodTraits{signature.hasAttribute, signature.takesMessageInfo};
}

// The payload must stand at the first parameter. Values are read in declaration order, and nothing
// is invoked unless all of them could be read. The result is false for parameters that do not fit
// and for an exception in the script, and InvokeRPC then goes on to the next script.
bool InvokeRPCMethod(ScriptBehaviour& script, ScriptingMethod* method, netkit::BitStream& payload,
                     const NetworkMessageInfoData& info, int logContext)
{
    const MethodSignature& signature = SignatureOf(method);
    ScriptingInvocation invocation(method);
    invocation.object = script.GetInstance();
    invocation.objectInstanceIDContextForException = script.GetInstanceID();
    ScriptingArguments& arguments = invocation.Arguments();
    // Holds the values that are passed by pointer. They must last until Invoke, well past the end
    // of the case that reads them.
    ArgumentArena arena;
    bool ok = signature.supported;
    for (int i = 0; ok && i < signature.count; ++i)
    {
        if (ScriptingClass* element = signature.arrayElement[i])
        {
            const int size = signature.elementSize[i];
            int32_t length = 0;
            // The length comes from the message, so it is checked against the bits that are left
            // before an array of that size is made. Ten ints need 10 * 4 * 8 = 320 bits; with 300
            // left the call is refused. The 64-bit product cannot wrap around for a large length.
            if (!payload.Read(length) || length < 0 ||
                static_cast<uint64_t>(length) * static_cast<uint64_t>(size) * 8u > payload.GetNumberOfUnreadBits())
            {
                ok = false;
                break;
            }
            ScriptingObject* array = scripting::NewManagedArray(element, static_cast<size_t>(length));
            // An empty array has no first element whose address could be taken, so it is passed on
            // without a read.
            if (length > 0)
                payload.ReadBytes(scripting::ManagedArrayElementAddress(array, 0, static_cast<size_t>(size)),
                                  static_cast<size_t>(length) * static_cast<size_t>(size));
            arguments.AddArray(array);
            continue;
        }
        switch (signature.kinds[i])
        {
        case kParamBool:
        {
            bool value = false;
            // When a read fails the default value is still added, but ok ends the loop and the
            // invocation is not reached.
            ok = payload.Read(value);
            arguments.AddBoolean(value);
            break;
        }
        case kParamInt:
        {
            int32_t value = 0;
            ok = payload.Read(value);
            arguments.AddInt(value);
            break;
        }
        case kParamPlayer:
        {
            // A player travels as a plain 32-bit number and is passed by pointer, because the
            // script type is a struct.
            int32_t* value = static_cast<int32_t*>(arena.Take(sizeof(int32_t)));
            *value = 0;
            ok = payload.Read(*value);
            arguments.AddValuePointer(value);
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
            // The script string is made here, so one buffer serves every text.
            char text[netkit::kMaxTextLength];
            // A text that cannot be decoded reaches the script as null and leaves ok as it was, so
            // the remaining parameters are still read.
            if (netkit::DecodeText(text, sizeof(text), payload))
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
            const int components = signature.kinds[i] == kParamVector3 ? 3 : 4;
            // Both kinds take room for four floats; a vector fills the first three.
            float* values = static_cast<float*>(arena.Take(sizeof(float) * 4));
            for (int c = 0; ok && c < components; ++c)
                ok = payload.Read(values[c]);
            arguments.AddValuePointer(values);
            break;
        }
        case kParamMessageInfo:
        {
            // The info comes from the caller and takes no bits from the stream, so it may stand
            // anywhere among the parameters without shifting the others.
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
    // Only a method declared to return the enumerator type is started as a coroutine; what other
    // methods return is dropped.
    if (result != nullptr && signature.returnsEnumerator)
        script.StartCoroutine(result);
    return true;
}
