// The assert tier compiled out, as in a release build: the condition must
// not even be evaluated.
#undef VELMO_ENABLE_ASSERTS
#ifndef NDEBUG
#define NDEBUG
#endif
#include "Runtime/Base/Assert.h"

#include <gtest/gtest.h>

static_assert(!VELMO_ASSERTS_ENABLED, "this file tests the compiled-out assert");

namespace
{
int g_HandlerCalls = 0;
void CountFailure(const char*, const char*, int) { ++g_HandlerCalls; }

TEST(AssertDisabledTest, ConditionIsNeitherEvaluatedNorReported)
{
    const AssertHandler previous = SetAssertHandler(&CountFailure);
    int evaluations = 0;
    VELMO_ASSERT(++evaluations == 100);
    SetAssertHandler(previous);
    EXPECT_EQ(0, evaluations);
    EXPECT_EQ(0, g_HandlerCalls);
}
}
