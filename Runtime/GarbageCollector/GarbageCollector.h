#pragma once
// Unloading of unused assets: a mark-and-sweep collection over the
// instance-ID map. Roots are the components of the open scenes, the global
// managers, objects with hide flag 32 (kHideDontUnloadUnused), what the
// root-collection callbacks mark (the scene manager marks every scene's
// managers) and, through the script host, what script objects still hold.
// Unreached objects are deleted in batches whose memory the
// "BatchDeleteObjects" thread frees. Main thread only, while the loading
// thread waits (the unload-unused-assets operation's integration).
#include <cstddef>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

class GarbageCollectorMarker;

// What the collection needs from the script host; installed by it. Without
// it, script behaviours are scanned through their serialized fields.
class UnusedAssetScriptServices
{
public:
    virtual ~UnusedAssetScriptServices() {}
    // Starts the script runtime's liveness pass: the native object of every
    // live script object is marked through the marker. capacity is the
    // number of objects the collection considers.
    virtual void BeginLivenessPass(GarbageCollectorMarker& marker, size_t capacity) = 0;
    // Marks what the script runtime's static fields reach.
    virtual void MarkStaticRoots(GarbageCollectorMarker& marker) = 0;
    // A script behaviour: its script asset, then what its script object and
    // the enumerators of its running coroutines reach.
    virtual void ScanScriptBehaviour(Object& behaviour, GarbageCollectorMarker& marker) = 0;
    virtual void EndLivenessPass() = 0;
    // The behaviour is about to be deleted: its script's disable and destroy
    // methods run.
    virtual void NotifyScriptBehaviourDestroyed(Object& behaviour) = 0;
};
void SetUnusedAssetScriptServices(UnusedAssetScriptServices* services); // not owned; null removes
UnusedAssetScriptServices* GetUnusedAssetScriptServices();

// What one collection did, as its console lines report it.
struct UnusedAssetsResult
{
    int loadedBefore = 0;
    int loadedAfter = 0;
    int unloaded = 0;          // objects handed to deletion
    bool deletionSkipped = false; // objects were loaded while marking
};

// The whole collection. When objects were loaded meanwhile, they are missing
// from the collection and could be in use: nothing is deleted this time (the
// error is logged) and the next collection tries again.
UnusedAssetsResult UnloadUnusedAssets(bool followScriptReferences);

// Deletes every listed object that is still alive, in batches of at most
// 256 (the memory is freed on the delete thread while it runs). A persistent
// object keeps its identity, so its file can load it again.
void BatchDeleteObjects(const InstanceID* ids, size_t count);

// Makes UnloadUnusedAssets loading's unused-asset collection hook.
void InstallUnusedAssetCollection();
