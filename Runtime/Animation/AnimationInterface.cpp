/*
 * Holds one unowned module pointer and passes each change on to the mesh slot.
 */
#include "Runtime/Animation/AnimationInterface.h"

namespace
{
IAnimation* s_Animation = nullptr;
}

IAnimation* GetIAnimation() { return s_Animation; }

void SetIAnimation(IAnimation* module)
{
    s_Animation = module;
    SetMeshAnimation(module);
}
