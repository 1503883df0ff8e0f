// Human poses read from clip curve values through the humanoid index array.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/kinetra/HumanClip.h"
#include "Runtime/Animation/kinetra/HumanPoseOps.h"

using namespace kinetra;

namespace
{
// A constant animating the attributes of `attributes`, attribute k on curve
// `curves[k]`, the curve's value being 0.5 + curve / 10.
struct Fixture
{
    ClipMuscleConstant constant;
    std::vector<float> values;
    std::vector<ValueDelta> deltas;
    Fixture(const std::vector<std::pair<int32_t, int32_t>>& map, uint32_t curveCount)
    {
        for (auto [attribute, curve] : map)
            constant.m_IndexArray[attribute] = curve;
        for (uint32_t i = 0; i < curveCount; ++i)
        {
            values.push_back(0.5f + float(i) / 10.0f);
            ValueDelta d;
            d.m_Start = -float(i);
            d.m_Stop = 100.0f;
            deltas.push_back(d);
        }
        constant.m_ValueArrayDeltaCount = curveCount;
        constant.m_ValueArrayDelta = deltas.data();
    }
};
}

TEST(HumanClipReader, PoseReadersTakeEachAttributeFromItsCurveOrItsDefault)
{
    // root t.y on curve 0, root q.x on 1 (w missing: 1), left hand goal t.z on
    // 2, muscle 5 on 3, right hand muscle 7 on 4, offset 6's y on 5, the jaw
    // muscle on curve 40 (past the values), a stale goal weight kept.
    Fixture f({{8, 0}, {10, 1}, {14 + 7 * 2 + 2, 2}, {42 + 5, 3}, {114 + 7, 4}, {134 + 18 + 1, 5}, {42 + 16, 40}}, 6);
    HumanPose pose;
    InitHumanPose(pose);
    pose.m_GoalArray[kLeftHandGoal].m_WeightT = 0.4f;
    pose.m_GoalArray[kLeftHandGoal].m_X.s = MakeFloat4(2, 2, 2, 1);
    pose.m_DoFArray[20] = 9.0f; // not animated: reset to 0
    HumanPoseFromValues(f.constant, f.values.data(), uint32_t(f.values.size()), pose);
    struct Expect
    {
        const char* what;
        float actual, expected;
    } table[] = {
        {"root t.y", pose.m_RootX.t.y, 0.5f},
        {"root t.x", pose.m_RootX.t.x, 0.0f},
        {"root q.x", pose.m_RootX.q.x, 0.6f / std::sqrt(0.36f + 1.0f)},
        {"root q.w", pose.m_RootX.q.w, 1.0f / std::sqrt(0.36f + 1.0f)},
        {"hand goal t.z", pose.m_GoalArray[kLeftHandGoal].m_X.t.z, 0.7f},
        {"hand goal weight", pose.m_GoalArray[kLeftHandGoal].m_WeightT, 0.4f},
        {"hand goal scale", pose.m_GoalArray[kLeftHandGoal].m_X.s.x, 2.0f},
        {"muscle 5", pose.m_DoFArray[5], 0.8f},
        {"muscle 20", pose.m_DoFArray[20], 0.0f},
        {"jaw: curve outside the values", pose.m_DoFArray[16], 0.0f},
        {"right hand 7", pose.m_RightHandPose.m_DoFArray[7], 0.9f},
        {"left hand 7", pose.m_LeftHandPose.m_DoFArray[7], 0.0f},
        {"offset 6 y", pose.m_TDoFArray[6].y, 1.0f},
        {"offset 6 w", pose.m_TDoFArray[6].w, 0.0f},
    };
    for (const Expect& e : table)
        EXPECT_NEAR(e.actual, e.expected, 1e-6f) << e.what;

    HumanPose start;
    InitHumanPose(start);
    HumanPoseFromValueDeltaStart(f.constant, start);
    EXPECT_FLOAT_EQ(start.m_DoFArray[5], -3.0f) << "the start values, not the stop ones";
    EXPECT_FLOAT_EQ(start.m_RightHandPose.m_DoFArray[7], -4.0f);
    EXPECT_FLOAT_EQ(start.m_DoFArray[16], 0.0f) << "a delta index past the deltas";
}
