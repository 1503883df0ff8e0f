/*
 * Keeps the list of canvases and the set of changed renderers of each, and drives the canvas work
 * of a frame from them: fitting rects, placing camera canvases, updating batches, submitting and
 * drawing. The frame step functions forward to one manager held in g_Manager and do nothing while
 * it is null. Batching is reached through the service table filled in InitializeCanvasManager, and
 * the Canvas drawing methods at the end read its results. Jobs may still be working on batch data,
 * so Sync comes before reading it.
 */
#include "Runtime/UI/CanvasManagerImpl.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UI/ActiveInHierarchy.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasRenderer.h"

namespace UI
{
namespace
{
// Set only when InitializeCanvasManager installed its own manager. It stays null if another one
// was installed already, and the frame steps then do nothing.
CanvasManagerImpl* g_Manager = nullptr;
ScriptingMethod* g_SendWillRenderCanvases = nullptr;
bool g_ScriptingCallbacksRegistered = false;

void LookUpWillRenderMethod()
{
    // Silent: the player may run without the script class.
    g_SendWillRenderCanvases = TryFindManagedMethod("VelmoEngine.dll", "VelmoEngine", "Canvas", "SendWillRenderCanvases");
}

void ForgetWillRenderMethod()
{
    g_SendWillRenderCanvases = nullptr;
}

void HookCameraRender(Camera& camera)
{
    if (g_Manager != nullptr)
        g_Manager->AddCanvasesForCamera(camera);
}

void OnGraphicsDeviceEvent(int eventKind, int)
{
    if (eventKind == 1)
        ReleaseAllCanvasGraphicsResources();
}

// ---- Batch services ----------------------------------------------------------------

void ReleaseBatches(Canvas& canvas)
{
    canvas.GetBatchData().Release();
}

void BuildBatches(Canvas& canvas)
{
    CanvasRenderData& data = canvas.GetRenderData();
    const float alpha = canvas.GetInheritedAlpha();
    CanvasBatchData& batches = canvas.GetBatchData();
    batches.Sync();
    // An invisible canvas is still passed to Build, with a count of 0, because skipping the call
    // would keep the batches of its last visible state. Example: 12 entries give a count of 12 at
    // alpha 0.2 and 0 at alpha 0.
    const int count = alpha > 0.0f ? int(data.GetEntries().size()) : 0;
    batches.Build(count, data.GetEntries().data(), data.vertexTotal, data.indexTotal, canvas.GetBatchSettings(), alpha);
}

bool GetBatchBounds(Canvas& canvas, float outMin[3], float outMax[3])
{
    CanvasBatchData& batches = canvas.GetBatchData();
    batches.Sync();
    const MinMaxAABB& bounds = batches.GetBounds();
    if (!bounds.IsValid())
        return false;
    for (int i = 0; i < 3; ++i)
    {
        outMin[i] = bounds.m_Min[i];
        outMax[i] = bounds.m_Max[i];
    }
    return true;
}

// Mode 0 by sorting order, mode 1 farther first, mode 2 all equal.
bool ComesBefore(Canvas* a, Canvas* b)
{
    // Only the mode of a is looked at, so both canvases must share one; SortCanvases sees to that
    // by sorting each mode on its own.
    const int mode = a->GetRenderMode();
    if (mode == kRenderModeOverlay)
        return a->GetSortingOrder() < b->GetSortingOrder();
    if (mode == kRenderModeCamera)
        return a->GetRootCanvas()->GetPlaneDistance() > b->GetRootCanvas()->GetPlaneDistance();
    return false;
}

void MarkTree(Canvas& canvas)
{
    canvas.SetCanvasFlags(kCanvasRenderDataDirty);
    for (Canvas* nested : canvas.GetNestedCanvases())
        MarkTree(*nested);
}
}

// ---- Frame steps -------------------------------------------------------------------

void QueueWorldSpaceCanvases()
{
    if (g_Manager != nullptr)
        g_Manager->AddWorldSpaceCanvases();
}
void QueueCameraSpaceCanvases()
{
    if (g_Manager != nullptr)
        g_Manager->AddCameraSpaceCanvases();
}
void RenderOverlayCanvases(int display)
{
    if (g_Manager != nullptr)
        g_Manager->RenderOverlays(display);
}
void FitCanvasesToScreens()
{
    if (g_Manager != nullptr)
        g_Manager->UpdateCanvasRects();
}
void PlaceCameraSpaceCanvases()
{
    if (g_Manager != nullptr)
        g_Manager->PlaceCameraCanvases();
}
void WillRenderCanvases()
{
    if (g_Manager != nullptr)
        g_Manager->WillRenderCanvases();
}

CanvasManagerImpl* GetCanvasManagerImpl()
{
    return g_Manager;
}

void SetGUIZTestMode(float mode)
{
    static int32_t name = -1;
    if (name == -1)
        name = FastPropertyName::IndexOf("velmo_GUIZTestMode");
    GetShaderPassContext().properties.SetFloat(name, false, mode);
}

void ReleaseAllCanvasGraphicsResources()
{
    // Searches by class and not through the manager's list, so nested canvases release their
    // resources too, and it works while no manager is installed.
    dynamic_array<Object*> canvases;
    FindObjectsOfClassID(kClassCanvas, canvases, false);
    for (Object* object : canvases)
        static_cast<Canvas*>(object)->ReleaseGraphicsResources();
}

void InitializeCanvasManager()
{
    CanvasBatchServices& services = GetCanvasBatchServices();
    services.releaseBatches = &ReleaseBatches;
    services.buildBatches = &BuildBatches;
    services.getBatchBounds = &GetBatchBounds;
    if (g_Manager == nullptr && GetCanvasManagerPtr() == nullptr)
    {
        g_Manager = new CanvasManagerImpl();
        SetCanvasManager(g_Manager);
    }
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    // Unregistering first keeps a single registration when this function runs again, so an event
    // is not handled twice.
    events.graphicsDeviceEvent.Unregister(&OnGraphicsDeviceEvent);
    events.graphicsDeviceEvent.Register(&OnGraphicsDeviceEvent);
    events.cameraRender.Unregister(&HookCameraRender);
    events.cameraRender.Register(&HookCameraRender);
    if (!g_ScriptingCallbacksRegistered)
    {
        RegisterScriptingClassCallbacks(&LookUpWillRenderMethod, &ForgetWillRenderMethod);
        g_ScriptingCallbacksRegistered = true;
        LookUpWillRenderMethod();
    }
}

void CleanupCanvasManager()
{
    // The hooks go first and the installed pointer is cleared before the delete, so neither an
    // event nor a component can reach the manager once it is gone. A manager installed by other
    // code stays in place.
    GetGlobalEventCallbacks().graphicsDeviceEvent.Unregister(&OnGraphicsDeviceEvent);
    GetGlobalEventCallbacks().cameraRender.Unregister(&HookCameraRender);
    if (g_Manager != nullptr)
    {
        if (GetCanvasManagerPtr() == g_Manager)
            SetCanvasManager(nullptr);
        delete g_Manager;
        g_Manager = nullptr;
    }
}

// ---- List and dirty sets ----------------------------------------------------------

void CanvasManagerImpl::AddCanvas(Canvas& canvas)
{
    // A canvas is listed at most once. Adding it again does not move it, even if its order
    // changed; that takes SortCanvases.
    if (std::find(m_Canvases.begin(), m_Canvases.end(), &canvas) != m_Canvases.end())
        return;
    if (canvas.GetRenderMode() != kRenderModeOverlay)
    {
        m_Canvases.push_back(&canvas);
        return;
    }
    const int order = canvas.GetSortingOrder();
    // Goes in front of the first listed canvas with a greater order, whatever that one's mode, and
    // so behind those of equal order. Example: adding order 2 to overlays with orders 0, 2 and 5
    // puts it third, before 5.
    auto at = std::find_if(m_Canvases.begin(), m_Canvases.end(),
                           [order](Canvas* listed) { return listed->GetSortingOrder() > order; });
    m_Canvases.insert(at, &canvas);
}

void CanvasManagerImpl::RemoveCanvas(Canvas& canvas)
{
    auto found = std::find(m_Canvases.begin(), m_Canvases.end(), &canvas);
    if (found != m_Canvases.end())
        m_Canvases.erase(found);
    // Done even when the canvas was not listed, since it can have a dirty set all the same, and
    // its renderers would go on naming it.
    ForgetDirtyRenderers(canvas);
}

void CanvasManagerImpl::SortCanvases()
{
    // Each mode sorts among the positions it holds; modes are not ordered
    // against each other, so every canvas stays among its own mode's slots.
    for (int mode = kRenderModeOverlay; mode <= kRenderModeCamera; ++mode)
    {
        // slots holds the positions of this mode in ascending order, members the canvases found
        // there. Example: overlay of order 5, world, overlay of order 2 gives slots 0 and 2, and
        // the list ends up as overlay 2, world, overlay 5.
        std::vector<size_t> slots;
        std::vector<Canvas*> members;
        for (size_t i = 0; i < m_Canvases.size(); ++i)
        {
            if (m_Canvases[i]->GetRenderMode() == mode)
            {
                slots.push_back(i);
                members.push_back(m_Canvases[i]);
            }
        }
        std::stable_sort(members.begin(), members.end(), &ComesBefore);
        for (size_t i = 0; i < slots.size(); ++i)
            m_Canvases[slots[i]] = members[i];
    }
}

int CanvasManagerImpl::GetCanvasIndex(const Canvas& canvas) const
{
    return int(std::find(m_Canvases.begin(), m_Canvases.end(), &canvas) - m_Canvases.begin());
}

size_t CanvasManagerImpl::GetDirtyCount(Canvas& canvas) const
{
    auto found = m_Dirty.find(&canvas);
    return found != m_Dirty.end() ? found->second.size() : 0;
}

CanvasManagerImpl::DirtyList& CanvasManagerImpl::FindDirtyList(Canvas* canvas)
{
    m_LastDirtyList = &m_Dirty[canvas];
    m_LastDirtyCanvas = canvas;
    return *m_LastDirtyList;
}

void CanvasManagerImpl::MarkRendererDirty(Canvas* canvas, CanvasRenderer& renderer)
{
    // Listed already: inserting again would change nothing.
    if (canvas == nullptr || renderer.GetDirtySetCanvas() == canvas)
        return;
    if (canvas->GetGameObjectPtr() == nullptr || !IsActiveInHierarchyCached(canvas->GetGameObject()))
        return;
    // A renderer stores one canvas and one index, so it can be in one dirty set at most and must
    // leave the former before joining this one.
    if (Canvas* previous = renderer.GetDirtySetCanvas())
        UnmarkRendererDirty(previous, renderer);
    DirtyList& list = DirtyListOf(canvas);
    renderer.SetDirtySetCanvas(canvas, int32_t(list.size()));
    list.push_back(&renderer);
}

void CanvasManagerImpl::UnmarkRendererDirty(Canvas* canvas, CanvasRenderer& renderer)
{
    // A renderer is in a canvas's set exactly while it names that canvas.
    if (canvas == nullptr || renderer.GetDirtySetCanvas() != canvas)
        return;
    DirtyList& list = DirtyListOf(canvas);
    const size_t at = size_t(renderer.GetDirtySetIndex());
    VELMO_ASSERT(at < list.size() && list[at] == &renderer);
    if (at < list.size() && list[at] == &renderer)
    {
        // Removes without shifting: the last renderer takes over the freed slot and its stored
        // index is updated to match. Example: removing A from A, B, C moves C to slot 0 and leaves
        // C, B. The order of the set is therefore not kept.
        CanvasRenderer* last = list.back();
        list[at] = last;
        last->SetDirtySetCanvas(canvas, int32_t(at));
        list.pop_back();
    }
    // Must come last: if this renderer was itself the last in the list, the move above has just
    // written the canvas back into it.
    renderer.SetDirtySetCanvas(nullptr);
}

void CanvasManagerImpl::ForgetDirtyRenderers(Canvas& canvas)
{
    auto found = m_Dirty.find(&canvas);
    if (found == m_Dirty.end())
        return;
    // Each renderer must stop naming this canvas, or MarkRendererDirty would take it for listed
    // already and drop its next change.
    for (CanvasRenderer* renderer : found->second)
        renderer->SetDirtySetCanvas(nullptr);
    // The remembered list lives in the map entry erased below, so the pointer would dangle if it
    // were kept.
    if (m_LastDirtyCanvas == &canvas)
    {
        m_LastDirtyCanvas = nullptr;
        m_LastDirtyList = nullptr;
    }
    m_Dirty.erase(found);
}

void CanvasManagerImpl::SyncDirtyRenderers(Canvas& canvas)
{
    auto found = m_Dirty.find(&canvas);
    if (found == m_Dirty.end() || found->second.empty())
        return;
    // A sync may mark again (into the emptied set): work on the taken list.
    DirtyList renderers;
    // Takes the spare buffer kept in m_Syncing, then trades it for the dirty list. The set is left
    // empty but with capacity for new marks, and the taken buffer goes back to m_Syncing at the
    // end for reuse. A sync started inside this one finds m_Syncing empty and just begins without
    // spare capacity.
    renderers.swap(m_Syncing);
    renderers.swap(found->second);
    // Each renderer's sync waits on its own lines first: load them sixteen
    // renderers ahead. (Loading the game objects and entries ahead as well
    // showed no gain.)
    const size_t count = renderers.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + 16 < count)
        {
            const char* ahead = reinterpret_cast<const char*>(renderers[i + 16]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        CanvasRenderer* renderer = renderers[i];
        // Cleared before the sync, so that a mark made during it is entered in the emptied set and
        // not taken for a duplicate.
        renderer->SetDirtySetCanvas(nullptr);
        renderer->SyncToRenderData();
    }
    renderers.clear();
    m_Syncing.swap(renderers);
}

void CanvasManagerImpl::MarkAllHierarchiesDirty()
{
    for (Canvas* canvas : m_Canvases)
        MarkTree(*canvas);
}

// ---- Frame hooks -----------------------------------------------------------------

void CanvasManagerImpl::AddWorldSpaceCanvases()
{
    // The mode is a property in the shared pass context and keeps its value between steps, so each
    // submitting or drawing step sets its own first: 4 here, 8 in RenderOverlays.
    SetGUIZTestMode(4.0f);
    uint16_t counter = 0;
    // Walks a copy, as the other frame steps do, so that a canvas added to or removed from the
    // list meanwhile does not invalidate the iteration.
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
    {
        if (canvas->GetRenderMode() == kRenderModeWorld)
            canvas->SubmitBatchesForCamera(nullptr, counter, false);
    }
}

void CanvasManagerImpl::AddCameraSpaceCanvases()
{
    SetGUIZTestMode(4.0f);
    uint16_t counter = 0;
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
    {
        if (canvas->GetRenderMode() == kRenderModeCamera)
            canvas->SubmitBatchesForCamera(canvas->GetWorldCamera(), counter, false);
    }
}

void CanvasManagerImpl::AddCanvasesForCamera(Camera& camera)
{
    SetGUIZTestMode(4.0f);
    uint16_t counter = 0;
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
    {
        const int mode = canvas->GetRenderMode();
        // A camera canvas goes only to its own camera, a world canvas to whichever camera is
        // rendering. Passing true for forced skips the enabled and active test, so a disabled
        // camera that is rendered on request still gets its canvases.
        if (mode == kRenderModeWorld || (mode == kRenderModeCamera && canvas->GetWorldCamera() == &camera))
            canvas->SubmitBatchesForCamera(&camera, counter, true);
    }
}

void CanvasManagerImpl::RenderOverlays(int display)
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    ScreenManager* screen = GetScreenManagerPtr();
    const float width = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    const RectInt viewport = AdjustViewportForDevice(RoundRectToPixels(Rectf(0, 0, width, height)));
    device.SetViewport(viewport);
    // Guards the divisions; an empty viewport leaves the former values in place. Example: 1920 by
    // 1080 gives (1920, 1080, 1 + 1/1920, 1 + 1/1080).
    if (viewport.width > 0 && viewport.height > 0)
        device.GetBuiltinParamValues().vectors[kBuiltinVectorScreenParams] =
            Vector4f(float(viewport.width), float(viewport.height), 1.0f + 1.0f / float(viewport.width),
                     1.0f + 1.0f / float(viewport.height));
    SetGUIZTestMode(8.0f);
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
    {
        if (canvas->GetTargetDisplay() == display && canvas->GetRenderMode() == kRenderModeOverlay)
            canvas->RenderOverlay();
    }
}

void CanvasManagerImpl::UpdateCanvasRects()
{
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
        canvas->UpdateCanvasRectTransform(false);
}

void CanvasManagerImpl::PlaceCameraCanvases()
{
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
    {
        if (canvas->GetRenderMode() != kRenderModeCamera)
            continue;
        const int mask = canvas->PlaceInFrontOfCamera();
        if (mask != 0)
            canvas->GetGameObject().GetTransformComponent()->SendTransformChanged(mask);
    }
}

void CanvasManagerImpl::WillRenderCanvases()
{
    // A handler that renders a camera by itself comes back here through the
    // camera's canvas steps: the outer call batches for both.
    if (m_InWillRender)
        return;
    m_InWillRender = true;
    // Clears the flag however the function is left; if it stayed set, every later call would
    // return at once.
    struct Leave
    {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_InWillRender};
    // The script handlers run first, so that what they change is included in the batches updated
    // below. The list is copied only afterwards and so reflects canvases they added or removed.
    if (g_SendWillRenderCanvases != nullptr)
    {
        ScriptingInvocationNoArgs invocation(g_SendWillRenderCanvases);
        invocation.Invoke();
    }
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* canvas : canvases)
        canvas->UpdateBatches(false);
}

// ---- Canvas drawing ----------------------------------------------------------------

CanvasBatchSettings Canvas::GetBatchSettings()
{
    CanvasBatchSettings settings;
    settings.screenSpace = GetRenderMode() != kRenderModeWorld;
    const float bucket = GetRootCanvas()->m_SortingBucketNormalizedSize;
    // A bucket size of 0 is replaced by 0.1, which keeps the cells from shrinking to nothing.
    // Example: a rect of 800 by 600 then gets cells of 800 * 0.1 = 80.
    settings.bucketSize = bucket == 0.0f ? 0.1f : bucket;
    if (const RectTransform* rect = GetRectTransform())
    {
        const Vector2f size = rect->GetSizeDelta();
        const float cell = std::max(size.x, size.y) * settings.bucketSize;
        // Tested before the cast, because converting a float that is not finite or does not fit to
        // int is undefined; such sizes give 0.
        settings.rectCellSize = std::isfinite(cell) && std::fabs(cell) < 1e9f ? int(cell) : 0;
    }
    else
        settings.rectCellSize = 120;
    return settings;
}

void Canvas::DrawRecord(const CanvasDrawRecord& record, const CanvasBatchData& batches)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(record.material));
    if (material == nullptr || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    Shader* shader = material->GetShader();
    const Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const int subShader = runtime != nullptr ? runtime->GetActiveSubShaderIndex() : 0;
    const int passes = material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        const ProgramVertexInputs* inputs = material->SetPass(pass, GetShaderPassContext(), subShader);
        if (inputs == nullptr)
            continue;
        ChannelAssigns channels;
        static_cast<ProgramVertexInputs&>(channels) = *inputs;
        VertexStreamSource stream;
        stream.buffer = batches.GetVertexBuffer();
        stream.stride = uint32_t(batches.GetVertexStride());
        // A record covers consecutive batches: firstBatch 3 with batchCount 2 draws batches 3 and
        // 4. With two passes both are drawn in the first pass, then both again in the second.
        for (int b = 0; b < record.batchCount; ++b)
        {
            if (batches.GetVertexBuffer() == nullptr || batches.GetIndexBuffer() == nullptr)
                break;
            const CanvasBatch& batch = batches.GetBatches()[record.firstBatch + b];
            if (batch.properties != nullptr)
                device.SetShaderPropertiesCopied(*batch.properties);
            device.DrawBuffers(batches.GetIndexBuffer(), &stream, 1, &batch.range, 1, batches.GetVertexDeclaration(),
                               channels);
        }
    }
}

void Canvas::RenderOverlay()
{
    m_BatchData.Sync();
    const dynamic_array<CanvasDrawRecord, kMemDynamicArray>& records = m_BatchData.GetDrawRecords();
    size_t nextNested = 0;
    if (records.empty())
    {
        for (Canvas* nested : m_NestedCanvases)
            nested->RenderOverlay();
        return;
    }
    GfxDevice* device = HasMainThreadGfxDevice() ? &GraphicsDeviceForMainThread() : nullptr;
    for (const CanvasDrawRecord& record : records)
    {
        // A nested record has no batches to draw here but marks where the next nested canvas goes
        // among this canvas's own draws. Example: the records own, nested, own draw the first
        // batches, then m_NestedCanvases[0], then the rest, so the markers must follow the order
        // of that list.
        if (record.nestedCanvas)
        {
            if (nextNested < m_NestedCanvases.size())
                m_NestedCanvases[nextNested++]->RenderOverlay();
            continue;
        }
        if (device == nullptr)
            continue;
        ScreenManager* screen = GetScreenManagerPtr();
        const float width = screen != nullptr ? float(screen->GetWidth()) : 1.0f;
        const float height = screen != nullptr ? float(screen->GetHeight()) : 1.0f;
        Matrix4x4f ortho;
        ortho.SetOrtho(0.0f, width, 0.0f, height, -1000.0f, 1000.0f);
        const Matrix4x4f rootToWorld = GetRootCanvas()->GetGameObject().GetTransformComponent()->GetLocalToWorldMatrix();
        // The root canvas's matrix is folded into the projection while view and world are
        // identity, so the vertices are taken as root canvas coordinates. World positions from (0,
        // 0) to (width, height) cover the screen.
        device->SetProjectionMatrix(ortho * rootToWorld);
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetWorldMatrix(Matrix4x4f::identity);
        DrawRecord(record, m_BatchData);
    }
}

void Canvas::SubmitBatchesForCamera(Camera* camera, uint16_t& counter, bool forced)
{
    m_BatchData.Sync();
    if (camera != nullptr && !forced && !(camera->GetEnabled() && camera->IsGameObjectActiveInHierarchy()))
        return;
    // Without a camera the renderers go to the scene's list; none, no owner.
    if (camera == nullptr && !HasRendererScene())
        return;
    const Matrix4x4f matrix = GetRootCanvas()->GetGameObject().GetTransformComponent()->GetLocalToWorldMatrix();
    const int layer = int(GetGameObject().GetLayer());
    size_t nextNested = 0;
    for (const CanvasDrawRecord& record : m_BatchData.GetDrawRecords())
    {
        if (record.nestedCanvas)
        {
            // The counter goes by reference, so nested records are numbered in between. Example:
            // own record 1, nested records 2 and 3, next own record 4.
            if (nextNested < m_NestedCanvases.size())
                m_NestedCanvases[nextNested++]->SubmitBatchesForCamera(camera, counter, forced);
            continue;
        }
        // Counted before the bounds test, so a record skipped for invalid bounds still uses up its
        // number and later ones do not shift.
        ++counter;
        const MinMaxAABB bounds = GetBounds();
        if (!bounds.IsValid())
            continue;
        CanvasBatchIntermediateRenderer* renderer = CreateCanvasBatchIntermediateRenderer(
            m_BatchData.GetVertexBuffer(), m_BatchData.GetVertexDeclaration(), m_BatchData.GetVertexStride(),
            m_BatchData.GetIndexBuffer(), matrix, int32_t(counter), bounds.ToAABB(), record.material, layer, 0, false,
            camera);
        Canvas* sortingRoot = GetSortingRoot();
        // The layer fills the upper 16 bits and the order the lower, both offset so that negative
        // values sort below positive ones as unsigned numbers. Layer 0 with order 0 gives
        // 0x80008000; layer -1 with order 5 gives 0x7FFF8005, which is lower. The order must lie
        // within -32768 to 32767, or it would spill into the layer bits.
        renderer->SetSortingKey((uint32_t(sortingRoot->GetSortingLayerValue() * 65536) ^ 0x80000000u) |
                                uint32_t(sortingRoot->GetSortingOrder() + 32768));
        for (int b = 0; b < record.batchCount; ++b)
        {
            const CanvasBatch& batch = m_BatchData.GetBatches()[record.firstBatch + b];
            renderer->AddSubBatch(batch.range, batch.properties);
        }
    }
}
}
