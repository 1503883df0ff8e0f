#pragma once
// The engine's canvas manager: the list of canvases that sort on their own
// in drawing order, the per-canvas sets of changed renderers, and the frame
// hooks that size, batch, draw and submit canvases. A dirty set is a list in
// marking order; each renderer notes its set and position, so a repeated
// mark and a removal cost no search (the sync of one renderer does not
// depend on the others, so its order shows nowhere).
// Made by the canvas class registration, which also fills the batch
// services; the player puts the frame hooks into its loop. Main thread only.
#include <cstddef>
#include <map>
#include <vector>

#include "Runtime/UI/CanvasManager.h"

class Camera;

namespace UI
{
class CanvasManagerImpl : public CanvasManager
{
public:
    void AddCanvas(Canvas& canvas) override;
    void RemoveCanvas(Canvas& canvas) override;
    void SortCanvases() override;
    int GetCanvasIndex(const Canvas& canvas) const override;
    void MarkRendererDirty(Canvas* canvas, CanvasRenderer& renderer) override;
    void UnmarkRendererDirty(Canvas* canvas, CanvasRenderer& renderer) override;
    void ForgetDirtyRenderers(Canvas& canvas) override;
    void SyncDirtyRenderers(Canvas& canvas) override;
    void MarkAllHierarchiesDirty() override;

    const std::vector<Canvas*>& GetCanvases() const { return m_Canvases; }
    size_t GetDirtyCount(Canvas& canvas) const;

    // ---- The frame hooks' bodies ----------------------------------------------------
    void AddWorldSpaceCanvases();
    void AddCameraSpaceCanvases();
    void RenderOverlays(int display);
    void UpdateCanvasRects();
    void PlaceCameraCanvases();
    void WillRenderCanvases();
    // A camera rendered on its own: world-space canvases and the camera-space
    // canvases of this camera, also while it is disabled.
    void AddCanvasesForCamera(Camera& camera);

private:
    typedef std::vector<CanvasRenderer*> DirtyList;
    DirtyList& DirtyListOf(Canvas* canvas)
    {
        return canvas == m_LastDirtyCanvas && m_LastDirtyList != nullptr ? *m_LastDirtyList : FindDirtyList(canvas);
    }
    DirtyList& FindDirtyList(Canvas* canvas);

    std::vector<Canvas*> m_Canvases;
    // Nodes stay where they are while others come and go: the last list
    // found is remembered for the marks that follow.
    std::map<Canvas*, DirtyList> m_Dirty;
    Canvas* m_LastDirtyCanvas = nullptr;
    DirtyList* m_LastDirtyList = nullptr;
    DirtyList m_Syncing; // keeps its storage from frame to frame
    bool m_InWillRender = false;
};

// The canvases' six frame steps, which the player puts into its frame hooks;
// each works on the engine manager and does nothing without one.
void QueueWorldSpaceCanvases();
void QueueCameraSpaceCanvases();
void RenderOverlayCanvases(int display);
void FitCanvasesToScreens();
void PlaceCameraSpaceCanvases();
void WillRenderCanvases();

// The installed engine manager, or null (a test may install another).
CanvasManagerImpl* GetCanvasManagerImpl();
// Creates the manager (when none is installed), fills the batch services
// and registers the graphics clean-up callback.
void InitializeCanvasManager();
void CleanupCanvasManager();
// The global shader float the UI shader's depth test reads.
void SetGUIZTestMode(float mode);
// Releases the batches of every loaded canvas (graphics clean-up).
void ReleaseAllCanvasGraphicsResources();
}
