/*
 * Writes one set of evaluated values into the scene: floats through cached field pointers,
 * references through their curves, transforms through a table of stores, and skeleton poses into
 * bones or exposed children. Slots are counted separately for each kind of value, so a value array
 * must be laid out in the order of the bindings it is written through. Transform writes either use
 * the full setters, which first test for a real change, or are deferred and stay pending until
 * SendOwnPendingChanges delivers them. The root is written apart by WriteRootTransform, because
 * root motion can take over its position and rotation. Changed float and reference targets are
 * told through InitializeAfterLoad, after their values are stored.
 */
#include "Runtime/Animator/AnimatorBindings.h"

// The third stage, every frame: the evaluated values written into the bound
// properties, references and transforms, and a skeleton pose into its transforms.

#include <algorithm>
#include <cmath>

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

namespace
{
// After-load mode that tells a component its values came from animation.
constexpr AwakeFromLoadMode kAwakeFromAnimation = static_cast<AwakeFromLoadMode>(16);
// Below this squared length a stored rotation has no direction to normalise.
constexpr float kMinRotationLengthSquared = 1e-10f;
// The full setters ignore changes of at most this squared size.
constexpr float kFullSetterThreshold = 1e-10f;

Vector3f ToVector3(const kinetra::float4& v) { return Vector3f(v.x, v.y, v.z); }

// A unit rotation, or false when the stored one has no usable length.
inline bool NormalizedRotation(const kinetra::float4& q, Quaternionf& out)
{
#if defined(__SSE2__)
    // The scalar form's operations in its order, so the same bits.
    const __m128 v = _mm_load_ps(&q.x);
    // The squares are added one lane at a time, x, y, z, then w. Float addition rounds after each
    // step, so another grouping could differ from the scalar branch in the last bit.
    const __m128 squares = _mm_mul_ps(v, v);
    __m128 length2 = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
    length2 = _mm_add_ss(length2, _mm_movehl_ps(squares, squares));
    length2 = _mm_add_ss(length2, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3)));
    // The negated test also turns away a NaN length, which fails every comparison; a plain
    // less-than would let it through. A zero quaternion stops here too, before the division below.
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
        // The squared distance is compared, so a move of up to 0.00001 units (1e-5 squared is
        // 1e-10) leaves the transform alone and spares the full setter. The deferred branch makes
        // no such test.
        if (SqrMagnitude(position - transform.GetLocalPosition()) > kFullSetterThreshold)
            transform.SetLocalPosition(position);
    }
    else
        transform.SetLocalPositionDeferred(position);
}

inline void WriteRotation(Transform& transform, const kinetra::float4& value, bool fullSetters)
{
    Quaternionf rotation;
    // A rotation without a usable length leaves the transform at the one it has, instead of
    // storing a zero or NaN quaternion.
    if (!NormalizedRotation(value, rotation))
        return;
    if (fullSetters)
    {
        const Quaternionf current = transform.GetLocalRotation();
        const Quaternionf difference = rotation - current;
        // The difference is taken per component, so q and -q count as different although they turn
        // the same way: for unit quaternions the result is 4, and the rotation is stored.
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

// Notifies each run of consecutive changed targets once.
class ChangeNotifier
{
public:
    bool IsLast(const Object* target) const { return target == m_Last; }
    // Telling lags one target behind: a new target first flushes the one before it. Changes on A,
    // A, B tell A when B arrives and B at the final Flush, so a target hears after its whole run
    // is stored.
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
        // Forgetting the target makes a second Flush do nothing.
        m_Last = nullptr;
    }

private:
    Object* m_Last = nullptr;
};

const float* FloatSlot(const ValueArray& values) { return values.m_FloatValues.IsNull() ? nullptr : values.m_FloatValues.Get(); }
}

// Works run by run, a run being neighbouring curves with one target. Each field is compared before
// it is overwritten, and a run whose values all match tells nobody. Curves beyond the end of a
// shorter value array keep their present values.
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
    // floatRunsAllPlain promises that each field and each run's target is non-null, so this loop
    // tests neither. OnBoundObjectEvent clears the flag when a target is destroyed, which keeps
    // the loop away from dead fields. Rect targets and short value arrays need the general loop
    // below.
    if (bindings.floatRunsAllPlain && !rects && count == bindings.floatBindingCount)
    {
        // The common case: plain fields only, every run bound and whole.
        for (uint32_t r = 0; r < runCount; ++r)
        {
            // The end is exclusive and i carries on from run to run: ends of 3 and 5 mean floats 0
            // to 2, then 3 to 4.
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
        // A short value array can stop inside a run. With a run from 4 to 8 and a count of 6,
        // floats 4 and 5 are written and the target is still told if either changed.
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
        // After a plain run i already equals end, so this loop serves only the mixed runs. A null
        // field means either an unbound curve, kind 0, which is passed over, or a value that has
        // no plain float address and goes through WriteBoundFloat.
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
        // The mark is set before the notification, so it is already in place when
        // InitializeAfterLoad runs.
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
        // Kind 0 is tested first, so an unbound or cleared curve never reaches
        // WriteBoundReference. A false result from that call counts as no change.
        if (bound.kind == 0 || !WriteBoundReference(bound, references[i]))
            continue;
        notifier.Changed(bound.targetObject);
    }
    // The notifier still holds the last changed target, which would otherwise never be told.
    notifier.Flush();
}

// With root motion applied, the animated position and rotation are left out but the scale is still
// written. A negative slot means the root has no curve of that kind; HasRootTransformValues
// answers by the same rule and must change together with this.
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
    // Deferred writes only mark the root as changed. They are sent here because the general
    // transform writer skips the root.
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
    // All four lanes must match to give the mask 0xF. A NaN lane never does, so a NaN rotation
    // counts as different.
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
    // kStores is a template argument, so this choice is settled at compile time and costs nothing
    // per transform.
    if (kStores == kQuietImmediateStores)
    {
        // The notifying setter where nobody hears: it stores unequal values only.
        const Vector3f position = ToVector3(value);
        // Somebody listens to this transform, so its change has to stay pending for a later send;
        // the false result reports that.
        if (!transform.IsChangeUnheard())
        {
            transform.SetLocalPositionDeferred(position);
            return false;
        }
        // The comparison is exact, without the tolerance of the full setters, so even the smallest
        // change is stored.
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
        // Nothing is stored here, yet the answer is false. That errs towards a send, which checks
        // each transform's pending mask anyway.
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
    // Destroyed or unmatched targets leave null entries in the store table, and GetLocalRotation
    // needs a real transform.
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
    // The first six targets are requested here, and the main loop then asks for the one six ahead.
    // With 10 stores, this covers 0 to 5, the main loop writes 0 to 3 while requesting 6 to 9, and
    // the last loop writes 4 to 9.
    for (uint32_t i = 0; i < count && i < kPrefetchAhead; ++i)
        PrefetchTransformLocals(stores[i].target);
    const auto write = [&](const BoundTransformStore& store) __attribute__((always_inline)) -> bool {
        Transform* transform = store.target;
        // Nothing is stored for an empty entry and so nothing is pending, which is why it does not
        // spoil the overall answer.
        if (transform == nullptr)
            return true;
        // The root is left to WriteRootTransform. The false result means that a bound root alone
        // is enough to make the whole answer false.
        if (transform == root)
            return false;
        const uint32_t slot = store.slot;
        // Lane 0 is position, 1 is rotation and 2 is scale; the slot counts within its own lane.
        if (store.lane == 1)
            return (!kCheckSlots || slot < values.m_QuaternionCount) && WriteSlotRotation<kStores>(*transform, rotations[slot]);
        if (store.lane == 0)
            return (!kCheckSlots || slot < values.m_PositionCount) && WriteSlotPosition<kStores>(*transform, positions[slot]);
        if (!kCheckSlots || slot < values.m_ScaleCount)
            WriteScale(*transform, scales[slot], kFullSetters);
        // Scales have no unheard store: in the quiet mode WriteScale defers them, so they may
        // leave something to send.
        return false;
    };
    bool unheard = true;
    uint32_t i = 0;
    for (; i + kPrefetchAhead < count; ++i)
    {
        PrefetchTransformLocals(stores[i + kPrefetchAhead].target);
        // The &= calls write on each pass. A short-circuiting && would stop writing transforms
        // after the first false.
        unheard &= write(stores[i]);
    }
    for (; i < count; ++i)
        unheard &= write(stores[i]);
    return unheard;
}

template<SlotStores kStores>
bool WriteTransformSlots(const AnimatorBindings& bindings, const ValueArray& values, const Transform* root)
{
    // Three comparisons here replace a bounds test in every store. If the bindings take 12
    // positions and the values hold 10, the checked version runs and skips slots 10 and 11.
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

// True means that no store left a change pending on a bound transform. Full setters always answer
// false, so false does not prove that something is pending, only that it has to be looked for.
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
        // Rounds up to whole 64-byte lines: 5 values of 16 bytes are 80 bytes, and (80 + 63) / 64
        // gives 2. The cap of 8 lines covers 32 values.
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

// Puts back the values recorded when the bindings were made. The null root means no transform is
// skipped, so the root's own curves are restored as well. Where the stores are deferred, the
// changes remain pending after the call.
void WriteDefaultValuesBack(const AnimatorBindings& bindings)
{
    WriteBoundFloats(bindings, *bindings.defaultValues);
    WriteBoundReferences(bindings, *bindings.defaultValues);
    WriteBoundTransforms(bindings, *bindings.defaultValues, nullptr);
}

// Nodes below firstNode are left alone, and a firstNode at or past the count writes nothing. Only
// position and rotation are written, so the transforms keep their scales.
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
        // The position above is already stored, so a node with an unusable rotation still moves
        // and only keeps its old rotation.
        Quaternionf rotation;
        if (NormalizedRotation(x.q, rotation))
            transform->SetLocalRotationDeferred(rotation);
    }
}

// Builds the pose in three layers: a fresh xform, the default pose where it has the node, then
// each component that has a value slot. A node with only a rotation curve therefore keeps its
// default position and scale.
void SkeletonPoseFromValues(const AnimatorBindings& bindings, const ValueArray& values, const kinetra::SkeletonPose* defaultPose,
                            kinetra::SkeletonPose& pose)
{
    const uint32_t count = std::min(bindings.skeletonNodeCount, pose.m_Count);
    kinetra::xform* out = pose.m_X.Get();
    for (uint32_t node = 0; node < count; ++node)
    {
        kinetra::xform x = defaultPose != nullptr && node < defaultPose->m_Count ? defaultPose->m_X.Get()[node] : kinetra::xform();
        // Three entries per node, in the order position, rotation, scale: node 4 uses entries 12,
        // 13 and 14. A negative entry means not animated.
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

// The exposed transforms are direct children of the animator's transform, so a node's placement
// relative to node 0 is that child's local value. The pose must therefore hold nodes in one common
// space, not relative to their parents.
void WriteExposedTransforms(const SkeletonTransformBindings& exposed, const AnimatorBindings& bindings,
                            const kinetra::SkeletonPose& global)
{
    // Node 0 is read next as the reference, so an empty pose has to leave first.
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
        // The flags share their index with the exposed list, so both must come from the same
        // SkeletonTransformBindings. An unflagged child keeps the scale it has in the scene.
        if (i < bindings.exposedScaleFlagCount && bindings.exposedScaleFlags[i] != 0)
            entry.transform->SetLocalScaleDeferred(ToVector3(local.s));
    }
}
