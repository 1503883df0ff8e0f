#pragma once
// The animation module's interface object, in a slot null at load: the
// animation module fills it at engine start and empties it at clean-up, and
// every caller tests the getter's answer for null. Main thread only.
#include "Runtime/Meshes/MeshAnimation.h"

// The skeleton, bone-matrix and binding operations skinned renderers call
// come from IMeshAnimation; SetIAnimation fills the mesh's slot with the same
// object.
class IAnimation : public IMeshAnimation
{
public:
    ~IAnimation() override {}
    // Between scene loads: reset, then flush pending bindings.
    virtual void ResetForSceneLoad() = 0;
};

// The slot; it does not own the object and null clears it.
IAnimation* GetIAnimation();
void SetIAnimation(IAnimation* module);
