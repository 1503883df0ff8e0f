#pragma once
// Human poses read from a muscle clip's curve values through its humanoid
// index array: root, goals, body and finger muscles, translation offsets.
#include <cstdint>

#include "Runtime/Animation/MuscleClip.h"

namespace kinetra
{
// values[i] for curve i < count; an attribute the clip does not animate, or
// whose curve lies outside the values, takes its default (0, 1 for a
// quaternion's w). Goal scales, weights and hints are left as they are.
void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, uint32_t count, HumanPose& pose);
// The same from the start value of each of the clip's value deltas.
void HumanPoseFromValueDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose);
}
