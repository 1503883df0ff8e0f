#pragma once
// One event of a clip: the script method to call at a clip time, with its
// parameters. The three context pointers are set only while it fires.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTypes.h"

class AnimationState;
struct AnimatorStateInfo;
struct AnimatorClipInfo;

struct AnimationEvent
{
    float time = 0.0f;
    core_string functionName;
    core_string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;

    AnimationState* stateSender = nullptr;
    const AnimatorStateInfo* animatorStateInfo = nullptr;
    const AnimatorClipInfo* animatorClipInfo = nullptr;

    DECLARE_SERIALIZE(AnimationEvent)
};
