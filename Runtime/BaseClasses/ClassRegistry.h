#pragma once
// The class registry: one RegisteredClass record per engine class, the
// factories that produce objects by class ID, the per-class start-up and
// shutdown callbacks, and the derivation bit matrix.
//
// Registration and the matrix build run on the main thread during start-up;
// afterwards everything here is read-only and may be read from any thread
// without locking.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/BaseClasses/ClassDerivation.h"

typedef Object* (*ObjectFactory)(MemoryLabel label, ObjectCreationMode mode);
typedef void (*ClassCallback)();

struct RegisteredClass
{
    RegisteredClass* base;  // null for Object, or when the base was unknown at registration
    ObjectFactory factory;  // null when the class cannot be produced; abstract ones return null
    ClassID classID;
    const char* name;       // kept, not copied
    int32_t size;
    bool isAbstract;
};

// Returns the record; an already registered ID keeps its first record.
// baseClassID is -1 for Object. Register the base first: an unknown base
// leaves the record without a base.
RegisteredClass* RegisterClass(ClassID classID, ClassID baseClassID, const char* name, int32_t size,
                               ObjectFactory factory, bool isAbstract);
RegisteredClass* LookupClassRecord(ClassID classID);

const char* GetClassNameByID(ClassID classID);   // "" when unknown
ClassID FindClassIDByName(const char* name);       // exact, case-sensitive; -1 when unknown
ClassID GetBaseClassID(ClassID classID);           // 0 when the class has no base record

// Appends, in ascending class-ID order, every registered class deriving from
// baseClassID, itself included. Valid after InitializeAllClasses.
void FindAllDerivedClasses(ClassID baseClassID, dynamic_array<ClassID>& out, bool onlyNonAbstract);

// Producing objects. With instanceID 0 the object gets the next run-time ID;
// otherwise it takes the given one. The creation mode decides whether and
// how it enters the instance-ID map. Null for unknown, factory-less and
// abstract classes.
Object* ProduceObject(ClassID classID, InstanceID instanceID, MemoryLabel label, ObjectCreationMode mode);

// Stores the four callbacks (any may be null) of a class. A slot that already
// holds a callback is reported and then overwritten.
void RegisterClassCallbacks(ClassID classID, ClassCallback init, ClassCallback postInit,
                            ClassCallback graphicsInit, ClassCallback cleanup);

// Run the respective callbacks in ascending class-ID order. InitializeAllClasses
// also builds the derivation matrix; CleanupAllClasses also empties the
// callback table.
void InitializeAllClasses();
void PostInitializeAllClasses();
void InitializeAllClassesGraphics();
void CleanupAllClasses();

// Process-wide registry storage: created by the static initialisers together
// with the instance-ID map and freed by the static clean-ups.
void CreateClassRegistry();
void DestroyClassRegistry();

// Live objects whose header class derives from baseClassID, in map order, or
// ascending by instance ID when sorted. Reads the map without the lock.
void FindObjectsOfClassID(ClassID baseClassID, dynamic_array<InstanceID>& out, bool sorted);
void FindObjectsOfClassID(ClassID baseClassID, dynamic_array<Object*>& out, bool sorted);
