/*
 * Keeps one DisplayConnection for each registered screen and takes their surfaces through each
 * frame. The DisplayManager singleton registers screens when it is created and when one connects,
 * and drops them on disconnection. Within a connection, InitRendering makes the surface for the
 * selected API and RecreateSurface sizes it and builds its buffers; beginning, ending and
 * presenting a frame then branch on the surface's api field. A requested resolution waits until
 * the next Present. The Velmo functions at the end are the engine's way in, and build a missing
 * surface on demand.
 */
#include "Classes/Velmo/DisplayManager.h"

#include <cmath>

#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
const char kSourceFile[] = "Classes/Velmo/DisplayManager";
DisplayManager* s_Instance = nullptr;

// False for a null surface too, so false alone does not prove that an OpenGL ES surface exists.
bool IsMetal(const VelmoDisplaySurfaceBase* surface) { return surface != nullptr && surface->api == apiMetal; }

// OpenGL ES: the system side exists when its framebuffer does; the other
// API: when the layer is set (outside a frame its drawable texture is not).
bool SystemSideExists(const VelmoDisplaySurfaceBase* surface)
{
    // The surface must not be null: null would take the OpenGL ES path and be dereferenced.
    // VelmoEnsureDisplaySurface tests for that first.
    if (IsMetal(surface))
        return static_cast<const VelmoDisplaySurfaceMTL*>(surface)->layer != nullptr;
    return static_cast<const VelmoDisplaySurfaceGLES*>(surface)->systemFramebuffer != 0;
}
}

// Tells the render plug-in that the frame is resolved, but only if its event mask declares
// kFrameResolved; without an application controller or a delegate nothing happens.
void NotifyFrameResolved()
{
    VelmoAppController* app = VelmoAppController::Instance();
    RenderPluginDelegate* delegate = app != nullptr ? app->RenderDelegate() : nullptr;
    if (delegate != nullptr && (delegate->ImplementedEvents() & kFrameResolved) != 0)
        delegate->OnFrameResolved();
}

float ScreenScale(const UIScreen& screen) { return screen.Scale(); }

// Starts with the whole screen in pixels, for example 1024 x 768 points at scale 2 give 2048 x
// 1536. Attaching a view or recreating the surface replaces the value.
DisplayConnection::DisplayConnection(UIScreen* screen) : m_Screen(screen)
{
    const CGRect bounds = screen->Bounds();
    m_ScreenSize = {bounds.width * screen->Scale(), bounds.height * screen->Scale()};
}

DisplayConnection::~DisplayConnection()
{
    // The api is checked before an accessor is chosen, because SurfaceGLES and SurfaceMTL report
    // an assertion failure on a surface of the other kind. With no surface both give null and
    // nothing is released.
    if (VelmoDisplaySurfaceGLES* gles = IsMetal(m_Surface.get()) ? nullptr : SurfaceGLES())
    {
        ReleaseSystemBuffersGLES(gles);
        ReleaseTargetBuffersGLES(gles);
        ReleaseDepthBufferGLES(gles);
        ReleaseWrappedBuffersGLES(gles);
        // The layer is let go last, so the release functions above still find it in the surface.
        gles->layer = nullptr;
    }
    else if (VelmoDisplaySurfaceMTL* mtl = SurfaceMTL())
    {
        ReleaseDrawableTextureMTL(mtl);
        ReleaseTargetBuffersMTL(mtl);
        ReleaseDepthBufferMTL(mtl);
        ReleaseWrappedBuffersMTL(mtl);
        mtl->layer = nullptr;
    }
    m_Surface.reset();
}

// Null is a normal answer before InitRendering; a surface of the other API is a caller's mistake
// and is reported as well as answered with null.
VelmoDisplaySurfaceGLES* DisplayConnection::SurfaceGLES() const
{
    if (m_Surface == nullptr)
        return nullptr;
    if (IsMetal(m_Surface.get()))
    {
        NSHandleFailureInMethod("surfaceGLES", kSourceFile, __LINE__, "_surface->api != apiMetal");
        return nullptr;
    }
    return static_cast<VelmoDisplaySurfaceGLES*>(m_Surface.get());
}

VelmoDisplaySurfaceMTL* DisplayConnection::SurfaceMTL() const
{
    if (m_Surface == nullptr)
        return nullptr;
    if (!IsMetal(m_Surface.get()))
    {
        NSHandleFailureInMethod("surfaceMTL", kSourceFile, __LINE__, "_surface->api == apiMetal");
        return nullptr;
    }
    return static_cast<VelmoDisplaySurfaceMTL*>(m_Surface.get());
}

// Takes window and view as plain pointers, so their owner must keep them alive while the
// connection uses them.
void DisplayConnection::CreateWithWindowAndView(UIWindow* window, UIView* view)
{
    m_Window = window;
    m_View = view;
    const CGRect bounds = view->Bounds();
    const float scale = view->ContentScaleFactor();
    // Points are rounded before scaling, so the size is a whole number of points: a width of 320.4
    // at scale 2 gives 640.
    m_ScreenSize = {scale * std::round(float(bounds.width)), scale * std::round(float(bounds.height))};
    // An existing layer is kept, since InitRendering may already have put it into the surface.
    if (m_GLESLayer == nullptr)
        m_GLESLayer = std::make_shared<VelmoGLESLayer>();
    if (m_MetalLayer == nullptr)
        m_MetalLayer = std::make_shared<CAMetalLayer>();
}

// Gives a secondary screen a window and view owned by the connection. The main screen gets its own
// through CreateWithWindowAndView, and a repeated call changes nothing.
void DisplayConnection::CreateView(bool useForRendering, bool showRightAway)
{
    if (m_Screen == &UIScreen::MainScreen())
    {
        NSHandleFailureInMethod("createView:showRightAway:", kSourceFile, __LINE__,
                                "DisplayConnection for mainScreen should be created with createWithWindow:andView:");
        return;
    }
    if (m_View != nullptr)
        return;
    (void)useForRendering; // the stand-in's views are all alike
    m_OwnedWindow = std::make_unique<UIWindow>(m_Screen->Bounds());
    m_OwnedView = std::make_unique<UIView>(m_Screen->Bounds());
    m_OwnedView->SetContentScaleFactor(ScreenScale(*m_Screen));
    CreateWithWindowAndView(m_OwnedWindow.get(), m_OwnedView.get());
    if (showRightAway)
        m_OwnedWindow->AddSubview(m_OwnedView.get());
}

// Makes the surface once, with layer and device or context but without buffers; later calls return
// at once, so RecreateSurface can call it freely.
void DisplayConnection::InitRendering()
{
    if (m_Surface != nullptr)
        return;
    const int api = VelmoSelectedRenderingAPI();
    if (api == apiMetal)
    {
        auto surface = std::make_unique<VelmoDisplaySurfaceMTL>();
        // The device may set the main display up before its view is attached:
        // the view then takes over this layer.
        if (m_MetalLayer == nullptr)
            m_MetalLayer = std::make_shared<CAMetalLayer>();
        surface->layer = m_MetalLayer;
        surface->device = VelmoGetMetalDevice();
        surface->commandQueue = surface->device->NewCommandQueue();
        m_Surface = std::move(surface);
    }
    else
    {
        auto surface = std::make_unique<VelmoDisplaySurfaceGLES>();
        if (m_GLESLayer == nullptr)
            m_GLESLayer = std::make_shared<VelmoGLESLayer>();
        surface->layer = m_GLESLayer;
        // One EGL context serves every display here: the one the engine took
        // over (held for the moment when the graphics worker owns it).
        EAGLContextScope ownership(static_cast<void*>(nullptr));
        surface->context = VelmoGetCurrentEAGLContext();
        m_Surface = std::move(surface);
    }
    // IsMetal and the typed accessors go by this field, so they must not be used on the surface
    // before it is set.
    m_Surface->api = api;
}

// Brings the surface to the given parameters and rebuilds only the parts that a change touches. A
// render width or height of 0 or less means the screen's own size in pixels.
void DisplayConnection::RecreateSurface(const RenderingSurfaceParams& params)
{
    InitRendering();
    VelmoDisplaySurfaceBase* s = m_Surface.get();
    const float scale = ScreenScale(*m_Screen);
    const CGRect bounds = m_View != nullptr ? m_View->Bounds() : m_Screen->Bounds();
    m_ScreenSize = {float(bounds.width) * scale, float(bounds.height) * scale};
    const unsigned newWidth = unsigned(m_ScreenSize.first), newHeight = unsigned(m_ScreenSize.second);
    const bool msaa = DisplayMultisamplingSupported();

    // All comparisons come before the assignments below, which overwrite the old values they need.
    const bool systemSizeChanged = s->systemWidth != newWidth || s->systemHeight != newHeight;
    // Without multisampling support the count is held at 0, so a differing request does not cause
    // a rebuild each time.
    const bool samplesChanged = msaa && s->sampleCount != params.sampleCount;
    // With no explicit size, the old target is compared with the old system size. A surface of
    // 2048 x 1536 with a 1024 x 768 target counts as changed when -1 x -1 is asked for, and its
    // target returns to 2048 x 1536.
    const bool targetSizeChanged = (params.renderWidth > 0 && s->targetWidth != unsigned(params.renderWidth)) ||
                                   (params.renderHeight > 0 && s->targetHeight != unsigned(params.renderHeight)) ||
                                   (params.renderWidth <= 0 && s->targetWidth != s->systemWidth) ||
                                   (params.renderHeight <= 0 && s->targetHeight != s->systemHeight);
    const bool cacheChanged = s->useTextureCache != params.useTextureCache;
    const bool depthModeChanged = s->noDepthAndStencil != params.noDepthAndStencil;

    s->noDepthAndStencil = params.noDepthAndStencil;
    s->systemWidth = newWidth;
    s->systemHeight = newHeight;
    s->targetWidth = params.renderWidth > 0 ? unsigned(params.renderWidth) : newWidth;
    s->targetHeight = params.renderHeight > 0 ? unsigned(params.renderHeight) : newHeight;
    s->sampleCount = msaa ? params.sampleCount : 0;
    s->useTextureCache = params.useTextureCache;
    s->srgb = params.srgb;

    // The second half catches the first build, and any later call that finds the system side
    // missing although the size is the same.
    const bool rebuildSystem = systemSizeChanged || (IsMetal(s) ? static_cast<VelmoDisplaySurfaceMTL*>(s)->systemColorTexture == nullptr
                                                                : static_cast<VelmoDisplaySurfaceGLES*>(s)->systemFramebuffer == 0);
    const bool rebuildTarget = samplesChanged || cacheChanged || systemSizeChanged || targetSizeChanged;
    const bool rebuildDepth = samplesChanged || depthModeChanged || systemSizeChanged || targetSizeChanged;
    if (IsMetal(s))
    {
        VelmoDisplaySurfaceMTL* mtl = static_cast<VelmoDisplaySurfaceMTL*>(s);
        if (rebuildSystem)
            BuildSystemLayerMTL(mtl);
        if (rebuildTarget)
            BuildTargetBuffersMTL(mtl);
        if (rebuildDepth)
            BuildDepthBufferMTL(mtl);
        // Wrapping comes after the builds because it has to take in the new buffers.
        if (rebuildSystem || rebuildTarget)
            WrapSurfaceBuffersMTL(mtl);
        return;
    }
    VelmoDisplaySurfaceGLES* gles = static_cast<VelmoDisplaySurfaceGLES*>(s);
    gles->layer->width = int(newWidth);
    gles->layer->height = int(newHeight);
    if (rebuildSystem)
        BuildSystemBuffersGLES(gles);
    if (rebuildTarget)
        BuildTargetBuffersGLES(gles);
    if (rebuildDepth)
        BuildDepthBufferGLES(gles);
    if (rebuildSystem || rebuildTarget)
        WrapSurfaceBuffersGLES(gles);
}

// Only notes the wish; the buffers stay as they are until Present has shown the current frame. A
// second request before then replaces the first.
void DisplayConnection::RequestRenderingResolution(float width, float height)
{
    m_RequestedRenderingSize = {width, height};
    m_NeedRecreateSurface = true;
}

void DisplayConnection::Present()
{
    if (m_Surface == nullptr)
        return;
    if (IsMetal(m_Surface.get()))
    {
        PreparePresentMTL(SurfaceMTL());
        PresentDisplayMTL(SurfaceMTL());
    }
    else
    {
        PreparePresentGLES(SurfaceGLES());
        PresentDisplayGLES(SurfaceGLES());
    }
    // Done after presenting, so the finished frame is shown from the buffers it was drawn into.
    if (m_NeedRecreateSurface)
    {
        VelmoDisplaySurfaceBase* s = m_Surface.get();
        // Everything but the size is carried over from the surface. The cast cuts fractions, so
        // 960.7 becomes 960.
        RenderingSurfaceParams params = {s->sampleCount, int(m_RequestedRenderingSize.first),
                                         int(m_RequestedRenderingSize.second), s->srgb, s->noDepthAndStencil,
                                         s->cvTextureCache != nullptr ? 1 : 0};
        RecreateSurface(params);
        m_NeedRecreateSurface = false;
        // Records what was really built: a request of 0 x 0 on a 2048 x 1536 screen is remembered
        // as 2048 x 1536.
        m_RequestedRenderingSize = {float(s->targetWidth), float(s->targetHeight)};
    }
}

// --- The manager.
namespace
{
// The window shows what the main display presented last.
bool MainDisplayContents(WindowContents& out)
{
    // Answers false while there is no manager, including during its constructor, since s_Instance
    // is assigned only after that returns.
    DisplayConnection* main = s_Instance != nullptr ? s_Instance->MainDisplay() : nullptr;
    VelmoGLESLayer* layer = main != nullptr ? main->GLESLayer().get() : nullptr;
    return layer != nullptr && CopyPresentedLayerContents(*layer, out.rgba, out.width, out.height);
}
}

DisplayManager::DisplayManager()
{
    SetWindowContentsSource(&MainDisplayContents);
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    // The handlers capture this, which is why the destructor must remove the observer.
    center.AddObserver(this, UIScreenDidConnectNotification, [this](const NSNotification& n) {
        ScreenDidConnect(static_cast<UIScreen*>(const_cast<void*>(n.object)));
    });
    center.AddObserver(this, UIScreenDidDisconnectNotification, [this](const NSNotification& n) {
        ScreenDidDisconnect(static_cast<UIScreen*>(const_cast<void*>(n.object)));
    });
    for (UIScreen* screen : UIScreen::Screens())
        RegisterScreen(screen);
    // Looked up only after the loop has registered the screens; before that it would be null.
    m_MainDisplay = Display(&UIScreen::MainScreen());
}

DisplayManager::~DisplayManager()
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
}

// Creates the manager on first use, so it can also come back to life after Destroy.
DisplayManager& DisplayManager::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = new DisplayManager();
    return *s_Instance;
}

// For an explicit start before anything has called Instance; a manager that already exists is
// reported and kept.
void DisplayManager::Initialize()
{
    if (s_Instance != nullptr)
    {
        NSHandleFailureInMethod("Initialize", kSourceFile, __LINE__, "[DisplayManager Initialize] called after creating handler");
        return;
    }
    Instance();
}

void DisplayManager::Destroy()
{
    // The contents source reads s_Instance, so it is unhooked before the manager is deleted.
    SetWindowContentsSource(nullptr);
    delete s_Instance;
    s_Instance = nullptr;
}

// Null for a screen that is not registered; RegisterScreen relies on that to avoid a second
// connection.
DisplayConnection* DisplayManager::Display(UIScreen* screen) const
{
    for (const auto& entry : m_Connections)
        if (entry.first == screen)
            return entry.second.get();
    return nullptr;
}

void DisplayManager::RegisterScreen(UIScreen* screen)
{
    if (Display(screen) == nullptr)
        m_Connections.emplace_back(screen, std::make_unique<DisplayConnection>(screen));
}

// Surface() is used unchecked here and in EndFrameRendering, so a display handed to the block must
// already have its surface.
void DisplayManager::StartFrameRendering()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& display) {
        if (display.Surface()->api == apiMetal)
            BeginDisplayFrameMTL(display.SurfaceMTL());
        else
            BeginDisplayFrameGLES(display.SurfaceGLES());
    });
}

void DisplayManager::EndFrameRendering()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& display) {
        if (display.Surface()->api == apiMetal)
            EndDisplayFrameMTL(display.SurfaceMTL());
        else
            EndDisplayFrameGLES(display.SurfaceGLES());
    });
}

void DisplayManager::Present()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& display) { display.Present(); });
}

void DisplayManager::ScreenDidConnect(UIScreen* screen)
{
    RegisterScreen(screen);
    // Comes after the registration so that the updated list can include the new screen.
    VelmoUpdateDisplayList();
}

void DisplayManager::ScreenDidDisconnect(UIScreen* screen)
{
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it)
    {
        if (it->first != screen)
            continue;
        // Cameras may still target this display's buffers, so they are detached before the erase
        // below destroys the connection and its surface.
        if (VelmoDisplaySurfaceBase* surface = it->second->Surface())
            DetachDisplaySurfacesFromCameras(surface->engineColorBuffer, surface->engineDepthBuffer);
        // m_MainDisplay is a plain pointer into the list and would otherwise outlive its
        // connection.
        if (m_MainDisplay == it->second.get())
            m_MainDisplay = nullptr;
        m_Connections.erase(it);
        // Erasing invalidates the iterator, so the loop must end here; a screen has at most one
        // entry anyway.
        break;
    }
    VelmoUpdateDisplayList();
}

// --- Engine-to-shell functions.
unsigned VelmoGetDisplayCount() { return DisplayManager::Instance().DisplayCount(); }

// Makes sure the connection has a view and a built surface, and returns early when the system side
// already exists. A new surface starts without multisampling, at the screen's own size, with depth
// and stencil as the player settings say.
void VelmoEnsureDisplaySurface(DisplayConnection* connection)
{
    if (connection->View() == nullptr)
        connection->CreateView(true);
    if (connection->Surface() != nullptr && SystemSideExists(connection->Surface()))
        return;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const int noDepth = settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
    connection->RecreateSurface({0, -1, -1, 0, noDepth, 0});
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    if (main == nullptr || main->Surface() == nullptr)
        return;
    // Setting up another display must not leave the engine drawing there, so the main display's
    // frame is begun again, on OpenGL ES with its context made current first.
    if (main->Surface()->api == apiMetal)
        BeginDisplayFrameMTL(main->SurfaceMTL());
    else
    {
        VelmoSetCurrentEAGLContext(main->SurfaceGLES()->context);
        BeginDisplayFrameGLES(main->SurfaceGLES());
    }
}

// May build the surface as a side effect. The size is that of the render target, which can differ
// from the screen's after a resolution request. For an unknown screen both outputs keep their old
// values.
void VelmoGetDisplaySize(UIScreen* screen, int* width, int* height)
{
    DisplayConnection* connection = DisplayManager::Instance().Display(screen);
    if (connection == nullptr)
        return;
    VelmoEnsureDisplaySurface(connection);
    *width = int(connection->Surface()->targetWidth);
    *height = int(connection->Surface()->targetHeight);
}

// Null when there is no main display or it has no surface yet. Meant for OpenGL ES only: with a
// Metal surface, SurfaceGLES reports an assertion failure.
void* VelmoGetMainDisplayEAGLContext()
{
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    VelmoDisplaySurfaceGLES* surface = main != nullptr ? main->SurfaceGLES() : nullptr;
    return surface != nullptr ? surface->context : nullptr;
}

void VelmoStartFrameRendering() { DisplayManager::Instance().StartFrameRendering(); }

// Prepares the surface object alone; its buffers come with the first RecreateSurface. Without a
// main display it does nothing.
void VelmoInitMainDisplayRendering()
{
    if (DisplayConnection* main = DisplayManager::Instance().MainDisplay())
        main->InitRendering();
}
