/*
 * Owns one module object and publishes it through a separate slot pointer, which
 * SetIParticleSystem can point at any other implementation. The frame update copies the times and
 * the raycast budget into the particle manager before it updates the systems, so that update works
 * with this frame's values. A null manager or settings object skips its copy, but the update still
 * runs.
 */
#include "Runtime/ParticleSystem/ParticlesModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/TimeManager.h"

namespace
{
class ParticlesModule final : public IParticleSystem
{
public:
    void FrameCompletion() override { ParticleSystem::SyncJobs(); }
};

ParticlesModule* s_Module = nullptr;
IParticleSystem* s_Slot = nullptr;
} // namespace

IParticleSystem* GetIParticleSystem()
{
    return s_Slot;
}

void SetIParticleSystem(IParticleSystem* module)
{
    s_Slot = module;
}

void CreateParticlesModule()
{
    if (s_Module == nullptr)
        s_Module = VELMO_NEW(ParticlesModule, kMemParticles)();
    SetIParticleSystem(s_Module);
}

void DestroyParticlesModule()
{
    // The slot may hold a different module by now; it is cleared only when it still points at the
    // object freed below.
    if (s_Slot == s_Module)
        SetIParticleSystem(nullptr);
    if (s_Module != nullptr)
    {
        VELMO_DELETE(s_Module, kMemParticles);
        s_Module = nullptr;
    }
}

void UpdateParticlesForFrame()
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    const TimeManager* time = GetTimeManagerPtr();
    if (manager != nullptr && time != nullptr)
    {
        manager->frameDeltaTime = time->GetDeltaTime();
        manager->fixedDeltaTime = time->GetFixedDeltaTime();
        manager->currentTime = time->GetCurTime();
    }
    if (const QualitySettings* quality = GetQualitySettingsPtr(); manager != nullptr && quality != nullptr)
        manager->particleRaycastBudget = quality->GetCurrent().particleRaycastBudget;
    ParticleSystem::UpdateAll();
}
