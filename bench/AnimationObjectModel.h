#pragma once
// The object model the animation benchmarks run on: base classes, game
// objects, transforms, behaviours and the animation classes with their
// message tables. `registerMore` registers a bench's own classes before the
// classes initialise (null: none).
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"

inline void StartAnimationObjectModel(void (*registerMore)() = nullptr)
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterBehavioursClassCallbacks();
    RegisterAnimationClassCallbacks();
    if (registerMore != nullptr)
        registerMore();
    InitializeAllClasses();
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
}
