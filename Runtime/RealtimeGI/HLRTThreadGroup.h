#pragma once
// The kit's thread group on engine threads named "EnlightenWorker": execute
// hands each thread one work record and waits for all of them.
#include <cstdint>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

class Thread;
class Semaphore;

class HLRTThreadGroup : public Enlighten::IThreadGroup
{
public:
    explicit HLRTThreadGroup(int32_t threadCount) : m_ThreadCount(threadCount < 0 ? 0 : threadCount) {}
    ~HLRTThreadGroup() override;

    void Release() override;
    void Start() override;
    // Harmless when never started.
    void Stop() override;
    int32_t GetNumThreads() override { return m_ThreadCount; }
    void Execute(Enlighten::WorkRecord* records) override;

    size_t RunningThreads() const;
    const Thread* GetThread(size_t i) const { return i < m_Threads.size() ? m_Threads[i] : nullptr; }

private:
    struct PerThread;
    static void* WorkerLoop(void* record);

    int32_t m_ThreadCount;
    std::vector<Thread*> m_Threads;
    std::vector<PerThread*> m_Records;
};

class GIAtlasRegistry;

// The engine's update manager: the systems it allocates write into the
// registry's atlas textures.
class HLRTManager : public Enlighten::MultithreadCpuUpdateManager
{
public:
    HLRTManager(const Enlighten::UpdateManagerProperties& properties, GIAtlasRegistry& atlases)
        : Enlighten::MultithreadCpuUpdateManager(properties), m_Atlases(atlases)
    {
    }
    void Update() override { Enlighten::MultithreadCpuUpdateManager::Update(); }
    Enlighten::CpuSystem* CreateSystemObject(const Enlighten::RadSystemCore* core, const Enlighten::InputWorkspace* input,
                                             const Enlighten::PrecomputedVisibilityData* visibility) override;

private:
    GIAtlasRegistry& m_Atlases;
};
