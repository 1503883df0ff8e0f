#pragma once
// Script List<T> objects seen from native code: their backing array, size and
// version counter. Internal calls that read or fill caller-owned lists use
// these so a list keeps its array while it is long enough (no allocation for
// a steady size).
#include <cstddef>
#include <cstdint>

#include "Runtime/Scripting/ScriptingApi.h"

struct ScriptList
{
    ScriptingObject* list = nullptr;
    ScriptingObject* items = nullptr; // the backing array
    uint32_t count = 0;
};

// Reads a list whose elements are elementSize bytes. A null list, a list
// without the standard fields, elements of another size or a size past the
// array raise ArgumentException naming the list (name) and answer false.
bool ReadScriptList(ScriptingObject* list, size_t elementSize, const char* name, ScriptList& out);

// The first of count elements of a list read by ReadScriptList, after making
// room: a backing array shorter than count is replaced by a new one of exactly
// count elements (the old elements are not kept). The list's size becomes
// count and its version grows by one; the caller writes the elements. Null
// when the new array could not be made (an exception is pending).
void* ResizeScriptList(ScriptList& list, size_t count, size_t elementSize);

template<class T>
T* ScriptListElements(const ScriptList& list)
{
    return static_cast<T*>(scripting::ManagedArrayElementAddress(list.items, 0, sizeof(T)));
}
