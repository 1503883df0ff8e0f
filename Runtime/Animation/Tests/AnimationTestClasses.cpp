#include "Runtime/Animation/AnimationClip.h"

// The animation tests' fixtures register the clip and legacy component classes.
void RegisterAnimationTestClasses()
{
    RegisterAnimationClipClassCallbacks();
}
