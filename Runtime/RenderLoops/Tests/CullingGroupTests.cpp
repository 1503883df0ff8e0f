/*
 * Runs culling groups against a fixed box of planes and checks the state byte of each sphere and
 * the change events that follow from it. Cull does one full pass for a camera; a group that
 * targets this camera gets two sends, first the spheres that became visible, then those that
 * became invisible. The sends are caught in s_Sent through the script services, which the fixture
 * installs and resets. Groups keep their previous states between passes, so an event reports a
 * change since the last pass of the target camera.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RenderLoops/CullingGroup.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Only compared as IDs; no camera objects exist behind them.
const InstanceID kCamera = 42;
const InstanceID kOtherCamera = 43;

// One call of sendEvents. The events are copied, so a record does not depend on the caller's array
// after the call. An empty list is a record too, as the number of sends is also tested.
struct SentEvents
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
// Global because the lambda that fills it captures nothing.
std::vector<SentEvents> s_Sent;

// Scripts cannot make groups here: a group of the camera, added to the
// manager the way the disposal calls find it.
CullingGroup* CreateCullingGroup(InstanceID targetCamera)
{
    CullingGroup* group = VELMO_NEW(CullingGroup, kMemCulling)();
    group->targetCamera = targetCamera;
    // The manager has to exist by now, which SetUp sees to.
    GetCullingGroupManagerPtr()->AddGroup(group);
    return group;
}

class CullingGroupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Sent.clear();
        CreateCullingGroupManager();
        GetCullingGroupScriptServices().sendEvents = [](CullingGroup& group, const CullingGroupEvent* events, int count) {
            s_Sent.push_back({&group, std::vector<CullingGroupEvent>(events, events + count)});
        };
        // Puts the planes at 10 from the origin. A sphere of radius 0.5 at x = 10 still counts as
        // visible, while one at x = 11 reaches only down to 10.5 and is out.
        SetBoxPlanes(m_Results.sceneCullParameters, 10.0f);
    }
    void TearDown() override
    {
        DestroyCullingGroupManager();
        // The services are global, so the lambda is taken out again and later tests start with the
        // defaults.
        GetCullingGroupScriptServices() = CullingGroupScriptServices{};
    }

    CullingGroupManager& Manager() { return *GetCullingGroupManagerPtr(); }
    void Cull(InstanceID camera) { CullCullingGroups(Manager(), m_Results.sceneCullParameters, camera, m_Results); }

    CullResults m_Results;
};
}

TEST_F(CullingGroupTest, NoGroupsScheduleAndSendNothing)
{
    JobFence fence;
    ScheduleCullingGroupJobs(fence, m_Results.sceneCullParameters, kCamera, Manager(), JobFence());
    // A fence without a group means that no job was scheduled.
    EXPECT_FALSE(fence.HasGroup());
    Cull(kCamera);
    EXPECT_TRUE(s_Sent.empty());
}

// The two sends belong to the pass, not to the changes: they come even with zero events, but only
// for the group's own camera.
TEST_F(CullingGroupTest, AGroupWithoutSpheresStillHearsTwoEmptySends)
{
    CullingGroup* group = CreateCullingGroup(kCamera);
    JobFence fence;
    ScheduleCullingGroupJobs(fence, m_Results.sceneCullParameters, kCamera, Manager(), JobFence());
    EXPECT_FALSE(fence.HasGroup()) << "no sphere, no job";
    Cull(kCamera);
    ASSERT_EQ(2u, s_Sent.size());
    for (const SentEvents& sent : s_Sent)
    {
        EXPECT_EQ(group, sent.group);
        EXPECT_TRUE(sent.events.empty());
    }
    s_Sent.clear();
    Cull(kOtherCamera);
    EXPECT_TRUE(s_Sent.empty()) << "another camera's culling sends nothing";
}

TEST_F(CullingGroupTest, BecomingVisibleIsSentFirstBecomingInvisibleSecond)
{
    Sphere spheres[2] = {Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(50, 0, 0), 1)};
    CullingGroup* group = CreateCullingGroup(kCamera);
    // The group reads the caller's array on each pass and does not copy it: the centres changed
    // below take effect without a second SetSpheres. The array therefore has to stay alive as long
    // as the group is culled.
    group->SetSpheres(spheres, 2);
    Cull(kCamera);
    ASSERT_EQ(2u, s_Sent.size());
    ASSERT_EQ(1u, s_Sent[0].events.size());
    EXPECT_EQ(0, s_Sent[0].events[0].index);
    EXPECT_EQ(0x00, s_Sent[0].events[0].previousState);
    // Bit 0x80 is the visible flag and the low bits hold the distance band, which is 0 here as no
    // thresholds are set.
    EXPECT_EQ(0x80, s_Sent[0].events[0].currentState);
    EXPECT_TRUE(s_Sent[1].events.empty()) << "sphere 1 stays invisible: no change";

    // Swap: sphere 0 leaves, sphere 1 enters.
    spheres[0].center = Vector3f(50, 0, 0);
    spheres[1].center = Vector3f(0, 0, 0);
    s_Sent.clear();
    Cull(kCamera);
    ASSERT_EQ(2u, s_Sent.size());
    ASSERT_EQ(1u, s_Sent[0].events.size());
    EXPECT_EQ(1, s_Sent[0].events[0].index);
    // The sphere that left comes in the second send with its states the other way round, from 0x80
    // to 0x00.
    ASSERT_EQ(1u, s_Sent[1].events.size());
    EXPECT_EQ(0, s_Sent[1].events[0].index);
    EXPECT_EQ(0x80, s_Sent[1].events[0].previousState);
    EXPECT_EQ(0x00, s_Sent[1].events[0].currentState);
}

TEST_F(CullingGroupTest, DistanceBandsAndTheLastBand)
{
    // Bands at squared distances 4 and 16 around the origin; radius 0.
    Sphere spheres[4] = {Sphere(Vector3f(1, 0, 0), 0), Sphere(Vector3f(2, 0, 0), 0), Sphere(Vector3f(3, 0, 0), 0),
                         Sphere(Vector3f(5, 0, 0), 0)};
    CullingGroup* group = CreateCullingGroup(kCamera);
    group->SetSpheres(spheres, 4);
    // Thresholds are squared and in rising order. The spheres at 1, 2, 3 and 5 have squared
    // distances 1, 4, 9 and 25, which gives the bands 0, 0, 1 and 2.
    group->bandThresholds.push_back(4.0f);
    group->bandThresholds.push_back(16.0f);
    Cull(kCamera);
    EXPECT_EQ(0x80, group->states[0]);
    EXPECT_EQ(0x80, group->states[1]) << "a value equal to a threshold stays in the lower band";
    EXPECT_EQ(0x81, group->states[2]);
    EXPECT_EQ(0x02, group->states[3]) << "beyond the last band: never visible";
    // The sphere at 5 lies inside the box, so only the band rule held back its visible bit. With
    // the flag set the state becomes 0x80 plus band 2, that is 0x82.
    group->visibleBeyondLastBand = true;
    Cull(kCamera);
    EXPECT_EQ(0x82, group->states[3]);
}

// A pass for another camera clears the visible bit but must leave previousStates alone. If it
// stored 0x00 there, the next pass of the target camera would report the sphere as newly visible.
TEST_F(CullingGroupTest, AnotherCameraKeepsThePreviousStates)
{
    Sphere spheres[1] = {Sphere(Vector3f(0, 0, 0), 1)};
    CullingGroup* group = CreateCullingGroup(kCamera);
    group->SetSpheres(spheres, 1);
    Cull(kCamera);
    EXPECT_EQ(0x80, group->previousStates[0]);
    s_Sent.clear();
    Cull(kOtherCamera);
    EXPECT_TRUE(s_Sent.empty());
    EXPECT_EQ(0x00, group->states[0]) << "the visible bit is cleared";
    EXPECT_EQ(0x80, group->previousStates[0]) << "the previous state is kept";
    Cull(kCamera);
    ASSERT_EQ(2u, s_Sent.size());
    EXPECT_TRUE(s_Sent[0].events.empty() && s_Sent[1].events.empty()) << "nothing changed for the target camera";
}

// Removal fills the hole with the last entry, so the order is not kept: a, b, c becomes c, b.
TEST_F(CullingGroupTest, DisposalMovesTheLastGroupIntoTheGap)
{
    CullingGroup* a = CreateCullingGroup(kCamera);
    CullingGroup* b = CreateCullingGroup(kCamera);
    CullingGroup* c = CreateCullingGroup(kCamera);
    DestroyCullingGroup(a);
    ASSERT_EQ(2u, Manager().GetGroups().size());
    EXPECT_EQ(c, Manager().GetGroups()[0]);
    // The moved group has to learn its new index, since its old one, 2, is now past the end of the
    // list.
    EXPECT_EQ(0, c->managerIndex);
    EXPECT_EQ(b, Manager().GetGroups()[1]);
}

TEST_F(CullingGroupTest, ManySpheresOverWorkersMatchTheDirectTest)
{
    // Forces a fixed processor count, so the result does not hang on the machine; 0 at the end
    // lifts this again.
    SetForcedProcessorCount(3);
    CreateJobQueue("Group Test Jobs", "Group Test Worker");
    std::vector<Sphere> first(3000), second(700);
    // The x values repeat from 0 to 29, so 0 to 10 are visible and 11 to 29 are not. The second
    // group varies y and has another size, so states mixed up between groups or job ranges would
    // show.
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = Sphere(Vector3f(float(i % 30), 0, 0), 0.5f);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = Sphere(Vector3f(0, float(i % 25), 0), 0.5f);
    CullingGroup* a = CreateCullingGroup(kCamera);
    a->SetSpheres(first.data(), uint32_t(first.size()));
    CullingGroup* b = CreateCullingGroup(kCamera);
    b->SetSpheres(second.data(), uint32_t(second.size()));
    Cull(kCamera);
    // The queue and the forced count are undone before the first ASSERT, which could otherwise
    // leave them behind for later tests.
    DestroyJobQueue();
    SetForcedProcessorCount(0);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i].center.x <= 10.5f ? 0x80 : 0x00, a->states[i]) << i;
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(second[i].center.y <= 10.5f ? 0x80 : 0x00, b->states[i]) << i;
}

// A group given up on another thread must not be removed there, as the main thread may be walking
// the list. It is only marked as pending, and a pass on the main thread takes it out.
TEST_F(CullingGroupTest, FinalizerFailureOnAnotherThreadLeavesTheListOnTheMainThread)
{
    // The nine groups share this array, which makes each pass long enough to overlap with the
    // other thread.
    std::vector<Sphere> spheres(2000, Sphere(Vector3f(0, 0, 0), 1));
    for (int i = 0; i < 8; ++i)
        CreateCullingGroup(kCamera)->SetSpheres(spheres.data(), uint32_t(spheres.size()));
    CullingGroup* doomed = CreateCullingGroup(kCamera);
    doomed->SetSpheres(spheres.data(), uint32_t(spheres.size()));
    LogCapture log;
    std::atomic<bool> started(false);
    std::thread finalizer([&] {
        started = true;
        CullingGroupFinalizerFailure(doomed);
    });
    // Waits until the thread is running, as the passes below could otherwise be over before it
    // starts.
    while (!started)
    {
    }
    for (int i = 0; i < 20; ++i)
        Cull(kCamera); // walks the list while the finaliser runs
    // The join comes before the checks, so the message and the pending entry are in place when
    // they are read.
    finalizer.join();
    EXPECT_EQ(1u, log.CountMessage("Culling group was not disposed. You have to call Dispose explicitly from the main thread. "
                            "This will likely result in a crash."));
    // The thread may have finished after the last pass of the loop, so one more pass is needed to
    // clear whatever is still pending.
    Cull(kCamera);
    EXPECT_EQ(0u, Manager().GetPendingDestructionCount());
    ASSERT_EQ(8u, Manager().GetGroups().size());
    for (CullingGroup* group : Manager().GetGroups())
        EXPECT_NE(doomed, group);
}
