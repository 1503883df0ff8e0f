// The world's life, the fixed step (poses back to transforms, blown-up
// bodies, joint breaking) and the per-frame interpolation.
#include <cmath>
#include <limits>

#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"
#include "Runtime/Physics2D/Physics2DModule.h"

namespace
{
class Physics2DWorldTest : public Physics2DTest
{
};

TEST_F(Physics2DWorldTest, AFallingBodyFollowsGravityAndKeepsItsDepth)
{
    GameObject* ball = MakeObject("Ball", 0.0f, 10.0f, 3.5f);
    AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    for (int i = 0; i < 50; ++i)
        Step(0.02f);
    const Vector3f position = ball->GetTransformComponent()->GetPosition();
    EXPECT_NEAR(position.y, 4.9969f, 1e-3f);
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.z, 3.5f);
}

TEST_F(Physics2DWorldTest, TheFrameStepsStepThroughTheModuleSlot)
{
    ASSERT_EQ(GetIPhysics2D(), m_Manager);
    m_Time->SetFixedDeltaTime(0.02f);
    GameObject* ball = MakeObject("Ball", 0.0f, 10.0f);
    AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    StepPhysics2D();
    EXPECT_LT(ball->GetTransformComponent()->GetPosition().y, 10.0f);
}

TEST_F(Physics2DWorldTest, AnEmptyWorldIsMadeAnewAtUnloadWithTheSettingsGravity)
{
    // The allocator may hand the new world the old one's address: mark the
    // old one instead.
    GetBox2DWorld()->SetAllowSleeping(false);
    m_Settings->m_Gravity = Vector2f(1.0f, -3.0f);
    GetGlobalEventCallbacks().sceneUnloaded.Invoke(1);
    b2World* after = GetBox2DWorld();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->GetAllowSleeping());
    EXPECT_EQ(after->GetBodyCount(), 1);
    EXPECT_FLOAT_EQ(after->GetGravity().x, 1.0f);
    EXPECT_FLOAT_EQ(after->GetGravity().y, -3.0f);
}

TEST_F(Physics2DWorldTest, AWorldThatHoldsAnythingStaysAfterUnload)
{
    struct Case
    {
        const char* what;
        bool body, groundShape;
    } cases[] = {{"a second body", true, false}, {"a shape on the ground", false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameObject* thing = MakeObject("Thing", 0.0f, 0.0f);
        if (c.body)
            AddBody(*thing, b2_dynamicBody);
        if (c.groundShape)
            AddBox(*thing, Vector2f(1.0f, 1.0f));
        b2World* before = GetBox2DWorld();
        GetGlobalEventCallbacks().sceneUnloaded.Invoke(1);
        EXPECT_EQ(GetBox2DWorld(), before);
        DestroyGameObjectHierarchy(*thing);
    }
}

TEST_F(Physics2DWorldTest, ANonFiniteBodyRestartsAtTheOriginAtRest)
{
    GameObject* ball = MakeObject("Ball", 2.0f, 3.0f);
    TestRigidbody2D* body = AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    body->m_Body->SetTransform(b2Vec2(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0.0f);
    body->m_Body->SetLinearVelocity(b2Vec2(5.0f, 5.0f));
    body->m_Body->SetAngularVelocity(3.0f);
    m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
    GetBox2DWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    Step();
    const Vector3f position = ball->GetTransformComponent()->GetPosition();
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(body->m_Body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(body->m_Body->GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(body->m_Body->GetAngularVelocity(), 0.0f);
}

// Counts the break messages of the test joints.
int g_Breaks = 0;
void CountBreak(Object*, int, MessageData&)
{
    ++g_Breaks;
}

class JointBreakTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        RegisterMessageHandler(kClassTestHingeJoint2D, kOnJointBreak2D, &CountBreak, kClassJoint2D);
        BuildMessageHandlerTables();
        g_Breaks = 0;
    }

    // A wheel whose hinge is off its centre: gravity pulls on the hinge and
    // turns the wheel one way (clockwise for an anchor on the left).
    TestHingeJoint2D* MakeHinge(float anchorX)
    {
        GameObject* wheel = MakeObject("Wheel", 0.0f, 0.0f);
        AddBody(*wheel, b2_dynamicBody);
        AddCircle(*wheel, 0.5f);
        auto* hinge = static_cast<TestHingeJoint2D*>(AddComponentWithRules(*wheel, kClassTestHingeJoint2D, nullptr));
        hinge->anchor = Vector2f(anchorX, 0.0f);
        hinge->RecreateJoint();
        m_Manager->AddJoint(*hinge);
        return hinge;
    }
};

TEST_F(JointBreakTest, ForceAndTorqueLimitsBreakAJointOnce)
{
    struct Case
    {
        const char* what;
        float breakForce, breakTorque, dt;
        bool breaks;
    } cases[] = {
        {"unbreakable", INFINITY, INFINITY, 0.02f, false},
        {"weak against force", 0.5f, INFINITY, 0.02f, true},
        {"strong against force", 1e6f, INFINITY, 0.02f, false},
        {"weak against torque", INFINITY, 0.01f, 0.02f, true},
        {"steps below 1e-4 carry no load", 0.5f, 0.01f, 0.00005f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_Breaks = 0;
        TestHingeJoint2D* hinge = MakeHinge(-0.5f);
        GameObject& owner = hinge->GetGameObject();
        hinge->m_BreakForce = c.breakForce;
        hinge->m_BreakTorque = c.breakTorque;
        const InstanceID id = hinge->GetInstanceID();
        for (int i = 0; i < 3; ++i)
            Step(c.dt);
        EXPECT_EQ(g_Breaks, c.breaks ? 1 : 0);
        EXPECT_EQ(FindObjectInMap(id) == nullptr, c.breaks);
        DestroyGameObjectHierarchy(owner);
    }
}

// Gravity on a body welded off its centre loads the weld with a torque whose
// sign depends on the side of the anchor; the limit applies to its size.
TEST_F(JointBreakTest, TorqueOfEitherSignBreaksAtTheLimit)
{
    float torques[2] = {0.0f, 0.0f};
    const float anchors[2] = {-0.5f, 0.5f};
    for (int side = 0; side < 2; ++side)
    {
        TestHingeJoint2D* weld = MakeHinge(anchors[side]);
        Step(0.02f);
        torques[side] = weld->GetReactionTorque(0.02f);
        DestroyGameObjectHierarchy(weld->GetGameObject());
    }
    ASSERT_LT(torques[0] * torques[1], 0.0f) << "the two sides load the weld in opposite directions";
    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE(anchors[side]);
        g_Breaks = 0;
        TestHingeJoint2D* weld = MakeHinge(anchors[side]);
        GameObject& owner = weld->GetGameObject();
        weld->m_BreakTorque = std::fabs(torques[side]) * 0.5f;
        const InstanceID id = weld->GetInstanceID();
        Step(0.02f);
        EXPECT_EQ(g_Breaks, 1);
        EXPECT_EQ(FindObjectInMap(id), nullptr);
        DestroyGameObjectHierarchy(owner);
    }
}

TEST_F(Physics2DWorldTest, InterpolationBlendsBetweenTheLastTwoStepPoses)
{
    // Frames of 0.25 s over steps of 0.2 s leave the frame between two steps.
    m_Time->SetFixedDeltaTime(0.2f);
    GameObject* ball = MakeObject("Ball", 0.0f, 0.0f);
    TestRigidbody2D* body = AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    body->m_Interpolate = kInterpolate;
    m_Manager->SetInterpolatedListRebuildPending();
    GetBox2DWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    body->m_Body->SetLinearVelocity(b2Vec2(4.0f, 0.0f));
    // Frames as the player loop runs them: the fixed steps, then the poses.
    auto frame = [&] {
        m_Time->Update();
        while (m_Time->StepFixedTime())
            StepPhysics2D();
        UpdatePhysics2DPoses();
    };
    frame();
    frame();
    EXPECT_FALSE(m_Manager->IsInterpolatedListEmpty());
    const float x = ball->GetTransformComponent()->GetPosition().x;
    const float previous = body->m_Pose.previousPosition.x, current = body->m_Pose.currentPosition.x;
    EXPECT_LT(previous, current);
    const float t = (static_cast<float>(m_Time->GetCurTime()) - static_cast<float>(m_Time->GetFixedTime())) / 0.2f;
    EXPECT_GT(t, 0.1f);
    EXPECT_LT(t, 0.9f);
    EXPECT_NEAR(x, previous + (current - previous) * std::min(std::max(t, 0.0f), 1.0f), 1e-4f);
}
}
