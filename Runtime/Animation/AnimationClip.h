#pragma once
// Motion (class 207), the abstract asset everything an animation system can
// play, and AnimationClip (class 74): legacy keyframed curves for the
// Animation component beside a muscle-clip blob for the animator, sharing
// events, sample rate, wrap mode and bounds. The clip caches its time range,
// tells the animation module through one process-wide hook when it is loaded
// or destroyed, and keeps its muscle clip in a chained allocator.
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Animation/UserList.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/CompressedAnimationCurve.h"
#include "Runtime/Meshes/MeshAnimation.h"

class ScriptAsset;
class AnimationState;
class Component;
class AnimationClip;

class Motion : public NamedObject
{
    VELMO_OBJECT_CLASS(Motion, NamedObject, kClassMotion, true);

    explicit Motion(MemoryLabel label) : NamedObject(label), m_UserList(this) {}

    void CleanupBeforeDestroy() override;

    virtual float GetMuscleClipDuration() const = 0;
    virtual float GetAverageAngularSpeed() const = 0;
    virtual Vector3f GetAverageSpeed() const = 0;
    virtual float GetEffectiveSpeed() const = 0;
    virtual bool HasHumanoidCurves() const = 0;
    virtual bool GetLoopTime() const = 0;
    virtual bool IsLegacy() const = 0;
    // Links the user's list and the motion's list to each other.
    virtual void AddUser(UserList& user) { UserList::AddUser(m_UserList, user); }
    virtual dynamic_array<int32_t, kMemDynamicArray> CollectClipInstanceIDs() const = 0;

    UserList& GetUserList() { return m_UserList; }

protected:
    UserList m_UserList;
};

// A rotation curve is the QuaternionCurve of the compressed-curve code.
struct Vector3Curve
{
    core_string path;
    AnimationCurveVector3 curve;
    DECLARE_SERIALIZE(Vector3Curve)
    static constexpr bool kMightContainPPtr = false;
};

struct FloatCurve
{
    AnimationCurve curve;
    core_string attribute;
    core_string path;
    int32_t classID = 0;
    PPtr<ScriptAsset> script;
    DECLARE_SERIALIZE(FloatCurve)
};

struct PPtrKeyframe
{
    float time = 0.0f;
    PPtr<Object> value;
    DECLARE_SERIALIZE(PPtrKeyframe)
};

struct PPtrCurve
{
    dynamic_array<PPtrKeyframe, kMemAnimation> curve;
    core_string attribute;
    core_string path;
    int32_t classID = 0;
    PPtr<ScriptAsset> script;
    DECLARE_SERIALIZE(PPtrCurve)
};

struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding, kMemDynamicArray> genericBindings;
    dynamic_array<PPtr<Object>, kMemDynamicArray> pptrCurveMapping;
    DECLARE_SERIALIZE(AnimationClipBindingConstant)
};

// The states playing a clip: nodes live inside the states; the head points
// to itself when empty.
struct AnimationClipStateNode
{
    AnimationClipStateNode* previous = nullptr;
    AnimationClipStateNode* next = nullptr;
    AnimationState* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

struct AnimationClipStateList
{
    AnimationClipStateNode head;
    AnimationClipStateList() { head.previous = head.next = &head; }
    bool empty() const { return head.next == &head; }
    void push_back(AnimationClipStateNode& node);
    // Unlinks every node (their links cleared).
    void clear();
};

// The animation module's hook: the clip after loading, null before it is
// destroyed, with the states that play it.
typedef void (*ClipChangedCallback)(AnimationClip* clip, AnimationClipStateList& states);
void SetClipChangedCallback(ClipChangedCallback callback);

class AnimationClip final : public Motion
{
    VELMO_OBJECT_CLASS(AnimationClip, Motion, kClassAnimationClip, false);

    typedef dynamic_array<QuaternionCurve, kMemAnimation> QuaternionCurves;
    typedef dynamic_array<Vector3Curve, kMemAnimation> Vector3Curves;
    typedef dynamic_array<FloatCurve, kMemAnimation> FloatCurves;
    typedef dynamic_array<PPtrCurve, kMemAnimation> PPtrCurves;
    typedef dynamic_array<AnimationEvent, kMemAnimation> Events;
    typedef dynamic_array<CompressedAnimationCurve, kMemAnimation> CompressedCurves;

    explicit AnimationClip(MemoryLabel label);
    ~AnimationClip() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override {}
    // Users hear "OnDidModifyMotion" only when the name really changes.
    void SetName(const char* name) override;

    float GetMuscleClipDuration() const override;
    float GetAverageAngularSpeed() const override;
    Vector3f GetAverageSpeed() const override;
    float GetEffectiveSpeed() const override;
    bool HasHumanoidCurves() const override;
    bool GetLoopTime() const override;
    bool IsLegacy() const override { return m_Legacy; }
    dynamic_array<int32_t, kMemDynamicArray> CollectClipInstanceIDs() const override;

    // Time span of the legacy curves and events; (0, 1) when there are none.
    std::pair<float, float> GetRange();
    // The muscle clip's span for a non-legacy clip with one, else the range end.
    float GetLength();
    // The muscle clip when present and its reserved size is not 0.
    kinetra::ClipMuscleConstant* GetMuscleClip() const { return m_MuscleClipSize != 0 ? m_MuscleClip : nullptr; }

    // Builds one compressed record per rotation curve; logs once per call when
    // a curve starts before time 0.
    void CompressRotationCurves(CompressedCurves& output) const;
    void DecompressRotationCurves(const CompressedCurves& input);

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    void SetLegacy(bool legacy) { m_Legacy = legacy; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }

    // The curve and event sequences; callers that change them call
    // ClearCachedRange.
    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetEulerCurves() { return m_EulerCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    PPtrCurves& GetPPtrCurves() { return m_PPtrCurves; }
    Events& GetEvents() { return m_Events; }
    void ClearCachedRange();
    // Fires the events the animator swept from one clip time to another
    // (backward when reverse; a range running the other way has wrapped).
    // Events exactly at the end of a range fire in this call, at the start
    // only in the call that ends there.
    void FireAnimationEvents(Component& component, const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo,
                             bool reverse, float from, float to);

    AnimationClipBindingConstant& GetBindingConstant() { return m_ClipBindingConstant; }
    AnimationClipStateList& GetStateList() { return m_StateList; }
    kinetra::memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    kinetra::ClipMuscleConstant* GetMuscleClipBlob() const { return m_MuscleClip; }
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    // Makes a default muscle clip (after reserving size bytes) when there is none.
    kinetra::ClipMuscleConstant& GetOrCreateMuscleClip(uint32_t size);

private:
    template<class TransferFunction>
    void TransferRotationCurves(TransferFunction& transfer);
    void ConvertOldMotionCurves();
    void AppendMuscleBindings();

    kinetra::memory::ChainedAllocator m_Allocator;
    AnimationClipStateList m_StateList;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    bool m_UseHighQualityCurve = true;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_EulerCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    PPtrCurves m_PPtrCurves;
    Events m_Events;
    bool m_Legacy = false;
    kinetra::ClipMuscleConstant* m_MuscleClip = nullptr;
    uint32_t m_MuscleClipSize = 0;
    AnimationClipBindingConstant m_ClipBindingConstant;
    std::pair<float, float> m_CachedRange{0.0f, 0.0f};
    AABB m_Bounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};
};

// Class registration of Motion and AnimationClip with the clip's former field
// names, and of the legacy Animation component. The animator's classes come
// with RegisterAnimationClassCallbacks (Runtime/Animator/Animator.h).
void RegisterAnimationClipClassCallbacks();
