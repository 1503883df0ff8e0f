#pragma once
// The built-in resources: the engine's own shaders, meshes, textures, fonts
// and skins stored in "Library/velmo default resources", found by class and
// name and loaded on first use. Main thread only.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

// One row of the engine's table of built-in resources.
struct BuiltinResourceDescription
{
    int64_t fileID; // local identifier in the resource file
    const char* name;
    ClassID classID;
};

class BuiltinResourceManager
{
public:
    struct Entry
    {
        const char* name; // not owned: the table's texts live for the process
        ClassID classID;
        int64_t fileID;
        InstanceID instanceID;
    };

    void SetResourcePath(const char* path) { m_Path = path; }
    // False until the list is filled: only a few names may be asked for.
    bool AreNamesUnrestricted() const { return m_NamesUnrestricted; }
    void SetNamesUnrestricted(bool unrestricted) { m_NamesUnrestricted = unrestricted; }

    // Ties (path, fileID) to an instance ID through the persistent manager
    // (nothing is loaded) and appends the entry; SortEntries afterwards.
    // Failures noted so far are forgotten.
    void RegisterResource(int64_t fileID, const char* name, ClassID classID);
    // By name (byte-wise), then class ID ascending.
    void SortEntries();
    // 0 when no entry has exactly this name and class.
    InstanceID FindInstanceID(ClassID classID, const char* name) const;
    // Destroys every entry's loaded object, then empties the list and the
    // record of reported failures.
    void UnloadAll();

    // GetBuiltinResource reports a (class, name) that fails once: true the
    // first time the pair is noted, false after.
    bool NoteFailure(ClassID classID, const char* name);
    bool HasFailed(ClassID classID, const char* name) const;

    size_t GetEntryCount() const { return m_Entries.size(); }
    const Entry& GetEntry(size_t index) const { return m_Entries[index]; }

private:
    dynamic_array<Entry, kMemResource> m_Entries;
    // Sorted by class, then name.
    dynamic_array<std::pair<ClassID, core_string>, kMemResource> m_Failures;
    const char* m_Path = "";
    bool m_NamesUnrestricted = false;
};

BuiltinResourceManager& GetBuiltinResourceManager();

// The engine's table of built-in resources, in registration order.
const BuiltinResourceDescription* GetBuiltinResourceTable(size_t* count);
// The file that holds them, as the table names it.
extern const char* const kBuiltinResourcesPath;

// Engine initialisation with graphics: sets the path, lifts the name
// restriction, registers the table and sorts it.
void InitializeBuiltinResources();

// The built-in object of that class (or a class derived from it) and name,
// loading it on first use. Null, with "The resource <name> could not be
// loaded from the resource file!", when it is missing or of another class;
// null without a message for most names while the list is not filled. Once
// it is filled a failure is reported and tried once: asked again, the pair
// answers only an object loaded meanwhile, quietly (a damaged resource file
// would otherwise log at every draw).
Object* GetBuiltinResource(ClassID classID, const char* name);
template<class T>
T* GetBuiltinResource(const char* name)
{
    return static_cast<T*>(GetBuiltinResource(T::kClassID, name));
}
