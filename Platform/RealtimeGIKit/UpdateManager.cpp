// Systems, probe sets and the update manager: commands run in order on the
// kit's worker (or at once when unthreaded); a solve is split by system over
// the engine's thread group.
#include <algorithm>
#include <cstring>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace Enlighten
{
// Reads the guid from the 16 bytes that start at the header's second element. Solve passes it to
// FindSystem to pick the system handed to this probe set's solve.
Geo::GeoGuid RadProbeSetCore::SystemGuid() const
{
    Geo::GeoGuid guid;
    std::memcpy(static_cast<void*>(&guid), &header[1], 16);
    return guid;
}

CpuSystem::CpuSystem(const RadSystemCore* core_, const InputWorkspace* input_, const PrecomputedVisibilityData* visibility_)
    : core(core_), input(input_), visibility(visibility_)
{
    if (core != nullptr)
        guid = core->guid;
    visibilityValid = visibility != nullptr;
}

CpuSystem::~CpuSystem()
{
    for (IGpuTexture*& texture : outputTextures)
    {
        if (texture != nullptr)
            texture->Release();
        texture = nullptr;
    }
}

IGpuTexture* CpuSystem::CreateOutputTexture(int32_t, int32_t)
{
    return nullptr;
}

BaseProbeSet::BaseProbeSet(const RadProbeSetCore* core_, const float*, int32_t, float* output_) : core(core_), output(output_)
{
    if (core != nullptr)
        guid = core->guid;
}

// Tasks are taken until the processor reports none left. The limiter is asked only after a task
// that returned true, so one task is attempted even if the limiter wants to stop from the start.
void RunWorkRecord(const WorkRecord& record)
{
    if (record.processor == nullptr)
        return;
    while (record.processor->ProcessTask(record.threadValue))
        if (record.limiter != nullptr && record.limiter->ShouldStop())
            break;
}

// The thread group decides the mode: with one, commands go to a worker thread; without one,
// Enqueue runs them on the caller's thread.
MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties) : m_Properties(properties)
{
    if (m_Properties.maxSolvesInFlight < 1)
        m_Properties.maxSolvesInFlight = 1;
    if (m_Properties.threadGroup != nullptr)
    {
        m_Properties.threadGroup->Start();
        m_ThreadGroupStarted = true;
        m_Running = true;
        m_Worker = std::thread([this]() { WorkerLoop(); });
    }
}

MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
{
    // The worker drains its queue before it ends, so systems and probe sets whose add was still
    // queued are in the lists by now and get deleted too.
    StopWorker();
    for (CpuSystem* system : m_Systems)
        delete system;
    for (BaseProbeSet* probeSet : m_ProbeSets)
        delete probeSet;
}

void MultithreadCpuUpdateManager::Release()
{
    delete this;
}

// The changes and solves below go through here, so with a worker they take effect in queue order
// and the lists need no lock of their own.
void MultithreadCpuUpdateManager::Enqueue(std::function<void()> command)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Running)
        {
            m_Queue.push_back(std::move(command));
            m_Wake.notify_one();
            return;
        }
    }
    command();
}

void MultithreadCpuUpdateManager::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        // Waking needs either work or a quit request. An empty queue after the wait therefore
        // means quit, and work still queued at that time is run first.
        m_Wake.wait(lock, [this]() { return m_Quit || !m_Queue.empty(); });
        if (m_Queue.empty())
            break;
        std::function<void()> command = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Covers the time when the command has left the queue but has not finished; without it
        // Flush could return in the middle of a solve.
        m_Busy = true;
        lock.unlock();
        command();
        lock.lock();
        m_Busy = false;
        if (m_Queue.empty())
            m_Idle.notify_all();
    }
    m_Idle.notify_all();
}

// Blocks until the queue is empty and no command is running; returns at once when there is no
// worker. A command must not call it on the worker, as it would wait for its own m_Busy to clear.
void MultithreadCpuUpdateManager::Flush()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Idle.wait(lock, [this]() { return !m_Running || (m_Queue.empty() && !m_Busy); });
}

void MultithreadCpuUpdateManager::StopWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Running)
            return;
        m_Quit = true;
        m_Wake.notify_all();
    }
    if (m_Worker.joinable())
        m_Worker.join();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = false;
    }
    if (m_ThreadGroupStarted)
    {
        // Stopped only after the join, as a last queued solve may still hand work to the group.
        m_Properties.threadGroup->Stop();
        m_ThreadGroupStarted = false;
    }
}

CpuSystem* MultithreadCpuUpdateManager::CreateSystemObject(const RadSystemCore* core, const InputWorkspace* input, const PrecomputedVisibilityData* visibility)
{
    return new CpuSystem(core, input, visibility);
}

CpuSystem* MultithreadCpuUpdateManager::AllocateSystem(const RadSystemCore* core, const InputWorkspace* input, const PrecomputedVisibilityData* visibility, int32_t)
{
    if (core == nullptr || input == nullptr)
        return nullptr;
    return CreateSystemObject(core, input, visibility);
}

// True means the system was accepted and now belongs to the manager, not that it is in the list
// yet: with a worker, that happens when the command runs.
bool MultithreadCpuUpdateManager::AddSystem(CpuSystem* system)
{
    if (system == nullptr)
        return false;
    Enqueue([this, system]() {
        auto same = [system](CpuSystem* s) { return s->guid == system->guid; };
        auto it = std::find_if(m_Systems.begin(), m_Systems.end(), same);
        if (it != m_Systems.end())
        {
            // Same guid: the old object is destroyed and the new one takes its slot, so guids stay
            // unique and the list order holds.
            delete *it;
            *it = system;
        }
        else
            m_Systems.push_back(system);
    });
    return true;
}

void MultithreadCpuUpdateManager::RemoveSystem(const Geo::GeoGuid& guid, int32_t)
{
    // The guid is captured by value because the caller's reference may be gone by the time the
    // worker runs this.
    Enqueue([this, guid]() {
        auto it = std::find_if(m_Systems.begin(), m_Systems.end(), [&](CpuSystem* s) { return s->guid == guid; });
        if (it == m_Systems.end())
            return;
        delete *it;
        m_Systems.erase(it);
    });
}

// The output buffer is not copied: the probe set keeps the pointer, so the buffer must stay valid
// as long as the set can be solved.
BaseProbeSet* MultithreadCpuUpdateManager::AllocateProbeSet(const RadProbeSetCore* core, const void*, const float* positions, int32_t stride, float* output)
{
    if (core == nullptr || output == nullptr)
        return nullptr;
    return new BaseProbeSet(core, positions, stride, output);
}

bool MultithreadCpuUpdateManager::AddProbeSet(BaseProbeSet* probeSet)
{
    if (probeSet == nullptr)
        return false;
    Enqueue([this, probeSet]() {
        auto it = std::find_if(m_ProbeSets.begin(), m_ProbeSets.end(), [&](BaseProbeSet* p) { return p->guid == probeSet->guid; });
        if (it != m_ProbeSets.end())
        {
            delete *it;
            *it = probeSet;
        }
        else
            m_ProbeSets.push_back(probeSet);
    });
    return true;
}

void MultithreadCpuUpdateManager::RemoveProbeSet(const Geo::GeoGuid& guid, int32_t)
{
    Enqueue([this, guid]() {
        auto it = std::find_if(m_ProbeSets.begin(), m_ProbeSets.end(), [&](BaseProbeSet* p) { return p->guid == guid; });
        if (it == m_ProbeSets.end())
            return;
        delete *it;
        m_ProbeSets.erase(it);
    });
}

void MultithreadCpuUpdateManager::SetWorkerProperties(const WorkerProperties& properties)
{
    Enqueue([this, properties]() { m_WorkerProperties = properties; });
}

void MultithreadCpuUpdateManager::IntegerCommand(int32_t command)
{
    // -1: full refresh; the next solve bounces from nothing.
    if (command != -1)
        return;
    Enqueue([this]() {
        for (CpuSystem* system : m_Systems)
            system->pointIrradiance.clear();
    });
}

// The values are copied before queueing, so the caller may reuse its buffer on return. A
// resolution outside 1 to 256, or null values, stores an entry of resolution 0, which replaces the
// earlier one and gives Solve no environment light.
void MultithreadCpuUpdateManager::UpdateEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* values)
{
    Environment environment;
    environment.guid = guid;
    environment.resolution = resolution > 0 && resolution <= 256 ? resolution : 0;
    if (values != nullptr && environment.resolution > 0)
        environment.values.assign(values, values + size_t(6) * resolution * resolution * 4);
    else
        environment.resolution = 0;
    Enqueue([this, environment]() {
        auto it = std::find_if(m_Environments.begin(), m_Environments.end(), [&](const Environment& e) { return e.guid == environment.guid; });
        if (it != m_Environments.end())
            *it = environment;
        else
            m_Environments.push_back(environment);
    });
}

void MultithreadCpuUpdateManager::RemoveEnvironment(const Geo::GeoGuid& guid)
{
    Enqueue([this, guid]() {
        m_Environments.erase(std::remove_if(m_Environments.begin(), m_Environments.end(), [&](const Environment& e) { return e.guid == guid; }),
                             m_Environments.end());
    });
}

void MultithreadCpuUpdateManager::EnvironmentFollowUp()
{
    // Environment changes reach every system at the next solve.
    Enqueue([]() {});
}

namespace
{
template <class Light> void Upsert(std::vector<Light>& lights, const Light& light)
{
    auto it = std::find_if(lights.begin(), lights.end(), [&](const Light& l) { return l.guid == light.guid; });
    if (it != lights.end())
        *it = light;
    else
        lights.push_back(light);
}

template <class Light> void EraseGuid(std::vector<Light>& lights, const Geo::GeoGuid& guid)
{
    lights.erase(std::remove_if(lights.begin(), lights.end(), [&](const Light& l) { return l.guid == guid; }), lights.end());
}
} // namespace

void MultithreadCpuUpdateManager::UpdateLight(const DirectionalLight& light)
{
    Enqueue([this, light]() { Upsert(m_Directional, light); });
}

void MultithreadCpuUpdateManager::UpdateLight(const PointLight& light)
{
    Enqueue([this, light]() { Upsert(m_Point, light); });
}

void MultithreadCpuUpdateManager::UpdateLight(const Spotlight& light)
{
    Enqueue([this, light]() { Upsert(m_Spot, light); });
}

void MultithreadCpuUpdateManager::RemoveLight(const Geo::GeoGuid& guid)
{
    Enqueue([this, guid]() {
        EraseGuid(m_Directional, guid);
        EraseGuid(m_Point, guid);
        EraseGuid(m_Spot, guid);
    });
}

// Capacity and the reported count are in floats, not bytes. The target and the counter are written
// when the command runs, so both must outlive it; Flush is a way to wait for that.
void MultithreadCpuUpdateManager::CopyInputLighting(const Geo::GeoGuid& guid, float* target, size_t capacity, std::atomic<size_t>* copiedFloats)
{
    Enqueue([this, guid, target, capacity, copiedFloats]() {
        CpuSystem* system = FindSystem(guid);
        // With room for 100 floats and 250 stored, 100 are copied; an unknown system or a null
        // target gives 0.
        size_t count = system != nullptr && target != nullptr ? std::min(capacity, system->pointIrradiance.size()) : 0;
        if (count != 0)
            std::memcpy(target, system->pointIrradiance.data(), count * sizeof(float));
        // Set after the copy, so a thread that sees the new count also sees the floats.
        if (copiedFloats != nullptr)
            *copiedFloats = count;
    });
}

CpuSystem* MultithreadCpuUpdateManager::FindSystem(const Geo::GeoGuid& guid)
{
    for (CpuSystem* system : m_Systems)
        if (system->guid == guid)
            return system;
    return nullptr;
}

BaseProbeSet* MultithreadCpuUpdateManager::FindProbeSet(const Geo::GeoGuid& guid)
{
    for (BaseProbeSet* probeSet : m_ProbeSets)
        if (probeSet->guid == guid)
            return probeSet;
    return nullptr;
}

void MultithreadCpuUpdateManager::Update()
{
    // Counted at the request, before the solve is queued, and lowered at the end of Solve, so the
    // number includes waiting solves.
    m_InFlight.fetch_add(1);
    Enqueue([this]() { Solve(); });
}

namespace
{
// Hands out items by an atomic index; each thread takes the next one.
class SolveTasks : public TaskProcessor
{
public:
    SolveTasks(size_t count, std::function<void(size_t)> run) : m_Count(count), m_Run(std::move(run)) {}
    bool ProcessTask(int64_t) override
    {
        // With 3 items and 2 threads, the indices 0, 1 and 2 are handed out once each; a thread
        // that draws 3 finds nothing and stops.
        size_t item = m_Next.fetch_add(1);
        if (item >= m_Count)
            return false;
        m_Run(item);
        return item + 1 < m_Count;
    }

private:
    size_t m_Count;
    std::function<void(size_t)> m_Run;
    std::atomic<size_t> m_Next{0};
};
} // namespace

void MultithreadCpuUpdateManager::Solve()
{
    const Environment* environment = m_Environments.empty() ? nullptr : &m_Environments.front();
    auto lightsFor = [&](const Geo::GeoGuid& wanted) {
        SolveLights lights;
        // These point into the manager's own lists, which hold still because the worker runs no
        // other command until the solve is over.
        lights.directional = m_Directional.data();
        lights.directionalCount = m_Directional.size();
        lights.point = m_Point.data();
        lights.pointCount = m_Point.size();
        lights.spot = m_Spot.data();
        lights.spotCount = m_Spot.size();
        lights.indirectScale = m_WorkerProperties.bounceEnabled ? m_WorkerProperties.indirectScale : 0.0f;
        const Environment* env = environment;
        for (const Environment& e : m_Environments)
            if (e.guid == wanted)
                env = &e;
        // The first environment is the fallback for a guid that matches none, but a matching entry
        // of resolution 0 still wins over it and means no environment light.
        if (env != nullptr && env->resolution > 0)
        {
            lights.environment = env->values.data();
            lights.environmentResolution = env->resolution;
        }
        return lights;
    };
    auto runAll = [&](size_t count, std::function<void(size_t)> run) {
        IThreadGroup* group = m_Properties.threadGroup;
        if (group == nullptr || group->GetNumThreads() <= 0)
        {
            for (size_t i = 0; i < count; ++i)
                run(i);
            return;
        }
        // Tasks and records live on this stack frame, so Execute must not return before the
        // threads are done with them. The records share one task object, whose atomic index splits
        // the work.
        SolveTasks tasks(count, std::move(run));
        std::vector<WorkRecord> records(size_t(group->GetNumThreads()));
        for (size_t i = 0; i < records.size(); ++i)
            records[i] = WorkRecord{&tasks, nullptr, int64_t(i)};
        group->Execute(records.data());
    };
    // Systems are solved as a batch before the probe sets, which are each given their system, or
    // null if it is not registered.
    runAll(m_Systems.size(), [&](size_t i) { SolveSystem(*m_Systems[i], lightsFor(m_Systems[i]->environment)); });
    runAll(m_ProbeSets.size(), [&](size_t i) {
        BaseProbeSet& probeSet = *m_ProbeSets[i];
        SolveProbeSet(probeSet, FindSystem(probeSet.core->SystemGuid()), lightsFor(probeSet.environment));
    });
    for (CpuSystem* system : m_Systems)
        if (system->pendingSolves > 0)
            system->pendingSolves.fetch_sub(1);
    m_SolveCount.fetch_add(1);
    m_InFlight.fetch_sub(1);
}
} // namespace Enlighten
