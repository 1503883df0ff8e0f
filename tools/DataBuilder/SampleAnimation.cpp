/*
 * Fills animation clips and one controller from closed formulas: each moving curve is sampled at
 * nine evenly spaced times and every key gets the exact derivative as its slope. BuildSpinClip
 * writes editable quaternion and position curves, while BuildRigClip streams raw component curves
 * through a ClipBuilder. BuildRigClip adds four curves and one binding per bone in the same pass,
 * so both lists follow the order of kRigBonePaths. BuildRigController refers to its three clips,
 * its states and its blend nodes by index, so the order in which they are listed matters.
 */
#include "tools/DataBuilder/SampleAnimation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Utilities/Hashes.h"

// BuildSpinClip takes its names from entries 0 and 1, so the plain clip must stay first and the
// compressed one second.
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
        // A quaternion holds half the turning angle. At i = 2, t is 0.5 s, the angle 90 degrees
        // and the key (0, 0.707, 0, 0.707). The last key comes out as (0, 0, 0, -1), the same
        // orientation as the first key's (0, 0, 0, 1) with the sign flipped.
        const float half = 0.5f * turnRate * t;
        // d/dt of (0, sin(a/2), 0, cos(a/2)) at a constant turn rate.
        const Quaternionf slope(0.0f, 0.5f * turnRate * std::cos(half), 0.0f, -0.5f * turnRate * std::sin(half));
        KeyframeQuaternion turn(t, Quaternionf(0.0f, std::sin(half), 0.0f, std::cos(half)));
        turn.inSlope = turn.outSlope = slope;
        rotation.m_Curve.m_Curve.push_back(turn);

        KeyframeVector3 bob(t, Vector3f(0.0f, kBobHeight * std::sin(bobRate * t), 0.0f));
        // Derivative of the sine above: 0.1 * pi, about 0.314 units a second, at t = 0, and zero
        // at the top of the bob at t = 0.5.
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
    // kBobHeight is added in y because the position curve moves the object up to 0.1 from its rest
    // height.
    clip.SetBounds(AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f + kBobHeight, 0.5f)));
    clip.ClearCachedRange();
}

const char* const kRigBonePaths[] = {"Arm", "Arm/Fore", "Arm/Fore/Hand"};
const size_t kRigBoneCount = sizeof(kRigBonePaths) / sizeof(kRigBonePaths[0]);

void BuildRigClip(AnimationClip& clip, const float* amplitudes, float length)
{
    constexpr int kKeys = 9;
    const float pi = 3.14159265f;
    // One whole sine period spans the clip, so the first and last keys agree in value and slope
    // and the loop closes without a jump.
    const float rate = 2.0f * pi / length;
    kinetra::ClipBuilder builder;
    // Emptied first so that building into a used clip does not leave old bindings ahead of the new
    // ones.
    clip.GetBindingConstant().genericBindings.clear();
    for (size_t bone = 0; bone < kRigBoneCount; ++bone)
    {
        // The quaternion (0, 0, sin(a/2), cos(a/2)) of a(t) = A sin(rate t), keyed with its derivatives.
        std::vector<kinetra::ClipBuilderKey> z, w;
        for (int i = 0; i < kKeys; ++i)
        {
            const float t = length * float(i) / float(kKeys - 1);
            // With amplitude 0.6 and length 2, key 2 (t = 0.5) has a = 0.6, z = sin 0.3 = 0.296
            // and w = cos 0.3 = 0.955; da is zero there, so both slopes are too.
            const float a = amplitudes[bone] * std::sin(rate * t);
            const float da = amplitudes[bone] * rate * std::cos(rate * t);
            const float dz = 0.5f * da * std::cos(0.5f * a);
            const float dw = -0.5f * da * std::sin(0.5f * a);
            z.push_back({t, std::sin(0.5f * a), dz, dz});
            w.push_back({t, std::cos(0.5f * a), dw, dw});
        }
        // x and y never leave zero, so one key at each end of the clip is enough for them.
        const std::vector<kinetra::ClipBuilderKey> zero = {{0.0f, 0.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f, 0.0f}};
        // The four curves go in as x, y, z, w; another order would put the angle on the wrong
        // component.
        builder.AddStreamedCurve(zero);
        builder.AddStreamedCurve(zero);
        builder.AddStreamedCurve(z);
        builder.AddStreamedCurve(w);
        GenericBinding rotation;
        // The binding stores a CRC32 of the full slash-separated path, without the terminating
        // zero, so a renamed bone no longer matches its curves.
        rotation.path = CRC32Done(CRC32Feed(CRC32Begin(), kRigBonePaths[bone], std::strlen(kRigBonePaths[bone])));
        rotation.classID = 4;
        rotation.attribute = 2; // local rotation
        clip.GetBindingConstant().genericBindings.push_back(rotation);
    }
    builder.SetTimeRange(0.0f, length);
    kinetra::ClipMuscleConstant& muscle = clip.GetOrCreateMuscleClip(4096);
    // The assignment overwrites the whole constant, so m_LoopTime has to be set after it.
    muscle = *builder.Build(clip.GetAllocator());
    muscle.m_LoopTime = true;
}

void BuildRigController(AnimatorController& controller, AnimationClip* const* clips)
{
    using namespace kinetra;
    ControllerDescription d;
    // The default 0.5 lies midway between the blend thresholds 0 and 1, which weights the slow and
    // the fast clip equally.
    d.parameters = {{"Speed", kFloatType, 0.5f}};
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base Layer";
    StateDescription idle;
    idle.name = "Idle";
    idle.loop = true;
    BlendNodeDescription sway;
    sway.clip = 0;
    idle.blendTrees = {{sway}};
    StateDescription wave;
    wave.name = "Wave";
    wave.loop = true;
    BlendNodeDescription blend;
    blend.blendType = kBlend1d;
    blend.parameter = "Speed";
    // Children are positions in the node list assigned to wave.blendTrees below: blend is 0, slow
    // 1 and fast 2.
    blend.children = {1, 2};
    blend.thresholds = {0.0f, 1.0f};
    BlendNodeDescription slow, fast;
    slow.clip = 1;
    fast.clip = 2;
    wave.blendTrees = {{blend, slow, fast}};
    TransitionDescription back;
    // Destination 0 is idle's place in machine.states. No condition is added, so the exit time
    // alone triggers the transition.
    back.destination = 0;
    back.duration = 0.25f;
    back.exitTime = 0.9f;
    back.hasExitTime = true;
    wave.transitions = {back};
    machine.states = {idle, wave};
    d.stateMachines = {machine};
    controller.SetName("Rig");
    controller.SetControllerConstant(BuildControllerConstant(d, controller.GetAllocator()), 0);
    // Replaces any earlier list. clips must hold at least three pointers, in the order the blend
    // nodes' clip numbers 0, 1 and 2 expect.
    controller.GetAnimationClips().clear();
    for (int i = 0; i < 3; ++i)
        controller.GetAnimationClips().push_back(PPtr<AnimationClip>(clips[i]));
}
