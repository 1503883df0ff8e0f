#pragma once
// The script runtime access layer: thin, stateless functions over the
// embedded runtime. Every other module reaches the runtime only through here.
// Callable from any thread attached to the runtime (the main thread is
// attached at start-up). Functions marked null-safe answer the neutral value
// for null; the others need valid handles.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct ScriptingArguments;

namespace scripting
{
// --- Classes
const char* GetClassName(ScriptingClass* klass);
const char* GetClassNamespace(ScriptingClass* klass); // "" when none
ScriptingImage* GetClassImage(ScriptingClass* klass);
ScriptingClass* GetClassParent(ScriptingClass* klass); // null at the root
ScriptingClass* GetClassDeclaringType(ScriptingClass* klass);
ScriptingType* GetClassType(ScriptingClass* klass);
ScriptingObject* GetTypeObjectOfClass(ScriptingClass* klass); // null-safe
ScriptingClass* GetClassFromType(ScriptingType* type);
// An array type gives its element class.
ScriptingClass* GetClassOrElementClassFromType(ScriptingType* type);
ScriptingClass* GetClassFromTypeObject(ScriptingObject* typeObject); // null-safe
int GetTypeKind(ScriptingType* type); // ECMA-335 element-type code
// Full type name; newly allocated, free with FreeRuntimeMemory.
char* GetTypeName(ScriptingType* type);
void FreeRuntimeMemory(void* memory);
ScriptingType* GetEnumUnderlyingType(ScriptingClass* enumClass);
int GetClassInstanceSize(ScriptingClass* klass); // header included
int GetArrayClassElementSize(ScriptingClass* arrayClass);
// Bytes of one element of this class inside an array; -1 when not storable.
int GetArrayElementSize(ScriptingClass* klass);
uint32_t GetClassFlags(ScriptingClass* klass);
bool ClassIsValueType(ScriptingClass* klass);
bool ClassIsEnum(ScriptingClass* klass);
bool ClassIsAbstract(ScriptingClass* klass);
bool ClassIsInterface(ScriptingClass* klass); // also true for a generic parameter
bool ClassIsGenericDefinition(ScriptingClass* klass);
bool ClassIsGenericInstance(ScriptingClass* klass);
// klass is other, derives from it or implements it.
bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* other);
// klass is other or derives from it; interfaces not considered.
bool ClassHasParent(ScriptingClass* klass, ScriptingClass* other);
bool ClassHasAttribute(ScriptingClass* klass, ScriptingClass* attributeClass);
ScriptingClass* FindClassInImage(ScriptingImage* image, const char* nameSpace, const char* name); // null when absent
ScriptingImage* GetCoreLibraryImage();
const char* GetImageName(ScriptingImage* image);
ScriptingClass* GetArrayClass(ScriptingClass* elementClass, int rank);
// Append what the class itself declares (base classes not included). A
// method whose signature cannot be loaded (it names a type of an assembly
// that is missing or damaged) is left out, as the method searches below
// leave it out.
void GetClassMethods(ScriptingClass* klass, dynamic_array<ScriptingMethod*>& out);
void GetClassFields(ScriptingClass* klass, dynamic_array<ScriptingField*>& out);
ScriptingField* GetFieldByName(ScriptingClass* klass, const char* name); // null when absent

// --- Methods
// argumentCount -1 accepts any count. Searches base classes too.
ScriptingMethod* GetMethodByName(ScriptingClass* klass, const char* name, int argumentCount);
// The same with ScriptingMethodSearchFlags.
ScriptingMethod* FindMethodWithFlags(ScriptingClass* klass, const char* name, int argumentCount, int flags);
const char* GetMethodName(ScriptingMethod* method);
ScriptingClass* GetMethodClass(ScriptingMethod* method);
// A method without a loadable signature (see GetClassMethods) has -1
// parameters, which no argument count matches, no parameter or return type
// (null) and is no instance method.
int GetMethodParameterCount(ScriptingMethod* method);
ScriptingType* GetMethodParameterType(ScriptingMethod* method, int index);
ScriptingType* GetMethodReturnType(ScriptingMethod* method);
bool MethodIsInstance(ScriptingMethod* method);
bool MethodHasAttribute(ScriptingMethod* method, ScriptingClass* attributeClass);
ScriptingMethod* GetVirtualMethodOverride(ScriptingObject* object, ScriptingMethod* method);
// Calls with the block's argument pointers (null block: no arguments). A
// thrown exception goes to *exception and the result is null; value-type
// results come back boxed.
ScriptingObject* InvokeManagedMethod(ScriptingMethod* method, ScriptingObject* target, ScriptingArguments* arguments,
                                     ScriptingObject** exception);

// --- Fields
const char* GetFieldName(ScriptingField* field);
uint32_t GetFieldFlags(ScriptingField* field);
int GetFieldOffset(ScriptingField* field); // header included
ScriptingType* GetFieldType(ScriptingField* field);
bool FieldHasAttribute(ScriptingField* field, ScriptingClass* attributeClass);
// The text field textField of each attribute of exactly that class on the
// field, in the order the runtime constructs them; none adds nothing.
void GetFieldAttributeTexts(ScriptingField* field, ScriptingClass* attributeClass, const char* textField,
                            dynamic_array<core_string>& texts);

// --- Objects
// No constructor runs; null when the allocation throws (swallowed).
ScriptingObject* NewManagedObject(ScriptingClass* klass);
// Runs the parameterless constructor; a thrown exception comes back in
// *exception (an uncaught one would unwind through engine frames).
void RunDefaultConstructorCatching(ScriptingObject* object, ScriptingObject** exception);
// Null is ignored; a thrown exception is logged without context.
void CallDefaultConstructorLogged(ScriptingObject* object);
ScriptingClass* GetObjectClass(ScriptingObject* object);
ScriptingObject* BoxValue(ScriptingClass* valueClass, void* value);
inline void* UnboxValue(ScriptingObject* boxed) { return reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize; }

// --- Strings (UTF-8 on the engine side; surrogate pairs kept both ways)
ScriptingObject* NewManagedString(const char* utf8);
ScriptingObject* NewManagedStringFromBytes(const char* utf8, size_t byteLength);
core_string ManagedStringToString(ScriptingObject* string); // null gives ""
int GetManagedStringLength(ScriptingObject* string);        // UTF-16 units; null gives 0
// A script string's UTF-8 form, NUL-terminated, for as long as this lives:
// names, keys and paths are short and convert on the stack, so a call that
// only reads the text allocates nothing; longer texts use a temporary block.
class ManagedStringUTF8
{
public:
    explicit ManagedStringUTF8(ScriptingObject* string); // null gives ""
    ~ManagedStringUTF8();
    ManagedStringUTF8(const ManagedStringUTF8&) = delete;
    ManagedStringUTF8& operator=(const ManagedStringUTF8&) = delete;
    char* data() { return m_Buffer; }
    const char* c_str() const { return m_Buffer; }
    size_t size() const { return m_Size; }

private:
    char m_Local[256];
    char* m_Buffer;
    size_t m_Size;
};

// --- Arrays
ScriptingObject* NewManagedArray(ScriptingClass* elementClass, size_t length);
// The same from the array class itself (GetArrayClass): callers that keep the
// array class skip the runtime's per-call array-class look-up.
ScriptingObject* NewManagedArrayOfClass(ScriptingClass* arrayClass, size_t length);
size_t GetManagedArrayLength(ScriptingObject* array); // null-safe (0)
inline void* ManagedArrayElementAddress(ScriptingObject* array, size_t index, size_t elementSize)
{
    return reinterpret_cast<char*>(array) + kScriptArrayDataOffset + index * elementSize;
}
void SetManagedArrayReference(ScriptingObject* array, size_t index, ScriptingObject* object);
// Stores a reference into an object field at a byte offset (header included)
// through the collector's write barrier.
void SetManagedFieldReference(ScriptingObject* object, int offset, ScriptingObject* value);
inline ScriptingObject* GetManagedArrayReference(ScriptingObject* array, size_t index)
{
    return *static_cast<ScriptingObject**>(ManagedArrayElementAddress(array, index, sizeof(void*)));
}

// --- GC handles (pinned: the object stays alive and does not move)
ScriptingGCHandle NewGCHandle(ScriptingObject* object);
void FreeGCHandle(ScriptingGCHandle handle);
ScriptingObject* GetGCHandleTarget(ScriptingGCHandle handle); // null when invalid or gone
// Handles made through NewGCHandle and not freed yet, for leak checks.
int GetLiveGCHandleCount();

// --- Domain, threads, collector
ScriptingDomain* GetScriptDomain();
ScriptingThread* GetCurrentScriptThread(); // null when not attached
ScriptingThread* AttachScriptThread(ScriptingDomain* domain);
void DetachScriptThread(ScriptingThread* thread);
inline int GetMaxScriptGCGeneration() { return 0; }
void CollectScriptGarbage(int generation);
// Collects, and waits for the finalizers of every script object found dead:
// objects no collection has found dead are never finalized, so the native
// records their finalizers free would outlive the runtime. Before the
// runtime's shutdown or the process's exit; main thread.
void FinalizeScriptGarbage();

// --- Runtime lifetime and internal calls
// Once per process; false with a console line when it cannot start (or was
// shut down before). The assembly folder is where engine assemblies and their
// references are searched.
bool InitializeScriptRuntime(const char* configFolder, const char* assemblyFolder, int argc, const char** argv);
void ShutdownScriptRuntime();
bool IsScriptRuntimeInitialized();
// Opens an assembly file in the script domain; null when it cannot.
ScriptingImage* OpenAssemblyImage(const char* path);
// Internal calls (the native bodies behind script members marked
// [MethodImpl(MethodImplOptions.InternalCall)]).
//
// Names: "Namespace.Class::Method", no parameter list; a property accessor is
// "get_X" / "set_X". Registering a name already present replaces its body. The
// registry keeps every pair; bodies registered before the runtime starts are
// handed to it as it starts, before any engine assembly loads, later ones at
// once. Register at start-up, before script code can call the member.
//
// Crossing conventions every body follows:
// - Instance members receive the calling script object first; static ones not.
// - Booleans arrive and leave as one byte (ScriptingBool): any non-zero byte is
//   true, results are 0 or 1. Never declare a C++ bool parameter.
// - Strings arrive as ScriptingObject* (ManagedStringArg below); null reads as "".
// - Engine objects arrive as their script objects (GetCachedPtrFromScriptingObject
//   or GetInstanceIDFromScriptingObject, null-safe) and leave through
//   GetManagedWrapper; references stored into script objects or arrays from
//   native code go through the runtime's setters (SetManagedArrayReference,
//   SetManagedFieldReference), which apply the collector's write barrier.
// - Value types (INTERNAL_CALL_ / INTERNAL_get_ / INTERNAL_set_ members) arrive
//   as pointers to the caller's storage; a value result goes through a pointer
//   placed after the other arguments.
// - Failures raise through ScriptingExceptions.h: the raise only sets a pending
//   exception and the body returns normally (C++ destructors run); the runtime
//   throws it as the body returns.
// - A member whose name has no registration when its assembly opens gets a
//   body that raises MissingMethodException naming it; nothing calls through
//   an empty slot. Register before opening the assembly that declares it.
void RegisterInternalCall(const char* name, const void* function);
// The body a member with this signature text binds to: the whole text
// ("VelmoEngine.Behaviour::set_enabled(System.Boolean)") when registered,
// else the text before the first "(", else null.
const void* ResolveInternalCall(const char* signature);
// True for the bodies that only raise for a member nobody registered.
bool IsMissingInternalCallBody(const void* body);

// --- Helpers of script-field serialization
bool IsGenericListClass(ScriptingClass* klass);
ScriptingField* GetListItemsField(ScriptingClass* listClass);
inline bool IsPublicFieldAccess(uint32_t flags) { return (flags & 0xF) == 6; }
}

// How an internal call receives a script string.
struct ManagedStringArg
{
    ScriptingObject* str;
    bool IsNull() const { return str == nullptr; }
    int Length() const { return scripting::GetManagedStringLength(str); }
    core_string ToString() const { return scripting::ManagedStringToString(str); }
    core_string ToStringCopy() const { return scripting::ManagedStringToString(str); }
};
