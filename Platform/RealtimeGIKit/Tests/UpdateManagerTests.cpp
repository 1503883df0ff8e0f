/*
 * Drives the update manager from outside: systems are added, lights or an environment are sent,
 * and Update solves them. The first test runs the same steps with and without a thread group, and
 * uses Flush before reading so that queued work is done. The others leave the thread group unset
 * and read results straight after the call. The precomputed scene and the thread group are
 * declared before the manager, so they outlive it.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "Platform/RealtimeGIKit/Tests/KitTestScenes.h"

using namespace Enlighten;

namespace
{
// A thread group on plain threads, started and stopped by the manager.
class PlainThreadGroup : public IThreadGroup
{
public:
    explicit PlainThreadGroup(int n) : count(n) {}
    void Release() override {}
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    int32_t GetNumThreads() override { return count; }
    // Starts one thread per record and joins them all before returning, so the work is complete
    // when the caller continues. There must be at least count records. Each lambda holds its own
    // copy of its record.
    void Execute(WorkRecord* records) override
    {
        ++executes;
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([record = records[i]]() { RunWorkRecord(record); });
        for (std::thread& t : threads)
            t.join();
    }
    int count;
    // Atomic, so that calls coming from another thread can be counted.
    std::atomic<int> starts{0}, stops{0}, executes{0};
};

// Both systems use the same floor and differ only in guid, so they must solve to the same light.
// The data must stay alive while a manager still uses it.
struct TwoSystems
{
    std::vector<PrecomputeTriangle> triangles;
    PrecomputedSystem data[2];
    TwoSystems()
    {
        const float grey[3] = {0.5f, 0.5f, 0.5f}, uv[4] = {0, 0, 1, 1};
        kittest::AddFloor(triangles, 2, uv, grey);
        PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 8;
        PrecomputeSystem(Geo::GeoGuid{1, 1}, triangles, settings, data[0]);
        PrecomputeSystem(Geo::GeoGuid{2, 2}, triangles, settings, data[1]);
    }
    ~TwoSystems()
    {
        for (auto& d : data)
            d.Release();
    }
};

// Has the signature that SetParameter takes: the object found by guid, then the value to apply.
void SetEnvironmentGuid(BaseSystem& system, const Geo::GeoGuid& guid)
{
    system.environment = guid;
}

float SolvedIrradiance(MultithreadCpuUpdateManager& manager, const Geo::GeoGuid& guid)
{
    CpuSystem* system = manager.FindSystem(guid);
    // Reads the red of texel 27, which is column 3 of row 3 in the 8 x 8 output. A system that is
    // missing or unsolved gives -1, which cannot be confused with a dark result of 0.
    return system == nullptr || system->texelIrradiance.empty() ? -1.0f : system->texelIrradiance[3 * 27];
}
} // namespace

TEST(GIUpdateManager, ThreadedAndUnthreadedSolvesAgree)
{
    float results[2][2];
    for (int threaded = 0; threaded < 2; ++threaded)
    {
        TwoSystems scene;
        PlainThreadGroup group(2);
        UpdateManagerProperties properties;
        // Null makes the manager solve without a group; the rest of the steps are identical.
        properties.threadGroup = threaded ? &group : nullptr;
        {
            MultithreadCpuUpdateManager manager(properties);
            for (auto& d : scene.data)
                ASSERT_TRUE(manager.AddSystem(manager.AllocateSystem(d.core, d.input, d.visibility, 1)));
            DirectionalLight light{};
            light.guid = {3, 3};
            light.colour[0] = light.colour[1] = light.colour[2] = 2;
            light.direction[1] = -1;
            manager.UpdateLight(light);
            manager.Update();
            manager.Flush();
            EXPECT_EQ(manager.SolveCount(), 1);
            // The input lighting of the last solve, copied on the worker.
            std::vector<float> copy(4, -1.0f);
            // 99 is a count that neither copy should yield, so an untouched counter is told apart
            // from a reported 0. The counters and the buffer are written later, and must live
            // until the Flush below.
            std::atomic<size_t> copied{99}, unknown{99};
            manager.CopyInputLighting(scene.data[0].core->guid, copy.data(), copy.size(), &copied);
            manager.CopyInputLighting(Geo::GeoGuid{77, 77}, copy.data(), copy.size(), &unknown);
            manager.Flush();
            // The count is in floats and limited by the buffer: four floats are one RGB point and
            // the red of the next. The unknown guid must report 0 and leave the first copy in
            // place.
            EXPECT_EQ(copied.load(), 4u);
            EXPECT_EQ(unknown.load(), 0u);
            EXPECT_NEAR(copy[1], 2.0f, 1e-5f);
            EXPECT_NEAR(copy[3], 2.0f, 1e-5f); // the second point's red
            for (int s = 0; s < 2; ++s)
                results[threaded][s] = SolvedIrradiance(manager, scene.data[s].core->guid);
            // The light is taken away and the system solved again, and the result must be exactly
            // 0.
            manager.RemoveLight(light.guid);
            manager.Update();
            manager.Flush();
            EXPECT_EQ(SolvedIrradiance(manager, scene.data[0].core->guid), 0.0f);
            // Ends the work before the manager goes out of scope; the group's counters are read
            // after that.
            manager.StopWorker();
        }
        if (threaded)
        {
            EXPECT_EQ(group.starts, 1);
            EXPECT_EQ(group.stops, 1);
            EXPECT_EQ(group.executes, 4); // systems and probe sets, two solves
        }
    }
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_NEAR(results[0][s], 2.0f, 1e-5f);
        // The threaded result must match to the last bit, not just within a tolerance.
        EXPECT_EQ(results[0][s], results[1][s]);
    }
}

TEST(GIUpdateManager, CommandsForUnknownGuidsDoNothing)
{
    TwoSystems scene;
    UpdateManagerProperties properties;
    MultithreadCpuUpdateManager manager(properties);
    const auto& d = scene.data[0];
    ASSERT_TRUE(manager.AddSystem(manager.AllocateSystem(d.core, d.input, d.visibility, 1)));
    // No system has this guid. The one real system is examined next, to show that the command did
    // not land on it instead.
    manager.SetParameter<BaseSystem, Geo::GeoGuid>(Geo::GeoGuid{77, 77}, &SetEnvironmentGuid, Geo::GeoGuid{5, 5});
    manager.RemoveSystem(Geo::GeoGuid{77, 77}, 0);
    manager.RemoveProbeSet(Geo::GeoGuid{77, 77}, 0);
    CpuSystem* system = manager.FindSystem(d.core->guid);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->environment == Geo::GeoGuid{});
    manager.SetParameter<BaseSystem, Geo::GeoGuid>(d.core->guid, &SetEnvironmentGuid, Geo::GeoGuid{5, 5});
    // Read with no Update or Flush in between, so the command must have taken effect when
    // SetParameter returns.
    EXPECT_TRUE(system->environment == (Geo::GeoGuid{5, 5}));
    // A refused allocation gives null and AddSystem turns null into false, so the two calls can be
    // nested and checked once.
    EXPECT_EQ(manager.AllocateSystem(nullptr, d.input, d.visibility, 1), nullptr);
    EXPECT_FALSE(manager.AddSystem(nullptr));
}

TEST(GIUpdateManager, EnvironmentLightsSystemsByNormal)
{
    TwoSystems scene;
    UpdateManagerProperties properties;
    MultithreadCpuUpdateManager manager(properties);
    const auto& d = scene.data[0];
    manager.AddSystem(manager.AllocateSystem(d.core, d.input, d.visibility, 1));
    std::vector<float> env(6 * 4, 0.0f);
    // At resolution 1 each face is one texel of 4 floats, so the green of face 2 is float 2 * 4 +
    // 1 = 9.
    env[2 * 4 + 1] = 0.75f; // +Y face green
    manager.UpdateEnvironment(Geo::GeoGuid{4, 4}, 1, env.data());
    manager.EnvironmentFollowUp();
    manager.Update();
    CpuSystem* system = manager.FindSystem(d.core->guid);
    ASSERT_NE(system, nullptr);
    // The floor's normal points at the lit face, so it receives the full 0.75 in green and nothing
    // in red.
    EXPECT_NEAR(system->texelIrradiance[3 * 27 + 1], 0.75f, 1e-5f);
    EXPECT_EQ(system->texelIrradiance[3 * 27], 0.0f);
    manager.RemoveEnvironment(Geo::GeoGuid{4, 4});
    manager.Update();
    // The pointer found earlier is still good here, because the system itself was not removed. The
    // solve after the removal must clear the old light.
    EXPECT_EQ(system->texelIrradiance[3 * 27 + 1], 0.0f);
}
