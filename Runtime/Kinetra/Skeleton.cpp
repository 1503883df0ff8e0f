/*
 * Finds and maps skeleton nodes by id, allocates poses, and converts them between local form
 * (relative to the parent) and global form. Whole-pose conversions run once over the nodes in
 * index order, while the chain functions touch only the path from one node up towards the root.
 * The xform, matrix and rotation chains share two templates, ToGlobalChain and ToLocalChain, and
 * differ only in the step passed in. Poses live in the caller's allocator and are never freed
 * here.
 */
#include "Runtime/Kinetra/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Base/Assert.h"

namespace kinetra
{
namespace
{
using V = math::vec4;
using X = math::xformv<V>;

int32_t Parent(const Skeleton& skeleton, int32_t node)
{
    // Returns -1 for a root, which the chain functions test for. The node itself is not
    // range-checked.
    return skeleton.m_Node[node].m_ParentId;
}

template<class T>
SkeletonPoseT<T>* CreatePose(uint32_t count, memory::Allocator& allocator)
{
    // The header and its entries are two allocations from the same allocator. The entries ask for
    // 16-byte alignment because they hold float4 values.
    auto* pose = new (allocator.Allocate(sizeof(SkeletonPoseT<T>), 8)) SkeletonPoseT<T>();
    pose->m_Count = count;
    // For an empty skeleton no entry array is allocated and m_X keeps its default, so callers must
    // look at m_Count before using it.
    if (count != 0)
    {
        T* entries = static_cast<T*>(allocator.Allocate(sizeof(T) * count, 16));
        for (uint32_t i = 0; i < count; ++i)
            new (entries + i) T();
        pose->m_X = entries;
    }
    return pose;
}

void ComposeMatrix(const float4x4& parent, const float4x4& local, float4x4& global)
{
    math::MatrixCompose<V>(parent, local, global);
}

void ToLocalMatrix(const float4x4& parent, const float4x4& global, float4x4& local)
{
    // Inverse of the parent's 3x3 through its cofactors (columns a, b, c).
    const float4 a = parent.m0, b = parent.m1, c = parent.m2;
    // The determinant is the volume spanned by the three axes. A uniform scale of 0.5 gives 0.125,
    // while an axis scaled to zero gives 0, where dividing would produce infinities.
    const float det = a.x * (b.y * c.z - c.y * b.z) - b.x * (a.y * c.z - c.y * a.z) + c.x * (a.y * b.z - b.y * a.z);
    float4x4 inverse; // identity unless the 3x3 can be inverted
    // Below the threshold the inverse stays identity: the local axes then equal the global ones,
    // and the local translation is the plain difference of positions. A uniform scale of 0.005 has
    // the determinant 1.25e-7 and takes this path.
    if (std::fabs(det) >= 1e-6f)
    {
        const float r = 1.0f / det;
        inverse.m0 = MakeFloat4((b.y * c.z - c.y * b.z) * r, -(a.y * c.z - c.y * a.z) * r, (a.y * b.z - b.y * a.z) * r, 0.0f);
        inverse.m1 = MakeFloat4(-(b.x * c.z - c.x * b.z) * r, (a.x * c.z - c.x * a.z) * r, -(a.x * b.z - b.x * a.z) * r, 0.0f);
        inverse.m2 = MakeFloat4((b.x * c.y - c.x * b.y) * r, -(a.x * c.y - c.x * a.y) * r, (a.x * b.y - b.x * a.y) * r, 0.0f);
    }
    const V c0 = math::Mul3x3(inverse, V::Load(global.m0));
    const V c1 = math::Mul3x3(inverse, V::Load(global.m1));
    const V c2 = math::Mul3x3(inverse, V::Load(global.m2));
    // The parent's position is subtracted before its 3x3 is undone, the reverse of composing,
    // which applies the 3x3 first and then adds the position.
    const V c3 = math::Mul3x3(inverse, V::Load(global.m3) - V::Load(parent.m3));
    // Nothing is stored until all four columns are computed, so local may be the same matrix as
    // global or parent.
    c0.Store(local.m0);
    c1.Store(local.m1);
    c2.Store(local.m2);
    c3.Store(local.m3);
}
}

int32_t FindSkeletonNodeById(const Skeleton& skeleton, uint32_t id)
{
    // A linear search: the first match wins if an id occurs twice, and an empty skeleton returns
    // -1 without reading the array.
    const uint32_t* ids = skeleton.m_ID.Get();
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        if (ids[i] == id)
            return int32_t(i);
    return -1;
}

int32_t* MapSkeletonNodes(int32_t* map, const Skeleton& from, const Skeleton& to)
{
    // map needs room for from.m_Count entries. A node whose id is not in `to` gets -1. The cost is
    // the product of both node counts, so the map is worth keeping.
    for (uint32_t i = 0; i < from.m_Count; ++i)
        map[i] = FindSkeletonNodeById(to, from.m_ID[i]);
    return map;
}

void InvertNodeMap(int32_t* inverse, const int32_t* map, const Skeleton& from, const Skeleton& to)
{
    // Starting from -1 marks each node of `to` that nothing maps to. With map {1, -1, 0} and three
    // nodes in `to`, the inverse becomes {2, 0, -1}.
    std::fill(inverse, inverse + to.m_Count, -1);
    for (uint32_t i = 0; i < from.m_Count; ++i)
    {
        if (map[i] == -1)
            continue;
        VELMO_ASSERT(map[i] >= 0 && uint32_t(map[i]) < to.m_Count);
        // The range is tested again so that a bad entry is skipped even where the assertion does
        // not stop the program. If two nodes map to the same target, the later one wins.
        if (map[i] >= 0 && uint32_t(map[i]) < to.m_Count)
            inverse[map[i]] = int32_t(i);
    }
}

SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator)
{
    return CreatePose<xform>(skeleton.m_Count, allocator);
}

SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, memory::Allocator& allocator)
{
    return CreatePose<float4x4>(skeleton.m_Count, allocator);
}

void CopySkeletonPose(const SkeletonPose& from, SkeletonPose& to)
{
    // Only the nodes both poses have are copied; further entries of `to` keep their values.
    const uint32_t count = std::min(from.m_Count, to.m_Count);
    if (count != 0)
        std::copy_n(from.m_X.Get(), count, to.m_X.Get());
}

void PoseToMatrices(const SkeletonPose& from, SkeletonMatrixPose& to)
{
    const uint32_t count = std::min(from.m_Count, to.m_Count);
    for (uint32_t i = 0; i < count; ++i)
        math::XformToMatrix<V>(from.m_X[i], to.m_X[i]);
}

void ScatterSkeletonPose(const SkeletonPose& from, SkeletonPose& to, uint32_t count, const int32_t* index)
{
    // Entry i of `from` goes to node index[i] of `to`, so index {3, 0} writes nodes 3 and 0 and
    // leaves the others alone. Each index must be a valid node: a -1 from a node map is not
    // skipped here.
    for (uint32_t i = 0; i < count; ++i)
        to.m_X[index[i]] = from.m_X[i];
}

void ScatterPoseToMatrices(const SkeletonPose& from, SkeletonMatrixPose& to, uint32_t count, const int32_t* index)
{
    for (uint32_t i = 0; i < count; ++i)
        math::XformToMatrix<V>(from.m_X[i], to.m_X[index[i]]);
}

void LocalToGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    const uint32_t count = skeleton.m_Count;
    if (count == 0)
        return;
    VELMO_ASSERT(local.m_Count >= count && global.m_Count >= count);
    const SkeletonNode* nodes = skeleton.m_Node.Get();
    const xform* l = local.m_X.Get();
    xform* g = global.m_X.Get();
    // Node 0 is taken as the root, and its local transform is its global one.
    g[0] = l[0];
    // Each parent must have a lower index than its children, so that its global transform is
    // finished when they read it. No node after 0 may be a root, as a parent of -1 is not tested
    // for here. Because of this order, local and global may be the same pose.
    for (uint32_t i = 1; i < count; ++i)
        math::xcompose(X::Load(g[nodes[i].m_ParentId]), X::Load(l[i])).Store(g[i]);
}

void LocalToGlobalMatrixPose(const Skeleton& skeleton, const SkeletonMatrixPose& local, SkeletonMatrixPose& global)
{
    const uint32_t count = skeleton.m_Count;
    if (count == 0)
        return;
    VELMO_ASSERT(local.m_Count >= count && global.m_Count >= count);
    global.m_X[0] = local.m_X[0];
    for (uint32_t i = 1; i < count; ++i)
        ComposeMatrix(global.m_X[Parent(skeleton, int32_t(i))], local.m_X[i], global.m_X[i]);
}

namespace
{
// The chain recursion shared by the xform, matrix and rotation forms: the
// parent first (unless node is the stop), then node from its parent.
template<class Pose, class ComposeStep, class CopyStep>
void ToGlobalChain(const Skeleton& skeleton, const Pose& local, Pose& global, int32_t node, int32_t stop,
                   const ComposeStep& compose, const CopyStep& copy)
{
    const int32_t parent = Parent(skeleton, node);
    // Reaching a root ends the recursion even if stop was never met, so a stop of -1 or one off
    // the path converts everything up to the root.
    if (parent == -1)
    {
        copy(local.m_X[node], global.m_X[node]);
        return;
    }
    // stop is itself recomputed, but its parent is not: with the chain 0-1-2-3, node 3 and stop 2,
    // nodes 2 and 3 are written, and global[1] must already be valid.
    if (node != stop)
        ToGlobalChain(skeleton, local, global, parent, stop, compose, copy);
    compose(global.m_X[parent], local.m_X[node], global.m_X[node]);
}

template<class Pose, class RelativeStep, class CopyStep>
void ToLocalChain(const Skeleton& skeleton, const Pose& global, Pose& local, int32_t node, int32_t stop,
                  const RelativeStep& relative, const CopyStep& copy)
{
    for (;;)
    {
        const int32_t parent = Parent(skeleton, node);
        if (parent == -1)
        {
            copy(global.m_X[node], local.m_X[node]);
            return;
        }
        // Working upwards from the child means that the parent's global value is read before its
        // own turn to be overwritten, so the conversion also works within a single pose.
        relative(global.m_X[parent], global.m_X[node], local.m_X[node]);
        // Tested after the conversion, so stop is included, just as in ToGlobalChain.
        if (node == stop)
            return;
        node = parent;
    }
}

const auto kCopy = [](const auto& from, auto& to) { to = from; };
// Rotation chains write only q; the translation and scale already in the output pose stay as they
// are, at the root too.
const auto kCopyRotation = [](const xform& from, xform& to) { to.q = from.q; };
}

void LocalToGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node,
                        int32_t stop)
{
    ToGlobalChain(skeleton, local, global, node, stop,
                  [](const xform& p, const xform& l, xform& g) { math::xcompose(X::Load(p), X::Load(l)).Store(g); }, kCopy);
}

void LocalToGlobalMatrixChain(const Skeleton& skeleton, const SkeletonMatrixPose& local, SkeletonMatrixPose& global,
                              int32_t node, int32_t stop)
{
    ToGlobalChain(skeleton, local, global, node, stop, ComposeMatrix, kCopy);
}

void GlobalToLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node,
                        int32_t stop)
{
    ToLocalChain(skeleton, global, local, node, stop,
                 [](const xform& p, const xform& c, xform& l) { math::xrelative(X::Load(p), X::Load(c)).Store(l); }, kCopy);
}

void GlobalToLocalMatrixChain(const Skeleton& skeleton, const SkeletonMatrixPose& global, SkeletonMatrixPose& local,
                              int32_t node, int32_t stop)
{
    ToLocalChain(skeleton, global, local, node, stop, ToLocalMatrix, kCopy);
}

void GlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node,
                         int32_t stop)
{
    // Normalizing at each step keeps rounding errors from building up in the quaternion's length
    // along a long chain.
    ToGlobalChain(
        skeleton, local, global, node, stop,
        [](const xform& p, const xform& l, xform& g) { math::qnormalize(math::qmul(V::Load(p.q), V::Load(l.q))).Store(g.q); },
        kCopyRotation);
}

void LocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node,
                        int32_t stop)
{
    ToLocalChain(
        skeleton, global, local, node, stop,
        [](const xform& p, const xform& c, xform& l) {
            // The conjugate undoes the parent's rotation. For a quaternion that is not quite unit
            // length it differs from the inverse only by a scale factor, which the normalization
            // removes.
            math::qnormalize(math::qmul(math::conj(V::Load(p.q)), V::Load(c.q))).Store(l.q);
        },
        kCopyRotation);
}
}
