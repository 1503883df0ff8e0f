/*
 * Builds a physics world for each test, drives it step by step and keeps what it reports. SetUp
 * creates the foundation, physics, material and scene in that order, and TearDown releases the
 * actors first and the foundation last before it compares the allocation counts. During a step,
 * contact and trigger reports reach the recorder, which copies them into vectors that tests read
 * afterwards. Bodies made through the add helpers are listed in actors so that TearDown can
 * release them.
 */
#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
void EventRecorder::onContact(const kit::ContactPairHeader& header, const kit::ContactPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ContactEvent e;
        e.shapes[0] = pairs[i].shapes[0];
        e.shapes[1] = pairs[i].shapes[1];
        e.events = pairs[i].events;
        e.flags = pairs[i].flags;
        e.headerFlags = header.flags;
        e.points.resize(pairs[i].contactCount);
        // A pair may carry no points, for example when its flags don't ask for them, and then
        // there is no buffer to fill.
        if (!e.points.empty())
            pairs[i].extractContacts(e.points.data(), uint32_t(e.points.size()));
        contacts.push_back(e);
    }
}

void EventRecorder::onTrigger(kit::TriggerPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        triggers.push_back({pairs[i].triggerShape, pairs[i].otherShape, pairs[i].status, pairs[i].flags});
}

// Compares the whole status value, unlike countContacts, which tests for a bit because one contact
// report can carry several events.
int EventRecorder::countTriggers(uint32_t status) const
{
    int n = 0;
    for (const TriggerEvent& e : triggers)
        n += e.status == status;
    return n;
}

int EventRecorder::countContacts(uint16_t event) const
{
    int n = 0;
    for (const ContactEvent& e : contacts)
        n += (e.events & event) != 0;
    return n;
}

void KitFixture::SetUp()
{
    foundation = kit::CreateFoundation(kit::kKitVersion, allocator, errors);
    // A failed ASSERT leaves the later pointers null. TearDown still runs then, which is why it
    // tests each one.
    ASSERT_NE(foundation, nullptr);
    physics = kit::CreatePhysics(kit::kKitVersion, *foundation, kit::TolerancesScale());
    ASSERT_NE(physics, nullptr);
    material = physics->createMaterial(0.6f, 0.6f, 0.0f);
    kit::SceneDesc desc(physics->getTolerancesScale());
    desc.gravity = kit::Vec3(0, -9.81f, 0);
    desc.filterShader = kit::DefaultSimulationFilterShader;
    desc.cpuDispatcher = &dispatcher;
    desc.simulationEventCallback = &events;
    // Runs after the defaults, so a test's changes win, and before createScene, which reads the
    // result.
    configure(desc);
    scene = physics->createScene(desc);
    ASSERT_NE(scene, nullptr);
}

void KitFixture::TearDown()
{
    for (kit::RigidActor* a : actors)
        a->release();
    if (scene)
        scene->release();
    if (physics)
        physics->release();
    if (foundation)
        foundation->release();
    // Checked only after the foundation is gone, since it holds allocations until its release.
    EXPECT_EQ(allocator.allocations.load(), allocator.deallocations.load()) << "kit allocations must balance";
}

void KitFixture::step(float dt, int count)
{
    for (int i = 0; i < count; ++i)
    {
        DoneTask done;
        done.setContinuation(*scene->getTaskManager(), nullptr);
        ASSERT_TRUE(scene->simulate(dt, &done));
        done.removeReference();
        // No wait is needed, because the inline dispatcher runs the completion task within
        // removeReference. A failed ASSERT leaves step() only, and the calling test goes on.
        ASSERT_TRUE(done.isDone());
        ASSERT_TRUE(scene->fetchResults(true));
    }
}

kit::RigidDynamic* KitFixture::addDynamic(const kit::Geometry& g, const kit::Vec3& position, uint8_t flags)
{
    kit::RigidDynamic* a = physics->createRigidDynamic(kit::Transform(position));
    kit::Shape* s = a->createShape(g, &material, 1, flags);
    EXPECT_NE(s, nullptr);
    // Must follow createShape, because the inertia is worked out from the attached shapes.
    kit::RigidBodyExt::setMassAndUpdateInertia(*a, 1.0f);
    scene->addActor(*a);
    actors.push_back(a);
    return a;
}

kit::RigidStatic* KitFixture::addStatic(const kit::Geometry& g, const kit::Vec3& position, uint8_t flags)
{
    kit::RigidStatic* a = physics->createRigidStatic(kit::Transform(position));
    EXPECT_NE(a->createShape(g, &material, 1, flags), nullptr);
    scene->addActor(*a);
    actors.push_back(a);
    return a;
}

kit::Shape* KitFixture::firstShape(kit::RigidActor* actor)
{
    // Stays null if the actor has no shape to give.
    kit::Shape* s = nullptr;
    actor->getShapes(&s, 1);
    return s;
}
} // namespace kittest
