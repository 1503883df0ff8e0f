/*
 * Turns instance IDs into live objects and converts between IDs and file references. An ordinary
 * lookup tries the instance-ID map first and falls back to the installed persistence layer, which
 * may load the object. File references go through the serialization layer's default resolver
 * instead.
 */
#include "Runtime/BaseClasses/PPtr.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"

namespace
{
PersistentObjectServices* gPersistentServices = nullptr;
}

void SetPersistentObjectServices(PersistentObjectServices* services)
{
    gPersistentServices = services;
}

PersistentObjectServices* GetPersistentObjectServices()
{
    return gPersistentServices;
}

Object* DereferenceInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    if (Object* object = FindObjectInMap(id))
        return object;
    return LoadPersistentObject(id);
}

Object* LoadPersistentObject(InstanceID id)
{
    // Only positive IDs can be loaded: -12 gives null even while services are installed.
    if (id <= 0 || gPersistentServices == nullptr)
        return nullptr;
    return gPersistentServices->LoadPersistentObject(id);
}

Object* ResolveInstanceIDForRead(InstanceID id, bool onLoadingThread)
{
    if (!onLoadingThread)
        return DereferenceInstanceID(id);
    if (id == 0)
        return nullptr;
    if (gPersistentServices != nullptr)
        return gPersistentServices->ResolveInstanceIDOnLoadingThread(id);
    // DereferenceInstanceID takes no lock and may start a load, so the loading thread must not use
    // it. Without services all that is left is a map search, and that needs the lock.
    ObjectMapAutoLock lock;
    return FindObjectInMap(id);
}

const char* MakePPtrTypeName(const char* className)
{
    // One small block per referenced class, made once and never freed: type
    // trees keep pointers to these names.
    const size_t length = std::strlen(className) + sizeof("PPtr<>");
    // sizeof counted the terminator: for "Object" length is 6 + 7 = 13, the 12 characters of
    // PPtr<Object> plus the null.
    char* name = static_cast<char*>(VELMO_MALLOC(kMemPermanent, length));
    std::snprintf(name, length, "PPtr<%s>", className);
    return name;
}

InstanceID FileReferenceToInstanceID(int32_t fileID, int64_t pathID)
{
    PersistentReferenceResolver* resolver = GetDefaultReferenceResolver();
    return resolver != nullptr && pathID != 0 ? resolver->FileReferenceToInstanceID(fileID, pathID) : 0;
}

void InstanceIDToFileReference(InstanceID id, int32_t* fileID, int64_t* pathID)
{
    FileReference reference;
    PersistentReferenceResolver* resolver = GetDefaultReferenceResolver();
    if (resolver != nullptr && id != 0)
        reference = resolver->InstanceIDToFileReference(id);
    *fileID = reference.fileID;
    *pathID = reference.pathID;
}
