#pragma once
// Human poses read from a muscle clip's curve values through its humanoid
// index array: root, goals, body and finger muscles, translation offsets.
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/ClipMotion.h"

namespace kinetra
{
// values[i] for curve i < count; an attribute the clip does not animate, or
// whose curve lies outside the values, takes its default (0, 1 for a
// quaternion's w). Goal scales, weights and hints are left as they are.
void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, uint32_t count, HumanPose& pose);
// The same from the start value of each of the clip's value deltas.
void HumanPoseFromValueDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose);

// A human clip's pose at the input's time (root relative to the motion
// transform, goals in motion space) and the root-motion fields of `result`:
// time step, velocities, motion X, previous feet, target X, the horizontal
// flag and the foot speeds. `values` (count entries) were just sampled at
// the current time; `memory` serves the samples at the target time.
// SamplePreviousMotionPose has filled the previous transforms.
void EvaluateHumanClip(const ClipMuscleConstant& constant, const ClipMuscleInput& input, const float* values,
                       uint32_t count, MotionResult& result, HumanPose& pose, ClipMemory& memory);
}
