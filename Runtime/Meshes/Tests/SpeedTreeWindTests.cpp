// Tree wind: the property layouts, the manager's frame step with and without
// zones, and the transition times of a wind state.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Allocator/PoolAllocator.h"
#include "Runtime/Meshes/SpeedTreeWind.h"

namespace
{
// Brings up the wind globals the tests share: the property name registry if none exists yet, then
// the wind system with its manager, pool and layouts. The tests hand the manager and the zone list
// plain pointers to objects on their own stack and call Update with explicit times, so no result
// depends on a clock. Update sums the zones into a global wind and feeds it to the states as
// input. Teardown runs in reverse, wind first and registry last.
class SpeedTreeWindTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Remembered before anything is created, so that TearDown removes only a registry this
        // fixture made and leaves one that was already there.
        m_OwnRegistry = !IsFastPropertyNameRegistryCreated();
        if (m_OwnRegistry)
            InitializeFastPropertyNameRegistry();
        InitializeSpeedTreeWind();
    }
    void TearDown() override
    {
        CleanupSpeedTreeWind();
        if (m_OwnRegistry)
            CleanupFastPropertyNameRegistry();
    }
    bool m_OwnRegistry = false;
};

TEST_F(SpeedTreeWindTest, LayoutsOfSixteenAndFourProperties)
{
    const FastPropertyName* full = GetFullWindLayout();
    EXPECT_STREQ(full[0].GetName(), "_WindEnabled");
    EXPECT_STREQ(full[1].GetName(), "_ST_WindVector");
    EXPECT_STREQ(full[kFullWindLayoutCount - 1].GetName(), "_ST_WindFrondRipple");
    for (int i = 0; i < kFullWindLayoutCount; ++i)
        EXPECT_STRNE(full[i].GetName(), "_ST_WindAnimation") << i;
    const char* const reduced[kReducedWindLayoutCount] = {"_WindEnabled", "_ST_WindVector", "_ST_WindGlobal",
                                                          "_ST_WindBranchAdherences"};
    for (int i = 0; i < kReducedWindLayoutCount; ++i)
        EXPECT_STREQ(GetReducedWindLayout()[i].GetName(), reduced[i]);
    ASSERT_NE(GetSpeedTreeWindPool(), nullptr);
    EXPECT_GE(GetSpeedTreeWindPool()->GetBlockSize(), int(sizeof(SpeedTreeWindState)));
}

TEST_F(SpeedTreeWindTest, FrameStepFeedsTheSumOfDirectionalZones)
{
    SpeedTreeWindManager& manager = *GetSpeedTreeWindManager();
    SpeedTreeWindState tree, quiet;
    manager.treeWinds.push_back({&tree, true});
    manager.treeWinds.push_back({&quiet, false});

    // No zones: zero wind, the time recorded.
    manager.Update(1.5);
    EXPECT_EQ(manager.GetGlobalWind(), Vector3f(0, 0, 0));
    EXPECT_EQ(manager.GetCurrentTime(), 1.5);
    EXPECT_EQ(tree.m_Time, 1.5);
    EXPECT_EQ(tree.targetStrength, 0.0f);
    EXPECT_EQ(quiet.m_Time, 1.5);

    // A default zone blows along +z, so a main strength of 2 gives direction (0, 0, 1) and
    // strength 2.
    WindZone directional;
    directional.windMain = 2.0f;
    WindZone spherical;
    spherical.mode = 1;
    spherical.radius = 100.0f;
    GetWindZoneList()->push_back(&directional);
    GetWindZoneList()->push_back(&spherical);
    // Raised again so that the state takes the changed wind; Update lowers the flag once the input
    // is handed over.
    manager.treeWinds[0].needsNewInput = true;
    manager.Update(2.0);
    EXPECT_EQ(manager.GetGlobalWind(), Vector3f(0, 0, 2)) << "directional zones only";
    EXPECT_EQ(tree.targetDirection, Vector3f(0, 0, 1));
    EXPECT_EQ(tree.targetStrength, 2.0f);
    EXPECT_FALSE(manager.treeWinds[0].needsNewInput);

    // A local wind adds the spherical zones reaching its bounds.
    SpeedTreeWindState local;
    manager.localWinds.push_back({&local, AABB(Vector3f(3, 0, 0), Vector3f(1, 1, 1)), true});
    // The spherical zone adds a unit vector at right angles to the global wind of 2, so the
    // expected strength is sqrt(1 + 4), about 2.236.
    manager.Update(3.0);
    // From the zone to the box centre raised by half its extent, no fall-off.
    const Vector3f wind = Normalize(Vector3f(3.0f, 0.5f, 0.0f)) + Vector3f(0, 0, 2);
    EXPECT_NEAR(local.targetDirection.x, (wind / Magnitude(wind)).x, 1e-5f);
    EXPECT_NEAR(local.targetDirection.y, (wind / Magnitude(wind)).y, 1e-5f);
    EXPECT_NEAR(local.targetStrength, Magnitude(wind), 1e-5f);
    // Out of the zone's reach: only the global wind.
    spherical.radius = 1.0f;
    // The box spans x from 2 to 4, so a radius of 1 around the origin misses it.
    manager.localWinds[0].needsNewInput = true;
    manager.Update(4.0);
    EXPECT_EQ(local.targetDirection, Vector3f(0, 0, 1));
    // The list holds addresses of zones on this stack frame, so it is emptied before they go out
    // of scope.
    GetWindZoneList()->clear();
}

TEST_F(SpeedTreeWindTest, DirectionTransitionsTakeLongerTheMoreTheyTurn)
{
    const float T = 4.0f;
    const struct
    {
        Vector3f to;
        double duration;
        const char* what;
    } cases[] = {
        {Vector3f(-1, 0, 0), T, "a reversal takes T"},
        {Vector3f(0, 1, 0), 3.0 * T / 4.0, "a right angle takes 3T/4"},
    };
    for (const auto& c : cases)
    {
        SpeedTreeWindState state;
        state.directionDuration = T;
        state.SetInput(c.to, 0.0f, 10.0);
        // The times are whole numbers (10 to 14 and 10 to 13), so the doubles can be compared
        // exactly.
        EXPECT_EQ(state.directionEnd - state.directionStart, c.duration) << c.what;
        state.Advance(10.0 + c.duration);
        EXPECT_NEAR(state.currentDirection.x, c.to.x, 1e-5f) << c.what;
        EXPECT_NEAR(state.currentDirection.y, c.to.y, 1e-5f) << c.what;
    }
}
} // namespace
