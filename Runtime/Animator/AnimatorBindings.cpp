#include "Runtime/Animator/AnimatorBindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Utilities/Hashes.h"

using kinetra::ValueArray;
using kinetra::ValueArrayConstant;
using kinetra::ValueConstant;

namespace
{
constexpr uint16_t kTransformClass = 4;
constexpr uint16_t kAnimatorClass = 95;
constexpr uint8_t kAnimatorCurveType = 8;
constexpr uint8_t kFirstEulerType = 10;
// After-load mode that tells a component its values came from animation.
constexpr AwakeFromLoadMode kAwakeFromAnimation = static_cast<AwakeFromLoadMode>(16);
constexpr float kTrimTolerance = 0.00001f;
// Below this squared length a stored rotation has no direction to normalise.
constexpr float kMinRotationLengthSquared = 1e-10f;
// The full setters ignore changes of at most this squared size.
constexpr float kFullSetterThreshold = 1e-10f;

bool IsTransformBinding(const GenericBinding& binding) { return binding.classID == kTransformClass; }

int32_t ComparableClass(const GenericBinding& binding) { return binding.classID == kTransformClass ? -1 : int32_t(binding.classID); }

uint32_t ComparableTransformKind(uint32_t kind) { return kind == 4 ? 2 : kind; }

void TransformPathsBelow(Transform& transform, uint32_t state, bool isRoot, const kinetra::Skeleton* skeleton,
                         std::vector<TransformPathEntry>& out)
{
    TransformPathEntry entry;
    entry.pathHash = isRoot ? 0u : CRC32Done(state);
    entry.transform = &transform;
    entry.index = skeleton != nullptr ? kinetra::FindSkeletonNodeById(*skeleton, entry.pathHash) : -1;
    out.push_back(entry);
    for (int i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        uint32_t childState = state;
        if (!isRoot)
            childState = CRC32Feed(childState, "/", 1);
        const char* name = child.GetGameObject().GetName();
        childState = CRC32Feed(childState, name, std::strlen(name));
        TransformPathsBelow(child, childState, false, skeleton, out);
    }
}

const TransformPathEntry* FindPath(const std::vector<TransformPathEntry>& entries, uint32_t pathHash)
{
    for (const TransformPathEntry& entry : entries)
    {
        if (entry.pathHash == pathHash)
            return &entry;
    }
    return nullptr;
}

AnimatorSlotKind SlotKindOf(const GenericBinding& binding)
{
    if (IsTransformBinding(binding))
    {
        switch (binding.attribute)
        {
            case 1: return kSlotPosition;
            case 2:
            case 4: return kSlotRotation;
            case 3: return kSlotScale;
            default: return kNoSlot;
        }
    }
    if (binding.isPPtrCurve != 0)
        return kSlotReference;
    if (binding.classID == kAnimatorClass && binding.customType == kAnimatorCurveType)
        return kNoSlot;
    return kSlotFloat;
}

struct MergeLess
{
    bool operator()(const GenericBinding& a, const GenericBinding& b) const { return AnimationSetBindingLess(a, b); }
};

enum class Constancy : uint8_t
{
    kNew,
    kConstant,
    kAnimated,
};

struct MergedEntry
{
    GenericBinding binding;
    Constancy constancy = Constancy::kNew;
    float constants[4] = {};
    AnimatorSlotKind slotKind = kNoSlot;
    int32_t slot = -1;
};

uint32_t ConstantCurveStart(const kinetra::Clip& clip) { return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount; }

void MergeClip(const AnimationSetClip& clip, std::map<GenericBinding, MergedEntry, MergeLess>& merged)
{
    const kinetra::Clip* data = clip.muscleClip->m_Clip.IsNull() ? nullptr : clip.muscleClip->m_Clip.Get();
    const uint32_t constantStart = data != nullptr ? ConstantCurveStart(*data) : 0xFFFFFFFFu;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < clip.bindingCount; ++i)
    {
        const GenericBinding& binding = clip.bindings[i];
        const uint32_t count = BindingCurveCount(binding);
        MergedEntry& entry = merged.try_emplace(binding).first->second;
        if (entry.constancy == Constancy::kNew)
            entry.binding = binding;
        // A transform value in the clip's constant part (stored whole) may stay constant.
        const bool constant = data != nullptr && IsTransformBinding(binding) && offset >= constantStart &&
                              offset - constantStart + count <= data->m_ConstantClip.dataSize;
        // A quaternion and an Euler form of one rotation never compare as one constant.
        if (!constant || (entry.constancy == Constancy::kConstant && entry.binding.attribute != binding.attribute))
            entry.constancy = Constancy::kAnimated;
        else
        {
            const float* values = data->m_ConstantClip.data.Get() + (offset - constantStart);
            if (entry.constancy == Constancy::kNew)
            {
                entry.constancy = Constancy::kConstant;
                std::memcpy(entry.constants, values, count * sizeof(float));
            }
            else if (entry.constancy == Constancy::kConstant && std::memcmp(entry.constants, values, count * sizeof(float)) != 0)
                entry.constancy = Constancy::kAnimated;
        }
        offset += count;
    }
}

int TableOf(const GenericBinding& binding, AnimatorSlotKind kind)
{
    switch (kind)
    {
        case kSlotPosition: return kPositionTable;
        case kSlotRotation: return binding.attribute == 4 ? kEulerTable : kQuaternionTable;
        case kSlotScale: return kScaleTable;
        case kSlotFloat: return kFloatTable;
        case kSlotReference: return kReferenceTable;
        default: return -1;
    }
}

void FillClipTables(const AnimationSetClip& clip, const std::map<GenericBinding, MergedEntry, MergeLess>& merged,
                    const uint32_t slotCounts[7], kinetra::ClipBindingEntry& out, kinetra::memory::Allocator& allocator)
{
    out.m_Clip = clip.clip;
    for (int table = 0; table < 7; ++table)
    {
        out.m_IndexTables[table] = kinetra::NewRuntimeArray<int32_t>(slotCounts[table], allocator);
        std::fill_n(out.m_IndexTables[table], slotCounts[table], -1);
    }
    uint32_t offset = 0;
    uint32_t valueCount = 0;
    for (uint32_t i = 0; i < clip.bindingCount; ++i)
    {
        const GenericBinding& binding = clip.bindings[i];
        const MergedEntry& entry = merged.find(binding)->second;
        const int table = TableOf(binding, entry.slotKind);
        if (table >= 0)
        {
            out.m_IndexTables[table][entry.slot] = int32_t(offset);
            if (table == kEulerTable)
                out.m_IndexTables[kEulerOrderTable][entry.slot] = int32_t(binding.customType) - kFirstEulerType;
            valueCount = offset + BindingCurveCount(binding);
        }
        offset += BindingCurveCount(binding);
    }
    if (clip.muscleClip != nullptr)
    {
        for (int32_t index : clip.muscleClip->m_IndexArray)
            valueCount = std::max<int64_t>(valueCount, int64_t(index) + 1);
    }
    out.m_BoundCurveCount = int32_t(valueCount);
}

bool IsHumanBoneNode(const kinetra::AvatarConstant& avatar, int32_t node)
{
    if (!kinetra::AvatarIsHuman(avatar) || node < 0 || uint32_t(node) >= avatar.m_HumanSkeletonReverseIndexCount)
        return false;
    const int32_t humanNode = avatar.m_HumanSkeletonReverseIndexArray.Get()[node];
    if (humanNode < 0)
        return false;
    const kinetra::HumanConstant& human = *avatar.m_Human.Get();
    return std::find(std::begin(human.m_HumanBoneIndex), std::end(human.m_HumanBoneIndex), humanNode) !=
           std::end(human.m_HumanBoneIndex);
}

Vector3f ToVector3(const kinetra::float4& v) { return Vector3f(v.x, v.y, v.z); }
kinetra::float4 ToFloat4(const Vector3f& v, float w) { return kinetra::MakeFloat4(v.x, v.y, v.z, w); }

// A unit rotation, or false when the stored one has no usable length.
inline bool NormalizedRotation(const kinetra::float4& q, Quaternionf& out)
{
#if defined(__SSE2__)
    // The scalar form's operations in its order, so the same bits.
    const __m128 v = _mm_load_ps(&q.x);
    const __m128 squares = _mm_mul_ps(v, v);
    __m128 length2 = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
    length2 = _mm_add_ss(length2, _mm_movehl_ps(squares, squares));
    length2 = _mm_add_ss(length2, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3)));
    if (!(_mm_cvtss_f32(length2) >= kMinRotationLengthSquared))
        return false;
    const __m128 inverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(length2));
    _mm_storeu_ps(&out.x, _mm_mul_ps(v, _mm_shuffle_ps(inverse, inverse, 0)));
    return true;
#else
    const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(length2 >= kMinRotationLengthSquared))
        return false;
    const float inverse = 1.0f / std::sqrt(length2);
    out = Quaternionf(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
    return true;
#endif
}

inline void WritePosition(Transform& transform, const kinetra::float4& value, bool fullSetters)
{
    const Vector3f position = ToVector3(value);
    if (fullSetters)
    {
        if (SqrMagnitude(position - transform.GetLocalPosition()) > kFullSetterThreshold)
            transform.SetLocalPosition(position);
    }
    else
        transform.SetLocalPositionDeferred(position);
}

inline void WriteRotation(Transform& transform, const kinetra::float4& value, bool fullSetters)
{
    Quaternionf rotation;
    if (!NormalizedRotation(value, rotation))
        return;
    if (fullSetters)
    {
        const Quaternionf current = transform.GetLocalRotation();
        const Quaternionf difference = rotation - current;
        if (Dot(difference, difference) > kFullSetterThreshold)
            transform.SetLocalRotation(rotation);
    }
    else
        transform.SetLocalRotationDeferred(rotation);
}

inline void WriteScale(Transform& transform, const kinetra::float4& value, bool fullSetters)
{
    const Vector3f scale = ToVector3(value);
    if (fullSetters)
    {
        if (SqrMagnitude(scale - transform.GetLocalScale()) > kFullSetterThreshold)
            transform.SetLocalScale(scale);
    }
    else
        transform.SetLocalScaleDeferred(scale);
}

void ClearTarget(BoundCurve* curves, uint32_t count, Object* object)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (curves[i].targetObject == object)
            curves[i] = BoundCurve();
    }
}

void OnBoundObjectEvent(void* userData, Object* object, int eventKind)
{
    if (eventKind != kWillDestroyEvent)
        return;
    AnimatorBindings& bindings = *static_cast<AnimatorBindings*>(userData);
    ClearTarget(bindings.transformBindings, bindings.transformBindingCount, object);
    for (uint32_t i = 0; i < bindings.transformBindingCount; ++i)
    {
        if (bindings.transformStores[i].target == object)
            bindings.transformStores[i].target = nullptr;
    }
    ClearTarget(bindings.floatBindings, bindings.floatBindingCount, object);
    for (uint32_t i = 0; i < bindings.floatBindingCount; ++i)
    {
        if (bindings.floatBindings[i].kind == 0)
            bindings.floatFields[i] = nullptr;
    }
    for (uint32_t r = 0; r < bindings.floatRunCount; ++r)
    {
        if (bindings.floatRuns[r].target == object)
        {
            bindings.floatRuns[r].target = nullptr;
            bindings.floatRuns[r].plain = false;
            bindings.floatRunsAllPlain = false;
        }
    }
    ClearTarget(bindings.referenceBindings, bindings.referenceBindingCount, object);
}

template<class Visit>
void ForEachBoundTarget(const AnimatorBindings& bindings, Visit visit)
{
    const std::pair<const BoundCurve*, uint32_t> lists[] = {{bindings.transformBindings, bindings.transformBindingCount},
                                                             {bindings.floatBindings, bindings.floatBindingCount},
                                                             {bindings.referenceBindings, bindings.referenceBindingCount}};
    for (const auto& list : lists)
    {
        for (uint32_t i = 0; i < list.second; ++i)
        {
            if (list.first[i].targetObject != nullptr)
                visit(list.first[i].targetObject);
        }
    }
}

// Notifies each run of consecutive changed targets once.
class ChangeNotifier
{
public:
    bool IsLast(const Object* target) const { return target == m_Last; }
    void Changed(Object* target)
    {
        if (target == m_Last)
            return;
        Flush();
        m_Last = target;
    }
    void Flush()
    {
        if (m_Last != nullptr)
            m_Last->InitializeAfterLoad(kAwakeFromAnimation);
        m_Last = nullptr;
    }

private:
    Object* m_Last = nullptr;
};

const float* FloatSlot(const ValueArray& values) { return values.m_FloatValues.IsNull() ? nullptr : values.m_FloatValues.Get(); }
}

void CollectTransformPaths(Transform& root, const kinetra::Skeleton* skeleton, std::vector<TransformPathEntry>& out)
{
    out.clear();
    TransformPathsBelow(root, CRC32Begin(), true, skeleton, out);
}

uint32_t BindingCurveCount(const GenericBinding& binding)
{
    if (!IsTransformBinding(binding))
        return 1;
    return binding.attribute == 2 ? 4 : binding.attribute >= 1 && binding.attribute <= 4 ? 3 : 1;
}

bool AnimationSetBindingLess(const GenericBinding& a, const GenericBinding& b)
{
    const int32_t classA = ComparableClass(a);
    const int32_t classB = ComparableClass(b);
    if (classA != classB)
        return classA < classB;
    if (IsTransformBinding(a))
    {
        const uint32_t kindA = ComparableTransformKind(a.attribute);
        const uint32_t kindB = ComparableTransformKind(b.attribute);
        if (kindA != kindB)
            return kindA < kindB;
        return a.path < b.path;
    }
    if (a.isPPtrCurve != b.isPPtrCurve)
        return a.isPPtrCurve < b.isPPtrCurve;
    if (a.customType != b.customType)
        return a.customType < b.customType;
    if (a.path != b.path)
        return a.path < b.path;
    if (a.script.GetInstanceID() != b.script.GetInstanceID())
        return a.script.GetInstanceID() < b.script.GetInstanceID();
    return ComparableTransformKind(a.attribute) < ComparableTransformKind(b.attribute);
}

AnimationSetBindings* CreateAnimationSetBindings(const AnimationSetClip* clips, uint32_t clipCount, uint32_t layerCount,
                                                 const ValueArrayConstant* controllerValues, kinetra::memory::Allocator& allocator)
{
    std::vector<const AnimationSetClip*> kept;
    bool motionCurves = false;
    std::map<GenericBinding, MergedEntry, MergeLess> merged;
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        if (clips[i].muscleClip == nullptr)
            continue;
        kept.push_back(&clips[i]);
        motionCurves = motionCurves || kinetra::HasMotionCurves(*clips[i].muscleClip);
        MergeClip(clips[i], merged);
    }

    // Animated entries in map order, then the constant ones.
    std::vector<MergedEntry*> order;
    for (auto& pair : merged)
    {
        if (pair.second.constancy != Constancy::kConstant)
            order.push_back(&pair.second);
    }
    for (auto& pair : merged)
    {
        if (pair.second.constancy == Constancy::kConstant)
            order.push_back(&pair.second);
    }

    uint32_t slotCounts[7] = {};
    uint32_t positions = 0, rotations = 0, scales = 0, floats = 0, references = 0, transforms = 0, constantFloats = 0;
    uint32_t animatedTransforms = 0;
    for (MergedEntry* entry : order)
    {
        entry->slotKind = SlotKindOf(entry->binding);
        switch (entry->slotKind)
        {
            case kSlotPosition: entry->slot = int32_t(positions++); break;
            case kSlotRotation: entry->slot = int32_t(rotations++); break;
            case kSlotScale: entry->slot = int32_t(scales++); break;
            case kSlotFloat: entry->slot = int32_t(floats++); break;
            case kSlotReference: entry->slot = int32_t(references++); break;
            default: break;
        }
        if (IsTransformBinding(entry->binding) && entry->slotKind != kNoSlot)
        {
            ++transforms;
            if (entry->constancy == Constancy::kConstant)
                constantFloats += BindingCurveCount(entry->binding);
            else
                animatedTransforms = transforms;
        }
    }
    slotCounts[kPositionTable] = positions;
    slotCounts[kQuaternionTable] = slotCounts[kEulerTable] = slotCounts[kEulerOrderTable] = rotations;
    slotCounts[kScaleTable] = scales;
    slotCounts[kFloatTable] = floats;
    slotCounts[kReferenceTable] = references;

    AnimationSetBindings* set = kinetra::NewRuntimeRecord<AnimationSetBindings>(allocator);
    set->floatBindingCount = floats;
    set->floatBindings = kinetra::NewRuntimeArray<GenericBinding>(floats, allocator, 8);
    set->referenceBindingCount = references;
    set->referenceBindings = kinetra::NewRuntimeArray<GenericBinding>(references, allocator, 8);
    set->transformBindingCount = transforms;
    set->transformBindings = kinetra::NewRuntimeArray<TransformBindingKey>(transforms, allocator);
    set->animatedTransformCount = animatedTransforms;
    set->constantValueCount = constantFloats;
    set->constantValues = kinetra::NewRuntimeArray<float>(constantFloats, allocator);

    ValueArrayConstant* values = kinetra::CreateValueArrayConstant(kinetra::kFloatType, floats + references + transforms, allocator);
    uint32_t floatAt = 0, referenceAt = 0, transformAt = 0, constantAt = 0;
    for (MergedEntry* entry : order)
    {
        const GenericBinding& binding = entry->binding;
        if (entry->slotKind == kSlotFloat)
        {
            set->floatBindings[floatAt] = binding;
            values->m_ValueArray.Get()[floatAt] = ValueConstant{binding.attribute, kinetra::kFloatType, kinetra::kFloatType, uint32_t(entry->slot)};
            ++floatAt;
        }
        else if (entry->slotKind == kSlotReference)
        {
            set->referenceBindings[referenceAt] = binding;
            values->m_ValueArray.Get()[floats + referenceAt] =
                ValueConstant{binding.attribute, kinetra::kIntType, kinetra::kIntType, uint32_t(entry->slot)};
            ++referenceAt;
        }
        else if (IsTransformBinding(binding) && entry->slotKind != kNoSlot)
        {
            set->transformBindings[transformAt] = TransformBindingKey{binding.path, binding.attribute};
            values->m_ValueArray.Get()[floats + references + transformAt] =
                ValueConstant{binding.path, entry->slotKind, entry->slotKind, uint32_t(entry->slot)};
            ++transformAt;
            if (entry->constancy == Constancy::kConstant)
            {
                const uint32_t count = BindingCurveCount(binding);
                std::memcpy(set->constantValues + constantAt, entry->constants, count * sizeof(float));
                constantAt += count;
            }
        }
    }

    const uint32_t remapCount = controllerValues != nullptr ? controllerValues->m_Count : 0;
    // The per-layer masks start null; the controller's set fills them.
    kinetra::ClipBindingSet* animationSet = kinetra::CreateClipBindingSet(uint32_t(kept.size()), layerCount, remapCount, allocator);
    animationSet->m_Values = values;
    animationSet->m_HasMotionCurves = motionCurves;
    for (size_t i = 0; i < kept.size(); ++i)
        FillClipTables(*kept[i], merged, slotCounts, animationSet->m_Clips[i], allocator);
    if (controllerValues != nullptr)
    {
        for (uint32_t i = 0; i < floats; ++i)
        {
            if (set->floatBindings[i].classID != kAnimatorClass)
                continue;
            const int32_t parameter = kinetra::FindValueIndex(controllerValues, set->floatBindings[i].attribute);
            if (parameter >= 0)
                animationSet->m_Remap[parameter] = int32_t(i);
        }
    }
    const char kGravityWeight[] = "GravityWeight";
    const int32_t gravity =
        kinetra::FindValueIndex(values, CRC32Done(CRC32Feed(CRC32Begin(), kGravityWeight, sizeof(kGravityWeight) - 1)));
    animationSet->m_Indices[kGravityWeightIndex] = gravity >= 0 ? int32_t(values->m_ValueArray.Get()[gravity].m_Index) : -1;
    set->animationSet = animationSet;
    return set;
}

AnimationSetBindings* CreateAnimationSetBindings(AnimationClip* const* clips, uint32_t clipCount, uint32_t layerCount,
                                                 const ValueArrayConstant* controllerValues, kinetra::memory::Allocator& allocator)
{
    std::vector<AnimationSetClip> inputs;
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        if (clips[i] == nullptr)
            continue;
        AnimationSetClip input;
        input.clip = clips[i];
        const auto& generic = clips[i]->GetBindingConstant().genericBindings;
        input.bindings = generic.data();
        input.bindingCount = uint32_t(generic.size());
        input.muscleClip = clips[i]->GetMuscleClip();
        inputs.push_back(input);
    }
    return CreateAnimationSetBindings(inputs.data(), uint32_t(inputs.size()), layerCount, controllerValues, allocator);
}

void DestroyAnimationSetBindings(AnimationSetBindings* bindings, kinetra::memory::Allocator& allocator)
{
    if (bindings == nullptr)
        return;
    kinetra::DestroyClipBindingSet(bindings->animationSet, allocator);
    kinetra::FreeRuntimeBlock(bindings->floatBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->referenceBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->transformBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->constantValues, allocator);
    allocator.Deallocate(bindings);
}

kinetra::ValueArrayMask* CreateLayerValueMask(const ValueArrayConstant& values, const kinetra::SkeletonMask* skeletonMask,
                                              kinetra::memory::Allocator& allocator)
{
    kinetra::ValueArrayMask* mask = kinetra::CreateValueArrayMask(values, allocator);
    const uint32_t maskCount = skeletonMask != nullptr ? skeletonMask->m_Count : 0;
    if (maskCount == 0)
    {
        kinetra::ValueArrayMaskSet(*mask, true);
        return mask;
    }
    kinetra::ValueArrayMaskSet(*mask, false);
    const kinetra::SkeletonMaskElement* elements = skeletonMask->m_Data.Get();
    bool anyWeighted = false;
    for (uint32_t e = 0; e < maskCount; ++e)
        anyWeighted = anyWeighted || elements[e].m_Weight > 0.0f;
    const auto onInMask = [&](uint32_t id) {
        if (id == 0)
            return anyWeighted;
        for (uint32_t e = 0; e < maskCount; ++e)
        {
            if (elements[e].m_PathHash == id && elements[e].m_Weight > 0.0f)
                return true;
        }
        return false;
    };
    for (uint32_t i = 0; i < values.m_Count; ++i)
    {
        const ValueConstant& value = values.m_ValueArray.Get()[i];
        const auto flag = [&](uint32_t count, OffsetPtr<uint8_t>& flags, bool on) {
            if (value.m_Index < count && on)
                flags.Get()[value.m_Index] = 1;
        };
        switch (value.m_Type)
        {
            case kinetra::kFloatType: flag(mask->m_FloatCount, mask->m_FloatValues, true); break;
            case kinetra::kIntType: flag(mask->m_IntCount, mask->m_IntValues, onInMask(value.m_ID)); break;
            case kinetra::kPositionType: flag(mask->m_PositionCount, mask->m_PositionValues, onInMask(value.m_ID)); break;
            case kinetra::kQuaternionType: flag(mask->m_QuaternionCount, mask->m_QuaternionValues, onInMask(value.m_ID)); break;
            case kinetra::kScaleType: flag(mask->m_ScaleCount, mask->m_ScaleValues, onInMask(value.m_ID)); break;
            default: break;
        }
    }
    return mask;
}

AnimationSetBindings* CreateControllerAnimationSet(const kinetra::ControllerConstant& controller, const InstanceID* clipIDs,
                                                   uint32_t clipCount, kinetra::memory::Allocator& allocator)
{
    std::vector<AnimationClip*> clips;
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        if (AnimationClip* clip = ObjectCast<AnimationClip>(DereferenceInstanceID(clipIDs[i])))
            clips.push_back(clip);
    }
    const ValueArrayConstant* parameters = controller.m_Values.IsNull() ? nullptr : controller.m_Values.Get();
    AnimationSetBindings* set =
        CreateAnimationSetBindings(clips.data(), uint32_t(clips.size()), controller.m_LayerCount, parameters, allocator);
    kinetra::ClipBindingSet& animationSet = *set->animationSet;
    for (uint32_t layer = 0; layer < controller.m_LayerCount && layer < animationSet.m_MaskCount; ++layer)
    {
        const kinetra::LayerConstant* constant = controller.m_LayerArray.Get()[layer].Get();
        const kinetra::SkeletonMask* skeletonMask =
            constant != nullptr && !constant->m_SkeletonMask.IsNull() ? constant->m_SkeletonMask.Get() : nullptr;
        animationSet.m_Masks[layer] = CreateLayerValueMask(*animationSet.m_Values, skeletonMask, allocator);
    }
    return set;
}

namespace
{
enum DefaultLookup
{
    kNoDefault,   // nothing to compare with: the binding is skipped
    kHasDefault,  // compare the constants with the default
    kAlwaysKeep,  // no comparable default: keep the binding
};

// The count of transform bindings to keep: up to the last constant one whose
// stored floats differ from its default (defaultOf fills 4 floats) by more
// than the trim tolerance.
template<class DefaultOf>
uint32_t TrimConstants(const AnimationSetBindings& set, DefaultOf defaultOf)
{
    uint32_t kept = set.animatedTransformCount;
    uint32_t offset = 0;
    for (uint32_t i = set.animatedTransformCount; i < set.transformBindingCount; ++i)
    {
        const TransformBindingKey& key = set.transformBindings[i];
        const uint32_t count = key.kind == 2 ? 4 : 3;
        const float* stored = set.constantValues + offset;
        offset += count;
        float current[4] = {};
        const DefaultLookup lookup = defaultOf(i, key, current);
        if (lookup == kNoDefault)
            continue;
        bool differs = lookup == kAlwaysKeep;
        for (uint32_t c = 0; c < count && !differs; ++c)
            differs = !(std::fabs(stored[c] - current[c]) <= kTrimTolerance);
        if (differs)
            kept = i + 1;
    }
    return kept;
}
}

uint32_t TrimConstantTransformBindings(const AnimationSetBindings& set, Transform* const* targets)
{
    return TrimConstants(set, [&](uint32_t i, const TransformBindingKey& key, float* current) {
        const Transform* transform = targets[i];
        if (transform == nullptr)
            return kNoDefault;
        switch (key.kind)
        {
            case 1: std::memcpy(current, &transform->GetLocalPosition().x, 3 * sizeof(float)); break;
            case 2:
            {
                const Quaternionf& q = transform->GetLocalRotation();
                current[0] = q.x, current[1] = q.y, current[2] = q.z, current[3] = q.w;
                break;
            }
            case 3: std::memcpy(current, &transform->GetLocalScale().x, 3 * sizeof(float)); break;
            default:
            {
                const Vector3f euler = transform->GetLocalEulerAngles();
                current[0] = euler.x, current[1] = euler.y, current[2] = euler.z;
                break;
            }
        }
        return kHasDefault;
    });
}

namespace
{
// Each value bound through the cache on the transform findTarget answers for
// its binding (null: left unbound).
template<class FindTarget>
BoundCurve* BindValues(const GenericBinding* source, uint32_t count, bool references, FindTarget findTarget,
                       kinetra::memory::Allocator& allocator)
{
    CurveBindingCache* cache = CurveBindingCache::Get();
    BoundCurve* curves = kinetra::NewRuntimeArray<BoundCurve>(count, allocator, 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* target = findTarget(source[i]);
        if (target == nullptr || cache == nullptr)
            continue;
        const int32_t type = references ? cache->BindGenericReference(source[i], *target, curves[i])
                                        : cache->BindGenericBinding(source[i], *target, curves[i]);
        if (type == kNotBound)
            curves[i] = BoundCurve();
    }
    return curves;
}

// The float writer's packed fields and target runs.
void PackFloatBindings(AnimatorBindings& bindings, kinetra::memory::Allocator& allocator)
{
    const uint32_t count = bindings.floatBindingCount;
    bindings.floatFields = kinetra::NewRuntimeArray<float*>(count, allocator, 8);
    uint32_t runs = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BoundCurve& bound = bindings.floatBindings[i];
        bindings.floatFields[i] = bound.kind == kBoundKindFloat ? static_cast<float*>(bound.valueAddress) : nullptr;
        if (i == 0 || bound.targetObject != bindings.floatBindings[i - 1].targetObject)
            ++runs;
    }
    bindings.floatRunCount = runs;
    bindings.floatRuns = kinetra::NewRuntimeArray<BoundFloatRun>(runs, allocator, 8);
    uint32_t run = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const bool starts = i == 0 || bindings.floatBindings[i].targetObject != bindings.floatBindings[i - 1].targetObject;
        if (i > 0 && starts)
            ++run;
        BoundFloatRun& into = bindings.floatRuns[run];
        into.target = bindings.floatBindings[i].targetObject;
        into.end = i + 1;
        into.plain = (starts || into.plain) && bindings.floatFields[i] != nullptr;
    }
    bindings.floatRunsAllPlain = std::all_of(bindings.floatRuns, bindings.floatRuns + runs, [](const BoundFloatRun& run) {
        return run.plain && run.target != nullptr;
    });
}

// The floats and references bound on the transforms findTarget answers, and
// the value memory for them and the kept transform values.
template<class FindTarget>
void BindValuesAndValueMemory(AnimatorBindings& bindings, const AnimationSetBindings& set, uint32_t keptTransforms,
                              FindTarget findTarget, kinetra::memory::Allocator& allocator)
{
    bindings.floatBindingCount = set.floatBindingCount;
    bindings.floatBindings = BindValues(set.floatBindings, set.floatBindingCount, false, findTarget, allocator);
    bindings.referenceBindingCount = set.referenceBindingCount;
    bindings.referenceBindings = BindValues(set.referenceBindings, set.referenceBindingCount, true, findTarget, allocator);
    for (uint32_t i = 0; i < bindings.floatBindingCount && !bindings.floatTargetsRect; ++i)
        bindings.floatTargetsRect = CastToRectTransform(bindings.floatBindings[i].targetObject) != nullptr;
    PackFloatBindings(bindings, allocator);
    bindings.valueConstant = kinetra::CopyValueArrayConstant(
        *set.animationSet->m_Values, set.floatBindingCount + set.referenceBindingCount + keptTransforms, allocator);
    bindings.defaultValues = kinetra::CreateValueArray(*bindings.valueConstant, allocator);
}

// The destruction callbacks, then the bound floats' and references' scene values as their defaults.
void SubscribeAndReadValueDefaults(AnimatorBindings& bindings)
{
    ForEachBoundTarget(bindings, [&](Object* target) {
        if (!Object::HasEventCallback(target, OnBoundObjectEvent, &bindings))
            Object::AddEventCallback(target, OnBoundObjectEvent, &bindings);
    });
    ValueArray& defaults = *bindings.defaultValues;
    for (uint32_t i = 0; i < bindings.floatBindingCount; ++i)
    {
        if (bindings.floatBindings[i].kind != 0)
            defaults.m_FloatValues.Get()[i] = ReadBoundFloat(bindings.floatBindings[i]);
    }
    for (uint32_t i = 0; i < bindings.referenceBindingCount; ++i)
    {
        if (bindings.referenceBindings[i].kind != 0)
            defaults.m_IntValues.Get()[i] = ReadBoundReference(bindings.referenceBindings[i]);
    }
}
}

AnimatorBindings* CreateAnimatorBindings(const AnimationSetBindings& set, Transform& root, const kinetra::AvatarConstant* avatar,
                                         bool trimConstants, kinetra::memory::Allocator& allocator)
{
    const kinetra::Skeleton* skeleton =
        avatar != nullptr && !avatar->m_AvatarSkeleton.IsNull() ? avatar->m_AvatarSkeleton.Get() : nullptr;
    std::vector<TransformPathEntry> paths;
    CollectTransformPaths(root, skeleton, paths);

    std::vector<Transform*> targets(set.transformBindingCount, nullptr);
    std::vector<int32_t> nodes(set.transformBindingCount, -1);
    for (uint32_t i = 0; i < set.transformBindingCount; ++i)
    {
        const TransformPathEntry* entry = FindPath(paths, set.transformBindings[i].pathHash);
        if (entry == nullptr)
            continue;
        nodes[i] = entry->index;
        // The human pose drives human bones.
        if (avatar != nullptr && IsHumanBoneNode(*avatar, entry->index))
            continue;
        targets[i] = entry->transform;
    }
    const uint32_t kept = trimConstants ? TrimConstantTransformBindings(set, targets.data()) : set.transformBindingCount;

    AnimatorBindings* bindings = kinetra::NewRuntimeRecord<AnimatorBindings>(allocator);
    bindings->allocator = &allocator;
    bindings->constantsTrimmed = trimConstants && kept == set.animatedTransformCount;
    bindings->transformBindingCount = kept;
    bindings->transformBindings = kinetra::NewRuntimeArray<BoundCurve>(kept, allocator, 8);
    bindings->transformStores = kinetra::NewRuntimeArray<BoundTransformStore>(kept, allocator, 8);
    bindings->usesFullSetters = ObjectCast<RectTransform>(&root) != nullptr;
    int32_t slots[3] = {};
    bool anyBound = false, scaleBound = false;
    for (uint32_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].kind;
        const int lane = kind == 1 ? 0 : kind == 3 ? 2 : 1;
        const int32_t slot = slots[lane]++;
        BoundCurve& bound = bindings->transformBindings[i];
        bound.kind = int32_t(kind);
        bound.targetObject = targets[i];
        bindings->transformStores[i] = BoundTransformStore{targets[i], uint32_t(lane), uint32_t(slot)};
        if (targets[i] == nullptr)
            continue;
        anyBound = true;
        scaleBound = scaleBound || kind == 3;
        bindings->usesFullSetters = bindings->usesFullSetters || ObjectCast<RectTransform>(targets[i]) != nullptr;
        if (targets[i] == &root)
            (lane == 0 ? bindings->rootPositionSlot : lane == 1 ? bindings->rootRotationSlot : bindings->rootScaleSlot) = slot;
    }
    for (int lane = 0; lane < 3; ++lane)
        bindings->transformSlotCounts[lane] = uint32_t(slots[lane]);
    bindings->changeMask = anyBound ? (kPositionChanged | kRotationChanged | (scaleBound ? kScaleChanged : 0)) : 0;

    const auto byPath = [&](const GenericBinding& binding) -> Transform* {
        const TransformPathEntry* entry = FindPath(paths, binding.path);
        return entry != nullptr ? entry->transform : nullptr;
    };
    BindValuesAndValueMemory(*bindings, set, kept, byPath, allocator);

    // Each skeleton node's slots.
    bindings->skeletonNodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    bindings->skeletonSlots = kinetra::NewRuntimeArray<int32_t>(bindings->skeletonNodeCount * 3, allocator);
    std::fill_n(bindings->skeletonSlots, bindings->skeletonNodeCount * 3, -1);
    int32_t mapSlots[3] = {};
    for (uint32_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].kind;
        const int lane = kind == 1 ? 0 : kind == 3 ? 2 : 1;
        const int32_t slot = mapSlots[lane]++;
        if (nodes[i] >= 0 && uint32_t(nodes[i]) < bindings->skeletonNodeCount)
            bindings->skeletonSlots[nodes[i] * 3 + lane] = slot;
    }

    SubscribeAndReadValueDefaults(*bindings);

    // The scene's transform values as the defaults.
    ValueArray& defaults = *bindings->defaultValues;
    int32_t readSlots[3] = {};
    for (uint32_t i = 0; i < kept; ++i)
    {
        const BoundCurve& bound = bindings->transformBindings[i];
        const int lane = bound.kind == 1 ? 0 : bound.kind == 3 ? 2 : 1;
        const int32_t slot = readSlots[lane]++;
        const Transform* transform = static_cast<const Transform*>(bound.targetObject);
        if (transform == nullptr)
            continue;
        if (lane == 0)
            defaults.m_PositionValues.Get()[slot] = ToFloat4(transform->GetLocalPosition(), 0.0f);
        else if (lane == 2)
            defaults.m_ScaleValues.Get()[slot] = ToFloat4(transform->GetLocalScale(), 1.0f);
        else
        {
            const Quaternionf& q = transform->GetLocalRotation();
            defaults.m_QuaternionValues.Get()[slot] = kinetra::MakeFloat4(q.x, q.y, q.z, q.w);
        }
    }
    return bindings;
}

namespace
{
// The skeleton node of a path: the node whose id is the path hash, or -1.
int32_t SkeletonNodeOf(const kinetra::Skeleton* skeleton, uint32_t pathHash)
{
    return skeleton != nullptr ? kinetra::FindSkeletonNodeById(*skeleton, pathHash) : -1;
}

// Trimming against the avatar's default pose: an Euler constant is always
// kept (the pose holds quaternions, and a kept constant only costs a write).
uint32_t TrimConstantsAgainstPose(const AnimationSetBindings& set, const int32_t* nodes, const kinetra::SkeletonPose* pose)
{
    return TrimConstants(set, [&](uint32_t i, const TransformBindingKey& key, float* current) {
        if (nodes[i] < 0 || pose == nullptr || uint32_t(nodes[i]) >= pose->m_Count)
            return kNoDefault;
        if (key.kind == 4)
            return kAlwaysKeep;
        const kinetra::xform& x = pose->m_X.Get()[nodes[i]];
        const kinetra::float4& value = key.kind == 1 ? x.t : key.kind == 2 ? x.q : x.s;
        current[0] = value.x, current[1] = value.y, current[2] = value.z, current[3] = value.w;
        return kHasDefault;
    });
}
}

AnimatorBindings* CreateOptimizedAnimatorBindings(const AnimationSetBindings& set, Transform& root,
                                                  const kinetra::AvatarConstant& avatar,
                                                  const SkeletonTransformBindings* exposed, bool trimConstants,
                                                  kinetra::memory::Allocator& allocator)
{
    const kinetra::Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    const kinetra::SkeletonPose* defaultPose = avatar.m_DefaultPose.IsNull() ? nullptr : avatar.m_DefaultPose.Get();
    std::vector<TransformPathEntry> paths;
    CollectTransformPaths(root, skeleton, paths);

    std::vector<int32_t> nodes(set.transformBindingCount, -1);
    for (uint32_t i = 0; i < set.transformBindingCount; ++i)
        nodes[i] = SkeletonNodeOf(skeleton, set.transformBindings[i].pathHash);
    const uint32_t kept = trimConstants ? TrimConstantsAgainstPose(set, nodes.data(), defaultPose) : set.transformBindingCount;

    AnimatorBindings* bindings = kinetra::NewRuntimeRecord<AnimatorBindings>(allocator);
    bindings->allocator = &allocator;
    bindings->constantsTrimmed = trimConstants && kept == set.animatedTransformCount;

    // Floats and references: on the first transform whose path is their node's.
    const auto byNode = [&](const GenericBinding& binding) -> Transform* {
        const int32_t node = SkeletonNodeOf(skeleton, binding.path);
        if (node < 0)
            return nullptr;
        const auto entry = std::find_if(paths.begin(), paths.end(), [&](const TransformPathEntry& e) { return e.index == node; });
        return entry != paths.end() ? entry->transform : nullptr;
    };
    BindValuesAndValueMemory(*bindings, set, kept, byNode, allocator);

    // Slots per node, the scale-animated nodes, and the defaults from the avatar's default pose.
    const uint32_t nodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    bindings->skeletonNodeCount = nodeCount;
    bindings->skeletonSlots = kinetra::NewRuntimeArray<int32_t>(nodeCount * 3, allocator);
    std::fill_n(bindings->skeletonSlots, nodeCount * 3, -1);
    std::vector<uint8_t> scaleAnimated(nodeCount, 0);
    ValueArray& defaults = *bindings->defaultValues;
    int32_t slots[3] = {};
    for (uint32_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].kind;
        const int lane = kind == 1 ? 0 : kind == 3 ? 2 : 1;
        const int32_t slot = slots[lane]++;
        const int32_t node = nodes[i];
        if (node < 0 || uint32_t(node) >= nodeCount)
            continue;
        bindings->skeletonSlots[node * 3 + lane] = slot;
        if (lane == 2)
            scaleAnimated[size_t(node)] = 1;
        if (defaultPose == nullptr || uint32_t(node) >= defaultPose->m_Count)
            continue;
        const kinetra::xform& x = defaultPose->m_X.Get()[node];
        if (lane == 0)
            defaults.m_PositionValues.Get()[slot] = x.t;
        else if (lane == 1)
            defaults.m_QuaternionValues.Get()[slot] = x.q;
        else
            defaults.m_ScaleValues.Get()[slot] = x.s;
    }
    // Parents come before their children; the root passes nothing on.
    for (uint32_t node = 1; node < nodeCount; ++node)
    {
        const int32_t parent = skeleton->m_Node.Get()[node].m_ParentId;
        if (parent > 0 && uint32_t(parent) < node && scaleAnimated[size_t(parent)])
            scaleAnimated[node] = 1;
        if (IsHumanBoneNode(avatar, int32_t(node)))
            scaleAnimated[node] = 0;
    }
    if (exposed != nullptr)
    {
        bindings->exposedScaleFlagCount = exposed->exposedCount;
        bindings->exposedScaleFlags = kinetra::NewRuntimeArray<uint8_t>(exposed->exposedCount, allocator);
        for (uint32_t i = 0; i < exposed->exposedCount; ++i)
        {
            const int32_t node = exposed->exposed[i].node;
            bindings->exposedScaleFlags[i] = node >= 0 && uint32_t(node) < nodeCount ? scaleAnimated[size_t(node)] : 0;
        }
    }

    SubscribeAndReadValueDefaults(*bindings);
    return bindings;
}

void DestroyAnimatorBindings(AnimatorBindings* bindings)
{
    if (bindings == nullptr)
        return;
    ForEachBoundTarget(*bindings, [&](Object* target) { Object::RemoveEventCallback(target, OnBoundObjectEvent, bindings); });
    kinetra::memory::Allocator& allocator = *bindings->allocator;
    kinetra::FreeRuntimeBlock(bindings->transformBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->transformStores, allocator);
    kinetra::FreeRuntimeBlock(bindings->floatBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->floatFields, allocator);
    kinetra::FreeRuntimeBlock(bindings->floatRuns, allocator);
    kinetra::FreeRuntimeBlock(bindings->referenceBindings, allocator);
    kinetra::FreeRuntimeBlock(bindings->skeletonSlots, allocator);
    kinetra::FreeRuntimeBlock(bindings->exposedScaleFlags, allocator);
    if (bindings->defaultValues != nullptr)
        kinetra::DestroyValueArray(bindings->defaultValues, allocator);
    kinetra::DestroyValueArrayConstant(bindings->valueConstant, allocator);
    allocator.Deallocate(bindings);
}

bool HasRootTransformValues(const AnimatorBindings& bindings, bool applyRootMotion)
{
    return bindings.rootScaleSlot >= 0 || (!applyRootMotion && (bindings.rootPositionSlot >= 0 || bindings.rootRotationSlot >= 0));
}

void WriteBoundFloats(const AnimatorBindings& bindings, const ValueArray& values)
{
    const float* floats = FloatSlot(values);
    const uint32_t count = std::min(bindings.floatBindingCount, values.m_FloatCount);
    // Locals: the stores below may not alias the tables.
    float* const* const fields = bindings.floatFields;
    const BoundCurve* const curves = bindings.floatBindings;
    const BoundFloatRun* const runs = bindings.floatRuns;
    const uint32_t runCount = bindings.floatRunCount;
    const bool rects = bindings.floatTargetsRect;
    // Each run of changes on one target tells it once, even across a run of
    // another target that did not change.
    Object* lastTold = nullptr;
    uint32_t i = 0;
    if (bindings.floatRunsAllPlain && !rects && count == bindings.floatBindingCount)
    {
        // The common case: plain fields only, every run bound and whole.
        for (uint32_t r = 0; r < runCount; ++r)
        {
            const uint32_t end = runs[r].end;
            bool changed = false;
            for (; i < end; ++i)
            {
                // A NaN never equals, so it always counts as a change.
                changed |= !(*fields[i] == floats[i]);
                *fields[i] = floats[i];
            }
            Object* target = runs[r].target;
            if (changed && target != lastTold)
            {
                target->InitializeAfterLoad(kAwakeFromAnimation);
                lastTold = target;
            }
        }
        return;
    }
    for (uint32_t r = 0; r < runCount && i < count; ++r)
    {
        const uint32_t end = std::min(runs[r].end, count);
        bool changed = false;
        if (runs[r].plain)
        {
            for (; i < end; ++i)
            {
                changed |= !(*fields[i] == floats[i]);
                *fields[i] = floats[i];
            }
        }
        for (; i < end; ++i)
        {
            if (float* field = fields[i])
            {
                // A NaN never equals, so it always counts as a change.
                changed |= !(*field == floats[i]);
                *field = floats[i];
            }
            else if (curves[i].kind != 0)
                changed |= WriteBoundFloat(curves[i], floats[i]);
        }
        Object* target = runs[r].target;
        if (!changed || target == nullptr || target == lastTold)
            continue;
        if (rects)
            if (RectTransform* rect = CastToRectTransform(target))
                rect->MarkChangedByAnimation();
        target->InitializeAfterLoad(kAwakeFromAnimation);
        lastTold = target;
    }
}

void WriteBoundReferences(const AnimatorBindings& bindings, const ValueArray& values)
{
    const int32_t* references = values.m_IntValues.IsNull() ? nullptr : values.m_IntValues.Get();
    const uint32_t count = std::min(bindings.referenceBindingCount, values.m_IntCount);
    ChangeNotifier notifier;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BoundCurve& bound = bindings.referenceBindings[i];
        if (bound.kind == 0 || !WriteBoundReference(bound, references[i]))
            continue;
        notifier.Changed(bound.targetObject);
    }
    notifier.Flush();
}

void WriteRootTransform(const AnimatorBindings& bindings, const ValueArray& values, Transform& root, bool applyRootMotion)
{
    const bool full = bindings.usesFullSetters;
    if (!applyRootMotion)
    {
        if (bindings.rootPositionSlot >= 0 && uint32_t(bindings.rootPositionSlot) < values.m_PositionCount)
            WritePosition(root, values.m_PositionValues.Get()[bindings.rootPositionSlot], full);
        if (bindings.rootRotationSlot >= 0 && uint32_t(bindings.rootRotationSlot) < values.m_QuaternionCount)
            WriteRotation(root, values.m_QuaternionValues.Get()[bindings.rootRotationSlot], full);
    }
    if (bindings.rootScaleSlot >= 0 && uint32_t(bindings.rootScaleSlot) < values.m_ScaleCount)
        WriteScale(root, values.m_ScaleValues.Get()[bindings.rootScaleSlot], full);
    SendOwnPendingChanges(&root);
}

void SendOwnPendingChanges(Transform* transform)
{
    if (transform != nullptr && transform->GetPendingChangeMask() != 0)
        transform->SendPendingTransformChanges();
}

namespace
{
// How a slot is stored: through the setters the bindings ask for
// (kFullSetters), or deferred, or (kQuietImmediate) through the notifying
// setter where the transform's change reaches nobody.
enum SlotStores
{
    kDeferredStores,
    kFullSetterStores,
    kQuietImmediateStores,
};

// Quaternionf's == (exact per lane, so -0 equals 0), in one compare.
inline bool SameRotation(const Quaternionf& a, const Quaternionf& b)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(&a.x), _mm_loadu_ps(&b.x))) == 0xF;
#else
    return a == b;
#endif
}

// Each returns whether the store met the transform unheard (so it left
// nothing pending there); false for the other kinds of stores.
template<SlotStores kStores>
[[gnu::always_inline]] inline bool WriteSlotPosition(Transform& transform, const kinetra::float4& value)
{
    if (kStores == kQuietImmediateStores)
    {
        // The notifying setter where nobody hears: it stores unequal values only.
        const Vector3f position = ToVector3(value);
        if (!transform.IsChangeUnheard())
        {
            transform.SetLocalPositionDeferred(position);
            return false;
        }
        if (position != transform.GetLocalPosition())
            transform.StoreUnheardLocalPosition(position);
        return true;
    }
    WritePosition(transform, value, kStores == kFullSetterStores);
    return false;
}

template<SlotStores kStores>
[[gnu::always_inline]] inline bool WriteSlotRotation(Transform& transform, const kinetra::float4& value)
{
    if (kStores == kQuietImmediateStores)
    {
        Quaternionf rotation;
        if (!NormalizedRotation(value, rotation))
            return false;
        if (!transform.IsChangeUnheard())
        {
            transform.SetLocalRotationDeferred(rotation);
            return false;
        }
        if (!SameRotation(rotation, transform.GetLocalRotation()))
            transform.StoreUnheardLocalRotation(rotation);
        return true;
    }
    WriteRotation(transform, value, kStores == kFullSetterStores);
    return false;
}

// A setter reads and writes the local values and the flags and epoch that
// follow them: both cache lines.
void PrefetchTransformLocals(const Transform* target)
{
    if (target == nullptr)
        return;
    const char* locals = reinterpret_cast<const char*>(&target->GetLocalRotation());
    __builtin_prefetch(locals, 1);
    __builtin_prefetch(locals + 48, 1);
}

// kCheckSlots: the values may hold fewer slots than the bindings take.
// Returns whether every bound transform was stored unheard.
template<SlotStores kStores, bool kCheckSlots>
bool WriteTransformStores(const AnimatorBindings& bindings, const ValueArray& values, const Transform* root)
{
    constexpr bool kFullSetters = kStores == kFullSetterStores;
    const kinetra::float4* positions = values.m_PositionValues.IsNull() ? nullptr : values.m_PositionValues.Get();
    const kinetra::float4* rotations = values.m_QuaternionValues.IsNull() ? nullptr : values.m_QuaternionValues.Get();
    const kinetra::float4* scales = values.m_ScaleValues.IsNull() ? nullptr : values.m_ScaleValues.Get();
    const BoundTransformStore* stores = bindings.transformStores;
    const uint32_t count = bindings.transformBindingCount;
    // The transforms were last touched a frame ago: ask for them a few
    // stores ahead, or every store waits for its transform's memory.
    constexpr uint32_t kPrefetchAhead = 6;
    for (uint32_t i = 0; i < count && i < kPrefetchAhead; ++i)
        PrefetchTransformLocals(stores[i].target);
    const auto write = [&](const BoundTransformStore& store) __attribute__((always_inline)) -> bool {
        Transform* transform = store.target;
        if (transform == nullptr)
            return true;
        if (transform == root)
            return false;
        const uint32_t slot = store.slot;
        if (store.lane == 1)
            return (!kCheckSlots || slot < values.m_QuaternionCount) && WriteSlotRotation<kStores>(*transform, rotations[slot]);
        if (store.lane == 0)
            return (!kCheckSlots || slot < values.m_PositionCount) && WriteSlotPosition<kStores>(*transform, positions[slot]);
        if (!kCheckSlots || slot < values.m_ScaleCount)
            WriteScale(*transform, scales[slot], kFullSetters);
        return false;
    };
    bool unheard = true;
    uint32_t i = 0;
    for (; i + kPrefetchAhead < count; ++i)
    {
        PrefetchTransformLocals(stores[i + kPrefetchAhead].target);
        unheard &= write(stores[i]);
    }
    for (; i < count; ++i)
        unheard &= write(stores[i]);
    return unheard;
}

template<SlotStores kStores>
bool WriteTransformSlots(const AnimatorBindings& bindings, const ValueArray& values, const Transform* root)
{
    const uint32_t* taken = bindings.transformSlotCounts;
    if (values.m_PositionCount >= taken[0] && values.m_QuaternionCount >= taken[1] && values.m_ScaleCount >= taken[2])
        return WriteTransformStores<kStores, false>(bindings, values, root);
    return WriteTransformStores<kStores, true>(bindings, values, root);
}
}

void WriteBoundTransforms(const AnimatorBindings& bindings, const ValueArray& values, const Transform* root)
{
    if (bindings.usesFullSetters)
        WriteTransformSlots<kFullSetterStores>(bindings, values, root);
    else
        WriteTransformSlots<kDeferredStores>(bindings, values, root);
}

bool WriteBoundTransformsToSend(const AnimatorBindings& bindings, const ValueArray& values, const Transform* root)
{
    if (bindings.usesFullSetters)
    {
        WriteTransformSlots<kFullSetterStores>(bindings, values, root);
        return false;
    }
    return WriteTransformSlots<kQuietImmediateStores>(bindings, values, root);
}

void PrefetchBoundTransformWrites(const AnimatorBindings& bindings, const ValueArray& values)
{
    // A frame's slots span a few cache lines; more than this the store loop's
    // own look-ahead covers.
    static constexpr uint32_t kSlotLines = 8;
    const auto slots = [](const OffsetPtr<kinetra::float4>& array, uint32_t count) {
        if (array.IsNull())
            return;
        const char* first = reinterpret_cast<const char*>(array.Get());
        const uint32_t lines = std::min(kSlotLines, (count * uint32_t(sizeof(kinetra::float4)) + 63) / 64);
        for (uint32_t line = 0; line < lines; ++line)
            __builtin_prefetch(first + line * 64);
    };
    slots(values.m_QuaternionValues, values.m_QuaternionCount);
    slots(values.m_PositionValues, values.m_PositionCount);
    constexpr uint32_t kTransforms = 6;
    for (uint32_t i = 0; i < bindings.transformBindingCount && i < kTransforms; ++i)
        PrefetchTransformLocals(bindings.transformStores[i].target);
}

void SendBoundTransformChanges(const AnimatorBindings& bindings)
{
    // Bindings target transforms (or nothing); a transform met again (its
    // next kind of value) or left unmoved has nothing pending any more.
    for (uint32_t i = 0; i < bindings.transformBindingCount; ++i)
        SendOwnPendingChanges(bindings.transformStores[i].target);
}

void WriteDefaultValuesBack(const AnimatorBindings& bindings)
{
    WriteBoundFloats(bindings, *bindings.defaultValues);
    WriteBoundReferences(bindings, *bindings.defaultValues);
    WriteBoundTransforms(bindings, *bindings.defaultValues, nullptr);
}

namespace
{
void OnSkeletonTransformEvent(void* userData, Object* object, int eventKind)
{
    if (eventKind != kWillDestroyEvent)
        return;
    SkeletonTransformBindings& bindings = *static_cast<SkeletonTransformBindings*>(userData);
    for (uint32_t i = 0; i < bindings.nodeCount; ++i)
    {
        if (bindings.transforms[i] == object)
            bindings.transforms[i] = nullptr;
    }
    for (uint32_t i = 0; i < bindings.exposedCount; ++i)
    {
        if (bindings.exposed[i].transform == object)
            bindings.exposed[i].transform = nullptr;
    }
}
}

namespace
{
// A record with one empty transform slot per node of the skeleton (none without one).
SkeletonTransformBindings* NewSkeletonTransformBindings(const kinetra::Skeleton* skeleton, kinetra::memory::Allocator& allocator)
{
    SkeletonTransformBindings* bindings = kinetra::NewRuntimeRecord<SkeletonTransformBindings>(allocator);
    bindings->allocator = &allocator;
    bindings->nodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    bindings->transforms = kinetra::NewRuntimeArray<Transform*>(bindings->nodeCount, allocator, 8);
    return bindings;
}
}

SkeletonTransformBindings* BindSkeletonTransforms(Transform& root, const kinetra::AvatarConstant& avatar,
                                                  kinetra::memory::Allocator& allocator)
{
    const kinetra::Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    SkeletonTransformBindings* bindings = NewSkeletonTransformBindings(skeleton, allocator);
    if (skeleton == nullptr)
        return bindings;

    std::vector<uint8_t> needed(bindings->nodeCount, 0);
    if (kinetra::AvatarIsHuman(avatar))
    {
        const kinetra::HumanConstant& human = *avatar.m_Human.Get();
        bool first = true;
        for (int32_t humanNode : human.m_HumanBoneIndex)
        {
            if (humanNode < 0 || uint32_t(humanNode) >= avatar.m_HumanSkeletonIndexCount)
                continue;
            const int32_t node = avatar.m_HumanSkeletonIndexArray.Get()[humanNode];
            if (node < 0 || uint32_t(node) >= bindings->nodeCount)
                continue;
            needed[node] = 1;
            // Only the first bone's ancestors: the others share them.
            for (int32_t parent = skeleton->m_Node.Get()[node].m_ParentId; first && parent >= 0 && uint32_t(parent) < uint32_t(node);
                 parent = skeleton->m_Node.Get()[parent].m_ParentId)
                needed[parent] = 1;
            first = false;
        }
    }
    std::vector<TransformPathEntry> paths;
    CollectTransformPaths(root, skeleton, paths);
    for (uint32_t node = 0; node < bindings->nodeCount; ++node)
    {
        if (!needed[node])
            continue;
        const TransformPathEntry* entry = FindPath(paths, skeleton->m_ID.Get()[node]);
        bindings->transforms[node] = entry != nullptr ? entry->transform : nullptr;
    }
    bindings->pose = kinetra::CreateSkeletonPose(*skeleton, allocator);
    for (uint32_t node = 0; node < bindings->nodeCount; ++node)
    {
        Transform* transform = bindings->transforms[node];
        if (transform == nullptr)
            continue;
        bindings->changeMask = kPositionChanged | kRotationChanged;
        kinetra::xform& x = bindings->pose->m_X.Get()[node];
        x.t = ToFloat4(transform->GetLocalPosition(), 0.0f);
        const Quaternionf& q = transform->GetLocalRotation();
        x.q = kinetra::MakeFloat4(q.x, q.y, q.z, q.w);
        if (!Object::HasEventCallback(transform, OnSkeletonTransformEvent, bindings))
            Object::AddEventCallback(transform, OnSkeletonTransformEvent, bindings);
    }
    return bindings;
}

SkeletonTransformBindings* BindExposedTransforms(Transform& root, const kinetra::AvatarConstant& avatar,
                                                 kinetra::memory::Allocator& allocator)
{
    const kinetra::Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    SkeletonTransformBindings* bindings = NewSkeletonTransformBindings(skeleton, allocator);
    std::vector<TransformPathEntry> paths;
    CollectTransformPaths(root, skeleton, paths);
    std::vector<ExposedTransform> exposed;
    for (const TransformPathEntry& entry : paths)
    {
        if (entry.transform->GetParent() != &root)
            continue;
        ExposedTransform record;
        record.transform = entry.transform;
        record.index = entry.index;
        record.node = entry.index;
        // A skinned mesh follows its root bone.
        if (auto* skinned = static_cast<SkinnedMeshRenderer*>(
                entry.transform->GetGameObject().FindComponentExactClassID(kClassSkinnedMeshRenderer)))
        {
            const Mesh* mesh = skinned->GetMesh();
            const uint32_t rootBone = mesh != nullptr ? mesh->GetRootBoneNameHash() : 0;
            const int32_t node = rootBone != 0 ? SkeletonNodeOf(skeleton, rootBone) : -1;
            if (node >= 0)
                record.node = node;
        }
        if (record.node >= 0)
            exposed.push_back(record);
    }
    bindings->exposedCount = uint32_t(exposed.size());
    bindings->exposed = kinetra::NewRuntimeArray<ExposedTransform>(exposed.size(), allocator, 8);
    for (size_t i = 0; i < exposed.size(); ++i)
    {
        bindings->exposed[i] = exposed[i];
        if (!Object::HasEventCallback(exposed[i].transform, OnSkeletonTransformEvent, bindings))
            Object::AddEventCallback(exposed[i].transform, OnSkeletonTransformEvent, bindings);
    }
    return bindings;
}

void DestroySkeletonTransformBindings(SkeletonTransformBindings* bindings)
{
    if (bindings == nullptr)
        return;
    kinetra::memory::Allocator& allocator = *bindings->allocator;
    for (uint32_t i = 0; i < bindings->nodeCount; ++i)
    {
        if (bindings->transforms[i] != nullptr)
            Object::RemoveEventCallback(bindings->transforms[i], OnSkeletonTransformEvent, bindings);
    }
    for (uint32_t i = 0; i < bindings->exposedCount; ++i)
    {
        if (bindings->exposed[i].transform != nullptr)
            Object::RemoveEventCallback(bindings->exposed[i].transform, OnSkeletonTransformEvent, bindings);
    }
    kinetra::FreeRuntimeBlock(bindings->exposed, allocator);
    kinetra::DestroySkeletonPose(bindings->pose, allocator);
    kinetra::FreeRuntimeBlock(bindings->transforms, allocator);
    allocator.Deallocate(bindings);
}

void WriteSkeletonPoseToTransforms(const SkeletonTransformBindings& bindings, const kinetra::SkeletonPose& pose, uint32_t firstNode)
{
    const uint32_t count = std::min(bindings.nodeCount, pose.m_Count);
    for (uint32_t node = firstNode; node < count; ++node)
    {
        Transform* transform = bindings.transforms[node];
        if (transform == nullptr)
            continue;
        const kinetra::xform& x = pose.m_X.Get()[node];
        transform->SetLocalPositionDeferred(ToVector3(x.t));
        Quaternionf rotation;
        if (NormalizedRotation(x.q, rotation))
            transform->SetLocalRotationDeferred(rotation);
    }
}

void SkeletonPoseFromValues(const AnimatorBindings& bindings, const ValueArray& values, const kinetra::SkeletonPose* defaultPose,
                            kinetra::SkeletonPose& pose)
{
    const uint32_t count = std::min(bindings.skeletonNodeCount, pose.m_Count);
    kinetra::xform* out = pose.m_X.Get();
    for (uint32_t node = 0; node < count; ++node)
    {
        kinetra::xform x = defaultPose != nullptr && node < defaultPose->m_Count ? defaultPose->m_X.Get()[node] : kinetra::xform();
        const int32_t* slots = bindings.skeletonSlots + node * 3;
        if (slots[0] >= 0 && uint32_t(slots[0]) < values.m_PositionCount)
            x.t = values.m_PositionValues.Get()[slots[0]];
        if (slots[1] >= 0 && uint32_t(slots[1]) < values.m_QuaternionCount)
            x.q = values.m_QuaternionValues.Get()[slots[1]];
        if (slots[2] >= 0 && uint32_t(slots[2]) < values.m_ScaleCount)
            x.s = values.m_ScaleValues.Get()[slots[2]];
        out[node] = x;
    }
}

void WriteExposedTransforms(const SkeletonTransformBindings& exposed, const AnimatorBindings& bindings,
                            const kinetra::SkeletonPose& global)
{
    if (global.m_Count == 0)
        return;
    using V = kinetra::math::vec4;
    const kinetra::math::xformv<V> root = kinetra::math::xformv<V>::Load(global.m_X.Get()[0]);
    for (uint32_t i = 0; i < exposed.exposedCount; ++i)
    {
        const ExposedTransform& entry = exposed.exposed[i];
        if (entry.transform == nullptr || entry.node < 0 || uint32_t(entry.node) >= global.m_Count)
            continue;
        kinetra::xform local;
        kinetra::math::xrelative(root, kinetra::math::xformv<V>::Load(global.m_X.Get()[entry.node])).Store(local);
        entry.transform->SetLocalPositionDeferred(ToVector3(local.t));
        Quaternionf rotation;
        if (NormalizedRotation(local.q, rotation))
            entry.transform->SetLocalRotationDeferred(rotation);
        if (i < bindings.exposedScaleFlagCount && bindings.exposedScaleFlags[i] != 0)
            entry.transform->SetLocalScaleDeferred(ToVector3(local.s));
    }
}
