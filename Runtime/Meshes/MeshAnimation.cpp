/*
 * Holds one process-wide pointer to the animation module's interface, null until set.
 */
#include "Runtime/Meshes/MeshAnimation.h"

namespace
{
IMeshAnimation* s_MeshAnimation = nullptr;
}

IMeshAnimation* GetMeshAnimation()
{
    return s_MeshAnimation;
}

void SetMeshAnimation(IMeshAnimation* animation)
{
    s_MeshAnimation = animation;
}
