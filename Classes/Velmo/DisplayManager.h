#pragma once
// Every screen is one DisplayConnection: the screen, a window, a view and the
// rendering surface of the API chosen at launch. The DisplayManager maps
// screens to connections and runs the per-frame begin, present and end
// steps over every display with a surface. Main thread only.
#include <memory>
#include <utility>
#include <vector>

#include "Classes/LifeCycleListener.h"
#include "Classes/Velmo/DisplaySurface.h"
#include "Platform/UIKit/UIView.h"

struct CGSize;

class DisplayConnection
{
public:
    explicit DisplayConnection(UIScreen* screen);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The main screen's window and view are the application's (not owned).
    void CreateWithWindowAndView(UIWindow* window, UIView* view);
    void CreateView(bool useForRendering, bool showRightAway = true);
    void InitRendering();
    void RecreateSurface(const RenderingSurfaceParams& params);
    void RequestRenderingResolution(float width, float height);
    void Present();

    UIScreen* Screen() const { return m_Screen; }
    UIWindow* Window() const { return m_Window; }
    UIView* View() const { return m_View; }
    std::pair<float, float> ScreenSize() const { return m_ScreenSize; }
    VelmoDisplaySurfaceBase* Surface() const { return m_Surface.get(); }
    VelmoDisplaySurfaceGLES* SurfaceGLES() const;
    VelmoDisplaySurfaceMTL* SurfaceMTL() const;
    // The view's layer (the one of the surface's API).
    const std::shared_ptr<VelmoGLESLayer>& GLESLayer() const { return m_GLESLayer; }

private:
    bool m_NeedRecreateSurface = false;
    std::pair<float, float> m_RequestedRenderingSize = {-1.0f, -1.0f};
    UIScreen* m_Screen;
    UIWindow* m_Window = nullptr;
    UIView* m_View = nullptr;
    std::unique_ptr<UIWindow> m_OwnedWindow;
    std::unique_ptr<UIView> m_OwnedView;
    std::shared_ptr<VelmoGLESLayer> m_GLESLayer;
    CAMetalLayerRef m_MetalLayer;
    std::pair<float, float> m_ScreenSize = {0.0f, 0.0f};
    std::unique_ptr<VelmoDisplaySurfaceBase> m_Surface;
};

class DisplayManager
{
public:
    static DisplayManager& Instance();
    // Creates the shared instance; a second call is a misuse (the existing one stays).
    static void Initialize();
    // Drops the shared instance and its connections (shutdown and tests).
    static void Destroy();

    DisplayConnection* Display(UIScreen* screen) const;
    unsigned DisplayCount() const { return unsigned(m_Connections.size()); }
    // The connection at a display index (registration order); null past the end.
    DisplayConnection* DisplayAt(unsigned index) const
    {
        return index < m_Connections.size() ? m_Connections[index].second.get() : nullptr;
    }
    DisplayConnection* MainDisplay() const { return m_MainDisplay; }
    void RegisterScreen(UIScreen* screen);
    template <typename Block>
    void EnumerateDisplaysWithBlock(Block block) const
    {
        for (const auto& entry : m_Connections)
            if (entry.second->Surface() != nullptr)
                block(*entry.second);
    }
    void StartFrameRendering();
    void EndFrameRendering();
    void Present();
    void ScreenDidConnect(UIScreen* screen);
    void ScreenDidDisconnect(UIScreen* screen);

private:
    DisplayManager();
    ~DisplayManager();
    std::vector<std::pair<UIScreen*, std::unique_ptr<DisplayConnection>>> m_Connections;
    DisplayConnection* m_MainDisplay = nullptr;
};

// The screen's pixel scale.
float ScreenScale(const UIScreen& screen);

// --- Engine-to-shell functions.
unsigned VelmoGetDisplayCount();
void VelmoEnsureDisplaySurface(DisplayConnection* connection);
void VelmoGetDisplaySize(UIScreen* screen, int* width, int* height);
void* VelmoGetMainDisplayEAGLContext();
void VelmoStartFrameRendering();
// Sends initRendering to the main display (the engine's device creation).
void VelmoInitMainDisplayRendering();
