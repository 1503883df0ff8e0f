// First in link order: the automatic seed counter must not have been used
// by another test of this process (CTest runs each test on its own).
#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/ParticleRandom.h"

TEST(ParticleAutoSeed, StartsAfter0x1337AndOnlyGrows)
{
    EXPECT_EQ(NextAutoRandomSeed(), 4920u);
    EXPECT_EQ(NextAutoRandomSeed(), 4921u);
}
