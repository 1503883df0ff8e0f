#pragma once
// Serialization of the fields of script objects. Script classes exist only
// once their assemblies load, so their field-visiting body is data: for each
// class and back end a flat list of commands, one per serialized field (plus
// callback, nested-object and array commands), built once with reflection and
// run by a small driver over a script object. Every back end installs its own
// handler table; the handlers of all back ends are generated from one table of
// field kinds, so the layouts they read, write and describe cannot drift.
//
// Stored form: the fields in command order, no names or tags, 1- and 2-byte
// values and strings padded to a multiple of 4.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

class ScriptAssetCache;
class JsonReadTransfer;
struct CommonScriptingClasses;

// Names one command list of a class: the low byte is the back end, bit 8 keeps
// only commands that can reach an engine-object reference.
typedef uint16_t ScriptTransferKind;
enum : ScriptTransferKind
{
    kScriptTransferRead = 1,
    kScriptTransferReadSwapped = 2,
    kScriptTransferWrite = 3,
    kScriptTransferSafeRead = 5,
    kScriptTransferTypeTree = 6,
    kScriptTransferRemap = 7,
    kScriptTransferJsonWrite = 8,
    kScriptTransferJsonRead = 9,
    kScriptTransferReferencesOnly = 0x100,
    kScriptTransferRemapReferences = kScriptTransferRemap | kScriptTransferReferencesOnly,
};

// What a field or array element holds, as far as its stored form goes.
// Booleans share the Byte kind and characters the UInt16 kind (their meta
// flags tell them apart); enumerations use the kind of their underlying type.
enum ScriptFieldKind : uint8_t
{
    kScriptFieldSByte,
    kScriptFieldByte,
    kScriptFieldInt16,
    kScriptFieldUInt16,
    kScriptFieldInt32,
    kScriptFieldUInt32,
    kScriptFieldInt64,
    kScriptFieldUInt64,
    kScriptFieldSingle,
    kScriptFieldDouble,
    kScriptFieldString,
    kScriptFieldVector2,
    kScriptFieldVector3,
    kScriptFieldVector4,
    kScriptFieldRect,
    kScriptFieldQuaternion,
    kScriptFieldMatrix4x4,
    kScriptFieldBounds,
    kScriptFieldColor,
    kScriptFieldColor32,
    kScriptFieldLayerMask,
    kScriptFieldRectOffset,
    kScriptFieldAnimationCurve,
    kScriptFieldGradient,
    kScriptFieldGUIStyle,
    kScriptFieldReference,
    kScriptFieldKindCount,
    kScriptFieldNoKind = 0xFF,
};

// Meta flags the builder gives script fields (stored in type trees only).
enum : uint32_t
{
    kScriptFieldMetaFlag = 0x800,
    kScriptBooleanMetaFlag = 0x100,
    kScriptCharMetaFlag = 0x2000000,
};

// Field type codes of the script runtime this serialization tests.
enum : int
{
    kScriptTypeBoolean = 2,
    kScriptTypeChar = 3,
    kScriptTypeString = 14,
    kScriptTypeValueType = 17,
    kScriptTypeClass = 18,
    kScriptTypeArray = 29,
};

// Nested classes and collections are cut at this depth.
constexpr int kScriptSerializationDepthLimit = 8;

struct ScriptFieldDescriptor
{
    ScriptingField* field = nullptr;
    const char* name = nullptr;
    const char* typeName = nullptr; // the name of the field's class
    ScriptingClass* klass = nullptr;
    int32_t typeCode = 0;
    int32_t offset = 0; // from the start of the object, header included
};

// The script data a handler works on: a script object (offsets count the
// 16-byte header) or raw value-type data (offsets are taken 16 less).
struct ScriptFieldTarget
{
    bool hasHeader = true;
    void* data = nullptr;
    ScriptingClass* klass = nullptr;
};

// The elements of an array or List field: count -1 when the field holds none.
struct ScriptArraySlot
{
    ScriptingObject* array = nullptr;
    int32_t count = -1;
};

struct ScriptFieldCommand;
struct ScriptTransferContext
{
    ScriptFieldTarget target;
    const ScriptFieldCommand* cursor = nullptr; // the next command to run
    const ScriptFieldCommand* end = nullptr;
    void* transfer = nullptr; // the back end's transfer object
};

typedef void (*ScriptFieldHandler)(const ScriptFieldCommand& command, ScriptTransferContext& context);
typedef void (*ScriptElementHandler)(const ScriptFieldCommand& command, ScriptTransferContext& context, ScriptArraySlot& slot);

struct ScriptFieldCommand
{
    ScriptFieldHandler handler = nullptr;
    ScriptFieldDescriptor descriptor;
    uint32_t metaFlags = 0;
    ScriptingClass* valueClass = nullptr; // the field's class, for arrays the element class
    int32_t valueTypeCode = 0;
    ScriptFieldKind kind = kScriptFieldNoKind; // of the value or element
    const char* elementClassName = nullptr;     // arrays of nested classes
    ScriptElementHandler elementHandler = nullptr;
    int32_t subCommandCount = 0; // commands after this one that belong to it
    // Callback commands: the class's implementation and where it stands.
    ScriptingMethod* callback = nullptr;
    bool before = false;
    bool after = false;
    // List fields: the List class and its item array and size fields.
    ScriptingClass* listClass = nullptr;
    ScriptingField* listItems = nullptr;
    ScriptingField* listSize = nullptr;
    // References: "PPtr<$" + class name + ">", of any length.
    core_string referenceTypeName;
};

struct ScriptFieldCommandList
{
    dynamic_array<ScriptFieldCommand, kMemSerialization> commands;
    // Set once the depth-limit message was logged for this build.
    bool depthLimitReported = false;
};

// Per script class: the command lists of every cached kind. Nine slots, five
// for the script host's kinds, the rest for registered builders.
struct ScriptFieldCommandCache
{
    static constexpr int kSlotCount = 9;
    struct Slot
    {
        ScriptTransferKind kind = 0;
        ScriptFieldCommandList list;
    };
    int32_t used = 0;
    Slot slots[kSlotCount];
};

// The handlers one back end installs.
struct ScriptFieldHandlerTable
{
    ScriptFieldHandler single[kScriptFieldKindCount];
    ScriptElementHandler element[kScriptFieldKindCount];
    ScriptFieldHandler array;
    ScriptElementHandler nestedArray;
    ScriptFieldHandler nestedObject;
    ScriptFieldHandler callback;
};
// The table of a back end (low byte of the kind); null for a kind without one.
const ScriptFieldHandlerTable* GetScriptFieldHandlerTable(ScriptTransferKind kind);
// Whether a field of the kind can hold an engine-object reference.
// A GUI style holds texture and font references.
inline bool ScriptFieldKindNeedsReferences(ScriptFieldKind kind)
{
    return kind == kScriptFieldReference || kind == kScriptFieldGUIStyle;
}

// --- Building command lists
struct ScriptFieldBuilder
{
    ScriptingClass* klass = nullptr; // whose fields are listed
    ScriptingClass* root = nullptr;  // where the walk started
    const CommonScriptingClasses* common = nullptr;
    int32_t depth = 0;
    ScriptTransferKind kind = 0;
};
// Appends the commands of the class and of its serializable base classes.
void BuildFieldCommands(const ScriptFieldBuilder& builder, ScriptFieldCommandList& list, bool baseStep);
// The whole list of a class for a kind, from depth 0 (the common scripting
// classes of the loaded assemblies).
void BuildClassFieldCommands(ScriptingClass* klass, ScriptTransferKind kind, ScriptFieldCommandList& list);
// The eligibility test; the field's meta flags become 0x800.
bool ShouldTransferField(ScriptFieldCommandList& list, ScriptingClass* declaringClass, int32_t depth, ScriptingField* field,
                         const CommonScriptingClasses& common, uint32_t& metaFlags);
// Arrays (type code 29) and the core library's "List`1".
bool IsArrayOrList(ScriptingClass* klass);
// A class whose fields serialize inline: serializable, concrete, not generic,
// defined in one of the script manager's assemblies.
bool IsEligibleNestedClass(ScriptingClass* klass);

// The cached list of the kind for the class of the script cache; null when
// there is no cache or the kind has no slot (the byte-swapped read). Built
// on first use and published with one compare-and-swap.
const ScriptFieldCommandList* GetOrCreateCommandCache(ScriptAssetCache* scriptCache, ScriptTransferKind kind, bool& reported);
void DestroyScriptFieldCommandCache(void* cache);
// Unregisters and frees the former field names that building command lists
// registered (from their FormerlySerializedAs attributes); the script manager
// calls it when the script domain ends.
void ReleaseScriptFormerFieldNames();

// Builders of further kinds (the JSON serialization's), run after the five
// script-host kinds; each appends one slot. At most four.
typedef void (*ScriptCommandCacheBuilder)(ScriptingClass* klass, ScriptFieldCommandCache& cache, bool& reported);
void RegisterCommandCacheBuilder(ScriptCommandCacheBuilder builder);

// --- Running command lists
// Runs [begin, end) over the context's target; handlers that own following
// commands move the cursor past them.
void RunFieldCommands(const ScriptFieldCommand* begin, const ScriptFieldCommand* end, ScriptTransferContext& context);

// The serialized fields of one script object, one entry per back end. The
// script cache may be null (a list is then built for the call).
void TransferScriptObjectWrite(WriteTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptObjectRead(ReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptObjectReadSwapped(ReadSwappedTransfer& transfer, ScriptingObject* object, ScriptingClass* klass,
                                     ScriptAssetCache* cache);
void TransferScriptObjectSafeRead(SafeReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptObjectRemap(RemapTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
// The object may be null: the description does not read values.
void TransferScriptObjectTypeTree(TypeTreeTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);

// Fills an object of the class from the reader's current JSON object, with a
// command list built for the call; OnAfterDeserialize runs after the fields.
void ReadScriptObjectFromJson(JsonReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass);
// Stores the class's JSON-read list in its command cache (a registered builder).
void BuildJsonReadCommandCache(ScriptingClass* klass, ScriptFieldCommandCache& cache, bool& reported);

// The script object of the engine object with the ID; null for 0, for an
// object that cannot be found, and for one whose script object is not of the
// expected class (when given). Objects read from files are found through the
// locked lookup, without loading.
ScriptingObject* GetScriptingObjectFromInstanceID(int32_t instanceID, uint32_t options, ScriptingClass* expected);

// A file's read reaches the objects it refers to in no set order, and a
// script behaviour produced for the read but not read yet has no script
// object: a field read on the loading thread that refers to one keeps its
// slot, and the slot is filled when that behaviour gets its script object
// later in the same load (a prefab loaded from its root reads the root's
// behaviours before those of its children). The behaviour being read names
// itself the slots' owner (0: none, nothing is kept); forgetting an object
// drops the slots it owns and those waiting for it. Thread-safe.
int32_t SetScriptFieldReadOwner(int32_t ownerInstanceID); // answers the previous owner
void FillDeferredScriptReferences(int32_t targetInstanceID, ScriptingObject* scriptObject);
void ForgetDeferredScriptReferences(int32_t instanceID);

// The script part of an object that carries a script object (a script
// behaviour's fields after its own): the entries above, with the type tree
// recording field offsets inside the script object and the safe read looking
// renamed fields up under the script class's name. Nothing without an object.
void TransferScriptFields(WriteTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptFields(ReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptFields(ReadSwappedTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptFields(SafeReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptFields(RemapTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
void TransferScriptFields(TypeTreeTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache);
