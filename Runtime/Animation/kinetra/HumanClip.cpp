/*
 * Fills a human pose by asking, attribute by attribute, which curve of the clip holds the number.
 * Both entry points hand ReadPose a small reader that turns an attribute number and a fallback
 * into a float: one reads the caller's values, the other the start of the clip's value deltas. The
 * attribute numbering is used in ReadPose alone, so the two sources fill the same fields from the
 * same attributes.
 */
#include "Runtime/Animation/kinetra/HumanClip.h"

#include "Runtime/Animation/kinetra/Vector4.h"

namespace kinetra
{
namespace
{
using V = math::vec4;

// First attribute of each block, used to index m_IndexArray; these are not curve numbers. From 14
// to 42 there is room for four goals of 7 floats.
constexpr int32_t kRootFirst = 7;
constexpr int32_t kGoalFirst = 14;
constexpr int32_t kMuscleFirst = 42;
constexpr int32_t kLeftHandFirst = 94;
constexpr int32_t kRightHandFirst = 114;
constexpr int32_t kTDoFFirst = 134;

template<class Source>
void ReadGroupX(const Source& v, int32_t first, xform& x)
{
    x.t = MakeFloat4(v(first, 0.0f), v(first + 1, 0.0f), v(first + 2, 0.0f), 0.0f);
    // An unanimated rotation reads 0, 0, 0, 1 and normalizes as the identity, not as a zero-length
    // quaternion.
    math::qnormalize(V::Set(v(first + 3, 0.0f), v(first + 4, 0.0f), v(first + 5, 0.0f), v(first + 6, 1.0f))).Store(x.q);
}

template<class Source>
void ReadPose(const Source& v, HumanPose& pose)
{
    ReadGroupX(v, kRootFirst, pose.m_RootX);
    pose.m_RootX.s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    for (uint32_t g = 0; g < HumanPose::kGoalCount; ++g)
    {
        const float4 s = pose.m_GoalArray[g].m_X.s;
        ReadGroupX(v, kGoalFirst + 7 * int32_t(g), pose.m_GoalArray[g].m_X);
        pose.m_GoalArray[g].m_X.s = s;
    }
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        pose.m_DoFArray[i] = v(kMuscleFirst + int32_t(i), 0.0f);
    for (uint32_t i = 0; i < HandPose::kDoFCount; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = v(kLeftHandFirst + int32_t(i), 0.0f);
        pose.m_RightHandPose.m_DoFArray[i] = v(kRightHandFirst + int32_t(i), 0.0f);
    }
    for (uint32_t k = 0; k < HumanPose::kTDoFCount; ++k)
    {
        // Three attributes per offset: k = 2 reads 140, 141 and 142.
        const int32_t first = kTDoFFirst + 3 * int32_t(k);
        pose.m_TDoFArray[k] = MakeFloat4(v(first, 0.0f), v(first + 1, 0.0f), v(first + 2, 0.0f), 0.0f);
    }
}
}

void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, uint32_t count, HumanPose& pose)
{
    ReadPose(
        [&](int32_t attribute, float fallback) {
            // A negative index means no curve. With count 10, curve 12 also gives the fallback.
            const int32_t curve = constant.m_IndexArray[attribute];
            return curve >= 0 && uint32_t(curve) < count && values != nullptr ? values[curve] : fallback;
        },
        pose);
}

void HumanPoseFromValueDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose)
{
    const ValueDelta* deltas = constant.m_ValueArrayDelta.Get();
    ReadPose(
        [&](int32_t attribute, float fallback) {
            const int32_t curve = constant.m_IndexArray[attribute];
            return curve >= 0 && uint32_t(curve) < constant.m_ValueArrayDeltaCount && deltas != nullptr
                ? deltas[curve].m_Start
                : fallback;
        },
        pose);
}
}
