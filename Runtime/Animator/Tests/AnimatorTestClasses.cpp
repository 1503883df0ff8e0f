#include "Runtime/Animator/Animator.h"

// The animator tests' fixtures register every animation class.
void RegisterAnimationTestClasses()
{
    RegisterAnimationClassCallbacks();
}
