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
struct Ray;
struct ScriptingObject;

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
OptionalModuleB* GetOptionalModuleB();
OptionalModuleC* GetOptionalModuleC();
OptionalModuleD* GetOptionalModuleD();
OptionalModuleE* GetOptionalModuleE();

// Setters of the slots that modules fill; null clears the slot. The slot
// does not own the object. Called by an optional module when it starts.
void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* module);
void SetIAnimation(IAnimation* module);
