/*
 * Sets fields of a live script object from a list of named values, checking each value's kind
 * against the field's runtime type before writing. SetScriptFieldsByName passes the script's
 * instance to a FieldSetter; SetFields looks up each field and describes it in a FieldSlot, and
 * SetValue chooses the writer for the value's kind. Records lead back into SetFields with a longer
 * path. The first failure ends the work and leaves its path and reason in the caller's two
 * strings, while fields set before it keep their new values.
 */
#include "tools/DataBuilder/ScriptFieldRecipe.h"

#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Element-type codes of the script runtime's field types.
enum : int
{
    // These are compared directly with what GetTypeKind returns, so they have to equal the
    // runtime's own codes.
    kTypeBoolean = 0x02,
    kTypeInt32 = 0x08,
    kTypeSingle = 0x0c,
    kTypeString = 0x0e,
    kTypeValueType = 0x11,
    kTypeClass = 0x12,
    kTypeGenericInstance = 0x15,
    kTypeArray = 0x1d,
};

// The phrase carries its article because WrongKind puts it at the end of a message, as in "holds
// System.Single, not an int".
const char* KindName(PlayerDataValueKind kind)
{
    switch (kind)
    {
    case PlayerDataValueKind::kInt: return "an int";
    case PlayerDataValueKind::kFloat: return "a float";
    case PlayerDataValueKind::kBool: return "a bool";
    case PlayerDataValueKind::kString: return "a string";
    case PlayerDataValueKind::kEnum: return "an enum value";
    case PlayerDataValueKind::kVector2: return "a Vector2";
    case PlayerDataValueKind::kVector3: return "a Vector3";
    case PlayerDataValueKind::kQuaternion: return "a Quaternion";
    case PlayerDataValueKind::kColor: return "a Color";
    case PlayerDataValueKind::kColor32: return "a Color32";
    case PlayerDataValueKind::kLayerMask: return "a LayerMask";
    case PlayerDataValueKind::kCurve: return "a curve";
    case PlayerDataValueKind::kGradient: return "a gradient";
    case PlayerDataValueKind::kIntArray: return "an int array";
    case PlayerDataValueKind::kFloatArray: return "a float array";
    case PlayerDataValueKind::kVector3Array: return "a Vector3 array";
    case PlayerDataValueKind::kVector2Array: return "a Vector2 array";
    case PlayerDataValueKind::kRecord: return "a record";
    case PlayerDataValueKind::kRecordList: return "a list of records";
    case PlayerDataValueKind::kReference: return "a reference";
    case PlayerDataValueKind::kReferenceList: return "a list of references";
    }
    return "a value";
}

// All that a writer needs to know about one field of one object. The type's name is kept only for
// messages.
struct FieldSlot
{
    ScriptingObject* owner; // the object whose field it is
    int offset;             // header included
    ScriptingClass* klass;  // the field's class
    int typeKind;
    std::string typeName;
};

// For plain values only. Reference fields are stored through SetManagedFieldReference with the
// same owner and offset, so that the runtime does the store itself.
void* Address(const FieldSlot& slot)
{
    return reinterpret_cast<char*>(slot.owner) + slot.offset;
}

bool IsEngineClass(ScriptingClass* klass, const char* name)
{
    // A class that was not found gives false, so a null klass cannot match a null engine class.
    ScriptingClass* engine = FindEngineManagedClassByName(name);
    return engine != nullptr && klass == engine;
}

// Field attribute flags of the script runtime.
enum : uint32_t
{
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldNotSerialized = 0x80,
};

// A value set in a field the transfer skips would be lost without a word:
// only public or [SerializeField] instance fields are stored.
bool IsStoredField(ScriptingField* field)
{
    const uint32_t flags = scripting::GetFieldFlags(field);
    // These flags rule a field out whatever its access: a public readonly field has 0x20 set and
    // is refused here.
    if ((flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
        return false;
    // A field that is not public needs the attribute; when the attribute's class is not available,
    // only public fields count.
    ScriptingClass* serializeField = GetCommonScriptingClasses().serializeField;
    return scripting::IsPublicFieldAccess(flags) ||
           (serializeField != nullptr && scripting::FieldHasAttribute(field, serializeField));
}

// An object of the class made with its default constructor; null when that threw.
ScriptingObject* NewConstructed(ScriptingClass* klass)
{
    // Running the constructor gives fields that the recipe does not mention their usual defaults.
    // When no object could be made, exception stays null and the null object itself is returned.
    ScriptingObject* object = scripting::NewManagedObject(klass);
    ScriptingObject* exception = nullptr;
    if (object != nullptr)
        scripting::RunDefaultConstructorCatching(object, &exception);
    return exception == nullptr ? object : nullptr;
}

// Lives for one call: it keeps references to the resolver and to the caller's two strings, so
// these have to outlast it. The methods return false after a failure has been recorded, and
// callers pass that straight up.
class FieldSetter
{
public:
    FieldSetter(const PlayerDataReferenceResolver& resolve, std::string& failedField, std::string& reason)
        : m_Resolve(resolve), m_FailedField(failedField), m_Reason(reason)
    {
    }

    // The fields of a script object, by name.
    bool SetFields(ScriptingObject* object, const std::vector<PlayerDataField>& fields, const std::string& prefix)
    {
        // The object's actual class, not a declared one, so fields of a derived class are found.
        ScriptingClass* klass = scripting::GetObjectClass(object);
        for (const PlayerDataField& field : fields)
        {
            // The full path appears in messages: the field speed inside the record stats is
            // reported as "stats.speed".
            const std::string path = prefix + field.name;
            // The search starts at the object's own class and climbs to its parents. Inherited
            // fields are found too, and when a name occurs twice the most derived field is taken.
            ScriptingField* found = nullptr;
            for (ScriptingClass* at = klass; at != nullptr && found == nullptr; at = scripting::GetClassParent(at))
                found = scripting::GetFieldByName(at, field.name.c_str());
            if (found == nullptr)
                return Fail(path, "no such field in " + std::string(scripting::GetClassName(klass)));
            // Checked before anything is written, so a value that would not be saved is reported
            // as an error.
            if (!IsStoredField(found))
                return Fail(path, "not a stored field of " + std::string(scripting::GetClassName(klass)));
            ScriptingType* type = scripting::GetFieldType(found);
            // The runtime allocates this name. The slot takes a copy, with "?" standing in for
            // null, and only then is the memory released.
            char* typeName = scripting::GetTypeName(type);
            FieldSlot slot{object, scripting::GetFieldOffset(found), scripting::GetClassFromType(type),
                           scripting::GetTypeKind(type), typeName != nullptr ? typeName : "?"};
            scripting::FreeRuntimeMemory(typeName);
            if (!SetValue(slot, field.value, path))
                return false;
        }
        // An empty list of fields is a success.
        return true;
    }

private:
    // Returning false lets a caller record the failure and leave in one statement.
    bool Fail(const std::string& path, const std::string& reason)
    {
        m_FailedField = path;
        m_Reason = reason;
        return false;
    }

    bool WrongKind(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        return Fail(path, "holds " + slot.typeName + ", not " + KindName(value.kind));
    }

    // The class has to match exactly: another struct of three floats is not accepted as a Vector3.
    // An expected class that is null fits nothing.
    bool IsValueTypeOf(const FieldSlot& slot, ScriptingClass* expected)
    {
        return slot.typeKind == kTypeValueType && expected != nullptr && slot.klass == expected;
    }

    // Each case tests the field's type first, because the writes below go to raw memory and rely
    // on its size. Numbers are not converted between kinds: an int value is refused by a float
    // field.
    bool SetValue(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        const CommonScriptingClasses& common = GetCommonScriptingClasses();
        switch (value.kind)
        {
        case PlayerDataValueKind::kInt:
            if (slot.typeKind != kTypeInt32)
                return WrongKind(slot, value, path);
            *static_cast<int32_t*>(Address(slot)) = int32_t(value.number);
            return true;
        case PlayerDataValueKind::kFloat:
            if (slot.typeKind != kTypeSingle)
                return WrongKind(slot, value, path);
            *static_cast<float*>(Address(slot)) = float(value.number);
            return true;
        // A bool takes one byte, and any number other than 0 is stored as 1.
        case PlayerDataValueKind::kBool:
            if (slot.typeKind != kTypeBoolean)
                return WrongKind(slot, value, path);
            *static_cast<uint8_t*>(Address(slot)) = value.number != 0 ? 1 : 0;
            return true;
        case PlayerDataValueKind::kString:
            if (slot.typeKind != kTypeString)
                return WrongKind(slot, value, path);
            scripting::SetManagedFieldReference(slot.owner, slot.offset, scripting::NewManagedString(value.text.c_str()));
            return true;
        // An enum field reports itself as a value type, so the underlying type is tested as well.
        // A byte-based enum is refused, since the four-byte write would run over the fields next
        // to it.
        case PlayerDataValueKind::kEnum:
            // The game's enumerations are int-based.
            if (slot.typeKind != kTypeValueType || !scripting::ClassIsEnum(slot.klass) ||
                scripting::GetTypeKind(scripting::GetEnumUnderlyingType(slot.klass)) != kTypeInt32)
                return WrongKind(slot, value, path);
            *static_cast<int32_t*>(Address(slot)) = int32_t(value.number);
            return true;
        case PlayerDataValueKind::kVector2:
            return SetFloats(slot, value, path, common.vector2, 2);
        case PlayerDataValueKind::kVector3:
            return SetFloats(slot, value, path, common.vector3, 3);
        case PlayerDataValueKind::kQuaternion:
            return SetFloats(slot, value, path, common.quaternion, 4);
        case PlayerDataValueKind::kColor:
            return SetFloats(slot, value, path, common.color, 4);
        // Components are cast as they are, so the recipe gives them as 0 to 255, not 0 to 1.
        case PlayerDataValueKind::kColor32:
        {
            if (!IsValueTypeOf(slot, common.color32))
                return WrongKind(slot, value, path);
            uint8_t* bytes = static_cast<uint8_t*>(Address(slot));
            for (int i = 0; i < 4; ++i)
                bytes[i] = uint8_t(value.vector[i]);
            return true;
        }
        // The mask's bits are written as one 32-bit integer at the start of the struct.
        case PlayerDataValueKind::kLayerMask:
            if (!IsValueTypeOf(slot, common.layerMask))
                return WrongKind(slot, value, path);
            *static_cast<int32_t*>(Address(slot)) = int32_t(value.number);
            return true;
        case PlayerDataValueKind::kCurve:
            return SetCurve(slot, value, path);
        case PlayerDataValueKind::kGradient:
            return SetGradient(slot, value, path);
        case PlayerDataValueKind::kIntArray:
        {
            // Only a real array passes here; a List of ints has another type kind and is refused,
            // unlike in the kinds that go through SequenceOf.
            ScriptingClass* element = slot.typeKind == kTypeArray ? scripting::GetClassOrElementClassFromType(
                                                                        scripting::GetClassType(slot.klass))
                                                                  : nullptr;
            if (element == nullptr || scripting::GetTypeKind(scripting::GetClassType(element)) != kTypeInt32)
                return WrongKind(slot, value, path);
            // No ints give an array of length 0, not a null field.
            ScriptingObject* array = scripting::NewManagedArray(element, value.ints.size());
            for (size_t i = 0; i < value.ints.size(); ++i)
                *static_cast<int32_t*>(scripting::ManagedArrayElementAddress(array, i, sizeof(int32_t))) = value.ints[i];
            scripting::SetManagedFieldReference(slot.owner, slot.offset, array);
            return true;
        }
        case PlayerDataValueKind::kFloatArray:
            // The null class tells SetFloatArray to expect plain floats as elements.
            return SetFloatArray(slot, value, path, nullptr, 1);
        case PlayerDataValueKind::kVector3Array:
            return SetFloatArray(slot, value, path, common.vector3, 3);
        case PlayerDataValueKind::kVector2Array:
            return SetFloatArray(slot, value, path, common.vector2, 2);
        case PlayerDataValueKind::kRecord:
        {
            // The field has to be of a class that is stored as nested data, and the value has to
            // carry exactly one record.
            if (slot.typeKind != kTypeClass || !IsEligibleNestedClass(slot.klass) || value.records.size() != 1)
                return WrongKind(slot, value, path);
            ScriptingObject* record = NewConstructed(slot.klass);
            if (record == nullptr)
                return Fail(path, "the constructor of " + slot.typeName + " failed");
            // The record is filled before it is stored, so a failure inside it leaves the outer
            // field with its old value.
            if (!SetFields(record, value.records[0], path + "."))
                return false;
            scripting::SetManagedFieldReference(slot.owner, slot.offset, record);
            return true;
        }
        case PlayerDataValueKind::kRecordList:
            return SetRecordList(slot, value, path);
        case PlayerDataValueKind::kReference:
            return SetReference(slot, value, path);
        case PlayerDataValueKind::kReferenceList:
            return SetReferenceList(slot, value, path);
        }
        // Reached only by a kind outside the enumeration.
        return WrongKind(slot, value, path);
    }

    // An array field, or a List whose items array the writer fills and
    // wraps in a new list.
    struct Sequence
    {
        // Tells StoreSequence how to store the finished array. The items field is set for lists
        // only, and a null element class means that the field is no sequence a writer can fill.
        bool isList;
        ScriptingField* items;
        ScriptingClass* arrayClass;
        ScriptingClass* element;
    };

    // Reduces both forms to an array class and its element class, so the writers can build an
    // array without caring which one the field is. For a List of floats the array class comes from
    // its items field, a float array, and the element is float.
    static Sequence SequenceOf(const FieldSlot& slot)
    {
        Sequence sequence;
        // A list's type kind can be either of the two, so IsGenericListClass makes the decision.
        sequence.isList = (slot.typeKind == kTypeGenericInstance || slot.typeKind == kTypeClass) &&
                          scripting::IsGenericListClass(slot.klass);
        sequence.items = sequence.isList ? scripting::GetListItemsField(slot.klass) : nullptr;
        sequence.arrayClass = sequence.isList ? (sequence.items != nullptr ? scripting::GetClassFromType(scripting::GetFieldType(sequence.items)) : nullptr)
                              : slot.typeKind == kTypeArray ? slot.klass
                                                            : nullptr;
        sequence.element = sequence.arrayClass != nullptr
                               ? scripting::GetClassOrElementClassFromType(scripting::GetClassType(sequence.arrayClass))
                               : nullptr;
        return sequence;
    }

    // Puts the filled array into the field, directly or inside a new list. It is called last, so
    // the field changes only once all elements have been made.
    bool StoreSequence(const FieldSlot& slot, const Sequence& sequence, ScriptingObject* array, size_t count, const std::string& path)
    {
        if (!sequence.isList)
        {
            scripting::SetManagedFieldReference(slot.owner, slot.offset, array);
            return true;
        }
        ScriptingObject* list = NewConstructed(slot.klass);
        // The list's own count of its elements. Replacing the items array does not change it: with
        // three items and a count of 0 the list would still look empty.
        ScriptingField* size = scripting::GetFieldByName(slot.klass, "_size");
        if (list == nullptr || size == nullptr)
            return Fail(path, "the list cannot be made");
        // The list is completed, array and count, before the owner's field refers to it.
        scripting::SetManagedFieldReference(list, scripting::GetFieldOffset(sequence.items), array);
        *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(list) + scripting::GetFieldOffset(size)) = int32_t(count);
        scripting::SetManagedFieldReference(slot.owner, slot.offset, list);
        return true;
    }

    // An array or list of floats (no element class given) or of a value
    // type of `width` floats, from keys taken `width` at a time.
    bool SetFloatArray(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path,
                       ScriptingClass* expected, int width)
    {
        const Sequence sequence = SequenceOf(slot);
        ScriptingClass* element = sequence.element;
        // With an expected class the element has to be exactly that class; without one it has to
        // be a float.
        const bool fits = element != nullptr &&
                          (expected != nullptr ? element == expected
                                               : scripting::GetTypeKind(scripting::GetClassType(element)) == kTypeSingle);
        if (!fits)
            return WrongKind(slot, value, path);
        // Seven numbers for a Vector3 array leave one over and fail; six make two elements.
        if (value.keys.size() % size_t(width) != 0)
            return Fail(path, "holds " + std::to_string(value.keys.size()) + " numbers, not a multiple of " + std::to_string(width));
        const size_t count = value.keys.size() / size_t(width);
        ScriptingObject* array = scripting::NewManagedArray(element, count);
        // Element i starts at number i * width: the second Vector3 takes numbers 3, 4 and 5.
        for (size_t i = 0; i < count; ++i)
        {
            float* at = static_cast<float*>(scripting::ManagedArrayElementAddress(array, i, sizeof(float) * size_t(width)));
            for (int k = 0; k < width; ++k)
                at[k] = value.keys[i * size_t(width) + size_t(k)];
        }
        return StoreSequence(slot, sequence, array, count, path);
    }

    // The caller pairs the class with its number of floats. Once the class has matched, the first
    // count floats of the value are copied over the struct as a block.
    bool SetFloats(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path, ScriptingClass* expected, int count)
    {
        if (!IsValueTypeOf(slot, expected))
            return WrongKind(slot, value, path);
        std::memcpy(Address(slot), value.vector, sizeof(float) * size_t(count));
        return true;
    }

    bool SetCurve(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        ScriptingClass* keyframe = FindEngineManagedClassByName("Keyframe");
        // The numbers come in pairs of time and value, so an odd count is refused, with the same
        // message as a wrong kind.
        if (slot.typeKind != kTypeClass || !IsEngineClass(slot.klass, "AnimationCurve") || keyframe == nullptr ||
            value.keys.size() % 2 != 0)
            return WrongKind(slot, value, path);
        const size_t count = value.keys.size() / 2;
        ScriptingObject* keys = scripting::NewManagedArray(keyframe, count);
        // The distance between keys is asked from the runtime, because a key may be larger than
        // the four floats set below.
        const size_t size = size_t(scripting::GetArrayClassElementSize(scripting::GetArrayClass(keyframe, 1)));
        for (size_t i = 0; i < count; ++i)
        {
            // time, value, in tangent, out tangent
            float* key = static_cast<float*>(scripting::ManagedArrayElementAddress(keys, i, size));
            // Numbers 0, 0, 1, 5 make two keys, value 0 at time 0 and value 5 at time 1. Both
            // tangents are 0, so the curve is level at each key and eases between them.
            key[0] = value.keys[i * 2];
            key[1] = value.keys[i * 2 + 1];
            key[2] = 0;
            key[3] = 0;
        }
        // No constructor has run yet at this point. The one with a single parameter is invoked
        // below on this object and receives the key array.
        ScriptingObject* curve = scripting::NewManagedObject(slot.klass);
        ScriptingInvocation construct(scripting::GetMethodByName(slot.klass, ".ctor", 1));
        if (curve == nullptr || construct.method == nullptr)
            return Fail(path, "the curve cannot be made");
        construct.object = curve;
        construct.Arguments().AddArray(keys);
        construct.Invoke();
        // The curve is stored only after its constructor has finished without an exception;
        // otherwise the field keeps its old value.
        if (construct.exception != nullptr)
            return Fail(path, "the curve's constructor threw");
        scripting::SetManagedFieldReference(slot.owner, slot.offset, curve);
        return true;
    }

    bool SetGradient(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        ScriptingClass* colorKey = FindEngineManagedClassByName("GradientColorKey");
        ScriptingClass* alphaKey = FindEngineManagedClassByName("GradientAlphaKey");
        // Colour keys take four numbers each and alpha keys two, so eight numbers in keys make two
        // colour keys. Other counts are refused before any array is made.
        if (slot.typeKind != kTypeClass || !IsEngineClass(slot.klass, "Gradient") || colorKey == nullptr || alphaKey == nullptr ||
            value.keys.size() % 4 != 0 || value.alphaKeys.size() % 2 != 0)
            return WrongKind(slot, value, path);
        ScriptingObject* colors = scripting::NewManagedArray(colorKey, value.keys.size() / 4);
        const size_t colorSize = size_t(scripting::GetArrayClassElementSize(scripting::GetArrayClass(colorKey, 1)));
        for (size_t i = 0; i < value.keys.size() / 4; ++i)
        {
            // colour r, g, b, a, then time
            float* key = static_cast<float*>(scripting::ManagedArrayElementAddress(colors, i, colorSize));
            key[0] = value.keys[i * 4];
            key[1] = value.keys[i * 4 + 1];
            key[2] = value.keys[i * 4 + 2];
            // The recipe gives r, g, b and time, with alpha kept in its own keys. So 1, 0, 0, 0.5
            // is stored as 1, 0, 0, 1, 0.5: a fixed alpha goes in between, and the time moves to
            // the fifth place.
            key[3] = 1;
            key[4] = value.keys[i * 4 + 3];
        }
        ScriptingObject* alphas = scripting::NewManagedArray(alphaKey, value.alphaKeys.size() / 2);
        const size_t alphaSize = size_t(scripting::GetArrayClassElementSize(scripting::GetArrayClass(alphaKey, 1)));
        for (size_t i = 0; i < value.alphaKeys.size() / 2; ++i)
        {
            // Alpha and time already have the order of the key's first two floats.
            float* key = static_cast<float*>(scripting::ManagedArrayElementAddress(alphas, i, alphaSize));
            key[0] = value.alphaKeys[i * 2];
            key[1] = value.alphaKeys[i * 2 + 1];
        }
        // Unlike the curve, the gradient is first built by its default constructor and then given
        // its keys by a method call.
        ScriptingObject* gradient = NewConstructed(slot.klass);
        ScriptingInvocation setKeys(scripting::GetMethodByName(slot.klass, "SetKeys", 2));
        if (gradient == nullptr || setKeys.method == nullptr)
            return Fail(path, "the gradient cannot be made");
        setKeys.object = gradient;
        // SetKeys is looked up by its number of parameters, and the arguments go in order: colours
        // first, then alphas.
        setKeys.Arguments().AddArray(colors);
        setKeys.Arguments().AddArray(alphas);
        setKeys.Invoke();
        if (setKeys.exception != nullptr)
            return Fail(path, "the gradient's keys were refused");
        scripting::SetManagedFieldReference(slot.owner, slot.offset, gradient);
        return true;
    }

    // An array of records or a List of them.
    bool SetRecordList(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        const Sequence sequence = SequenceOf(slot);
        ScriptingClass* element = sequence.element;
        // The element class has to be eligible as nested data, the same rule as for a single
        // record.
        if (element == nullptr || !IsEligibleNestedClass(element))
            return WrongKind(slot, value, path);
        // Created from the field's own array class, so the array fits the field or the list's
        // items without a conversion.
        ScriptingObject* array = scripting::NewManagedArrayOfClass(sequence.arrayClass, value.records.size());
        for (size_t i = 0; i < value.records.size(); ++i)
        {
            ScriptingObject* record = NewConstructed(element);
            // The index becomes part of the path: a bad field count in the third record of waves
            // is reported as "waves[2].count".
            const std::string at = path + "[" + std::to_string(i) + "]";
            if (record == nullptr)
                return Fail(at, "the constructor of " + std::string(scripting::GetClassName(element)) + " failed");
            if (!SetFields(record, value.records[i], at + "."))
                return false;
            // Each record is complete before it enters the array, and the array reaches the field
            // only after the last one.
            scripting::SetManagedArrayReference(array, i, record);
        }
        return StoreSequence(slot, sequence, array, value.records.size(), path);
    }

    bool SetReference(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        const CommonScriptingClasses& common = GetCommonScriptingClasses();
        // The field's class has to derive from the engine's object class; fields of other classes
        // are filled as records.
        if (slot.typeKind != kTypeClass || common.object == nullptr || !scripting::ClassHasParent(slot.klass, common.object))
            return WrongKind(slot, value, path);
        ScriptingObject* wrapper = ResolveWrapper(value.text, slot.klass, slot.typeName, path);
        // ResolveWrapper has already recorded the path and reason.
        if (wrapper == nullptr)
            return false;
        scripting::SetManagedFieldReference(slot.owner, slot.offset, wrapper);
        return true;
    }

    // The script object of a reference's target when it is of the class.
    ScriptingObject* ResolveWrapper(const std::string& text, ScriptingClass* klass, const std::string& typeName, const std::string& path)
    {
        std::string reason;
        // The resolver turns the text into an engine object, or returns null and explains why in
        // reason, which is passed on unchanged.
        Object* target = m_Resolve(text, reason);
        if (target == nullptr)
        {
            Fail(path, reason);
            return nullptr;
        }
        // A script is represented by its own instance, which carries the script's class; other
        // engine objects go through their managed wrapper.
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(target);
        ScriptingObject* wrapper = behaviour != nullptr ? behaviour->GetInstance() : GetManagedWrapper(target);
        // A target of a derived class is accepted. One of an unrelated class, or one without a
        // script object, is refused, since the field would then hold an object of the wrong type.
        if (wrapper == nullptr || !scripting::ClassHasParent(scripting::GetObjectClass(wrapper), klass))
        {
            Fail(path, "holds " + typeName + ", not " + text);
            return nullptr;
        }
        return wrapper;
    }

    // An array or a List of engine objects (clips, materials, components).
    bool SetReferenceList(const FieldSlot& slot, const PlayerDataValue& value, const std::string& path)
    {
        const CommonScriptingClasses& common = GetCommonScriptingClasses();
        const Sequence sequence = SequenceOf(slot);
        ScriptingClass* element = sequence.element;
        // The same rule as for a single reference, applied to the elements.
        if (element == nullptr || common.object == nullptr || !scripting::ClassHasParent(element, common.object))
            return WrongKind(slot, value, path);
        ScriptingObject* array = scripting::NewManagedArrayOfClass(sequence.arrayClass, value.texts.size());
        for (size_t i = 0; i < value.texts.size(); ++i)
        {
            // Each text is resolved on its own and reported with its index, as in "clips[1]". One
            // that fails ends the whole list, and the field keeps its old value.
            ScriptingObject* wrapper = ResolveWrapper(value.texts[i], element, scripting::GetClassName(element),
                                                      path + "[" + std::to_string(i) + "]");
            if (wrapper == nullptr)
                return false;
            scripting::SetManagedArrayReference(array, i, wrapper);
        }
        return StoreSequence(slot, sequence, array, value.texts.size(), path);
    }

    const PlayerDataReferenceResolver& m_Resolve;
    std::string& m_FailedField;
    std::string& m_Reason;
};
} // namespace

bool SetScriptFieldsByName(ScriptBehaviour& behaviour, const std::vector<PlayerDataField>& fields,
                           const PlayerDataReferenceResolver& resolve, std::string& failedField, std::string& reason)
{
    ScriptingObject* instance = behaviour.GetInstance();
    if (instance == nullptr)
    {
        // No single field is to blame here, so the first one is named, or an empty name is given
        // when there are none. Even an empty list fails without an instance.
        failedField = fields.empty() ? std::string() : fields.front().name;
        reason = "the script has no script object";
        return false;
    }
    FieldSetter setter(resolve, failedField, reason);
    // The empty prefix makes top-level paths plain field names.
    return setter.SetFields(instance, fields, "");
}
