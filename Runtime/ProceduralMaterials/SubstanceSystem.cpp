/*
 * Runs packing and generation on one worker thread while the main thread keeps the materials and
 * textures. Requests gather in m_Requests until Update finds the worker idle and swaps them into
 * m_WorkerBatch; answers come back through m_Results, which a small lock guards. Both threads run
 * their batches through Execute. Finished outputs wait per material in m_Completed until Integrate
 * uploads them. Records are raw pointers owned by the message or list that holds them, and three
 * counters tell IsBusy whether work is left.
 */
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"

#include <algorithm>
#include <iterator>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/Thread.h"

namespace
{
SubstanceSystem* s_System = nullptr;
// Batches this large give their storage back after running.
constexpr size_t kKeptBatchCapacity = 33;
constexpr size_t kMaxIntegratedMaterials = 40;

// Messages carry instance IDs, not pointers, because a material can be destroyed while its message
// is on the way. The result is null for a missing object or one of another class.
ProceduralMaterial* LoadedMaterial(int instanceID)
{
    return dynamic_cast<ProceduralMaterial*>(FindObjectInMap(instanceID));
}
} // namespace

SubstanceSystem* GetSubstanceSystem()
{
    return s_System;
}

void CreateSubstanceSystem()
{
    if (s_System == nullptr)
        s_System = new SubstanceSystem();
}

void DestroySubstanceSystem()
{
    // Records freed by the destructor release their handles at once.
    SubstanceSystem* system = s_System;
    // Cleared first, so ~SubstanceLinkedData finds no system and its own unique_ptr frees the
    // runtime, rather than a message being posted into queues that are being torn down.
    s_System = nullptr;
    delete system;
}

SubstanceLinkedData::~SubstanceLinkedData()
{
    // Runs on whichever thread drops the last reference, which is why ReleaseRuntimeHandle checks
    // the thread.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->ReleaseRuntimeHandle(std::move(runtime));
}

ProceduralKit::Budget MakeSubstanceBudget(int mode, int processorCount, int level, bool generating)
{
    ProceduralKit::Budget budget;
    // Mode 2 takes half the processors but at least one: with 8 processors the first four entries
    // get 9 and the rest 1. Using sizeof as the entry count requires one-byte entries.
    const int fullCores = mode == 2 ? std::max(1, processorCount / 2) : mode == 1 ? 1 : int(sizeof(budget.cores));
    for (int core = 0; core < int(sizeof(budget.cores)); ++core)
        budget.cores[core] = core < fullCores ? 9 : 1;
    static const uint64_t kLevelBytes[] = {67108864, 134217728, 268435456, 0};
    // A level outside 0 to 3 depends on the state: 64 MiB while generating, 1 byte while idle. The
    // default idleLevel of 4 takes this path.
    if (level >= 0 && level <= 3)
        budget.bytes = kLevelBytes[level];
    else
        budget.bytes = generating ? kLevelBytes[0] : 1;
    return budget;
}

SubstanceSystem::SubstanceSystem()
{
    // The thread blocks on its semaphore first and touches no batch until Update has marked it
    // busy.
    m_Worker = std::thread([this] { WorkerLoop(); });
    // The kit needs no set-up here: generation is enabled at once.
    Post(m_Requests, SubstanceMessage{kSubstanceEnableGeneration});
}

SubstanceSystem::~SubstanceSystem()
{
    // Set before the signals so the worker sees it on waking. It may be waiting for an image, for
    // a batch or in a pause; each has to end, or the join would not return.
    m_Quit = true;
    m_Paused = false;
    m_ImageSemaphore.Signal();
    m_WorkerSemaphore.Signal();
    if (m_Worker.joinable())
        m_Worker.join();
    // Runs after the join, so no other thread uses the queues. Handlers null the record they
    // consume, so what is found here was not yet handled and is deleted once.
    auto freeRecords = [](std::vector<SubstanceMessage>& queue) {
        for (SubstanceMessage& message : queue)
            delete message.record;
        queue.clear();
    };
    freeRecords(m_Requests);
    freeRecords(m_WorkerBatch);
    freeRecords(m_Results);
    for (ProceduralMaterialData* record : m_PackList)
        delete record;
}

void SubstanceSystem::SetWorkerPaused(bool paused)
{
    // A pause holds the worker before its next batch; a batch already running goes on to its end.
    m_Paused = paused;
    if (!paused)
        m_WorkerSemaphore.Signal();
}

void SubstanceSystem::Post(std::vector<SubstanceMessage>& queue, SubstanceMessage&& message)
{
    // Counted before the message is stored and lowered after it has run, so IsBusy covers waiting
    // as well as running messages.
    ++m_PendingMessages;
    queue.push_back(std::move(message));
}

void SubstanceSystem::LockResultQueue()
{
    for (;;)
    {
        int expected = 0;
        // A wake-up does not hand over the lock; the loop has to win the exchange again. The
        // signal comes from Update after it has drained the queue, not from UnlockResultQueue.
        if (m_ResultLock.compare_exchange_strong(expected, 1))
            return;
        m_ResultWaiter = 1;
        m_WaiterSemaphore.WaitForSignal(1);
    }
}

void SubstanceSystem::UnlockResultQueue()
{
    m_ResultLock = 0;
}

void SubstanceSystem::PostToMainThread(SubstanceMessage&& message, bool lock)
{
    // Pass false just when the caller already holds the lock, as GenerateMaterial does. The lock
    // is not recursive, so taking it twice would block the worker on itself.
    if (lock)
        LockResultQueue();
    Post(m_Results, std::move(message));
    if (lock)
        UnlockResultQueue();
}

void SubstanceSystem::ReportError(const char* text, int materialID, uint32_t code)
{
    SubstanceMessage message{kSubstanceError};
    message.materialID = materialID;
    message.code = code;
    message.text = text != nullptr ? text : "";
    PostToMainThread(std::move(message), true);
}

void SubstanceSystem::ProcessMessages(std::vector<SubstanceMessage>& batch)
{
    for (size_t i = 0; i < batch.size(); ++i)
    {
        Execute(batch[i]);
        // Lowered after Execute, so follow-up messages or outputs are already counted and IsBusy
        // shows no false gap between two steps.
        --m_PendingMessages;
    }
    // Read before clear(), which sets the size to 0 but keeps the storage.
    const bool large = batch.size() >= kKeptBatchCapacity;
    batch.clear();
    if (large)
        batch.shrink_to_fit();
}

void SubstanceSystem::Execute(SubstanceMessage& message)
{
    // The queue a message was posted to decides which thread runs it. Handlers that take or delete
    // a record null the pointer, so the message no longer refers to it.
    switch (message.kind)
    {
        case kSubstanceRegisterHandle:
        {
            // A material gone while the worker had its record let go of its
            // link already: registering it would outlive the link.
            if (LoadedMaterial(message.materialID) == nullptr)
                break;
            // Dead entries go first: the map is keyed by address, and a new link allocated where
            // an old one stood would inherit its list of materials.
            for (auto it = m_Handles.begin(); it != m_Handles.end();)
                it = it->second.linked.expired() ? m_Handles.erase(it) : std::next(it);
            HandleRegistration& entry = m_Handles[message.handle.get()];
            entry.linked = message.handle;
            entry.materials.insert(message.materialID);
            break;
        }
        case kSubstanceFlushBudget:
            FlushHandleBudget(message.record);
            message.record = nullptr;
            break;
        case kSubstanceError:
        {
            ProceduralMaterial* material = LoadedMaterial(message.materialID);
            ErrorStringObjectFormat(material != nullptr ? message.materialID : 0, "%s Material(%s) Error Code (%u)", message.text.c_str(),
                                    material != nullptr ? material->GetName() : "INVALID", message.code);
            break;
        }
        case kSubstancePackQueued: PackQueuedMaterials(); break;
        case kSubstanceNothing: break;
        case kSubstanceEnableGeneration: m_GenerationEnabled = 1; break;
        case kSubstanceGenerate:
            GenerateMaterial(message.record);
            message.record = nullptr;
            break;
        case kSubstanceRequeueFlush:
            if (ProceduralMaterial* material = LoadedMaterial(message.materialID))
                QueueSubstance(*material, true);
            break;
        case kSubstanceAddToPackList:
            m_PackList.push_back(message.record);
            message.record = nullptr;
            break;
        case kSubstancePacked:
            // The packed data is applied before queueing, because QueueSubstance decides between
            // packing and generating by what the material's link holds.
            if (ProceduralMaterial* material = ApplyWorkerData(message.record))
                QueueSubstance(*material, false);
            message.record = nullptr;
            break;
        case kSubstanceReleaseHandle: message.runtime.reset(); break;
        case kSubstanceApplyRecord:
            ApplyWorkerData(message.record);
            message.record = nullptr;
            break;
        case kSubstanceOutput:
            m_Completed[message.materialID].emplace_back(message.textureID, std::move(message.output));
            // Takes over from the message count, which drops right after this handler, and keeps
            // the system busy until Integrate has dealt with the output.
            ++m_PendingOutputs;
            break;
        case kSubstanceWaitFence:
            if (HasMainThreadGfxDevice())
                GetGfxDevice().WaitOnCPUFence(message.fence);
            // Lowered without a device too, since Integrate counted the fence either way.
            --m_FencesInFlight;
            break;
        case kSubstanceNothingComputed:
            if (ProceduralMaterial* material = LoadedMaterial(message.materialID))
                material->AddPendingGeneration(-1);
            break;
        default: break;
    }
}

bool SubstanceSystem::IsBusy() const
{
    return m_PendingMessages.load() > 0 || m_PendingOutputs.load() > 0 || m_FencesInFlight.load() > 0;
}

void SubstanceSystem::WaitForCompletion()
{
    // Keeps Update from animating materials, which could queue new work while this loop waits for
    // the old to finish.
    m_Waiting = true;
    const bool main = IsMainThread();
    while (IsBusy())
    {
        if (main)
            Update(true);
        Thread::Sleep(0.001);
    }
    m_Waiting = false;
}

void SubstanceSystem::Update(bool skipAnimation, float gameTime)
{
    // Several requests collapse into one message, queued behind the records they belong to. Three
    // materials queued since the last update give three list entries and one packing run over
    // them.
    if (m_PackRequests.exchange(0) >= 1)
        Post(m_Requests, SubstanceMessage{kSubstancePackQueued});

    int expected = 0;
    // Tried once and not waited for: if the worker holds the lock, its results are picked up by a
    // later update and the frame does not stall.
    if (m_ResultLock.compare_exchange_strong(expected, 1))
    {
        std::vector<SubstanceMessage> results;
        // Swapped out under the lock and run after it is released, so the worker can post new
        // results while these are handled.
        results.swap(m_Results);
        UnlockResultQueue();
        int waiter = 1;
        if (m_ResultWaiter.compare_exchange_strong(waiter, 0))
            m_WaiterSemaphore.Signal();
        ProcessMessages(results);
    }

    int idle = 0;
    // m_WorkerBusy decides who owns m_WorkerBatch. It is 0 once the worker has emptied the batch,
    // so the swap leaves m_Requests empty; it is set to 1 before the signal, as the worker ignores
    // a wake-up without it.
    if (!m_Requests.empty() && m_WorkerBusy.compare_exchange_strong(idle, 1))
    {
        m_Requests.swap(m_WorkerBatch);
        m_WorkerSemaphore.Signal();
    }

    HandleImageInputRequest();

    if (!m_Waiting && !skipAnimation && ProceduralGameIsPlaying())
    {
        for (size_t i = 0; i < m_Animated.size();)
        {
            ProceduralMaterial* material = LoadedMaterial(m_Animated[i]);
            if (material == nullptr)
            {
                // The index stays put, since erasing moves the next entry into this slot.
                m_Animated.erase(m_Animated.begin() + std::ptrdiff_t(i));
                continue;
            }
            material->UpdateAnimation(gameTime);
            ++i;
        }
    }
    Integrate();
}

void SubstanceSystem::Integrate()
{
    // Limits the upload work of one call: with 100 finished materials, successive calls take 40,
    // 40 and 20.
    const size_t n = std::min(m_Completed.size(), kMaxIntegratedMaterials);
    for (size_t i = 0; i < n; ++i)
    {
        auto entry = m_Completed.begin();
        ProceduralMaterial* material = LoadedMaterial(entry->first);
        for (auto& [textureID, output] : entry->second)
        {
            if (material != nullptr)
                if (ProceduralTexture* texture = dynamic_cast<ProceduralTexture*>(FindObjectInMap(textureID)))
                    texture->UploadGeneratedOutput(output);
            // Lowered even when the material or texture is gone; otherwise IsBusy would stay true
            // and WaitForCompletion would not end.
            --m_PendingOutputs;
        }
        if (material != nullptr)
        {
            ProceduralMaterialData& data = material->GetData();
            // inFlight counts a packed record until its first results arrive. Clearing the flag
            // keeps later generations from lowering the count again.
            if ((data.flags & kProceduralPacked) != 0)
            {
                data.flags &= ~uint32_t(kProceduralPacked);
                if (data.linkedData != nullptr)
                    --data.linkedData->inFlight;
            }
            material->AddPendingGeneration(-1);
        }
        m_Completed.erase(entry);
    }
    // One fence follows the last waiting upload rather than each material. It is counted before it
    // is posted, and the worker waits on it, so the system stays busy until the device has caught
    // up.
    if (n >= 1 && m_PendingOutputs.load() == 0)
    {
        ++m_FencesInFlight;
        SubstanceMessage message{kSubstanceWaitFence};
        message.fence = HasMainThreadGfxDevice() ? GetGfxDevice().InsertCPUFence() : 0;
        Post(m_Requests, std::move(message));
    }
}

ProceduralMaterialData* SubstanceSystem::CopyRecord(const ProceduralMaterial& material) const
{
    // The worker gets its own copy, so the main thread can go on changing the material. The linked
    // and package data are shared pointers and stay common to both. The caller owns the returned
    // record.
    ProceduralMaterialData* record = new ProceduralMaterialData(material.GetData());
    const std::vector<InstanceID>& textures = material.GetTextures();
    // Looked up here because this runs before the record leaves for the worker; hasContent then
    // tells whether the texture existed at that moment.
    for (ProceduralTextureInfo& info : record->textureInfos)
        if (std::find(textures.begin(), textures.end(), info.textureInstanceID) != textures.end())
            info.hasContent = FindObjectInMap(info.textureInstanceID) != nullptr;
    return record;
}

bool SubstanceSystem::HasQueued(int kind, int materialID, const SubstanceLinkedData* linked) const
{
    // Looks at requests not yet handed over, so a material whose generation is already running can
    // be queued again. With a link given, materialID is ignored.
    for (const SubstanceMessage& message : m_Requests)
    {
        if (message.kind != kind || message.record == nullptr)
            continue;
        if (linked != nullptr ? message.record->linkedData.get() == linked : message.record->materialInstanceID == materialID)
            return true;
    }
    return false;
}

void SubstanceSystem::QueueSubstance(ProceduralMaterial& material, bool flush)
{
    if (material.IsBroken() || !material.CheckNotFrozen("QueueSubstance"))
        return;
    ProceduralMaterialData& data = material.GetData();
    if (data.linkedData != nullptr && data.linkedData->runtime != nullptr)
    {
        if (flush)
        {
            FreeHandleImages(data.linkedData.get());
            // The budget belongs to the link, so one waiting flush serves the materials that share
            // it.
            if (HasQueued(kSubstanceFlushBudget, 0, data.linkedData.get()))
                return;
            SubstanceMessage message{kSubstanceFlushBudget};
            message.record = CopyRecord(material);
            Post(m_Requests, std::move(message));
            return;
        }
        // The request merges into the waiting one, which will lower the pending count once, so
        // this one takes its share back now.
        if (HasQueued(kSubstanceGenerate, material.GetInstanceID(), nullptr))
        {
            material.AddPendingGeneration(-1);
            return;
        }
        SubstanceMessage message{kSubstanceGenerate};
        message.record = CopyRecord(material);
        Post(m_Requests, std::move(message));
        return;
    }
    const bool playing = ProceduralGameIsPlaying();
    // Set before QueueForPacking copies the record, because PackQueuedMaterials reads the flag
    // from that copy to decide whether to generate right after packing.
    if (playing && (data.loadingBehavior == 0 || data.loadingBehavior == 5))
        data.flags |= kProceduralGenerateAfterPacking;
    if (QueueForPacking(material) && !(playing && data.loadingBehavior == 3))
        material.AddPendingGeneration(-1);
}

bool SubstanceSystem::QueueForPacking(ProceduralMaterial& material)
{
    ProceduralMaterialData& data = material.GetData();
    if (data.IsBroken() || (data.linkedData != nullptr && data.linkedData->runtime != nullptr))
        return false;
    // True means a request for this material was already waiting. A new request, a broken material
    // and one that already has a runtime give false.
    if (HasQueued(kSubstanceAddToPackList, material.GetInstanceID(), nullptr))
        return true;
    SubstanceMessage message{kSubstanceAddToPackList};
    message.record = CopyRecord(material);
    Post(m_Requests, std::move(message));
    ++m_PackRequests;
    return false;
}

void SubstanceSystem::AddAnimatedMaterial(ProceduralMaterial& material)
{
    if ((material.GetData().flags & kProceduralAnimated) == 0)
        return;
    if (std::find(m_Animated.begin(), m_Animated.end(), material.GetInstanceID()) == m_Animated.end())
        m_Animated.push_back(material.GetInstanceID());
}

void SubstanceSystem::RemoveAnimatedMaterial(int instanceID)
{
    m_Animated.erase(std::remove(m_Animated.begin(), m_Animated.end(), instanceID), m_Animated.end());
}

SubstanceSystem::HandleRegistry::iterator SubstanceSystem::FindRegistration(const SubstanceLinkedData* handle)
{
    auto it = m_Handles.find(handle);
    // An expired entry counts as absent: its key is just an address that a newer link may now
    // occupy.
    if (it != m_Handles.end() && it->second.linked.expired())
    {
        m_Handles.erase(it);
        return m_Handles.end();
    }
    return it;
}

size_t SubstanceSystem::GetRegisteredHandleCount() const
{
    size_t count = 0;
    for (const auto& entry : m_Handles)
        count += entry.second.linked.expired() ? 0 : 1;
    return count;
}

void SubstanceSystem::UnregisterMaterial(const SubstanceLinkedData* handle, int instanceID)
{
    auto it = FindRegistration(handle);
    if (it != m_Handles.end())
    {
        it->second.materials.erase(instanceID);
        if (it->second.materials.empty())
            m_Handles.erase(it);
    }
}

void SubstanceSystem::FreeHandleImages(const SubstanceLinkedData* handle)
{
    auto it = FindRegistration(handle);
    if (it == m_Handles.end())
        return;
    // Assigning a new vector gives the memory back, where clear() would keep it. Empty pixels also
    // make FetchImageInputs ask for the image again.
    for (int id : it->second.materials)
        if (ProceduralMaterial* material = LoadedMaterial(id))
            for (ProceduralImageInput& image : material->GetData().imageInputs)
                image.pixels = std::vector<uint8_t>();
}

ProceduralMaterial* SubstanceSystem::ApplyWorkerData(ProceduralMaterialData* record)
{
    ProceduralMaterial* material = LoadedMaterial(record->materialInstanceID);
    if (material != nullptr)
        material->ApplyGenerationResult(*record);
    // Deleted whether or not the material still exists. This can drop the last reference to the
    // link and so lead into ReleaseRuntimeHandle.
    delete record;
    return material;
}

void SubstanceSystem::HandleImageInputRequest()
{
    int requested = 1;
    // The main thread's half of the exchange with FetchImageInputs. The worker stays blocked until
    // the signal below, so its record can be written here without a lock.
    if (!m_ImageRequested.compare_exchange_strong(requested, 0))
        return;
    ProceduralImageInput& destination = *m_ImageDestination;
    Texture* texture = dynamic_cast<Texture*>(DereferenceInstanceID(destination.textureInstanceID));
    bool read = false;
    if (texture != nullptr && texture->GetDataWidth() > 0 && texture->GetDataHeight() > 0)
    {
        destination.width = texture->GetDataWidth();
        destination.height = texture->GetDataHeight();
        // Four bytes a pixel: 256 by 128 takes 131072 bytes. The cast comes first so the product
        // is formed in size_t.
        destination.pixels.assign(size_t(destination.width) * destination.height * 4, 0);
        ImageReference image(destination.width, destination.height, destination.width * 4, kTexFormatRGBA32, destination.pixels.data());
        read = texture->ExtractImage(image, 2, true);
        if (read)
            image.FlipImageY();
    }
    if (!read)
    {
        ProceduralMaterial* material = LoadedMaterial(m_ImageMaterialID);
        const char* name = material != nullptr ? material->GetName() : "";
        if (texture != nullptr && (texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0))
            ErrorStringObjectFormat(texture->GetInstanceID(), "ProceduralMaterial(%s): Unexpected error (Texture input is not in RAM), try a reimport",
                                    name);
        else if (texture != nullptr)
            ErrorStringObjectFormat(texture->GetInstanceID(),
                                    "ProceduralMaterial(%s): Texture input is compressed in undecompressable format, you should switch it to RAW, then reimport the material",
                                    name);
        // An unreadable input is red, so the generation still runs.
        destination.width = destination.height = 1;
        destination.pixels = {255, 0, 0, 255};
    }
    // Reached on each path once a request was accepted; without it the worker would stay blocked.
    m_ImageSemaphore.Signal();
}

void SubstanceSystem::FetchImageInputs(ProceduralMaterialData& record)
{
    for (ProceduralImageInput& image : record.imageInputs)
    {
        // Images fetched earlier are reused. During shutdown nothing is requested, as the main
        // thread no longer answers.
        if (!image.pixels.empty() || m_Quit)
            continue;
        // The ID and destination are written before the flag, because the main thread reads them
        // as soon as it sees the flag set.
        m_ImageMaterialID = record.materialInstanceID;
        m_ImageDestination = &image;
        m_ImageRequested = 1;
        m_ImageSemaphore.WaitForSignal();
    }
    // Registers the material under its link so that FreeHandleImages can later find the pixels to
    // release.
    if (!record.imageInputs.empty() && record.linkedData != nullptr)
    {
        SubstanceMessage message{kSubstanceRegisterHandle};
        message.handle = record.linkedData;
        message.materialID = record.materialInstanceID;
        PostToMainThread(std::move(message), true);
    }
}

void SubstanceSystem::PackQueuedMaterials()
{
    if (!m_PackList.empty())
        PackSubstances(m_PackList);
    bool generateLater = false;
    int lastID = 0;
    const bool playing = ProceduralGameIsPlaying();
    for (ProceduralMaterialData* record : m_PackList)
    {
        // While playing, behaviours 0 and 5 stop after packing unless the flag asks for more:
        // behaviour 5 without it is just applied, with it the record goes back as packed and is
        // generated.
        const bool lazy = (record->flags & kProceduralGenerateAfterPacking) == 0 && playing &&
                          (record->loadingBehavior == 0 || record->loadingBehavior == 5);
        // Read before posting, since the main thread may delete the record as soon as it is in the
        // queue.
        lastID = record->materialInstanceID;
        SubstanceMessage message{record->IsBroken() || lazy ? kSubstanceApplyRecord : kSubstancePacked};
        if (message.kind == kSubstancePacked && record->loadingBehavior != 0 && record->loadingBehavior != 5)
            generateLater = true;
        message.record = record;
        PostToMainThread(std::move(message), true);
    }
    // Posted after the packed records, so the main thread queues their generations first and the
    // flush lands behind them.
    if (generateLater)
    {
        SubstanceMessage message{kSubstanceRequeueFlush};
        message.materialID = lastID;
        PostToMainThread(std::move(message), true);
    }
    // The records now belong to the posted messages; pointers left here would be deleted a second
    // time by the destructor.
    m_PackList.clear();
}

void SubstanceSystem::GenerateMaterial(ProceduralMaterialData* record)
{
    if (m_GenerationEnabled.load() == 0)
    {
        delete record;
        return;
    }
    m_CurrentRecord = record;
    FetchImageInputs(*record);
    ProceduralOutputs outputs;
    const bool computed = StartSubstanceComputation(*record, outputs);
    // Copied now because the record is given away below, before the outputs are posted.
    const int materialID = record->materialInstanceID;
    // Held over the whole group, so one drain receives the record and its outputs together, record
    // first. Integrate lowers the pending count once per material and would otherwise count a
    // split group twice.
    LockResultQueue();
    SubstanceMessage apply{kSubstanceApplyRecord};
    apply.record = record;
    PostToMainThread(std::move(apply), false);
    if (computed)
        for (auto& [textureID, output] : outputs)
        {
            SubstanceMessage message{kSubstanceOutput};
            message.materialID = materialID;
            message.textureID = textureID;
            message.output = std::move(output);
            PostToMainThread(std::move(message), false);
        }
    else
    {
        SubstanceMessage message{kSubstanceNothingComputed};
        message.materialID = materialID;
        PostToMainThread(std::move(message), false);
    }
    UnlockResultQueue();
    m_CurrentRecord = nullptr;
}

void SubstanceSystem::FlushHandleBudget(ProceduralMaterialData* record)
{
    if (record->linkedData != nullptr)
        SetMemoryBudget(*record->linkedData, false);
    delete record;
}

void SubstanceSystem::SetMemoryBudget(SubstanceLinkedData& linked, bool generating)
{
    if (linked.runtime == nullptr)
        return;
    const ProceduralKit::Budget budget =
        MakeSubstanceBudget(m_BudgetMode, GetProcessorCount(), generating ? linked.generatingLevel : linked.idleLevel, generating);
    if (!linked.runtime->SetBudget(budget))
        ErrorString("Failed to set substance memory budget");
    // Applied even if setting the budget failed; the two failures are reported separately.
    if (!linked.runtime->ApplyBudget())
        ErrorString("Failed to update substance memory budget");
}

void SubstanceSystem::AcquireGeneratingBudget(const std::shared_ptr<SubstanceLinkedData>& linked)
{
    // The holder is kept as a weak reference, so remembering it does not keep an unused link
    // alive.
    std::shared_ptr<SubstanceLinkedData> previous = m_BudgetHolder.lock();
    m_BudgetHolder.reset();
    // The former holder is lowered before the new one is raised, so two links do not keep a
    // generating budget together. With the default levels it drops from 64 MiB to 1 byte.
    if (previous != nullptr && previous->runtime != linked->runtime)
        SetMemoryBudget(*previous, false);
    SetMemoryBudget(*linked, true);
    m_BudgetHolder = linked;
}

void SubstanceSystem::ReleaseRuntimeHandle(std::unique_ptr<ProceduralKit::Runtime> handle)
{
    if (handle == nullptr)
        return;
    // The worker may be using the kit, so the handle joins the requests and is freed there. With
    // an idle worker it can go at once, as just the main thread's Update makes the worker busy; on
    // the worker itself it also goes at once.
    if (IsMainThread() && m_WorkerBusy.load() == 1)
    {
        SubstanceMessage message{kSubstanceReleaseHandle};
        message.runtime = std::move(handle);
        Post(m_Requests, std::move(message));
    }
    // Otherwise the handle goes out of scope here.
}

void SubstanceSystem::WorkerLoop()
{
    Thread::SetCurrentThreadName("SubstanceWorker");
    for (;;)
    {
        m_WorkerSemaphore.WaitForSignal();
        if (m_Quit)
            return;
        while (m_Paused && !m_Quit)
            m_WorkerSemaphore.WaitForSignal(10);
        // A signal can also come from SetWorkerPaused, so a wake-up alone does not mean that a
        // batch is ready.
        if (m_WorkerBusy.load() == 1)
        {
            ProcessMessages(m_WorkerBatch);
            // Cleared after ProcessMessages has emptied the batch, which hands the vector back to
            // Update for the next swap.
            m_WorkerBusy = 0;
        }
    }
}
