#pragma once
// LoadOperation loads objects by instance ID on the loading thread and hands
// them to the main thread, which integrates a few at a time within its
// per-frame budget. Animation clips, textures and meshes are handed over as
// soon as they are read; a texture whose pixels are still uploading waits in
// the upload queue. UnloadUnusedAssetsOperation closes unused files on the
// loading thread, then collects unused assets on the main thread, keeping
// the loading thread idle until it has.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SingleProducerBlockQueue.h"

class LoadOperation : public PreloadManagerOperation
{
public:
    // An entry of the upload queue.
    struct UploadRecord
    {
        void* command;
        uint32_t fence;
        InstanceID instanceID;
    };
    enum : uint32_t
    {
        kIDQueueFirstBlock = 4096,
        kUploadQueueFirstBlock = 32768,
    };

    explicit LoadOperation(MemoryLabel label);
    ~LoadOperation() override;

    // The IDs to load; set before the operation is queued.
    dynamic_array<InstanceID, kMemManager>& GetInstanceIDs() { return m_InstanceIDs; }

    // Loading thread: reads the listed objects (progress up to 0.9) and queues
    // them for integration; progress 1 at the end.
    void Perform() override;
    // Main thread: integrates queued objects until the queues are empty or the
    // budget is spent; true once both are empty (and procedural materials
    // have no work). Never waits: a busy table lock ends the call.
    bool CanIntegrate(int remainingMilliseconds) override;
    // Frees the queues' blocks.
    void IntegrateMainThread() override;

    SingleProducerBlockQueue& GetIDQueue() { return m_IDQueue; }
    SingleProducerBlockQueue& GetUploadQueue() { return m_UploadQueue; }

    // The per-object callback (loading thread); userData is the operation.
    static void OnObjectLoaded(Object& object, void* userData);

protected:
    dynamic_array<InstanceID, kMemManager> m_InstanceIDs;
    // Textures handed to the upload queue during Perform (loading thread).
    dynamic_array<InstanceID, kMemManager> m_UploadIDs;
    SingleProducerBlockQueue m_IDQueue;
    SingleProducerBlockQueue m_UploadQueue;
};

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    UnloadUnusedAssetsOperation(bool flag, MemoryLabel label);

    // Closes the serialized files nothing needs any more.
    void Perform() override;
    // Collects unused assets with the flag; progress 1.
    void IntegrateMainThread() override;
    bool AllowParallelExecution() const override { return false; }

private:
    bool m_Flag;
};

// Creates the operation and queues it on the loading thread; the caller holds
// the creator's reference (and may release it at once).
UnloadUnusedAssetsOperation* QueueUnloadUnusedAssets(bool flag);
