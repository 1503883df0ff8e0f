/*
 * Prepares the process once before the render loop tests and ends it after them, through a
 * globally registered gtest environment.
 */
#include <gtest/gtest.h>

#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"

namespace
{
class RenderLoopEnvironment : public testing::Environment
{
public:
    void SetUp() override { PrepareRenderLoopTestProcess(); }
    void TearDown() override { EndRenderLoopTestProcess(); }
};
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new RenderLoopEnvironment);
}
