/*
 * Checks how the physics module starts, reports failures, shuts down and rebuilds its scene, and
 * how its error stream and job dispatcher treat the kit. The start-up fixture puts recorders in
 * the table of kit calls before physics starts; they add a text to a shared list, and those for
 * the creation steps then call the real kit unless a flag tells them to fail. The tests compare
 * that list with the expected order and look at the objects start-up left behind. The remaining
 * tests use the plain world fixture, without the recorders.
 */
#include <atomic>
#include <latch>
#include <string>
#include <vector>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
// The recorders are free functions with no object behind them, so the list and the two flags live
// at file scope and outlast a single test.
std::vector<std::string> s_Calls;
bool s_FailFoundation = false;
bool s_FailExtensions = false;

kit::Foundation* RecordFoundation(uint32_t v, kit::AllocatorCallback& a, kit::ErrorCallback& e)
{
    s_Calls.push_back("foundation");
    // The call is noted before it can fail, so a failed attempt still shows in the list.
    return s_FailFoundation ? nullptr : kit::CreateFoundation(v, a, e);
}
kit::Physics* RecordPhysics(uint32_t v, kit::Foundation& f, const kit::TolerancesScale& s, bool t)
{
    s_Calls.push_back("physics");
    return kit::CreatePhysics(v, f, s, t);
}
bool RecordExtensions(kit::Physics& p)
{
    s_Calls.push_back("extensions");
    // With the flag set the kit's own function isn't called at all.
    return !s_FailExtensions && kit::InitExtensions(p);
}
void RecordCloseExtensions()
{
    s_Calls.push_back("close extensions");
}
kit::Cooking* RecordCooking(uint32_t v, kit::Foundation& f, const kit::CookingParams& p)
{
    s_Calls.push_back("cooking");
    return kit::CreateCooking(v, f, p);
}
bool RecordVehicles(kit::Physics& p, void* r)
{
    // The text depends on the moment of the call: it is plain "vehicles" only while no scene
    // exists yet. This fixes the place of scene creation, which has no recorder of its own.
    s_Calls.push_back(GetPhysicsScene() == nullptr ? "vehicles" : "vehicles after scene");
    return kit::InitVehicleSDK(p, r);
}
void RecordCloseVehicles(void* r)
{
    s_Calls.push_back("close vehicles");
    kit::CloseVehicleSDK(r);
}
kit::ControllerManager* RecordControllers(kit::Scene& s)
{
    // Shows that the scene passed in is already the one GetPhysicsScene returns when the
    // controller manager is made.
    s_Calls.push_back(GetPhysicsScene() == &s ? "controllers on scene" : "controllers elsewhere");
    return kit::CreateControllerManager(s);
}

class PhysicsStartupTest : public PhysicsWorldTest
{
protected:
    void BeforeStartUp() override
    {
        // The list may still hold the calls of an earlier test.
        s_Calls.clear();
        PhysicsKitCalls& calls = GetPhysicsKitCalls();
        calls.createFoundation = &RecordFoundation;
        calls.createPhysics = &RecordPhysics;
        calls.initExtensions = &RecordExtensions;
        calls.closeExtensions = &RecordCloseExtensions;
        calls.createCooking = &RecordCooking;
        calls.initVehicleSDK = &RecordVehicles;
        calls.closeVehicleSDK = &RecordCloseVehicles;
        calls.createControllerManager = &RecordControllers;
    }
    void TearDown() override
    {
        PhysicsWorldTest::TearDown();
        // Without this reset a failure flag would carry over into the next test that runs in the
        // same process.
        s_FailFoundation = false;
        s_FailExtensions = false;
    }
};

TEST_F(PhysicsStartupTest, StartsInOrderAndShutsDownInReverseWithTheKitMemoryGivenBack)
{
    const std::vector<std::string> expected = {"foundation", "physics", "extensions", "cooking", "vehicles",
                                               "controllers on scene"};
    EXPECT_EQ(expected, s_Calls);
    for (const CapturedLog& entry : log.Entries())
        ADD_FAILURE() << "start-up logged: " << entry.message;
    // These two stop the test when null, because the checks below call through the pointers.
    ASSERT_NE(GetPhysicsSDK(), nullptr);
    ASSERT_NE(GetPhysicsScene(), nullptr);
    EXPECT_NE(GetPhysicsCooking(), nullptr);
    EXPECT_NE(GetControllerManager(), nullptr);
    EXPECT_EQ(15u, GetPhysicsSDK()->getRegisteredModules());
    EXPECT_EQ(3u, GetPhysicsCooking()->getParams().targetPlatform);
    EXPECT_FLOAT_EQ(0.025f, GetPhysicsCooking()->getParams().skinWidth);
    // Debug and performance warnings never reach the error stream.
    EXPECT_EQ(kit::kErrorMaskAll & ~uint32_t(kit::kErrorDebugWarning | kit::kErrorPerfWarning),
              GetPhysicsFoundation()->getErrorLevel());
    const kit::SceneDesc& desc = GetPhysicsScene()->getDesc();
    EXPECT_EQ(&PhysicsFilterShader, desc.filterShader);
    EXPECT_EQ(&GetPhysicsDispatcher(), desc.cpuDispatcher);
    // An equality, not a bit test: continuous collision detection must be the only scene flag set.
    EXPECT_EQ(uint32_t(kit::kSceneEnableCCD), desc.flags);
    EXPECT_FLOAT_EQ(2.0f, desc.bounceThresholdVelocity);
    // The kit default material as first made: friction 1, restitution 0.01.
    kit::Material* material = GetKitDefaultMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(1.0f, material->getStaticFriction());
    EXPECT_FLOAT_EQ(0.01f, material->getRestitution());
    const VehicleBookkeeping& vehicles = GetVehicleBookkeeping();
    ASSERT_NE(vehicles.raycastBlock, nullptr);
    EXPECT_EQ(128u, vehicles.raycastBlock->capacity);
    EXPECT_EQ(&WheelRaycastPreFilter, vehicles.raycastBlock->preFilter);
    EXPECT_NE(vehicles.batchQuery, nullptr);
    EXPECT_EQ(256u, vehicles.dirtyBitCount);
    // The slots other modules reach the physics through.
    EXPECT_NE(GetIPhysics(), nullptr);
    EXPECT_NE(GetIRaycast(), nullptr);
    EXPECT_NE(GetParticleCollisionQueries().intersect3D, nullptr);
    // Something must be outstanding while physics runs, or the zero checked after shut-down would
    // prove nothing.
    EXPECT_GT(GetPhysicsAllocator().GetOutstanding(), 0);

    // Emptied so that the next comparison sees only the calls made during shut-down.
    s_Calls.clear();
    ShutDown();
    // Only the two close calls are recorded. The rest of the shut-down is seen through the
    // getters, which must return null afterwards.
    const std::vector<std::string> reverse = {"close extensions", "close vehicles"};
    EXPECT_EQ(reverse, s_Calls);
    EXPECT_EQ(nullptr, GetPhysicsSDK());
    EXPECT_EQ(nullptr, GetPhysicsScene());
    EXPECT_EQ(nullptr, GetIPhysics());
    EXPECT_EQ(nullptr, GetIRaycast());
    EXPECT_EQ(nullptr, GetParticleCollisionQueries().intersect3D);
    EXPECT_EQ(nullptr, GetPhysicsFoundation());
    EXPECT_EQ(0, GetPhysicsAllocator().GetOutstanding()) << "label 35 allocations must balance";
}

class PhysicsFoundationFailureTest : public PhysicsStartupTest
{
protected:
    void BeforeStartUp() override
    {
        // The base version clears the list and installs the recorders; the flag is then set in
        // time for start-up to meet it.
        PhysicsStartupTest::BeforeStartUp();
        s_FailFoundation = true;
    }
};

TEST_F(PhysicsFoundationFailureTest, StopsAfterOneMessageButKeepsItsSlotsAndSettings)
{
    // A single entry means that none of the other recorded steps was tried after the foundation
    // failed.
    EXPECT_EQ(std::vector<std::string>{"foundation"}, s_Calls);
    EXPECT_EQ(1u, log.Count("Couldn't load physics"));
    EXPECT_EQ(nullptr, GetPhysicsSDK());
    EXPECT_EQ(nullptr, GetPhysicsScene());
    // The module's slots are filled all the same, and the fixed step does nothing.
    EXPECT_NE(GetIPhysics(), nullptr);
    EXPECT_NE(GetIRaycast(), nullptr);
    StepPhysics(0.02f);
    // Without a scene the simulation reports false instead of touching the kit.
    EXPECT_FALSE(SimulatePhysicsScene(0.02f));
    // Settings still load; the kit-side ones stay at their defaults.
    PhysicsManager* settings = MakeManager();
    ASSERT_NE(settings, nullptr);
    // 0.5 is above zero and so a valid offset, but without the kit it isn't taken and the getter
    // still answers 0.01.
    settings->SetDefaultContactOffset(0.5f);
    EXPECT_FLOAT_EQ(0.01f, settings->GetDefaultContactOffset());
    settings->InitializeAfterLoad(kAwakeDefault);
    // The unload check runs and does nothing.
    GetGlobalEventCallbacks().sceneUnloaded.Invoke(1);
    EXPECT_EQ(nullptr, GetPhysicsScene());
}

class PhysicsExtensionsFailureTest : public PhysicsStartupTest
{
protected:
    void BeforeStartUp() override
    {
        PhysicsStartupTest::BeforeStartUp();
        s_FailExtensions = true;
    }
};

TEST_F(PhysicsExtensionsFailureTest, LogsAndGoesOn)
{
    // Unlike a missing foundation, failed extensions don't end the start-up: one message is
    // logged, and the scene and controller manager are made all the same.
    EXPECT_EQ(1u, log.Count("PxInitExtensions failed!"));
    EXPECT_EQ(0u, log.Count("Couldn't load physics"));
    EXPECT_NE(GetPhysicsScene(), nullptr);
    EXPECT_NE(GetControllerManager(), nullptr);
}

TEST_F(PhysicsWorldTest, ErrorStreamSortsKitReportsByCode)
{
    struct Case
    {
        uint32_t code;
        int entries;
        // A bit that must be set in the entry's mode; other bits may be set as well.
        int mode;
        bool withFile;
    };
    const Case cases[] = {
        {kit::kErrorDebugInfo, 1, kLogModeLog, false},
        {kit::kErrorDebugWarning, 0, 0, false},
        {kit::kErrorPerfWarning, 0, 0, false},
        {kit::kErrorInvalidParameter, 1, kLogModeError, true},
        {kit::kErrorInternal, 1, kLogModeError, true},
    };
    ErrorStream stream;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Cleared for each code, so the entry count belongs to that report alone.
        log.Clear();
        stream.reportError(c.code, "kit says", "KitFile.cpp", 42);
        const std::vector<CapturedLog> entries = log.Entries();
        ASSERT_EQ(size_t(c.entries), entries.size());
        // A dropped report leaves no entry, so entries[0] must not be read.
        if (c.entries == 0)
            continue;
        EXPECT_EQ("kit says", entries[0].message);
        EXPECT_NE(0, entries[0].mode & c.mode);
        // Plain information loses its file name, while errors keep both file and line.
        EXPECT_EQ(c.withFile ? "KitFile.cpp" : "", entries[0].file);
        if (c.withFile)
        {
            EXPECT_EQ(42, entries[0].line);
        }
    }
}

// A kit task that counts its runs and releases.
class CountingTask : public kit::BaseTask
{
public:
    void run() override { runs.fetch_add(1); }
    const char* getName() const override { return "counting"; }
    void release() override
    {
        // Counted before the latch goes down: once the last count falls, the test thread reads the
        // counters and may later destroy the tasks.
        releases.fetch_add(1);
        finished->count_down();
    }
    std::atomic<int> runs{0}, releases{0};
    // Not owned. It must be set before the task is submitted, since release uses it without a
    // check.
    std::latch* finished = nullptr;
};

TEST_F(PhysicsWorldTest, DispatcherMakesOneJobPerKitTaskAndTheStepEndsOnTheCompletionTask)
{
    CreateJobQueue("Velmo Job System", "Worker Thread");
    PhysxJobDispatcher& dispatcher = GetPhysicsDispatcher();
    EXPECT_EQ(uint32_t(GetJobQueueThreadCount()), dispatcher.getWorkerCount());
    // Sized once and never grown, because the atomics make a task impossible to copy or move.
    std::vector<CountingTask> tasks(16);
    std::latch finished(16);
    // The counter may already be above zero, so only the difference is checked.
    const long before = dispatcher.GetSubmittedCount();
    for (CountingTask& task : tasks)
    {
        task.finished = &finished;
        dispatcher.submitTask(task);
    }
    EXPECT_EQ(before + 16, dispatcher.GetSubmittedCount());
    // Help with what is queued, then wait for what the workers hold.
    while (ExecuteOneJobOrGroup())
    {
    }
    // An empty queue doesn't mean all tasks are done. The latch opens at the sixteenth release,
    // after which the counters are final.
    finished.wait();
    for (CountingTask& task : tasks)
    {
        EXPECT_EQ(1, task.runs.load());
        EXPECT_EQ(1, task.releases.load());
    }

    // A real step: a box falls, the completion task reports done.
    MakeManager();
    kit::RigidDynamic* box = AddDynamicBox(kit::Vec3(0, 5, 0), kit::Vec3(0.5f, 0.5f, 0.5f), 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(SimulatePhysicsScene(0.02f));
    EXPECT_TRUE(GetCompletionTask().IsDone());
    EXPECT_STREQ("Completion Task", GetCompletionTask().getName());
    EXPECT_LT(box->getGlobalPose().p.y, 5.0f);
    // Physics goes before the queue, since its dispatcher turns kit tasks into jobs.
    ShutDown();
    DestroyJobQueue();
}

TEST_F(PhysicsWorldTest, UnloadKeepsASceneWithAStaticColliderAndRebuildsAnEmptyOneFromTheSettings)
{
    PhysicsManager* settings = MakeManager();
    settings->m_Gravity = Vector3f(0, -20, 0);
    settings->m_BounceThreshold = 3.0f;
    kit::RigidStatic* ground = AddStaticBox(kit::Vec3(0, 0, 0), kit::Vec3(5, 0.5f, 5), 0);
    kit::Scene* before = GetPhysicsScene();
    // The ground keeps the scene alive, so the changed settings don't reach it: gravity stays at
    // -9.81 although the manager already holds -20.
    GetGlobalEventCallbacks().sceneUnloaded.Invoke(1);
    EXPECT_EQ(before, GetPhysicsScene());
    EXPECT_FLOAT_EQ(-9.81f, GetPhysicsScene()->getGravity().y);

    GetPhysicsScene()->removeActor(*ground);
    ground->release();
    // The fixture's list must not keep a pointer to the released ground.
    actors.clear();
    // A marker value: only a new pass over the default material brings it back to 0.
    GetKitDefaultMaterial()->setRestitution(0.9f);
    GetGlobalEventCallbacks().sceneUnloaded.Invoke(1);
    // The pointer isn't compared with the old one, as a new scene may get the same address. The
    // gravity of -20 and the threshold of 3 show the rebuild instead.
    ASSERT_NE(GetPhysicsScene(), nullptr);
    EXPECT_FLOAT_EQ(-20.0f, GetPhysicsScene()->getGravity().y);
    EXPECT_FLOAT_EQ(3.0f, GetPhysicsScene()->getDesc().bounceThresholdVelocity);
    EXPECT_EQ(settings, GetPhysicsScene()->getSimulationEventCallback(0));
    // The settings' default material (none) applied again.
    EXPECT_FLOAT_EQ(0.0f, GetKitDefaultMaterial()->getRestitution());
    EXPECT_NE(GetVehicleBookkeeping().batchQuery, nullptr);
}
} // namespace
