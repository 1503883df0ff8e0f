#include <gtest/gtest.h>

#include "Runtime/Allocator/StaticInitCleanup.h"

namespace
{
// The player's start-up: the registered initialisers create the name, tag
// and keyword registries the front end interns into.
class PrismalEnvironment : public testing::Environment
{
public:
    void SetUp() override { RunStaticInitializers(); }
};

const auto* const g_Environment = testing::AddGlobalTestEnvironment(new PrismalEnvironment);
}
