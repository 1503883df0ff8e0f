#pragma once
// The one procedural-material system: a worker thread that packs and
// generates, the message queues between it and the main thread, and the
// integration of finished outputs into their textures.
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/ProceduralMaterials/ProceduralGeneration.h"
#include "Runtime/Threads/Semaphore.h"

class ProceduralMaterial;

enum SubstanceMessageKind : int
{
    kSubstanceRegisterHandle = 0,
    kSubstanceFlushBudget = 1,
    kSubstanceError = 2,
    kSubstancePackQueued = 3,
    kSubstanceNothing = 4,
    kSubstanceEnableGeneration = 5,
    kSubstanceGenerate = 6,
    kSubstanceRequeueFlush = 7,
    kSubstanceAddToPackList = 8,
    kSubstancePacked = 9,
    kSubstanceReleaseHandle = 10,
    kSubstanceApplyRecord = 11,
    kSubstanceOutput = 12,
    kSubstanceWaitFence = 13,
    kSubstanceNothingComputed = 14,
};

struct SubstanceMessage
{
    explicit SubstanceMessage(int messageKind = kSubstanceNothing) : kind(messageKind) {}
    int kind;
    ProceduralMaterialData* record = nullptr;
    std::shared_ptr<SubstanceLinkedData> handle;
    int materialID = 0;
    int textureID = 0;
    uint32_t code = 0;
    uint32_t fence = 0;
    std::string text;
    ProceduralOutputData output;
    std::unique_ptr<ProceduralKit::Runtime> runtime; // a handle to release on the worker
};

// The kit's budget for a budget mode (0 every core fully, 1 the first core
// only, 2 the first half of the cores), a processor count and a level (0-3:
// 64, 128, 256 MB or no limit, anything else 1 byte). A generating budget
// never gets the 1-byte level.
ProceduralKit::Budget MakeSubstanceBudget(int mode, int processorCount, int level, bool generating);

class SubstanceSystem
{
public:
    SubstanceSystem();
    ~SubstanceSystem();

    // The game time drives the "$time" animation.
    void Update(bool skipAnimation = false, float gameTime = 0.0f);
    bool IsBusy() const;
    void WaitForCompletion();

    void QueueSubstance(ProceduralMaterial& material, bool flush);
    // True when a packing request of the material was already queued.
    bool QueueForPacking(ProceduralMaterial& material);
    void AddAnimatedMaterial(ProceduralMaterial& material);
    void RemoveAnimatedMaterial(int instanceID);
    void UnregisterMaterial(const SubstanceLinkedData* handle, int instanceID);
    void FreeHandleImages(const SubstanceLinkedData* handle);
    void ReportError(const char* text, int materialID, uint32_t code);
    // Worker side: the budget holder goes idle and this linked data gets the
    // generating budget, at the start of every computation.
    void AcquireGeneratingBudget(const std::shared_ptr<SubstanceLinkedData>& linked);
    void SetMemoryBudget(SubstanceLinkedData& linked, bool generating);
    // While the worker may be using the kit the release goes to it (message
    // 10); otherwise the handle is released at once.
    void ReleaseRuntimeHandle(std::unique_ptr<ProceduralKit::Runtime> handle);

    // Inspection for tests and the loaders.
    int GetPendingMessageCount() const { return m_PendingMessages.load(); }
    int GetPendingOutputCount() const { return m_PendingOutputs.load(); }
    int GetFencesInFlight() const { return m_FencesInFlight.load(); }
    bool IsWorkerIdle() const { return m_WorkerBusy.load() == 0; }
    size_t GetAnimatedMaterialCount() const { return m_Animated.size(); }
    size_t GetCompletedMaterialCount() const { return m_Completed.size(); }
    // Linked data (still there) with materials registered for their image inputs.
    size_t GetRegisteredHandleCount() const;
    const std::vector<SubstanceMessage>& GetRequestQueue() const { return m_Requests; }
    // Holds the worker at its next batch until released (tests of the queue).
    void SetWorkerPaused(bool paused);

private:
    void Post(std::vector<SubstanceMessage>& queue, SubstanceMessage&& message);
    void PostToMainThread(SubstanceMessage&& message, bool lock);
    void LockResultQueue();
    void UnlockResultQueue();
    void ProcessMessages(std::vector<SubstanceMessage>& batch);
    void Execute(SubstanceMessage& message);
    ProceduralMaterialData* CopyRecord(const ProceduralMaterial& material) const;
    bool HasQueued(int kind, int materialID, const SubstanceLinkedData* linked) const;
    ProceduralMaterial* ApplyWorkerData(ProceduralMaterialData* record);
    void Integrate();
    void HandleImageInputRequest();
    void FetchImageInputs(ProceduralMaterialData& record);
    void PackQueuedMaterials();
    void GenerateMaterial(ProceduralMaterialData* record);
    void FlushHandleBudget(ProceduralMaterialData* record);
    void WorkerLoop();

    std::thread m_Worker;
    Semaphore m_WorkerSemaphore;
    Semaphore m_WaiterSemaphore;
    Semaphore m_ImageSemaphore;
    std::atomic<bool> m_Quit{false};
    std::atomic<bool> m_Paused{false};
    std::atomic<int> m_PendingMessages{0};
    std::atomic<int> m_WorkerBusy{0};
    std::vector<SubstanceMessage> m_Requests;
    std::vector<SubstanceMessage> m_WorkerBatch;
    std::vector<SubstanceMessage> m_Results;
    std::atomic<int> m_ResultLock{0};
    std::atomic<int> m_ResultWaiter{0};
    std::atomic<int> m_PackRequests{0};
    std::vector<ProceduralMaterialData*> m_PackList;
    ProceduralMaterialData* m_CurrentRecord = nullptr;
    std::map<int, std::vector<std::pair<int, ProceduralOutputData>>> m_Completed;
    std::atomic<int> m_PendingOutputs{0};
    std::atomic<int> m_FencesInFlight{0};
    std::atomic<int> m_GenerationEnabled{0};
    // The image request the worker waits on.
    int m_ImageMaterialID = 0;
    ProceduralImageInput* m_ImageDestination = nullptr;
    std::atomic<int> m_ImageRequested{0};
    std::vector<int> m_Animated;
    bool m_Waiting = false;
    // The materials registered on a linked data, by its address. The entry
    // holds the linked data weakly: once it is gone the entry is dropped, so
    // a later linked data at the same address never inherits it.
    struct HandleRegistration
    {
        std::weak_ptr<SubstanceLinkedData> linked;
        std::set<int> materials;
    };
    typedef std::map<const SubstanceLinkedData*, HandleRegistration> HandleRegistry;
    HandleRegistry m_Handles;
    // The handle's entry, or end when it has none or only a gone linked data's.
    HandleRegistry::iterator FindRegistration(const SubstanceLinkedData* handle);
    // Worker only. Weak, so a holder released meanwhile is simply gone.
    std::weak_ptr<SubstanceLinkedData> m_BudgetHolder;
    // Half the cores: the main thread and the renderer keep the others.
    int m_BudgetMode = 2;
};

// Null when no system exists: every caller then does nothing.
SubstanceSystem* GetSubstanceSystem();
void CreateSubstanceSystem();
void DestroySubstanceSystem();
