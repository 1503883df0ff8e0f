/*
 * Keeps the cameras sorted by depth in two lists and walks them to cull and render, one pass for
 * cameras with a target texture and one per display. The lists hold instance IDs that are resolved
 * again at each use, so a camera destroyed meanwhile resolves to null and is passed over. While a
 * pass runs, m_Rendering diverts additions and removals into pending lists, and the end of the
 * pass replays them through the same two methods. Calls into other systems go through the gHooks
 * table, whose entries may be null. One global manager, created on demand, serves all callers.
 */
#include "Runtime/Camera/RenderManager.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
RenderManager* gRenderManager = nullptr;
// Zero-initialised, so until a table is installed all hooks are null and the calls through them do
// nothing.
RenderManagerHooks gHooks = {};

// ID 0 stands for no camera and gives null without a lookup.
Camera* ResolveCamera(InstanceID id)
{
    return id != 0 ? ObjectCast<Camera>(DereferenceInstanceID(id)) : nullptr;
}

void RemoveAll(RenderManager::CameraList& list, InstanceID id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool Contains(const RenderManager::CameraList& list, InstanceID id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

template<class Function>
void Call(Function function)
{
    if (function != nullptr)
        function();
}

void StaticCleanup(void*)
{
    CleanupRenderManager();
}

// The comma expression exists for its side effect: initialising this constant registers
// StaticCleanup, and the stored value is just 0.
const int g_RenderManagerCleanupRegistered = (RegisterStaticInitCleanup(nullptr, &StaticCleanup, 0), 0);
}

RenderManager::RenderManager()
{
    // An empty list is a head linked to itself, which lets linking a node go without null checks.
    m_OnRenderObjectHead.previous = m_OnRenderObjectHead.next = &m_OnRenderObjectHead;
}

RenderManager::~RenderManager()
{
    // Behaviours still linked keep pointers into the head: unlink them.
    while (m_OnRenderObjectHead.next != &m_OnRenderObjectHead)
        RemoveOnRenderObject(*m_OnRenderObjectHead.next);
}

void RenderManager::AddCamera(Camera* camera)
{
    const InstanceID id = camera != nullptr ? camera->GetInstanceID() : 0;
    if (m_Rendering)
    {
        // The latest request wins. Each method takes the ID out of the opposite queue, so an ID is
        // never pending in both: remove then add within one pass leaves only the addition.
        RemoveAll(m_PendingRemovals, id);
        if (!Contains(m_PendingAdditions, id))
            m_PendingAdditions.push_back(id);
        return;
    }
    // Taking the ID out of all four lists first makes a repeated call a move: a camera whose depth
    // or target changed is placed afresh and never listed twice.
    RemoveAll(m_PendingAdditions, id);
    RemoveAll(m_PendingRemovals, id);
    RemoveAll(m_Onscreen, id);
    RemoveAll(m_Offscreen, id);
    if (camera == nullptr)
        return;
    // Explicit target buffers without a target texture still draw on screen.
    CameraList& list = camera->GetTargetTexture() != nullptr ? m_Offscreen : m_Onscreen;
    const float depth = camera->GetDepth();
    // Finds the first entry with a strictly greater depth. With depths 0, 1, 1, 2, a new camera of
    // depth 1 goes to index 3, after its equals. Entries that no longer resolve are stepped over.
    auto position = std::find_if(list.begin(), list.end(), [depth](InstanceID entry) {
        const Camera* listed = ResolveCamera(entry);
        return listed != nullptr && listed->GetDepth() > depth;
    });
    list.insert(position, id);
}

void RenderManager::RemoveCamera(Camera* camera)
{
    const InstanceID id = camera != nullptr ? camera->GetInstanceID() : 0;
    RemoveAll(m_PendingAdditions, id);
    RemoveAll(m_PendingRemovals, id);
    // During a pass the lists stay as they are, because the render loops index into them; the ID
    // leaves when the pass ends.
    if (m_Rendering)
        m_PendingRemovals.push_back(id);
    else
    {
        RemoveAll(m_Onscreen, id);
        RemoveAll(m_Offscreen, id);
    }
    if (camera != nullptr && ResolveCamera(m_CurrentCamera) == camera)
        m_CurrentCamera = m_Onscreen.empty() ? 0 : m_Onscreen.front();
}

void RenderManager::RenderCamera(Camera& camera)
{
    CullResults results;
    if (!camera.GetEnabled())
        return;
    camera.Cull(results);
    // A pre-cull script may have switched the camera off.
    if (camera.GetEnabled())
        camera.Render(results, GetShaderPassContext(), 2);
}

void RenderManager::RenderOffscreenCameras()
{
    m_Rendering = true;
    // Indexing: entries queued while rendering never change the lists.
    for (size_t i = 0; i < m_Offscreen.size(); ++i)
    {
        Camera* camera = ResolveCamera(m_Offscreen[i]);
        // An entry that no longer resolves resets the current camera to 0, so no stale ID is left
        // behind.
        m_CurrentCamera = camera != nullptr ? m_Offscreen[i] : 0;
        if (camera != nullptr)
            RenderCamera(*camera);
    }
    // Before rendering ends, so list changes made by probe renders wait too.
    Call(gHooks.updateReflectionProbes);
    // The flag must drop before the pending changes are applied; otherwise AddCamera and
    // RemoveCamera would queue them again instead of editing the lists.
    m_Rendering = false;
    ApplyPendingChanges();
}

void RenderManager::RenderCameras(int display)
{
    m_Rendering = true;
    const CameraDisplayServices& displays = GetCameraDisplayServices();
    // Without a display service only display 0 counts as active.
    const bool displayActive = displays.isDisplayActive != nullptr ? displays.isDisplayActive(display) : display == 0;
    for (size_t i = 0; i < m_Onscreen.size(); ++i)
    {
        Camera* camera = ResolveCamera(m_Onscreen[i]);
        if (camera == nullptr || camera->GetTargetDisplay() != display || !displayActive)
            continue;
        Call(gHooks.applyPendingOcclusionData);
        m_CurrentCamera = m_Onscreen[i];
        // A disabled stereo camera takes the other branch, where RenderCamera returns without
        // drawing.
        if (camera->GetEnabled() && camera->IsStereoEnabled())
        {
            // Culls and renders each eye itself.
            CullResults results;
            camera->StereoRender(results, GetShaderPassContext(), 2);
        }
        else
            RenderCamera(*camera);
        Call(gHooks.applyPendingRendererRemovals);
    }
    m_Rendering = false;
    ApplyPendingChanges();
}

void RenderManager::ApplyPendingChanges()
{
    CameraList removals;
    // Swapped into a local because RemoveCamera edits m_PendingRemovals, which would upset a loop
    // over the member. The additions below are swapped for the same reason.
    removals.swap(m_PendingRemovals);
    for (InstanceID id : removals)
    {
        // A destroyed camera is only taken off the lists.
        if (Camera* camera = ResolveCamera(id))
            RemoveCamera(camera);
        else
        {
            RemoveAll(m_Onscreen, id);
            RemoveAll(m_Offscreen, id);
        }
    }
    CameraList additions;
    additions.swap(m_PendingAdditions);
    for (InstanceID id : additions)
    {
        // A camera destroyed since it was queued is dropped here.
        if (Camera* camera = ResolveCamera(id))
            AddCamera(camera);
    }
}

Camera* RenderManager::GetCurrentCamera() const
{
    return ResolveCamera(m_CurrentCamera);
}

void RenderManager::GetAllCameras(dynamic_array<Camera*, kMemRenderer>& out) const
{
    out.clear();
    for (const CameraList* list : {&m_Onscreen, &m_Offscreen})
    {
        for (InstanceID id : *list)
        {
            if (Camera* camera = ResolveCamera(id))
                out.push_back(camera);
        }
    }
}

void RenderManager::AddCameraRenderable(Renderable* renderable, int32_t queue)
{
    // upper_bound gives the slot after equal queues: adding 2000 to 1000, 2000, 3000 inserts at
    // index 2.
    auto position = std::upper_bound(m_Renderables.begin(), m_Renderables.end(), queue,
                                     [](int32_t value, const RenderableEntry& entry) { return value < entry.queue; });
    m_Renderables.insert(position, RenderableEntry{queue, renderable});
}

void RenderManager::RemoveCameraRenderable(Renderable* renderable)
{
    // Drops every entry of this renderable, whatever its queue.
    m_Renderables.erase(std::remove_if(m_Renderables.begin(), m_Renderables.end(),
                                       [renderable](const RenderableEntry& entry) { return entry.renderable == renderable; }),
                        m_Renderables.end());
}

void RenderManager::AddOnRenderObject(BehaviourListNode& node)
{
    // Unlinking first means a node that is already listed moves to the tail.
    node.Unlink();
    node.previous = m_OnRenderObjectHead.previous;
    node.next = &m_OnRenderObjectHead;
    // The old tail is reached through the head's previous link, so this must come before that link
    // is overwritten.
    m_OnRenderObjectHead.previous->next = &node;
    m_OnRenderObjectHead.previous = &node;
}

void RenderManager::RemoveOnRenderObject(BehaviourListNode& node)
{
    node.Unlink();
}

void RenderManager::InvokeOnRenderObjectCallbacks()
{
    // The whole list moves aside; each node goes back before its call, so
    // nodes unlinked meanwhile simply leave the local list.
    BehaviourListNode local;
    // Without this return, the splice below would link the head itself into the local list and the
    // loop would treat it as a behaviour's node.
    if (m_OnRenderObjectHead.next == &m_OnRenderObjectHead)
        return;
    local.next = m_OnRenderObjectHead.next;
    local.previous = m_OnRenderObjectHead.previous;
    local.next->previous = &local;
    local.previous->next = &local;
    m_OnRenderObjectHead.previous = m_OnRenderObjectHead.next = &m_OnRenderObjectHead;
    // Takes the first node until none is left. With A, B, C listed, if A's callback unlinks B, the
    // next turn finds C. The node is not touched after its callback, which may therefore unlink
    // it.
    while (local.next != &local)
    {
        BehaviourListNode& node = *local.next;
        RemoveOnRenderObject(node);
        AddOnRenderObject(node);
        if (gHooks.invokeOnRenderObject != nullptr && node.behaviour != nullptr)
            gHooks.invokeOnRenderObject(*node.behaviour);
    }
}

void RenderManager::ResetCameraAspects()
{
    for (InstanceID id : m_Onscreen)
    {
        if (Camera* camera = ResolveCamera(id))
            camera->ResetAspectIfAutomatic();
    }
}

void RenderManager::OnRenderTextureReleased(RenderSurfaceBase* surface, Object* renderTexture)
{
    // Copied: a camera that drops its target moves to the on-screen list.
    const CameraList offscreen = m_Offscreen;
    for (InstanceID id : offscreen)
    {
        if (Camera* camera = ResolveCamera(id))
            camera->CheckReleasedRenderTexture(surface, renderTexture);
    }
}

void RenderManager::UpdateAllRenderers()
{
    Call(gHooks.completeParticleJobs);
    // Tested by hand because Call only takes functions without arguments.
    if (gHooks.updatePendingRenderers != nullptr)
        gHooks.updatePendingRenderers(true);
}

void RenderManager::ClearIntermediateRenderers()
{
    Call(gHooks.updateRendererSceneBounds);
    ClearCamerasIntermediateRenderers();
}

void RenderManager::ClearCamerasIntermediateRenderers()
{
    for (const CameraList* list : {&m_Offscreen, &m_Onscreen})
    {
        for (InstanceID id : *list)
        {
            if (Camera* camera = ResolveCamera(id))
                camera->ClearIntermediateRenderers();
        }
    }
}

void InitializeRenderManager()
{
    if (gRenderManager == nullptr)
        gRenderManager = VELMO_NEW(RenderManager, kMemRenderer)();
}

void CleanupRenderManager()
{
    VELMO_DELETE(gRenderManager, kMemRenderer);
    // Back to null, so a later GetRenderManager builds a new manager rather than returning a
    // deleted one.
    gRenderManager = nullptr;
}

// Lets callers test for the manager without creating it, as GetRenderManager would.
bool HasRenderManager()
{
    return gRenderManager != nullptr;
}

RenderManager& GetRenderManager()
{
    // Made on first use as well, so cameras awoken before start-up finished
    // (tools, tests) have a registry.
    if (gRenderManager == nullptr)
        InitializeRenderManager();
    return *gRenderManager;
}

const RenderManagerHooks& GetRenderManagerHooks()
{
    return gHooks;
}

void SetRenderManagerHooks(const RenderManagerHooks* hooks)
{
    // The table is copied, so the caller's record need not outlive this call. Null resets every
    // hook.
    gHooks = hooks != nullptr ? *hooks : RenderManagerHooks{};
}
