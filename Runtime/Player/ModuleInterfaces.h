#pragma once
// Process-wide slots of the optional modules' interface objects. Each slot is
// null at load; a module registers its object during start-up and its
// clean-up destroys the object and clears the slot. Every caller tests the
// getter's answer for null: a module that is not part of the build leaves its
// slot empty and its callers skip it. Main thread only.
//
// The interfaces declare what the player and the loading code call; a module
// that needs more may extend its own interface.

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/MeshAnimation.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/Physics/PhysicsRaycast.h"

class AsyncOperation;
class GameObject;
class Collider;
class Rigidbody;
struct CollisionRecord;
struct ContactRecord2D;
struct ParticleCollisionInput2D;
struct ParticleCollisionOutput2D;
struct RaycastHit2D;
struct Ray;
struct ScriptingObject;
class Object;
class WWW;

class IAudio
{
public:
    virtual ~IAudio() {}
    virtual void SetPausedSecondary(bool paused) = 0; // second pause flag; unused by the player
    virtual void SetPaused(bool paused) = 0;          // the player's pause state
    virtual void FixedUpdate() = 0;                   // each fixed step
    virtual void Update() = 0;                        // after the late update
    virtual void StopAllSources() = 0;                // quit
    virtual void AfterSkinning() = 0;                 // script-filter sources after skinning
    // The rest do nothing unless a module overrides them.
    virtual void AfterSceneObjectsMarked() {} // a scene load marked the previous scene's objects
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    // A clip made from a download's data, or null.
    virtual Object* CreateAudioClipFromStream(WWW* download, bool stream, bool compressed, int soundType)
    {
        (void)download, (void)stream, (void)compressed, (void)soundType;
        return nullptr;
    }
    virtual bool IsFormatSupportedByPlatform(const char* path) { (void)path; return false; }
    // Script filters: the filter's unit (made when missing), a new filter for
    // a script behaviour, its destruction, its unit without making one, bypass.
    virtual void* GetOrCreateFilterDSP(void* filter) { (void)filter; return nullptr; }
    virtual void* CreateAudioCustomFilter(Object* behaviour) { (void)behaviour; return nullptr; }
    virtual void DestroyAudioCustomFilter(void* filter) { (void)filter; }
    virtual void* GetFilterDSP(void* filter) { (void)filter; return nullptr; }
    virtual int SetFilterBypass(void* dsp, bool bypass) { (void)dsp, (void)bypass; return 0; }
    virtual void ReapplySettings(int mode) { (void)mode; }
    // Four 32-bit words of a device identifier, or null for the default device.
    virtual bool SelectOutputDriver(const uint32_t* identifier) { (void)identifier; return false; }
    virtual void SetOutputDeviceIdentifier(const uint8_t* identifier) { (void)identifier; }
};

class IParticleSystem
{
public:
    virtual ~IParticleSystem() {}
    // The frame's particle work is complete.
    virtual void FrameCompletion() = 0;
};

// The skeleton, bone-matrix and binding operations skinned renderers call
// come from IMeshAnimation; SetIAnimation fills the mesh's slot with the same
// object.
class IAnimation : public IMeshAnimation
{
public:
    ~IAnimation() override {}
    // Between scene loads: reset, then flush pending bindings.
    virtual void ResetForSceneLoad() = 0;
};

// Interfaces whose operations only their own module and its neighbours call.
class IAnimationStateNetworkProvider
{
public:
    virtual ~IAnimationStateNetworkProvider() {}
};
class IEnlighten
{
public:
    virtual ~IEnlighten() {}
    // An animated emission colour (gamma space) of a renderer in a GI
    // system; false for a renderer the scene mapping does not list.
    virtual bool SetRendererEmissiveColor(int32_t rendererInstanceID, const float color[4]) = 0;
    // Queues the renderer's system for an albedo update; false when no
    // system lists it.
    virtual bool RequestRendererAlbedoUpdate(int32_t rendererInstanceID) = 0;
    // Reconciles the realtime GI with the scene just loaded: its GI folder
    // is "<scene folder>/GI/<scene name>".
    virtual void LoadSceneData(int sceneHandle) = 0;
    // Reconciles with the current scene mapping; an empty folder (after an
    // unload) drops the data no longer wanted.
    virtual void SetDataFolder(const char* folder) = 0;
    virtual void RequestAllAlbedoUpdates() = 0;
};
// The 2D physics: the frame loop's two hooks, the script Collision2D of a
// contact, and the ray and particle queries of the camera, the particle
// system and message delivery.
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
// A rigid body's pose and velocities, as networking reads and writes them.
struct RigidBodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};

// The 3D physics as other modules reach it, operations in slot order. The
// mesh's collision calls (CreateCollisionMesh, ReleaseTriangleMesh,
// ReleaseConvexMesh and CreateMeshFromBakedData, which is
// CreateMeshFromCookedData) come from IMeshPhysics, GetGravity (the physics
// settings' gravity) from IParticlePhysics; SetIPhysics fills the mesh's and
// the particles' slots with the same object.
class IPhysics : public IMeshPhysics, public IParticlePhysics
{
public:
    ~IPhysics() override {}
    // Position, rotation, velocity, angular velocity, in this order.
    virtual void SetRigidBodyState(Rigidbody& body, const RigidBodyState& state) = 0;
    virtual void GetRigidBodyState(Rigidbody& body, RigidBodyState& state) = 0;
    virtual Vector3f GetRigidBodyVelocity(Rigidbody& body) = 0;
    Vector3f GetGravity() override = 0;
    virtual void SetCapsuleColliderHeight(Collider& collider, float height) = 0;
    // The script Collision of a record seen from its receiver side; null
    // while no script runtime runs.
    virtual ScriptingObject* ConvertCollisionToScript(CollisionRecord& record) = 0;
    virtual int32_t GetColliderMaterialID(Collider& collider) = 0;
    virtual int32_t GetMeshColliderMeshID(Collider& collider) = 0;
    void* CreateCollisionMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform, int flags) override = 0;
    // outBytes is a dynamic_array<uint8_t>, emptied when nothing was cooked
    // (the answer is false then).
    virtual bool CookCollisionMeshData(Mesh& mesh, bool convex, int targetPlatform, void* outBytes) = 0;
    // cloth is a Cloth (Runtime/Physics/Cloth.h); positions and normals are
    // the renderer's skinned data, which a finishing call writes back into.
    virtual void UpdateSkinnedCloth(void* cloth, const void* vertexData, const Vector3f* positions,
                                    const Vector3f* normals, int stride, bool finish) = 0;
    virtual void ReleaseKitObject(void* kitObject) = 0;
    virtual void* CreateHeightField(void* kitInputStream) = 0;
    void ReleaseTriangleMesh(void* triangleMesh) override = 0;
    void ReleaseConvexMesh(void* convexMesh) override = 0;
    virtual void* CreateMeshFromCookedData(bool convex, const void* bytes, size_t byteCount) = 0;
    void* CreateMeshFromBakedData(bool convex, const void* bytes, size_t byteCount) override
    {
        return CreateMeshFromCookedData(convex, bytes, byteCount);
    }
    // Nothing for null.
    virtual void FreeMemory(void* pointer) = 0;
};

// Slots no module of this engine fills; their callers treat them as absent.
class OptionalModuleA
{
public:
    virtual ~OptionalModuleA() {}
};
class OptionalModuleB
{
public:
    virtual ~OptionalModuleB() {}
};
class OptionalModuleC
{
public:
    virtual ~OptionalModuleC() {}
};
// Frame-rate control: when registered and both checks answer false, the
// frame skips its time update.
class OptionalModuleD
{
public:
    virtual ~OptionalModuleD() {}
    virtual bool WantsTimeUpdate() = 0;
    virtual bool WantsFrameRateUpdate() = 0;
};
// Filters pause requests and the pause state, may replace the start of the
// first scene, and receives the device's stereo notifications.
class OptionalModuleE
{
public:
    virtual ~OptionalModuleE() {}
    virtual int FilterPauseState(int state) = 0;
    virtual void OnPauseChanged(bool paused) = 0;
    // True when the module started the first scene itself; outOperation
    // receives its operation (may be null).
    virtual bool StartFirstScene(AsyncOperation** outOperation) = 0;
    // The stereo-display service: the graphics device forwards its three
    // stereo notifications here (in the device's slot order first, third,
    // second). Ignored unless overridden.
    virtual void StereoNotifyFirst(int) {}
    virtual void StereoNotifySecond(int) {}
    virtual void StereoNotifyThird(int) {}
};

// Getters, in slot order. The optional modules behind most slots (physics,
// animation, global illumination, immediate GUI, ...) are not built into this
// player, so only tests fill and read those.
IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider();
IAnimation* GetIAnimation();
OptionalModuleA* GetOptionalModuleA();
IEnlighten* GetIEnlighten();
IPhysics2D* GetIPhysics2D();
IPhysics* GetIPhysics();
IRaycast* GetIRaycast();
OptionalModuleB* GetOptionalModuleB();
IAudio* GetIAudio();
OptionalModuleC* GetOptionalModuleC();
OptionalModuleD* GetOptionalModuleD();
IParticleSystem* GetIParticleSystem();
OptionalModuleE* GetOptionalModuleE();

// Setters of the slots that modules fill; null clears the slot. The slot
// does not own the object. Called by an optional module when it starts.
void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* module);
void SetIAnimation(IAnimation* module);
void SetIEnlighten(IEnlighten* module);
void SetIPhysics2D(IPhysics2D* module);
void SetIPhysics(IPhysics* module);
void SetIRaycast(IRaycast* module);
void SetIAudio(IAudio* module);
void SetIParticleSystem(IParticleSystem* module);
