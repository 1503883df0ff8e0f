/*
 * Connects the particle system to the player. Start-up publishes an interface object, a material
 * colour look-up, a 3D collision query and the frame hooks; clean-up withdraws the object, the
 * look-up and the queries. Each frame the update hook copies time and quality values into the
 * particle manager and then updates the systems, whose collision jobs may come back through the 3D
 * query.
 */
#include "Runtime/Player/ParticlesModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Settings/TimeManager.h"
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

// World collision's 3D casts through the raycast interface; the batch
// structures differ only in layout. Collision jobs of several systems may
// ask at once: the raycast interface takes one caller at a time.
NonRecursiveMutex s_RaycastLock;

// Returns -1 when no raycast interface is registered, which a caller can tell apart from 0 for no
// hits. The first n entries of hits are filled in the order of the results, and each names its
// segment, so hits[i] need not belong to rays[i].
int IntersectParticles3D(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t layerMask,
                         bool includeDynamic, int maxShapes, bool acceptZeroDistance)
{
    IRaycast* raycast = GetIRaycast();
    if (raycast == nullptr)
        return -1;
    dynamic_array<BatchSegment, kMemTempAlloc> segments(static_cast<size_t>(count));
    dynamic_array<BatchResult, kMemTempAlloc> results(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        segments[size_t(i)] = BatchSegment{uint32_t(rays[i].index), rays[i].start, rays[i].end};
    int n = 0;
    {
        // Only the cast is locked. The segment and result arrays belong to this call, so the
        // copying before and after needs no lock.
        NonRecursiveMutex::AutoLock lock(s_RaycastLock);
        n = raycast->BatchIntersect(segments.data(), count, results.data(), layerMask, includeDynamic, maxShapes, 0,
                                    acceptZeroDistance);
    }
    for (int i = 0; i < n; ++i)
    {
        const BatchResult& r = results[size_t(i)];
        hits[i] = ParticleRayHit{int32_t(r.segmentIndex), r.point, r.normal, r.colliderInstanceID,
                                 r.bodyOrColliderInstanceID};
    }
    return n;
}

// The renderer shapes tint by their materials' "_Color".
bool MaterialColor(InstanceID id, ColorRGBAf& color)
{
    // The output colour is written only on success; without a material or the property the
    // caller's value stays as it was.
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return false;
    // Looked up on the first call and kept, so later calls skip the search by name.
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
        // These must be in place before UpdateAll starts the jobs that use them.
        manager->frameDeltaTime = time->GetDeltaTime();
        manager->fixedDeltaTime = time->GetFixedDeltaTime();
        manager->currentTime = time->GetCurTime();
    }
    if (const QualitySettings* quality = GetQualitySettingsPtr(); manager != nullptr && quality != nullptr)
        manager->particleRaycastBudget = quality->GetCurrent().particleRaycastBudget;
    ParticleSystem::UpdateAll();
}

} // namespace

// May run again: the object is made once, and the slots are filled with the same pointers.
void InitializeParticlesModule()
{
    if (s_Module == nullptr)
        s_Module = VELMO_NEW(ParticlesModule, kMemParticles)();
    SetIParticleSystem(s_Module);
    SetParticleMaterialColorFunction(&MaterialColor);
    GetParticleCollisionQueries().intersect3D = &IntersectParticles3D;
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.particlesUpdate = &UpdateParticlesForFrame;
    hooks.particlesLateUpdate = &ParticleSystem::EndFrame;
}

void CleanupParticlesModule()
{
    // Another object put in the slot since start-up is left there.
    if (GetIParticleSystem() == s_Module)
        SetIParticleSystem(nullptr);
    SetParticleMaterialColorFunction(nullptr);
    // Resets the whole query set, not just the 3D entry.
    GetParticleCollisionQueries() = ParticleCollisionQueries();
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
