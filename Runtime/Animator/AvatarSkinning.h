#pragma once
// Two ties between an animator's skeleton and the scene: finding the
// transform below an animator that matches the root of an avatar skeleton
// (by name and path hashes), and the skin matrices of a skinned mesh taken
// from a skeleton pose in place of bone transforms.
#include <cstdint>
#include <vector>

#include "Runtime/Kinetra/Skeleton.h"

class Transform;
struct BoneMatrixJobRecord;

// A path hash is built in the CRC-32 register: 0xFFFFFFFF is the empty path,
// and the hash compared with stored ids is the inverted register.
constexpr uint32_t kEmptyPathRegister = 0xFFFFFFFFu;

// The register of the path extended by name ("/" first unless the path is empty).
uint32_t AppendPathHash(uint32_t pathRegister, const char* name);

struct PathHashChild
{
    Transform* child = nullptr; // null: none matched
    uint32_t pathRegister = kEmptyPathRegister;
};
// The first child, tried in cyclic order from child number start, whose path
// (the register extended by its name) hashes to wanted.
PathHashChild FindChildByPathHash(const Transform& transform, uint32_t pathRegister, uint32_t wanted, int start);

// How many skeleton nodes below node match transforms below transform by path
// (the node itself not counted). Same-named siblings pair off in order: each
// match moves the next search start one child on.
int CountSkeletonPathMatches(const Transform& transform, const kinetra::Skeleton& skeleton, int32_t node, uint32_t pathRegister);
// Pairs (child, i) with hashes[i] the CRC-32 of the child's name.
int CountChildNameMatches(const Transform& transform, uint32_t count, const uint32_t* nameHashes);
// transform, then each child's subtree in child order.
void CollectTransformsDepthFirst(Transform& transform, std::vector<Transform*>& out);

// The transform at or below start that best matches the skeleton: by paths,
// or by the children's names (one name hash per node). Ties keep the earlier
// transform of the depth-first walk; the walk stops once no later transform
// can score higher. Null when nothing matches.
Transform* FindAvatarRoot(const kinetra::Skeleton& skeleton, const uint32_t* nameHashes, Transform& start, bool usePaths);

// The skin matrices of one job record from a global skeleton pose (null: no
// pose, every output identity and one error). Bone or root indices past the
// pose give identity for that output (the root: no root transform) and one
// error per call.
void ComputeSkinMatrices(const kinetra::SkeletonMatrixPose* pose, const BoneMatrixJobRecord& record);
// The job function of the skinning slot: the record's animator supplies the
// pose (an Animator, else no pose). The record and its mesh data stay the
// caller's.
void SkinMatricesFromAnimatorPose(void* record);
