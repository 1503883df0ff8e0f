#pragma once
// What the object model needs from the persistence layer: loading an object
// behind a persistent reference, and forgetting objects. The persistent
// manager implements it and installs itself; while none is installed,
// persistent references resolve only to objects already in memory.
// (File references are translated by the serialization layer's
// PersistentReferenceResolver.)
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class PersistentObjectServices
{
public:
    virtual ~PersistentObjectServices() {}

    // Loads the object of a known persistent ID from its file; null when it
    // cannot (unknown ID, missing file, refused recursive load).
    virtual Object* LoadPersistentObject(InstanceID id) = 0;
    // An object the loading thread has read but not yet integrated, or null.
    // Never starts a load.
    virtual Object* FindReadButNotIntegrated(InstanceID id) = 0;
    // The loading thread's lookup: the map under the object-map lock, else a
    // read but not integrated object, else the object read now and kept for
    // integration.
    virtual Object* ResolveInstanceIDOnLoadingThread(InstanceID id) = 0;
    // The ID's file is known and the class stored there can be produced.
    virtual bool IsInstanceIDLoadable(InstanceID id) = 0;

    // Makes the object's ID unknown to its file; recordUnload remembers that
    // the object was unloaded so it is not reloaded implicitly.
    virtual void MakeObjectUnpersistent(InstanceID id, bool recordUnload) = 0;

    // The instance ID of an object in a file by its local identifier,
    // creating the identity when needed.
    virtual InstanceID GetInstanceIDFromPathAndLocalID(const char* path, int64_t localID) = 0;
    // Raises the positive ID counter to floor when it is still below it.
    virtual void RaisePersistentInstanceIDFloor(InstanceID floor) = 0;
    // Loads the preload list of preloadData in list order, then every other
    // object of the file.
    virtual LoadFileResult LoadPreloadDataAndRemainingObjects(Object* preloadData, const char* path) = 0;
};

// Installs (or, with null, removes) the persistence layer. Not owned.
void SetPersistentObjectServices(PersistentObjectServices* services);
PersistentObjectServices* GetPersistentObjectServices();
