#pragma once
// The 2D physics as the player and the camera's ray tests reach it: the
// module object in its slot while the module runs, the two frame steps the
// player calls, and the module's start, shutdown and class registration. The
// player starts and stops the module (Runtime/Player/PlayerModules.h). Main
// thread only.

class GameObject;
struct ContactRecord2D;
struct ParticleCollisionInput2D;
struct ParticleCollisionOutput2D;
struct RaycastHit2D;
struct Ray;
struct ScriptingObject;

// The frame loop's two steps, the script Collision2D of a contact, and the
// ray and particle queries of the camera, the particle system and message
// delivery.
class IPhysics2D
{
public:
    virtual ~IPhysics2D() {}
    virtual void StepSimulation() = 0; // once per fixed step
    virtual void UpdatePoses() = 0;    // once per frame, after the fixed steps
    // Null while no script runtime runs.
    virtual ScriptingObject* MakeCollision2D(ContactRecord2D& record) = 0;
    // The first 2D collider the 3D ray crosses; false (hit untouched) when none.
    virtual bool IntersectRay(const Ray& ray, float distance, int layerMask, RaycastHit2D& outHit) = 0;
    virtual GameObject* GetHitGameObject(const RaycastHit2D& hit) = 0;
    // The game object of the first 2D collider the 3D ray crosses, or null.
    virtual GameObject* IntersectRayGameObject(const Ray& ray, float distance, int layerMask) = 0;
    // One circle cast per input; writes at most lastIndex + 1 records and
    // never more than outputCount; returns the number written.
    virtual int CollideParticles(const ParticleCollisionInput2D* inputs, int inputCount, ParticleCollisionOutput2D* outputs,
                                 int outputCount, int layerMask, int lastIndex) = 0;
};

// The running module, or null (its callers skip the 2D physics then). The
// slot does not own the object; null clears it.
IPhysics2D* GetIPhysics2D();
void SetIPhysics2D(IPhysics2D* module);

// The player's fixed-step and per-frame hooks: the slot's step and poses,
// nothing while the slot is empty.
void StepPhysics2D();
void UpdatePhysics2DPoses();

// The class callbacks of the 2D settings and Collider2D and the script
// bindings. Call before each engine initialisation (the class callbacks are
// emptied at clean-up).
void RegisterPhysics2DClasses();
// The manager's creation (which fills the slot) and destruction, as the
// engine's start and shutdown run them.
void CreatePhysics2DManager();
void DestroyPhysics2DManager();
