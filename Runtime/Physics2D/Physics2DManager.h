#pragma once
// The 2D physics module object, held in the IPhysics2D slot: its
// component lists, the fixed-step and per-frame hooks, and the switch that
// keeps colliders from rebuilding while the step writes transforms.
// Main thread only.
#include "Runtime/Physics2D/Collider2DPairMap.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Physics2DList.h"
#include "Runtime/Physics2D/Physics2DModule.h"

class Physics2DManager : public IPhysics2D
{
public:
    enum { kBodyListCount = 64 };

    Physics2DManager();
    ~Physics2DManager() override;

    void StepSimulation() override;
    // The step with an explicit time step (StepSimulation passes the time
    // manager's fixed delta time).
    void StepSimulationWith(float dt);
    void UpdatePoses() override;
    ScriptingObject* MakeCollision2D(ContactRecord2D& record) override;
    bool IntersectRay(const Ray& ray, float distance, int layerMask, RaycastHit2D& outHit) override;
    GameObject* GetHitGameObject(const RaycastHit2D& hit) override;
    GameObject* IntersectRayGameObject(const Ray& ray, float distance, int layerMask) override;
    int CollideParticles(const ParticleCollisionInput2D* inputs, int inputCount, ParticleCollisionOutput2D* outputs,
                         int outputCount, int layerMask, int lastIndex) override;

    // While off, transforms moved by the step do not rebuild collider shapes.
    void SetColliderTransformMessages(bool on) { m_ColliderTransformMessages = on ? 1 : 0; }
    bool GetColliderTransformMessages() const { return m_ColliderTransformMessages != 0; }

    // The lists the step walks; a component links itself in and out (its node
    // unlinks on destruction). Body lists run from 0 to 63.
    void AddRigidbody(Rigidbody2D& body, int listIndex);
    void AddJoint(Joint2D& joint) { m_Joints.PushBack(joint.m_JointNode); }
    void AddFixedStepComponent(FixedStepComponent2D& component) { m_FixedStepComponents.PushBack(component.m_FixedStepNode); }
    // The interpolated list is rebuilt at the next step.
    void SetInterpolatedListRebuildPending() { m_RebuildInterpolated = 1; }
    bool IsInterpolatedListEmpty() { return m_InterpolatedBodies.IsEmpty(); }

    IgnoredCollisionPairs& GetIgnoredPairs() { return m_IgnoredPairs; }

private:
    void ApplyPendingVelocities(Rigidbody2D& body);
    void WriteBodyPose(Rigidbody2D& body);
    void BreakJoints(float dt);

    IgnoredCollisionPairs m_IgnoredPairs;
    Physics2DList<Rigidbody2D> m_BodyLists[kBodyListCount];
    Physics2DList<FixedStepComponent2D> m_FixedStepComponents;
    Physics2DList<Joint2D> m_Joints;
    Physics2DList<PoseRecord2D> m_InterpolatedBodies;
    uint8_t m_ColliderTransformMessages = 1;
    uint8_t m_RebuildInterpolated = 1;
};
