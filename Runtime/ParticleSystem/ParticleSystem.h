#pragma once
// ParticleSystem (class 198): the component that owns one particle effect:
// its main settings, seventeen modules, particles and run-time state. It does
// not simulate by itself: the process-wide ParticleSystemManager lists the
// systems that need simulation and the frame hooks update them.
//
// Main thread, except that render jobs hold references to the live particle
// storage (and the render-time modules) on worker threads; the last holder
// frees them. Operations that touch particles from outside the frame hooks
// run ParticleSystem::SyncJobs first.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"

class BaseRenderer;
class Camera;
class InitialModule;
class Transform;
struct ParticleSystemMainSettings;
struct ParticleSystemState;
struct SubEmission;
struct SubEmitterInfo;

// The modules a render job may still read after the system is gone; freed
// together with the live storage by its last holder.
struct ParticleRenderModules
{
    InitialModule* initial;
    SizeModule* size;
    RotationModule* rotation;
    ColorModule* color;
    UVModule* uv;
    SizeBySpeedModule* sizeBySpeed;
    RotationBySpeedModule* rotationBySpeed;
    ColorBySpeedModule* colorBySpeed;
};

// The per-particle values a renderer draws with, filled by the render-time
// modules: colour (bytes r, g, b, a), size and, when the sheet animation is
// on, the sheet frame (null otherwise).
struct ParticleRenderOutputs
{
    uint32_t* colors;
    float* sizes;
    float* frames;
};

// What the particle renderer (a module above this one) installs at its class
// registration: its preparation for the cameras' after-culling list, and the
// hand-over of a system's bounds after each update. Null entries do nothing.
struct ParticleRendererHooks
{
    void (*prepareRenderers)(BaseRenderer** renderers, int count, Camera& camera) = nullptr;
    void (*boundsChanged)(ParticleSystem& system) = nullptr;
    // True when the system's renderer draws stretched billboards.
    bool (*isStretched)(const ParticleSystem& system) = nullptr;
};
VELMO_SERVICE_RECORD(ParticleRendererHooks,
                     VELMO_SLOT(ParticleRendererHooks, prepareRenderers, kSlotEngine),
                     VELMO_SLOT(ParticleRendererHooks, boundsChanged, kSlotEngine),
                     VELMO_SLOT(ParticleRendererHooks, isStretched, kSlotEngine));
void SetParticleRendererHooks(const ParticleRendererHooks& hooks);
const ParticleRendererHooks& GetParticleRendererHooks();

class ParticleSystem : public Component
{
    VELMO_OBJECT_CLASS(ParticleSystem, Component, kClassParticleSystem, false);

public:
    explicit ParticleSystem(MemoryLabel label);
    ~ParticleSystem() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void Deactivate(DeactivateMode mode) override;
    uint32_t GetNotificationMask() override;

    // ---- Playback (main thread)
    void Play(bool allowPrewarm = true);
    void Stop();
    bool IsPlaying() const;
    void Clear(bool updateBounds, bool keepPlaying);
    // Emitting and listed, without a restart (an active game object only).
    void StartPlaying();

    // ---- The manager's list
    void AddToManager();
    void RemoveFromManager();
    int GetManagerIndex() const { return m_ManagerIndex; }
    // The expected largest particle count: start lifetime times rate plus
    // the bursts that can be alive together, at most 50000.
    size_t EstimateMaxParticles();

    // ---- Emitter and storage
    // The emitter matrix for the scaling mode; fills the state's scales.
    void UpdateEmitterTransform(Transform& transform, Matrix4x4f& matrix);
    // mask: the transform change bits of "OnTransformChanged".
    void OnTransformChanged(int mask);
    void UpdateRequiredArrays();
    void SetUsesAxisOfRotation();
    void SetUsesEmitterVelocity();
    void SetUsesRotationalSpeed();
    void SetUses3DRotation();
    void GetUVTiles(int& tilesX, int& tilesY) const;
    size_t GetParticleCount() const { return m_Particles->GetParticleCount(); }
    ParticleSystemParticles& GetParticles() { return *m_Particles; }
    ParticleSystemParticles& GetPendingParticles() { return m_PendingParticles; }

    // A render job's reference to the live storage; released on any thread.
    ParticleSystemParticles* RetainParticlesForRender();
    static void ReleaseParticles(ParticleSystemParticles* particles);

    // Adds the renderer (class 199) when the game object has none and the
    // class is registered; an error text from adding is logged.
    void EnsureRenderer();

    // ---- Rendering
    // Copies colours and sizes of the particles [first, first + count) into
    // the outputs and runs the enabled render-time modules over them in the
    // order Color, ColorBySpeed, Size, SizeBySpeed, sheet animation (frames
    // zero when it is off and the outputs have frames). Any thread.
    static void UpdateRenderModules(const ParticleRenderModules& modules, ParticleSystemParticles& particles,
                                    ParticleRenderOutputs& outputs, size_t first, size_t count);

    // ---- Jobs and fences (main thread)
    static void SyncJobs();
    // The prepare list of renderer type 8: jobs finish before a camera draws.
    static void SyncJobsForRenderers(BaseRenderer** renderers, int count, Camera& camera);
    static void SetRenderFence(uint64_t fence);
    // Hands the bounds of the last update to the renderer (its hook).
    void NotifyRendererOfBounds();
    static void WaitForRenderFence();

    // ---- Frame hooks
    static void UpdateAll();
    static void EndFrame();
    // Hands each world-collision system its share of the frame's raycasts.
    static void PlanCollisionBudget();
    bool NeedsWorldCollision() const;

    // ---- Simulation
    // The length of one simulation step for a frame of dt seconds.
    static float GetSimulationStep(bool fixedStep, float dt);
    static void ConsumeStartDelay(float& delay, float& accumulated);
    // Main thread, before Update.
    void PrepareForUpdate(bool fixedStep, float dt);
    // One frame of simulation; runs in the system's job (touches only this system).
    void Update(ParticleSystemParticles& particles, bool fixedStep, bool replay, int64_t raycastBudget, float dt);
    // Main thread, after Update.
    void FinishUpdate();
    // Prepare, update and finish in place on the calling thread.
    void SimulateStep(bool fixedStep, bool replay, int64_t raycastBudget, float t);
    void StepSimulation(ParticleSystemParticles& particles, size_t from, bool replay, float step);
    // The total count due between t0 and t1; rateCount gets the rate's share.
    uint64_t CalculateEmissionForSystem(uint64_t& rateCount, const Vector3f& emitterVelocity, float t0, float t1,
                                        float dt);
    void EmitParticles(ParticleSystemParticles& storage, uint64_t rateCount, uint64_t count, float time, float dt,
                       float extraSteps);
    // Grows the storage by up to n within maxNumParticles; the first new index.
    size_t ReserveParticles(ParticleSystemParticles& storage, size_t n);
    void SpawnParticles(ParticleSystemParticles& storage, const Matrix4x4f& matrix, size_t first, float dt,
                        float time, float extraSteps, uint64_t rateCount);
    void ApplyStartSpeedAndInheritVelocity(ParticleSystemParticles& storage, size_t first, bool applySpeed,
                                           float time);
    void UpdateParticles(ParticleSystemParticles& storage, size_t from, float dt);
    void UpdateVelocityModules(ParticleSystemParticles& storage, size_t from, size_t to, float dt);
    void AdvanceAgeAndPosition(ParticleSystemParticles& storage, size_t from, float dt);
    void UpdateCollisionAndSubEmitters(ParticleSystemParticles& storage, size_t from, float dt);
    // The Collision module's pass over particles [from, count) just moved by dt.
    void UpdateCollision(ParticleSystemParticles& storage, size_t from, float dt);
    // Main thread, after the jobs: "OnParticleCollision" once per receiver.
    void SendCollisionMessages();
    // Removes particle index (the last one moves in) and lowers count; the
    // caller resizes the storage to count afterwards.
    void KillParticle(ParticleSystemParticles& storage, size_t index, size_t& count);
    void ApplyPendingParticles();
    void UpdateBounds(const ParticleSystemParticles& storage);
    // The box the settings allow, for systems that may be culled.
    void PredictBounds(Vector3f& boxMin, Vector3f& boxMax);
    // ---- Explicit emission (main thread, jobs finished)
    // count particles at the current emitter pose, without pre-ageing.
    void Emit(int count);
    // count particles from params, the Initial and Shape modules filling
    // what the params leave unset; cut to the room below maxNumParticles.
    void EmitWithParams(const ParticleEmitParams& params, int64_t count);

    // ---- Sub-emitters
    // Fills the frame's infos of the live sub-emitters; their number.
    int BuildSubEmitterInfos();
    // An upper estimate of this frame's emissions (sizes the trigger queue).
    size_t EstimateEmissionCount(bool fixedStep, float dt);
    // Main thread, after the jobs: emits the queued triggers.
    void ProcessSubEmissions();
    // Emits one trigger's particles into this system (toPending: into the
    // pending storage, for a parent simulated on the main thread).
    void EmitSubEmission(const SubEmission& record, bool toPending);
    // Counts the trigger's particles and queues it (in a job) or emits it at
    // once; the number of particles, 0 when none.
    int TriggerSubEmitter(float& interval, float& accumulator, SubEmitterInfo& info,
                          const ParticleSystemParticles& ps, int kind, int index, size_t particle, float t, float dt,
                          float cycleLength);

    float GetFrameDeltaTime() const { return m_FrameDeltaTime; }
    int64_t GetRaycastBudget() const { return m_RaycastBudget; }
    // Run when a scene load completes: both hooks, so new systems start at once.
    static void RunAfterSceneLoad();

    // ---- Accessors
    ParticleSystemMainSettings& GetMainSettings() { return *m_Settings; }
    ParticleSystemState& GetState() { return *m_State; }
    InitialModule& GetInitialModule() { return *m_InitialModule; }
    EmissionModule& GetEmissionModule() { return m_EmissionModule; }
    ShapeModule& GetShapeModule() { return m_ShapeModule; }
    SizeModule& GetSizeModule() { return *m_SizeModule; }
    RotationModule& GetRotationModule() { return *m_RotationModule; }
    ColorModule& GetColorModule() { return *m_ColorModule; }
    UVModule& GetUVModule() { return *m_UVModule; }
    VelocityModule& GetVelocityModule() { return *m_VelocityModule; }
    InheritVelocityModule& GetInheritVelocityModule() { return *m_InheritVelocityModule; }
    ForceModule& GetForceModule() { return *m_ForceModule; }
    ExternalForcesModule& GetExternalForcesModule() { return *m_ExternalForcesModule; }
    ClampVelocityModule& GetClampVelocityModule() { return *m_ClampVelocityModule; }
    SizeBySpeedModule& GetSizeBySpeedModule() { return *m_SizeBySpeedModule; }
    RotationBySpeedModule& GetRotationBySpeedModule() { return *m_RotationBySpeedModule; }
    ColorBySpeedModule& GetColorBySpeedModule() { return *m_ColorBySpeedModule; }
    CollisionModule& GetCollisionModule() { return *m_CollisionModule; }
    SubModule& GetSubModule() { return *m_SubModule; }

    // ---- Prewarm, culling and replay
    // Motion in closed form: local simulation, no module that needs steps.
    bool SupportsProceduralMode() const;
    // Not stretched, procedural and not invalidated since the last restart.
    bool CanBeCulled() const;
    // t seconds at once on the calling thread, from a restart (with the
    // prewarm's shortening) or from where the system is; leaves it paused.
    void Simulate(bool restart, float t);
    void Prewarm();
    // The stretch to simulate for t seconds (s) and the skipped emission; false
    // when nothing can be alive at t or the times lose their precision.
    bool ComputePrewarmTime(float& s, float t);
    // The longest chain of sub-emitter lifetimes after lifetime seconds.
    float LongestSubEmitterLifetime(float lifetime);
    void EnterCulledMode();
    // The renderer's visibility notifications.
    void RendererBecameInvisible();
    void LeaveCulledMode();
    // A replayed step's emission, in place of spawning.
    void RecordEmission(uint64_t rateCount, uint64_t count, float time, float dt);
    // Rebuilds the particles analytically from the remembered emissions.
    void ReplayEmissions(ParticleSystemParticles& storage);

    // Runs the modules' and settings' consistency checks (after transfers).
    void CheckModulesConsistency();

private:
    float LongestSubEmitterLifetimeFrom(float lifetime, dynamic_array<const ParticleSystem*, kMemTempAlloc>& visited);
    void ResolveCollisionCandidates(ParticleSystemParticles& storage, size_t from, float dt, void* candidates,
                                    bool world);
    bool IsActiveGameObject() const;
    float DrawStartDelay();
    void ResetModulesToDefaults();

    ParticleSystemParticles* m_Particles;
    ParticleSystemParticles m_PendingParticles;
    ParticleSystemMainSettings* m_Settings;
    ParticleSystemState* m_State;
    InitialModule* m_InitialModule;
    ShapeModule m_ShapeModule;
    EmissionModule m_EmissionModule;
    SizeModule* m_SizeModule;
    RotationModule* m_RotationModule;
    ColorModule* m_ColorModule;
    UVModule* m_UVModule;
    VelocityModule* m_VelocityModule;
    InheritVelocityModule* m_InheritVelocityModule;
    ForceModule* m_ForceModule;
    ExternalForcesModule* m_ExternalForcesModule;
    ClampVelocityModule* m_ClampVelocityModule;
    SizeBySpeedModule* m_SizeBySpeedModule;
    RotationBySpeedModule* m_RotationBySpeedModule;
    ColorBySpeedModule* m_ColorBySpeedModule;
    CollisionModule* m_CollisionModule;
    SubModule* m_SubModule;
    float m_FrameDeltaTime = 1.0f;
    int m_LastCollisionQuality = 0;
    int m_CollisionFrameInterval = 0;
    int m_CollisionFrameCountdown = 0;
    int64_t m_RaycastBudget = 0;
    int m_ManagerIndex = -1;
};

// The process-wide list of systems to simulate; created by class 198's
// initialiser and destroyed by its clean-up. Main thread.
struct ParticleSystemManager
{
    dynamic_array<ParticleSystem*, kMemParticles> systems;
    JobFence collisionJobs;
    JobFence otherJobs;
    uint64_t pendingRenderFence = 0;
    bool jobsRunning = false;
    // The delta time of the frame whose jobs run; 0 leaves them unfinished.
    float frameDeltaTime = 0.0f;
    // Set by the player each frame: the fixed step and the quality level's
    // raycast budget for world collision.
    float fixedDeltaTime = 0.02f;
    int particleRaycastBudget = 4;
    // The engine's current time (culling measures the time spent culled).
    double currentTime = 0.0;
    // The job entries of the running frame (alive until the jobs finish).
    dynamic_array<JobFuncAndData, kMemParticles> collisionJobList;
    dynamic_array<JobFuncAndData, kMemParticles> otherJobList;
    dynamic_array<ParticleSystem*, kMemParticles> budgetList;

    ParticleSystemManager();
    ~ParticleSystemManager();

    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();
};

// Null before class 198 is initialised and after its clean-up.
ParticleSystemManager* GetParticleSystemManager();

// Registers class 198's initialiser and clean-up (the engine's class list).
void RegisterParticleSystemClassCallbacks();
