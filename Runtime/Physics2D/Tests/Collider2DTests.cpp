// The collider base: where shapes go, when a transform change rebuilds them,
// the attached rigid body, layer changes, and the rigid body's constraint
// joints.
#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
typedef std::vector<std::string> Lines;

// A unit quaternion takes half the angle: 0.7 radians gives z = sin(0.35), about 0.343, and w =
// cos(0.35), about 0.939.
Quaternionf AboutZ(float radians)
{
    return Quaternionf(0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f));
}

class Collider2DTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        // Gravity is cleared in both places: the world's value drives the steps, while the
        // settings' value is the one pushed again when the settings load or the world is made
        // anew.
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        GetBox2DWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
};

TEST_F(Collider2DTest, AMovedColliderWithoutABodyRebuildsAndItsPairStays)
{
    // The ball's lowest point is 0.4 - 0.5 = -0.1 and the floor's top is at 0.25, so the two
    // overlap from the first step and stay so when the floor slides by 0.1.
    GameObject* ball = MakeObject("Ball", 0.0f, 0.4f);
    AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    AddRecorder(*ball);
    GameObject* floor = MakeObject("Floor", 0.0f, 0.0f);
    TestBoxCollider2D* box = AddBox(*floor, Vector2f(4.0f, 0.5f));
    Step();
    // Drops the enter message of the first step, so that the final check sees only what the step
    // after the move reports.
    Messages2D().clear();
    const int built = box->createCount;
    floor->GetTransformComponent()->SetPosition(Vector3f(0.1f, 0.0f, 0.0f));
    EXPECT_EQ(box->createCount, built + 1);
    EXPECT_NEAR(box->GetShapes()[0]->GetAABB(0).GetCenter().x, 0.1f, 1e-4f);
    Step();
    // A stay, not an exit followed by an enter: the pair's state has to survive the destruction
    // and rebuilding of the floor's shape. Only the ball has a recorder, hence one line.
    EXPECT_EQ(Messages2D(), (Lines{"Ball:OnCollisionStay2D:Floor"}));
}

TEST_F(Collider2DTest, OnlyChangesOfTheShapeToBodyMatrixRebuild)
{
    GameObject* body = MakeObject("Body", 1.0f, 2.0f);
    AddBody(*body, b2_dynamicBody);
    TestCircleCollider2D* own = AddCircle(*body, 0.5f);
    GameObject* child = MakeObject("Child", 2.0f, 2.0f);
    child->GetTransformComponent()->SetParent(body->GetTransformComponent());
    TestCircleCollider2D* childCircle = AddCircle(*child, 0.25f);
    ASSERT_EQ(childCircle->GetFirstShapeBody(), own->GetFirstShapeBody()) << "the child's shape rides on the ancestor's body";
    EXPECT_EQ(childCircle->FindAttachedRigidbody(false), own->FindAttachedRigidbody(false));
    // Baselines are read after both colliders are in place, so the shapes built during set-up do
    // not count.
    const int ownBuilt = own->createCount, childBuilt = childCircle->createCount;

    body->GetTransformComponent()->SetRotation(AboutZ(0.7f));
    EXPECT_EQ(childCircle->createCount, childBuilt) << "turning the body about z moves the child with it";
    body->GetTransformComponent()->SetPosition(Vector3f(5.0f, 2.0f, 0.0f));
    EXPECT_EQ(childCircle->createCount, childBuilt);
    EXPECT_GT(own->createCount, ownBuilt) << "the own collider keeps the world translation in its matrix";

    // Moving the child within its parent changes its pose relative to the body, which a fixture
    // cannot follow by itself, so exactly one rebuild is due.
    child->GetTransformComponent()->SetLocalPosition(Vector3f(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(childCircle->createCount, childBuilt + 1);
}

TEST_F(Collider2DTest, StepWritesDoNotRebuildShapes)
{
    GameObject* ball = MakeObject("Ball", 0.0f, 0.0f);
    TestRigidbody2D* body = AddBody(*ball, b2_dynamicBody);
    TestCircleCollider2D* circle = AddCircle(*ball, 0.5f);
    // Set directly on the Box2D body, so that the step itself moves the ball and writes the new
    // position to the transform. That write must not be taken for a move made by other code.
    body->m_Body->SetLinearVelocity(b2Vec2(1.0f, 0.0f));
    const int built = circle->createCount;
    Step();
    EXPECT_GT(ball->GetTransformComponent()->GetPosition().x, 0.0f);
    EXPECT_EQ(circle->createCount, built);
    // The switch must read true again once the step is over, or later transform changes would go
    // unnoticed by the colliders.
    EXPECT_TRUE(m_Manager->GetColliderTransformMessages());
}

TEST_F(Collider2DTest, ReparentingRebuildsWhenTheBodyChanges)
{
    GameObject* body = MakeObject("Body", 0.0f, 0.0f);
    TestRigidbody2D* rigidbody = AddBody(*body, b2_dynamicBody);
    GameObject* loose = MakeObject("Loose", 3.0f, 0.0f);
    TestCircleCollider2D* circle = AddCircle(*loose, 0.5f);
    // With no rigid body on the object or above it, the shape belongs to the shared ground body
    // and no attached body is found. Gaining a parent with a body has to move the shape over.
    EXPECT_EQ(circle->GetFirstShapeBody(), GetGroundBody());
    EXPECT_EQ(circle->FindAttachedRigidbody(true), nullptr);
    loose->GetTransformComponent()->SetParent(body->GetTransformComponent());
    EXPECT_EQ(circle->GetFirstShapeBody(), rigidbody->m_Body);
    EXPECT_EQ(circle->FindAttachedRigidbody(false), rigidbody);
}

TEST_F(Collider2DTest, ContainsPointNeedsAnActiveGameObjectAndShapes)
{
    GameObject* box = MakeObject("Box", 1.0f, 1.0f);
    TestBoxCollider2D* collider = AddBox(*box, Vector2f(2.0f, 2.0f));
    // A 2 by 2 box centred on (1, 1) spans 0 to 2 on both axes, so x = 1.5 is inside and x = 2.5
    // is outside.
    EXPECT_TRUE(collider->ContainsPoint(Vector2f(1.5f, 1.5f)));
    EXPECT_FALSE(collider->ContainsPoint(Vector2f(2.5f, 1.5f)));
    box->SetActive(false);
    EXPECT_FALSE(collider->ContainsPoint(Vector2f(1.5f, 1.5f)));
    EXPECT_TRUE(collider->GetShapes().empty()) << "an inactive game object holds no shapes";
    box->SetActive(true);
    EXPECT_TRUE(collider->ContainsPoint(Vector2f(1.5f, 1.5f)));
}

TEST_F(Collider2DTest, ALayerChangeRefiltersTouchingShapes)
{
    GameObject* ball = MakeObject("Ball", 0.0f, 0.4f);
    AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    AddRecorder(*ball);
    GameObject* floor = MakeObject("Floor", 0.0f, 0.0f);
    AddBox(*floor, Vector2f(4.0f, 0.5f));
    // Both halves of the matrix are cleared, row 0 bit 6 and row 6 bit 0, so the answer does not
    // depend on which layer is looked up first.
    m_Settings->m_LayerCollisionMatrix[0] &= ~(1u << 6);
    m_Settings->m_LayerCollisionMatrix[6] &= ~(1u << 0);
    Step();
    Messages2D().clear();
    // Neither object moves, so the exit in the next step can come only from filtering the touching
    // pair again.
    floor->SetLayer(6);
    Step();
    EXPECT_EQ(Messages2D(), (Lines{"Ball:OnCollisionExit2D:Floor"}));
}

// Each frozen axis is held by a joint of its own, whereas frozen rotation uses Box2D's
// fixed-rotation flag and adds no joint. The table covers each bit alone, both axes together and
// no bits.
TEST_F(Collider2DTest, ConstraintBitsMakeAxisJointsAndFixRotation)
{
    struct Case
    {
        int32_t bits;
        bool xJoint, yJoint, fixedRotation, movesX, movesY;
    } cases[] = {
        {0, false, false, false, true, true},
        {kFreezePositionX, true, false, false, false, true},
        {kFreezePositionY, false, true, false, true, false},
        {kFreezePositionX | kFreezePositionY, true, true, false, false, false},
        {kFreezeRotation, false, false, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        GameObject* box = MakeObject("Box", 1.0f, 1.0f);
        TestRigidbody2D* body = AddBody(*box, b2_dynamicBody);
        AddBox(*box, Vector2f(1.0f, 1.0f));
        body->m_Constraints = c.bits;
        // The constraint bits are a plain field; the joints and the rotation flag are brought into
        // line with them by this call.
        body->ResetMassData();
        EXPECT_EQ(body->m_XConstraintJoint != nullptr, c.xJoint);
        EXPECT_EQ(body->m_YConstraintJoint != nullptr, c.yJoint);
        // Counts the joints of the whole world, so it holds only because each case removes its
        // joints and its object before the next begins.
        EXPECT_EQ(GetBox2DWorld()->GetJointCount(), (c.xJoint ? 1 : 0) + (c.yJoint ? 1 : 0));
        EXPECT_EQ(body->m_Body->IsFixedRotation(), c.fixedRotation);
        // Through the pending velocities, as scripts set them: a body with
        // fixed rotation takes no spin.
        body->SetPendingLinearVelocity(Vector2f(2.0f, 2.0f));
        body->SetPendingAngularVelocity(2.0f);
        for (int i = 0; i < 5; ++i)
            Step();
        const Vector3f position = box->GetTransformComponent()->GetPosition();
        // At speed 2 a free axis passes the 0.05 threshold after 0.025 seconds, while a held axis
        // may still give a little without failing the check.
        EXPECT_EQ(std::fabs(position.x - 1.0f) > 0.05f, c.movesX);
        EXPECT_EQ(std::fabs(position.y - 1.0f) > 0.05f, c.movesY);
        EXPECT_EQ(std::fabs(body->m_Body->GetAngle()) > 0.05f, !c.fixedRotation);
        // Clearing the bits and resetting the mass removes the joints.
        body->m_Constraints = 0;
        body->ResetMassData();
        EXPECT_EQ(GetBox2DWorld()->GetJointCount(), 0);
        DestroyGameObjectHierarchy(*box);
    }
}
}
