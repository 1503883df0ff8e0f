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
