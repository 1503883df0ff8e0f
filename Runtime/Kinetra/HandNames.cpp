/*
 * Builds both kinds of name through one helper that splits a flat index into finger (quotient) and
 * part of the finger (remainder).
 */
#include "Runtime/Kinetra/HandNames.h"

#include "Runtime/Kinetra/HumanPoseOps.h"

namespace kinetra
{
namespace
{
core_string DisplayName(int32_t index, bool left, uint32_t perFinger, const char* (*partName)(int32_t))
{
    core_string name = left ? "Left " : "Right ";
    // The unsigned cast turns a negative index into a huge one, so one comparison rejects both
    // ends.
    if (uint32_t(index) < kFingerCount * perFinger)
    {
        name += FingerName(int32_t(uint32_t(index) / perFinger));
        name += ' ';
        name += partName(int32_t(uint32_t(index) % perFinger));
    }
    return name;
}
}

core_string FingerMuscleDisplayName(int32_t index, bool left)
{
    return DisplayName(index, left, kFingerDoFCount, FingerDoFName);
}

core_string FingerBoneDisplayName(int32_t index, bool left)
{
    return DisplayName(index, left, kPhalangeCount, PhalangeName);
}
}
