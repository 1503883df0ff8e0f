#pragma once
// The avatar evaluation stages, in the animator's order: the body stage
// (root motion onto the avatar, with the feet pivot for humans), the
// retargeting stage (human pose to the human skeleton, feet stabilisation),
// the IK stage, and the output stage writing the avatar skeleton's pose as
// xforms or as matrices.
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Kinetra/ClipMotion.h"

namespace kinetra
{

// What the stages work on besides the animator's blocks: the frame's motion
// result, the two human poses (the second is the evaluated one) and the
// avatar skeleton's output pose in one of its two forms.
struct AvatarStageScratch
{
    kinetra::MotionResult m_Motion;
    kinetra::HumanPose m_FirstPose;
    kinetra::HumanPose m_SecondPose;
    kinetra::SkeletonPose* m_AvatarPose = nullptr;             // with a transform hierarchy
    kinetra::SkeletonMatrixPose* m_AvatarMatrixPose = nullptr; // else
};

void ApplyHumanRootMotion(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarMemoryBlock& memory,
                          AvatarOutputBlock& output, AvatarStageScratch& scratch);
void ApplyGenericRootMotion(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarStageScratch& scratch,
                            AvatarMemoryBlock& memory);
void RetargetHumanPose(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarStageScratch& scratch,
                       AvatarMemoryBlock& memory, AvatarOutputBlock& output, bool singleLayer);
// foot 0 left, 1 right.
void StabilizeFoot(int32_t foot, const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarMemoryBlock& memory,
                   AvatarOutputBlock& output, AvatarStageScratch& scratch);
void SolveHumanIK(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarStageScratch& scratch,
                  AvatarMemoryBlock& memory, AvatarOutputBlock& output, bool computeGoalHints);
void WriteAvatarSkeletonPose(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarStageScratch& scratch,
                             AvatarMemoryBlock& memory, AvatarOutputBlock& output);
}
