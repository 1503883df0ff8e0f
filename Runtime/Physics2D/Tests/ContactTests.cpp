// Contact filtering, the state of each collider pair across steps and the
// collision and trigger messages of the report pass.
#include <algorithm>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
typedef std::vector<std::string> Lines;

// The floor's box is the library contact's first fixture (side A), so its
// game object hears each message first.
class ContactTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        // No gravity: bodies stay where the test puts them.
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        GetBox2DWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }

    // A dynamic ball with a recorder and a static floor collider (no body)
    // with a recorder, overlapping.
    void MakeBallOnFloor(bool floorTrigger = false)
    {
        m_Ball = MakeObject("Ball", 0.0f, 0.4f);
        m_BallBody = AddBody(*m_Ball, b2_dynamicBody);
        m_BallCollider = AddCircle(*m_Ball, 0.5f);
        AddRecorder(*m_Ball);
        m_Floor = MakeObject("Floor", 0.0f, 0.0f);
        m_FloorCollider = AddBox(*m_Floor, Vector2f(4.0f, 0.5f), floorTrigger);
        AddRecorder(*m_Floor);
    }

    void MoveBallAway() { m_BallBody->m_Body->SetTransform(b2Vec2(0.0f, 50.0f), 0.0f); }

    Lines TakeMessages()
    {
        Lines out = Messages2D();
        Messages2D().clear();
        return out;
    }

    GameObject* m_Ball = nullptr;
    TestRigidbody2D* m_BallBody = nullptr;
    TestCircleCollider2D* m_BallCollider = nullptr;
    GameObject* m_Floor = nullptr;
    TestBoxCollider2D* m_FloorCollider = nullptr;
};

TEST_F(ContactTest, TouchingPairsReportEnterThenStayThenExit)
{
    MakeBallOnFloor();
    Step();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionEnter2D:Ball", "Ball:OnCollisionEnter2D:Floor"}));
    Step();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionStay2D:Ball", "Ball:OnCollisionStay2D:Floor"}));
    MoveBallAway();
    Step();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionExit2D:Ball", "Ball:OnCollisionExit2D:Floor"}));
    Step();
    EXPECT_EQ(TakeMessages(), Lines{});
    EXPECT_EQ(GetCollisionListener2D()->GetRecordCount(), 0u);
}

TEST_F(ContactTest, APairThatBeginsAndEndsBeforeThePassReportsEnterThenExit)
{
    MakeBallOnFloor(true);
    GetBox2DWorld()->Step(0.02f, 8, 3); // begins
    MoveBallAway();
    GetBox2DWorld()->Step(0.02f, 8, 3); // ends
    GetCollisionListener2D()->ReportContacts();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnTriggerEnter2D:Ball", "Ball:OnTriggerEnter2D:Floor", "Floor:OnTriggerExit2D:Ball",
                                     "Ball:OnTriggerExit2D:Floor"}));
}

TEST_F(ContactTest, ShapesDestroyedBeforeThePassReportOnlyTheExit)
{
    MakeBallOnFloor();
    GetBox2DWorld()->Step(0.02f, 8, 3);
    m_FloorCollider->DestroyShapes(true);
    GetCollisionListener2D()->ReportContacts();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionExit2D:Ball", "Ball:OnCollisionExit2D:Floor"}));
}

TEST_F(ContactTest, ADisabledColliderEndsItsContactsSilently)
{
    MakeBallOnFloor();
    Step();
    TakeMessages();
    m_FloorCollider->SetEnabled(false);
    Step();
    Step();
    EXPECT_EQ(TakeMessages(), Lines{});
    EXPECT_EQ(GetCollisionListener2D()->GetRecordCount(), 0u);
}

// The library itself never pairs two bodies that are not dynamic (nor two
// fixtures of the ground body), so the filter's sensor exception is only
// reachable through the filter.
TEST_F(ContactTest, TheFilterPairsStaticCollidersOnlyThroughASensor)
{
    ContactFilter2D filter;
    for (bool trigger : {false, true})
    {
        SCOPED_TRACE(trigger);
        GameObject* a = MakeObject("A", 0.0f, 0.0f);
        TestBoxCollider2D* boxA = AddBox(*a, Vector2f(1.0f, 1.0f));
        GameObject* b = MakeObject("B", 0.5f, 0.0f);
        TestBoxCollider2D* boxB = AddBox(*b, Vector2f(1.0f, 1.0f), trigger);
        EXPECT_EQ(filter.ShouldCollide(boxA->GetShapes()[0], boxB->GetShapes()[0]), trigger);
        Step();
        EXPECT_EQ(GetCollisionListener2D()->GetRecordCount(), 0u);
        DestroyGameObjectHierarchy(*a);
        DestroyGameObjectHierarchy(*b);
    }
}

// A collider on its body's game object hears through the body; a child's
// collider is heard both by the child and by the body's game object.
TEST_F(ContactTest, EachGameObjectHearsAMessageOnce)
{
    MakeBallOnFloor();
    GameObject* arm = MakeObject("Arm", 0.0f, 0.4f);
    arm->GetTransformComponent()->SetParent(m_Ball->GetTransformComponent());
    AddCircle(*arm, 0.3f);
    AddRecorder(*arm);
    Step();
    Lines messages = TakeMessages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (Lines{"Arm:OnCollisionEnter2D:Floor", "Ball:OnCollisionEnter2D:Floor", "Ball:OnCollisionEnter2D:Floor",
                               "Floor:OnCollisionEnter2D:Arm", "Floor:OnCollisionEnter2D:Ball"}));
}

// A receiver added by a handler hears the rest of the same pass, even when
// its game object was asked (and had none) earlier in the pass. Both orders
// of the floors are tried: the pass visits the pairs in hash order.
TEST_F(ContactTest, AReceiverAddedByAHandlerHearsTheRestOfThePass)
{
    for (bool listenerFirst : {false, true})
    {
        SCOPED_TRACE(listenerFirst);
        GameObject* ball = MakeObject("Ball", 0.0f, 0.4f);
        AddBody(*ball, b2_dynamicBody);
        AddCircle(*ball, 0.5f);
        GameObject* floors[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            const bool listener = (i == 0) == listenerFirst;
            floors[i] = MakeObject(listener ? "Listener" : "Quiet", listener ? -0.6f : 0.6f, 0.0f);
            AddBox(*floors[i], Vector2f(1.0f, 0.5f));
            if (listener)
                AddRecorder(*floors[i]);
        }
        bool added = false;
        OnMessage2D() = [&](Component&) {
            if (!added)
                AddRecorder(*ball), added = true;
        };
        Step();
        OnMessage2D() = nullptr;
        const Lines messages = TakeMessages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Ball:OnCollisionEnter2D:Listener"), messages.end())
            << "the ball's new recorder missed the listener's pair";
        for (GameObject* gameObject : {ball, floors[0], floors[1]})
            DestroyGameObjectHierarchy(*gameObject);
        Step();
        TakeMessages();
    }
}

TEST_F(ContactTest, ChangeStopsCallbacksDropsTheRestOfAChangedRecord)
{
    for (bool stops : {false, true})
    {
        SCOPED_TRACE(stops);
        m_Settings->m_ChangeStopsCallbacks = stops;
        MakeBallOnFloor();
        // The first receiver switches the floor off.
        TestBoxCollider2D* floor = m_FloorCollider;
        OnMessage2D() = [floor](Component&) { floor->SetEnabled(false); };
        Step();
        OnMessage2D() = nullptr;
        EXPECT_EQ(TakeMessages().size(), stops ? 1u : 2u);
        DestroyGameObjectHierarchy(*m_Ball);
        DestroyGameObjectHierarchy(*m_Floor);
        Step();
        TakeMessages();
    }
}

TEST_F(ContactTest, SleepingBodiesSendNoStay)
{
    MakeBallOnFloor();
    Step();
    TakeMessages();
    m_BallBody->m_Body->SetAwake(false);
    Step();
    EXPECT_EQ(TakeMessages(), Lines{});
    m_BallBody->m_Body->SetAwake(true);
    Step();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionStay2D:Ball", "Ball:OnCollisionStay2D:Floor"}));
}

TEST_F(ContactTest, IgnoredLayersAndPairsNeverTouch)
{
    MakeBallOnFloor();
    m_Ball->SetLayer(3);
    m_Floor->SetLayer(4);
    m_Settings->m_LayerCollisionMatrix[3] &= ~(1u << 4);
    Step();
    EXPECT_EQ(TakeMessages(), Lines{});
    m_Settings->m_LayerCollisionMatrix[3] = 0xFFFFFFFFu;
    m_Manager->GetIgnoredPairs().FindOrInsert(MakeCollider2DPair(m_BallCollider, m_FloorCollider));
    m_BallCollider->RefilterShapes();
    Step();
    EXPECT_EQ(TakeMessages(), Lines{});
    m_Manager->GetIgnoredPairs().Erase(MakeCollider2DPair(m_BallCollider, m_FloorCollider));
    m_BallCollider->RefilterShapes();
    Step();
    EXPECT_EQ(TakeMessages(), (Lines{"Floor:OnCollisionEnter2D:Ball", "Ball:OnCollisionEnter2D:Floor"}));
}

// The record the receivers get: manifold normal from A to B, relative
// velocity of B against A, both colliders.
TEST_F(ContactTest, TheRecordDescribesTheManifoldOfThePair)
{
    MakeBallOnFloor();
    // Sliding along the floor: the library calls pre-solve again after
    // solving, and a sideways speed survives the solve.
    m_BallBody->m_Body->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
    GetBox2DWorld()->Step(0.02f, 8, 3);
    ContactRecord2D* record = GetCollisionListener2D()->FindRecord(MakeCollider2DPair(m_BallCollider, m_FloorCollider));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, kContactEnter);
    EXPECT_GE(record->pointCount, 1);
    const bool ballIsA = record->colliderA == m_BallCollider;
    EXPECT_EQ(record->rigidbodyA, ballIsA ? static_cast<Rigidbody2D*>(m_BallBody) : nullptr);
    // From A toward B: from the floor up to the ball, or the other way.
    EXPECT_NEAR(record->normal.y, ballIsA ? -1.0f : 1.0f, 1e-4f);
    EXPECT_GT(record->relativeVelocity.x * (ballIsA ? -1.0f : 1.0f), 1.0f) << "B's velocity minus A's";
}
}
