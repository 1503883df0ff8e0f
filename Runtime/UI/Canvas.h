#pragma once
// UI::Canvas (class 223): the component that turns the UI elements below it
// into drawable geometry and decides where it is shown: on one display's
// screen (mode 0), in front of a camera (mode 1) or in the world (mode 2).
//
// Canvases nest: the nearest enabled canvas above is the parent canvas; one
// without is a root. Root canvases and nested canvases that override sorting
// are listed with the CanvasManager; the others sit in their parent's nested
// canvases. Effective values (mode, scale, camera, sorting, pixel perfect)
// are read from the root, the sorting root or the pixel-perfect root; use the
// Get... operations, never the raw members. Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/UI/CanvasBatchData.h"
#include "Runtime/UI/CanvasRenderData.h"

class Camera;
class RectTransform;
class Transform;
struct EngineMessage;
struct MessageData;

namespace UI
{
enum RenderMode : int32_t
{
    kRenderModeOverlay = 0,
    kRenderModeCamera = 1,
    kRenderModeWorld = 2,
};

class Canvas : public Behaviour
{
    VELMO_OBJECT_CLASS(Canvas, Behaviour, kClassCanvas, false);

    explicit Canvas(MemoryLabel label);
    ~Canvas() override;

    // ---- Effective values -----------------------------------------------------
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }
    bool IsRootCanvas() const { return m_ParentCanvas == nullptr; }
    Canvas* GetRootCanvas();
    // The first canvas going up that overrides sorting, or the root.
    Canvas* GetSortingRoot();
    Canvas* GetPixelPerfectRoot();
    // The root's mode; a mode-1 root whose camera does not resolve acts as 0.
    int GetRenderMode();
    // The root's camera resolved, or null.
    Camera* GetWorldCamera();
    float GetScaleFactor() { return GetRootCanvas()->m_ScaleFactor; }
    float GetReferencePixelsPerUnit() { return GetRootCanvas()->m_ReferencePixelsPerUnit; }
    bool GetPixelPerfect() { return GetPixelPerfectRoot()->m_PixelPerfect; }
    int GetSortingOrder() { return GetSortingRoot()->m_SortingOrder; }
    int GetSortingLayerID() { return GetSortingRoot()->m_SortingLayerID; }
    int GetSortingLayerValue() const { return m_SortingLayerValue; }
    int GetTargetDisplay() { return int8_t(GetRootCanvas()->m_TargetDisplay); }
    // Index in the manager's list; the list's length when not listed.
    int GetRenderOrder() const;

    // ---- Script setters -------------------------------------------------------
    // On the root: below 1e-4 becomes 1e-4; NaN or unchanged does nothing;
    // else the root rect is updated (with camera placement) and
    // "OnRectTransformDimensionsChange" goes to the root's hierarchy.
    void SetScaleFactor(float value);
    void SetReferencePixelsPerUnit(float value);
    bool GetOverrideSorting() const { return m_OverrideSorting; }
    // Nothing on a root canvas or with the current value.
    void SetOverrideSorting(bool value);
    // Nothing on a nested canvas without override sorting; 16 bits kept.
    void SetSortingOrder(int value);
    // Nothing in effective mode 0 or on a nested canvas without override
    // sorting; an unknown ID becomes 0.
    void SetSortingLayerID(int value);

    // ---- Stored fields, as a load writes them ----------------------------------
    int GetStoredRenderMode() const { return m_RenderMode; }
    void SetStoredRenderMode(int mode) { m_RenderMode = mode; }
    void SetCameraField(Camera* camera);
    float GetPlaneDistance() const { return m_PlaneDistance; }
    void SetPlaneDistance(float distance) { m_PlaneDistance = distance; }
    void SetPixelPerfectField(bool value) { m_PixelPerfect = value; }
    bool GetOverridePixelPerfect() const { return m_OverridePixelPerfect; }
    void SetOverridePixelPerfectField(bool value) { m_OverridePixelPerfect = value; }
    void SetTargetDisplayField(int display) { m_TargetDisplay = int8_t(display); }
    // The scale factor as the consistency check finds it after a load.
    void SetScaleFactorField(float value) { m_ScaleFactor = value; }

    // ---- Nesting and render data ------------------------------------------------
    // Finds the parent canvas anew and moves this canvas between the lists.
    void UpdateParentCanvas();
    void AddNestedCanvas(Canvas& child);
    void RemoveNestedCanvas(Canvas& child);
    const dynamic_array<Canvas*, kMemDynamicArray>& GetNestedCanvases() const { return m_NestedCanvases; }
    // Parent's order: sorting layer value (not in mode 0), sorting order of
    // the sorting roots, then order in parent (-1 after every placed one).
    void SortNestedCanvases();
    float GetOrderInParent() const { return m_OrderInParent; }
    // The root canvas's world-to-local matrix into the render data; a nested
    // canvas then gets flags 6.
    void UpdateRootMatrix();
    CanvasRenderData& GetRenderData() { return m_RenderData; }
    void SetCanvasFlags(uint16_t bits) { m_RenderData.SetFlags(bits); }
    bool HasCanvasFlags(uint16_t bits) const { return m_RenderData.HasFlags(bits); }
    // Collects the renderers again when flag 4 is set.
    void RebuildRenderData();
    // Numbers the renderers of this canvas, and of its nested canvases, from counter.
    void AssignAbsoluteDepth(int& counter);
    // Product of the enabled canvas-group alphas up to the parent canvas,
    // times the parent canvas's inherited alpha (see CanvasGroup).
    float GetInheritedAlpha();
    // The union of batch bounds and nested canvas bounds (cached).
    MinMaxAABB GetBounds();
    // Rect update when asked or requested, rebuild, sync of the dirty
    // renderers, the batches, then the nested canvases.
    void UpdateBatches(bool forceRectUpdate);
    CanvasBatchData& GetBatchData() { return m_BatchData; }
    // Screen space, bucket size (0 read as 0.1) and rect cell size of this canvas's batching.
    CanvasBatchSettings GetBatchSettings();

    // ---- Drawing ---------------------------------------------------------------------
    // Draws this overlay canvas's records (and nested canvases in their
    // place) on the current target.
    void RenderOverlay();
    // One canvas-batch intermediate renderer per draw record, for camera (null:
    // every camera). Not forced, a disabled or inactive camera gets nothing.
    // counter numbers the records of one hook call.
    void SubmitBatchesForCamera(Camera* camera, uint16_t& counter, bool forced);
    // Draws one record with every pass of its material.
    static void DrawRecord(const CanvasDrawRecord& record, const CanvasBatchData& batches);

    // ---- Placement ----------------------------------------------------------------
    // Fits a root screen-space canvas to its screen or camera; nested canvases
    // and world-space roots only pass the call on.
    void UpdateCanvasRectTransform(bool placeInFrontOfCamera);
    // Change-mask bits of moving a mode-1 root in front of its camera.
    int PlaceInFrontOfCamera();

    // ---- Object and behaviour operations -------------------------------------------
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // Waits for the batch jobs, releases the batches and sets flags 6.
    void ReleaseGraphicsResources();

    static void OnTransformChangedMessage(Object* receiver, int messageIndex, MessageData& data);
    static void OnCanvasHierarchyChangedMessage(Object* receiver, int messageIndex, MessageData& data);
    void OnTransformChanged(int mask);
    void OnCanvasHierarchyChanged();

private:
    RectTransform* GetRectTransform() const;
    void BroadcastToHierarchy(const EngineMessage& message);
    void WalkForRenderData(Transform& transform, float& markerCounter);
    void AppendMarker(Canvas& nested);
    void MarkRenderersCanvasMoved(Transform& transform);
    int ApplyRectTransform(bool placeInFrontOfCamera);

    int32_t m_RenderMode = kRenderModeWorld;
    PPtr<Camera> m_Camera;
    bool m_ProjectionDirty = true;
    Matrix4x4f m_OverlayProjection = Matrix4x4f::identity;
    CanvasRenderData m_RenderData;
    Canvas* m_ParentCanvas = nullptr;
    float m_OrderInParent = -1.0f;
    float m_ScaleFactor = 1.0f;
    float m_ReferencePixelsPerUnit = 100.0f;
    bool m_PixelPerfect = false;
    bool m_OverridePixelPerfect = false;
    bool m_ReceivesEvents = true;
    float m_PlaneDistance = 100.0f;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int8_t m_TargetDisplay = 0;
    bool m_OverrideSorting = false;
    MinMaxAABB m_Bounds;
    bool m_BoundsDirty = true;
    bool m_RectUpdateRequested = false;
    float m_SortingBucketNormalizedSize = 0.0f;
    int32_t m_SortingLayerValue = 0;
    dynamic_array<Canvas*, kMemDynamicArray> m_NestedCanvases;
    CanvasBatchData m_BatchData;
};

// The nearest canvas on the game object or its ancestors, or null.
Canvas* FindCanvasInSelfOrParents(GameObject& gameObject);
}
