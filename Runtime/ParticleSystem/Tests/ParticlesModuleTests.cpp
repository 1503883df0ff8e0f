#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/ParticlesModule.h"

// The module object fills its slot once and leaves it at destruction;
// without the particle class and a time manager its frame update and its
// frame completion do nothing.
TEST(ParticlesModule, FillsItsSlotOnceUntilDestroyed)
{
    ASSERT_EQ(GetIParticleSystem(), nullptr);
    CreateParticlesModule();
    IParticleSystem* module = GetIParticleSystem();
    ASSERT_NE(module, nullptr);
    UpdateParticlesForFrame();
    module->FrameCompletion();
    CreateParticlesModule();
    EXPECT_EQ(GetIParticleSystem(), module);
    DestroyParticlesModule();
    EXPECT_EQ(GetIParticleSystem(), nullptr);
    DestroyParticlesModule();
    EXPECT_EQ(GetIParticleSystem(), nullptr);
}
