#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
IAnimationStateNetworkProvider* s_AnimationStateNetworkProvider = nullptr;
IAnimation* s_Animation = nullptr;
IEnlighten* s_Enlighten = nullptr;
IParticleSystem* s_ParticleSystem = nullptr;
}

IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider() { return s_AnimationStateNetworkProvider; }
IAnimation* GetIAnimation() { return s_Animation; }
OptionalModuleA* GetOptionalModuleA() { return nullptr; }
IEnlighten* GetIEnlighten() { return s_Enlighten; }
OptionalModuleB* GetOptionalModuleB() { return nullptr; }
OptionalModuleC* GetOptionalModuleC() { return nullptr; }
OptionalModuleD* GetOptionalModuleD() { return nullptr; }
IParticleSystem* GetIParticleSystem() { return s_ParticleSystem; }
OptionalModuleE* GetOptionalModuleE() { return nullptr; }

void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* module) { s_AnimationStateNetworkProvider = module; }
void SetIAnimation(IAnimation* module)
{
    s_Animation = module;
    SetMeshAnimation(module);
}
void SetIEnlighten(IEnlighten* module) { s_Enlighten = module; }
void SetIParticleSystem(IParticleSystem* module) { s_ParticleSystem = module; }
