#pragma once
// Skeletons and their poses: a flat parent-before-child node array with node
// IDs (path hashes), poses as flat arrays of xforms or 4x4 column matrices,
// and the conversions between local (parent-relative) and global
// (model-space) poses for the whole skeleton or one chain of ancestors.
// Records hold counts beside OffsetPtrs so a whole tree can live in one blob.
// No operation allocates except creation.
#include <cstdint>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/Serialize/OffsetPtr.h"

namespace kinetra
{
struct Axes; // the muscle frames, read by the humanoid runtime only

struct SkeletonNode
{
    int32_t m_ParentId = -1; // smaller than the node's own index; -1 only for node 0
    int32_t m_AxesId = -1;   // -1: no muscle frame
};

struct Skeleton
{
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonNode> m_Node;
    OffsetPtr<uint32_t> m_ID;
    uint32_t m_AxesCount = 0;
    OffsetPtr<Axes> m_AxesArray;
};

// A count plus an array: local or global is a matter of use.
template<class T>
struct SkeletonPoseT
{
    uint32_t m_Count = 0;
    OffsetPtr<T> m_X;
};
using SkeletonPose = SkeletonPoseT<xform>;
using SkeletonMatrixPose = SkeletonPoseT<float4x4>;

// Index of the first node with this ID, else -1.
int32_t FindSkeletonNodeById(const Skeleton& skeleton, uint32_t id);
// map[i] = index in `to` of node i of `from` (or -1); map holds from.m_Count
// entries. Returns map.
int32_t* MapSkeletonNodes(int32_t* map, const Skeleton& from, const Skeleton& to);
// inverse (to.m_Count entries) from a map of `from`: -1 where no node maps,
// the later node where two do.
void InvertNodeMap(int32_t* inverse, const int32_t* map, const Skeleton& from, const Skeleton& to);

// One identity entry per node (alignment 16; the record 8); no nodes gives
// count 0 and a null array.
SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator);
SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, memory::Allocator& allocator);
// Ignores null; frees the array, then the record. Serves every count-plus-array record.
template<class T>
void DestroySkeletonPose(SkeletonPoseT<T>* pose, memory::Allocator& allocator)
{
    if (pose == nullptr)
        return;
    if (!pose->m_X.IsNull())
        allocator.Deallocate(pose->m_X.Get());
    allocator.Deallocate(pose);
}

// The first min(from, to) entries.
void CopySkeletonPose(const SkeletonPose& from, SkeletonPose& to);
void PoseToMatrices(const SkeletonPose& from, SkeletonMatrixPose& to);
// to[index[i]] = from[i] for i < count.
void ScatterSkeletonPose(const SkeletonPose& from, SkeletonPose& to, uint32_t count, const int32_t* index);
void ScatterPoseToMatrices(const SkeletonPose& from, SkeletonMatrixPose& to, uint32_t count, const int32_t* index);

// Whole skeleton, one forward pass; both poses hold the skeleton's node count.
void LocalToGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void LocalToGlobalMatrixPose(const Skeleton& skeleton, const SkeletonMatrixPose& local, SkeletonMatrixPose& global);

// One chain. LocalToGlobal makes global[node] valid from its ancestors up to
// (not past) stop, whose parent's global is taken as valid. GlobalToLocal
// walks from node to the root (or to stop, included); children go before
// parents, so global and local may be the same pose.
void LocalToGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node,
                        int32_t stop);
void LocalToGlobalMatrixChain(const Skeleton& skeleton, const SkeletonMatrixPose& local, SkeletonMatrixPose& global,
                              int32_t node, int32_t stop);
void GlobalToLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node,
                        int32_t stop);
// A parent whose 3x3 has a determinant below 1e-6 in magnitude (a zero scale)
// is treated as the identity.
void GlobalToLocalMatrixChain(const Skeleton& skeleton, const SkeletonMatrixPose& global, SkeletonMatrixPose& local,
                              int32_t node, int32_t stop);
// Rotation-only forms: only q is read and written.
void GlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node,
                         int32_t stop);
void LocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node,
                        int32_t stop);
}
