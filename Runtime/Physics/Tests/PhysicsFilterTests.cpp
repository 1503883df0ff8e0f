/*
 * Checks the function that decides whether two shapes interact and which pair flags they get,
 * first by direct calls and then in a running scene. The decision depends on the layer matrix, the
 * trigger and report bits, the detection modes and the ignore list of the first collider. Result 2
 * means the pair is dropped and the flags are left alone; result 0 means it is kept and the flags
 * are written.
 */
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
class PhysicsFilterTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        MakeManager();
    }
    // Fills flags with a marker first, so a call that leaves them unwritten can be told from one
    // that writes zero.
    uint16_t Filter(uint32_t a0, const kit::FilterData& f0, uint32_t a1, const kit::FilterData& f1, uint16_t& flags)
    {
        flags = 0xBEEF;
        return PhysicsFilterShader(a0, f0, a1, f1, flags, nullptr, 0);
    }
};

TEST_F(PhysicsFilterTest, PairFlagsFollowLayersTriggersReportsAndDetectionModes)
{
    // Clears one direction only: row 8 loses bit 9 while row 9 keeps bit 8. The first two cases
    // use this to show that the row is picked by the first shape's layer.
    manager->m_LayerCollisionMatrix[8] &= ~(1u << 9);
    struct Case
    {
        const char* name;
        uint32_t a0;
        kit::FilterData f0;
        uint32_t a1;
        kit::FilterData f1;
        uint16_t result;
        uint16_t flags; // 0xBEEF: not written
    };
    const uint32_t dyn = kit::kFilterObjectRigidDynamic;
    const uint32_t trig = kit::kFilterObjectTrigger;
    // Expected flags are joined by OR, not added: 1025 and 2049 share the lowest bit, so together
    // they give 3073. In the third filter word, 4 stands for continuous and 12 for continuous
    // dynamic; two bodies that both have just 4 get no extra flags, but 12 against 4, or 4 against
    // a static shape, does.
    const Case cases[] = {
        {"cleared matrix bit", dyn, {8, 0, 2, 0}, dyn, {9, 0, 2, 0}, 2, 0xBEEF},
        {"cleared bit, other order collides", dyn, {9, 0, 2, 0}, dyn, {8, 0, 2, 0}, 0, 1025},
        {"detection off first", dyn, {0, 0, 2 | 0x10, 0}, dyn, {0, 0, 1, 0}, 2, 0xBEEF},
        {"detection off second, trigger", trig, {0, 0, 1, 0}, dyn, {0, 0, 2 | 0x10, 0}, 2, 0xBEEF},
        {"plain contact", dyn, {0, 0, 2, 0}, 0, {0, 0, 1, 0}, 0, 1025},
        {"trigger", 0, {0, 0, 1, 0}, trig | dyn, {0, 0, 2, 0}, 0, 20},
        {"stay reports", dyn, {kContactReportStay, 0, 2, 0}, 0, {0, 0, 1, 0}, 0, 540 | 1025},
        {"enter/exit reports", dyn, {0, 0, 2, 0}, 0, {kContactReportEnterExit, 0, 1, 0}, 0, 532 | 1025},
        {"trigger keeps report bits", trig, {kContactReportStay, 0, 1, 0}, dyn, {0, 0, 2, 0}, 0, 540 | 20},
        {"continuous x continuous dynamic body", dyn, {0, 0, 2 | 4, 0}, dyn, {0, 0, 2 | 4, 0}, 0, 1025},
        {"continuous dynamic x continuous", dyn, {0, 0, 2 | 12, 0}, dyn, {0, 0, 2 | 4, 0}, 0, 1025 | 2049},
        {"continuous x continuous dynamic", dyn, {0, 0, 2 | 4, 0}, dyn, {0, 0, 2 | 12, 0}, 0, 1025 | 2049},
        {"continuous x static", dyn, {0, 0, 2 | 4, 0}, 0, {0, 0, 1, 0}, 0, 1025 | 2049},
        {"static x continuous", 0, {0, 0, 1, 0}, dyn, {0, 0, 2 | 4, 0}, 0, 1025 | 2049},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint16_t flags = 0;
        EXPECT_EQ(c.result, Filter(c.a0, c.f0, c.a1, c.f1, flags));
        EXPECT_EQ(c.flags, flags);
    }
}

TEST_F(PhysicsFilterTest, IgnoringCollidersSuppressThePairThroughTheirPointers)
{
    Collider& a = NewDetachedCollider();
    Collider& b = NewDetachedCollider();
    // Entered on one side only, so swapping the arguments below changes the result.
    a.AddIgnoredCollider(&b);
    kit::FilterData fa(0, 0, 2, 0), fb(0, 0, 2, 0);
    SetColliderPointer(fa, &a);
    SetColliderPointer(fb, &b);
    EXPECT_EQ(&a, GetColliderFromFilterData(fa));
    uint16_t flags = 0;
    EXPECT_EQ(2, Filter(1, fa, 1, fb, flags));
    // Only the first collider's list is searched.
    EXPECT_EQ(0, Filter(1, fb, 1, fa, flags));
    // The second filter data carries no collider pointer, so there is nothing to ignore.
    EXPECT_FALSE(CollidersIgnoreEachOther(fa, kit::FilterData(0, 0, 2, 0)));
    // Stay takes the place of enter/exit; the two report values are not combined.
    EXPECT_EQ(kContactReportStay, ContactReportBits(kSupportsCollisionStay | kSupportsCollisionEnterExit));
    EXPECT_EQ(kContactReportEnterExit, ContactReportBits(kSupportsCollisionEnterExit));
    EXPECT_EQ(0u, ContactReportBits(0));
}

TEST_F(PhysicsFilterTest, BoxesOnSeparatedLayersFallThroughEachOtherAndStackOtherwise)
{
    for (bool separated : {true, false})
    {
        SCOPED_TRACE(separated ? "bit clear" : "bit set");
        // Both rows are changed here because the kit may hand over a pair in either order, and the
        // filter reads only the first shape's row.
        manager->m_LayerCollisionMatrix[8] = separated ? ~(1u << 9) : 0xFFFFFFFFu;
        manager->m_LayerCollisionMatrix[9] = separated ? ~(1u << 8) : 0xFFFFFFFFu;
        // The floor's top is at y 0 and it shares layer 9 with the lower box, which therefore
        // rests with its centre at 0.5 in both rounds.
        AddStaticBox(kit::Vec3(0, -0.5f, 0), kit::Vec3(10, 0.5f, 10), 9);
        kit::RigidDynamic* lower = AddDynamicBox(kit::Vec3(0, 0.5f, 0), kit::Vec3(0.5f, 0.5f, 0.5f), 9);
        kit::RigidDynamic* upper = AddDynamicBox(kit::Vec3(0, 2.0f, 0), kit::Vec3(0.5f, 0.5f, 0.5f), 8);
        // Two seconds in all. In free fall at 9.81 that is about 19.6 units, far past the limit of
        // -5; when stacked, the upper box settles at 1.5.
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(SimulatePhysicsScene(0.02f));
        EXPECT_NEAR(0.5f, lower->getGlobalPose().p.y, 0.05f);
        if (separated)
            EXPECT_LT(upper->getGlobalPose().p.y, -5.0f) << "layer 8 falls through layers 9";
        else
            EXPECT_NEAR(1.5f, upper->getGlobalPose().p.y, 0.05f);
        // Empties the scene so that the second round does not meet boxes of the first; clearing
        // the list afterwards leaves no released pointers in it.
        for (kit::RigidActor* actor : actors)
        {
            GetPhysicsScene()->removeActor(*actor);
            actor->release();
        }
        actors.clear();
    }
}
} // namespace
