#include "tools/DataBuilder/SampleAnimation.h"

#include <cmath>

#include "Runtime/Animation/AnimationClip.h"

const SampleAnimationClip kSampleClips[] = {
    {"Spin", false},
    {"SpinCompressed", true},
};
const size_t kSampleClipCount = sizeof(kSampleClips) / sizeof(kSampleClips[0]);

void BuildSpinClip(AnimationClip& clip, bool compressed)
{
    constexpr float kDuration = 2.0f;
    constexpr float kBobHeight = 0.1f;
    constexpr int kKeys = 9;
    const float pi = 3.14159265f;
    const float turnRate = 2.0f * pi / kDuration; // radians a second
    const float bobRate = 2.0f * pi / kDuration;

    QuaternionCurve rotation;
    Vector3Curve position;
    for (int i = 0; i < kKeys; ++i)
    {
        const float t = kDuration * float(i) / float(kKeys - 1);
        const float half = 0.5f * turnRate * t;
        // d/dt of (0, sin(a/2), 0, cos(a/2)) at a constant turn rate.
        const Quaternionf slope(0.0f, 0.5f * turnRate * std::cos(half), 0.0f, -0.5f * turnRate * std::sin(half));
        KeyframeQuaternion turn(t, Quaternionf(0.0f, std::sin(half), 0.0f, std::cos(half)));
        turn.inSlope = turn.outSlope = slope;
        rotation.m_Curve.m_Curve.push_back(turn);

        KeyframeVector3 bob(t, Vector3f(0.0f, kBobHeight * std::sin(bobRate * t), 0.0f));
        bob.inSlope = bob.outSlope = Vector3f(0.0f, kBobHeight * bobRate * std::cos(bobRate * t), 0.0f);
        position.curve.m_Curve.push_back(bob);
    }
    clip.GetRotationCurves().push_back(rotation);
    clip.GetPositionCurves().push_back(position);

    AnimationEvent halfway;
    halfway.time = 1.0f;
    halfway.functionName = "OnSpinHalfway";
    clip.GetEvents().push_back(halfway);

    clip.SetName(compressed ? kSampleClips[1].name : kSampleClips[0].name);
    clip.SetLegacy(true);
    clip.SetCompressed(compressed);
    clip.SetWrapMode(2); // loop
    clip.SetSampleRate(60.0f);
    clip.SetBounds(AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f + kBobHeight, 0.5f)));
    clip.ClearCachedRange();
}
