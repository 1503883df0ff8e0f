/*
 * Keeps the class records, their names, the per-class callbacks and the derivation matrix in one
 * heap-allocated registry. Start-up first fills the callback table, then InitializeAllClasses runs
 * the init callbacks and turns the base links of the registered records into the bit matrix.
 * IsDerivedFrom reads that matrix through two globals, and the class and object searches here
 * depend on it. Object production looks up a record, calls its factory and then settles the new
 * object's ID and map entry.
 */
#include "Runtime/BaseClasses/ClassRegistry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"

// Borrowed from the registry's matrix, not owned. While the count is 0, IsDerivedFrom answers
// false for every pair and never touches the null pointer.
const uint32_t* gClassDerivationWords = nullptr;
int32_t gClassDerivationCount = 0;

namespace
{
// Orders names by their text. Comparing the pointers would miss an equal name held in another
// buffer.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct ClassCallbacks
{
    ClassCallback init;
    ClassCallback postInit;
    ClassCallback graphicsInit;
    ClassCallback cleanup;
};

struct ClassRegistryData
{
    // Each record is allocated on its own, so its address stays the same as the map grows. The
    // base links and the pointers handed to callers rely on this.
    core_map<ClassID, UniqueLabelledPtr<RegisteredClass>, kMemBaseObject> classes;
    // The keys are the callers' own strings, so a name must stay valid as long as the registry
    // does.
    core_map<const char*, ClassID, kMemBaseObject, CStringLess> names;
    // Indexed by class ID; IDs without callbacks hold four nulls.
    dynamic_array<ClassCallbacks, kMemBaseObject> callbacks;
    dynamic_array<uint32_t, kMemBaseObject> matrix;
};

ClassRegistryData* gRegistry = nullptr;

// Registration may come before the static initialiser in tools and tests;
// the registry is then made on first use, on the registering (main) thread.
ClassRegistryData& Registry()
{
    if (gRegistry == nullptr)
        CreateClassRegistry();
    return *gRegistry;
}

// Runs one kind of callback for all classes, chosen by member pointer. The size is checked anew
// each round, so an entry added at a higher ID still runs in this pass: the callback of class 9
// can add one for 18, but one added for 3 has missed its turn.
void RunCallbacks(ClassCallback ClassCallbacks::*which)
{
    if (gRegistry == nullptr)
        return;
    // A callback may register further callbacks and grow the table: re-read it.
    for (size_t i = 0; i < gRegistry->callbacks.size(); ++i)
    {
        ClassCallback callback = gRegistry->callbacks[i].*which;
        if (callback != nullptr)
            callback();
    }
}

void BuildDerivationMatrix()
{
    ClassRegistryData& registry = Registry();
    const uint32_t count = kClassIDLimit;
    // Rounds up to whole words: 327 * 327 = 106929 bits need 3342 words.
    const uint32_t wordCount = (count * count + 31) / 32;
    registry.matrix.assign(wordCount, 0u);
    // Taken again after every assign, which may move the storage.
    gClassDerivationWords = registry.matrix.data();
    gClassDerivationCount = static_cast<int32_t>(count);

    uint32_t* words = registry.matrix.data();
    for (const auto& derived : registry.classes)
    {
        if (static_cast<uint32_t>(derived.first) >= count)
            continue;
        for (const auto& base : registry.classes)
        {
            if (static_cast<uint32_t>(base.first) >= count)
                continue;
            // The walk starts at the class itself, so each class counts as derived from itself. It
            // ends at a record without a base.
            for (const RegisteredClass* walk = derived.second.Get(); walk != nullptr; walk = walk->base)
            {
                if (walk == base.second.Get())
                {
                    // Must match the formula in IsDerivedFrom. EditorExtension (18) from Object
                    // (0) gives bit 18 * 327 + 0 = 5886, which is word 183, bit 30.
                    const uint32_t bit = static_cast<uint32_t>(derived.first) * count + static_cast<uint32_t>(base.first);
                    words[bit >> 5] |= 1u << (bit & 31);
                    break;
                }
            }
        }
    }
}
}

void CreateClassRegistry()
{
    if (gRegistry != nullptr)
        return;
    gRegistry = VELMO_NEW(ClassRegistryData, kMemBaseObject)();
}

void DestroyClassRegistry()
{
    if (gRegistry == nullptr)
        return;
    VELMO_DELETE(gRegistry, kMemBaseObject);
    gRegistry = nullptr;
    // The matrix was freed with the registry, so the published pointer and count must go too.
    gClassDerivationWords = nullptr;
    gClassDerivationCount = 0;
}

RegisteredClass* RegisterClass(ClassID classID, ClassID baseClassID, const char* name, int32_t size,
                               ObjectFactory factory, bool isAbstract)
{
    VELMO_CHECK_OR_RETURN(classID >= 0 && classID < kClassIDLimit && name != nullptr, nullptr,
                          "RegisterClass: class ID %d (%s) is outside 0-%d", classID, name != nullptr ? name : "null",
                          kClassIDLimit - 1);
    ClassRegistryData& registry = Registry();
    // A repeated ID returns the first record and ignores the other arguments, even when they
    // differ.
    auto found = registry.classes.find(classID);
    if (found != registry.classes.end())
        return found->second.Get();

    UniqueLabelledPtr<RegisteredClass> owned = MakeUniqueLabelled<RegisteredClass>(kMemPermanent);
    RegisteredClass* record = owned.Get();
    // Resolved once, here. Registering the base later does not repair the link, and the matrix
    // would then lack this class's ancestors.
    record->base = baseClassID == kNoClassID ? nullptr : LookupClassRecord(baseClassID);
    record->factory = factory;
    record->classID = classID;
    record->name = name;
    record->size = size;
    record->isAbstract = isAbstract;
    registry.classes.emplace(classID, std::move(owned));
    // If two classes share a name, emplace keeps the first, so the name finds the earlier ID.
    registry.names.emplace(name, classID);
    return record;
}

RegisteredClass* LookupClassRecord(ClassID classID)
{
    if (gRegistry == nullptr)
        return nullptr;
    auto found = gRegistry->classes.find(classID);
    return found != gRegistry->classes.end() ? found->second.Get() : nullptr;
}

const char* GetClassNameByID(ClassID classID)
{
    const RegisteredClass* record = LookupClassRecord(classID);
    return record != nullptr ? record->name : "";
}

ClassID FindClassIDByName(const char* name)
{
    if (gRegistry == nullptr || name == nullptr)
        return kNoClassID;
    auto found = gRegistry->names.find(name);
    return found != gRegistry->names.end() ? found->second : kNoClassID;
}

ClassID GetBaseClassID(ClassID classID)
{
    const RegisteredClass* record = LookupClassRecord(classID);
    return record != nullptr && record->base != nullptr ? record->base->classID : kClassObject;
}

// Classes registered after the matrix was built are left out until InitializeAllClasses runs
// again. Entries already in out are kept.
void FindAllDerivedClasses(ClassID baseClassID, dynamic_array<ClassID>& out, bool onlyNonAbstract)
{
    if (gRegistry == nullptr)
        return;
    for (const auto& entry : gRegistry->classes)
    {
        if (IsDerivedFrom(entry.first, baseClassID) && !(onlyNonAbstract && entry.second->isAbstract))
            out.push_back(entry.first);
    }
}

Object* ProduceObject(ClassID classID, InstanceID instanceID, MemoryLabel label, ObjectCreationMode mode)
{
    const RegisteredClass* record = LookupClassRecord(classID);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    Object* object = record->factory(label, mode);
    if (object == nullptr)
        return nullptr;

    if (instanceID != 0)
    {
        // ID and class ID are written before the object enters the map, since a search through the
        // map reads the class from the object. In kCreateObjectFromNonMainThread mode neither
        // insert runs, and the object stays out of the map.
        object->SetInstanceIDInternal(instanceID);
        object->SetClassIDInternal(object->GetClassIDVirtual());
        if (mode == kCreateObjectDefault)
            InsertObjectLocked(object);
        else if (mode == kCreateObjectDefaultNoLock)
            InsertObject(object);
    }
    else if (mode == kCreateObjectDefaultNoLock)
    {
        // The caller already holds the object-map lock here, so the ID is drawn and registered
        // with the unlocked call.
        object->SetInstanceIDInternal(GetNextRuntimeInstanceID());
        RegisterObjectUnlocked(object);
    }
    else
    {
        Object::AssignRuntimeInstanceID(object);
    }
    return object;
}

void RegisterClassCallbacks(ClassID classID, ClassCallback init, ClassCallback postInit,
                            ClassCallback graphicsInit, ClassCallback cleanup)
{
    VELMO_CHECK_OR_RETURN_VOID(classID >= 0 && classID < kClassIDLimit, "RegisterClassCallbacks: class ID %d is outside 0-%d",
                               classID, kClassIDLimit - 1);
    ClassRegistryData& registry = Registry();
    // The table grows only as far as needed: class 130 needs 131 entries. The slot reference is
    // taken after the resize, which may move the entries.
    if (registry.callbacks.size() < static_cast<size_t>(classID) + 1)
        registry.callbacks.resize(static_cast<size_t>(classID) + 1, ClassCallbacks{});
    ClassCallbacks& slot = registry.callbacks[classID];
    // Four null callbacks look the same as a free slot, so registering over them reports nothing.
    if (slot.init != nullptr || slot.postInit != nullptr || slot.graphicsInit != nullptr || slot.cleanup != nullptr)
    {
        ErrorStringFormat("ClassID: %d is already registered. ClassID's have to be unique", classID);
    }
    slot = ClassCallbacks{init, postInit, graphicsInit, cleanup};
}

void InitializeAllClasses()
{
    RunCallbacks(&ClassCallbacks::init);
    // Has to follow the init callbacks, because the matrix covers only the classes registered by
    // then.
    BuildDerivationMatrix();
}

void PostInitializeAllClasses()
{
    RunCallbacks(&ClassCallbacks::postInit);
}

void InitializeAllClassesGraphics()
{
    RunCallbacks(&ClassCallbacks::graphicsInit);
}

void CleanupAllClasses()
{
    // The callbacks run before their table is emptied. Records, names and the matrix stay usable
    // until DestroyClassRegistry.
    RunCallbacks(&ClassCallbacks::cleanup);
    if (gRegistry != nullptr)
    {
        gRegistry->callbacks.clear();
        gRegistry->callbacks.shrink_to_fit();
    }
}

namespace
{
// Shared by both searches; pick chooses whether the ID or the object is returned. Matches are
// first gathered with their IDs, so objects can be sorted by ID without being read again.
template<class Output>
void CollectObjectsOfClass(ClassID baseClassID, dynamic_array<Output>& out, bool sorted, Output (*pick)(InstanceID, Object*))
{
    InstanceIDMap* map = GetInstanceIDMap();
    if (map == nullptr)
        return;
    dynamic_array<std::pair<InstanceID, Output>, kMemTempAlloc> found;
    map->ForEach([&](InstanceID id, Object* object) {
        if (object != nullptr && IsDerivedFrom(object->GetClassID(), baseClassID))
            found.emplace_back(id, pick(id, object));
    });
    // IDs are signed, so negative ones come first. Only the new matches are sorted, not what out
    // already held.
    if (sorted)
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.reserve(out.size() + found.size());
    for (const auto& entry : found)
        out.push_back(entry.second);
}
}

void FindObjectsOfClassID(ClassID baseClassID, dynamic_array<InstanceID>& out, bool sorted)
{
    // The output type is spelled out because a lambda converts to the pick function pointer only
    // when that type is already known.
    CollectObjectsOfClass<InstanceID>(baseClassID, out, sorted, [](InstanceID id, Object*) { return id; });
}

void FindObjectsOfClassID(ClassID baseClassID, dynamic_array<Object*>& out, bool sorted)
{
    CollectObjectsOfClass<Object*>(baseClassID, out, sorted, [](InstanceID, Object* object) { return object; });
}
