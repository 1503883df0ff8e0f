/*
 * Gives the physics operations empty bodies or neutral answers, so a test's class can be
 * instantiated after overriding only what it needs.
 */
#pragma once
// A physics module that answers nothing: tests derive from it and override
// the operations they look at.
#include "Runtime/Physics/PhysicsInterface.h"

class NullPhysics : public IPhysics
{
public:
    void SetRigidBodyState(Rigidbody&, const RigidBodyState&) override {}
    // The caller's state is left as it was, so it must be initialised beforehand. Nothing given to
    // SetRigidBodyState comes back here.
    void GetRigidBodyState(Rigidbody&, RigidBodyState&) override {}
    Vector3f GetRigidBodyVelocity(Rigidbody&) override { return Vector3f(0, 0, 0); }
    // This answer is not zero, so a test that wants to see its own override at work has to choose
    // another value.
    Vector3f GetGravity() override { return Vector3f(0, -9.81f, 0); }
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToScript(CollisionRecord&) override { return nullptr; }
    int32_t GetColliderMaterialID(Collider&) override { return 0; }
    int32_t GetMeshColliderMeshID(Collider&) override { return 0; }
    void* CreateCollisionMesh(Mesh&, bool, const Matrix4x4f&, int) override { return nullptr; }
    // False reports that nothing was cooked; the output argument is not touched.
    bool CookCollisionMeshData(Mesh&, bool, int, void*) override { return false; }
    void UpdateSkinnedCloth(void*, const void*, const Vector3f*, const Vector3f*, int, bool) override {}
    void ReleaseKitObject(void*) override {}
    void* CreateHeightField(void*) override { return nullptr; }
    void ReleaseTriangleMesh(void*) override {}
    void ReleaseConvexMesh(void*) override {}
    void* CreateMeshFromCookedData(bool, const void*, size_t) override { return nullptr; }
    void FreeMemory(void*) override {}
};
