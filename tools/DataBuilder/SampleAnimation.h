#pragma once
// The sample animation clips of the first scene's shared assets, built by
// rule so the player tests can build them again and compare.
#include <cstddef>

class AnimationClip;

struct SampleAnimationClip
{
    const char* name;
    bool compressed;
};
extern const SampleAnimationClip kSampleClips[];
extern const size_t kSampleClipCount;

// "Spin": a legacy, looping 2-second clip that turns the animated object once
// about Y while it bobs up and down, with one event at 1.0 s; stored plain or
// with compressed rotation curves.
void BuildSpinClip(AnimationClip& clip, bool compressed);

class AnimatorController;

// The sample rig: "Rig" holds three bones, "Arm", "Arm/Fore" and
// "Arm/Fore/Hand", each turning about z.
extern const char* const kRigBonePaths[];
extern const size_t kRigBoneCount;

// A looping clip turning bone i by amplitudes[i] * sin(2 pi t / length)
// radians about z (streamed keys, nine a cycle).
void BuildRigClip(AnimationClip& clip, const float* amplitudes, float length);
// "Idle" plays "Sway" (clips[0]); "Wave" blends "WaveSlow" and "WaveFast"
// (clips[1], clips[2]) on "Speed" (0.5) and goes back to "Idle" at exit time 0.9.
void BuildRigController(AnimatorController& controller, AnimationClip* const* clips);
