// The GI overlay's record logic: stepping and cycling through the scene's
// GI renderers, the rebuild key, and the texture and panel sizes.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/RealtimeGI/GITextureVisualization.h"

namespace
{
std::vector<GIVisualisationEntry> ThreeRenderers()
{
    return {GIVisualisationEntry{11, Hash128(1, 1)}, GIVisualisationEntry{12, Hash128(1, 1)}, GIVisualisationEntry{13, Hash128(2, 2)}};
}
} // namespace

TEST(GITextureVisualization, SteppingWrapsAtBothEnds)
{
    GITextureVisualization record;
    StepGIVisualisation(record, {}, 1);
    EXPECT_EQ(record.renderer, 0) << "no renderers: nothing selected";
    const std::vector<GIVisualisationEntry> entries = ThreeRenderers();
    struct Case
    {
        // Each step starts from the index the last one left. From 2, a delta of 5 gives 7 and
        // wraps to 1; from 1, -7 gives -6 and wraps to 0. In C++ % keeps the sign, so a negative
        // sum such as 0 - 1 needs its own correction to reach 2.
        int32_t delta;
        int32_t index;
        InstanceID renderer;
    } steps[] = {{1, 1, 12}, {1, 2, 13}, {1, 0, 11}, {-1, 2, 13}, {5, 1, 12}, {-7, 0, 11}};
    for (const Case& c : steps)
    {
        StepGIVisualisation(record, entries, c.delta);
        EXPECT_EQ(record.index, c.index) << "delta " << c.delta;
        EXPECT_EQ(record.renderer, c.renderer);
        EXPECT_EQ(record.systemGuid, entries[size_t(c.index)].systemGuid);
    }
}

TEST(GITextureVisualization, CyclingStepsAtMostOncePerIntervalAndOnlyWhenRunning)
{
    GITextureVisualization record;
    const std::vector<GIVisualisationEntry> entries = ThreeRenderers();
    EXPECT_FALSE(AdvanceGIVisualisationCycle(record, 10.0, entries)) << "cycling off";
    record.cycling = true;
    record.cyclingPaused = true;
    EXPECT_FALSE(AdvanceGIVisualisationCycle(record, 10.0, entries)) << "paused";
    // The refused calls use up no step: the first call allowed at the same t = 10 steps at once.
    record.cyclingPaused = false;
    // Frames every half second from t = 10: steps at 10, 12.5 (past 12), 15 (past 14.5) ...
    int steps = 0;
    std::vector<InstanceID> shown;
    // After a step at t the next needs a time later than t + 2, so the call at 12 is refused. The
    // steps fall at 10, 12.5, 15 and 17.5; the next would come at 20, where the loop has ended.
    for (double t = 10.0; t < 20.0; t += 0.5)
        if (AdvanceGIVisualisationCycle(record, t, entries))
        {
            ++steps;
            shown.push_back(record.renderer);
        }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(shown, (std::vector<InstanceID>{12, 13, 11, 12})) << "past the last it wraps to the first";
}

TEST(GITextureVisualization, TheKeyFollowsTheCounterOfItsTextype)
{
    const Hash128 system(5, 6);
    // The third argument counts albedo updates and the fourth uploads; each of the two types
    // follows only its own.
    const Hash128 albedo = GITextureKey(system, kGIDebugAlbedo, 1, 1);
    EXPECT_NE(GITextureKey(system, kGIDebugAlbedo, 2, 1), albedo);
    EXPECT_EQ(GITextureKey(system, kGIDebugAlbedo, 1, 9), albedo) << "uploads do not rebuild albedo";
    const Hash128 irradiance = GITextureKey(system, kGIDebugIrradiance, 1, 1);
    EXPECT_NE(irradiance, albedo);
    EXPECT_NE(GITextureKey(system, kGIDebugIrradiance, 1, 2), irradiance);
    EXPECT_EQ(GITextureKey(system, kGIDebugIrradiance, 7, 1), irradiance) << "albedo updates do not rebuild the output";
    EXPECT_NE(GITextureKey(Hash128(5, 7), kGIDebugIrradiance, 1, 1), irradiance);
}

TEST(GITextureVisualization, InputLightingAndPanelSizes)
{
    struct PointsCase
    {
        // The sizes fit a width of the square root cut to a whole number and a height of points /
        // width + 1. For 10 that is 3 and 4; for 16 it is 4 and 5, one row more than the points
        // fill.
        int32_t points, width, height;
    } points[] = {{10, 3, 4}, {1, 1, 2}, {16, 4, 5}, {2, 1, 3}};
    for (const PointsCase& c : points)
    {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(GIInputLightingTextureSize(c.points, w, h)) << c.points;
        EXPECT_EQ(w, c.width) << c.points;
        EXPECT_EQ(h, c.height) << c.points;
    }
    int32_t w = 0, h = 0;
    EXPECT_FALSE(GIInputLightingTextureSize(0, w, h));

    struct PanelCase
    {
        int32_t tw, th, sw, sh;
        float f;
        // At 1 the panel fills the screen less 10 pixels on the tighter side: 1024 - 10 = 1014
        // wide, or 768 - 10 = 758 high for the tall texture. At 0 it keeps the texture's size. At
        // 0.5, half of 507 is 253.5, cut to 253, and twice that is the width 506.
        int32_t width, height;
    } panels[] = {{64, 32, 1024, 768, 1.0f, 1014, 507}, {32, 64, 1024, 768, 1.0f, 379, 758}, {64, 32, 1024, 768, 0.0f, 64, 32},
                  {64, 32, 1024, 768, 0.5f, 506, 253}};
    for (const PanelCase& c : panels)
    {
        GITexturePanelSize(c.tw, c.th, c.sw, c.sh, c.f, w, h);
        EXPECT_EQ(w, c.width) << c.tw << "x" << c.th << " at " << c.f;
        EXPECT_EQ(h, c.height) << c.tw << "x" << c.th << " at " << c.f;
    }
}
