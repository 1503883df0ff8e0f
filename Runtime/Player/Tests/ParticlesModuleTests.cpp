#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/ParticlesModule.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"

namespace
{
class GravityOnlyPhysics : public IPhysics
{
public:
    void SetRigidBodyState(Rigidbody&, const RigidBodyState&) override {}
    void GetRigidBodyState(Rigidbody&, RigidBodyState&) override {}
    Vector3f GetRigidBodyVelocity(Rigidbody&) override { return Vector3f(0, 0, 0); }
    Vector3f GetGravity() override { return Vector3f(0, -3, 0); }
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToScript(CollisionRecord&) override { return nullptr; }
    int32_t GetColliderMaterialID(Collider&) override { return 0; }
    int32_t GetMeshColliderMeshID(Collider&) override { return 0; }
    void* CreateCollisionMesh(Mesh&, bool, const Matrix4x4f&, int) override { return nullptr; }
    bool CookCollisionMeshData(Mesh&, bool, int, void*) override { return false; }
    void UpdateSkinnedCloth(void*, const void*, const Vector3f*, const Vector3f*, int, bool) override {}
    void ReleaseKitObject(void*) override {}
    void* CreateHeightField(void*) override { return nullptr; }
    void ReleaseTriangleMesh(void*) override {}
    void ReleaseConvexMesh(void*) override {}
    void* CreateMeshFromCookedData(bool, const void*, size_t) override { return nullptr; }
    void FreeMemory(void*) override {}
};
} // namespace

TEST(ParticlesModule, FillsItsSlotAndFrameHooksUntilCleanup)
{
    PlayerLoopCallbacks saved = GetPlayerLoopCallbacks();
    InitializeParticlesModule();
    IParticleSystem* module = GetIParticleSystem();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetPlayerLoopCallbacks().particlesLateUpdate, &ParticleSystem::EndFrame);
    ASSERT_NE(GetPlayerLoopCallbacks().particlesUpdate, nullptr);
    // Without the particle class the hooks and the frame completion do nothing.
    GetPlayerLoopCallbacks().particlesUpdate();
    module->FrameCompletion();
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
    SetIPhysics(nullptr);
    EXPECT_EQ(GetParticlePhysics(), nullptr);
}
