#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Files/DownloadTimeLeft.h"
#include "Runtime/Threads/Clock.h"

TEST(DownloadTimeLeftTest, Estimates)
{
    struct Case
    {
        int32_t downloaded;
        int32_t expected;
        double elapsed;
        double estimate;
    };
    const Case cases[] = {
        {1000, 11000, 0.05, 1.0},  // elapsed counts as at least 0.1 s
        {1000, 11000, 2.0, 20.0},
        {1000, 11000, -5.0, 1.0},  // a clock step backwards is clamped too
        {1000, 0, 1.0, 0.0},       // unknown length
        {12000, 11000, 1.0, 0.0},  // more than expected
        {0, 11000, 1.0, 0.0},      // nothing yet: no rate, no infinity
        {0, 0, 0.0, 0.0},          // nothing known at all: no NaN
        {2147483647, -2147483647 - 1, 1.0, 0.0},
        {1, 2147483647, 1.0, 2147483646.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.downloaded << " of " << c.expected << " after " << c.elapsed);
        double start = 500.0;
        double estimate = EstimateDownloadTimeLeftAt(c.downloaded, c.expected, start, start + c.elapsed);
        EXPECT_TRUE(std::isfinite(estimate));
        EXPECT_NEAR(estimate, c.estimate, 1e-9 * (1.0 + c.estimate));
    }
}

TEST(DownloadTimeLeftTest, UsesTheStartupClock)
{
    // Started 5 s before a clock read taken just ahead of the call: 1000 of
    // 11000 bytes then leave 10 s per elapsed second, and the elapsed time lies
    // between the clock reads around the call, however long it took.
    double before = GetTimeSinceStartup();
    double start = before - 5.0;
    double estimate = EstimateDownloadTimeLeft(1000, 11000, start);
    double after = GetTimeSinceStartup();
    EXPECT_GE(estimate, 10.0 * (before - start) * (1.0 - 1e-12));
    EXPECT_LE(estimate, 10.0 * (after - start) * (1.0 + 1e-12));
}
