// Building the command lists of script classes: which fields serialize, in
// which order, and which handler each gets; the per-class cache of lists.
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// The first three bits are tested against field flags and the last two against class flags.
// kFieldNotSerialized and kClassAbstract share the value 0x80, so a constant means nothing unless
// it is applied to the matching flag word.
enum : uint32_t
{
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldNotSerialized = 0x80,
    kClassSerializable = 0x2000,
    kClassAbstract = 0x80,
};

// Former field names of script classes, registered with the readers' rename
// registry. The texts are copies that live until the script runtime goes.
struct FormerFieldName
{
    // The three texts are allocated with CopyText and owned by the entry.
    // ReleaseScriptFormerFieldNames frees them; the struct has no destructor that would.
    char* className;
    char* formerName;
    char* currentName;
};

// Guards the list of former names, which may be extended from whichever thread builds a command
// cache. The mutex is allocated once and never deleted, so it can still be locked while other
// statics are being destroyed.
Mutex& FormerFieldNamesLock()
{
    static Mutex* s_Lock = new Mutex();
    return *s_Lock;
}

// Callers hold FormerFieldNamesLock for as long as they use the returned reference, since a
// push_back may move the entries.
dynamic_array<FormerFieldName, kMemScriptManager>& FormerFieldNames()
{
    static dynamic_array<FormerFieldName, kMemScriptManager> s_Names;
    return s_Names;
}

// The caller owns the copy and frees it with VELMO_FREE under kMemScriptManager, the label used
// here. The text must not be null.
char* CopyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(VELMO_MALLOC(kMemScriptManager, size));
    std::memcpy(copy, text, size);
    return copy;
}

// Records one rename and hands it to the readers' registry. Command lists are built once per
// transfer kind, so the same triple arrives again and again; a triple already known is ignored.
void AddFormerFieldName(const char* className, const char* formerName, const char* currentName)
{
    // The lock spans the search, the insertion and the registration. Otherwise two threads
    // building the same class could both miss the entry and register it twice.
    Mutex::AutoLock lock(FormerFieldNamesLock());
    for (const FormerFieldName& known : FormerFieldNames())
        if (std::strcmp(known.className, className) == 0 && std::strcmp(known.formerName, formerName) == 0 &&
            std::strcmp(known.currentName, currentName) == 0)
            return;
    FormerFieldName entry{CopyText(className), CopyText(formerName), CopyText(currentName)};
    FormerFieldNames().push_back(entry);
    // The registry is given the copies, not the caller's texts, because those may go away with the
    // runtime's data or with the caller's array.
    RegisterFieldRename(entry.className, entry.formerName, entry.currentName);
}

ScriptingClass* FormerNameAttributeClass()
{
    return FindManagedClass("VelmoEngine.dll", "VelmoEngine.Serialization", "FormerlySerializedAsAttribute");
}

// The readers look renamed fields up under the class of the object being
// read, so the fields of its base classes are registered under its name too.
void RegisterFormerFieldNames(ScriptingClass* klass, const CommonScriptingClasses& common)
{
    // Without the attribute class no field can carry a former name, so there is nothing to
    // register.
    ScriptingClass* attribute = FormerNameAttributeClass();
    if (attribute == nullptr)
        return;
    // The name of the most derived class is used for all levels. If Enemy derives from Actor and
    // Actor's field hp was once called health, the entry is (Enemy, health, hp). Actor's own entry
    // is added when Actor's lists are built.
    const char* className = scripting::GetClassName(klass);
    dynamic_array<core_string> formerNames;
    for (ScriptingClass* level = klass; level != nullptr && level != common.scriptBehaviour &&
                                        level != common.scriptableObject && level != common.object;
         level = scripting::GetClassParent(level))
    {
        // A chain that does not pass through one of the engine bases, such as that of a plain
        // serializable class, ends here at the core library's classes.
        if (scripting::GetClassImage(level) == scripting::GetCoreLibraryImage())
            break;
        dynamic_array<ScriptingField*> fields;
        scripting::GetClassFields(level, fields);
        for (ScriptingField* field : fields)
        {
            // The array is shared by all fields, so names found for the previous field must be
            // gone before this one is looked up, or they could be registered for the wrong field.
            formerNames.clear();
            scripting::GetFieldAttributeTexts(field, attribute, "m_oldName", formerNames);
            for (const core_string& formerName : formerNames)
                AddFormerFieldName(className, formerName.c_str(), scripting::GetFieldName(field));
        }
    }
}

// The result of the first call is kept for the life of the process, a null one included, so the
// first call must come after the core library is loaded.
ScriptingClass* MulticastDelegateClass()
{
    // The core library is loaded once per process.
    static ScriptingClass* s_Class = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", "MulticastDelegate");
    return s_Class;
}

ScriptingClass* EngineClass(const char* name)
{
    return FindManagedClass("VelmoEngine.dll", "VelmoEngine", name);
}

// Used for messages only. Class Enemy in namespace Game gives Game::Enemy; without a namespace the
// result is just Enemy.
core_string QualifiedClassName(ScriptingClass* klass)
{
    const char* nameSpace = scripting::GetClassNamespace(klass);
    core_string name;
    if (nameSpace[0] != '\0')
    {
        name = nameSpace;
        name += "::";
    }
    name += scripting::GetClassName(klass);
    return name;
}

// Logs the depth limit at most once per list. The flag is also copied between lists by the
// callers, which widens the once to nested objects and to the other transfer kinds of the class.
void ReportDepthLimit(ScriptFieldCommandList& list, ScriptingClass* klass)
{
    if (list.depthLimitReported)
        return;
    // The script asset is looked up only on the main thread. Elsewhere, or when no script matches
    // the class, the ID stays 0 and the message is not tied to an asset.
    int32_t instanceID = 0;
    if (IsMainThread())
        if (ScriptAsset* script = FindScriptByClass(klass))
            instanceID = script->GetInstanceID();
    ErrorStringObjectFormat(instanceID,
                            "Serialization depth limit exceeded at '%s'. There may be an object composition cycle in one or more of "
                            "your serialized classes.",
                            QualifiedClassName(klass).c_str());
    list.depthLimitReported = true;
}

// Goes through the class's own type, so it also works for array and list elements, for which there
// is no field to ask.
int TypeCodeOfClass(ScriptingClass* klass)
{
    return scripting::GetTypeKind(scripting::GetClassType(klass));
}

// The kind of a value of the class and type code; kScriptFieldNoKind when no
// handler serves it. declaring and fieldName name the field in messages; the
// JSON reader's message names an unsupported enum's underlying type, the
// other back ends' the enum itself.
ScriptFieldKind SelectKind(ScriptingClass* valueClass, int typeCode, const CommonScriptingClasses& common, uint32_t& metaFlags,
                           const char* fieldName, ScriptingClass* declaring, ScriptTransferKind transferKind)
{
    // Indexed by the distance from kScriptTypeBoolean, so the order must follow the type codes.
    // Boolean, at index 0, is stored as a byte and char, at index 1, as an unsigned 16-bit value.
    static const ScriptFieldKind kScalars[] = {
        kScriptFieldByte,   kScriptFieldUInt16, kScriptFieldSByte, kScriptFieldByte,   kScriptFieldInt16,  kScriptFieldUInt16,
        kScriptFieldInt32,  kScriptFieldUInt32, kScriptFieldInt64, kScriptFieldUInt64, kScriptFieldSingle, kScriptFieldDouble,
        kScriptFieldString,
    };
    if (typeCode >= kScriptTypeBoolean && typeCode <= kScriptTypeString)
    {
        // Boolean and byte share one kind, as do char and unsigned 16-bit. The meta flag is what
        // still tells them apart afterwards.
        if (typeCode == kScriptTypeBoolean)
            metaFlags |= kScriptBooleanMetaFlag;
        else if (typeCode == kScriptTypeChar)
            metaFlags |= kScriptCharMetaFlag;
        return kScalars[typeCode - kScriptTypeBoolean];
    }
    // The scalars above need no class; the remaining tests compare or query it.
    if (valueClass == nullptr)
        return kScriptFieldNoKind;
    const std::pair<ScriptingClass*, ScriptFieldKind> valueTypes[] = {
        {common.vector3, kScriptFieldVector3}, {common.vector2, kScriptFieldVector2},       {common.vector4, kScriptFieldVector4},
        {common.rect, kScriptFieldRect},       {common.quaternion, kScriptFieldQuaternion}, {common.matrix4x4, kScriptFieldMatrix4x4},
        {common.bounds, kScriptFieldBounds},   {common.color, kScriptFieldColor},           {common.color32, kScriptFieldColor32},
        {common.layerMask, kScriptFieldLayerMask},
    };
    for (const auto& entry : valueTypes)
        if (entry.first != nullptr && entry.first == valueClass)
            return entry.second;
    // Enums have no kind of their own: they are transferred as their underlying integer. Two
    // underlying type codes are served, one as a 32-bit integer and one as a byte; an enum over
    // another type is reported and gets no kind.
    if (scripting::ClassIsEnum(valueClass))
    {
        const int underlying = scripting::GetTypeKind(scripting::GetEnumUnderlyingType(valueClass));
        if (underlying == 8)
            return kScriptFieldInt32;
        if (underlying == 5)
            return kScriptFieldByte;
        ScriptingType* named = transferKind == kScriptTransferJsonRead ? scripting::GetEnumUnderlyingType(valueClass)
                                                                        : scripting::GetClassType(valueClass);
        char* typeName = scripting::GetTypeName(named);
        ErrorStringFormat("Unsupported enum type '%s' used for field '%s' in class '%s'", typeName, fieldName,
                          scripting::GetClassName(declaring));
        // The type name was allocated by the runtime, so it goes back through the runtime's own
        // free, and only after the message has used it.
        scripting::FreeRuntimeMemory(typeName);
        return kScriptFieldNoKind;
    }
    // The GUI's styles, when the GUI module is part of the build.
    if (const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks())
        if (ScriptingClass* styleClass = hooks->styleClass != nullptr ? hooks->styleClass() : nullptr)
            if (valueClass == styleClass)
                return kScriptFieldGUIStyle;
    // The handle classes that own a native value.
    const std::pair<const char*, ScriptFieldKind> handleTypes[] = {
        {"RectOffset", kScriptFieldRectOffset},
        {"AnimationCurve", kScriptFieldAnimationCurve},
        {"Gradient", kScriptFieldGradient},
    };
    for (const auto& entry : handleTypes)
        if (ScriptingClass* handleClass = EngineClass(entry.first))
            if (valueClass == handleClass)
                return entry.second;
    // Tested last, after the exact matches. A class derived from the engine's object class becomes
    // a reference to the object and its fields are not expanded in place.
    if (typeCode == kScriptTypeClass && common.object != nullptr && scripting::ClassHasParent(valueClass, common.object))
        return kScriptFieldReference;
    // Not an error: the callers go on to try the class as a nested serializable one.
    return kScriptFieldNoKind;
}

// Describes the field as declared. For an array or list, klass and typeCode are therefore those of
// the container; the element's go into valueClass and valueTypeCode.
void FillDescriptor(ScriptFieldCommand& command, ScriptingField* field)
{
    ScriptingType* type = scripting::GetFieldType(field);
    command.descriptor.field = field;
    command.descriptor.name = scripting::GetFieldName(field);
    command.descriptor.klass = scripting::GetClassFromType(type);
    command.descriptor.typeName = command.descriptor.klass != nullptr ? scripting::GetClassName(command.descriptor.klass) : "";
    command.descriptor.typeCode = scripting::GetTypeKind(type);
    command.descriptor.offset = scripting::GetFieldOffset(field);
}

// Chooses the kind and the handlers of a single value or array element.
void SetKind(ScriptFieldCommand& command, ScriptFieldKind kind)
{
    // For references valueClass must already be set, because the type name is built from it: a
    // field of class Texture gives PPtr<$Texture>, and so does an array with Texture elements.
    command.kind = kind;
    if (kind == kScriptFieldReference)
    {
        command.referenceTypeName = "PPtr<$";
        command.referenceTypeName += scripting::GetClassName(command.valueClass);
        command.referenceTypeName += ">";
    }
}

// A kind with the references-only bit keeps just the commands that can reach an object reference;
// an integer field gets none there. Other kinds keep all commands.
bool KeepCommand(ScriptTransferKind kind, bool needsReferences)
{
    return (kind & kScriptTransferReferencesOnly) == 0 || needsReferences;
}

// Nested commands are stored flat, directly behind their head. The count covers the deeper levels
// too: for an object holding an integer and an inner object with two floats, the nested list is
// integer, inner head, float, float, so the outer count is 4 and the inner 2. Both head and nested
// are moved from.
void AppendNestedList(ScriptFieldCommandList& list, ScriptFieldCommand& head, ScriptFieldCommandList& nested)
{
    head.subCommandCount = static_cast<int32_t>(nested.commands.size());
    list.commands.push_back(std::move(head));
    for (ScriptFieldCommand& command : nested.commands)
        list.commands.push_back(std::move(command));
}

// Builds one command for an array or generic list field. The array handler serves the container
// and elementHandler a single element. Whenever no way to transfer the element is found, the
// method returns without adding anything, and the field is left out.
void BuildArrayFieldCommand(const ScriptFieldBuilder& builder, const ScriptFieldHandlerTable& table, ScriptFieldCommandList& list,
                            ScriptingField* field, uint32_t metaFlags)
{
    ScriptFieldCommand command;
    FillDescriptor(command, field);
    command.metaFlags = metaFlags;
    command.handler = table.array;
    ScriptingClass* fieldClass = command.descriptor.klass;
    ScriptingClass* elementClass = nullptr;
    // A list is transferred through its backing array and its count, so both fields must be found.
    // The element type is then read from the backing array's type.
    if (scripting::IsGenericListClass(fieldClass))
    {
        command.listClass = fieldClass;
        command.listItems = scripting::GetFieldByName(fieldClass, "_items");
        if (command.listItems == nullptr)
            command.listItems = scripting::GetListItemsField(fieldClass);
        command.listSize = scripting::GetFieldByName(fieldClass, "_size");
        if (command.listItems == nullptr || command.listSize == nullptr)
            return;
        elementClass = scripting::GetClassOrElementClassFromType(scripting::GetFieldType(command.listItems));
    }
    else
        elementClass = scripting::GetClassOrElementClassFromType(scripting::GetFieldType(field));
    if (elementClass == nullptr)
        return;
    command.valueClass = elementClass;
    // The code must come from the element class: a field of type List<int> has the list's code,
    // while selecting the integer handler needs the integer's.
    command.valueTypeCode = TypeCodeOfClass(elementClass);

    const ScriptFieldKind kind =
        SelectKind(elementClass, command.valueTypeCode, *builder.common, command.metaFlags, command.descriptor.name, builder.klass,
                   builder.kind);
    if (kind != kScriptFieldNoKind)
    {
        SetKind(command, kind);
        command.elementHandler = table.element[kind];
        if (KeepCommand(builder.kind, ScriptFieldKindNeedsReferences(kind)))
            list.commands.push_back(std::move(command));
        return;
    }
    // Containers inside containers end here. An element that is an array has neither of the two
    // codes, and a List<int> as element is a generic instance, which IsEligibleNestedClass
    // refuses.
    if ((command.valueTypeCode != kScriptTypeValueType && command.valueTypeCode != kScriptTypeClass) || !IsEligibleNestedClass(elementClass))
        return;
    // The element list reports the depth limit on its own: each such array may report once.
    ScriptFieldCommandList nested;
    // The copy keeps kind, root and common classes. Only the class and the depth change, and the
    // depth is what ends cycles such as a Node class with a Node[] field.
    ScriptFieldBuilder elementBuilder = builder;
    elementBuilder.klass = elementClass;
    elementBuilder.depth = builder.depth + 1;
    BuildFieldCommands(elementBuilder, nested, false);
    // An element class without references is of no use to a references-only kind. Callback
    // commands are added for those kinds too, so a class that receives callbacks makes the list
    // non-empty and is kept. For other kinds the head stays even with a count of 0.
    if ((builder.kind & kScriptTransferReferencesOnly) != 0 && nested.commands.empty())
        return;
    command.elementHandler = table.nestedArray;
    command.elementClassName = scripting::GetClassName(elementClass);
    AppendNestedList(list, command, nested);
}

// Tries three ways in order: container, single value with a handler of its own, nested
// serializable class expanded in place. A field that fits none of them gets no command and no
// message here.
void BuildFieldCommand(const ScriptFieldBuilder& builder, const ScriptFieldHandlerTable& table, ScriptFieldCommandList& list,
                       ScriptingField* field, uint32_t metaFlags)
{
    ScriptingClass* fieldClass = scripting::GetClassFromType(scripting::GetFieldType(field));
    if (fieldClass != nullptr && IsArrayOrList(fieldClass))
    {
        BuildArrayFieldCommand(builder, table, list, field, metaFlags);
        return;
    }
    ScriptFieldCommand command;
    FillDescriptor(command, field);
    command.metaFlags = metaFlags;
    command.valueClass = command.descriptor.klass;
    command.valueTypeCode = command.descriptor.typeCode;
    const ScriptFieldKind kind =
        SelectKind(command.valueClass, command.valueTypeCode, *builder.common, command.metaFlags, command.descriptor.name, builder.klass,
                   builder.kind);
    if (kind != kScriptFieldNoKind)
    {
        SetKind(command, kind);
        command.handler = table.single[kind];
        if (KeepCommand(builder.kind, ScriptFieldKindNeedsReferences(kind)))
            list.commands.push_back(std::move(command));
        return;
    }
    // The type code test keeps out kinds such as interfaces' generic forms or pointers before the
    // class is examined; the eligibility test then decides whether its fields may be expanded.
    if ((command.valueTypeCode != kScriptTypeValueType && command.valueTypeCode != kScriptTypeClass) || fieldClass == nullptr ||
        !IsEligibleNestedClass(fieldClass))
        return;
    ScriptFieldCommandList nested;
    // The flag goes into the nested list and comes back below, so a limit hit deep inside one
    // field is not reported again for the next field of the same object.
    nested.depthLimitReported = list.depthLimitReported;
    ScriptFieldBuilder nestedBuilder = builder;
    nestedBuilder.klass = fieldClass;
    nestedBuilder.depth = builder.depth + 1;
    BuildFieldCommands(nestedBuilder, nested, false);
    list.depthLimitReported = list.depthLimitReported || nested.depthLimitReported;
    if ((builder.kind & kScriptTransferReferencesOnly) != 0 && nested.commands.empty())
        return;
    command.handler = table.nestedObject;
    AppendNestedList(list, command, nested);
}

// Adds the command that calls the class's serialization callback. BuildFieldCommands asks for it
// before the fields with after false and behind them with after true, so the position in the list
// fixes when the callback runs.
void AddCallbackCommand(const ScriptFieldBuilder& builder, const ScriptFieldHandlerTable& table, ScriptFieldCommandList& list,
                        bool after)
{
    const CommonScriptingClasses& common = *builder.common;
    ScriptingMethod* interfaceMethod = after ? common.onAfterDeserialize : common.onBeforeSerialize;
    if (common.iSerializationCallbackReceiver == nullptr || interfaceMethod == nullptr ||
        !scripting::ClassIsSubclassOf(builder.klass, common.iSerializationCallbackReceiver))
        return;
    // The override is asked of an instance; no constructor needs to run for that.
    ScriptingObject* probe = scripting::NewManagedObject(builder.klass);
    // The probe serves only for finding the implementation. The command stores the method, not the
    // object, so it can be called on other instances of the class.
    if (probe == nullptr)
        return;
    ScriptingMethod* method = scripting::GetVirtualMethodOverride(probe, interfaceMethod);
    if (method == nullptr)
        return;
    ScriptFieldCommand command;
    command.handler = table.callback;
    command.callback = method;
    // Exactly one of the two flags is set, so the shared handler can tell which of the callbacks
    // this command stands for.
    command.before = !after;
    command.after = after;
    list.commands.push_back(std::move(command));
}

// The process-wide builders of further kinds, in registration order.
dynamic_array<ScriptCommandCacheBuilder, kMemScriptManager>& RegisteredBuilders()
{
    static dynamic_array<ScriptCommandCacheBuilder, kMemScriptManager> s_Builders;
    return s_Builders;
}

// Builds the lists of all kinds up front, since the cache is not changed once published. reported
// is passed from list to list: a class that exceeds the limit in the read list stays silent in the
// following ones.
ScriptFieldCommandCache* BuildCommandCache(ScriptingClass* klass, bool& reported)
{
    ScriptFieldCommandCache* cache = VELMO_NEW(ScriptFieldCommandCache, kMemSerialization);
    static const ScriptTransferKind kKinds[] = {kScriptTransferRead, kScriptTransferWrite, kScriptTransferTypeTree,
                                                kScriptTransferRemapReferences, kScriptTransferSafeRead};
    for (ScriptTransferKind kind : kKinds)
    {
        // Raising used claims the slot. Lookups stop at used, so slots behind it are never
        // examined.
        ScriptFieldCommandCache::Slot& slot = cache->slots[cache->used++];
        slot.kind = kind;
        slot.list.depthLimitReported = reported;
        BuildClassFieldCommands(klass, kind, slot.list);
        reported = reported || slot.list.depthLimitReported;
    }
    // Each registered builder claims its slot itself through used. The capacity is checked before
    // the call, so a builder must take no more than one.
    for (ScriptCommandCacheBuilder extra : RegisteredBuilders())
        if (cache->used < ScriptFieldCommandCache::kSlotCount)
            extra(klass, *cache, reported);
    return cache;
}
}

bool IsArrayOrList(ScriptingClass* klass)
{
    return klass != nullptr && (TypeCodeOfClass(klass) == kScriptTypeArray || scripting::IsGenericListClass(klass));
}

// Decides whether a class's fields may be expanded inside its owner. It must be marked
// serializable, be concrete and non-generic, and come from an assembly known to
// GetAssemblyImageIndex that is not the core library.
bool IsEligibleNestedClass(ScriptingClass* klass)
{
    if (klass == nullptr)
        return false;
    const uint32_t flags = scripting::GetClassFlags(klass);
    if ((flags & kClassSerializable) == 0 || (flags & kClassAbstract) != 0)
        return false;
    if (scripting::ClassIsInterface(klass) || scripting::ClassIsGenericDefinition(klass) || scripting::ClassIsGenericInstance(klass))
        return false;
    ScriptingImage* image = scripting::GetClassImage(klass);
    return image != scripting::GetCoreLibraryImage() && GetAssemblyImageIndex(image) != -1;
}

// Decides whether a field takes part at all. The exclusions come first, so a static, read-only or
// non-serialized field is refused even when it is public or carries the serialize attribute.
// metaFlags is set in either case.
bool ShouldTransferField(ScriptFieldCommandList& list, ScriptingClass* declaringClass, int32_t depth, ScriptingField* field,
                         const CommonScriptingClasses& common, uint32_t& metaFlags)
{
    metaFlags = kScriptFieldMetaFlag;
    const uint32_t flags = scripting::GetFieldFlags(field);
    if ((flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
        return false;
    ScriptingType* type = scripting::GetFieldType(field);
    const int typeCode = scripting::GetTypeKind(type);
    ScriptingClass* fieldClass = scripting::GetClassFromType(type);
    if (typeCode == kScriptTypeClass && fieldClass != nullptr)
    {
        ScriptingClass* delegate = MulticastDelegateClass();
        if (delegate != nullptr && scripting::ClassHasParent(fieldClass, delegate))
            return false;
        // A class holding itself would never end; engine objects are stored as references.
        if (fieldClass == declaringClass && !(common.object != nullptr && scripting::ClassHasParent(fieldClass, common.object)))
            return false;
    }
    // Direct self-reference is refused above; longer cycles, such as A holding B holding A, are
    // cut here. Scalars and structs still pass at the limit: a struct cannot contain itself, and
    // an array or class inside it is stopped by this same test. A class one level below the limit
    // can therefore nest once more.
    if (depth >= kScriptSerializationDepthLimit && (typeCode == kScriptTypeClass || IsArrayOrList(fieldClass)))
    {
        ReportDepthLimit(list, declaringClass);
        return false;
    }
    if (std::strchr(scripting::GetFieldName(field), '.') != nullptr)
        return false;
    if (scripting::IsPublicFieldAccess(flags))
        return true;
    // Lets a class opt in all its non-public fields. The attribute is looked up on the class that
    // declares the field, which during a base step is the base class and not the derived one.
    if (ScriptingClass* serializePrivate = EngineClass("SerializePrivateVariables"))
        if (scripting::ClassHasAttribute(declaringClass, serializePrivate))
            return true;
    return common.serializeField != nullptr && scripting::FieldHasAttribute(field, common.serializeField);
}

// Appends the commands of a class, base classes first. With Enemy deriving from Actor the order
// is: before callback, Actor's fields, Enemy's fields, after callback. baseStep marks the
// recursion into a parent, which shares the list and the depth.
void BuildFieldCommands(const ScriptFieldBuilder& builder, ScriptFieldCommandList& list, bool baseStep)
{
    const ScriptFieldHandlerTable* table = GetScriptFieldHandlerTable(builder.kind);
    // A kind without a handler table leaves the list as it was.
    if (table == nullptr || builder.klass == nullptr || builder.common == nullptr)
        return;
    const CommonScriptingClasses& common = *builder.common;
    if (!baseStep)
    {
        // Both calls belong to the whole object, not to one level: the rename registration walks
        // the base classes itself, and a callback repeated per level would run more than once.
        RegisterFormerFieldNames(builder.klass, common);
        AddCallbackCommand(builder, *table, list, false);
    }

    ScriptingClass* parent = scripting::GetClassParent(builder.klass);
    if (parent != nullptr && parent != common.scriptBehaviour && parent != common.scriptableObject && parent != common.object)
    {
        ScriptFieldBuilder baseBuilder = builder;
        baseBuilder.klass = parent;
        // The depth is not raised, because inherited fields lie in the same object and are no
        // deeper nesting.
        BuildFieldCommands(baseBuilder, list, true);
    }

    dynamic_array<ScriptingField*> fields;
    scripting::GetClassFields(builder.klass, fields);
    for (ScriptingField* field : fields)
    {
        uint32_t metaFlags = 0;
        if (ShouldTransferField(list, builder.klass, builder.depth, field, common, metaFlags))
            BuildFieldCommand(builder, *table, list, field, metaFlags);
    }

    if (!baseStep)
        AddCallbackCommand(builder, *table, list, true);
}

void BuildClassFieldCommands(ScriptingClass* klass, ScriptTransferKind kind, ScriptFieldCommandList& list)
{
    ScriptFieldBuilder builder;
    builder.klass = klass;
    builder.root = klass;
    builder.common = &GetCommonScriptingClasses();
    builder.kind = kind;
    BuildFieldCommands(builder, list, false);
}

// Returns the list for one kind, building the lists of all kinds on the first request. The result
// points into the cache and must not be used after DestroyScriptFieldCommandCache. Null means no
// class, or a kind for which no slot was built.
const ScriptFieldCommandList* GetOrCreateCommandCache(ScriptAssetCache* scriptCache, ScriptTransferKind kind, bool& reported)
{
    if (scriptCache == nullptr || scriptCache->GetClass() == nullptr)
        return nullptr;
    std::atomic<void*>& published = scriptCache->CommandCache();
    // Acquire pairs with the publishing exchange below, so a thread that sees the pointer also
    // sees the finished lists behind it.
    void* current = published.load(std::memory_order_acquire);
    if (current == nullptr)
    {
        // Built without a lock, so two threads may do this work at the same time. Nothing built
        // here is visible to others until the exchange succeeds.
        ScriptFieldCommandCache* built = BuildCommandCache(scriptCache->GetClass(), reported);
        void* expected = nullptr;
        if (published.compare_exchange_strong(expected, built, std::memory_order_seq_cst))
            current = built;
        else
        {
            // Another thread published first; its cache serves both.
            DestroyScriptFieldCommandCache(built);
            // The failed exchange has stored the winner's pointer in expected.
            current = expected;
        }
    }
    ScriptFieldCommandCache* cache = static_cast<ScriptFieldCommandCache*>(current);
    for (int32_t i = 0; i < cache->used; ++i)
        if (cache->slots[i].kind == kind)
            return &cache->slots[i].list;
    return nullptr;
}

void ReleaseScriptFormerFieldNames()
{
    Mutex::AutoLock lock(FormerFieldNamesLock());
    for (FormerFieldName& entry : FormerFieldNames())
    {
        // Unregistering needs the texts, so it comes before they are freed; the registry must not
        // be left with entries naming freed memory.
        UnregisterFieldRename(entry.className, entry.formerName, entry.currentName);
        VELMO_FREE(kMemScriptManager, entry.className);
        VELMO_FREE(kMemScriptManager, entry.formerName);
        VELMO_FREE(kMemScriptManager, entry.currentName);
    }
    // The freed pointers must leave the list, or the next AddFormerFieldName would compare against
    // them.
    FormerFieldNames().clear();
}

// Takes an untyped pointer because ScriptAssetCache holds the cache as one. The label must match
// the one BuildCommandCache allocates with.
void DestroyScriptFieldCommandCache(void* cache)
{
    VELMO_DELETE(static_cast<ScriptFieldCommandCache*>(cache), kMemSerialization);
}

// Adding the same builder twice has no effect, and beyond four the call is ignored. Registration
// should precede the first cache: caches already published are not extended, and lookups of the
// new kind in them return null.
void RegisterCommandCacheBuilder(ScriptCommandCacheBuilder builder)
{
    auto& builders = RegisteredBuilders();
    if (std::find(builders.begin(), builders.end(), builder) == builders.end() && builders.size() < 4)
        builders.push_back(builder);
}

// A builder of the type RegisterCommandCacheBuilder takes. It does not check for room, relying on
// BuildCommandCache having done so, and carries the reported flag in and out like the built-in
// kinds.
void BuildJsonReadCommandCache(ScriptingClass* klass, ScriptFieldCommandCache& cache, bool& reported)
{
    ScriptFieldCommandCache::Slot& slot = cache.slots[cache.used++];
    slot.kind = kScriptTransferJsonRead;
    slot.list.depthLimitReported = reported;
    BuildClassFieldCommands(klass, kScriptTransferJsonRead, slot.list);
    reported = reported || slot.list.depthLimitReported;
}

namespace
{
const ScriptGUIStyleHooks* s_GUIStyleHooks = nullptr;
}

// Keeps the pointer, not a copy, so the hooks must stay alive while set. Set them before caches
// are built: a list built earlier has already decided how style fields are handled.
void SetScriptGUIStyleHooks(const ScriptGUIStyleHooks* hooks)
{
    s_GUIStyleHooks = hooks;
}

const ScriptGUIStyleHooks* GetScriptGUIStyleHooks()
{
    return s_GUIStyleHooks;
}
