#pragma once
// Filling value arrays from one clip: its curve samples (positions,
// quaternions or Euler angles, scales, floats, object-reference integers),
// its stored start, stop and reference values, and the transforms of a
// skeleton pose through per-node value bindings.
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/ValueArray.h"

namespace kinetra
{
// Values [m_Value, m_Value + m_Count) read consecutive curves from m_Curve
// on (a quaternion four curves each).
struct ClipCurveRun
{
    uint32_t m_Value = 0;
    uint32_t m_Curve = 0;
    uint32_t m_Count = 0;
};

// Per value kind, the first clip curve bound to each value, or -1.
struct ClipCurveBindingTables
{
    const int16_t* m_PositionCurveIndex = nullptr;   // x, y, z
    const int16_t* m_QuaternionCurveIndex = nullptr; // x, y, z, w
    const int16_t* m_EulerCurveIndex = nullptr;      // x, y, z in degrees
    const int16_t* m_EulerRotationOrder = nullptr;   // 0-5
    const int16_t* m_ScaleCurveIndex = nullptr;      // x, y, z
    const int16_t* m_FloatCurveIndex = nullptr;
    const int16_t* m_IntegerCurveIndex = nullptr;
    // The clip's object references (instance IDs), read at sample times stride.
    const void* m_IntegerValueTable = nullptr;
    // Entries of the table: an integer sample outside [0, count) keeps its default.
    uint32_t m_IntegerValueCount = 0;
    // Optional (FindClipCurveRuns): the floats' and quaternions' bound values
    // as runs of consecutive curves, copied as blocks; read only while the
    // value counts match the ones they were found for.
    const ClipCurveRun* m_FloatRuns = nullptr;
    uint32_t m_FloatRunCount = 0;
    uint32_t m_FloatRunValueCount = 0;
    const ClipCurveRun* m_QuaternionRuns = nullptr;
    uint32_t m_QuaternionRunCount = 0;
    uint32_t m_QuaternionRunValueCount = 0;
};

// The runs of consecutive curves in one index table of count values (stride
// curves per value) into out (room for count runs); answers the run count,
// or 0 when the runs are too many to beat the value-by-value copy.
uint32_t FindClipCurveRuns(const int16_t* index, uint32_t count, uint32_t stride, ClipCurveRun* out);

// The value indices of one skeleton node's components; all bits set: not animated.
struct TransformValueBinding
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t m_PositionIndex = kNone;
    uint32_t m_QuaternionIndex = kNone;
    uint32_t m_ScaleIndex = kNone;
};

// Sign vectors of one Euler rotation order.
struct EulerRotationOrder
{
    float4 h;
    float4 k;
};
inline constexpr int32_t kEulerRotationOrderCount = 6;
const EulerRotationOrder& EulerRotationOrderEntry(int32_t order);

// Sine and cosine of `turns` whole turns (radians / 2 pi) by the fixed
// polynomial; within 4e-4 of the library.
void WholeTurnSinCos(float turns, float& sine, float& cosine);
// The quaternion of Euler angles in degrees; an order outside 0-5 uses 0.
float4 EulerToQuaternion(float xDegrees, float yDegrees, float zDegrees, int32_t order);

// Every value (bools aside) from samples, or from defaults where no curve
// is bound; mask gets 1 for a sampled value and defaultMark for a default.
void CurveSamplesToValues(const ValueArray& defaults, const float* samples, const ClipCurveBindingTables& tables,
                          uint32_t integerStride, ValueArray& values, ValueArrayMask& mask, uint8_t defaultMark);
// What CurveSamplesToValues with default mark 0 followed by ValueArrayBlendAdd
// of its result with weight w leave in the accumulator, its weight sums and
// its touched mask, without the value array in between: each value with a
// curve is added with weight w (quaternions into the running sum's
// hemisphere), the others are left alone. Layouts with integers are not
// handled: false, and nothing is done.
bool BlendAddCurveSamples(const float* samples, const ClipCurveBindingTables& tables, ValueArray& accumulator,
                          ValueArrayWeight& weightSums, ValueArrayMask& touched, float w);
// Every value of the layout's counts (integers aside) bound to a curve: a
// position, scale or float curve, a quaternion's own or its Euler curves.
bool TablesBindEveryValue(const ClipCurveBindingTables& tables, uint32_t positions, uint32_t quaternions, uint32_t scales,
                          uint32_t floats);
// BlendAddCurveSamples into a dense sum (first: the sum is empty) for tables
// that bind every value of the accumulator (TablesBindEveryValue) and an
// accumulator without integers; the sum's weight is the caller's.
void DenseBlendAddCurveSamples(const float* samples, const ClipCurveBindingTables& tables, ValueArray& accumulator,
                               bool first, float w);
// Under mask: each value at the clip's start, at its stop and in its
// reference pose (the start when the clip has none).
void ClipDeltaValues(const ClipMuscleConstant& constant, const ClipCurveBindingTables& tables,
                     const ValueArrayMask& mask, ValueArray& startValues, ValueArray& stopValues,
                     ValueArray& referenceValues);

// Pose entry i into the values that binding i names.
void DefaultPoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings,
                         ValueArray& values);
// node and its ancestors below stop, parents first: local transforms from
// the values, or from the default pose where a component is not bound.
// nodeMap takes chain nodes to avatar skeleton nodes; a node mapped to -1 is
// left as it is.
void ValuesToPoseChain(const Skeleton& chain, const SkeletonPose& defaultPose, const ValueArray& values,
                       const TransformValueBinding* bindings, const int32_t* nodeMap, SkeletonPose& pose, int32_t node,
                       int32_t stop);
void PoseChainToValues(const Skeleton& chain, const SkeletonPose& pose, const TransformValueBinding* bindings,
                       const int32_t* nodeMap, ValueArray& values, int32_t node, int32_t stop);
}
