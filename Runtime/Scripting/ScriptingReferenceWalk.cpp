/*
 * Walks the script heap with a stack of its own. Push marks an object as visited and queues it,
 * and Drain pops objects, reports the matching ones and pushes the references they hold. Where
 * those references lie is worked out once per class by AppendSlots and kept in two maps, one with
 * offsets from an object's start and one with offsets from a bare value's start. Both entry points
 * fill the stack and end with Drain, so it is empty between calls, while the visited set lives as
 * long as the walker.
 */
#include "Runtime/Scripting/ScriptingReferenceWalk.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/tokentype.h>

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
// Offsets (from the start of the object or value) of every reference a value
// of a class holds, embedded value types flattened into them.
typedef std::vector<int> ReferenceSlots;

// A generic instance may be a class or a struct, so the type kind alone does not decide and the
// class is asked. Primitives have kinds of their own and fail the first test, and enums are turned
// away because they hold only an integer. Use valueClass only after a true result, since it is
// also written for some types that are refused.
bool IsEmbeddedValueType(MonoType* type, MonoClass*& valueClass)
{
    const int kind = mono_type_get_type(type);
    if (kind != MONO_TYPE_VALUETYPE && kind != MONO_TYPE_GENERICINST)
        return false;
    valueClass = mono_class_from_mono_type(type);
    return valueClass != nullptr && mono_class_is_valuetype(valueClass) && !mono_class_is_enum(valueClass);
}

bool IsReference(MonoType* type)
{
    // Strings hold no references: not worth following.
    return mono_type_is_reference(type) && mono_type_get_type(type) != MONO_TYPE_STRING;
}

// The instance fields of klass and its bases at base + their offset; value
// types nest at most a few levels, a cycle cannot exist among them.
void AppendSlots(MonoClass* klass, int base, ReferenceSlots& out, int depth)
{
    // Bounds the recursion; references nested deeper than this would not be listed.
    if (depth > 32)
        return;
    // Mono lists only the fields a class declares itself, so the bases are visited one by one.
    for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k))
    {
        void* iterator = nullptr;
        while (MonoClassField* field = mono_class_get_fields(k, &iterator))
        {
            if ((mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC) != 0)
                continue;
            MonoType* type = mono_field_get_type(field);
            const int offset = base + static_cast<int>(mono_field_get_offset(field));
            MonoClass* valueClass = nullptr;
            // Mono reports a struct's field offsets as if it were boxed, the 16-byte header
            // included. A struct at offset 24 is therefore entered with base 24 - 16 = 8, and its
            // first field, reported at 16, lands at 8 + 16 = 24. The comparison with klass stops a
            // value type that declares a field of its own type from entering itself.
            if (IsReference(type))
                out.push_back(offset);
            else if (IsEmbeddedValueType(type, valueClass) && valueClass != klass)
                AppendSlots(valueClass, offset - kScriptObjectHeaderSize, out, depth + 1);
        }
        // The parents of a value type are runtime base classes that add no instance fields.
        if (mono_class_is_valuetype(k))
            break;
    }
}

// Open generic classes, and classes nested in one, have no statics to read.
bool IsOpenGeneric(MonoClass* klass)
{
    // A generic class has a backtick and its parameter count in its name. A class nested in one
    // may carry no such mark itself, so the enclosing classes are checked too.
    for (MonoClass* k = klass; k != nullptr; k = mono_class_get_nesting_type(k))
        if (std::strchr(mono_class_get_name(k), '`') != nullptr)
            return true;
    return false;
}

MonoObject* ReadReference(const char* address)
{
    return *reinterpret_cast<MonoObject* const*>(address);
}
} // namespace

// The state of one walker. ObjectSlots and ValueSlots hand out references into the maps, which
// stay valid when further classes are added because unordered_map does not move its elements.
struct ScriptingReferenceWalk::State
{
    MonoClass* reported;
    FoundFunction found;
    void* userData;
    // Objects are known by address, which identifies them only while nothing moves or is freed and
    // its memory reused.
    std::unordered_set<MonoObject*> visited;
    std::vector<MonoObject*> pending;
    std::unordered_map<MonoClass*, ReferenceSlots> objectSlots; // offsets from the object
    std::unordered_map<MonoClass*, ReferenceSlots> valueSlots;  // offsets from the value

    const ReferenceSlots& ObjectSlots(MonoClass* klass)
    {
        auto found = objectSlots.find(klass);
        if (found != objectSlots.end())
            return found->second;
        // The empty list is inserted first and filled in place, so a class without references is
        // remembered too.
        ReferenceSlots& slots = objectSlots[klass];
        AppendSlots(klass, 0, slots, 0);
        return slots;
    }
    const ReferenceSlots& ValueSlots(MonoClass* klass)
    {
        auto found = valueSlots.find(klass);
        if (found != valueSlots.end())
            return found->second;
        ReferenceSlots& slots = valueSlots[klass];
        // A bare value has no header before it, so the base of -16 cancels the 16 that Mono counts
        // in: a field reported at 16 gets slot 0.
        AppendSlots(klass, -kScriptObjectHeaderSize, slots, 0);
        return slots;
    }

    // Marks the object when it is queued, not when it is popped, so one referenced from many
    // places is queued once and a cycle ends at its first repeat.
    void Push(MonoObject* object)
    {
        if (object != nullptr && visited.insert(object).second)
            pending.push_back(object);
    }
    void PushSlots(const char* base, const ReferenceSlots& slots)
    {
        for (int offset : slots)
            Push(ReadReference(base + offset));
    }

    // The explicit stack means that a very long linked list costs heap memory here, not native
    // call depth.
    void Drain()
    {
        while (!pending.empty())
        {
            MonoObject* object = pending.back();
            pending.pop_back();
            MonoClass* klass = mono_object_get_class(object);
            // The last argument leaves interfaces out of the check, so the class itself and its
            // base classes count.
            if (reported != nullptr && mono_class_is_subclass_of(klass, reported, false))
                found(reinterpret_cast<ScriptingObject*>(object), userData);
            if (mono_class_get_rank(klass) > 0)
                ScanArray(reinterpret_cast<MonoArray*>(object), klass);
            else
                PushSlots(reinterpret_cast<const char*>(object), ObjectSlots(klass));
        }
    }

    // Reference elements are pushed directly, while struct elements are read in place through
    // their value slots. The length is the total over all dimensions, so arrays of higher rank are
    // covered by the same loops.
    void ScanArray(MonoArray* array, MonoClass* arrayClass)
    {
        MonoClass* element = mono_class_get_element_class(arrayClass);
        const uintptr_t length = mono_array_length(array);
        if (!mono_class_is_valuetype(element))
        {
            for (uintptr_t i = 0; i < length; ++i)
                Push(mono_array_get(array, MonoObject*, i));
            return;
        }
        if (mono_class_is_enum(element))
            return;
        const ReferenceSlots& slots = ValueSlots(element);
        // Arrays of numbers or of structs without references end here, with no element touched.
        if (slots.empty())
            return;
        const int size = mono_array_element_size(arrayClass);
        for (uintptr_t i = 0; i < length; ++i)
            PushSlots(mono_array_addr_with_size(array, size, i), slots);
    }
};

ScriptingReferenceWalk::ScriptingReferenceWalk(ScriptingClass* reportedClass, FoundFunction found, void* userData)
    : m_State(VELMO_NEW(State, kMemScriptManager)())
{
    m_State->reported = reinterpret_cast<MonoClass*>(reportedClass);
    m_State->found = found;
    m_State->userData = userData;
}

ScriptingReferenceWalk::~ScriptingReferenceWalk()
{
    VELMO_DELETE(m_State, kMemScriptManager);
}

void ScriptingReferenceWalk::WalkFrom(ScriptingObject* object)
{
    m_State->Push(reinterpret_cast<MonoObject*>(object));
    m_State->Drain();
}

void ScriptingReferenceWalk::WalkFromStaticFields(ScriptingImage* scriptImage)
{
    MonoImage* image = reinterpret_cast<MonoImage*>(scriptImage);
    MonoDomain* domain = mono_domain_get();
    if (image == nullptr || domain == nullptr)
        return;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    std::vector<char> buffer;
    for (int row = 2; row <= rows; ++row) // row 1 is the module's own type
    {
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
        if (klass == nullptr || IsOpenGeneric(klass))
            continue;
        MonoVTable* vtable = nullptr;
        void* iterator = nullptr;
        while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
        {
            const uint32_t flags = mono_field_get_flags(field);
            // Literals are constants kept in the metadata, with no static storage to read.
            if ((flags & MONO_FIELD_ATTR_STATIC) == 0 || (flags & MONO_FIELD_ATTR_LITERAL) != 0)
                continue;
            MonoType* type = mono_field_get_type(field);
            MonoClass* valueClass = nullptr;
            const bool reference = IsReference(type);
            if (!reference && !IsEmbeddedValueType(type, valueClass))
                continue;
            // The vtable is needed to reach the static storage. It is requested only once a static
            // worth reading turns up, and if it cannot be had, the rest of the class is given up.
            if (vtable == nullptr && (vtable = mono_class_vtable(domain, klass)) == nullptr)
                break;
            if (reference)
            {
                MonoObject* value = nullptr;
                mono_field_static_get_value(vtable, field, &value);
                m_State->Push(value);
            }
            else
            {
                const ReferenceSlots& slots = m_State->ValueSlots(valueClass);
                if (slots.empty())
                    continue;
                // The static's value is copied out without an object header, so the buffer needs
                // just the value size and the slots counted from the value apply.
                buffer.assign(static_cast<size_t>(mono_class_value_size(valueClass, nullptr)), 0);
                mono_field_static_get_value(vtable, field, buffer.data());
                m_State->PushSlots(buffer.data(), slots);
            }
        }
    }
    m_State->Drain();
}
