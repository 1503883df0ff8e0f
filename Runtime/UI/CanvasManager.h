#pragma once
// The engine-wide canvas manager as the canvas components call it: the list
// of canvases that sort on their own and the per-canvas sets of changed
// renderers. The components only call; the manager with its frame hooks and
// the canvas batching live with the batching and drawing code, which installs
// it. While none is installed every call does nothing (renderOrder answers 0).
// Main thread only.
namespace UI
{
class Canvas;
class CanvasRenderer;
}

class CanvasManager
{
public:
    virtual ~CanvasManager() = default;

    // List maintenance; removing also forgets the canvas's dirty renderers.
    virtual void AddCanvas(UI::Canvas& canvas) = 0;
    virtual void RemoveCanvas(UI::Canvas& canvas) = 0;
    virtual void SortCanvases() = 0;
    // Index in the list, or the list's length when the canvas is not listed.
    virtual int GetCanvasIndex(const UI::Canvas& canvas) const = 0;
    // Only a canvas whose game object is active in the hierarchy takes the
    // renderer. A null canvas takes nothing, and a renderer whose dirty-set
    // canvas (CanvasRenderer::GetDirtySetCanvas) is this canvas is listed
    // already: renderers skip the call in both cases.
    virtual void MarkRendererDirty(UI::Canvas* canvas, UI::CanvasRenderer& renderer) = 0;
    virtual void UnmarkRendererDirty(UI::Canvas* canvas, UI::CanvasRenderer& renderer) = 0;
    // Drops the canvas's whole dirty set.
    virtual void ForgetDirtyRenderers(UI::Canvas& canvas) = 0;
    // Copies every dirty renderer of the canvas into its render data, then
    // empties the set.
    virtual void SyncDirtyRenderers(UI::Canvas& canvas) = 0;
    // Flag 4 on every listed canvas and, recursively, their nested canvases.
    virtual void MarkAllHierarchiesDirty() = 0;
};

// Null while none is installed.
CanvasManager* GetCanvasManagerPtr();
void SetCanvasManager(CanvasManager* manager);

namespace UI
{
// What the canvas needs of its batches, filled in by the batching code; every
// entry may be null (no batches: nothing to wait for, release or bound).
struct CanvasBatchServices
{
    // Waits for the canvas's batch jobs and releases their sheets and buffers.
    void (*releaseBatches)(Canvas& canvas);
    // The batching step proper on up-to-date render data (after the rebuild and sync).
    void (*buildBatches)(Canvas& canvas);
    // Union of the bounds of the canvas's own batches; false when it has none.
    bool (*getBatchBounds)(Canvas& canvas, float outMin[3], float outMax[3]);
};
CanvasBatchServices& GetCanvasBatchServices();
}
