/*
 * Resolves an animation set's curves to scene objects once and lays out the slots, default values
 * and destruction callbacks that the frame writers depend on. CreateAnimatorBindings ties
 * transform curves to transforms, while CreateOptimizedAnimatorBindings ties them only to skeleton
 * nodes and takes their defaults from the avatar's pose. Both drop trailing constants first, then
 * number the kept curves by walking them in set order, and those numbers must agree in each walk.
 * Two more builders make SkeletonTransformBindings, one for human bones and one for exposed
 * children of the root. Each record passes its own address to the callbacks, so it must stay in
 * place until its destroy function has removed them.
 */
#include "Runtime/Animator/AnimatorBindings.h"

// The second stage: the merged set bound below an animator's transform (values,
// references, transforms and their defaults, less the constant bindings it can
// drop) and the skeleton's transforms.

#include <algorithm>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Utilities/Hashes.h"

using kinetra::ValueArray;

namespace
{
// The largest difference from the default at which a constant curve still counts as having no
// effect.
constexpr float kTrimTolerance = 0.00001f;

// A linear search in which the first entry wins when two share a hash. The pointer leads into the
// vector and holds only while the vector is unchanged.
const TransformPathEntry* FindPath(const std::vector<TransformPathEntry>& entries, uint32_t pathHash)
{
    for (const TransformPathEntry& entry : entries)
    {
        if (entry.pathHash == pathHash)
            return &entry;
    }
    return nullptr;
}

// Goes from the avatar's node to the human skeleton's node through the reverse index, then looks
// for that number among the human bones. If node 7 maps to 3, it is a human bone only when the
// bone table contains 3.
bool IsHumanBoneNode(const kinetra::AvatarConstant& avatar, int32_t node)
{
    if (!kinetra::AvatarIsHuman(avatar) || node < 0 || uint32_t(node) >= avatar.m_HumanSkeletonReverseIndexCount)
        return false;
    const int32_t humanNode = avatar.m_HumanSkeletonReverseIndexArray.Get()[node];
    // This has to come before the search: the bone table can itself hold negative entries, as the
    // check in BindSkeletonTransforms allows for, and a negative number would match one of them.
    if (humanNode < 0)
        return false;
    const kinetra::HumanConstant& human = *avatar.m_Human.Get();
    return std::find(std::begin(human.m_HumanBoneIndex), std::end(human.m_HumanBoneIndex), humanNode) !=
           std::end(human.m_HumanBoneIndex);
}

kinetra::float4 ToFloat4(const Vector3f& v, float w) { return kinetra::MakeFloat4(v.x, v.y, v.z, w); }

// Matching entries are reset in place, not removed, because a curve's index is also its value
// slot.
void ClearTarget(BoundCurve* curves, uint32_t count, Object* object)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (curves[i].targetObject == object)
            curves[i] = BoundCurve();
    }
}

// Runs when a bound object is about to be destroyed and removes it from each table the writers
// use. Counts, slots and run ends stay as they are, so the remaining curves keep reading their own
// values.
void OnBoundObjectEvent(void* userData, Object* object, int eventKind)
{
    if (eventKind != kWillDestroyEvent)
        return;
    AnimatorBindings& bindings = *static_cast<AnimatorBindings*>(userData);
    ClearTarget(bindings.transformBindings, bindings.transformBindingCount, object);
    // The transform writers read this table and not transformBindings, so both need clearing.
    for (uint32_t i = 0; i < bindings.transformBindingCount; ++i)
    {
        if (bindings.transformStores[i].target == object)
            bindings.transformStores[i].target = nullptr;
    }
    ClearTarget(bindings.floatBindings, bindings.floatBindingCount, object);
    for (uint32_t i = 0; i < bindings.floatBindingCount; ++i)
    {
        // Relies on ClearTarget having just reset the object's curves to kind 0. Their field
        // pointers lead into the dying object's memory and must go with them.
        if (bindings.floatBindings[i].kind == 0)
            bindings.floatFields[i] = nullptr;
    }
    for (uint32_t r = 0; r < bindings.floatRunCount; ++r)
    {
        if (bindings.floatRuns[r].target == object)
        {
            // The run keeps its end, since the writer still has to step over its floats. Clearing
            // both plain flags sends WriteBoundFloats to the loop that tests for null fields and
            // targets.
            bindings.floatRuns[r].target = nullptr;
            bindings.floatRuns[r].plain = false;
            bindings.floatRunsAllPlain = false;
        }
    }
    ClearTarget(bindings.referenceBindings, bindings.referenceBindingCount, object);
}

// Calls visit once per bound curve, not once per object, so a target with three curves comes up
// three times.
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
    // The animated bindings come first in the set and are always kept. The result is a count, so
    // only a tail can be dropped: with 5 animated bindings and constants 5, 6 and 7 of which only
    // 6 differs, 7 are kept, including the unchanged number 5.
    uint32_t kept = set.animatedTransformCount;
    uint32_t offset = 0;
    for (uint32_t i = set.animatedTransformCount; i < set.transformBindingCount; ++i)
    {
        const TransformBindingKey& key = set.transformBindings[i];
        // The constants are packed without gaps, four floats for a quaternion and three for any
        // other kind. Kinds 1, 2 and 3 in a row start at offsets 0, 3 and 7.
        const uint32_t count = key.kind == 2 ? 4 : 3;
        const float* stored = set.constantValues + offset;
        // Advanced before any continue, otherwise a skipped binding would shift the values of all
        // those after it.
        offset += count;
        float current[4] = {};
        const DefaultLookup lookup = defaultOf(i, key, current);
        if (lookup == kNoDefault)
            continue;
        const bool differs =
            lookup == kAlwaysKeep ||
            (count == 4 ? !CompareApproximately(Quaternionf(stored[0], stored[1], stored[2], stored[3]),
                                                Quaternionf(current[0], current[1], current[2], current[3]), kTrimTolerance)
                        : !CompareApproximately(Vector3f(stored), Vector3f(current), kTrimTolerance));
        if (differs)
            kept = i + 1;
    }
    return kept;
}
}

// Trims against the present local values in the scene. The targets array runs parallel to the
// set's transform bindings, and a binding without a target never holds the count up.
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
            // The remaining kind stores Euler angles and is compared as angles. A constant of 360
            // degrees against a scene value of 0 counts as different and is kept, though the
            // orientation is the same.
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
    // The result has one curve per source binding, bound or not, so that curve i always belongs to
    // value i.
    CurveBindingCache* cache = CurveBindingCache::Get();
    BoundCurve* curves = kinetra::NewRuntimeArray<BoundCurve>(count, allocator, 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* target = findTarget(source[i]);
        if (target == nullptr || cache == nullptr)
            continue;
        const int32_t type = references ? cache->BindGenericReference(source[i], *target, curves[i])
                                        : cache->BindGenericBinding(source[i], *target, curves[i]);
        // Resets whatever the failed attempt may have put into the curve, so that kind 0 reliably
        // means unbound to the readers and writers.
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
    // A first pass counts the runs so that their array can be allocated at its exact size; the
    // second fills it. Targets A, A, B, A give 3 runs with ends 2, 3 and 4, since A's return
    // starts a new run.
    uint32_t runs = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BoundCurve& bound = bindings.floatBindings[i];
        // Only a plain float gets a direct pointer. Other bound kinds get null here and are
        // written through WriteBoundFloat.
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
        // Starts afresh with each run and then stays true only while each curve so far has a
        // field. One curve without a field makes the whole run mixed.
        into.plain = (starts || into.plain) && bindings.floatFields[i] != nullptr;
    }
    // Unbound curves share a null target and form runs of their own, so the target is tested as
    // well as the fields. With no floats at all the answer is true, and there are no runs to walk.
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
    // One rect target is enough: it makes WriteBoundFloats use its general loop, which marks
    // changed rects.
    for (uint32_t i = 0; i < bindings.floatBindingCount && !bindings.floatTargetsRect; ++i)
        bindings.floatTargetsRect = CastToRectTransform(bindings.floatBindings[i].targetObject) != nullptr;
    // Needs the finished float curves, since it copies their addresses and groups them by target.
    PackFloatBindings(bindings, allocator);
    // The kept transforms are counted last, so a trimmed tail gets no value memory. With 10
    // floats, 2 references and 30 kept transforms, 42 values are copied. The defaults are then
    // created from this copy and share its layout.
    bindings.valueConstant = kinetra::CopyValueArrayConstant(
        *set.animationSet->m_Values, set.floatBindingCount + set.referenceBindingCount + keptTransforms, allocator);
    bindings.defaultValues = kinetra::CreateValueArray(*bindings.valueConstant, allocator);
}

// The destruction callbacks, then the bound floats' and references' scene values as their defaults.
void SubscribeAndReadValueDefaults(AnimatorBindings& bindings)
{
    ForEachBoundTarget(bindings, [&](Object* target) {
        // An object with several curves is visited several times; the test keeps it at one
        // callback per record.
        if (!Object::HasEventCallback(target, OnBoundObjectEvent, &bindings))
            Object::AddEventCallback(target, OnBoundObjectEvent, &bindings);
    });
    ValueArray& defaults = *bindings.defaultValues;
    for (uint32_t i = 0; i < bindings.floatBindingCount; ++i)
    {
        // Unbound curves have nothing to read, and their slots keep what CreateValueArray put
        // there.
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

// Targets are found first because trimming compares with them, and trimming comes before
// allocation because the arrays are sized by the kept count. The value memory must exist before
// the defaults are read into it at the end. The avatar may be null; then there are no skeleton
// slots and no human bones to leave out.
AnimatorBindings* CreateAnimatorBindings(const AnimationSetBindings& set, Transform& root, const kinetra::AvatarConstant* avatar,
                                         bool trimConstants, kinetra::memory::Allocator& allocator)
{
    const kinetra::Skeleton* skeleton =
        avatar != nullptr && !avatar->m_AvatarSkeleton.IsNull() ? avatar->m_AvatarSkeleton.Get() : nullptr;
    std::vector<TransformPathEntry> paths;
    CollectTransformPaths(root, skeleton, paths);

    // Both arrays run parallel to the set's transform bindings: the transform to write, and the
    // skeleton node, or -1.
    std::vector<Transform*> targets(set.transformBindingCount, nullptr);
    std::vector<int32_t> nodes(set.transformBindingCount, -1);
    for (uint32_t i = 0; i < set.transformBindingCount; ++i)
    {
        const TransformPathEntry* entry = FindPath(paths, set.transformBindings[i].pathHash);
        if (entry == nullptr)
            continue;
        // The node is stored before the human bone test, so a human bone still gets its skeleton
        // slot below although its transform is not written directly.
        nodes[i] = entry->index;
        // The human pose drives human bones.
        if (avatar != nullptr && IsHumanBoneNode(*avatar, entry->index))
            continue;
        targets[i] = entry->transform;
    }
    const uint32_t kept = trimConstants ? TrimConstantTransformBindings(set, targets.data()) : set.transformBindingCount;

    AnimatorBindings* bindings = kinetra::NewRuntimeRecord<AnimatorBindings>(allocator);
    bindings->allocator = &allocator;
    // True only if trimming was asked for and no constant survived. With 5 animated bindings,
    // keeping 5 gives true and keeping 7 gives false.
    bindings->constantsTrimmed = trimConstants && kept == set.animatedTransformCount;
    bindings->transformBindingCount = kept;
    bindings->transformBindings = kinetra::NewRuntimeArray<BoundCurve>(kept, allocator, 8);
    bindings->transformStores = kinetra::NewRuntimeArray<BoundTransformStore>(kept, allocator, 8);
    // A single RectTransform, whether the root or any kept target found below, switches all
    // transform writes of this record to the full setters.
    bindings->usesFullSetters = ObjectCast<RectTransform>(&root) != nullptr;
    int32_t slots[3] = {};
    bool anyBound = false, scaleBound = false;
    for (uint32_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].kind;
        // Kind 1 goes to the position lane, 3 to the scale lane, and the others, quaternions and
        // Euler angles alike, to the rotation lane.
        const int lane = kind == 1 ? 0 : kind == 3 ? 2 : 1;
        // Counted for each kept binding, even one without a target, because the value array has a
        // slot for it too. Kinds 1, 2, 1, 3 get slots 0, 0, 1, 0.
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
        // The general writer skips the root, so WriteRootTransform needs its slots by name.
        if (targets[i] == &root)
            (lane == 0 ? bindings->rootPositionSlot : lane == 1 ? bindings->rootRotationSlot : bindings->rootScaleSlot) = slot;
    }
    // WriteTransformSlots compares these totals with a value array once, to learn whether it can
    // leave out the test in each store.
    for (int lane = 0; lane < 3; ++lane)
        bindings->transformSlotCounts[lane] = uint32_t(slots[lane]);
    // Position and rotation are always announced together, even if only one of them is bound;
    // scale is added only when a scale curve has a target.
    bindings->changeMask = anyBound ? (kPositionChanged | kRotationChanged | (scaleBound ? kScaleChanged : 0)) : 0;

    // Unlike the transform curves, floats and references are also bound on human bones.
    const auto byPath = [&](const GenericBinding& binding) -> Transform* {
        const TransformPathEntry* entry = FindPath(paths, binding.path);
        return entry != nullptr ? entry->transform : nullptr;
    };
    BindValuesAndValueMemory(*bindings, set, kept, byPath, allocator);

    // Each skeleton node's slots.
    bindings->skeletonNodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    bindings->skeletonSlots = kinetra::NewRuntimeArray<int32_t>(bindings->skeletonNodeCount * 3, allocator);
    // -1 marks a component without a curve, which SkeletonPoseFromValues then takes from the
    // default pose.
    std::fill_n(bindings->skeletonSlots, bindings->skeletonNodeCount * 3, -1);
    int32_t mapSlots[3] = {};
    for (uint32_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].kind;
        const int lane = kind == 1 ? 0 : kind == 3 ? 2 : 1;
        // Repeats the numbering of the first loop and must count in exactly the same way, or the
        // pose would read another curve's values. A rotation on node 2 lands in entry 7, which is
        // 2 * 3 + 1.
        const int32_t slot = mapSlots[lane]++;
        if (nodes[i] >= 0 && uint32_t(nodes[i]) < bindings->skeletonNodeCount)
            bindings->skeletonSlots[nodes[i] * 3 + lane] = slot;
    }

    // Comes after BindValuesAndValueMemory, which creates both the curves to subscribe to and the
    // array that receives the values.
    SubscribeAndReadValueDefaults(*bindings);

    // The scene's transform values as the defaults.
    ValueArray& defaults = *bindings->defaultValues;
    int32_t readSlots[3] = {};
    for (uint32_t i = 0; i < kept; ++i)
    {
        const BoundCurve& bound = bindings->transformBindings[i];
        const int lane = bound.kind == 1 ? 0 : bound.kind == 3 ? 2 : 1;
        // Advanced before the null test below, so that later transforms still match their slots.
        const int32_t slot = readSlots[lane]++;
        const Transform* transform = static_cast<const Transform*>(bound.targetObject);
        if (transform == nullptr)
            continue;
        // The fourth component only fills the float4: 0 for a position and 1 for a scale.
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
        // A binding outside the skeleton or the default pose has nothing to compare with and does
        // not hold the count up.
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

// Transform curves are matched to skeleton nodes by path hash and need no transform in the scene.
// No transform stores are filled, so their values reach the scene through a skeleton pose. Only
// floats and references are bound to objects, and the root serves just to collect the paths for
// them.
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
        // Goes from path hash to node to transform, so a float curve whose path is not in the
        // skeleton stays unbound even if the scene has such a path.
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
    // One flag per node, telling whether its scale can change through its own curve or that of an
    // ancestor.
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
        // The slot is recorded even if the default pose lacks the node; only copying the default
        // is skipped then.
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
        // One forward pass is enough, as a parent's flag is final before its children are reached.
        // Node 0 is excluded, so a scale curve on the root flags only the root itself.
        if (parent > 0 && uint32_t(parent) < node && scaleAnimated[size_t(parent)])
            scaleAnimated[node] = 1;
        // Cleared after the inheritance step, so a human bone also stops the flag for the nodes
        // below it. If node 2 is scaled, its child 5 is a human bone and 8 hangs below 5, then 8
        // stays unflagged unless it has its own scale curve.
        if (IsHumanBoneNode(avatar, int32_t(node)))
            scaleAnimated[node] = 0;
    }
    if (exposed != nullptr)
    {
        bindings->exposedScaleFlagCount = exposed->exposedCount;
        bindings->exposedScaleFlags = kinetra::NewRuntimeArray<uint8_t>(exposed->exposedCount, allocator);
        // Looks up the node that drives each exposed transform, which for a skinned mesh can be
        // its root bone. The index matches the exposed list, as WriteExposedTransforms expects.
        for (uint32_t i = 0; i < exposed->exposedCount; ++i)
        {
            const int32_t node = exposed->exposed[i].node;
            bindings->exposedScaleFlags[i] = node >= 0 && uint32_t(node) < nodeCount ? scaleAnimated[size_t(node)] : 0;
        }
    }

    // Reads only float and reference values; the transform defaults were already taken from the
    // pose above.
    SubscribeAndReadValueDefaults(*bindings);
    return bindings;
}

void DestroyAnimatorBindings(AnimatorBindings* bindings)
{
    if (bindings == nullptr)
        return;
    // Must come first: it walks the curve arrays freed below, and a callback left behind would
    // later be handed a freed record. Targets destroyed earlier were cleared by that callback and
    // are not visited.
    ForEachBoundTarget(*bindings, [&](Object* target) { Object::RemoveEventCallback(target, OnBoundObjectEvent, bindings); });
    // Fetched before the record is freed, since the record holds the pointer to its own allocator.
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

// Tells whether WriteRootTransform could have anything to write. Scale counts even under root
// motion, position and rotation only without it.
bool HasRootTransformValues(const AnimatorBindings& bindings, bool applyRootMotion)
{
    return bindings.rootScaleSlot >= 0 || (!applyRootMotion && (bindings.rootPositionSlot >= 0 || bindings.rootRotationSlot >= 0));
}

namespace
{
// Entries are emptied in place, because the index is the skeleton node in one list and the scale
// flag's index in the other.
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

// Binds the human bones and the ancestors of the first valid one, and fills a pose with their
// present positions and rotations. For an avatar that is not human no node is needed, so the pose
// is created but no transform is bound. The transforms are held, not owned, and drop out through
// the destruction callback.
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
            // The bone table holds human skeleton nodes, which this array turns into avatar nodes.
            // An entry that is negative or out of range on either side is skipped.
            const int32_t node = avatar.m_HumanSkeletonIndexArray.Get()[humanNode];
            if (node < 0 || uint32_t(node) >= bindings->nodeCount)
                continue;
            needed[node] = 1;
            // Only the first bone's ancestors: the others share them.
            for (int32_t parent = skeleton->m_Node.Get()[node].m_ParentId; first && parent >= 0 && uint32_t(parent) < uint32_t(node);
                 parent = skeleton->m_Node.Get()[parent].m_ParentId)
                needed[parent] = 1;
            // Reached only by a valid bone, so skipped entries do not use up the one walk to the
            // root. If that bone is node 3 with ancestors 2 and 0, nodes 3, 2 and 0 are marked.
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
        // Set only once a transform is really bound. Scale is absent because the pose writer does
        // not write it.
        bindings->changeMask = kPositionChanged | kRotationChanged;
        // Position and rotation come from the scene; the scale stays as CreateSkeletonPose left
        // it.
        kinetra::xform& x = bindings->pose->m_X.Get()[node];
        x.t = ToFloat4(transform->GetLocalPosition(), 0.0f);
        const Quaternionf& q = transform->GetLocalRotation();
        x.q = kinetra::MakeFloat4(q.x, q.y, q.z, q.w);
        if (!Object::HasEventCallback(transform, OnSkeletonTransformEvent, bindings))
            Object::AddEventCallback(transform, OnSkeletonTransformEvent, bindings);
    }
    return bindings;
}

// Collects the direct children of the root that a skeleton node can drive. Deeper transforms are
// passed over, since WriteExposedTransforms stores placements relative to the root as local
// values, which is right only for a direct child.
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
        // Index and node start out the same; node is the one whose pose gets written, while index
        // keeps the transform's own place in the skeleton.
        record.index = entry.index;
        record.node = entry.index;
        // A skinned mesh follows its root bone.
        if (auto* skinned = static_cast<SkinnedMeshRenderer*>(
                entry.transform->GetGameObject().FindComponentExactClassID(kClassSkinnedMeshRenderer)))
        {
            const Mesh* mesh = skinned->GetMesh();
            // A hash of 0 stands for no mesh or no root bone, and the record then keeps its own
            // node.
            const uint32_t rootBone = mesh != nullptr ? mesh->GetRootBoneNameHash() : 0;
            const int32_t node = rootBone != 0 ? SkeletonNodeOf(skeleton, rootBone) : -1;
            if (node >= 0)
                record.node = node;
        }
        // Tested after the skinned mesh step, so a child without a node of its own still counts
        // when its root bone is in the skeleton.
        if (record.node >= 0)
            exposed.push_back(record);
    }
    bindings->exposedCount = uint32_t(exposed.size());
    bindings->exposed = kinetra::NewRuntimeArray<ExposedTransform>(exposed.size(), allocator, 8);
    // The order is fixed from here on: CreateOptimizedAnimatorBindings builds its scale flags by
    // this index.
    for (size_t i = 0; i < exposed.size(); ++i)
    {
        bindings->exposed[i] = exposed[i];
        if (!Object::HasEventCallback(exposed[i].transform, OnSkeletonTransformEvent, bindings))
            Object::AddEventCallback(exposed[i].transform, OnSkeletonTransformEvent, bindings);
    }
    return bindings;
}

// The callbacks are removed before the arrays are freed, since those arrays are the only record of
// where they were added. Null entries belong to nodes without a transform or to transforms already
// destroyed. The record itself goes last.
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
