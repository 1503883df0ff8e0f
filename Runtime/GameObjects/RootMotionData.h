#pragma once
// The "OnAnimatorMoveBuiltin" record an animator sends its game object: a
// rigid body that applies the motion itself marks it applied.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

struct RootMotionData
{
    Vector3f deltaPosition{0.0f, 0.0f, 0.0f};
    Quaternionf targetRotation = Quaternionf::identity;
    float gravityWeight = 0.0f;
    bool didApply = false;
};
