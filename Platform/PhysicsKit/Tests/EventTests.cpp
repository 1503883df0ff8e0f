// Contact and trigger reports: found, persist and lost from the per-pair
// diff, the filter shader's answers and flags, and removed shapes.
#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
using kit::Vec3;

namespace
{
// Engine-like shader: the pair flags come from word0 bits 8-23 of both
// shapes; word2 bit 4 suppresses the pair.
uint16_t WordShader(uint32_t a0, kit::FilterData f0, uint32_t a1, kit::FilterData f1, uint16_t& flags, const void*,
                    uint32_t)
{
    // The bit in either shape is enough, and this returns before flags is written, so a suppressed
    // pair asks for no reports whatever its word0 holds.
    if ((f0.word2 | f1.word2) & 0x10)
        return kit::kFilterSuppress;
    // The words are combined with OR, so one shape can ask for reports while the other leaves
    // word0 at zero. For example 0x21C00 >> 8 gives 0x21C. The cast drops word0 bits 24-31.
    flags = uint16_t((f0.word0 | f1.word0) >> 8);
    // One trigger shape makes the whole pair a trigger pair. The defaults are added with |= so
    // that the bits taken from word0 survive.
    if ((a0 | a1) & kit::kFilterObjectTrigger)
        flags |= kit::kPairTriggerDefault;
    else
        flags |= kit::kPairContactDefault;
    return kit::kFilterDefault;
}
} // namespace

// Runs the shared fixture with WordShader in place of the default filter shader, so each test
// picks its reports through the filter words of its shapes.
class Events : public KitFixture
{
protected:
    void configure(kit::SceneDesc& desc) override { desc.filterShader = WordShader; }
};

// The ball covers 5 * 0.02 * 60 = 6 units, from x = -3 to x = 3. With radius 0.25 it touches the
// zone between x = -1.25 and x = 1.25, so it enters after about 17 steps and leaves after about
// 42, well inside the run.
TEST_F(Events, SphereThroughTriggerBoxIsFoundOnceAndLostOnceWithoutResponse)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidStatic* zone = addStatic(kit::BoxGeometry(1, 1, 1), Vec3(0, 0, 0), kit::kShapeTrigger | kit::kShapeSceneQuery);
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.25f), Vec3(-3, 0, 0));
    ball->setLinearVelocity(Vec3(5, 0, 0));
    // Any damping would slow the ball and break both the velocity check and the end position of 3.
    ball->setLinearDamping(0);
    step(0.02f, 60);
    // These two are ASSERTs because the lines below index triggers[0].
    ASSERT_EQ(events.countTriggers(kit::kPairNotifyTouchFound), 1);
    ASSERT_EQ(events.countTriggers(kit::kPairNotifyTouchLost), 1);
    EXPECT_EQ(events.triggers[0].trigger, firstShape(zone));
    EXPECT_EQ(events.triggers[0].other, firstShape(ball));
    EXPECT_EQ(events.triggers[0].status, uint32_t(kit::kPairNotifyTouchFound));
    EXPECT_TRUE(events.contacts.empty());
    EXPECT_NEAR(ball->getLinearVelocity().x, 5.0f, 1e-5f) << "a trigger never pushes";
    EXPECT_NEAR(ball->getGlobalPose().p.x, 3.0f, 1e-3f);
}

TEST_F(Events, SuppressedPairNeitherTouchesNorReports)
{
    addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* box = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 1, 0));
    kit::Shape* shape = firstShape(box);
    // word0 still asks for the same reports as the StayWanted row, so the empty contact list can
    // only come from the suppress bit in word2.
    shape->setSimulationFilterData(kit::FilterData(0x21C00, 0, 0x10, 0));
    step(0.02f, 60);
    // The slab reaches down to y = -1, so a centre below that has passed through it. Free fall
    // over 1.2 s covers about 7 units, which leaves a wide margin.
    EXPECT_LT(box->getGlobalPose().p.y, -1.0f) << "the suppressed box falls through the plane";
    EXPECT_TRUE(events.contacts.empty());
}

// The pair flags decide which of found / persist / lost arrive.
struct FlagCase
{
    const char* name;
    uint32_t word0;
    int found, lost;
    bool persists;
};

// Keeps the shader from Events and adds one FlagCase per run.
class EventFlags : public Events, public ::testing::WithParamInterface<FlagCase>
{
};

TEST_P(EventFlags, RestingBoxReportsWhatItsPairFlagsAsk)
{
    const FlagCase& c = GetParam();
    addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    // The box starts 0.1 above the ground and lands after about 0.14 s, or 7 to 8 steps, so most
    // of the 30 steps are spent in contact.
    kit::RigidDynamic* box = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 0.6f, 0));
    firstShape(box)->setSimulationFilterData(kit::FilterData(c.word0, 0, 0, 0));
    step(0.02f, 30);
    // Lifting the box away ends the touch.
    box->setGlobalPose(kit::Transform(Vec3(0, 5, 0)));
    // Two steps let the next diff see the pair apart. The box falls less than 0.01 from y = 5 in
    // that time, so it can't touch again and add a second found.
    step(0.02f, 2);
    EXPECT_EQ(events.countContacts(kit::kPairNotifyTouchFound), c.found);
    // Only presence is checked, because the number of persist reports depends on the step in which
    // the box lands.
    EXPECT_EQ(events.countContacts(kit::kPairNotifyTouchPersists) > 0, c.persists);
    EXPECT_EQ(events.countContacts(kit::kPairNotifyTouchLost), c.lost);
}

// After the shift the first two rows are 0x21C and 0x214. They differ only in bit 0x8, and only
// the persist column differs with it. The last row still gets kPairContactDefault from the shader,
// which by itself must produce no reports.
INSTANTIATE_TEST_SUITE_P(Table, EventFlags,
                         ::testing::Values(FlagCase{"StayWanted", 0x21C00, 1, 1, true},
                                           FlagCase{"EnterExitOnly", 0x21400, 1, 1, false},
                                           FlagCase{"Nothing", 0, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Events, ContactPointsCarryPositionNormalAndImpulse)
{
    kit::RigidStatic* ground = addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* box = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 0.52f, 0));
    firstShape(box)->setSimulationFilterData(kit::FilterData(0x21C00, 0, 0, 0));
    step(0.02f, 10);
    ASSERT_FALSE(events.contacts.empty());
    // The last report is used because the box starts 0.02 above the ground and needs a few steps
    // to land and settle.
    const ContactEvent& last = events.contacts.back();
    ASSERT_FALSE(last.points.empty());
    // The impulse is spread over the contact points, so only the sum can be compared with the
    // weight. The mass is 1 from addDynamic, so the sum should be near 0.196.
    float impulseY = 0;
    for (const kit::ContactPairPoint& p : last.points)
    {
        EXPECT_NEAR(p.position.y, 0.0f, 0.05f);
        // The normal points from the second shape towards the first.
        float towardsFirst = last.shapes[0] == firstShape(box) ? 1.0f : -1.0f;
        // The order of the two shapes in a pair is not assumed. The sign turns the normal upwards
        // when the box is second.
        EXPECT_NEAR(p.normal.y * towardsFirst, 1.0f, 1e-3f);
        impulseY += p.impulse.y * towardsFirst;
    }
    // Resting: the impulses carry the weight over a step.
    EXPECT_NEAR(impulseY, 9.81f * 0.02f, 0.05f);
    EXPECT_TRUE(last.shapes[0] == firstShape(ground) || last.shapes[1] == firstShape(ground));
}

TEST_F(Events, ShapeReleasedWhileTouchingReportsLostWithItsRemovedFlag)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidStatic* zone = addStatic(kit::BoxGeometry(1, 1, 1), Vec3(0, 0, 0), kit::kShapeTrigger | kit::kShapeSceneQuery);
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.25f), Vec3(0, 0, 0));
    step();
    ASSERT_EQ(events.countTriggers(kit::kPairNotifyTouchFound), 1);
    // Taken before the detach, since firstShape can no longer find the shape afterwards. From then
    // on the pointer is only compared, never dereferenced.
    kit::Shape* ballShape = firstShape(ball);
    ball->detachShape(*ballShape);
    step();
    ASSERT_EQ(events.countTriggers(kit::kPairNotifyTouchLost), 1);
    const TriggerEvent& lost = events.triggers.back();
    EXPECT_EQ(lost.trigger, firstShape(zone));
    EXPECT_EQ(lost.other, ballShape) << "the removed shape is named for matching only";
    EXPECT_EQ(lost.flags, kit::kTriggerRemovedShapeOther);
    // Further steps must not report the removed pair again: the total stays at one found and one
    // lost.
    step(0.02f, 3);
    EXPECT_EQ(events.triggers.size(), 2u);
}

TEST_F(Events, SleepingPairsStayTouchingWithoutLost)
{
    addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* box = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 0.55f, 0));
    firstShape(box)->setSimulationFilterData(kit::FilterData(0x21400, 0, 0, 0));
    int steps = 0;
    // Gives up after 300 steps, or 6 s, so a box that never sleeps fails the assert below instead
    // of hanging the test.
    while (!box->isSleeping() && steps++ < 300)
        step();
    ASSERT_TRUE(box->isSleeping());
    // If sleeping pairs fell out of the diff, a lost report would show up during these steps.
    step(0.02f, 20);
    EXPECT_EQ(events.countContacts(kit::kPairNotifyTouchFound), 1);
    EXPECT_EQ(events.countContacts(kit::kPairNotifyTouchLost), 0);
}

TEST_F(Events, EventsArriveOnlyInsideFetchOnTheFetchingThread)
{
    scene->setGravity(Vec3(0, 0, 0));
    addStatic(kit::BoxGeometry(1, 1, 1), Vec3(0, 0, 0), kit::kShapeTrigger | kit::kShapeSceneQuery);
    addDynamic(kit::SphereGeometry(0.25f), Vec3(0, 0, 0));
    // Calls simulate directly because step() also fetches, which would hide the moment between the
    // two calls.
    ASSERT_TRUE(scene->simulate(0.02f));
    EXPECT_TRUE(events.triggers.empty()) << "the step ran, but nothing is delivered before the fetch";
    ASSERT_TRUE(scene->fetchResults(true));
    EXPECT_EQ(events.triggers.size(), 1u);
}
} // namespace kittest
