/*
 * Runs one unused-asset collection from start to finish and times its phases. UnloadUnusedAssets
 * lets an UnusedAssetCollection find the live objects, map them and mark what is reached, then
 * takes the unmarked IDs, tells the script host about dying behaviours and passes the IDs to
 * BatchDeleteObjects. The live count of the instance-ID map is read before and after, both to
 * detect loading during the marking and to work out the result. The script host pointer is shared
 * by every collection and may be null.
 */
#include "Runtime/GarbageCollector/GarbageCollector.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GarbageCollector/UnusedAssetCollection.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Clock.h"

namespace
{
UnusedAssetScriptServices* gScriptServices = nullptr;

int LoadedObjectCount()
{
    InstanceIDMap* map = GetInstanceIDMap();
    // Without a map there are no objects, so the count is 0 and callers need no check.
    return map != nullptr ? static_cast<int>(map->GetLiveCount()) : 0;
}

double MillisecondsSince(uint64_t startTicks)
{
    return static_cast<double>(TicksToNanoseconds(GetCurrentTicks() - startTicks)) / 1e6;
}

void CollectUnusedAssetsHook(bool flag)
{
    UnloadUnusedAssets(flag);
}
}

void SetUnusedAssetScriptServices(UnusedAssetScriptServices* services)
{
    gScriptServices = services;
}

UnusedAssetScriptServices* GetUnusedAssetScriptServices()
{
    return gScriptServices;
}

void BatchDeleteObjects(const InstanceID* ids, size_t count)
{
    while (count > 0)
    {
        // 600 IDs give slices of 256, 256 and 88. The inner scope ends each batch before the next
        // one is built.
        const size_t n = count < size_t(DeleteBatch::kMaxObjects) ? count : size_t(DeleteBatch::kMaxObjects);
        {
            // One batch per slice of IDs; gone objects leave their slot empty.
            DeleteBatch batch(n);
            for (size_t i = 0; i < n; ++i)
            {
                if (Object* object = FindObjectInMap(ids[i]))
                    batch.AddUnloaded(*object);
            }
        }
        ids += n;
        count -= n;
    }
}

UnusedAssetsResult UnloadUnusedAssets(bool followScriptReferences)
{
    UnusedAssetsResult result;
    const uint64_t start = GetCurrentTicks();
    // Counted before the collection object exists, so that anything loaded from here on shows up
    // as a difference after marking.
    result.loadedBefore = LoadedObjectCount();

    UnusedAssetCollection collection(followScriptReferences);
    uint64_t phase = GetCurrentTicks();
    collection.FindLiveObjects();
    const double findMs = MillisecondsSince(phase);

    phase = GetCurrentTicks();
    collection.CreateObjectMapping();
    const double mappingMs = MillisecondsSince(phase);

    phase = GetCurrentTicks();
    collection.MarkObjects();
    const double markMs = MillisecondsSince(phase);

    // An object loaded meanwhile is not among the entries and could be
    // referenced by what is about to be deleted: delete nothing this time.
    double deleteMs = 0.0;
    if (LoadedObjectCount() != result.loadedBefore)
    {
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");
        result.deletionSkipped = true;
    }
    else
    {
        phase = GetCurrentTicks();
        dynamic_array<InstanceID, kMemGarbageCollector> ids;
        dynamic_array<InstanceID, kMemGarbageCollector> behaviours;
        collection.CollectUnmarked(ids, behaviours);
        if (UnusedAssetScriptServices* scripts = GetUnusedAssetScriptServices())
        {
            // All notifications come before the first deletion, so the scripts' methods run before
            // any object of this batch run is gone. Each ID is looked up again because a script
            // called earlier in the loop may have destroyed the object.
            for (InstanceID id : behaviours)
            {
                if (Object* behaviour = FindObjectInMap(id))
                    scripts->NotifyScriptBehaviourDestroyed(*behaviour);
            }
        }
        BatchDeleteObjects(ids.data(), ids.size());
        deleteMs = MillisecondsSince(phase);
    }

    result.loadedAfter = LoadedObjectCount();
    // With 610 objects before and 10 after, 600 were unloaded. After a skipped deletion the
    // difference would be zero or negative, such as 10 - 11 = -1, so 0 is reported instead.
    result.unloaded = result.deletionSkipped ? 0 : result.loadedBefore - result.loadedAfter;
    PrintfConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", result.unloaded,
                  result.loadedAfter);
    PrintfConsole("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n",
                  MillisecondsSince(start), findMs, mappingMs, markMs, deleteMs);
    return result;
}

void InstallUnusedAssetCollection()
{
    GetLoadingHooks().collectUnusedAssets = &CollectUnusedAssetsHook;
}
