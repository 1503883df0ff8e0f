/*
 * Pins down the arithmetic of the screen memory estimate and which parts of a statistics record
 * each reset or copy touches. The estimate is width x height x (single + samples x (perSample +
 * perSample2)), held within a non-negative 32-bit value. Frame counters, timing and screen
 * parameters live in one record but have different lifetimes, so the tests fill several of them
 * and check what survives.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(GfxDeviceStats, FreshRecordEstimatesA64By64Screen)
{
    GfxDeviceStats stats;
    // 64 x 64 pixels at 12 bytes each; the zero samples of a fresh record count as one.
    EXPECT_EQ(49152, stats.GetScreenBytes());
    EXPECT_EQ(64, stats.GetScreenWidth());
    EXPECT_EQ(64, stats.GetScreenHeight());
    EXPECT_EQ(0, stats.GetScreenSamples());
}

struct ScreenCase
{
    int width, height, perSample, single, perSample2, samples;
    int32_t bytes;
};

TEST(GfxDeviceStats, ScreenEstimateTable)
{
    const int32_t max = std::numeric_limits<int32_t>::max();
    // First row: 4 + 4 x (4 + 4) = 36 bytes per pixel, times 10000 pixels. 46341 is the smallest
    // side whose square exceeds the 32-bit maximum, so that row saturates at one byte per pixel.
    const ScreenCase cases[] = {
        {100, 100, 4, 4, 4, 4, 360000},
        {100, 100, 4, 4, 4, 0, 120000},  // no samples count as one
        {100, 100, 4, 4, 4, 1, 120000},
        {1920, 1080, 4, 4, 4, 8, 1920 * 1080 * 68},
        // 8192 x 8192 x (4 + 8 x 8) overflows 32 bits: saturates.
        {8192, 8192, 4, 4, 4, 8, max},
        {46341, 46341, 0, 1, 0, 1, max},
        {0, 100, 4, 4, 4, 4, 0},
    };
    for (const ScreenCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " samples " << c.samples);
        GfxDeviceStats stats;
        stats.SetScreenParams(c.width, c.height, c.perSample, c.single, c.perSample2, c.samples);
        EXPECT_EQ(c.bytes, stats.GetScreenBytes());
        EXPECT_GE(stats.GetScreenBytes(), 0);
    }
}

TEST(GfxDeviceStats, NegativeValuesKeepThePreviousOnes)
{
    GfxDeviceStats stats;
    stats.SetScreenParams(100, 100, 4, 4, 4, 4);
    stats.SetScreenParams(10, 10, -1, -1, -1, -1);
    EXPECT_EQ(10 * 10 * (4 + 4 * 8), stats.GetScreenBytes());
    EXPECT_EQ(4, stats.GetScreenSamples());
    // Each argument is judged separately: perSample becomes 2 while the negative ones keep 4,
    // giving 4 + 4 x (2 + 4) = 28 bytes per pixel.
    stats.SetScreenParams(10, 10, 2, -5, -5, -5);
    EXPECT_EQ(10 * 10 * (4 + 4 * 6), stats.GetScreenBytes());
}

TEST(GfxDeviceStats, ResetLeavesTimingAndScreenAlone)
{
    GfxDeviceStats stats;
    stats.BeginTiming();
    stats.EndTiming();
    // Beginning again after a complete interval leaves both a frame time and a running timer for
    // the reset to preserve.
    stats.BeginTiming();
    const double start = stats.GetStartTime();
    const float frameTime = stats.GetFrameTime();
    stats.AddDrawCall(1, 3, 0);
    stats.groups[2].count = 5;
    stats.clientCommands = 3;
    stats.clientSecond = 9;
    stats.SetScreenParams(10, 10, 1, 1, 1, 1);

    stats.ResetFrameStats();
    EXPECT_EQ(0, stats.GetDrawCalls().count);
    EXPECT_EQ(0, stats.groups[2].count);
    EXPECT_EQ(0, stats.clientCommands);
    EXPECT_EQ(9, stats.clientSecond);
    EXPECT_TRUE(stats.IsTimingRunning());
    EXPECT_EQ(start, stats.GetStartTime());
    EXPECT_EQ(frameTime, stats.GetFrameTime());
    EXPECT_EQ(300, stats.GetScreenBytes());

    // This reset does clear the frame time, but clientSecond outlives it as well.
    stats.ResetClientStats();
    EXPECT_EQ(0.0f, stats.GetFrameTime());
    EXPECT_EQ(9, stats.clientSecond);
}

TEST(GfxDeviceStats, TimingAccumulatesAndCopiesSplitDeviceAndClientParts)
{
    GfxDeviceStats stats;
    stats.BeginTiming();
    EXPECT_TRUE(stats.IsTimingRunning());
    stats.EndTiming();
    EXPECT_FALSE(stats.IsTimingRunning());
    // Two clock readings this close may be equal, so zero is accepted.
    EXPECT_GE(stats.GetFrameTime(), 0.0f);

    GfxDeviceStats source;
    source.AddDrawCall(5, 15, 1);
    source.clientCommands = 7;
    // Each copy goes into a fresh record, so a zero shows that the other half was not copied.
    GfxDeviceStats deviceOnly;
    GfxDeviceStats::CopyDeviceStats(deviceOnly, source);
    EXPECT_EQ(1, deviceOnly.GetDrawCalls().count);
    EXPECT_EQ(0, deviceOnly.clientCommands);
    GfxDeviceStats clientOnly;
    GfxDeviceStats::CopyClientStats(clientOnly, source);
    EXPECT_EQ(0, clientOnly.GetDrawCalls().count);
    EXPECT_EQ(7, clientOnly.clientCommands);
}
}
