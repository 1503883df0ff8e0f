#include "Runtime/Player/ParticlesModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
class ParticlesModule final : public IParticleSystem
{
public:
    void FrameCompletion() override { ParticleSystem::SyncJobs(); }
};

ParticlesModule* s_Module = nullptr;

// The renderer shapes tint by their materials' "_Color".
bool MaterialColor(InstanceID id, ColorRGBAf& color)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return false;
    static const int32_t name = FastPropertyName::IndexOf("_Color");
    if (!material->HasProperty(name))
        return false;
    color = material->GetColor(name);
    return true;
}

// The update hook hands the frame's delta time to the jobs it starts: a
// frame without time leaves them unfinished.
void UpdateParticlesForFrame()
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    const TimeManager* time = GetTimeManagerPtr();
    if (manager != nullptr && time != nullptr)
    {
        manager->frameDeltaTime = time->GetDeltaTime();
        manager->fixedDeltaTime = time->GetFixedDeltaTime();
    }
    if (const QualitySettings* quality = GetQualitySettingsPtr(); manager != nullptr && quality != nullptr)
        manager->particleRaycastBudget = quality->GetCurrent().particleRaycastBudget;
    ParticleSystem::UpdateAll();
}

} // namespace

void InitializeParticlesModule()
{
    if (s_Module == nullptr)
        s_Module = VELMO_NEW(ParticlesModule, kMemParticles)();
    SetIParticleSystem(s_Module);
    SetParticleMaterialColorFunction(&MaterialColor);
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.particlesUpdate = &UpdateParticlesForFrame;
    hooks.particlesLateUpdate = &ParticleSystem::EndFrame;
}

void CleanupParticlesModule()
{
    if (GetIParticleSystem() == s_Module)
        SetIParticleSystem(nullptr);
    SetParticleMaterialColorFunction(nullptr);
    if (s_Module != nullptr)
    {
        VELMO_DELETE(s_Module, kMemParticles);
        s_Module = nullptr;
    }
}

namespace
{
void SecondParticlesModuleStep() {}
} // namespace

void RegisterParticlesModule()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.initialize.Register(&InitializeParticlesModule);
    callbacks.second.Register(&SecondParticlesModuleStep);
    callbacks.cleanup.Register(&CleanupParticlesModule);
}
