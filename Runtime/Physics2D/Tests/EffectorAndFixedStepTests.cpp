// Effector links and the collider-mask decision, and the fixed-step
// components called before every world step.
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
enum : ClassID
{
    kClassTestEffector2D = 252,
};

// Counts the contacts it hears about.
class TestEffector2D final : public Effector2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestEffector2D(MemoryLabel label) : Effector2D(label) {}
    ClassID GetClassIDVirtual() const override { return kClassTestEffector2D; }
    // Only counts and adds nothing to m_Contacts, so the list sizes checked below show that the
    // list is kept without the effector's help.
    void OnContactBegin(EffectorContact2D&) override { ++begins; }
    int begins = 0;
};

class EffectorTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        // The class must be registered before InitializeAllClasses runs, and both must precede the
        // first AddComponentWithRules call that names it.
        RegisterClass(kClassTestEffector2D, kClassEffector2D, "AreaEffector2D", sizeof(TestEffector2D),
                      &ProduceObjectOfClass<TestEffector2D>, false);
        InitializeAllClasses();
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        GetBox2DWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
};

TEST_F(EffectorTest, TheEffectorLinkFollowsAddedAndRemovedComponents)
{
    GameObject* field = MakeObject("Field", 0.0f, 0.0f);
    // The collider exists before the effector does, so the link has to be updated when the
    // component arrives and not just when the collider is made.
    TestBoxCollider2D* area = AddBox(*field, Vector2f(4.0f, 4.0f), true);
    EXPECT_EQ(area->GetEffector(), nullptr);
    auto* effector = static_cast<TestEffector2D*>(AddComponentWithRules(*field, kClassTestEffector2D, nullptr));
    EXPECT_EQ(area->GetEffector(), effector);
    DestroyObjectChecked(effector);
    // The link must fall back to null here; a kept pointer would refer to a destroyed object.
    EXPECT_EQ(area->GetEffector(), nullptr);
}

TEST_F(EffectorTest, AnEffectorsColliderMaskDecidesWhoTouches)
{
    GameObject* field = MakeObject("Field", 0.0f, 0.0f);
    TestBoxCollider2D* area = AddBox(*field, Vector2f(4.0f, 4.0f), true);
    auto* effector = static_cast<TestEffector2D*>(AddComponentWithRules(*field, kClassTestEffector2D, nullptr));
    // Both switches are set before any ball exists, so the first filtering of each pair already
    // goes by the mask.
    area->m_UsedByEffector = 1;
    effector->m_UseColliderMask = 1;
    struct Case
    {
        const char* what;
        int mask;
        // Layer 5 is bit 5: 1 << 5 is 32 and holds that layer alone, while its complement holds
        // all the others.
        bool touches;
    } cases[] = {{"the ball's layer is in the mask", 1 << 5, true}, {"it is not", ~(1 << 5), false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        effector->m_ColliderMask = c.mask;
        // One effector serves both cases, so its counter and list are emptied first.
        effector->begins = 0;
        effector->m_Contacts.clear();
        GameObject* ball = MakeObject("Ball", 0.5f, 0.0f);
        // The layer is set before the collider is added, so its shape is never filtered under the
        // old layer.
        ball->SetLayer(5);
        AddBody(*ball, b2_dynamicBody);
        AddCircle(*ball, 0.5f);
        Step();
        // A refused pair leaves no contact record at all: the mask acts in the filter, before a
        // contact begins.
        EXPECT_EQ(GetCollisionListener2D()->GetRecordCount(), c.touches ? 1u : 0u);
        EXPECT_EQ(effector->begins, c.touches ? 1 : 0);
        EXPECT_EQ(effector->m_Contacts.size(), c.touches ? 1u : 0u);
        DestroyGameObjectHierarchy(*ball);
        Step();
        EXPECT_TRUE(effector->m_Contacts.empty()) << "ended contacts leave the list";
    }
}

class CountingFixedStep final : public FixedStepComponent2D
{
public:
    void FixedStep(float dt) override { seen.push_back(dt); }
    std::vector<float> seen;
};

TEST_F(Physics2DTest, FixedStepComponentsRunBeforeEachStepWhileTheyHaveABody)
{
    GameObject* box = MakeObject("Box", 0.0f, 0.0f);
    TestRigidbody2D* body = AddBody(*box, b2_dynamicBody);
    CountingFixedStep withBody, without;
    withBody.m_Rigidbody = body;
    m_Manager->AddFixedStepComponent(withBody);
    m_Manager->AddFixedStepComponent(without);
    // Two different step lengths show that each call gets the length of its own step, unchanged,
    // and not a fixed value.
    Step(0.02f);
    Step(0.03f);
    EXPECT_EQ(withBody.seen, (std::vector<float>{0.02f, 0.03f}));
    // This one was registered too, but without a rigid body it is passed over.
    EXPECT_TRUE(without.seen.empty());
}
}
