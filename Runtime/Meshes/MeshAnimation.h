#pragma once
// What skinned renderers and blend-shape curves need of the animation module:
// skeleton look-ups, the bone-matrix job, the animator's job fence and the
// registry of animation bindings. The animation module's interface
// (IAnimation, Player) derives from it and registering that module fills this
// slot; without an animation module the slot stays null and skinned
// renderers take their bones from their own bone list only.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

class Matrix4x4f;
class Object;
class SharedMeshData;

// One bone-matrix job: per bone its world matrix (worldSpace) or its matrix
// relative to the root bone without scale, times the mesh's bind pose when
// meshData is given.
struct BoneMatrixJobRecord
{
    Object* animator = nullptr;
    const uint16_t* skeletonIndices = nullptr;
    int32_t rootIndex = 0;
    int32_t count = 0;
    SharedMeshData* meshData = nullptr; // a reference the job's owner releases
    bool worldSpace = false;
    Matrix4x4f* output = nullptr;
};
typedef void (*ComputeBoneMatricesJobFunc)(void* record);

// A curve's binding as generated from its attribute text; clips store it
// (its transfer body is the animation clip's).
struct GenericBinding
{
    uint32_t path = 0;
    uint32_t attribute = 0;
    PPtr<Object> script;
    uint16_t classID = 0;
    uint8_t customType = 0;
    uint8_t isPPtrCurve = 0;
    DECLARE_SERIALIZE(GenericBinding)
};

class IAnimationBinding;

// A binding bound to one target object: the value's address (plain kinds)
// or the custom binding's data (boundIndex), the kind (5 float, 6 bool, 7
// game-object activity, 9 script object field, else the custom binding's
// index; 0 unbound) and the custom binding itself.
struct BoundCurve
{
    Object* targetObject = nullptr;
    int32_t boundIndex = -1;
    void* valueAddress = nullptr;
    int32_t kind = 0;
    const IAnimationBinding* binding = nullptr;
};

enum
{
    kBindBlendShapeWeight = 100002, // bound value type of a blend-shape weight
    kBlendShapeBindingKind = 20,    // binding kind of blend-shape curves
};

// One kind of animated property, in the module's operation order.
class IAnimationBinding
{
public:
    virtual ~IAnimationBinding() {}
    virtual float GetFloatValue(const BoundCurve& bound) const = 0;
    virtual void SetFloatValue(const BoundCurve& bound, float value) const = 0;
    virtual void SetObjectValue(const BoundCurve& bound, InstanceID value) const = 0;
    virtual InstanceID GetObjectValue(const BoundCurve& bound) const = 0;
    virtual bool GenerateBinding(const core_string& attribute, bool objectReferenceCurve, GenericBinding& out) const = 0;
    // The bound value type, or -1.
    virtual int BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const = 0;
};

enum
{
    kAnimatorEventClearBindings = 3, // an animator's object event: its bindings are gone
};

class IMeshAnimation
{
public:
    virtual ~IMeshAnimation() {}
    // Maps name hashes to the animator's skeleton indices; false when any is
    // not found.
    virtual bool BindSkeletonIndices(Object& animator, const uint32_t* hashes, int count, uint16_t* outIndices) = 0;
    // Null binding withdraws the registration.
    virtual void RegisterAnimationBinding(int classID, int bindingKind, IAnimationBinding* binding) = 0;
    // The animator's job fence: a job reading the animator's pose waits for
    // it, and the caller then replaces it by its own job's fence.
    virtual JobFence& GetAnimatorJobFence(Object& animator) = 0;
    // The bone-matrix job function; null when the module offers none.
    virtual ComputeBoneMatricesJobFunc GetComputeBoneMatricesJob() = 0;
};

// Main thread; the slot does not own the object.
IMeshAnimation* GetMeshAnimation();
void SetMeshAnimation(IMeshAnimation* animation);
