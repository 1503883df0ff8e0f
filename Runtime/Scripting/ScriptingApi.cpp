#include "Runtime/Scripting/ScriptingApi.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <utility>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Base/RegularFileOpen.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Utf16.h"

// Exported by the runtime but left out of its public headers.
extern "C" void* mono_method_get_generic_container(MonoMethod* method);

namespace
{
MonoDomain* g_Domain = nullptr;
bool g_WasShutDown = false;
constexpr const char* kScriptHeapInitialBytes = "33554432";
constexpr const char* kScriptCollectorMarkers = "1";
std::atomic<int> g_LiveGCHandles{0};

// The internal-call registry: name text -> body, ordered by text. Filled at
// start-up (before the runtime starts, normally); the runtime receives every
// entry when it starts and each later one as it comes.
struct InternalCallRegistry
{
    Mutex mutex;
    core_map<core_string, const void*, kMemScriptManager, std::less<>> calls;
};
constinit StaticObjectHolder<InternalCallRegistry> g_InternalCalls(kMemScriptManager, 16);
const int g_InternalCallsRegistered =
    (RegisterStaticObject(g_InternalCalls, "Scripting", "InternalCallRegistry", StaticObjectHolderBase::kCreateOnInitialize, 0), 0);

InternalCallRegistry& InternalCalls()
{
    if (!g_InternalCalls.HasObject())
        g_InternalCalls.Create();
    return *g_InternalCalls.Get();
}

// Members an assembly declares as internal calls but nobody registered get
// one of these bodies, so that calling one raises an error that names it
// (the runtime itself would raise one naming nothing). A body takes no
// arguments: the caller's are ignored, and the pending exception means the
// result is never read. The pool is fixed; once it is used up, the runtime's
// own error remains. It is sized for a whole engine assembly opened without
// its native bodies (as tools and low-level tests do).
enum { kMissingCallBodyCount = 2048 };
char g_MissingCallNames[kMissingCallBodyCount][192];
int g_MissingCallCount = 0;

template<int Index>
void RaiseMissingInternalCall()
{
    RaiseManagedException("System", "MissingMethodException", "No native body is registered for the internal call %s",
                          g_MissingCallNames[Index]);
}

template<int... Indices>
constexpr std::array<void (*)(), sizeof...(Indices)> MakeMissingCallBodies(std::integer_sequence<int, Indices...>)
{
    return {&RaiseMissingInternalCall<Indices>...};
}
constexpr auto kMissingCallBodies = MakeMissingCallBodies(std::make_integer_sequence<int, kMissingCallBodyCount>());

// True when the name, or a signature of it, is registered.
bool HasRegistration(const InternalCallRegistry& registry, const core_string& name)
{
    auto found = registry.calls.lower_bound(name);
    return found != registry.calls.end() &&
           (found->first == name || (found->first.size() > name.size() && found->first.compare(0, name.size(), name) == 0 &&
                                     found->first[name.size()] == '('));
}

void CoverUnregisteredInternalCalls(MonoImage* image)
{
    InternalCallRegistry& registry = InternalCalls();
    Mutex::AutoLock lock(registry.mutex);
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_METHOD);
    for (int row = 1; row <= rows; ++row)
    {
        MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | static_cast<uint32_t>(row), nullptr);
        uint32_t implFlags = 0;
        if (method == nullptr)
            continue;
        mono_method_get_flags(method, &implFlags);
        if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) == 0)
            continue;
        MonoClass* klass = mono_method_get_class(method);
        const char* nameSpace = mono_class_get_namespace(klass);
        core_string name(nameSpace);
        if (!name.empty())
            name += '.';
        name += mono_class_get_name(klass);
        name += "::";
        name += mono_method_get_name(method);
        if (HasRegistration(registry, name) || g_MissingCallCount >= kMissingCallBodyCount)
            continue;
        std::snprintf(g_MissingCallNames[g_MissingCallCount], sizeof(g_MissingCallNames[0]), "%s", name.c_str());
        const void* body = reinterpret_cast<const void*>(kMissingCallBodies[g_MissingCallCount++]);
        registry.calls[name] = body;
        mono_add_internal_call(name.c_str(), body);
    }
}

MonoClass* M(ScriptingClass* klass) { return reinterpret_cast<MonoClass*>(klass); }
ScriptingClass* S(MonoClass* klass) { return reinterpret_cast<ScriptingClass*>(klass); }
MonoMethod* M(ScriptingMethod* method) { return reinterpret_cast<MonoMethod*>(method); }
ScriptingMethod* S(MonoMethod* method) { return reinterpret_cast<ScriptingMethod*>(method); }
MonoClassField* M(ScriptingField* field) { return reinterpret_cast<MonoClassField*>(field); }
ScriptingField* S(MonoClassField* field) { return reinterpret_cast<ScriptingField*>(field); }
MonoObject* M(ScriptingObject* object) { return reinterpret_cast<MonoObject*>(object); }
ScriptingObject* S(MonoObject* object) { return reinterpret_cast<ScriptingObject*>(object); }
MonoType* M(ScriptingType* type) { return reinterpret_cast<MonoType*>(type); }
ScriptingType* S(MonoType* type) { return reinterpret_cast<ScriptingType*>(type); }
MonoImage* M(ScriptingImage* image) { return reinterpret_cast<MonoImage*>(image); }
ScriptingImage* S(MonoImage* image) { return reinterpret_cast<ScriptingImage*>(image); }

bool HasAttribute(MonoCustomAttrInfo* attributes, ScriptingClass* attributeClass)
{
    if (attributes == nullptr)
        return false;
    const bool has = attributeClass != nullptr && mono_custom_attrs_has_attr(attributes, M(attributeClass));
    mono_custom_attrs_free(attributes);
    return has;
}

bool IsGenericMethodDefinition(MonoMethod* method)
{
    // A generic method counts only once constructed: an open definition has
    // type parameters of its own.
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr && mono_method_get_generic_container(method) != nullptr &&
           std::strchr(mono_method_get_name(method), '<') == nullptr;
}
}

namespace scripting
{
// --- Classes

const char* GetClassName(ScriptingClass* klass) { return mono_class_get_name(M(klass)); }
const char* GetClassNamespace(ScriptingClass* klass)
{
    const char* nameSpace = mono_class_get_namespace(M(klass));
    return nameSpace != nullptr ? nameSpace : "";
}
ScriptingImage* GetClassImage(ScriptingClass* klass) { return S(mono_class_get_image(M(klass))); }
ScriptingClass* GetClassParent(ScriptingClass* klass) { return S(mono_class_get_parent(M(klass))); }
ScriptingClass* GetClassDeclaringType(ScriptingClass* klass) { return S(mono_class_get_nesting_type(M(klass))); }
ScriptingType* GetClassType(ScriptingClass* klass) { return S(mono_class_get_type(M(klass))); }

ScriptingObject* GetTypeObjectOfClass(ScriptingClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    return S(reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(M(klass)))));
}

ScriptingClass* GetClassFromType(ScriptingType* type) { return S(mono_class_from_mono_type(M(type))); }

ScriptingClass* GetClassOrElementClassFromType(ScriptingType* type)
{
    MonoClass* klass = mono_class_from_mono_type(M(type));
    const int kind = mono_type_get_type(M(type));
    if (kind == MONO_TYPE_SZARRAY || kind == MONO_TYPE_ARRAY)
        return S(mono_class_get_element_class(klass));
    return S(klass);
}

ScriptingClass* GetClassFromTypeObject(ScriptingObject* typeObject)
{
    if (typeObject == nullptr)
        return nullptr;
    MonoType* type = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(typeObject));
    return type != nullptr ? S(mono_class_from_mono_type(type)) : nullptr;
}

int GetTypeKind(ScriptingType* type) { return mono_type_get_type(M(type)); }
char* GetTypeName(ScriptingType* type) { return mono_type_get_name(M(type)); }
void FreeRuntimeMemory(void* memory) { mono_free(memory); }
ScriptingType* GetEnumUnderlyingType(ScriptingClass* enumClass) { return S(mono_class_enum_basetype(M(enumClass))); }
int GetClassInstanceSize(ScriptingClass* klass) { return mono_class_instance_size(M(klass)); }
int GetArrayClassElementSize(ScriptingClass* arrayClass) { return mono_array_element_size(M(arrayClass)); }

int GetArrayElementSize(ScriptingClass* klass)
{
    MonoType* type = mono_class_get_type(M(klass));
    switch (mono_type_get_type(type))
    {
        case MONO_TYPE_VOID: return 0;
        case MONO_TYPE_BOOLEAN:
        case MONO_TYPE_I1:
        case MONO_TYPE_U1: return 1;
        case MONO_TYPE_CHAR:
        case MONO_TYPE_I2:
        case MONO_TYPE_U2: return 2;
        case MONO_TYPE_I4:
        case MONO_TYPE_U4:
        case MONO_TYPE_R4: return 4;
        case MONO_TYPE_VALUETYPE:
            if (mono_class_is_enum(M(klass)))
                return GetArrayElementSize(S(mono_class_from_mono_type(mono_class_enum_basetype(M(klass)))));
            return mono_class_instance_size(M(klass)) - kScriptObjectHeaderSize;
        case MONO_TYPE_GENERICINST:
        {
            // The generic class's own type: value-type instances by their
            // size, reference ones as a reference.
            if (mono_class_is_valuetype(M(klass)))
                return mono_class_instance_size(M(klass)) - kScriptObjectHeaderSize;
            return 8;
        }
        case MONO_TYPE_I8:
        case MONO_TYPE_U8:
        case MONO_TYPE_R8:
        case MONO_TYPE_STRING:
        case MONO_TYPE_PTR:
        case MONO_TYPE_CLASS:
        case MONO_TYPE_OBJECT:
        case MONO_TYPE_ARRAY:
        case MONO_TYPE_SZARRAY:
        case MONO_TYPE_I:
        case MONO_TYPE_U:
        case MONO_TYPE_VAR:
        case MONO_TYPE_MVAR: return 8;
        default: return -1;
    }
}

uint32_t GetClassFlags(ScriptingClass* klass) { return mono_class_get_flags(M(klass)); }
bool ClassIsValueType(ScriptingClass* klass) { return mono_class_is_valuetype(M(klass)); }
bool ClassIsEnum(ScriptingClass* klass) { return mono_class_is_enum(M(klass)); }
bool ClassIsAbstract(ScriptingClass* klass) { return (mono_class_get_flags(M(klass)) & MONO_TYPE_ATTR_ABSTRACT) != 0; }
bool ClassIsInterface(ScriptingClass* klass)
{
    return (mono_class_get_flags(M(klass)) & MONO_TYPE_ATTR_INTERFACE) != 0 || mono_type_is_generic_parameter(mono_class_get_type(M(klass)));
}

bool ClassIsGenericInstance(ScriptingClass* klass)
{
    return mono_type_get_type(mono_class_get_type(M(klass))) == MONO_TYPE_GENERICINST;
}

bool ClassIsGenericDefinition(ScriptingClass* klass)
{
    // Open definitions keep their arity suffix ("List`1") and are not instances.
    return !ClassIsGenericInstance(klass) && std::strchr(mono_class_get_name(M(klass)), '`') != nullptr;
}

bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* other)
{
    if (klass == nullptr || other == nullptr)
        return false;
    // A class is its own subclass, so the common exact match needs no supertype
    // walk; the runtime does not count an interface as its own.
    if (klass == other && !ClassIsInterface(klass))
        return true;
    // The runtime answers from the class's supertype table, which a class
    // only found by name has not set up yet.
    mono_class_init(M(klass));
    mono_class_init(M(other));
    return mono_class_is_subclass_of(M(klass), M(other), true);
}

bool ClassHasParent(ScriptingClass* klass, ScriptingClass* other)
{
    for (MonoClass* current = M(klass); current != nullptr; current = mono_class_get_parent(current))
        if (current == M(other))
            return true;
    return false;
}

bool ClassHasAttribute(ScriptingClass* klass, ScriptingClass* attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_class(M(klass)), attributeClass);
}

ScriptingClass* FindClassInImage(ScriptingImage* image, const char* nameSpace, const char* name)
{
    if (image == nullptr)
        return nullptr;
    return S(mono_class_from_name(M(image), nameSpace, name));
}

ScriptingImage* GetCoreLibraryImage() { return S(mono_get_corlib()); }
const char* GetImageName(ScriptingImage* image) { return mono_image_get_name(M(image)); }
ScriptingClass* GetArrayClass(ScriptingClass* elementClass, int rank) { return S(mono_array_class_get(M(elementClass), rank)); }

void GetClassMethods(ScriptingClass* klass, dynamic_array<ScriptingMethod*>& out)
{
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(M(klass), &iterator))
        if (mono_method_signature(method) != nullptr)
            out.push_back(S(method));
}

void GetClassFields(ScriptingClass* klass, dynamic_array<ScriptingField*>& out)
{
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(M(klass), &iterator))
        out.push_back(S(field));
}

ScriptingField* GetFieldByName(ScriptingClass* klass, const char* name)
{
    return S(mono_class_get_field_from_name(M(klass), name));
}

// --- Methods

ScriptingMethod* FindMethodWithFlags(ScriptingClass* klass, const char* name, int argumentCount, int flags)
{
    for (MonoClass* current = M(klass); current != nullptr; current = mono_class_get_parent(current))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(current, &iterator))
        {
            if (std::strcmp(mono_method_get_name(method), name) != 0)
                continue;
            MonoMethodSignature* signature = mono_method_signature(method);
            if (signature == nullptr)
                continue;
            const int parameters = static_cast<int>(mono_signature_get_param_count(signature));
            if (argumentCount != -1 && parameters != argumentCount)
                continue;
            if (IsGenericMethodDefinition(method))
                continue;
            const bool isInstance = mono_signature_is_instance(signature);
            if ((flags & kSearchStaticOnly) && isInstance)
                continue;
            if ((flags & kSearchInstanceOnly) && !isInstance)
                continue;
            if ((flags & kSearchNoParameters) && parameters > 0)
                continue;
            return S(method);
        }
        if (flags & kSearchThisClassOnly)
            return nullptr;
    }
    return nullptr;
}

ScriptingMethod* GetMethodByName(ScriptingClass* klass, const char* name, int argumentCount)
{
    return FindMethodWithFlags(klass, name, argumentCount, 0);
}

const char* GetMethodName(ScriptingMethod* method) { return mono_method_get_name(M(method)); }
ScriptingClass* GetMethodClass(ScriptingMethod* method) { return S(mono_method_get_class(M(method))); }
// The runtime answers no signature for a method that names a type it cannot
// load, after logging "Could not load signature of ...".
int GetMethodParameterCount(ScriptingMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(M(method));
    return signature != nullptr ? static_cast<int>(mono_signature_get_param_count(signature)) : -1;
}

ScriptingType* GetMethodParameterType(ScriptingMethod* method, int index)
{
    MonoMethodSignature* signature = mono_method_signature(M(method));
    if (signature == nullptr)
        return nullptr;
    void* iterator = nullptr;
    MonoType* type = nullptr;
    for (int i = 0; i <= index; ++i)
        type = mono_signature_get_params(signature, &iterator);
    return S(type);
}

ScriptingType* GetMethodReturnType(ScriptingMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(M(method));
    return signature != nullptr ? S(mono_signature_get_return_type(signature)) : nullptr;
}

bool MethodIsInstance(ScriptingMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(M(method));
    return signature != nullptr && mono_signature_is_instance(signature);
}
bool MethodHasAttribute(ScriptingMethod* method, ScriptingClass* attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_method(M(method)), attributeClass);
}
ScriptingMethod* GetVirtualMethodOverride(ScriptingObject* object, ScriptingMethod* method)
{
    return S(mono_object_get_virtual_method(M(object), M(method)));
}

ScriptingObject* InvokeManagedMethod(ScriptingMethod* method, ScriptingObject* target, ScriptingArguments* arguments,
                                     ScriptingObject** exception)
{
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(M(method), target, arguments != nullptr ? arguments->arguments : nullptr, &thrown);
    *exception = S(thrown);
    return thrown != nullptr ? nullptr : S(result);
}

// --- Fields

const char* GetFieldName(ScriptingField* field) { return mono_field_get_name(M(field)); }
uint32_t GetFieldFlags(ScriptingField* field) { return mono_field_get_flags(M(field)); }
int GetFieldOffset(ScriptingField* field) { return static_cast<int>(mono_field_get_offset(M(field))); }
ScriptingType* GetFieldType(ScriptingField* field) { return S(mono_field_get_type(M(field))); }
bool FieldHasAttribute(ScriptingField* field, ScriptingClass* attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_field(mono_field_get_parent(M(field)), M(field)), attributeClass);
}

void GetFieldAttributeTexts(ScriptingField* field, ScriptingClass* attributeClass, const char* textField,
                            dynamic_array<core_string>& texts)
{
    if (attributeClass == nullptr)
        return;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(mono_field_get_parent(M(field)), M(field));
    if (attributes == nullptr)
        return;
    MonoClassField* valueField = mono_class_get_field_from_name(M(attributeClass), textField);
    if (valueField != nullptr && mono_custom_attrs_has_attr(attributes, M(attributeClass)))
    {
        // Only now are the attribute objects made: most fields have none.
        MonoArray* objects = mono_custom_attrs_construct(attributes);
        const uintptr_t count = objects != nullptr ? mono_array_length(objects) : 0;
        for (uintptr_t i = 0; i < count; ++i)
        {
            MonoObject* attribute = mono_array_get(objects, MonoObject*, i);
            if (attribute == nullptr || mono_object_get_class(attribute) != M(attributeClass))
                continue;
            MonoString* text = nullptr;
            mono_field_get_value(attribute, valueField, &text);
            if (text != nullptr)
                texts.push_back(ManagedStringToString(S(reinterpret_cast<MonoObject*>(text))));
        }
    }
    mono_custom_attrs_free(attributes);
}

// --- Objects

ScriptingObject* NewManagedObject(ScriptingClass* klass)
{
    // mono_object_new reports allocation failure as a null result.
    return S(mono_object_new(mono_domain_get(), M(klass)));
}

void RunDefaultConstructorCatching(ScriptingObject* object, ScriptingObject** exception)
{
    // Objects are often made many of one class in a row (array elements):
    // the last class's constructor is kept (classes live as long as the runtime).
    thread_local MonoClass* lastClass = nullptr;
    thread_local MonoMethod* lastConstructor = nullptr;
    MonoClass* klass = mono_object_get_class(M(object));
    if (klass != lastClass)
    {
        lastConstructor = mono_class_get_method_from_name(klass, ".ctor", 0);
        lastClass = klass;
    }
    MonoMethod* constructor = lastConstructor;
    *exception = nullptr;
    if (constructor == nullptr)
        return;
    MonoObject* thrown = nullptr;
    mono_runtime_invoke(constructor, object, nullptr, &thrown);
    *exception = S(thrown);
}

void CallDefaultConstructorLogged(ScriptingObject* object)
{
    if (object == nullptr)
        return;
    ScriptingObject* exception = nullptr;
    RunDefaultConstructorCatching(object, &exception);
    if (exception != nullptr)
        LogManagedException(exception, 0, "");
}

ScriptingClass* GetObjectClass(ScriptingObject* object) { return S(mono_object_get_class(M(object))); }
ScriptingObject* BoxValue(ScriptingClass* valueClass, void* value) { return S(mono_value_box(mono_domain_get(), M(valueClass), value)); }

// --- Strings

ScriptingObject* NewManagedString(const char* utf8)
{
    return NewManagedStringFromBytes(utf8, utf8 != nullptr ? std::strlen(utf8) : 0);
}

ScriptingObject* NewManagedStringFromBytes(const char* utf8, size_t byteLength)
{
    // Our own decoder: it keeps characters above U+FFFF as surrogate pairs.
    // ASCII texts (most field values) are widened straight into the new
    // string. Other short texts are converted on the stack; longer ones are
    // counted first and decoded straight into the new string.
    if (IsASCIIText(utf8, byteLength))
    {
        if (byteLength > size_t(INT32_MAX))
            return nullptr;
        MonoString* string = mono_string_new_size(mono_domain_get(), static_cast<int32_t>(byteLength));
        if (string != nullptr)
            WidenASCIIText(utf8, byteLength, reinterpret_cast<uint16_t*>(mono_string_chars(string)));
        return S(reinterpret_cast<MonoObject*>(string));
    }
    uint16_t stackUnits[256];
    if (byteLength <= sizeof(stackUnits) / sizeof(stackUnits[0]))
    {
        const size_t count = ConvertUTF8ToUTF16(utf8, byteLength, stackUnits);
        return S(reinterpret_cast<MonoObject*>(
            mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(stackUnits), static_cast<int32_t>(count))));
    }
    const size_t count = CountUTF16Units(utf8, byteLength);
    if (count > size_t(INT32_MAX))
        return nullptr;
    MonoString* string = mono_string_new_size(mono_domain_get(), static_cast<int32_t>(count));
    if (string != nullptr)
        ConvertUTF8ToUTF16(utf8, byteLength, reinterpret_cast<uint16_t*>(mono_string_chars(string)));
    return S(reinterpret_cast<MonoObject*>(string));
}

int GetManagedStringLength(ScriptingObject* string)
{
    return string != nullptr ? *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(string) + kScriptStringLengthOffset) : 0;
}

ManagedStringUTF8::ManagedStringUTF8(ScriptingObject* string)
    : m_Buffer(m_Local)
    , m_Size(0)
{
    const int length = GetManagedStringLength(string);
    if (length <= 0)
    {
        m_Local[0] = '\0';
        return;
    }
    const uint16_t* units = reinterpret_cast<const uint16_t*>(reinterpret_cast<char*>(string) + kScriptStringCharsOffset);
    // A UTF-16 unit takes at most three bytes (a pair four), and one for the NUL.
    const size_t capacity = 4 * static_cast<size_t>(length) + 1;
    if (capacity > sizeof(m_Local))
        m_Buffer = static_cast<char*>(VELMO_MALLOC(kMemTempAlloc, capacity));
    m_Size = ConvertUTF16ToUTF8(units, static_cast<size_t>(length), m_Buffer);
    m_Buffer[m_Size] = '\0';
}

ManagedStringUTF8::~ManagedStringUTF8()
{
    if (m_Buffer != m_Local)
        VELMO_FREE(kMemTempAlloc, m_Buffer);
}

core_string ManagedStringToString(ScriptingObject* string)
{
    if (GetManagedStringLength(string) <= 0)
        return core_string();
    const ManagedStringUTF8 text(string);
    return core_string(text.c_str(), text.size());
}

// --- Arrays

ScriptingObject* NewManagedArray(ScriptingClass* elementClass, size_t length)
{
    return S(reinterpret_cast<MonoObject*>(mono_array_new(mono_domain_get(), M(elementClass), length)));
}

ScriptingObject* NewManagedArrayOfClass(ScriptingClass* arrayClass, size_t length)
{
    // The vtable look-up is a read of the class's per-domain table.
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), M(arrayClass));
    return vtable != nullptr ? S(reinterpret_cast<MonoObject*>(mono_array_new_specific(vtable, length))) : nullptr;
}

size_t GetManagedArrayLength(ScriptingObject* array)
{
    return array != nullptr ? mono_array_length(reinterpret_cast<MonoArray*>(array)) : 0;
}

void SetManagedFieldReference(ScriptingObject* object, int offset, ScriptingObject* value)
{
    MonoObject* target = reinterpret_cast<MonoObject*>(object);
    mono_gc_wbarrier_set_field(target, reinterpret_cast<char*>(target) + offset, reinterpret_cast<MonoObject*>(value));
}

void SetManagedArrayReference(ScriptingObject* array, size_t index, ScriptingObject* object)
{
    // Through the runtime's store so its write barrier (a no-op for Boehm) stays correct.
    mono_array_setref(reinterpret_cast<MonoArray*>(array), index, M(object));
}

// --- GC handles

ScriptingGCHandle NewGCHandle(ScriptingObject* object)
{
    ++g_LiveGCHandles;
    return mono_gchandle_new(M(object), true);
}

void FreeGCHandle(ScriptingGCHandle handle)
{
    if (handle == 0)
        return;
    --g_LiveGCHandles;
    mono_gchandle_free(handle);
}

ScriptingObject* GetGCHandleTarget(ScriptingGCHandle handle)
{
    return handle != 0 ? S(mono_gchandle_get_target(handle)) : nullptr;
}

int GetLiveGCHandleCount() { return g_LiveGCHandles.load(); }

// --- Domain, threads, collector

// The root domain: a thread not yet attached has no current domain.
ScriptingDomain* GetScriptDomain() { return reinterpret_cast<ScriptingDomain*>(mono_get_root_domain()); }
ScriptingThread* GetCurrentScriptThread()
{
    // The runtime asserts on a thread it does not know; such a thread has no
    // current domain.
    if (g_Domain == nullptr || mono_domain_get() == nullptr)
        return nullptr;
    return reinterpret_cast<ScriptingThread*>(mono_thread_current());
}
ScriptingThread* AttachScriptThread(ScriptingDomain* domain)
{
    return reinterpret_cast<ScriptingThread*>(mono_thread_attach(reinterpret_cast<MonoDomain*>(domain)));
}
void DetachScriptThread(ScriptingThread* thread)
{
    if (thread != nullptr)
        mono_thread_detach(reinterpret_cast<MonoThread*>(thread));
}
void CollectScriptGarbage(int) { mono_gc_collect(mono_gc_max_generation()); }
void FinalizeScriptGarbage()
{
    if (g_Domain == nullptr)
        return;
    // The finalizers run on the runtime's own thread; the class library's
    // wait returns once it has run every one queued. Objects freed by one
    // round's finalizers are found by the next.
    MonoClass* gc = mono_class_from_name(mono_get_corlib(), "System", "GC");
    MonoMethod* wait = gc != nullptr ? mono_class_get_method_from_name(gc, "WaitForPendingFinalizers", 0) : nullptr;
    for (int round = 0; round < 3; ++round)
    {
        mono_gc_collect(mono_gc_max_generation());
        MonoObject* thrown = nullptr;
        if (wait != nullptr)
            mono_runtime_invoke(wait, nullptr, nullptr, &thrown);
    }
}

// --- Runtime lifetime

bool InitializeScriptRuntime(const char*, const char* assemblyFolder, int argc, const char** argv)
{
    if (g_Domain != nullptr)
        return true;
    if (g_WasShutDown)
    {
        PrintfConsole("The script runtime cannot be restarted in the same process\n");
        return false;
    }
    // Mono keeps its own core library under its install prefix; only the
    // engine's assemblies come from the data folder.
    if (assemblyFolder != nullptr && assemblyFolder[0] != '\0')
        mono_set_assemblies_path(assemblyFolder);
    // The Boehm collector stops threads with signals; the hybrid suspend mode
    // aborts when native code asks for a collection.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    // Start the collector with room for several frames of script garbage:
    // with the collector's tiny default heap, every few large arrays (a mesh's
    // vertices, a parsed document) forced a full collection. The environment
    // can still choose another size.
    setenv("GC_INITIAL_HEAP_SIZE", kScriptHeapInitialBytes, 0);
    // Mark on the collecting thread alone: script heaps are small, and waking
    // a marker thread per core for every collection cost more than the
    // marking (several times a mesh-array read's time, worse on a busy
    // machine). The environment can still ask for marker threads.
    setenv("GC_MARKERS", kScriptCollectorMarkers, 0);
    mono_config_parse(nullptr);
    // Script float arithmetic rounds to single precision at every step, so
    // script math gives the same bits as the engine's.
    char floatMode[] = "--optimize=float32";
    char* jitOptions[] = {floatMode};
    mono_jit_parse_options(1, jitOptions);
    std::setlocale(LC_ALL, "");
    g_Domain = mono_jit_init_version("Velmo Root Domain", "v4.0.30319");
    if (g_Domain == nullptr)
    {
        PrintfConsole("The script runtime could not start\n");
        return false;
    }
    mono_runtime_set_main_args(argc, const_cast<char**>(argv));
    // Only the core library is loaded so far: every registered body is in
    // place before an engine assembly can bind one.
    InternalCallRegistry& registry = InternalCalls();
    Mutex::AutoLock lock(registry.mutex);
    for (const auto& entry : registry.calls)
        mono_add_internal_call(entry.first.c_str(), entry.second);
    return true;
}

void ShutdownScriptRuntime()
{
    if (g_Domain == nullptr)
        return;
    RemoveScriptStackTraceLogHook();
    // The runtime's full clean-up ends by waiting two seconds for its own
    // finalizer thread, which has already gone, at every exit. The steps of
    // it that matter to the engine are done here instead: script threads
    // finish, every object with a finalizer is finalized (their native
    // records are freed while the engine is still whole), and the runtime
    // is told it is shutting down so nothing runs scripts again. The rest
    // is memory the process gives back as it ends.
    mono_thread_manage();
    mono_domain_finalize(g_Domain, static_cast<uint32_t>(-1));
    mono_runtime_set_shutting_down();
    g_Domain = nullptr;
    g_WasShutDown = true;
    // The runtime cannot start again, so the bodies are not needed any more.
    InternalCallRegistry& registry = InternalCalls();
    Mutex::AutoLock lock(registry.mutex);
    registry.calls.clear();
}

bool IsScriptRuntimeInitialized() { return g_Domain != nullptr; }

ScriptingImage* OpenAssemblyImage(const char* path)
{
    if (g_Domain == nullptr || path == nullptr)
        return nullptr;
    // The runtime opens the file itself, blocking: a pipe in the assembly's
    // place would hold the start-up for ever, so only a regular file is given.
    if (CheckRegularFile(path) != RegularFileOpen::Opened)
        return nullptr;
    MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), path);
    if (assembly == nullptr)
        return nullptr;
    MonoImage* image = mono_assembly_get_image(assembly);
    CoverUnregisteredInternalCalls(image);
    return S(image);
}

void RegisterInternalCall(const char* name, const void* function)
{
    if (name == nullptr || function == nullptr)
        return;
    InternalCallRegistry& registry = InternalCalls();
    Mutex::AutoLock lock(registry.mutex);
    registry.calls[core_string(name)] = function;
    if (g_Domain != nullptr)
        mono_add_internal_call(name, function);
}

const void* ResolveInternalCall(const char* signature)
{
    if (signature == nullptr)
        return nullptr;
    InternalCallRegistry& registry = InternalCalls();
    Mutex::AutoLock lock(registry.mutex);
    const std::string_view text(signature);
    auto found = registry.calls.find(text);
    if (found != registry.calls.end())
        return found->second;
    const size_t open = text.find('(');
    if (open == std::string_view::npos)
        return nullptr;
    found = registry.calls.find(text.substr(0, open));
    return found != registry.calls.end() ? found->second : nullptr;
}

bool IsMissingInternalCallBody(const void* body)
{
    for (auto missing : kMissingCallBodies)
        if (reinterpret_cast<const void*>(missing) == body)
            return true;
    return false;
}

// --- Helpers of script-field serialization

bool IsGenericListClass(ScriptingClass* klass)
{
    return std::strcmp(GetClassName(klass), "List`1") == 0 && GetClassImage(klass) == GetCoreLibraryImage();
}

ScriptingField* GetListItemsField(ScriptingClass* listClass)
{
    dynamic_array<ScriptingField*> fields;
    GetClassFields(listClass, fields);
    if (fields.size() < 2)
    {
        ErrorStringFormat("GetListItemsField: %s has %d fields, the backing array is the second", GetClassName(listClass),
                          static_cast<int>(fields.size()));
        return nullptr;
    }
    return fields[1];
}

}
