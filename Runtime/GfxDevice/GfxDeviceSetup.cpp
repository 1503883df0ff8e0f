/*
 * Keeps the process-wide pointers to the main-thread device and the executing device, and creates
 * and destroys what they point to. CreateGfxDevice asks the host services for the API, turns it
 * into a renderer number and calls either the registered client creator or the factory stored for
 * that number. Factories, client creator, host answers and hooks therefore take effect only when
 * they are set before creation. All of this state sits in file-level globals without locks.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
GfxDevice* s_MainThreadDevice = nullptr;
// Null while the main-thread device also does the executing; GetRealGfxDevice then falls back to
// that device.
GfxDevice* s_ExecutingDevice = nullptr;
// Has a meaning only while s_ExecutingDevice is set.
ThreadID s_ExecutingThread{};
int s_ThreadingMode = 0;
GfxDeviceClientCreator s_ClientCreator = nullptr;

enum { kMaxRenderers = 32, kMaxRenderPlugins = 32 };
// Indexed directly by renderer number, so kMaxRenderers has to stay above the largest one in use
// (17).
GfxDeviceFactory s_Factories[kMaxRenderers] = {};
RenderPluginDelegate s_RenderPlugins[kMaxRenderPlugins] = {};
int s_RenderPluginCount = 0;
GfxDeviceHooks s_Hooks = {};

int StandInRenderingAPI()
{
    return 3;
}

int StandInPhysicalMemoryMB()
{
    return ReadPhysicalMemoryMBFromMeminfo("/proc/meminfo");
}

bool StandInInteractiveSession()
{
    return IsInteractiveSession();
}

const GfxHostServices kStandInHost = {
    &StandInRenderingAPI,
    &GetProcessorCount,
    &StandInPhysicalMemoryMB,
    &StandInInteractiveSession,
};
GfxHostServices s_Host = kStandInHost;
}

// --- Accessors.

bool HasMainThreadGfxDevice()
{
    return s_MainThreadDevice != nullptr;
}

// Dereferences without a check: call it only once HasMainThreadGfxDevice answers true.
GfxDevice& GetGfxDevice()
{
    return *s_MainThreadDevice;
}

GfxDevice& GraphicsDeviceForMainThread()
{
    return *s_MainThreadDevice;
}

void SetMainThreadGfxDevice(GfxDevice* device)
{
    s_MainThreadDevice = device;
}

GfxDevice& GetRealGfxDevice()
{
    return s_ExecutingDevice != nullptr ? *s_ExecutingDevice : *s_MainThreadDevice;
}

GfxDevice& GraphicsDeviceForExecution()
{
    return GetRealGfxDevice();
}

// Without an executing device every thread gets true, so a true answer alone does not prove that
// the caller is the main thread.
bool IsExecutingGfxDeviceThread()
{
    return s_ExecutingDevice == nullptr || pthread_equal(s_ExecutingThread, GetCurrentThreadID()) != 0;
}

// Has to run on the thread that will own the device, since ownership is taken from the caller and
// not passed in.
void SetExecutingGfxDevice(GfxDevice* device)
{
    s_ExecutingDevice = device;
    s_ExecutingThread = GetCurrentThreadID();
}

// Moves ownership to the calling thread and leaves the device pointer as it is.
void SetExecutingGfxDeviceThread()
{
    s_ExecutingThread = GetCurrentThreadID();
}

void DestroyExecutingGfxDevice()
{
    if (s_ExecutingDevice == nullptr)
        return;
    GfxDevice* device = s_ExecutingDevice;
    // Cleared before the delete, so code run by the destructor that asks for the real device gets
    // the main-thread device and not the one being destroyed.
    s_ExecutingDevice = nullptr;
    VELMO_DELETE(device, kMemGfxDevice);
}

int GetGfxThreadingMode()
{
    return s_ThreadingMode;
}

// --- Host.

GfxHostServices& GetGfxHostServices()
{
    return s_Host;
}

void SetGfxHostServices(const GfxHostServices* services)
{
    // Starting from the defaults means entries set by an earlier call do not survive into this
    // one.
    s_Host = kStandInHost;
    if (services == nullptr)
        return;
    if (services->getSelectedRenderingAPI != nullptr)
        s_Host.getSelectedRenderingAPI = services->getSelectedRenderingAPI;
    if (services->getProcessorCount != nullptr)
        s_Host.getProcessorCount = services->getProcessorCount;
    if (services->getPhysicalMemoryMB != nullptr)
        s_Host.getPhysicalMemoryMB = services->getPhysicalMemoryMB;
    if (services->isInteractiveSession != nullptr)
        s_Host.isInteractiveSession = services->isInteractiveSession;
}

int ReadPhysicalMemoryMBFromMeminfo(const char* path)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char line[256];
    int megabytes = 0;
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        unsigned long long kilobytes = 0;
        // Eight bytes match the %7s below: seven characters and the terminator.
        char unit[8] = {};
        if (std::strncmp(line, "MemTotal:", 9) != 0)
            continue;
        // Both the number and the unit must parse; a unit other than kB leaves the result at 0.
        if (std::sscanf(line + 9, "%llu %7s", &kilobytes, unit) == 2 && std::strcmp(unit, "kB") == 0)
        {
            // Rounds down: 3999999 kB gives 3906 MB.
            const unsigned long long mb = kilobytes / 1024;
            // Clamped before narrowing, so a huge value cannot turn negative as an int.
            megabytes = mb > 0x7FFFFFFFull ? 0x7FFFFFFF : int(mb);
        }
        // The first MemTotal line decides, even when its value could not be read.
        break;
    }
    std::fclose(file);
    return megabytes;
}

int RendererForRenderingAPI(int renderingAPI)
{
    switch (renderingAPI)
    {
        case 2: return kGfxRendererOpenGLES20;
        case 3: return kGfxRendererOpenGLES3x;
        case 4: return kGfxRendererMetal;
        default: return kGfxRendererNone;
    }
}

// Works before a device exists too, by predicting the renderer from the host's selected API.
int GetGfxRendererForChecks()
{
    if (HasMainThreadGfxDevice())
        return GetGfxDevice().GetRenderer();
    return RendererForRenderingAPI(s_Host.getSelectedRenderingAPI());
}

// --- Back ends.

void RegisterGfxDeviceFactory(int renderer, GfxDeviceFactory factory)
{
    // Numbers outside 0 to 31 are ignored silently. A second registration for the same renderer
    // replaces the first, and a null factory empties the slot.
    if (renderer >= 0 && renderer < kMaxRenderers)
        s_Factories[renderer] = factory;
}

void UnregisterGfxDeviceFactory(int renderer)
{
    RegisterGfxDeviceFactory(renderer, nullptr);
}

bool HasGfxDeviceFactory(int renderer)
{
    return renderer >= 0 && renderer < kMaxRenderers && s_Factories[renderer] != nullptr;
}

GfxDevice* CreateGfxDeviceForRenderer(int renderer, uint32_t flags)
{
    // A registered factory is not enough: a renderer outside these four is refused.
    // kGfxRendererNone, which an unknown API maps to, ends here as null.
    const bool known = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
                       renderer == kGfxRendererOpenGLCore || renderer == kGfxRendererMetal;
    if (!known || !HasGfxDeviceFactory(renderer))
        return nullptr;
    return s_Factories[renderer](renderer, flags);
}

GfxDevice* CreateGfxDevice(uint32_t flags)
{
    // 1. Subscribers prepare for the device.
    GetGlobalEventCallbacks().beforeGraphicsDeviceCreation.Invoke();

    // 2. The threaded hint; bit 2 stays forced, so the executing device is
    // made directly and no recording client exists.
    const bool threaded = s_Host.getProcessorCount() > 1 && s_Host.isInteractiveSession();
    // With flags 0, more than one processor and an interactive session, the factory receives 4 | 1
    // = 5.
    uint32_t deviceFlags = flags | kGfxCreateDirect;
    if (threaded)
        deviceFlags |= kGfxCreateThreadedHint;

    // 3. The back end for the selected API, or the threaded client over it.
    const int renderer = RendererForRenderingAPI(s_Host.getSelectedRenderingAPI());
    GfxDevice* device = nullptr;
    if ((flags & kGfxCreateWithClient) != 0 && s_ClientCreator != nullptr)
    {
        // Built from the caller's flags, not from deviceFlags, so the client is asked to be
        // threaded whatever the processor count. For example 0x120 (with client, don't install)
        // becomes 0x21: the client bit goes, the threaded bit comes in and don't-install is passed
        // on.
        const uint32_t clientFlags = (flags & ~(kGfxCreateWithClient | kGfxCreateDirect)) | kGfxCreateThreaded;
        device = s_ClientCreator(renderer, clientFlags);
        s_ThreadingMode = device != nullptr ? 1 : 0;
    }
    else
    {
        device = CreateGfxDeviceForRenderer(renderer, deviceFlags);
        s_ThreadingMode = 0;
    }
    // Leaves before anything is installed, though the before-creation subscribers have already run
    // by now.
    if (device == nullptr)
        return nullptr;

    // 4. Installed for the main thread unless the caller does it.
    if ((flags & kGfxCreateDontInstall) == 0)
        SetMainThreadGfxDevice(device);

    // 5. Follow-up set-up.
    if (s_Hooks.getActiveColorSpace != nullptr)
        s_Hooks.getActiveColorSpace();
    // Step 5 also runs under kGfxCreateDontInstall; the main-thread pointer then still holds
    // whatever it held before the call.
    FinalizeGraphicsCapabilities(GetGraphicsCapabilities());
    CreateTextureIDMap();
    if (s_Hooks.createRenderTextureRegistry != nullptr)
        s_Hooks.createRenderTextureRegistry();
    if (s_Hooks.makeBackBufferCurrent != nullptr)
        s_Hooks.makeBackBufferCurrent();
    return device;
}

void SetGfxDeviceClientCreator(GfxDeviceClientCreator creator)
{
    s_ClientCreator = creator;
}

// Takes ownership only when a threaded client is installed and another thread owns the executing
// device. Otherwise m_Device stays null and the destructor does nothing.
ScopedGfxDeviceOwnership::ScopedGfxDeviceOwnership()
    : m_Device(s_ThreadingMode == 1 && s_MainThreadDevice != nullptr && !IsExecutingGfxDeviceThread()
                   ? s_MainThreadDevice
                   : nullptr)
{
    if (m_Device != nullptr)
        m_Device->AcquireThreadOwnership();
}

ScopedGfxDeviceOwnership::~ScopedGfxDeviceOwnership()
{
    // The comparison skips the release when the main-thread device was destroyed or replaced
    // during the scope, as m_Device would then no longer be the installed device.
    if (m_Device != nullptr && m_Device == s_MainThreadDevice)
        m_Device->ReleaseThreadOwnership();
}

void DestroyMainThreadGfxDevice()
{
    GfxDevice* device = s_MainThreadDevice;
    if (device == nullptr)
        return;
    // When one device plays both roles, the executing pointer has to go as well, or it would
    // dangle after the delete.
    if (s_ExecutingDevice == device)
        s_ExecutingDevice = nullptr;
    s_MainThreadDevice = nullptr;
    VELMO_DELETE(device, kMemGfxDevice);
    s_ThreadingMode = 0;
    // Comes after the delete, so the texture-ID map still exists while the device's destructor
    // runs.
    DestroyTextureIDMap();
}

// --- Render plug-ins.

void AddRenderPluginDelegate(const RenderPluginDelegate& plugin)
{
    // The table is fixed at 32 entries; a further plug-in is logged and dropped.
    if (s_RenderPluginCount >= kMaxRenderPlugins)
    {
        ErrorString("AddRenderPluginDelegate: too many render plug-ins");
        return;
    }
    s_RenderPlugins[s_RenderPluginCount++] = plugin;
}

void ClearRenderPluginDelegates()
{
    // Resetting the count is enough, because readers stop at it and later additions overwrite the
    // old entries.
    s_RenderPluginCount = 0;
}

void SendGfxDeviceEvent(int eventType, int renderer)
{
    // Updated first so that listeners and plug-ins called below already see the new renderer.
    if (eventType == kGfxDeviceEventInitialize)
        SetPluginRenderer(renderer);
    // Argument order differs between the two receivers: the callback list takes event then
    // renderer, the plug-ins take renderer then event.
    GetGlobalEventCallbacks().graphicsDeviceEvent.Invoke(eventType, renderer);
    for (int i = 0; i < s_RenderPluginCount; ++i)
        if (s_RenderPlugins[i].onDeviceEvent != nullptr)
            s_RenderPlugins[i].onDeviceEvent(nullptr, renderer, eventType);
}

GfxDeviceHooks& GetGfxDeviceHooks()
{
    return s_Hooks;
}
