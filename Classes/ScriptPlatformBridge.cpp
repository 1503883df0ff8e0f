/*
 * Lets native platform code build, inspect and call managed script objects through untyped
 * pointers. Values going in are boxed or collected into tables, lists and arrays; values coming
 * out are first classified by KindOf and then read at the matching width. Calls by name gather
 * their arguments, unbox those meant for value-type parameters and log exceptions instead of
 * passing them on. Core classes are fetched from the script manager at each use, so creation
 * yields null while the host is stopped.
 */
#include "Classes/ScriptPlatformBridge.h"

#include <cstring>
#include <string>

#include "Classes/PlatformScriptBridge.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
using namespace scripting;

// Fetches the table anew on each call rather than keeping it, so a stopped host is noticed at
// once.
const CoreScriptingClasses* Core()
{
    ScriptManager* manager = IsScriptHostRunning() ? GetScriptManagerPtr() : nullptr;
    return manager != nullptr ? &manager->GetCoreClasses() : nullptr;
}

ScriptingObject* O(void* object)
{
    return static_cast<ScriptingObject*>(object);
}

// Records and numbers arrive boxed; a parameter of a value type takes the
// value itself. False (nothing to call) when such an argument is null.
bool PassValueTypesUnboxed(ScriptingMethod* method, ScriptingArguments& arguments)
{
    // Rewrites the arguments in place but leaves their type marks alone, so a set of arguments
    // must go through here only once. A second pass would treat an unboxed value as a box.
    for (int i = 0; i < arguments.count && i < GetMethodParameterCount(method); ++i)
    {
        // Plain integers were added as values and are already in the form the call needs.
        if (arguments.types[i] != ScriptingArguments::kObject)
            continue;
        ScriptingClass* parameter = GetClassFromType(GetMethodParameterType(method, i));
        if (parameter == nullptr || !ClassIsValueType(parameter))
            continue;
        ScriptingObject* boxed = static_cast<ScriptingObject*>(arguments.arguments[i]);
        if (boxed == nullptr)
            return false;
        // The argument now points at the data held by the box, not at the box object.
        arguments.arguments[i] = UnboxValue(boxed);
    }
    return true;
}

// Calls a method by name on an object (virtual dispatch), exceptions logged.
ScriptingObject* CallMethod(ScriptingClass* declaring, ScriptingObject* target, const char* name, ScriptingArguments& arguments)
{
    // The lookup goes by name and argument count on the declaring class, which may be an
    // interface. A null result can mean a missing method, a null target, a refused argument, an
    // exception or a method that returned null; callers cannot tell these apart.
    ScriptingMethod* method = declaring != nullptr ? GetMethodByName(declaring, name, arguments.Count()) : nullptr;
    if (method == nullptr || target == nullptr)
        return nullptr;
    // Swaps an interface or base method for the one the target really implements. This comes
    // before unboxing, so parameter types are read from the method that will run.
    if (ScriptingMethod* override = GetVirtualMethodOverride(target, method))
        method = override;
    if (!PassValueTypesUnboxed(method, arguments))
        return nullptr;
    ScriptingObject* exception = nullptr;
    ScriptingObject* result = InvokeManagedMethod(method, target, &arguments, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception);
        return nullptr;
    }
    return result;
}

ScriptingObject* CallMethod(ScriptingClass* declaring, ScriptingObject* target, const char* name)
{
    ScriptingArguments none;
    return CallMethod(declaring, target, name, none);
}

ScriptingClass* ClassByFullName(const char* fullName)
{
    const std::string name = fullName;
    // Only the last dot separates the class: "A.B.C" is class "C" in namespace "A.B".
    const size_t dot = name.rfind('.');
    const std::string nameSpace = dot == std::string::npos ? "" : name.substr(0, dot);
    const std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
    return FindManagedClass("VelmoEngine.dll", nameSpace.c_str(), shortName.c_str());
}

ScriptingClass* CoreLibraryClass(const char* nameSpace, const char* name)
{
    return FindClassInImage(GetCoreLibraryImage(), nameSpace, name);
}

void AddArguments(ScriptingArguments& out, const std::vector<PlatformScriptBridge::Argument>& arguments)
{
    for (const PlatformScriptBridge::Argument& argument : arguments)
    {
        // Every kind other than kInt travels as an object. Records therefore arrive here boxed and
        // are unboxed later, once the method's parameter types are known.
        if (argument.kind == PlatformScriptBridge::Argument::kInt)
            out.AddInt(argument.integer);
        else
            out.AddObject(O(argument.object));
    }
}

class ScriptHostPlatformBridge final : public PlatformScriptBridge
{
public:
    void* NewHashtable() override { return NewCollection(&CoreScriptingClasses::hashtable); }
    void HashtableAdd(void* table, void* key, void* value) override
    {
        // The order of the two additions is the parameter order of Add. A key already in the table
        // makes Add throw; the exception is logged and the earlier entry stays.
        ScriptingArguments arguments;
        arguments.AddObject(O(key));
        arguments.AddObject(O(value));
        CallMethod(Class(&CoreScriptingClasses::hashtable), O(table), "Add", arguments);
    }
    void* NewArrayList() override { return NewCollection(&CoreScriptingClasses::arrayList); }
    void ArrayListAdd(void* list, void* value) override
    {
        ScriptingArguments arguments;
        arguments.AddObject(O(value));
        CallMethod(Class(&CoreScriptingClasses::arrayList), O(list), "Add", arguments);
    }
    void* NewString(const std::string& text) override
    {
        // The length is passed along with the bytes, so the text is not cut at a zero byte.
        return IsScriptHostRunning() ? NewManagedStringFromBytes(text.data(), text.size()) : nullptr;
    }
    void* BoxBoolean(bool value) override
    {
        // A managed boolean holds one byte, whereas the size of a C++ bool is up to the compiler,
        // so the value is copied into a byte first.
        uint8_t byte = value ? 1 : 0;
        return Box(&CoreScriptingClasses::boolean, &byte);
    }
    void* BoxInt32(int32_t value) override { return Box(&CoreScriptingClasses::int32, &value); }
    void* BoxInt64(int64_t value) override { return Box(&CoreScriptingClasses::int64, &value); }
    void* BoxSingle(float value) override { return Box(&CoreScriptingClasses::single, &value); }
    void* BoxDouble(double value) override { return Box(&CoreScriptingClasses::doubleClass, &value); }
    void* BoxByte(uint8_t value) override { return Box(&CoreScriptingClasses::byteClass, &value); }
    // A date is its tick count with the kind in the top two bits: universal
    // (1), so that converting it back to universal time keeps the instant.
    void* NewDateTime(int64_t ticks) override
    {
        // Masking first keeps high bits of the tick count from altering the kind. Ticks of 5 are
        // stored as 0x4000000000000005.
        uint64_t data = (static_cast<uint64_t>(ticks) & kTicksMask) | kUniversalKind;
        return Box(&CoreScriptingClasses::dateTime, &data);
    }
    // The "%s" keeps percent signs in the message from being read as format directives. The
    // leading :: reaches the global function; without it the name would find this method.
    void RaiseEngineException(const char* message) override { ::RaiseEngineException("%s", message); }

    ScriptValueKind KindOf(void* object) override
    {
        const CoreScriptingClasses* core = Core();
        // Answered ahead of the class table check, so null is reported as Null even while the host
        // is stopped.
        if (object == nullptr)
            return ScriptValueKind::Null;
        if (core == nullptr)
            return ScriptValueKind::Other;
        ScriptingClass* klass = GetObjectClass(O(object));
        // Tested ahead of the list interface, so an object implementing both counts as a
        // dictionary.
        if (ClassIsSubclassOf(klass, core->iDictionary))
            return ScriptValueKind::Dictionary;
        if (ClassIsSubclassOf(klass, core->iList))
            return ScriptValueKind::List;
        const struct
        {
            ScriptingClass* klass;
            ScriptValueKind kind;
        } kinds[] = {
            {core->string, ScriptValueKind::String},   {core->dateTime, ScriptValueKind::DateTime},
            {core->int32, ScriptValueKind::Int32},     {core->int64, ScriptValueKind::Int64},
            {core->single, ScriptValueKind::Single},   {core->doubleClass, ScriptValueKind::Double},
            {core->boolean, ScriptValueKind::Boolean}, {core->byteClass, ScriptValueKind::Byte},
        };
        // These need an exact class match, so an enum whose storage is an int32 comes out as
        // Other. A class missing from the table is skipped.
        for (const auto& entry : kinds)
            if (entry.klass != nullptr && klass == entry.klass)
                return entry.kind;
        return ScriptValueKind::Other;
    }
    std::vector<std::pair<void*, void*>> DictionaryEntries(void* dictionary) override
    {
        std::vector<std::pair<void*, void*>> entries;
        ScriptingClass* enumeratorClass = CoreLibraryClass("System.Collections", "IDictionaryEnumerator");
        ScriptingObject* enumerator = CallMethod(Class(&CoreScriptingClasses::iDictionary), O(dictionary), "GetEnumerator");
        ScriptingClass* iEnumerator = Class(&CoreScriptingClasses::iEnumerator);
        // If the enumerator or its interface cannot be had, the result is an empty vector.
        while (enumerator != nullptr && enumeratorClass != nullptr)
        {
            // An enumerator starts before its first entry, so MoveNext has to run before each
            // read. MoveNext is declared by IEnumerator, while the key and value getters below
            // belong to IDictionaryEnumerator, hence the two classes.
            ScriptingObject* more = CallMethod(iEnumerator, enumerator, "MoveNext");
            // MoveNext answers a boxed boolean, read as one byte. Null means the call failed, and
            // the entries gathered so far are returned.
            if (more == nullptr || *static_cast<uint8_t*>(UnboxValue(more)) == 0)
                break;
            entries.emplace_back(CallMethod(enumeratorClass, enumerator, "get_Key"), CallMethod(enumeratorClass, enumerator, "get_Value"));
        }
        return entries;
    }
    std::vector<void*> ListElements(void* list) override
    {
        std::vector<void*> elements;
        // The count is declared by ICollection and the indexer by IList, so each is looked up on
        // its own interface.
        ScriptingClass* collection = CoreLibraryClass("System.Collections", "ICollection");
        ScriptingObject* count = CallMethod(collection, O(list), "get_Count");
        const int32_t n = count != nullptr ? *static_cast<int32_t*>(UnboxValue(count)) : 0;
        for (int32_t i = 0; i < n; ++i)
        {
            ScriptingArguments arguments;
            arguments.AddInt(i);
            // An element whose getter fails is kept as null, so positions in the result still
            // match the list's indices.
            elements.push_back(CallMethod(Class(&CoreScriptingClasses::iList), O(list), "get_Item", arguments));
        }
        return elements;
    }
    std::string StringValue(void* string) override { return std::string(ManagedStringToString(O(string)).c_str()); }
    int64_t UniversalTicks(void* dateTime) override
    {
        // A value type's method takes the value itself, not its box.
        ScriptingClass* klass = Class(&CoreScriptingClasses::dateTime);
        // Expects a boxed date, the kind KindOf reports as DateTime. The call is made here rather
        // than through CallMethod, which would pass the box as the target.
        ScriptingMethod* method = klass != nullptr ? GetMethodByName(klass, "ToUniversalTime", 0) : nullptr;
        ScriptingObject* universal = nullptr;
        if (method != nullptr)
        {
            ScriptingArguments none;
            ScriptingObject* exception = nullptr;
            universal = InvokeManagedMethod(method, static_cast<ScriptingObject*>(UnboxValue(O(dateTime))), &none, &exception);
            // A failed conversion is not logged; the date's own ticks are used instead.
            if (exception != nullptr)
                universal = nullptr;
        }
        ScriptingObject* value = universal != nullptr ? universal : O(dateTime);
        uint64_t data = 0;
        std::memcpy(&data, UnboxValue(value), sizeof(data));
        // Drops the two kind bits, undoing NewDateTime: 0x4000000000000005 gives 5.
        return static_cast<int64_t>(data & kTicksMask);
    }
    int64_t IntegerValue(void* boxed) override
    {
        // The kind decides how many bytes are read, so a smaller box is never read past its end.
        // Null, text and floating-point values give 0, not a converted number.
        switch (KindOf(boxed))
        {
            case ScriptValueKind::Int32: return *static_cast<int32_t*>(UnboxValue(O(boxed)));
            case ScriptValueKind::Int64: return *static_cast<int64_t*>(UnboxValue(O(boxed)));
            case ScriptValueKind::Boolean:
            case ScriptValueKind::Byte: return *static_cast<uint8_t*>(UnboxValue(O(boxed)));
            default: return 0;
        }
    }
    double RealValue(void* boxed) override
    {
        switch (KindOf(boxed))
        {
            case ScriptValueKind::Single: return *static_cast<float*>(UnboxValue(O(boxed)));
            case ScriptValueKind::Double: return *static_cast<double*>(UnboxValue(O(boxed)));
            // Integers, booleans and bytes are widened, so a boxed Int32 of 7 gives 7.0. Int64
            // values beyond 2^53 may be rounded, and other kinds give 0.
            default: return static_cast<double>(IntegerValue(boxed));
        }
    }

    void InvokeStatic(const char* className, const char* method, const std::vector<Argument>& arguments) override
    {
        ScriptingClass* klass = IsScriptHostRunning() ? ClassByFullName(className) : nullptr;
        ScriptingMethod* target = klass != nullptr ? GetMethodByName(klass, method, static_cast<int>(arguments.size())) : nullptr;
        if (target == nullptr)
            return; // the script API has no such class or method
        ScriptingArguments scriptArguments;
        AddArguments(scriptArguments, arguments);
        // A null meant for a value-type parameter cancels the whole call, since there is no value
        // to pass.
        if (!PassValueTypesUnboxed(target, scriptArguments))
            return;
        ScriptingObject* exception = nullptr;
        InvokeManagedMethod(target, nullptr, &scriptArguments, &exception);
        if (exception != nullptr)
            LogManagedException(exception);
    }
    void InvokeInstance(void* target, const char* method, const std::vector<Argument>& arguments) override
    {
        if (target == nullptr || !IsScriptHostRunning())
            return;
        ScriptingArguments scriptArguments;
        AddArguments(scriptArguments, arguments);
        // The search starts at the object's own class, so the caller supplies just the method
        // name. A missing method is silently ignored.
        CallMethod(GetObjectClass(O(target)), O(target), method, scriptArguments);
    }
    void* WrapTexture(void* texture) override
    {
        // The untyped pointer is cast straight to Object, so callers must hand over a pointer that
        // was an Object pointer before it became void*.
        return texture != nullptr && IsScriptHostRunning() ? GetManagedWrapper(static_cast<Object*>(texture)) : nullptr;
    }
    void* BoxRecord(const char* typeName, const void* record, size_t) override
    {
        ScriptingClass* klass = IsScriptHostRunning() ? ClassByFullName(typeName) : nullptr;
        // The box is filled according to the managed class, so the record must have that type's
        // layout.
        return klass != nullptr ? BoxValue(klass, const_cast<void*>(record)) : nullptr;
    }
    void* NewRecordArray(const char* typeName, const void* records, size_t size, size_t count) override
    {
        ScriptingClass* klass = IsScriptHostRunning() ? ClassByFullName(typeName) : nullptr;
        // The native record and the managed element must have the same size, because the copy
        // below is one raw block. A 12-byte record against a 16-byte element gives null.
        if (klass == nullptr || static_cast<size_t>(GetArrayElementSize(klass)) != size)
            return nullptr;
        ScriptingObject* array = NewManagedArray(klass, count);
        // An empty array has no element 0 to take the address of, so a count of 0 skips the copy
        // and still returns an array.
        if (array != nullptr && count != 0)
            std::memcpy(ManagedArrayElementAddress(array, 0, size), records, size * count);
        return array;
    }

private:
    // Splits a date's 64 bits: the low 62 hold the ticks and the top two the kind. kUniversalKind
    // sets bit 62 alone, which is kind 1.
    static constexpr uint64_t kTicksMask = 0x3FFFFFFFFFFFFFFFull;
    static constexpr uint64_t kUniversalKind = 0x4000000000000000ull;

    static ScriptingClass* Class(ScriptingClass* CoreScriptingClasses::*member)
    {
        const CoreScriptingClasses* core = Core();
        return core != nullptr ? core->*member : nullptr;
    }
    static void* NewCollection(ScriptingClass* CoreScriptingClasses::*member)
    {
        ScriptingClass* klass = Class(member);
        ScriptingObject* object = klass != nullptr ? NewManagedObject(klass) : nullptr;
        // Allocation and construction are separate steps; the collection must be constructed
        // before Add is called on it.
        if (object != nullptr)
            CallDefaultConstructorLogged(object);
        return object;
    }
    static void* Box(ScriptingClass* CoreScriptingClasses::*member, void* value)
    {
        ScriptingClass* klass = Class(member);
        return klass != nullptr ? BoxValue(klass, value) : nullptr;
    }
};

ScriptHostPlatformBridge gBridge;
}

PlatformScriptBridge& GetScriptHostPlatformBridge()
{
    return gBridge;
}
