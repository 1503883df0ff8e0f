#include <gtest/gtest.h>

#include "Runtime/Allocator/StaticInitCleanup.h"

namespace
{
// The player's start-up: the registered initialisers create the registries
// (the log-once history among them).
class TextureEnvironment : public testing::Environment
{
public:
    void SetUp() override { RunStaticInitializers(); }
};

const auto* const g_Environment = testing::AddGlobalTestEnvironment(new TextureEnvironment);
}
