// Invalid input: every call below reports one error through the callback
// and leaves the body as it was.
#include <cmath>
#include <functional>
#include <limits>

#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
using kit::Vec3;

namespace
{
// Every ordered comparison with a NaN is false, so a range test such as x < 0 lets it through.
// Infinity passes a lower bound as well. The table therefore tries both besides plain negative
// values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
} // namespace

class InvalidInput : public KitFixture
{
};

// One body goes through all the rows, so each row also relies on the earlier ones having changed
// nothing. The state to keep is position (1, 2, 3), mass 1 from addDynamic, x velocity 1 and a
// single box shape.
TEST_F(InvalidInput, IsReportedOnceAndNotApplied)
{
    kit::RigidDynamic* body = addDynamic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(1, 2, 3));
    body->setLinearVelocity(Vec3(1, 0, 0));
    kit::Shape* shape = firstShape(body);
    struct Case
    {
        const char* name;
        // The lambdas capture locals by reference, which holds because they run only inside this
        // test body.
        std::function<void()> call;
    };
    // A new row must cause exactly one report, with an invalid-parameter or invalid-operation
    // code, and leave the checked state alone. Rows whose call returns something also check that
    // the result is null, zero or false.
    const Case cases[] = {
        {"NaN pose", [&] { body->setGlobalPose(kit::Transform(Vec3(kNaN, 0, 0))); }},
        {"non-unit rotation", [&] { body->setGlobalPose(kit::Transform(Vec3(), kit::Quat(0, 0, 0, 2))); }},
        {"negative mass", [&] { body->setMass(-1); }},
        {"infinite mass", [&] { body->setMass(kInf); }},
        {"negative inertia", [&] { body->setMassSpaceInertiaTensor(Vec3(1, -1, 1)); }},
        {"NaN velocity", [&] { body->setLinearVelocity(Vec3(0, kNaN, 0)); }},
        {"infinite spin", [&] { body->setAngularVelocity(Vec3(kInf, 0, 0)); }},
        {"NaN force", [&] { body->addForce(Vec3(kNaN, 0, 0)); }},
        {"unknown force mode", [&] { body->addForce(Vec3(1, 0, 0), kit::ForceMode(9)); }},
        {"negative damping", [&] { body->setLinearDamping(-0.5f); }},
        {"NaN mass frame", [&] { body->setCMassLocalPose(kit::Transform(Vec3(0, kNaN, 0))); }},
        {"target on a dynamic body", [&] { body->setKinematicTarget(kit::Transform(Vec3(0, 0, 0))); }},
        {"solver count 0", [&] { body->setSolverIterationCounts(0, 1); }},
        {"shape index past the count", [&] {
             kit::Shape* out = nullptr;
             // The body has one shape, so a start index of 5 is past the end. Nothing is written,
             // and the error is still expected.
             EXPECT_EQ(body->getShapes(&out, 1, 5), 0u);
         }},
        {"material index past the count", [&] {
             kit::Material* out = nullptr;
             EXPECT_EQ(physics->getMaterials(&out, 1, 9), 0u);
         }},
        {"zero-size box", [&] { EXPECT_EQ(body->createShape(kit::BoxGeometry(0, 1, 1), &material, 1), nullptr); }},
        {"NaN sphere", [&] { EXPECT_EQ(body->createShape(kit::SphereGeometry(kNaN), &material, 1), nullptr); }},
        {"trigger that simulates", [&] {
             // Each flag is accepted alone elsewhere in the tests; it is the combination that must
             // be refused.
             EXPECT_EQ(body->createShape(kit::SphereGeometry(1), &material, 1, kit::kShapeTrigger | kit::kShapeSimulation),
                       nullptr);
         }},
        {"shape geometry of another type", [&] { shape->setGeometry(kit::SphereGeometry(1)); }},
        {"NaN local pose", [&] { shape->setLocalPose(kit::Transform(Vec3(kNaN, 0, 0))); }},
        {"contact offset below rest offset", [&] { shape->setContactOffset(-1); }},
        {"NaN gravity", [&] { scene->setGravity(Vec3(0, kNaN, 0)); }},
        {"ray without a unit direction", [&] {
             // The direction has length 2. It must be refused, not normalised.
             kit::RaycastBuffer hits;
             EXPECT_FALSE(scene->raycast(Vec3(), Vec3(2, 0, 0), 10, hits));
         }},
        {"restitution above 1", [&] { EXPECT_EQ(physics->createMaterial(0.5f, 0.5f, 2), nullptr); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each row so that the count below belongs to this call alone.
        errors.clear();
        c.call();
        // Stops here if there is no report, because entries[0] is read next.
        ASSERT_EQ(errors.count(), 1u);
        uint32_t code = errors.entries[0].code;
        EXPECT_TRUE(code == kit::kErrorInvalidParameter || code == kit::kErrorInvalidOperation)
            << errors.entries[0].message;
        // No step runs between rows, so gravity has not moved the body and the pose can be
        // compared with its starting values.
        kit::Transform pose = body->getGlobalPose();
        EXPECT_FLOAT_EQ(pose.p.x, 1);
        EXPECT_FLOAT_EQ(pose.p.y, 2);
        EXPECT_FLOAT_EQ(pose.p.z, 3);
        EXPECT_FLOAT_EQ(body->getMass(), 1);
        EXPECT_FLOAT_EQ(body->getLinearVelocity().x, 1);
        // Catches a refused createShape that still attached its shape.
        EXPECT_EQ(body->getNbShapes(), 1u);
        EXPECT_EQ(shape->getGeometryType(), kit::GeometryType::Box);
    }
    // The world still steps normally afterwards.
    errors.clear();
    // A bad force may not show in the checks above, because forces take effect when a step
    // integrates them. A NaN kept in the body would reach the pose here.
    step();
    EXPECT_TRUE(std::isfinite(body->getGlobalPose().p.y));
    EXPECT_EQ(errors.count(), 0u);
}

// The inline dispatcher runs tasks as they are submitted, yet the scene must count as simulating
// until fetchResults, so all three calls below fall in the refused window.
TEST_F(InvalidInput, CallsDuringASimulationAreRefused)
{
    kit::RigidDynamic* body = addDynamic(kit::SphereGeometry(0.5f), Vec3(0, 5, 0));
    ASSERT_TRUE(scene->simulate(0.02f));
    // Drops earlier reports, so the count of 3 stands for the pose, the force and the raycast, one
    // each.
    errors.clear();
    body->setGlobalPose(kit::Transform(Vec3(9, 9, 9)));
    body->addForce(Vec3(1, 0, 0));
    kit::RaycastBuffer hits;
    scene->raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 20, hits);
    EXPECT_EQ(errors.count(), 3u);
    for (const RecordingErrors::Entry& e : errors.entries)
        EXPECT_EQ(e.code, uint32_t(kit::kErrorInvalidOperation));
    ASSERT_TRUE(scene->fetchResults(true));
    // The refused pose would put x at 9. The refused force, integrated over this step on mass 1,
    // would move x by about 0.0004, still far above the tolerance.
    EXPECT_NEAR(body->getGlobalPose().p.x, 0.0f, 1e-6f);
}

// Uses a plain TEST because KitFixture creates its own foundation in SetUp, and a second one can't
// exist beside it. The allocator and error callback are declared first so that they outlive the
// foundation.
TEST(Foundation, ErrorLevelFiltersReportsAndOnlyOneFoundationExists)
{
    CountingAllocator allocator;
    RecordingErrors errors;
    kit::Foundation* foundation = kit::CreateFoundation(kit::kKitVersion, allocator, errors);
    ASSERT_NE(foundation, nullptr);
    EXPECT_EQ(kit::CreateFoundation(kit::kKitVersion, allocator, errors), nullptr);
    EXPECT_EQ(errors.count(), 1u);
    // Removes two bits from the full mask, so the "slow" report is dropped while the debug info
    // still arrives.
    foundation->setErrorLevel(kit::kErrorMaskAll & ~(kit::kErrorDebugWarning | kit::kErrorPerfWarning));
    kit::ReportError(kit::kErrorPerfWarning, __FILE__, __LINE__, "slow");
    kit::ReportError(kit::kErrorDebugInfo, __FILE__, __LINE__, "info %d", 7);
    // One entry comes from the refused second foundation and one from the info report, which is
    // why the message is at index 1.
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_EQ(errors.entries[1].message, "info 7");
    EXPECT_EQ(kit::CreateFoundation(0x01000000, allocator, errors), nullptr) << "version mismatch";
    foundation->release();
    // Also covers the two refused creations, which must not keep any memory.
    EXPECT_EQ(allocator.allocations.load(), allocator.deallocations.load());
}
} // namespace kittest
