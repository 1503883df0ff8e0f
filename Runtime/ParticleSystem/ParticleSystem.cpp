#include "Runtime/ParticleSystem/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
ParticleSystemManager* s_Manager = nullptr;

const size_t kMaxEstimatedParticles = 50000;

template<class T>
T* NewModule()
{
    return VELMO_NEW(T, kMemParticles)();
}

template<class T>
void DeleteModule(T*& module)
{
    VELMO_DELETE(module, kMemParticles);
    module = nullptr;
}

// Gives a record its default values in place: pointers to it stay valid.
template<class T>
void ResetInPlace(T& record)
{
    record.~T();
    new (&record) T();
}

void HandleTransformChanged(Object* receiver, int, MessageData& data)
{
    static_cast<ParticleSystem*>(receiver)->OnTransformChanged(data.intValue);
}

// The mesh a shape samples changed or goes: a running job may be reading the
// triangle table, so the jobs finish first.
void HandleMeshModified(Object* receiver, int, MessageData&)
{
    ParticleSystem::SyncJobs();
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().OnMeshModified();
}

void HandleMeshDeleted(Object* receiver, int, MessageData&)
{
    ParticleSystem::SyncJobs();
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().OnMeshDeleted();
}


void CopyPlayOnAwake(Transform& transform, bool playOnAwake)
{
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        if (Component* component = gameObject->FindComponentExactClassID(kClassParticleSystem))
            static_cast<ParticleSystem*>(component)->GetMainSettings().playOnAwake = playOnAwake;
    for (int i = 0; i < transform.GetChildCount(); ++i)
        CopyPlayOnAwake(transform.GetChild(i), playOnAwake);
}
} // namespace

// ---- Manager

ParticleSystemManager* GetParticleSystemManager()
{
    return s_Manager;
}

ParticleSystemManager::ParticleSystemManager()
{
    systems.reserve(32);
    GetGlobalEventCallbacks().visibleRenderers[8].Register(&ParticleSystem::SyncJobsForRenderers);
}

ParticleSystemManager::~ParticleSystemManager()
{
    GetGlobalEventCallbacks().visibleRenderers[8].Unregister(&ParticleSystem::SyncJobsForRenderers);
}

void ParticleSystemManager::InitializeClass()
{
    RegisterObjectClass<ParticleSystem>();
    // Initialising the classes again (a new class joined) keeps the one manager.
    if (s_Manager != nullptr)
        return;
    s_Manager = VELMO_NEW(ParticleSystemManager, kMemParticles)();
    GetGlobalEventCallbacks().didLoadScene.Register(&ParticleSystem::RunAfterSceneLoad);
}

// The message registry takes handlers once it exists, after the classes.
void ParticleSystemManager::PostInitializeClass()
{
    RegisterMessageHandler(kClassParticleSystem, kOnTransformChanged, &HandleTransformChanged, kMessageParamInt);
    RegisterMessageHandler(kClassParticleSystem, kOnDidModifyMesh, &HandleMeshModified);
    RegisterMessageHandler(kClassParticleSystem, kOnDidModifyMeshDelete, &HandleMeshDeleted);
}

void ParticleSystemManager::CleanupClass()
{
    GetGlobalEventCallbacks().didLoadScene.Unregister(&ParticleSystem::RunAfterSceneLoad);
    if (s_Manager != nullptr)
    {
        VELMO_DELETE(s_Manager, kMemParticles);
        s_Manager = nullptr;
    }
}

void RegisterParticleSystemClassCallbacks()
{
    RegisterClassCallbacks(kClassParticleSystem, &ParticleSystemManager::InitializeClass,
                           &ParticleSystemManager::PostInitializeClass, nullptr,
                           &ParticleSystemManager::CleanupClass);
}

// ---- Construction

ParticleSystem::ParticleSystem(MemoryLabel label) : Component(label), m_ShapeModule(this)
{
    m_State = VELMO_NEW(ParticleSystemState, kMemParticles)();
    m_Settings = VELMO_NEW(ParticleSystemMainSettings, kMemParticles)();
    m_InitialModule = NewModule<InitialModule>();
    m_SizeModule = NewModule<SizeModule>();
    m_RotationModule = NewModule<RotationModule>();
    m_ColorModule = NewModule<ColorModule>();
    m_UVModule = NewModule<UVModule>();
    m_VelocityModule = NewModule<VelocityModule>();
    m_InheritVelocityModule = NewModule<InheritVelocityModule>();
    m_ForceModule = NewModule<ForceModule>();
    m_ExternalForcesModule = NewModule<ExternalForcesModule>();
    m_ClampVelocityModule = NewModule<ClampVelocityModule>();
    m_SizeBySpeedModule = NewModule<SizeBySpeedModule>();
    m_RotationBySpeedModule = NewModule<RotationBySpeedModule>();
    m_ColorBySpeedModule = NewModule<ColorBySpeedModule>();
    m_CollisionModule = NewModule<CollisionModule>();
    m_SubModule = NewModule<SubModule>();
    m_Particles = VELMO_NEW(ParticleSystemParticles, kMemParticles)();
    ParticleRenderModules* shared = VELMO_NEW(ParticleRenderModules, kMemParticles)();
    *shared = {m_InitialModule, m_SizeModule,  m_RotationModule,        m_ColorModule,
               m_UVModule,      m_SizeBySpeedModule, m_RotationBySpeedModule, m_ColorBySpeedModule};
    m_Particles->renderModules = shared;
}

ParticleSystem::~ParticleSystem()
{
    RemoveFromManager();
    DeleteModule(m_VelocityModule);
    DeleteModule(m_InheritVelocityModule);
    DeleteModule(m_ForceModule);
    DeleteModule(m_ExternalForcesModule);
    DeleteModule(m_ClampVelocityModule);
    DeleteModule(m_CollisionModule);
    DeleteModule(m_SubModule);
    // A render job may still read the storage and the render-time modules.
    ReleaseParticles(m_Particles);
    m_Particles = nullptr;
    VELMO_DELETE(m_State, kMemParticles);
    VELMO_DELETE(m_Settings, kMemParticles);
}

void ParticleSystem::ReleaseParticles(ParticleSystemParticles* particles)
{
    if (particles == nullptr || !particles->Release())
        return;
    if (ParticleRenderModules* shared = particles->renderModules)
    {
        DeleteModule(shared->color);
        DeleteModule(shared->colorBySpeed);
        DeleteModule(shared->initial);
        DeleteModule(shared->rotation);
        DeleteModule(shared->rotationBySpeed);
        DeleteModule(shared->size);
        DeleteModule(shared->sizeBySpeed);
        DeleteModule(shared->uv);
        VELMO_DELETE(shared, kMemParticles);
    }
    VELMO_DELETE(particles, kMemParticles);
}

ParticleSystemParticles* ParticleSystem::RetainParticlesForRender()
{
    m_Particles->Retain();
    return m_Particles;
}

void ParticleSystem::CleanupBeforeDestroy()
{
    // A job may still be stepping this system.
    SyncJobs();
    RemoveFromManager();
    m_ShapeModule.DetachFromMesh();
    Super::CleanupBeforeDestroy();
}

uint32_t ParticleSystem::GetNotificationMask()
{
    return kTransformChangedNotification;
}

bool ParticleSystem::IsActiveGameObject() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

// ---- Transfers

void ParticleSystem::CheckModulesConsistency()
{
    m_Settings->CheckConsistency();
    m_InitialModule->CheckConsistency();
    m_EmissionModule.CheckConsistency();
    m_ShapeModule.CheckConsistency();
    m_ClampVelocityModule->CheckConsistency();
    m_SizeBySpeedModule->CheckConsistency();
    m_RotationBySpeedModule->CheckConsistency();
    m_ColorBySpeedModule->CheckConsistency();
    m_UVModule->CheckConsistency();
    m_CollisionModule->CheckConsistency();
}

template<class TransferFunction>
void ParticleSystem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    ParticleSystemMainSettings& s = *m_Settings;
    const int32_t scalingModeBefore = s.scalingMode;
    transfer.Transfer(s.lengthInSec, "lengthInSec");
    // Old data kept a constant start delay.
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        transfer.Transfer(s.startDelay.scalar, "startDelay");
        s.startDelay.RebuildFastCurves();
    }
    else
        transfer.Transfer(s.startDelay, "startDelay");
    transfer.Transfer(s.speed, "speed");
    transfer.Transfer(s.randomSeed, "randomSeed");
    transfer.Transfer(s.looping, "looping");
    transfer.Transfer(s.prewarm, "prewarm");
    transfer.Transfer(s.playOnAwake, "playOnAwake");
    transfer.Transfer(s.moveWithTransform, "moveWithTransform");
    if (transfer.IsVersionSmallerOrEqual(1))
        s.scalingMode = kParticleScalingShape;
    else
        transfer.Transfer(s.scalingMode, "scalingMode");
    s.CheckConsistency();

    transfer.Transfer(*m_InitialModule, "InitialModule");
    m_InitialModule->CheckConsistency();
    transfer.Transfer(m_ShapeModule, "ShapeModule");
    m_ShapeModule.CheckConsistency();
    transfer.Transfer(m_EmissionModule, "EmissionModule");
    m_EmissionModule.CheckConsistency();
    transfer.Transfer(*m_SizeModule, "SizeModule");
    transfer.Transfer(*m_RotationModule, "RotationModule");
    transfer.Transfer(*m_ColorModule, "ColorModule");
    transfer.Transfer(*m_UVModule, "UVModule");
    m_UVModule->CheckConsistency();
    transfer.Transfer(*m_VelocityModule, "VelocityModule");
    transfer.Transfer(*m_InheritVelocityModule, "InheritVelocityModule");
    transfer.Transfer(*m_ForceModule, "ForceModule");
    transfer.Transfer(*m_ExternalForcesModule, "ExternalForcesModule");
    transfer.Transfer(*m_ClampVelocityModule, "ClampVelocityModule");
    m_ClampVelocityModule->CheckConsistency();
    transfer.Transfer(*m_SizeBySpeedModule, "SizeBySpeedModule");
    m_SizeBySpeedModule->CheckConsistency();
    transfer.Transfer(*m_RotationBySpeedModule, "RotationBySpeedModule");
    m_RotationBySpeedModule->CheckConsistency();
    transfer.Transfer(*m_ColorBySpeedModule, "ColorBySpeedModule");
    m_ColorBySpeedModule->CheckConsistency();
    transfer.Transfer(*m_CollisionModule, "CollisionModule");
    m_CollisionModule->CheckConsistency();
    transfer.Transfer(*m_SubModule, "SubModule");

    if (transfer.IsVersionSmallerOrEqual(1) && m_InitialModule->inheritVelocity > 0.0f)
    {
        // Old data kept the inherited share on the Initial module.
        InheritVelocityModule& inherit = *m_InheritVelocityModule;
        inherit.enabled = true;
        inherit.m_Curve.minMaxState = kMinMaxCurveConstant;
        inherit.m_Curve.scalar = m_InitialModule->inheritVelocity;
        inherit.m_Curve.RebuildFastCurves();
    }
    if constexpr (TransferFunction::IsReading())
    {
        m_State->supportsProcedural = SupportsProceduralMode();
        m_State->proceduralInvalid = true;
        if (s.scalingMode != scalingModeBefore)
            m_State->transformDirty = true;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ParticleSystem)

// ---- Lifecycle

void ParticleSystem::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    m_InitialModule->ResetSeed(*m_Settings);
    m_EmissionModule.ResetSeed(*m_Settings);
    m_ShapeModule.ResetSeed(*m_Settings);
    m_CollisionModule->SeedRandom(m_Settings->randomSeed);
    if (!IsActiveGameObject() || mode == kAwakeDefault)
        return;
    if (Transform* transform = GetGameObject().GetTransformComponent())
    {
        UpdateEmitterTransform(*transform, m_State->localToWorld);
        InvertAffineMatrix4x4(m_State->localToWorld, m_State->worldToLocal);
    }
    m_State->maxSize = 0.0f;
    m_State->proceduralInvalid = false;
    // Mode 16: loaded without playing on awake.
    if (IsGamePlaying() && int(mode) != 16 && m_Settings->playOnAwake)
        Play(true);
    if (GetParticleCount() > 0 || m_State->playing)
        AddToManager();
}

void ParticleSystem::ResetModulesToDefaults()
{
    ResetInPlace(*m_Settings);
    ResetInPlace(*m_InitialModule);
    m_ShapeModule.~ShapeModule();
    new (&m_ShapeModule) ShapeModule(this);
    ResetInPlace(m_EmissionModule);
    ResetInPlace(*m_SizeModule);
    ResetInPlace(*m_RotationModule);
    ResetInPlace(*m_ColorModule);
    ResetInPlace(*m_UVModule);
    ResetInPlace(*m_VelocityModule);
    ResetInPlace(*m_InheritVelocityModule);
    ResetInPlace(*m_ForceModule);
    ResetInPlace(*m_ExternalForcesModule);
    ResetInPlace(*m_ClampVelocityModule);
    ResetInPlace(*m_SizeBySpeedModule);
    ResetInPlace(*m_RotationBySpeedModule);
    ResetInPlace(*m_ColorBySpeedModule);
    ResetInPlace(*m_CollisionModule);
    ResetInPlace(*m_SubModule);
}

void ParticleSystem::Reset()
{
    Super::Reset();
    EnsureRenderer();
    ResetModulesToDefaults();
}

void ParticleSystem::EnsureRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || LookupClassRecord(kClassParticleSystemRenderer) == nullptr)
        return;
    if (gameObject->FindComponentExactClassID(kClassParticleSystemRenderer) != nullptr)
        return;
    core_string error;
    AddComponentWithRules(*gameObject, kClassParticleSystemRenderer, nullptr, &error);
    if (!error.empty())
        LogString(error.c_str());
}

void ParticleSystem::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    SyncJobs();
    m_State->needRestart = true;
    m_State->stopEmitting = true;
    m_State->cullTime = 0.0;
    Clear(false, false);
    RemoveFromManager();
}

// ---- Playback

float ParticleSystem::DrawStartDelay()
{
    return m_Settings->startDelay.Evaluate(0.0f, RandomFloat01(m_Settings->randomSeed));
}

void ParticleSystem::Play(bool allowPrewarm)
{
    if (!IsActiveGameObject())
        return;
    ParticleSystemState& state = *m_State;
    if (state.isSubEmitter)
    {
        if (!state.playing)
        {
            state.playing = true;
            state.needRestart = true;
            AddToManager();
        }
        return;
    }
    state.stopEmitting = false;
    state.playing = true;
    state.firstUpdate = true;
    if (state.needRestart)
    {
        if (m_Settings->prewarm)
        {
            if (allowPrewarm)
            {
                Prewarm();
                // The prewarm leaves the system paused; this Play goes on playing it.
                state.stopEmitting = false;
                state.playing = true;
                state.firstUpdate = true;
            }
        }
        else
            state.delayRemaining = DrawStartDelay();
        state.time = 0.0f;
        state.loopCount = 0;
        state.proceduralInvalid = false;
        state.supportsProcedural = SupportsProceduralMode();
        state.accumulatedTime = 0.0f;
        state.emissionInterval = 0.0f;
        state.emissionAccumulator = 0.0f;
    }
    if (state.culled && CanBeCulled())
        EnterCulledMode();
    else
        AddToManager();
}

void ParticleSystem::Stop()
{
    m_State->needRestart = true;
    m_State->stopEmitting = true;
    m_State->cullTime = 0.0;
}

bool ParticleSystem::IsPlaying() const
{
    return m_State->playing;
}

void ParticleSystem::Clear(bool updateBounds, bool keepPlaying)
{
    m_Particles->Resize(0);
    m_PendingParticles.Resize(0);
    m_State->emitReplay.clear();
    if (m_State->stopEmitting)
    {
        if (!keepPlaying)
            m_State->playing = false;
        RemoveFromManager();
    }
    if (updateBounds)
    {
        m_State->boundsMin = Vector3f(0.0f, 0.0f, 0.0f);
        m_State->boundsMax = Vector3f(0.0f, 0.0f, 0.0f);
    }
}

void ParticleSystem::StartPlaying()
{
    if (!IsActiveGameObject())
        return;
    m_State->playing = true;
    m_State->stopEmitting = true;
    AddToManager();
}

// ---- Manager list

size_t ParticleSystem::EstimateMaxParticles()
{
    const float lifetime = m_InitialModule->startLifetime.HighestValue();
    const float rate = m_EmissionModule.rate.HighestValue();
    double estimate = std::ceil(double(std::max(lifetime * rate, 0.0f)));
    uint64_t bursts = 0;
    const EmissionModule& emission = m_EmissionModule;
    for (int i = 0; i < emission.BurstCount(); ++i)
    {
        uint64_t alive = 0;
        for (int j = i; j < emission.BurstCount(); ++j)
            if (j == i || emission.time[j] <= emission.time[i] + lifetime)
                alive += std::max(emission.cnt[j], emission.cntmax[j]);
        bursts = std::max(bursts, alive);
    }
    estimate += double(bursts);
    return size_t(std::min(estimate, double(kMaxEstimatedParticles)));
}

void ParticleSystem::AddToManager()
{
    if (m_ManagerIndex >= 0 || s_Manager == nullptr)
        return;
    m_ManagerIndex = int(s_Manager->systems.size());
    s_Manager->systems.push_back(this);
    size_t reserve = std::min<size_t>(size_t(std::max(m_InitialModule->maxNumParticles, 0)), EstimateMaxParticles());
    m_Particles->Reserve(reserve);
}

void ParticleSystem::RemoveFromManager()
{
    if (m_ManagerIndex < 0 || s_Manager == nullptr)
        return;
    auto& systems = s_Manager->systems;
    ParticleSystem* last = systems.back();
    systems[size_t(m_ManagerIndex)] = last;
    last->m_ManagerIndex = m_ManagerIndex;
    systems.pop_back();
    m_ManagerIndex = -1;
}

// ---- Emitter and storage

void ParticleSystem::UpdateEmitterTransform(Transform& ownTransform, Matrix4x4f& matrix)
{
    // A renderer shape emits from the renderer's place, so its points follow it.
    Transform* rendererTransform = m_ShapeModule.GetRendererEmitterTransform();
    Transform& transform = rendererTransform != nullptr ? *rendererTransform : ownTransform;
    ParticleSystemState& state = *m_State;
    switch (m_Settings->scalingMode)
    {
        case kParticleScalingHierarchy:
            state.renderScale = transform.GetLossyScale();
            state.shapeScale = Vector3f(1.0f, 1.0f, 1.0f);
            matrix = transform.GetLocalToWorldMatrix();
            break;
        case kParticleScalingShape:
            state.renderScale = Vector3f(1.0f, 1.0f, 1.0f);
            state.shapeScale = transform.GetLossyScale();
            matrix.SetTR(transform.GetPosition(), transform.GetRotation());
            break;
        default:
            state.renderScale = transform.GetLocalScale();
            state.shapeScale = Vector3f(1.0f, 1.0f, 1.0f);
            matrix.SetTR(transform.GetPosition(), transform.GetRotation());
            matrix.ScaleBasis(transform.GetLocalScale());
            break;
    }
}

void ParticleSystem::OnTransformChanged(int mask)
{
    if ((mask & kParentChanged) != 0 && (mask & kFromAncestorChanged) == 0)
    {
        GameObject* gameObject = GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
        if (transform == nullptr)
            return;
        Transform* root = transform;
        ParticleSystem* rootSystem = this;
        for (Transform* parent = transform->GetParent(); parent != nullptr; parent = parent->GetParent())
        {
            GameObject* parentObject = parent->GetGameObjectPtr();
            Component* system =
                parentObject != nullptr ? parentObject->FindComponentExactClassID(kClassParticleSystem) : nullptr;
            if (system == nullptr)
                break;
            root = parent;
            rootSystem = static_cast<ParticleSystem*>(system);
        }
        CopyPlayOnAwake(*root, rootSystem->m_Settings->playOnAwake);
    }
}

void ParticleSystem::UpdateRequiredArrays()
{
    if (m_InitialModule->enabled && m_InitialModule->rotation3D)
        SetUses3DRotation();
    const bool rotation = m_RotationModule->enabled;
    const bool rotationBySpeed = m_RotationBySpeedModule->enabled;
    if (rotation || rotationBySpeed)
    {
        if (rotation && m_RotationModule->separateAxes)
            SetUses3DRotation();
        if (rotationBySpeed && m_RotationBySpeedModule->separateAxes)
            SetUses3DRotation();
        SetUsesRotationalSpeed();
    }
    const InheritVelocityModule& inherit = *m_InheritVelocityModule;
    if (inherit.enabled && inherit.m_Mode == 0 &&
        (inherit.m_Curve.minMaxState == kMinMaxCurveCurve || inherit.m_Curve.minMaxState == kMinMaxCurveRandomCurves))
        SetUsesEmitterVelocity();
}

void ParticleSystem::SetUsesAxisOfRotation()
{
    if (!m_Particles->usesAxisOfRotation)
        m_Particles->SetUsesAxisOfRotation();
    if (!m_PendingParticles.usesAxisOfRotation)
        m_PendingParticles.SetUsesAxisOfRotation();
}

void ParticleSystem::SetUsesEmitterVelocity()
{
    if (!m_Particles->usesEmitterVelocity)
        m_Particles->SetUsesEmitterVelocity();
    if (!m_PendingParticles.usesEmitterVelocity)
        m_PendingParticles.SetUsesEmitterVelocity();
}

void ParticleSystem::SetUsesRotationalSpeed()
{
    if (!m_Particles->usesRotationalSpeed)
        m_Particles->SetUsesRotationalSpeed();
    if (!m_PendingParticles.usesRotationalSpeed)
        m_PendingParticles.SetUsesRotationalSpeed();
}

void ParticleSystem::SetUses3DRotation()
{
    if (!m_Particles->uses3DRotation)
        m_Particles->SetUses3DRotation();
    if (!m_PendingParticles.uses3DRotation)
        m_PendingParticles.SetUses3DRotation();
}

void ParticleSystem::GetUVTiles(int& tilesX, int& tilesY) const
{
    if (m_UVModule->enabled)
    {
        tilesX = m_UVModule->tilesX;
        tilesY = m_UVModule->tilesY;
    }
    else
    {
        tilesX = 1;
        tilesY = 1;
    }
}

// ---- Jobs, fences and frame hooks

void ParticleSystem::SyncJobs()
{
    ParticleSystemManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    // Render jobs of a threaded device may still read the storage that
    // finishing the update changes.
    WaitForRenderFence();
    if (manager->jobsRunning)
    {
        SyncFence(manager->otherJobs);
        if (manager->frameDeltaTime == 0.0f)
            return;
        // Cleared first: a finish may emit explicitly, which syncs again.
        manager->jobsRunning = false;
        for (size_t i = 0; i < manager->systems.size(); ++i)
            manager->systems[i]->FinishUpdate();
    }
    WaitForRenderFence();
}

namespace
{
ParticleRendererHooks s_RendererHooks;
}

void SetParticleRendererHooks(const ParticleRendererHooks& hooks)
{
    s_RendererHooks = hooks;
}

const ParticleRendererHooks& GetParticleRendererHooks()
{
    return s_RendererHooks;
}

void ParticleSystem::SyncJobsForRenderers(BaseRenderer** renderers, int count, Camera& camera)
{
    SyncJobs();
    if (s_RendererHooks.prepareRenderers != nullptr)
        s_RendererHooks.prepareRenderers(renderers, count, camera);
}

bool ParticleSystem::SupportsProceduralMode() const
{
    if (!m_Settings->moveWithTransform || m_EmissionModule.m_Type == kEmissionByDistance ||
        m_ExternalForcesModule->enabled || m_ClampVelocityModule->enabled || m_RotationBySpeedModule->enabled ||
        m_CollisionModule->enabled || m_SubModule->enabled)
        return false;
    const RotationModule& rotation = *m_RotationModule;
    if (rotation.enabled && (!rotation.curve.FitsPiecewiseCubic() ||
                             (rotation.separateAxes && (!rotation.x.FitsPiecewiseCubic() || !rotation.y.FitsPiecewiseCubic()))))
        return false;
    const VelocityModule& velocity = *m_VelocityModule;
    if (velocity.enabled &&
        (!velocity.x.FitsPiecewiseCubic() || !velocity.y.FitsPiecewiseCubic() || !velocity.z.FitsPiecewiseCubic()))
        return false;
    return !m_ForceModule->enabled || m_ForceModule->CanIntegrate();
}

bool ParticleSystem::CanBeCulled() const
{
    if (s_RendererHooks.isStretched != nullptr && s_RendererHooks.isStretched(*this))
        return false;
    // The settings may have changed since the flag was taken (a new system
    // has it from construction): they must still allow the closed form.
    return m_State->supportsProcedural && !m_State->proceduralInvalid && SupportsProceduralMode();
}

void ParticleSystem::NotifyRendererOfBounds()
{
    if (s_RendererHooks.boundsChanged != nullptr)
        s_RendererHooks.boundsChanged(*this);
}

void ParticleSystem::UpdateRenderModules(const ParticleRenderModules& modules, ParticleSystemParticles& particles,
                                         ParticleRenderOutputs& outputs, size_t first, size_t count)
{
    const size_t end = first + count;
    for (size_t i = first; i < end; ++i)
    {
        outputs.colors[i] = particles.color[i];
        outputs.sizes[i] = particles.size[i];
    }
    if (modules.color->enabled)
        modules.color->Apply(particles, outputs.colors, first, end);
    if (modules.colorBySpeed->enabled)
        modules.colorBySpeed->Apply(particles, outputs.colors, first, end);
    if (modules.size->enabled)
        modules.size->Apply(particles, outputs.sizes, first, end);
    if (modules.sizeBySpeed->enabled)
        modules.sizeBySpeed->Apply(particles, outputs.sizes, first, end);
    if (outputs.frames == nullptr)
        return;
    if (modules.uv->enabled)
        modules.uv->Apply(particles, outputs.frames, first, end);
    else
        for (size_t i = first; i < end; ++i)
            outputs.frames[i] = 0.0f;
}

void ParticleSystem::RunAfterSceneLoad()
{
    UpdateAll();
    EndFrame();
}

void ParticleSystem::SetRenderFence(uint64_t fence)
{
    if (s_Manager != nullptr)
        s_Manager->pendingRenderFence = fence;
}

void ParticleSystem::WaitForRenderFence()
{
    if (s_Manager == nullptr || s_Manager->pendingRenderFence == 0)
        return;
    if (HasMainThreadGfxDevice())
        GetGfxDevice().WaitOnCPUFence(uint32_t(s_Manager->pendingRenderFence));
    s_Manager->pendingRenderFence = 0;
}
