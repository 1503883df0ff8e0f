#pragma once

#include "Runtime/Base/ServiceSlots.h"

// Creation of the graphics device and the process-wide device pointers: the
// device the main thread talks to, and the device executing on the graphics
// API with the thread that owns it. Also the seams the device reaches
// outwards through: the host's answers, the per-renderer back-end factory,
// the render plug-ins the host registered, and the hooks other subsystems
// install (resource reloads, render-target set-up).
//
// Pointers are plain globals written at start-up on the main thread (or when
// the worker starts); readers on other threads rely on that ordering.
#include <cstdint>

class GfxDevice;

// --- Accessors.
bool HasMainThreadGfxDevice();
GfxDevice& GetGfxDevice();
GfxDevice& GraphicsDeviceForMainThread();
void SetMainThreadGfxDevice(GfxDevice* device);
// The executing device when one is set, else the main-thread device.
GfxDevice& GetRealGfxDevice();
GfxDevice& GraphicsDeviceForExecution();
// True when no executing device is set, or when the caller owns it.
bool IsExecutingGfxDeviceThread();
// Stores the device and records the calling thread as its owner.
void SetExecutingGfxDevice(GfxDevice* device);
void SetExecutingGfxDeviceThread();
// Destroys the executing device (label GfxDevice) and clears it; nothing
// when none is set.
void DestroyExecutingGfxDevice();
// 0 direct device, 1 threaded recording client, 2 recording client not threaded.
int GetGfxThreadingMode();

// Puts the texture-ID and compute-buffer-ID counters back to the start
// (tests only: IDs handed out before may come again).
void ResetGfxDeviceIDCountersForTests();

// --- Host answers. The defaults are a Linux stand-in: rendering API 3
// (OpenGL ES 3), the online processor count, MemTotal of /proc/meminfo in MB
// (0 when unreadable), interactive unless batch or automated mode.
struct GfxHostServices
{
    int (*getSelectedRenderingAPI)();  // 2 OpenGL ES 2, 3 OpenGL ES 3, 4 Metal
    int (*getProcessorCount)();
    int (*getPhysicalMemoryMB)();      // 0 when it cannot be read
    bool (*isInteractiveSession)();
};

VELMO_SERVICE_RECORD(GfxHostServices,
                     VELMO_SLOT(GfxHostServices, getSelectedRenderingAPI, kSlotHost),
                     VELMO_SLOT(GfxHostServices, getProcessorCount, kSlotHost),
                     VELMO_SLOT(GfxHostServices, getPhysicalMemoryMB, kSlotHost),
                     VELMO_SLOT(GfxHostServices, isInteractiveSession, kSlotHost));
GfxHostServices& GetGfxHostServices();
// Null entries take the stand-in's answer; null restores all of them.
void SetGfxHostServices(const GfxHostServices* services);
// MemTotal of a meminfo text in MB; 0 when the file is missing or has no
// readable MemTotal line.
int ReadPhysicalMemoryMBFromMeminfo(const char* path);

// 2 -> 8, 3 -> 11, 4 -> 16, anything else -> 4 (no device).
int RendererForRenderingAPI(int renderingAPI);
// The renderer of the main-thread device, else that of the selected API.
int GetGfxRendererForChecks();

// --- Back ends. Each back end registers its factory for the renderers it
// serves; CreateGfxDeviceForRenderer asks the one registered for the
// renderer. A factory answers null when its device fails to initialise;
// devices are made with VELMO_NEW under kMemGfxDevice.
typedef GfxDevice* (*GfxDeviceFactory)(int renderer, uint32_t flags);
void RegisterGfxDeviceFactory(int renderer, GfxDeviceFactory factory);
void UnregisterGfxDeviceFactory(int renderer);
bool HasGfxDeviceFactory(int renderer);
// Renderer 8, 11 or 17 (OpenGL ES) and 16 (Metal) with a registered factory;
// anything else null.
GfxDevice* CreateGfxDeviceForRenderer(int renderer, uint32_t flags);

// The maker of the threaded main-thread device (the device client module
// registers it): renderer and creation flags in, the main-thread device or
// null out.
typedef GfxDevice* (*GfxDeviceClientCreator)(int renderer, uint32_t flags);
void SetGfxDeviceClientCreator(GfxDeviceClientCreator creator);

// While it lives, the calling (main) thread holds the real device of a
// threaded client, so it may use the graphics API itself; nothing with the
// direct device or on the thread that holds the device already.
class ScopedGfxDeviceOwnership
{
public:
    ScopedGfxDeviceOwnership();
    ~ScopedGfxDeviceOwnership();
    ScopedGfxDeviceOwnership(const ScopedGfxDeviceOwnership&) = delete;
    ScopedGfxDeviceOwnership& operator=(const ScopedGfxDeviceOwnership&) = delete;

private:
    GfxDevice* m_Device;
};

// Start-up creation, in five steps: the before-creation callbacks; the
// threaded hint (bit 0) with bit 2 forced; the back end for the selected
// API (with kGfxCreateWithClient and a registered client creator: the
// threaded device client over it); the new device installed for the main
// thread unless flag 32; the
// capabilities finalised, the texture-ID map created and the back buffer
// made current. Null (nothing installed) when no device could be made.
GfxDevice* CreateGfxDevice(uint32_t flags);
// Shutdown: the device-event shutdown runs from the back end's destructor.
void DestroyMainThreadGfxDevice();

// --- Render plug-ins the host registered: each with an optional device-event
// and an optional render-event function.
struct RenderPluginDelegate
{
    void (*onDeviceEvent)(void* interfaces, int renderer, int eventType);
    void (*onRenderEvent)(int eventId);
};
void AddRenderPluginDelegate(const RenderPluginDelegate& plugin);
void ClearRenderPluginDelegates();

// --- Device events, sent by the back ends: event 0 at the end of their
// initialisation (the plug-in renderer value is updated first), 1 from their
// destructor. The device-event list runs, then the plug-ins' device-event
// functions with (null, renderer, event).
void SendGfxDeviceEvent(int eventType, int renderer);

// --- Hooks of other subsystems; each may stay null.
struct GfxDeviceHooks
{
    // Context-loss reloads (texture and render-texture code).
    void (*reloadAllTextures)();
    void (*recreateRenderTextures)();
    // Step 5 of creation: the active colour space read, the render-texture
    // registry created, the back buffer made the current render target.
    int (*getActiveColorSpace)();
    void (*createRenderTextureRegistry)();
    void (*makeBackBufferCurrent)();
};

VELMO_SERVICE_RECORD(GfxDeviceHooks,
                     VELMO_SLOT(GfxDeviceHooks, reloadAllTextures, kSlotEngine),
                     VELMO_SLOT(GfxDeviceHooks, recreateRenderTextures, kSlotOptional), // no context loss on this platform
                     VELMO_SLOT(GfxDeviceHooks, getActiveColorSpace, kSlotEngine),
                     VELMO_SLOT(GfxDeviceHooks, createRenderTextureRegistry, kSlotOptional), // not built yet
                     VELMO_SLOT(GfxDeviceHooks, makeBackBufferCurrent, kSlotOptional)); // empty: the back buffer's own surfaces become the target
GfxDeviceHooks& GetGfxDeviceHooks();
