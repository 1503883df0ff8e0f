/*
 * Builds the geometry lists of nested UI canvases and keeps each canvas fitted to its screen or
 * camera. Hierarchy and transform messages lead to UpdateParentCanvas, which keeps a registered
 * canvas either in the manager's list (roots and canvases overriding sorting) or in its parent's
 * nested list. Changes mostly just set dirty flags; UpdateBatches later does the work in a fixed
 * order: rect, wait for jobs, rebuild, renderer sync, batches, then nested canvases. Code that
 * changes the parent must leave the old list before m_ParentCanvas is overwritten, because that
 * pointer and m_OverrideSorting tell which list holds the canvas.
 */
#include "Runtime/UI/Canvas.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasManager.h"
#include "Runtime/UI/CanvasRenderer.h"

namespace
{
// Not owned here, and null until SetCanvasManager is called, so uses of it in the canvas methods
// test it first.
CanvasManager* g_CanvasManager = nullptr;
// Starts with null callbacks; callers test each one before the call, so canvases also work with no
// batching installed.
UI::CanvasBatchServices g_BatchServices = {};

bool IsSortingLayerIDValid(int id)
{
    // ID 0 counts as valid without a tag manager, since it is also the fallback SetSortingLayerID
    // uses for unknown IDs.
    if (id == 0)
        return true;
    const TagManager* tags = GetTagManager();
    return tags != nullptr && tags->IsSortingLayerUniqueIDValid(uint32_t(id));
}

int SortingLayerValueOf(int id)
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerValue(uint32_t(id)) : 0;
}
}

CanvasManager* GetCanvasManagerPtr()
{
    return g_CanvasManager;
}

void SetCanvasManager(CanvasManager* manager)
{
    g_CanvasManager = manager;
}

namespace UI
{
CanvasBatchServices& GetCanvasBatchServices()
{
    return g_BatchServices;
}

Canvas* FindCanvasInSelfOrParents(GameObject& gameObject)
{
    return static_cast<Canvas*>(gameObject.FindComponentExactInSelfOrParents(kClassCanvas));
}

Canvas::Canvas(MemoryLabel label) : Behaviour(label) {}

Canvas::~Canvas() = default;

// ---- Effective values ----------------------------------------------------------

Canvas* Canvas::GetRootCanvas()
{
    Canvas* canvas = this;
    while (canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

Canvas* Canvas::GetSortingRoot()
{
    Canvas* canvas = this;
    // A nested canvas that overrides sorting is its own sorting root; otherwise the walk ends at
    // the nearest overriding ancestor or at the root.
    while (!canvas->m_OverrideSorting && canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

Canvas* Canvas::GetPixelPerfectRoot()
{
    Canvas* canvas = this;
    while (!canvas->m_OverridePixelPerfect && canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

int Canvas::GetRenderMode()
{
    Canvas* root = GetRootCanvas();
    // ApplyRectTransform and PlaceInFrontOfCamera use the camera without a null test because this
    // fallback never reports camera mode without one.
    if (root->m_RenderMode == kRenderModeCamera && root->m_Camera.Get() == nullptr)
        return kRenderModeOverlay;
    return root->m_RenderMode;
}

Camera* Canvas::GetWorldCamera()
{
    return GetRootCanvas()->m_Camera.Get();
}

int Canvas::GetRenderOrder() const
{
    return g_CanvasManager != nullptr ? g_CanvasManager->GetCanvasIndex(*this) : 0;
}

void Canvas::SetCameraField(Camera* camera)
{
    m_Camera = PPtr<Camera>(camera);
}

// ---- Script setters ---------------------------------------------------------------

void Canvas::SetScaleFactor(float value)
{
    Canvas* root = GetRootCanvas();
    // The test has to come before the clamp: std::max(NaN, 1e-4f) returns its first argument when
    // the comparison is false, so NaN would pass through and be stored.
    if (std::isnan(value))
        return;
    value = std::max(value, 1e-4f);
    if (value == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = value;
    // The rect is fitted before the broadcast, so receivers of the dimension change already see
    // the new size.
    root->UpdateCanvasRectTransform(true);
    root->BroadcastToHierarchy(kOnRectTransformDimensionsChange);
}

void Canvas::SetReferencePixelsPerUnit(float value)
{
    Canvas* root = GetRootCanvas();
    value = std::max(value, 1e-4f);
    if (value == root->m_ReferencePixelsPerUnit)
        return;
    root->m_ReferencePixelsPerUnit = value;
    root->BroadcastToHierarchy(kOnRectTransformDimensionsChange);
}

void Canvas::SetOverrideSorting(bool value)
{
    // Past this test m_ParentCanvas is not null, which the list moves below depend on.
    if (IsRootCanvas() || value == m_OverrideSorting)
        return;
    m_OverrideSorting = value;
    if (value)
    {
        // The canvas changes lists here: overriding canvases are held by the manager, the others
        // by their parent. Being in both would get it updated from both sides.
        m_ParentCanvas->RemoveNestedCanvas(*this);
        if (g_CanvasManager != nullptr)
            g_CanvasManager->AddCanvas(*this);
    }
    else
    {
        if (g_CanvasManager != nullptr)
            g_CanvasManager->RemoveCanvas(*this);
        m_ParentCanvas->AddNestedCanvas(*this);
    }
    BroadcastToHierarchy(kOnCanvasHierarchyChanged);
    UpdateRootMatrix();
}

void Canvas::SetSortingOrder(int value)
{
    if (!IsRootCanvas() && !m_OverrideSorting)
        return;
    // Only the low 16 bits survive, so 40000 is stored as 40000 - 65536 = -25536.
    m_SortingOrder = int16_t(value);
    if (GetRenderMode() == kRenderModeOverlay && g_CanvasManager != nullptr)
        g_CanvasManager->SortCanvases();
}

void Canvas::SetSortingLayerID(int value)
{
    if (GetRenderMode() == kRenderModeOverlay || (!IsRootCanvas() && !m_OverrideSorting))
        return;
    // Falling back to 0 before the comparison means that an unknown ID on a canvas already at
    // layer 0 changes nothing.
    if (!IsSortingLayerIDValid(value))
        value = 0;
    if (value == m_SortingLayerID)
        return;
    m_SortingLayerID = value;
    // The layer's value is kept beside the ID so that SortNestedCanvases can compare layers
    // without asking the tag manager.
    m_SortingLayerValue = SortingLayerValueOf(value);
}

// ---- Nesting ------------------------------------------------------------------------

RectTransform* Canvas::GetRectTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? CastToRectTransform(gameObject->GetTransformComponent()) : nullptr;
}

void Canvas::BroadcastToHierarchy(const EngineMessage& message)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    if (transform == nullptr)
        return;
    MessageData data;
    transform->BroadcastEngineMessage(message, data);
}

// Searches upward from the parent transform, so the canvas never finds itself, then moves it from
// the list its old parent implies to the one its new parent implies.
void Canvas::UpdateParentCanvas()
{
    // Disabled canvases are skipped: the search goes on above them.
    Canvas* found = nullptr;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().GetTransformComponent() : nullptr;
    Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    while (parent != nullptr)
    {
        Canvas* candidate = FindCanvasInSelfOrParents(parent->GetGameObject());
        if (candidate == nullptr)
            break;
        if (candidate->IsRegistered())
        {
            found = candidate;
            break;
        }
        // The search resumes above the rejected candidate; starting again from the same transform
        // would find that candidate forever.
        Transform* candidateTransform = candidate->GetGameObject().GetTransformComponent();
        parent = candidateTransform != nullptr ? candidateTransform->GetParent() : nullptr;
    }
    // Repeated hierarchy messages end here when nothing changed. A canvas that registered as a
    // root and finds no parent thus simply stays in the manager's list.
    if (found == m_ParentCanvas)
        return;

    // Cached bounds include those of nested canvases, so the ancestors on both the old and the new
    // side hold stale unions.
    m_BoundsDirty = true;
    for (Canvas* canvas = m_ParentCanvas; canvas != nullptr; canvas = canvas->m_ParentCanvas)
        canvas->m_BoundsDirty = true;
    for (Canvas* canvas = found; canvas != nullptr; canvas = canvas->m_ParentCanvas)
        canvas->m_BoundsDirty = true;

    // This still reads the old parent: a former root or an overriding canvas was with the manager,
    // any other in the old parent's nested list.
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (g_CanvasManager != nullptr)
            g_CanvasManager->RemoveCanvas(*this);
    }
    else
        m_ParentCanvas->RemoveNestedCanvas(*this);

    // With override sorting the canvas leaves the manager's list above and enters it again here,
    // even though it has a parent.
    if (found == nullptr || m_OverrideSorting)
    {
        if (g_CanvasManager != nullptr)
            g_CanvasManager->AddCanvas(*this);
    }
    else
        found->AddNestedCanvas(*this);

    // Assigned only after both list moves, and before UpdateRootMatrix, which climbs
    // m_ParentCanvas to find the root.
    m_ParentCanvas = found;
    UpdateRootMatrix();
}

void Canvas::AddNestedCanvas(Canvas& child)
{
    m_NestedCanvases.push_back(&child);
    // The parent has to walk its hierarchy again to give the new child a marker and a place in the
    // order.
    SetCanvasFlags(kCanvasRenderDataDirty);
}

void Canvas::RemoveNestedCanvas(Canvas& child)
{
    auto found = std::find(m_NestedCanvases.begin(), m_NestedCanvases.end(), &child);
    if (found != m_NestedCanvases.end())
    {
        m_NestedCanvases.erase(found);
        SetCanvasFlags(kCanvasRenderDataDirty);
    }
    // Runs even when the child was not listed, so the manager drops its dirty renderers either
    // way.
    if (g_CanvasManager != nullptr)
        g_CanvasManager->ForgetDirtyRenderers(child);
}

void Canvas::SortNestedCanvases()
{
    // The mode comes from the root and is therefore the same for every nested canvas; it is read
    // once rather than in each comparison.
    const bool compareLayers = GetRenderMode() != kRenderModeOverlay;
    std::stable_sort(m_NestedCanvases.begin(), m_NestedCanvases.end(), [compareLayers](Canvas* a, Canvas* b) {
        if (compareLayers)
        {
            const int16_t layerA = int16_t(a->m_SortingLayerValue);
            const int16_t layerB = int16_t(b->m_SortingLayerValue);
            if (layerA != layerB)
                return layerA < layerB;
        }
        // Two canvases that do not override sorting share the parent's sorting root, so their
        // orders tie and the position in the parent decides.
        const int orderA = a->GetSortingRoot()->m_SortingOrder;
        const int orderB = b->GetSortingRoot()->m_SortingOrder;
        if (orderA != orderB)
            return orderA < orderB;
        // Unplaced canvases (-1) come after every placed one.
        const bool placedA = a->m_OrderInParent != -1.0f;
        const bool placedB = b->m_OrderInParent != -1.0f;
        if (placedA != placedB)
            return placedA;
        // Two unplaced canvases compare as equal, and the stable sort then keeps their list order.
        return placedA && a->m_OrderInParent < b->m_OrderInParent;
    });
}

void Canvas::UpdateRootMatrix()
{
    Canvas* root = GetRootCanvas();
    GameObject* rootObject = root->GetGameObjectPtr();
    Transform* rootTransform = rootObject != nullptr ? rootObject->GetTransformComponent() : nullptr;
    if (rootTransform != nullptr)
        m_RenderData.rootMatrix = rootTransform->GetWorldToLocalMatrix();
    // Entry matrices are relative to the root. When the root itself moves, its transform cancels
    // out for everything below it; a nested canvas can move relative to the root, so it has to
    // collect its entries again.
    if (!IsRootCanvas())
        SetCanvasFlags(kCanvasStructureDirty);
}

float Canvas::GetInheritedAlpha()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return 1.0f;
    // The product stops at the parent canvas, because the recursive call below contributes
    // everything from there up.
    const GameObject* stop = m_ParentCanvas != nullptr ? m_ParentCanvas->GetGameObjectPtr() : nullptr;
    bool endedByIgnore = false;
    float alpha = MultiplyGroupAlphas(*gameObject, stop, endedByIgnore);
    // A group that ends the walk cuts off the parents as well. Otherwise an own product of 0.5
    // under a parent with inherited alpha 0.5 gives 0.25.
    if (!endedByIgnore && m_ParentCanvas != nullptr)
        alpha *= m_ParentCanvas->GetInheritedAlpha();
    return alpha;
}

MinMaxAABB Canvas::GetBounds()
{
    // The cached box stands until something marks it dirty: a parent change on this canvas or
    // below, or UpdateBatches rebuilding batches here or in a nested canvas.
    if (m_BoundsDirty)
    {
        m_Bounds.Init();
        float mn[3], mx[3];
        if (g_BatchServices.getBatchBounds != nullptr && g_BatchServices.getBatchBounds(*this, mn, mx))
        {
            m_Bounds.Encapsulate(Vector3f(mn[0], mn[1], mn[2]));
            m_Bounds.Encapsulate(Vector3f(mx[0], mx[1], mx[2]));
        }
        for (Canvas* nested : m_NestedCanvases)
        {
            const MinMaxAABB bounds = nested->GetBounds();
            // A nested canvas that has nothing to show reports invalid bounds, which must not
            // stretch the union.
            if (bounds.IsValid())
            {
                m_Bounds.Encapsulate(bounds.m_Min);
                m_Bounds.Encapsulate(bounds.m_Max);
            }
        }
        m_BoundsDirty = false;
    }
    return m_Bounds;
}

// ---- Render data -----------------------------------------------------------------

void Canvas::AppendMarker(Canvas& nested)
{
    dynamic_array<CanvasRenderEntry, kMemDynamicArray>& entries = m_RenderData.GetEntries();
    entries.emplace_back();
    CanvasRenderEntry& entry = entries.back();
    entry.nestedMarker = true;
    // The entry records its own position: with three entries already present, the marker gets
    // index 3.
    entry.entryIndex = int32_t(entries.size() - 1);
    Transform* transform = nested.GetGameObject().GetTransformComponent();
    entry.matrix = m_RenderData.rootMatrix * transform->GetLocalToWorldMatrix();
    if (RectTransform* rect = CastToRectTransform(transform))
    {
        const Rectf r = rect->GetRect();
        // A rect may have a negative size. With x = 10 and width = -4 the bounds run from 6 to 10,
        // so the minimum stays below the maximum.
        entry.localBounds = MinMaxAABB(Vector3f(std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), 0.0f),
                                       Vector3f(std::max(r.x, r.x + r.width), std::max(r.y, r.y + r.height), 0.0f));
    }
    entry.UpdateCanvasBounds(false);
}

// Visits the hierarchy parent first and children in sibling order, so the entries come out in that
// order. markerCounter is shared by the whole walk and numbers the nested canvases as they are
// met.
void Canvas::WalkForRenderData(Transform& transform, float& markerCounter)
{
    GameObject& gameObject = transform.GetGameObject();
    CanvasRenderer* renderer = static_cast<CanvasRenderer*>(gameObject.FindComponentExactClassID(kClassCanvasRenderer));
    bool mine = false;
    if (renderer != nullptr)
    {
        Canvas* owner = FindCanvasInSelfOrParents(gameObject);
        if (owner == this)
        {
            renderer->AttachTo(*this, false);
            mine = true;
        }
        else if (owner != nullptr)
        {
            // The subtree belongs to another canvas: at most one marker for it.
            Canvas* nested = owner;
            // Climbs to the canvas directly below this one. If the renderer belongs to C, whose
            // parent is B, whose parent is this canvas, the marker is for B.
            while (nested->m_ParentCanvas != nullptr && nested->m_ParentCanvas != this)
                nested = nested->m_ParentCanvas;
            const bool listed =
                std::find(m_NestedCanvases.begin(), m_NestedCanvases.end(), nested) != m_NestedCanvases.end();
            // RebuildRenderData resets the order to -1 before the walk, so -1 means no marker yet;
            // further renderers of the same nested canvas add none. An overriding canvas is not in
            // the list and gets no marker.
            if (listed && nested->m_OrderInParent == -1.0f)
            {
                AppendMarker(*nested);
                nested->m_OrderInParent = markerCounter;
                markerCounter += 1.0f;
            }
            // Leaves the subtree even when no marker was added, since the elements below are
            // another canvas's to collect.
            return;
        }
    }
    // The count is read each time: attaching sends nothing, but stay safe.
    for (int i = 0; i < transform.GetChildCount(); ++i)
        WalkForRenderData(transform.GetChild(i), markerCounter);
    // The second attach has to follow the children, so that the pop entry closes around everything
    // they added.
    if (mine && renderer->GetHasPopInstruction())
        renderer->AttachTo(*this, true);
}

void Canvas::RebuildRenderData()
{
    if (!HasCanvasFlags(kCanvasRenderDataDirty))
        return;
    m_RenderData.Clear();
    // Must precede the walk, which reads -1 as not yet placed; a leftover order would suppress the
    // marker.
    for (Canvas* nested : m_NestedCanvases)
        nested->m_OrderInParent = -1.0f;
    float markerCounter = 0.0f;
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        if (Transform* transform = gameObject->GetTransformComponent())
            WalkForRenderData(*transform, markerCounter);
    }
    // Sorted after the walk because the comparison uses the orders the walk has just assigned.
    SortNestedCanvases();
    int counter = 0;
    // Depths run on through all canvases under one sorting root, so one more renderer here shifts
    // those after it. The numbering therefore restarts at 0 from the sorting root.
    GetSortingRoot()->AssignAbsoluteDepth(counter);
    // New entries make the old batches stale, so the batch flag is raised as the render-data flag
    // is cleared; UpdateBatches tests it next.
    m_RenderData.flags = uint16_t((m_RenderData.flags & ~kCanvasRenderDataDirty) | kCanvasBatchesDirty);
}

// Numbers slots depth first through a counter shared with the nested canvases. For the entries
// slot, marker, slot and a nested canvas with two slots, the first slot gets 0, the nested ones 1
// and 2, and the last slot 3.
void Canvas::AssignAbsoluteDepth(int& counter)
{
    const dynamic_array<CanvasRenderEntry, kMemDynamicArray>& entries = m_RenderData.GetEntries();
    const dynamic_array<CanvasRendererSlot*, kMemDynamicArray>& slots = m_RenderData.GetSlots();
    size_t nextNested = 0;
    size_t nextSlot = 0;
    // Slots and their entries are appended together, markers alone; so the
    // non-marker entries meet the slots in order.
    for (const CanvasRenderEntry& entry : entries)
    {
        if (entry.nestedMarker)
        {
            // A marker stands for the next nested canvas in sorted order, not necessarily the one
            // it was appended for; sorting layers or orders may have rearranged the list.
            if (nextNested < m_NestedCanvases.size())
                m_NestedCanvases[nextNested++]->AssignAbsoluteDepth(counter);
            continue;
        }
        if (nextSlot >= slots.size())
            break;
        // An empty slot is passed over without using up a number.
        if (CanvasRendererSlot* slot = slots[nextSlot++])
            slot->absoluteDepth = counter++;
    }
    // Nested canvases without a marker, such as those with no renderer below them, are numbered
    // after everything else.
    while (nextNested < m_NestedCanvases.size())
        m_NestedCanvases[nextNested++]->AssignAbsoluteDepth(counter);
}

void Canvas::UpdateBatches(bool forceRectUpdate)
{
    if (forceRectUpdate || m_RectUpdateRequested)
    {
        // Cleared before the update, so a request raised while the rect changes is kept for the
        // next call.
        m_RectUpdateRequested = false;
        UpdateCanvasRectTransform(true);
    }
    // Running batch jobs read the entries the rebuild and sync rewrite.
    m_BatchData.Sync();
    RebuildRenderData();
    // Comes after the rebuild, so that changes are synced into the new entries and not into ones
    // about to be replaced.
    if (g_CanvasManager != nullptr)
        g_CanvasManager->SyncDirtyRenderers(*this);
    if (HasCanvasFlags(kCanvasBatchesDirty))
    {
        // Ancestors include this canvas in their cached bounds, so new batches here make the whole
        // chain stale.
        for (Canvas* canvas = this; canvas != nullptr; canvas = canvas->m_ParentCanvas)
            canvas->m_BoundsDirty = true;
        if (g_BatchServices.buildBatches != nullptr)
            g_BatchServices.buildBatches(*this);
        m_RenderData.flags = uint16_t(m_RenderData.flags & ~kCanvasBatchesDirty);
    }
    // Nested canvases are not forced, but one with its own pending rect request still honours it.
    for (Canvas* nested : m_NestedCanvases)
        nested->UpdateBatches(false);
}

// ---- Placement ---------------------------------------------------------------------

void Canvas::UpdateCanvasRectTransform(bool placeInFrontOfCamera)
{
    if (IsRootCanvas() && (m_RenderMode == kRenderModeOverlay || m_RenderMode == kRenderModeCamera))
    {
        // The transform setters used for scale, rotation and placement send nothing themselves;
        // their change bits are gathered so that one notification goes out once the rect is
        // consistent.
        const int mask = ApplyRectTransform(placeInFrontOfCamera);
        if (mask != 0)
            GetGameObject().GetTransformComponent()->SendTransformChanged(mask);
    }
    for (Canvas* nested : m_NestedCanvases)
        nested->UpdateCanvasRectTransform(true);
}

int Canvas::ApplyRectTransform(bool placeInFrontOfCamera)
{
    RectTransform* rect = GetRectTransform();
    if (rect == nullptr)
        return 0;
    // With both anchors on the same point, the size delta set below is the full size of the rect.
    rect->SetAnchorMin(Vector2f(0.0f, 0.0f));
    rect->SetAnchorMax(Vector2f(0.0f, 0.0f));
    rect->SetPivot(Vector2f(0.5f, 0.5f));

    const int mode = GetRenderMode();
    float width = 0.0f;
    float height = 0.0f;
    float scale = m_ScaleFactor;
    if (mode == kRenderModeOverlay)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            width = float(screen->GetWidth());
            height = float(screen->GetHeight());
        }
    }
    else
    {
        // Never null here: the caller lets only overlay and camera roots through, and a camera
        // root without a camera already reports overlay mode.
        Camera* camera = GetWorldCamera();
        const Rectf pixels = camera->GetPixelRect();
        width = pixels.width;
        height = pixels.height;
        // A zero or NaN pixel height would spoil the division; the scale then stays at the plain
        // scale factor.
        if (height != 0.0f && !std::isnan(height))
        {
            // World height visible at the plane. An orthographic size of 5 gives 10 units; over
            // 1000 pixels with scale factor 2 the scale is 0.02 and the rect 500 units high, which
            // again covers 10.
            const float worldHeight =
                camera->GetOrthographic()
                    ? 2.0f * camera->GetOrthographicSize()
                    : 2.0f * m_PlaneDistance * std::tan(camera->GetFov() * (3.1415927f / 180.0f) * 0.5f);
            scale = worldHeight / height * m_ScaleFactor;
        }
    }

    // Dividing by the factor offsets the scale: an overlay of 1920 by 1080 pixels with factor 2
    // becomes 960 by 540 units drawn twice as large.
    rect->SetSizeDelta(Vector2f(width / m_ScaleFactor, height / m_ScaleFactor));

    int mask = 0;
    const Vector3f wantedScale(scale, scale, mode == kRenderModeOverlay ? 1.0f : scale);
    const Vector3f& currentScale = rect->GetLocalScale();
    // Writing only a real difference keeps the mask at 0 when nothing moved, so no change message
    // is sent.
    if (currentScale.x != wantedScale.x || currentScale.y != wantedScale.y || currentScale.z != wantedScale.z)
    {
        rect->SetLocalScaleDeferred(wantedScale);
        rect->RecomputeScaleKind();
        mask |= kScaleChanged;
    }

    if (mode == kRenderModeOverlay)
    {
        // The pivot is the centre, so half the screen size puts the lower left corner at the
        // origin.
        rect->SetAnchoredPosition(Vector2f(width * 0.5f, height * 0.5f));
        const Quaternionf rotation = rect->GetRotation();
        if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f || rotation.w != 1.0f)
        {
            rect->SetRotationWithoutNotification(Quaternionf::identity);
            mask |= kRotationChanged;
        }
    }
    else if (placeInFrontOfCamera)
        mask |= PlaceInFrontOfCamera();
    return mask;
}

int Canvas::PlaceInFrontOfCamera()
{
    if (!IsRootCanvas() || GetRenderMode() != kRenderModeCamera)
        return 0;
    Camera* camera = GetWorldCamera();
    Transform* own = GetGameObject().GetTransformComponent();
    Transform* cameraTransform = camera->GetGameObjectPtr() != nullptr ? camera->GetGameObject().GetTransformComponent() : nullptr;
    // Moving the canvas would carry along a camera below it, and the target would move away with
    // every placement.
    if (own == nullptr || cameraTransform == nullptr || cameraTransform->IsChildOf(own))
        return 0;
    Vector3f cameraPosition;
    Quaternionf cameraRotation;
    cameraTransform->GetPositionAndRotation(cameraPosition, cameraRotation);
    // Forward is the camera's local z axis: an unrotated camera at (0, 1, -10) with plane distance
    // 100 puts the canvas at (0, 1, 90).
    const Vector3f target = cameraPosition + RotateVectorByQuat(cameraRotation, Vector3f(0.0f, 0.0f, m_PlaneDistance));
    int mask = 0;
    const Vector3f position = own->GetPosition();
    if (position.x != target.x || position.y != target.y || position.z != target.z)
    {
        own->SetPositionWithoutNotification(target);
        mask |= kPositionChanged;
    }
    const Quaternionf rotation = own->GetRotation();
    if (rotation.x != cameraRotation.x || rotation.y != cameraRotation.y || rotation.z != cameraRotation.z ||
        rotation.w != cameraRotation.w)
    {
        own->SetRotationWithoutNotification(cameraRotation);
        mask |= kRotationChanged;
    }
    return mask;
}

// ---- Life cycle ------------------------------------------------------------------------

void Canvas::CleanupBeforeDestroy()
{
    m_RenderData.Clear();
    if (g_BatchServices.releaseBatches != nullptr)
        g_BatchServices.releaseBatches(*this);
    Super::CleanupBeforeDestroy();
}

void Canvas::ReleaseGraphicsResources()
{
    if (g_BatchServices.releaseBatches != nullptr)
        g_BatchServices.releaseBatches(*this);
    // Batches are gone but the canvas lives on, so it is marked to collect its renderers and build
    // batches again at the next UpdateBatches.
    SetCanvasFlags(kCanvasStructureDirty);
}

void Canvas::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    SetCanvasFlags(kCanvasStructureDirty);
    if ((mode & (1 | kAwakeCreated)) != 0 && IsRegistered())
    {
        // The fit itself waits for UpdateBatches; loading only leaves the request.
        m_RectUpdateRequested = true;
        BroadcastToHierarchy(kOnRectTransformDimensionsChange);
    }
    // Only the layer ID is stored, so the value used for sorting has to be looked up again after a
    // load, creation or activation.
    if ((mode & (1 | kAwakeCreated | kAwakeActivated)) != 0)
        m_SortingLayerValue = SortingLayerValueOf(m_SortingLayerID);
}

void Canvas::RegisterWithManagers()
{
    // No parent is known yet, so the canvas enters as a root. The hierarchy message below then
    // lets UpdateParentCanvas move it to a parent's nested list if one is found.
    if (g_CanvasManager != nullptr)
        g_CanvasManager->AddCanvas(*this);
    m_RectUpdateRequested = true;
    BroadcastToHierarchy(kOnCanvasHierarchyChanged);
    UpdateRootMatrix();
    SetCanvasFlags(kCanvasStructureDirty);
    // The parent's entries may include renderers that now belong to this canvas, so it has to
    // collect again.
    if (m_ParentCanvas != nullptr)
        m_ParentCanvas->SetCanvasFlags(kCanvasStructureDirty);
}

void Canvas::UnregisterFromManagers()
{
    // The same test as in UpdateParentCanvas picks the list to leave, so it must run before
    // m_ParentCanvas is cleared below.
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (g_CanvasManager != nullptr)
            g_CanvasManager->RemoveCanvas(*this);
    }
    else
        m_ParentCanvas->RemoveNestedCanvas(*this);
    BroadcastToHierarchy(kOnCanvasHierarchyChanged);
    m_ParentCanvas = nullptr;
    m_RenderData.Free();
}

void Canvas::CheckConsistency()
{
    Super::CheckConsistency();
    // ApplyRectTransform divides by the scale factor, so a stored 0 is raised to 0.001.
    if (m_ScaleFactor < 0.001f)
        m_ScaleFactor = 0.001f;
    if (m_ParentCanvas != nullptr)
    {
        // A load writes m_OverrideSorting directly, without the list move SetOverrideSorting
        // makes, so the flag and the list can disagree; the canvas is moved to match the flag.
        const bool listed = std::find(m_ParentCanvas->m_NestedCanvases.begin(), m_ParentCanvas->m_NestedCanvases.end(),
                                      this) != m_ParentCanvas->m_NestedCanvases.end();
        if (listed && m_OverrideSorting)
        {
            m_ParentCanvas->RemoveNestedCanvas(*this);
            if (g_CanvasManager != nullptr)
                g_CanvasManager->AddCanvas(*this);
        }
        else if (!listed && !m_OverrideSorting)
        {
            m_ParentCanvas->AddNestedCanvas(*this);
            if (g_CanvasManager != nullptr)
                g_CanvasManager->RemoveCanvas(*this);
        }
    }
    // A load may also have replaced the sorting order, which the manager's order for overlay
    // canvases depends on.
    if (GetRenderMode() == kRenderModeOverlay && g_CanvasManager != nullptr)
        g_CanvasManager->SortCanvases();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && CastToRectTransform(gameObject->GetTransformComponent()) == nullptr)
        AddComponentByClassName(*gameObject, "RectTransform");
    BroadcastToHierarchy(kOnCanvasHierarchyChanged);
    SetCanvasFlags(kCanvasStructureDirty);
}

void Canvas::MarkRenderersCanvasMoved(Transform& transform)
{
    GameObject& gameObject = transform.GetGameObject();
    // Another canvas's subtree is left alone, but the canvas's own object must pass this test or
    // the walk would stop at once.
    if (&gameObject != GetGameObjectPtr() && gameObject.FindComponentExactClassID(kClassCanvas) != nullptr)
        return;
    if (CanvasRenderer* renderer = static_cast<CanvasRenderer*>(gameObject.FindComponentExactClassID(kClassCanvasRenderer)))
    {
        if (renderer->GetCanvas() == this)
            renderer->SetCanvasMoved();
    }
    for (int i = 0; i < transform.GetChildCount(); ++i)
        MarkRenderersCanvasMoved(transform.GetChild(i));
}

void Canvas::OnTransformChanged(int mask)
{
    if (!IsRegistered())
        return;
    // Comes first, since the steps below use the parent and the root.
    if ((mask & kParentChanged) != 0)
        UpdateParentCanvas();
    // The parent walks children in sibling order, so a reorder changes its entries and the placing
    // of nested canvases.
    if ((mask & kSiblingOrderChanged) != 0 && m_ParentCanvas != nullptr)
        m_ParentCanvas->SetCanvasFlags(kCanvasRenderDataDirty);
    if (Transform* transform = GetGameObject().GetTransformComponent())
        MarkRenderersCanvasMoved(*transform);
    // Repeated even after UpdateParentCanvas, which returns before updating the matrix when the
    // parent stayed the same.
    UpdateRootMatrix();
}

void Canvas::OnCanvasHierarchyChanged()
{
    if (g_CanvasManager != nullptr)
        g_CanvasManager->MarkAllHierarchiesDirty();
    if (IsRegistered())
        UpdateParentCanvas();
}

void Canvas::OnTransformChangedMessage(Object* receiver, int, MessageData& data)
{
    // The message's integer carries the change mask. The cast is unchecked, so this handler may
    // only be registered for canvases.
    static_cast<Canvas*>(receiver)->OnTransformChanged(data.intValue);
}

void Canvas::OnCanvasHierarchyChangedMessage(Object* receiver, int, MessageData&)
{
    static_cast<Canvas*>(receiver)->OnCanvasHierarchyChanged();
}

// ---- Stored form ----------------------------------------------------------------------

template<class TransferFunction>
void Canvas::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // A remap pass deals only with object references, and the camera is the only one this class
    // adds, so the plain values are skipped.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Camera, "m_Camera", 0x800);
        return;
    }
    // The order of these calls is part of the stored form, so a reordering needs a version change.
    // The parent, nested list and layer value are left out because they are derived again at run
    // time.
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_Camera, "m_Camera", 0x800);
    transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
    transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
    transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
    transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
    transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
    transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 1);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Canvas)
}
