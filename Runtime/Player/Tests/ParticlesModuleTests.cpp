/*
 * Checks that the particle module fills its interface slot and frame hooks and empties the slot
 * again, and that setting the physics interface also sets the one particles use.
 */
#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Player/ParticlesModule.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/Tests/NullPhysics.h"

namespace
{
// The value differs from the base's -9.81, so reading -3 proves that the call reached this
// override.
class GravityOnlyPhysics : public NullPhysics
{
public:
    Vector3f GetGravity() override { return Vector3f(0, -3, 0); }
};
} // namespace

TEST(ParticlesModule, FillsItsSlotAndFrameHooksUntilCleanup)
{
    // The callbacks are global, so a copy is kept and put back at the end.
    PlayerLoopCallbacks saved = GetPlayerLoopCallbacks();
    InitializeParticlesModule();
    IParticleSystem* module = GetIParticleSystem();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetPlayerLoopCallbacks().particlesLateUpdate, &ParticleSystem::EndFrame);
    ASSERT_NE(GetPlayerLoopCallbacks().particlesUpdate, nullptr);
    // Without the particle class the hooks and the frame completion do nothing.
    GetPlayerLoopCallbacks().particlesUpdate();
    module->FrameCompletion();
    // A second start-up must keep the existing module, so that pointers already handed out stay
    // good.
    InitializeParticlesModule();
    EXPECT_EQ(GetIParticleSystem(), module);
    CleanupParticlesModule();
    EXPECT_EQ(GetIParticleSystem(), nullptr);
    GetPlayerLoopCallbacks() = saved;
}

TEST(ParticlesModule, PhysicsInterfaceAnswersTheParticleGravity)
{
    GravityOnlyPhysics physics;
    SetIPhysics(&physics);
    ASSERT_EQ(GetParticlePhysics(), static_cast<IParticlePhysics*>(&physics));
    EXPECT_EQ(GetParticlePhysics()->GetGravity().y, -3.0f);
    // The physics object lives on this test's stack, so the global pointer must be cleared before
    // the test returns.
    SetIPhysics(nullptr);
    EXPECT_EQ(GetParticlePhysics(), nullptr);
}
