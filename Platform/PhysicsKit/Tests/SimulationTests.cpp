// Stepping: integration, resting contact and sleep, mass and inertia
// conventions, and the task hand-off of simulate.
#include <cmath>
#include <thread>

#include "Platform/PhysicsKit/Tests/KitTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"

namespace kittest
{
using kit::Vec3;

// Adds nothing to KitFixture; the name groups the stepping tests. Each test gets its scene,
// physics and material from the fixture, builds bodies with addStatic and addDynamic, then
// advances the scene with step(dt, count).
class Simulation : public KitFixture
{
};

// Tells the integration order apart by its result. Fifty steps of 0.02 with velocity updated first
// give y = 10 - 0.003924 * 1275 = 4.997; moving before updating the velocity would give 5.193 and
// the exact parabola 5.095, both far outside the 1e-3 tolerance.
TEST_F(Simulation, FreeFallIsOneSemiImplicitEulerStepPerSimulate)
{
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.5f), Vec3(0, 10, 0));
    // The closed forms below hold only without damping, which would shrink the velocity at every
    // step.
    ball->setLinearDamping(0);
    step(0.02f, 50);
    // v_n = -g·dt·n, y_n = y_0 - g·dt²·(1 + 2 + … + n)
    EXPECT_NEAR(ball->getGlobalPose().p.y, 10.0f - 9.81f * 0.0004f * 1275.0f, 1e-3f);
    EXPECT_NEAR(ball->getLinearVelocity().y, -9.81f * 0.02f * 50, 1e-3f);
}

TEST_F(Simulation, BoxSettlesOnPlaneAtItsHalfHeightThenSleeps)
{
    // Half-height 0.5 centred at y = -0.5 puts the top face at y = 0, so a resting body's height
    // equals its own half-height.
    addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* box = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 1.0f, 0));
    step(0.02f, 100);
    // The tolerance follows the shape's contact offset instead of a fixed number, since contacts
    // may settle the box within that margin.
    float offset = firstShape(box)->getContactOffset() * 2;
    EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, offset);
    EXPECT_NEAR(box->getGlobalPose().p.x, 0.0f, 1e-3f);
    int steps = 0;
    // The cap keeps a body that never sleeps from hanging the test; the expectation after the loop
    // then fails with the step count.
    while (!box->isSleeping() && steps < 200)
    {
        step();
        ++steps;
    }
    EXPECT_TRUE(box->isSleeping()) << "still awake after " << steps << " more steps";
    // Checked again after sleep, so a box that sank slowly before falling asleep would also fail.
    EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, offset);
}

// The ball covers the 2 units to contact in about 0.2 s, ten of the fifty steps. The other forty
// show that neither body drifts afterwards. Contact is at x = -1, the sum of the two radii.
TEST_F(Simulation, InfiniteMassStaysPutWhenStruck)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidDynamic* wall = addDynamic(kit::SphereGeometry(0.5f), Vec3(0, 0, 0));
    // Mass 0 stands for infinite mass here. The body must still report itself as a RigidDynamic,
    // which the type check below holds it to.
    wall->setMass(0);
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.5f), Vec3(-3, 0, 0));
    ball->setLinearVelocity(Vec3(10, 0, 0));
    step(0.02f, 50);
    EXPECT_EQ(wall->getConcreteType(), kit::ConcreteType::RigidDynamic);
    EXPECT_NEAR(wall->getGlobalPose().p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(wall->getLinearVelocity().x, 0.0f, 1e-5f);
    // Restitution 0 against infinite mass: the ball stops at the wall.
    EXPECT_NEAR(ball->getLinearVelocity().x, 0.0f, 1e-3f);
    EXPECT_NEAR(ball->getGlobalPose().p.x, -1.0f, 0.05f);
}

TEST_F(Simulation, ZeroInertiaComponentLocksThatAxis)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidDynamic* body = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0));
    // An inertia component of 0 means infinite resistance about that axis, the same convention as
    // mass 0. The torque of 5 about X must therefore leave no spin, while about Y one 0.02 step
    // gives 5 / 1 * 0.02 = 0.1, and the 0.05 bound leaves room for damping.
    body->setMassSpaceInertiaTensor(Vec3(0, 1, 1));
    body->addTorque(Vec3(5, 5, 0));
    step(0.02f, 5);
    EXPECT_FLOAT_EQ(body->getAngularVelocity().x, 0.0f);
    EXPECT_GT(body->getAngularVelocity().y, 0.05f);
}

TEST_F(Simulation, MassFrameOffsetTurnsTheBodyAboutItsCentreOfMass)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidDynamic* body = addDynamic(kit::SphereGeometry(0.25f), Vec3(0, 0, 0));
    // The mass frame is given in the actor's space. From here on the body turns about (1, 0, 0),
    // while its reported pose is still that of the actor origin.
    body->setCMassLocalPose(kit::Transform(Vec3(1, 0, 0)));
    body->setAngularDamping(0);
    EXPECT_NEAR(body->getGlobalPose().p.x, 0.0f, 1e-6f) << "the actor pose does not move with the mass frame";
    // A quarter turn about Z around the centre of mass at (1, 0, 0).
    const float quarter = 3.14159265f / 2;
    body->setAngularVelocity(Vec3(0, 0, quarter));
    // One second at a quarter turn per second. The actor origin lies at (-1, 0) from the centre of
    // mass, which a quarter turn takes to (0, -1), so the pose ends at (1, -1).
    step(0.02f, 50);
    kit::Transform pose = body->getGlobalPose();
    EXPECT_NEAR(pose.p.x, 1.0f, 2e-3f);
    EXPECT_NEAR(pose.p.y, -1.0f, 2e-3f);
    // The mass frame is local to the actor, so the motion must not change it.
    kit::Transform mass = body->getCMassLocalPose();
    EXPECT_NEAR(mass.p.x, 1.0f, 1e-6f);
}

TEST_F(Simulation, KinematicTargetIsReachedAndPushesDynamicBodies)
{
    scene->setGravity(Vec3(0, 0, 0));
    kit::RigidDynamic* pusher = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0));
    pusher->setRigidBodyFlag(kit::kRigidBodyKinematic, true);
    // Half-width 0.5 plus radius 0.5 leaves a gap of 0.05, which the pusher closes in its first
    // step.
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.5f), Vec3(1.05f, 0, 0));
    for (int i = 1; i <= 10; ++i)
    {
        // A fresh target is set before each step, and the pose must match it right after that
        // step. After ten steps the pusher's face is at x = 1.0, so a ball kept clear of it sits
        // near 1.5; the 1.2 bound is loose on purpose.
        pusher->setKinematicTarget(kit::Transform(Vec3(0.05f * i, 0, 0)));
        step();
        EXPECT_NEAR(pusher->getGlobalPose().p.x, 0.05f * i, 1e-5f);
    }
    EXPECT_GT(ball->getGlobalPose().p.x, 1.2f);
}

TEST_F(Simulation, GravityFlagAndForceModesActOnTheNextStep)
{
    kit::RigidDynamic* floating = addDynamic(kit::SphereGeometry(0.5f), Vec3(0, 5, 0));
    floating->setActorFlag(kit::kActorDisableGravity, true);
    floating->setMass(2);
    // Placed 10 units away so that the two bodies cannot touch and disturb each other's
    // velocities.
    kit::RigidDynamic* pushed = addDynamic(kit::SphereGeometry(0.5f), Vec3(10, 5, 0));
    pushed->setActorFlag(kit::kActorDisableGravity, true);
    pushed->setMass(2);
    pushed->addForce(Vec3(4, 0, 0), kit::ForceMode::Force);         // a = 2 for one step
    pushed->addForce(Vec3(0, 0, 3), kit::ForceMode::Acceleration);  // a = 3, mass ignored
    pushed->addForce(Vec3(0, 2, 0), kit::ForceMode::Impulse);       // dv = 1 at once
    // Read before any step: the impulse of 2 on mass 2 must already show as 1, while the force and
    // the acceleration wait for the step.
    EXPECT_NEAR(pushed->getLinearVelocity().y, 1.0f, 1e-6f);
    step(0.1f);
    // With gravity on, a single 0.1 step would already have lowered the body by 0.0981.
    EXPECT_NEAR(floating->getGlobalPose().p.y, 5.0f, 1e-6f);
    EXPECT_NEAR(pushed->getLinearVelocity().x, 0.2f, 1e-5f);
    EXPECT_NEAR(pushed->getLinearVelocity().z, 0.3f, 1e-5f);
    // No force is added for this step. Had the first one persisted, the velocity would read 0.4.
    step(0.1f);
    EXPECT_NEAR(pushed->getLinearVelocity().x, 0.2f, 1e-5f) << "a force lasts one step";
}

TEST_F(Simulation, OffsetShapesFormOneBodyAndRestOnThePlane)
{
    addStatic(kit::BoxGeometry(10, 0.5f, 10), Vec3(0, -0.5f, 0));
    kit::RigidDynamic* dumbbell = physics->createRigidDynamic(kit::Transform(Vec3(0, 2, 0)));
    kit::Shape* left = dumbbell->createShape(kit::SphereGeometry(0.5f), &material, 1);
    kit::Shape* right = dumbbell->createShape(kit::SphereGeometry(0.5f), &material, 1);
    left->setLocalPose(kit::Transform(Vec3(-1, 0, 0)));
    right->setLocalPose(kit::Transform(Vec3(1, 0, 0)));
    // Comes after both local poses are set, because the centre of mass is worked out from where
    // the shapes sit. Two equal spheres at x = -1 and x = 1 put it at 0.
    ASSERT_TRUE(kit::RigidBodyExt::setMassAndUpdateInertia(*dumbbell, 2.0f));
    EXPECT_NEAR(dumbbell->getCMassLocalPose().p.x, 0.0f, 1e-5f);
    scene->addActor(*dumbbell);
    actors.push_back(dumbbell);
    // The count is of actors, so two shapes still make one dynamic body. The type flags combine as
    // a mask, which adds the ground slab to the second count.
    EXPECT_EQ(scene->getNbActors(kit::kActorTypeRigidDynamic), 1u);
    EXPECT_EQ(scene->getNbActors(kit::kActorTypeRigidStatic | kit::kActorTypeRigidDynamic), 2u);
    step(0.02f, 150);
    EXPECT_NEAR(dumbbell->getGlobalPose().p.y, 0.5f, 0.04f);
    // A ray finds the right-hand sphere where the body carried it.
    kit::RaycastBuffer hit;
    // Straight down over the right-hand sphere, whose top is at the resting height 0.5 plus the
    // radius 0.5.
    ASSERT_TRUE(scene->raycast(Vec3(1, 5, 0), Vec3(0, -1, 0), 10, hit));
    EXPECT_EQ(hit.block.shape, right);
    EXPECT_NEAR(hit.block.position.y, 1.0f, 0.05f);
}

// ---- Tasks ------------------------------------------------------------------

// The engine's dispatcher: one job per kit task on a job queue.
class JobDispatcher : public kit::CpuDispatcher
{
public:
    explicit JobDispatcher(JobQueue& q) : queue(q) {}
    // The task's address travels as the job's data, without a copy, so the task has to stay alive
    // until the job has run. The job doesn't touch it again after release.
    void submitTask(kit::BaseTask& task) override
    {
        queue.ScheduleJob(
            [](void* data) {
                kit::BaseTask* t = static_cast<kit::BaseTask*>(data);
                t->run();
                t->release();
            },
            &task, JobFence(), 0);
    }
    uint32_t getWorkerCount() const override { return uint32_t(queue.GetWorkerCount()); }
    // Held by reference, so the queue must outlive the dispatcher; the test below declares the
    // queue first for that reason.
    JobQueue& queue;
};

// The parameter is handed to the JobQueue constructor. At 0 the waiting thread has to run the jobs
// itself, at 2 it shares them with workers.
class JobQueueSimulation : public ::testing::TestWithParam<int>
{
};

TEST_P(JobQueueSimulation, CompletesWhileTheWaiterRunsQueuedJobs)
{
    CountingAllocator allocator;
    RecordingErrors errors;
    {
        // The queue lives in an inner block so that it and everything built on it are gone before
        // the allocation counts are compared; the allocator and the error sink outlive the block.
        JobQueue queue(GetParam(), -1, 0, "kit", "kit worker");
        JobDispatcher dispatcher(queue);
        kit::Foundation* foundation = kit::CreateFoundation(kit::kKitVersion, allocator, errors);
        kit::Physics* physics = kit::CreatePhysics(kit::kKitVersion, *foundation, kit::TolerancesScale());
        kit::Material* material = physics->createMaterial(0.5f, 0.5f, 0);
        kit::SceneDesc desc(physics->getTolerancesScale());
        desc.gravity = Vec3(0, -9.81f, 0);
        desc.filterShader = kit::DefaultSimulationFilterShader;
        desc.cpuDispatcher = &dispatcher;
        kit::Scene* scene = physics->createScene(desc);
        kit::RigidDynamic* ball = physics->createRigidDynamic(kit::Transform(Vec3(0, 10, 0)));
        ball->createShape(kit::SphereGeometry(0.5f), &material, 1);
        scene->addActor(*ball);
        for (int i = 0; i < 10; ++i)
        {
            DoneTask done;
            done.setContinuation(*scene->getTaskManager(), nullptr);
            ASSERT_TRUE(scene->simulate(0.02f, &done));
            // Drops the test's own hold on the task once simulate has attached the step to it.
            // Earlier, the task could complete before the step; left out, it would stay pending
            // and the loop below would not end.
            done.removeReference();
            // The waiter runs queued jobs; with nothing queued it blocks
            // until a worker finishes the step.
            while (!done.isDone())
                if (!queue.ExecuteOneJob() && !queue.ExecuteOneQueuedGroup())
                    done.waitBriefly();
            // Closes the step. Until the results are fetched, the next simulate call would be
            // refused.
            ASSERT_TRUE(scene->fetchResults(true));
        }
        EXPECT_LT(ball->getGlobalPose().p.y, 10.0f);
        // Released in reverse order of creation. The material is not released by hand, so the
        // balance below also requires that its memory goes with its owners.
        ball->release();
        scene->release();
        physics->release();
        foundation->release();
    }
    EXPECT_EQ(errors.count(), 0u);
    // Keeps the next comparison from passing as 0 == 0 if the kit bypassed the allocator.
    EXPECT_GT(allocator.allocations.load(), 0);
    EXPECT_EQ(allocator.allocations.load(), allocator.deallocations.load());
}

INSTANTIATE_TEST_SUITE_P(Workers, JobQueueSimulation, ::testing::Values(0, 2));

TEST(SceneLifecycle, FetchWithoutSimulateReturnsAndSecondSimulateIsRefused)
{
    CountingAllocator allocator;
    RecordingErrors errors;
    kit::Foundation* foundation = kit::CreateFoundation(kit::kKitVersion, allocator, errors);
    kit::Physics* physics = kit::CreatePhysics(kit::kKitVersion, *foundation, kit::TolerancesScale());
    kit::SceneDesc desc(physics->getTolerancesScale());
    desc.filterShader = kit::DefaultSimulationFilterShader;
    kit::Scene* scene = physics->createScene(desc); // no dispatcher: the submitting thread runs the step
    // With no step running, even a blocking fetch has to return at once and report success.
    EXPECT_TRUE(scene->fetchResults(true));
    EXPECT_TRUE(scene->simulate(0.02f));
    // The first step has not been fetched yet, so a second is refused with one logged error. The
    // count is read before the negative time step below, so that 1 belongs to this refusal alone.
    EXPECT_FALSE(scene->simulate(0.02f));
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_TRUE(scene->fetchResults(true));
    EXPECT_FALSE(scene->simulate(-1.0f));
    EXPECT_EQ(scene->getNbActors(kit::kActorTypeRigidStatic | kit::kActorTypeRigidDynamic), 0u);
    scene->release();
    physics->release();
    foundation->release();
    EXPECT_EQ(allocator.allocations.load(), allocator.deallocations.load());
}
} // namespace kittest
