/*
 * Lets native code read and resize a script's List<T> by reaching into its private fields. Reading
 * checks the list and fills a small view of it; resizing takes that view, replaces the backing
 * array if it is too short and updates both list and view. Field offsets are looked up by name and
 * cached per thread.
 */
#include "Runtime/ScriptHost/ScriptLists.h"

#include <cstring>

#include "Runtime/Scripting/ScriptingExceptions.h"

namespace
{
// Offsets from the start of the list object. They are set together or all stay -1, so testing one
// of them is enough.
struct ListFields
{
    int items = -1;
    int size = -1;
    int version = -1;
};

ListFields FindListFields(ScriptingClass* klass)
{
    ListFields fields;
    ScriptingField* items = scripting::GetFieldByName(klass, "_items");
    ScriptingField* size = scripting::GetFieldByName(klass, "_size");
    ScriptingField* version = scripting::GetFieldByName(klass, "_version");
    if (items != nullptr && size != nullptr && version != nullptr)
    {
        fields.items = scripting::GetFieldOffset(items);
        fields.size = scripting::GetFieldOffset(size);
        fields.version = scripting::GetFieldOffset(version);
    }
    return fields;
}

// The field offsets of one list class; the few list classes in use are
// looked up once each.
ListFields ListFieldsOf(ScriptingClass* klass)
{
    struct Entry
    {
        ScriptingClass* klass;
        ListFields fields;
    };
    // One cache per thread needs no lock. Slots fill from the front and a null class marks the
    // first free one; once eight classes are in, a ninth is looked up again on each call.
    thread_local Entry cache[8] = {};
    for (Entry& entry : cache)
    {
        if (entry.klass == klass)
            return entry.fields;
        if (entry.klass == nullptr)
        {
            entry.klass = klass;
            entry.fields = FindListFields(klass);
            return entry.fields;
        }
    }
    return FindListFields(klass);
}

int32_t ReadInt(ScriptingObject* object, int offset)
{
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + offset, sizeof(value));
    return value;
}

void WriteInt(ScriptingObject* object, int offset, int32_t value)
{
    std::memcpy(reinterpret_cast<char*>(object) + offset, &value, sizeof(value));
}
} // namespace

bool ReadScriptList(ScriptingObject* list, size_t elementSize, const char* name, ScriptList& out)
{
    // Cleared first, so after any failure the caller holds an empty view.
    out = ScriptList();
    if (list == nullptr)
    {
        RaiseArgumentException("The list %s cannot be null", name);
        return false;
    }
    ScriptingClass* klass = scripting::GetObjectClass(list);
    const ListFields fields = ListFieldsOf(klass);
    if (fields.items < 0)
    {
        RaiseArgumentException("The list %s is a %s, not a list", name, scripting::GetClassName(klass));
        return false;
    }
    ScriptingObject* items = nullptr;
    std::memcpy(&items, reinterpret_cast<const char*>(list) + fields.items, sizeof(items));
    // Compares sizes, not types: with an element size of 4, a list of int and a list of float both
    // pass.
    if (items == nullptr || size_t(scripting::GetArrayClassElementSize(scripting::GetObjectClass(items))) != elementSize)
    {
        RaiseArgumentException("The list %s does not hold elements of %d bytes", name, int(elementSize));
        return false;
    }
    const int32_t count = ReadInt(list, fields.size);
    const size_t capacity = scripting::GetManagedArrayLength(items);
    // The size field must fit the array: 5 elements in an array of 4 are refused, since native
    // code would read past its end.
    if (count < 0 || size_t(count) > capacity)
    {
        RaiseArgumentException("The list %s counts %d elements in an array of %d", name, int(count), int(capacity));
        return false;
    }
    out.list = list;
    out.items = items;
    out.count = uint32_t(count);
    return true;
}

void* ResizeScriptList(ScriptList& list, size_t count, size_t elementSize)
{
    const ListFields fields = ListFieldsOf(scripting::GetObjectClass(list.list));
    // An array of 8 is kept for a count of 5; a count of 12 gets a new array of 12.
    if (scripting::GetManagedArrayLength(list.items) < count)
    {
        // Made from the old array's class, so the element type stays the same. If this fails, the
        // list has not been touched.
        ScriptingObject* items = scripting::NewManagedArrayOfClass(scripting::GetObjectClass(list.items), count);
        if (items == nullptr)
            return nullptr;
        // A reference is stored through the scripting call, not copied as raw bytes like the
        // integers, so the garbage collector learns of it.
        scripting::SetManagedFieldReference(list.list, fields.items, items);
        list.items = items;
    }
    list.count = uint32_t(count);
    WriteInt(list.list, fields.size, int32_t(count));
    // List enumerators compare this counter, so a script that is looping over the list notices the
    // change.
    WriteInt(list.list, fields.version, ReadInt(list.list, fields.version) + 1);
    return scripting::ManagedArrayElementAddress(list.items, 0, elementSize);
}
