#pragma once
// Cloning (the script-side instantiate): copies an object, or a game object
// with its whole hierarchy and all components, into new run-time objects.
// Game objects and transforms are copied field by field while the clones are
// produced; every other object goes through the serialization back ends
// (write into 256-byte memory blocks, read into the clone), and then its
// references are remapped: a reference to an object of the copied set points
// to that object's clone, any other reference stays as it is. Clones are
// named, then woken together (InitializeAfterLoad mode 4) once every one has
// its data. Main thread only.
#include <utility>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/RemapTransfer.h"

struct Quaternionf;
struct Vector3f;

// {source instance ID, clone instance ID}, sorted by source once filled.
typedef std::pair<InstanceID, InstanceID> ClonePair;
typedef dynamic_array<ClonePair, kMemTempAlloc> CloneTable;

// Maps a source object of the table to its clone; other IDs stay.
class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const CloneTable& table) : m_Table(table) {}
    InstanceID GenerateInstanceID(InstanceID instanceID, FieldMetaFlags flags) override;

private:
    const CloneTable& m_Table;
};

// The clone of a source ID in a sorted table, or 0.
InstanceID FindCloneInTable(const CloneTable& table, InstanceID sourceID);

// The clone named "<source name>(Clone)" and woken; null when nothing was cloned.
Object* InstantiateObject(Object& source);
// The same, with the root transform of the clone placed at a world position
// and rotation (a rect transform is initialised first).
Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation);
// The same, calling beforeAwake(clone, user) once the clone is named and
// placed but before any clone wakes (null: none).
typedef void (*CloneBeforeAwake)(Object& clone, void* user);
Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation,
                            CloneBeforeAwake beforeAwake, void* user);
// The clone of source with its data and remapped references; not yet named or woken.
Object* CloneObjects(Object& source, CloneTable& table);
// Produces every clone (under the object-map lock) and fills and sorts the table.
void CollectObjectsToClone(Object& source, CloneTable& table);
// Clears the clones' hide flags and wakes them together.
void AwakeClonedObjects(const CloneTable& table);
