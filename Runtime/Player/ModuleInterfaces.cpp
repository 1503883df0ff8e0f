#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
IAnimationStateNetworkProvider* s_AnimationStateNetworkProvider = nullptr;
IAnimation* s_Animation = nullptr;
IEnlighten* s_Enlighten = nullptr;
IPhysics2D* s_Physics2D = nullptr;
IPhysics* s_Physics = nullptr;
IRaycast* s_Raycast = nullptr;
IAudio* s_Audio = nullptr;
IParticleSystem* s_ParticleSystem = nullptr;
}

IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider() { return s_AnimationStateNetworkProvider; }
IAnimation* GetIAnimation() { return s_Animation; }
OptionalModuleA* GetOptionalModuleA() { return nullptr; }
IEnlighten* GetIEnlighten() { return s_Enlighten; }
IPhysics2D* GetIPhysics2D() { return s_Physics2D; }
IPhysics* GetIPhysics() { return s_Physics; }
IRaycast* GetIRaycast() { return s_Raycast; }
OptionalModuleB* GetOptionalModuleB() { return nullptr; }
IAudio* GetIAudio() { return s_Audio; }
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
void SetIPhysics2D(IPhysics2D* module) { s_Physics2D = module; }
void SetIPhysics(IPhysics* module)
{
    s_Physics = module;
    SetMeshPhysics(module);
    SetParticlePhysics(module);
}
void SetIRaycast(IRaycast* module) { s_Raycast = module; }
void SetIAudio(IAudio* module) { s_Audio = module; }
void SetIParticleSystem(IParticleSystem* module) { s_ParticleSystem = module; }
