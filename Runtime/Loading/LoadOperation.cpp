/*
 * Feeds two single-producer queues from a batch read and drains them a slice at a time. Perform
 * has the persistent manager read the listed IDs, with OnObjectLoaded pushing an entry after each
 * suitable object, and then queues what is still in the loading table. CanIntegrate peeks an
 * entry, takes the table lock, pops the entry and leaves it to IntegrateLoadedObject to release
 * the lock. The queues carry IDs, not objects, so an entry whose object was integrated by another
 * path finds no record and is dropped.
 */
#include "Runtime/Loading/LoadOperation.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Threads/Clock.h"

namespace
{
// Truncation does not stretch a budget: with 2 ms left, a loop goes on at 1,999,999 ns (1) and
// stops at 2,000,000 ns (2). A budget of 0 integrates nothing.
int WholeMillisecondsSince(uint64_t startTicks)
{
    return static_cast<int>(TicksToNanoseconds(GetCurrentTicks() - startTicks) / 1000000u);
}

bool ProceduralMaterialsIdle()
{
    LoadingHooks& hooks = GetLoadingHooks();
    return hooks.proceduralMaterialsHaveWork == nullptr || !hooks.proceduralMaterialsHaveWork();
}
}

LoadOperation::LoadOperation(MemoryLabel label)
    : PreloadManagerOperation(label)
    , m_IDQueue(kIDQueueFirstBlock, label)
    , m_UploadQueue(kUploadQueueFirstBlock, label)
{
}

LoadOperation::~LoadOperation()
{
    m_IDQueue.FreeAll();
    m_UploadQueue.FreeAll();
}

void LoadOperation::OnObjectLoaded(Object& object, void* userData)
{
    LoadOperation& operation = *static_cast<LoadOperation*>(userData);
    const ClassID classID = object.GetClassID();
    LoadingHooks& hooks = GetLoadingHooks();
    UploadRecord upload = {nullptr, 0, object.GetInstanceID()};
    // An upload counts as pending only with both a command and a non-zero fence; otherwise the
    // texture falls through to the class test below.
    if (IsDerivedFrom(classID, kClassTexture2D) && hooks.getPendingTextureUpload != nullptr &&
        hooks.getPendingTextureUpload(object, &upload.command, &upload.fence) && upload.command != nullptr && upload.fence != 0)
    {
        operation.m_UploadQueue.Push(upload);
        operation.m_UploadIDs.push_back(upload.instanceID);
        return;
    }
    if (IsDerivedFrom(classID, kClassAnimationClip) || IsDerivedFrom(classID, kClassTexture) || IsDerivedFrom(classID, kClassMesh))
        operation.m_IDQueue.Push(object.GetInstanceID());
}

void LoadOperation::Perform()
{
    PersistentManager& manager = GetPersistentManager();
    LoadProgress progress;
    progress.output = &m_Progress;
    // Reading covers the first nine tenths: with 4 IDs, the second step stores 2 * 0.9 / 4 = 0.45.
    progress.scale = 0.9f;
    progress.total = static_cast<float>(m_InstanceIDs.size());
    progress.callbacks.push_back(std::make_pair(&LoadOperation::OnObjectLoaded, static_cast<void*>(this)));
    manager.LoadObjects(m_InstanceIDs.data(), m_InstanceIDs.size(), progress);
    // A texture still uploading must not reach the main thread through the ID
    // queue: it waits for its upload in the upload queue.
    std::sort(m_UploadIDs.begin(), m_UploadIDs.end());
    // This sweep also catches objects that were only referenced, and may queue an ID the callback
    // already pushed; the second pop then finds no record.
    manager.QueueLoadedObjectIDs(m_IDQueue, m_UploadIDs.data(), m_UploadIDs.size());
    dynamic_array<InstanceID, kMemManager> empty;
    m_InstanceIDs.swap(empty);
    dynamic_array<InstanceID, kMemManager> noUploads;
    m_UploadIDs.swap(noUploads);
    SetProgress(1.0f);
}

bool LoadOperation::CanIntegrate(int remainingMilliseconds)
{
    const uint64_t start = GetCurrentTicks();
    PersistentManager& manager = GetPersistentManager();
    InstanceID id = 0;
    while (WholeMillisecondsSince(start) < remainingMilliseconds && m_IDQueue.Peek(&id, sizeof(id)))
    {
        // Never wait for the loading thread: a busy table ends this frame's share.
        if (!manager.TryLockTable())
            return false;
        // Popped only once the lock is held, so a failed TryLockTable leaves the entry at the head
        // for the next call.
        m_IDQueue.Pop(sizeof(id));
        manager.IntegrateLoadedObject(id);
    }
    LoadingHooks& hooks = GetLoadingHooks();
    UploadRecord upload;
    while (WholeMillisecondsSince(start) < remainingMilliseconds && m_UploadQueue.Peek(&upload, sizeof(upload)))
    {
        // Uploads are taken in queue order: an unfinished one at the head holds back those behind
        // it, even finished ones.
        if (hooks.isUploadComplete != nullptr && !hooks.isUploadComplete(upload.command, upload.fence))
            return false;
        if (!manager.TryLockTable())
            return false;
        m_UploadQueue.Pop(sizeof(upload));
        manager.IntegrateLoadedObject(upload.instanceID);
    }
    return m_IDQueue.IsEmpty() && m_UploadQueue.IsEmpty() && ProceduralMaterialsIdle();
}

void LoadOperation::IntegrateMainThread()
{
    m_IDQueue.FreeAll();
    m_UploadQueue.FreeAll();
}

UnloadUnusedAssetsOperation::UnloadUnusedAssetsOperation(bool flag, MemoryLabel label)
    : PreloadManagerOperation(label)
    , m_Flag(flag)
{
}

void UnloadUnusedAssetsOperation::Perform()
{
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->CloseUnusedStreams();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    LoadingHooks& hooks = GetLoadingHooks();
    if (hooks.collectUnusedAssets != nullptr)
        hooks.collectUnusedAssets(m_Flag);
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation* QueueUnloadUnusedAssets(bool flag)
{
    UnloadUnusedAssetsOperation* operation = VELMO_NEW(UnloadUnusedAssetsOperation, kMemManager)(flag, kMemManager);
    GetPreloadManager().Enqueue(operation);
    return operation;
}
