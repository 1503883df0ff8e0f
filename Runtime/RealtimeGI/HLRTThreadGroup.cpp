/*
 * Runs one work record on each engine worker thread and waits until all are done. Start makes the
 * threads and their records, Execute wakes each thread through its own pair of semaphores, and
 * Stop wakes them one last time so that they see the quit flag. Execute and Stop must not overlap:
 * a worker told to quit leaves without signalling done.
 */
#include "Runtime/RealtimeGI/HLRTThreadGroup.h"

#include <atomic>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RealtimeGI/GIOutputTextures.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

// One worker's mailbox: Execute stores the work before it signals start, and the worker answers
// through done.
struct HLRTThreadGroup::PerThread
{
    Thread* thread = nullptr;
    std::atomic<Enlighten::WorkRecord*> work{nullptr};
    Semaphore start;
    Semaphore done;
};

HLRTThreadGroup::~HLRTThreadGroup()
{
    Stop();
}

void HLRTThreadGroup::Release()
{
    delete this;
}

void* HLRTThreadGroup::WorkerLoop(void* argument)
{
    PerThread* record = static_cast<PerThread*>(argument);
    Thread* self = record->thread;
    self->SetPriority(Thread::kBelowNormalPriority);
    PrintfConsole("  Thread -> id: %lx -> priority: %d \n", static_cast<unsigned long>(pthread_self()), self->GetPriority());
    while (!self->IsQuitSignaled())
    {
        record->start.WaitForSignal();
        if (self->IsQuitSignaled())
            break;
        Enlighten::WorkRecord* work = record->work.load();
        if (work != nullptr)
            Enlighten::RunWorkRecord(*work);
        // Cleared before done is signalled; cleared afterwards, it could wipe the work the next
        // Execute has already stored.
        record->work = nullptr;
        record->done.Signal();
    }
    return nullptr;
}

void HLRTThreadGroup::Start()
{
    // A second Start first ends the earlier threads, so none runs on without an owner.
    Stop();
    m_Threads.assign(size_t(m_ThreadCount), nullptr);
    m_Records.assign(size_t(m_ThreadCount), nullptr);
    for (int32_t i = 0; i < m_ThreadCount; ++i)
    {
        m_Threads[size_t(i)] = new Thread();
        m_Records[size_t(i)] = new PerThread();
    }
    PrintfConsole("Setting up %d worker threads for Enlighten.\n", GetNumThreads());
    for (int32_t i = 0; i < m_ThreadCount; ++i)
    {
        PerThread* record = m_Records[size_t(i)];
        record->work = nullptr;
        record->thread = m_Threads[size_t(i)];
        record->start.Reset();
        record->thread->SetName("EnlightenWorker");
        record->thread->Run(&WorkerLoop, record, 0, -1);
    }
}

void HLRTThreadGroup::Stop()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        Thread* thread = m_Threads[i];
        if (thread == nullptr)
            continue;
        // The quit flag goes up before the wake-up, or the worker could find it unset and wait on
        // start again.
        thread->SignalQuit();
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_Records[i] != nullptr)
            m_Records[i]->start.Signal();
        thread->WaitForExit(true);
        delete thread;
    }
    // Freed only after the threads have exited, because a worker reads its record until it leaves
    // the loop.
    for (PerThread* record : m_Records)
        delete record;
    m_Threads.clear();
    m_Records.clear();
}

void HLRTThreadGroup::Execute(Enlighten::WorkRecord* records)
{
    // The array must hold one entry per started thread; without started threads nothing runs and
    // the call returns at once.
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        m_Records[i]->done.Reset();
        m_Records[i]->work = &records[i];
        m_Records[i]->start.Signal();
    }
    for (PerThread* record : m_Records)
        record->done.WaitForSignal();
}

size_t HLRTThreadGroup::RunningThreads() const
{
    size_t running = 0;
    for (const Thread* thread : m_Threads)
        running += thread != nullptr && thread->IsRunning();
    return running;
}

Enlighten::CpuSystem* HLRTManager::CreateSystemObject(const Enlighten::RadSystemCore* core, const Enlighten::InputWorkspace* input,
                                                      const Enlighten::PrecomputedVisibilityData* visibility)
{
    return new AtlasedSystem(m_Atlases, core, input, visibility);
}
