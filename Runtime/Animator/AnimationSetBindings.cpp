/*
 * Merges the bindings of several clips into one value layout, where clips that bind the same
 * property share a slot, and gives each kept clip index tables from slot to its first curve.
 * Control runs from the controller's clip ids through the clip list to the merge, whose map of
 * entries is ordered, numbered and written out as the layout, and then read again to fill the
 * tables. Layer masks come last because they are sized and indexed by the finished layout.
 * Separate helpers repack the finished tables into 16-bit form for sampling and hash transform
 * paths. Everything built comes from the passed allocator and must return to it.
 */
#include "Runtime/Animator/AnimatorBindings.h"

// The first stage of animator binding: the animation set merged from a
// controller's clips and its layer masks.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Kinetra/BindingNames.h"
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

using kinetra::ValueArrayConstant;
using kinetra::ValueConstant;

namespace
{
constexpr uint16_t kTransformClass = 4;
constexpr uint16_t kAnimatorClass = 95;
constexpr uint8_t kAnimatorCurveType = 8;
constexpr uint8_t kFirstEulerType = 10;

bool IsTransformBinding(const GenericBinding& binding) { return binding.classID == kTransformClass; }

// The transform class becomes -1, which sorts transform bindings ahead of the other classes
// whatever its numeric id is.
int32_t ComparableClass(const GenericBinding& binding) { return binding.classID == kTransformClass ? -1 : int32_t(binding.classID); }

// Transform attribute 4 (Euler rotation) compares as 2 (quaternion), so two clips animating one
// rotation in different forms meet in a single merged entry and a single rotation slot.
uint32_t ComparableTransformKind(uint32_t kind) { return kind == 4 ? 2 : kind; }

// Walks depth first, parent before children. The state is the unfinished CRC of the path so far
// and is passed by value, so each sibling continues from its parent's prefix and no path is hashed
// from the start again. The root's own name never enters a hash: a child "Hips" with a child
// "Spine" yields the hashes of "Hips" and "Hips/Spine", while the root itself has 0.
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
        // No separator goes in front of the root's direct children; with one, their hashes would
        // be those of "/Hips" rather than "Hips".
        if (!isRoot)
            childState = CRC32Feed(childState, "/", 1);
        const char* name = child.GetGameObject().GetName();
        childState = CRC32Feed(childState, name, std::strlen(name));
        TransformPathsBelow(child, childState, false, skeleton, out);
    }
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
    // Tested before the animator case below, so an object reference curve gets a reference slot
    // even when it is bound to the animator class.
    if (binding.isPPtrCurve != 0)
        return kSlotReference;
    // These curves take no slot in the layout, yet they still occupy curves in their clip, so the
    // offset walks must count them.
    if (binding.classID == kAnimatorClass && binding.customType == kAnimatorCurveType)
        return kNoSlot;
    return kSlotFloat;
}

struct MergeLess
{
    bool operator()(const GenericBinding& a, const GenericBinding& b) const { return AnimationSetBindingLess(a, b); }
};

// The state moves one way: a new entry becomes constant or animated with the first clip that binds
// it, a constant one can turn animated with a later clip, and an animated one never goes back.
enum class Constancy : uint8_t
{
    kNew,
    kConstant,
    kAnimated,
};

// One property of the merged set. The binding is the one from the first clip that had it, so its
// attribute may be the quaternion form while a later clip uses Euler, or the reverse. The
// constants have room for a quaternion and mean something only while the entry is constant. The
// slot counts within its own kind, not across the layout.
struct MergedEntry
{
    GenericBinding binding;
    Constancy constancy = Constancy::kNew;
    float constants[4] = {};
    AnimatorSlotKind slotKind = kNoSlot;
    int32_t slot = -1;
};

// Curves are numbered streamed first, then dense, then constant. With 6 streamed and 4 dense
// curves the constant part starts at curve 10; if it holds 7 floats, a position at curve 10 and a
// quaternion at 13 both fit (3 + 4 = 7), while a value starting at 17 would lie outside.
uint32_t ConstantCurveStart(const kinetra::Clip& clip) { return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount; }

// Folds one clip into the map, following its bindings in order with a running curve offset. The
// clip must have a muscle clip, which the caller checks. When that holds no clip data, none of its
// bindings can count as constant. Clips that don't bind a property have no say in whether it is
// constant.
void MergeClip(const AnimationSetClip& clip, std::map<GenericBinding, MergedEntry, MergeLess>& merged)
{
    const kinetra::Clip* data = clip.muscleClip->m_Clip.IsNull() ? nullptr : clip.muscleClip->m_Clip.Get();
    const uint32_t constantStart = data != nullptr ? ConstantCurveStart(*data) : 0xFFFFFFFFu;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < clip.bindingCount; ++i)
    {
        const GenericBinding& binding = clip.bindings[i];
        const uint32_t count = BindingCurveCount(binding);
        // An entry that already exists is left as it is, so what earlier clips recorded survives
        // and only the code below changes it.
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
            // The first constant value is kept for comparison with later clips. That comparison is
            // by bytes, so 0.0 and -0.0 count as different and make the entry animated. The count
            // is the same on both sides, because differing rotation forms were already sent to the
            // animated case.
            if (entry.constancy == Constancy::kNew)
            {
                entry.constancy = Constancy::kConstant;
                std::memcpy(entry.constants, values, count * sizeof(float));
            }
            else if (entry.constancy == Constancy::kConstant && std::memcmp(entry.constants, values, count * sizeof(float)) != 0)
                entry.constancy = Constancy::kAnimated;
        }
        // Advances for every binding, whatever its slot or constancy, because the offset is the
        // position in the clip's own curve numbering.
        offset += count;
    }
}

// Goes by the clip's own binding, not the merged one: for a shared rotation slot, a quaternion
// clip fills the quaternion table and an Euler clip the Euler table, at the same index. A binding
// without a slot gives -1.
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

// Runs after slots are assigned, and only for clips that went through MergeClip, so the lookup of
// each binding always finds an entry. A clip binding a position, a quaternion and a float in that
// order gets first curves 0, 3 and 7 and a bound curve count of 8.
void FillClipTables(const AnimationSetClip& clip, const std::map<GenericBinding, MergedEntry, MergeLess>& merged,
                    const uint32_t slotCounts[7], kinetra::ClipBindingEntry& out, kinetra::memory::Allocator& allocator)
{
    out.m_Clip = clip.clip;
    for (int table = 0; table < 7; ++table)
    {
        // An entry left at -1 means that this clip does not bind the slot.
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
            // The rotation order sits in a parallel table at the same slot, counted from the first
            // Euler type: custom type 10 is stored as 0, 12 as 2.
            if (table == kEulerTable)
                out.m_IndexTables[kEulerOrderTable][entry.slot] = int32_t(binding.customType) - kFirstEulerType;
            // Only bindings with a slot raise the count, so slotless ones at the end of the clip
            // are left out, while those in between are covered by the offset.
            valueCount = offset + BindingCurveCount(binding);
        }
        offset += BindingCurveCount(binding);
    }
    // The muscle clip may use curves beyond the bound ones, so the count grows to its highest
    // index plus one. An index of -1 contributes 0 and changes nothing.
    if (clip.muscleClip != nullptr)
    {
        for (int32_t index : clip.muscleClip->m_IndexArray)
            valueCount = std::max<int64_t>(valueCount, int64_t(index) + 1);
    }
    out.m_BoundCurveCount = int32_t(valueCount);
}
}

void CollectTransformPaths(Transform& root, const kinetra::Skeleton* skeleton, std::vector<TransformPathEntry>& out)
{
    out.clear();
    TransformPathsBelow(root, CRC32Begin(), true, skeleton, out);
}

// Four curves for a quaternion, three for a position, scale or Euler rotation, one for anything
// else. The offset walks sum these counts, so they must match how clips lay out their curves; a
// wrong one would shift all later bindings of a clip.
uint32_t BindingCurveCount(const GenericBinding& binding)
{
    if (!IsTransformBinding(binding))
        return 1;
    return binding.attribute == 2 ? 4 : binding.attribute >= 1 && binding.attribute <= 4 ? 3 : 1;
}

// The strict order behind the merge map; bindings that are equal under it share one entry.
// Transform bindings compare by kind and then path alone, which groups positions, rotations and
// scales together. Other bindings also compare by reference flag, custom type, script and
// attribute.
bool AnimationSetBindingLess(const GenericBinding& a, const GenericBinding& b)
{
    const int32_t classA = ComparableClass(a);
    const int32_t classB = ComparableClass(b);
    if (classA != classB)
        return classA < classB;
    // Testing one side is enough: the classes are equal here, and only transforms have the
    // comparable class -1.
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

// Merges the clips, orders the entries, numbers their slots, then writes the bindings, the layout
// and each clip's tables. The layout holds floats, then references, then transforms. The caller
// owns the result and releases it with DestroyAnimationSetBindings and the same allocator.
AnimationSetBindings* CreateAnimationSetBindings(const AnimationSetClip* clips, uint32_t clipCount, uint32_t layerCount,
                                                 const ValueArrayConstant* controllerValues, kinetra::memory::Allocator& allocator)
{
    std::vector<const AnimationSetClip*> kept;
    bool motionCurves = false;
    std::map<GenericBinding, MergedEntry, MergeLess> merged;
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        // A skipped clip gets no table entry, so the set's clip indices count kept clips: if the
        // second of three is skipped, the third becomes entry 1.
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
    // Constants go last so that the animated transforms form a prefix of the transform bindings,
    // which a single count can describe.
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
        // Animated entries come first, so the last one seen fixes the length of the animated
        // prefix. Three animated transforms followed by one constant quaternion give 4 transforms,
        // 3 of them animated, and 4 constant floats.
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
    // The quaternion, Euler and rotation order tables share the rotation slots, hence the same
    // size.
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

    // The type given here is only a start: the loop below overwrites each value with its own type
    // and index.
    ValueArrayConstant* values = kinetra::CreateValueArrayConstant(kinetra::kFloatType, floats + references + transforms, allocator);
    uint32_t floatAt = 0, referenceAt = 0, transformAt = 0, constantAt = 0;
    // Visits entries in the order that numbered the slots, so float i has slot i and layout
    // position i. A transform's position and slot differ: with 2 floats and 1 reference, the third
    // transform is value 5, though it may be rotation slot 0.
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
            // The slot kind is stored directly as the value's type, which CreateLayerValueMask
            // later switches on, so the two sets of codes must agree.
            set->transformBindings[transformAt] = TransformBindingKey{binding.path, binding.attribute};
            values->m_ValueArray.Get()[floats + references + transformAt] =
                ValueConstant{binding.path, entry->slotKind, entry->slotKind, uint32_t(entry->slot)};
            ++transformAt;
            if (entry->constancy == Constancy::kConstant)
            {
                const uint32_t count = BindingCurveCount(binding);
                // Constants are packed without gaps in binding order, so a reader finds one by
                // summing the curve counts of the constant bindings before it.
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
        // Links controller parameters to the curves that drive them: a float curve on the animator
        // whose attribute is a parameter's id puts its slot into that parameter's remap entry.
        for (uint32_t i = 0; i < floats; ++i)
        {
            if (set->floatBindings[i].classID != kAnimatorClass)
                continue;
            const int32_t parameter = kinetra::FindValueIndex(controllerValues, set->floatBindings[i].attribute);
            if (parameter >= 0)
                animationSet->m_Remap[parameter] = int32_t(i);
        }
    }
    // Stores the value's float slot rather than its position in the layout, or -1 when no clip
    // animates it.
    const int32_t gravity = kinetra::FindValueIndex(values, kinetra::BindingNameID(kinetra::kGravityWeightBindingName));
    animationSet->m_Indices[kGravityWeightIndex] = gravity >= 0 ? int32_t(values->m_ValueArray.Get()[gravity].m_Index) : -1;
    set->animationSet = animationSet;
    return set;
}

// Gathers each clip's bindings and muscle clip for the merge above, dropping null clips. The
// inputs borrow the clips' binding lists, so these must stay unchanged until the merge returns.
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

// Accepts null. The record goes last because it holds the pointers to the other blocks.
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

// Builds the on/off flags of one layer over the merged layout. A missing or empty skeleton mask
// turns every value on; otherwise all start off and the loop only switches flags on.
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
    // Id 0 is the root's path hash, and it is on as soon as any element has a positive weight.
    // Other ids need an element of their own hash with a positive weight; a weight of 0 leaves
    // them off.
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
        // An index beyond the mask's count for its type is ignored rather than written.
        const auto flag = [&](uint32_t count, OffsetPtr<uint8_t>& flags, bool on) {
            if (value.m_Index < count && on)
                flags.Get()[value.m_Index] = 1;
        };
        switch (value.m_Type)
        {
            // Float values stay on whatever the skeleton mask says.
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

// Resolves the ids, builds the set and then a mask for each layer, since a mask needs the merged
// layout. Ids that don't resolve to an animation clip are dropped, so the following clips move up
// in the set.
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
        // A layer without a constant or skeleton mask passes null, which yields a mask with
        // everything on.
        const kinetra::SkeletonMask* skeletonMask =
            constant != nullptr && !constant->m_SkeletonMask.IsNull() ? constant->m_SkeletonMask.Get() : nullptr;
        animationSet.m_Masks[layer] = CreateLayerValueMask(*animationSet.m_Values, skeletonMask, allocator);
    }
    return set;
}

// At least 1, so a block sized by this is never empty even when nothing is bound.
uint32_t ClipCurveTableSlotCount(const uint32_t (&slots)[kClipIndexTableCount])
{
    uint32_t total = 0;
    for (uint32_t size : slots)
        total += size;
    return std::max(total, 1u);
}

// Packs the entry's tables end to end into one block, which needs room for ClipCurveTableSlotCount
// entries. Sizes 2 and 3 for the first two tables put the third at offset 5. The result only
// points into the block, so the block must outlive it.
void FillClipCurveTables(const kinetra::ClipBindingEntry& entry, const uint32_t (&slots)[kClipIndexTableCount], int16_t* block,
                         kinetra::ClipCurveBindingTables& tables)
{
    const int16_t* starts[kClipIndexTableCount];
    int16_t* cursor = block;
    for (int table = 0; table < kClipIndexTableCount; ++table)
    {
        starts[table] = cursor;
        for (uint32_t slot = 0; slot < slots[table]; ++slot)
        {
            const int32_t first = entry.m_IndexTables[table] != nullptr ? entry.m_IndexTables[table][slot] : -1;
            // An index that does not fit 16 bits is marked unbound instead of wrapping: 40000
            // becomes -1, not -25536. A missing table reads as unbound throughout.
            cursor[slot] = int16_t(first < 0 || first > INT16_MAX ? -1 : first);
        }
        cursor += slots[table];
    }
    tables.m_PositionCurveIndex = starts[kPositionTable];
    tables.m_QuaternionCurveIndex = starts[kQuaternionTable];
    tables.m_EulerCurveIndex = starts[kEulerTable];
    tables.m_EulerRotationOrder = starts[kEulerOrderTable];
    tables.m_ScaleCurveIndex = starts[kScaleTable];
    tables.m_FloatCurveIndex = starts[kFloatTable];
    tables.m_IntegerCurveIndex = starts[kReferenceTable];
}

// Succeeds only when the clip's samples are exactly the layout's quaternions, each in its own
// group of four curves, and then records which slot each group feeds. First curves 4, 0 and 8 give
// group slots 1, 0 and 2. The array needs one entry per quaternion, and its content is of no use
// after a false return.
bool MapWholeQuaternionGroups(const kinetra::Clip& clip, const kinetra::ClipMemory& memory, const int16_t* quaternionCurveIndex,
                              uint32_t quaternions, uint16_t* groupSlots)
{
    // The upper limit keeps UINT16_MAX free as the mark of an unclaimed group, since the highest
    // slot is then 65534. It also keeps the multiplication by 4 from overflowing.
    if (quaternions == 0 || quaternions > UINT16_MAX || quaternions * 4 != kinetra::ClipSampleCount(clip, memory) ||
        !kinetra::ClipGroupsHoldWholeQuaternions(clip, memory))
        return false;
    std::fill_n(groupSlots, quaternions, uint16_t(UINT16_MAX));
    for (uint32_t v = 0; v < quaternions; ++v)
    {
        const int32_t curve = quaternionCurveIndex[v];
        const uint32_t group = uint32_t(curve) / 4;
        // Rejects an unbound slot, a quaternion that starts inside a group, a group out of range
        // and a group claimed twice.
        if (curve < 0 || curve % 4 != 0 || group >= quaternions || groupSlots[group] != UINT16_MAX)
            return false;
        groupSlots[group] = uint16_t(v);
    }
    // There are as many groups as quaternions and none was claimed twice, so no group is left
    // unclaimed.
    return true;
}
