#pragma once
// RenderManager: the one engine-wide registry of cameras. Every registered
// camera is in the on-screen or the off-screen list (off-screen: its target
// texture resolves), each in ascending depth, a camera of equal depth after
// those already listed. Lists hold instance IDs; entries that no longer
// resolve are skipped. Changes requested while a pass renders are queued and
// applied when the pass ends (removals first), so scripts that enable,
// disable or retarget cameras never disturb the walk in progress.
//
// It also keeps the camera renderables (drawn by every camera at a render
// queue position) and the behaviours that receive OnRenderObject. Main thread
// only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Behaviours/BehaviourManager.h"

class Camera;
class CullResults;
class Object;
class RenderNodeQueue;
struct RenderSurfaceBase;

// Something every camera draws at a fixed render-queue position.
class Renderable
{
public:
    virtual ~Renderable() {}
    virtual void AddAsRenderNode(RenderNodeQueue& queue, Camera& camera) = 0;
    // results: the culling the camera draws (a replacement shader in them
    // marks a replacement render).
    virtual void RenderRenderable(Camera& camera, const CullResults& results) = 0;
};

// What the passes call in the renderer scene, particles and probes; null
// entries are skipped.
struct RenderManagerHooks
{
    void (*completeParticleJobs)();
    void (*updatePendingRenderers)(bool allowDeferred);
    void (*applyPendingOcclusionData)();
    void (*applyPendingRendererRemovals)();
    void (*updateRendererSceneBounds)();
    void (*updateReflectionProbes)();
    // Runs OnRenderObject of a behaviour through the script host.
    void (*invokeOnRenderObject)(Object& behaviour);
};

VELMO_SERVICE_RECORD(RenderManagerHooks,
                     VELMO_SLOT(RenderManagerHooks, completeParticleJobs, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, updatePendingRenderers, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, applyPendingOcclusionData, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, applyPendingRendererRemovals, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, updateRendererSceneBounds, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, updateReflectionProbes, kSlotEngine),
                     VELMO_SLOT(RenderManagerHooks, invokeOnRenderObject, kSlotEngine));

class RenderManager
{
public:
    RenderManager();
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // --- The camera lists (both queue while a pass renders).
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    // Every camera with a target texture in depth order, then the probes.
    void RenderOffscreenCameras();
    // The on-screen cameras of the display in depth order.
    void RenderCameras(int display);
    bool IsRendering() const { return m_Rendering; }

    // The camera being rendered or rendered last; null when none or destroyed.
    Camera* GetCurrentCamera() const;
    InstanceID GetCurrentCameraID() const { return m_CurrentCamera; }
    void SetCurrentCamera(InstanceID camera) { m_CurrentCamera = camera; }

    typedef dynamic_array<InstanceID, kMemRenderer> CameraList;
    const CameraList& GetOnscreenCameras() const { return m_Onscreen; }
    const CameraList& GetOffscreenCameras() const { return m_Offscreen; }
    // On-screen then off-screen, resolving entries only.
    void GetAllCameras(dynamic_array<Camera*, kMemRenderer>& out) const;

    // --- Camera renderables, in queue order (equal queues keep insertion order).
    void AddCameraRenderable(Renderable* renderable, int32_t queue);
    void RemoveCameraRenderable(Renderable* renderable);
    struct RenderableEntry
    {
        int32_t queue;
        Renderable* renderable;
    };
    const dynamic_array<RenderableEntry, kMemRenderer>& GetCameraRenderables() const { return m_Renderables; }

    // --- OnRenderObject behaviours, linked by the behaviour's own list node
    // (the owner unlinks it before it goes).
    void AddOnRenderObject(BehaviourListNode& node);
    static void RemoveOnRenderObject(BehaviourListNode& node);
    // Calls each listed behaviour once; one linked during the walk waits for
    // the next call, one unlinked before its turn is skipped.
    void InvokeOnRenderObjectCallbacks();

    // --- Notifications.
    // The drawing surface changed size: implicit aspects follow it.
    void ResetCameraAspects();
    void OnRenderTextureReleased(RenderSurfaceBase* surface, Object* renderTexture);
    void UpdateAllRenderers();
    // Frames that are not rendered drop the one-frame renderers instead.
    void ClearIntermediateRenderers();

private:
    // Only the cameras' one-frame renderers.
    void ClearCamerasIntermediateRenderers();
    void ApplyPendingChanges();
    void RenderCamera(Camera& camera);

    InstanceID m_CurrentCamera = 0;
    CameraList m_Onscreen;
    CameraList m_Offscreen;
    CameraList m_PendingAdditions;
    CameraList m_PendingRemovals;
    bool m_Rendering = false;
    dynamic_array<RenderableEntry, kMemRenderer> m_Renderables;
    BehaviourListNode m_OnRenderObjectHead; // circular; empty when it points to itself
};

void InitializeRenderManager();
void CleanupRenderManager();
bool HasRenderManager();
RenderManager& GetRenderManager();
// The same manager, for the platform layer.
void SetRenderManagerHooks(const RenderManagerHooks* hooks); // null: none
const RenderManagerHooks& GetRenderManagerHooks();
