/*
 * Keeps two module pointers for the whole process and answers null for the five optional modules
 * that have no storage here. Setting the animation module also passes it to the mesh code, so both
 * change in one call.
 */
#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
IAnimationStateNetworkProvider* s_AnimationStateNetworkProvider = nullptr;
IAnimation* s_Animation = nullptr;
}

IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider() { return s_AnimationStateNetworkProvider; }
IAnimation* GetIAnimation() { return s_Animation; }
OptionalModuleA* GetOptionalModuleA() { return nullptr; }
OptionalModuleB* GetOptionalModuleB() { return nullptr; }
OptionalModuleC* GetOptionalModuleC() { return nullptr; }
OptionalModuleD* GetOptionalModuleD() { return nullptr; }
OptionalModuleE* GetOptionalModuleE() { return nullptr; }

void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* module) { s_AnimationStateNetworkProvider = module; }
void SetIAnimation(IAnimation* module)
{
    s_Animation = module;
    SetMeshAnimation(module);
}
