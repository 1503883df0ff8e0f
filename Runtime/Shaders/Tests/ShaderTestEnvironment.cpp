#include <gtest/gtest.h>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Shaders/FastPropertyName.h"

// Asked for while the program loads, before the registry exists.
FastPropertyName g_EarlyRequestedName;
const int g_EarlyRequestQueued = (g_EarlyRequestedName.SetFromString("_EarlyRequestedName"), 0);

namespace
{
// The player's start-up: the registered initialisers create the registries.
class ShaderEnvironment : public testing::Environment
{
public:
    void SetUp() override { RunStaticInitializers(); }
};

const auto* const g_Environment = testing::AddGlobalTestEnvironment(new ShaderEnvironment);
}
