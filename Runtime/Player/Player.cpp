/*
 * Carries the player from memory and file system set-up to shutdown. RuntimeInitialize comes
 * first, then the engine start without graphics, the start with graphics and the first scene; each
 * engine step prints its reason and returns false on failure, and later steps rely on what earlier
 * ones loaded. Pause, focus and quit requests act on state kept here and on optional service
 * functions, which are tested for null before use. PlayerCleanup runs the quit sequence and then
 * takes the engine down, and RuntimeCleanup comes last.
 */
#include "Runtime/Player/Player.h"

#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cstdlib>
#include <unistd.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerGfxDevice.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/Player/CameraRaycastBindings.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
bool s_RuntimeInitialized = false;
bool s_GlobalManagersLoaded = false;
bool s_DebuggerAttachChance = false;
bool s_QuitRequested = false;
// SetPlayerPause changes this with its side effects; PlayerCleanup writes it directly, without
// callbacks.
PlayerPauseState s_PauseState = kPlayerRunning;
// Zero means no capture rate was asked for. LoadFirstLevel passes the value to the time manager.
int s_FirstLevelCaptureFramerate = 0;
int s_FirstLevelBuildIndex = 0;

const char* const kGlobalManagersFile = "globalgamemanagers";
const char* const kGlobalManagersAssetsFile = "globalgamemanagers.assets";
const char* const kPlayerDataArchive = "data.velmo3d";
const char* const kManagedFolder = "Managed";

void CallService(void (*service)())
{
    if (service != nullptr)
        service();
}

// Content recorded with engine version 2.6.1f3 or older gets no focus message.
bool IsFocusMessageEnabled()
{
    // Worked out on the first call and kept for the process, so that call must not come before the
    // build settings are loaded. SendApplicationFocus sees to this by testing their slot first.
    static const bool enabled = [] {
        PlayerServices& services = GetPlayerServices();
        // Without build settings the content is this engine's own.
        if (services.getBuildSettingsEngineVersion == nullptr)
            return true;
        return services.getBuildSettingsEngineVersion() > VersionStringToNumber("2.6.1f3");
    }();
    return enabled;
}

void SendMessageToActiveGameObjects(const char* name, bool hasBool, bool value)
{
    if (GetPlayerServices().sendApplicationMessage != nullptr)
        GetPlayerServices().sendApplicationMessage(name, hasBool, value);
}
}

void SetGlobalManagersLoaded(bool loaded)
{
    s_GlobalManagersLoaded = loaded;
}

// --- Runtime

void RuntimeInitialize()
{
    if (s_RuntimeInitialized)
        return;
    SetCurrentThreadAsMainThread();
    s_RuntimeInitialized = true;
    // The thread's allocator state comes before the file system and the static initialisers, both
    // of which may allocate.
    MemoryManager::ThreadInitialize();
    CreateFileSystem();
    RunStaticInitializers();
}

void RuntimeCleanup()
{
    if (!s_RuntimeInitialized)
        return;
    // Cleared first, so a nested call from one of the clean-ups returns at once.
    s_RuntimeInitialized = false;
    // Undoes RuntimeInitialize in reverse: the static clean-ups still have the file system and the
    // allocator, and the thread's allocator state goes last.
    RunStaticCleanups();
    GetFileSystem().SetCurrentDirectory("");
    DestroyFileSystem();
    MemoryManager::FrameMaintenance(true);
    MemoryManager::ThreadCleanup();
}

bool IsRuntimeInitialized()
{
    return s_RuntimeInitialized;
}

// --- Start-up

void SetupBuiltinResourcePaths(const char* bundlePath)
{
    SetupBuiltinResourceRemaps(bundlePath);
}

namespace
{
bool HasScriptAssemblies(const char* dataFolder)
{
    return DirectoryExists(AppendPathName(dataFolder, kManagedFolder).c_str());
}
}

// True means that nothing failed, not that scripts are running: a data folder without assemblies
// also gives true. A second call with a running host returns before the bindings are registered
// again.
bool PlayerInitScriptRuntime(const char* dataFolder)
{
    // The folder resolves as the engine start resolves it, from the data folder.
    GetFileSystem().SetCurrentDirectory(dataFolder);
    // Scripts run when the data folder carries their assemblies.
    if (!HasScriptAssemblies(dataFolder))
        return true;
    if (IsScriptHostRunning())
        return true;
    // All bindings are registered before the host starts, so script code that runs during its
    // start-up can already reach them.
    RegisterScriptBindings();
    RegisterScriptTimeBindings();
    RegisterPhysicsBindings();
    RegisterCameraRaycastBindings();
    if (!InitializeScriptHost(AppendPathName(dataFolder, kManagedFolder).c_str()))
        return false;
    CheckServiceSlots(kSlotScripts);
    // Hits are written into script RaycastHit values field by field.
    CheckScriptRaycastHitLayout();
    return true;
}

bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* bundlePath)
{
    // Only the presence of the variable counts; an empty value also sets the flag.
    s_DebuggerAttachChance = std::getenv("VELMO_GIVE_CHANCE_TO_ATTACH_DEBUGGER") != nullptr;

    // A host that started the script runtime itself finds it running here.
    if (!PlayerInitScriptRuntime(dataFolder))
    {
        PrintfConsole("PlayerInitEngineNoGraphics: the script runtime could not start\n");
        return false;
    }
    // Tested again because the call above also succeeds when there are no scripts.
    const bool withScripts = HasScriptAssemblies(dataFolder);
    InitPersistentManager();
    SetupBuiltinResourcePaths(bundlePath);

    if (!InitializeEngineNoGraphics())
    {
        PrintfConsole("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    // Animation events are written into AnimationEvent objects field by
    // field: the look-up, once the script manager has the engine assembly,
    // checks the layout and logs a mismatch.
    if (withScripts && GetScriptManagerPtr() != nullptr)
        GetAnimationModuleScriptClasses();

    const core_string archivePath = AppendPathName(dataFolder, kPlayerDataArchive);
    // Mounted before the managers file is looked for, since that file may be inside the archive.
    GetFileSystem().MountPlayerDataArchive(dataFolder, archivePath.c_str());

    const core_string managersPath = AppendPathName(dataFolder, kGlobalManagersFile);
    if (!FileExists(managersPath.c_str()))
    {
        // On a directory, read permission allows listing and execute permission allows reaching
        // the files inside. Without the latter an existing managers file looks absent, so this
        // case gets its own message.
        if (DirectoryExists(dataFolder) && access(dataFolder, R_OK | X_OK) != 0)
            PrintfConsole("The data folder '%s' cannot be read, quitting player!\n", dataFolder);
        else
            PrintfConsole("No GlobalGameManagers file was found, quitting player!\n");
        return false;
    }
    // Frames without their managers do nothing useful: a managers file that
    // cannot be opened or read stops the player here.
    const core_string loadError = GetPersistentManager().GetLoadErrorMessage(kGlobalManagersFile);
    if (!loadError.empty())
    {
        PrintfConsole("The global managers file '%s' cannot be read, quitting player! %s\n", managersPath.c_str(), loadError.c_str());
        return false;
    }

    // Only the early managers load here; the others wait for PlayerInitEngineGraphics, when the
    // graphics side has started.
    const core_string error = LoadEarlyGameManagers(kGlobalManagersFile);
    if (!error.empty())
    {
        PrintfConsole("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    // Set before the callbacks, so listeners run with the flag already true.
    s_GlobalManagersLoaded = true;
    GetGlobalEventCallbacks().globalManagersLoaded.Invoke();
    return true;
}

bool PlayerInitEngineGraphics()
{
    // The host may have made the device already; without a back end for the
    // selected API the player runs without one.
    if (!PlayerInitGfxDevice())
    {
        PrintfConsole("PlayerInitEngineGraphics: the graphics device could not be made\n");
        return false;
    }
    // An empty message means that the GPU is supported.
    const char* unsupported = GetGfxDeviceUnsupportedMessage();
    if (unsupported[0] != '\0')
    {
        PrintfConsole("PlayerInitEngineGraphics: GPU not supported; %s\n", unsupported);
        return false;
    }
    WireGraphicsDeviceServices();
    // A player running without a device has no device services to check.
    if (HasMainThreadGfxDevice())
        CheckServiceSlots(kSlotDevice);
    if (!InitializeEngineGraphics())
    {
        PrintfConsole("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    CallService(GetPlayerServices().sendHardwareStatsReport);

    // Comes after the graphics start, because objects from the assets file may need the device or
    // the built-in shaders.
    const core_string error = LoadGlobalGameManagers(kGlobalManagersFile, kGlobalManagersAssetsFile, 0xFFFFFFFFu);
    if (!error.empty())
    {
        PrintfConsole("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // The build lists only assemblies its scripts are in or use: without one
    // the scenes' scripts are missing, or throw at every frame, and the game
    // never gets past its first scene. The script manager named the file.
    const ScriptManager* scripts = GetScriptManagerPtr();
    // The script manager is fetched after the managers have loaded. If several assemblies failed
    // to open, only the first is printed, without its folder: "Managed/Game.dll" appears as
    // "Game.dll".
    if (scripts != nullptr && !scripts->GetUnopenedAssemblies().empty())
    {
        PrintfConsole("The game's scripts cannot run without the script assembly %s, quitting player!\n",
                      GetLastPathNameComponent(scripts->GetUnopenedAssemblies()[0].c_str()).c_str());
        return false;
    }
    return true;
}

// --- First scene

AsyncOperation* PlayerLoadFirstScene()
{
    // The load is synchronous, so null is returned: no operation is left for the caller to wait
    // on.
    LoadFirstLevel(false);
    return nullptr;
}

void SetFirstLevelCaptureFramerate(int rate)
{
    // Zero and negative rates both switch capture off: 30 stays 30, -5 becomes 0.
    s_FirstLevelCaptureFramerate = rate > 0 ? rate : 0;
    PreloadManager::SetAwaitsLoadingThread(s_FirstLevelCaptureFramerate > 0);
}

void SetFirstLevelBuildIndex(int buildIndex)
{
    // Negative indices fall back to the first scene, index 0.
    s_FirstLevelBuildIndex = buildIndex > 0 ? buildIndex : 0;
}

int GetFirstLevelBuildIndex()
{
    return s_FirstLevelBuildIndex;
}

AsyncOperation* LoadFirstLevel(bool asynchronous)
{
    PlayerServices& services = GetPlayerServices();
    CallService(services.clearLoadedScenes);
    if (TimeManager* timeManager = GetTimeManagerPtr())
    {
        // The clock is reset before the scene loads, and the capture rate is set after the reset
        // so that the reset cannot undo it.
        timeManager->ResetTime(true);
        timeManager->SetCaptureFramerate(s_FirstLevelCaptureFramerate);
    }

    // A missing service and a null path both end as an empty string, so the loader never receives
    // null.
    const char* scenePath = services.getFirstScenePath != nullptr ? services.getFirstScenePath() : "";
    // Without scene management there is no scene to load into.
    if (services.loadFirstScene == nullptr)
        return nullptr;
    return services.loadFirstScene(scenePath != nullptr ? scenePath : "", asynchronous);
}

// --- Pause, focus, quit

void SetPlayerPause(PlayerPauseState requested, bool notify)
{
    // Repeating the current state does nothing, and a suspended player ignores a request for the
    // weaker paused state. Suspended to running and paused to suspended both go through.
    if (requested == s_PauseState || (requested == kPlayerPaused && s_PauseState == kPlayerSuspended))
        return;
    // Without build settings the request is dropped, not stored; the caller has to repeat it
    // later.
    if (!IsManagerContextSlotSet(kBuildSettingsSlot))
        return;

    PlayerServices& services = GetPlayerServices();
    // Audio stops for both paused and suspended, although only suspension touches the cursor.
    if (IAudio* audio = GetIAudio())
        audio->SetPaused(requested != kPlayerRunning);
    if (TimeManager* timeManager = GetTimeManagerPtr())
        timeManager->RequestDefaultStep();
    if (requested == kPlayerSuspended)
    {
        if (services.setCursorInsideWindow != nullptr)
            services.setCursorInsideWindow(false);
        if (services.setCursorLockAllowed != nullptr)
            services.setCursorLockAllowed(false);
    }
    else if (requested == kPlayerRunning)
        CallService(services.platformPauseHook);

    // Stored before the callbacks, so a listener that asks for the state gets the new one, and a
    // listener that requests the same state again returns at the first test.
    s_PauseState = requested;

    // Entering the paused state is silent. Running to paused sends nothing, but paused to running
    // then sends false.
    if ((requested == kPlayerSuspended || requested == kPlayerRunning) && notify)
    {
        const bool paused = requested == kPlayerSuspended;
        GetGlobalEventCallbacks().pauseChanged.Invoke(paused);
    }
}

PlayerPauseState GetPlayerPauseState()
{
    if (s_PauseState == kPlayerRunning)
        return kPlayerRunning;
    return static_cast<PlayerPauseState>(s_PauseState);
}

void SendApplicationFocus(bool focused)
{
    if (!IsManagerContextSlotSet(kBuildSettingsSlot))
        return;
    // The platform hook runs on focus loss even for content too old to get the message below.
    if (!focused)
        CallService(GetPlayerServices().platformFocusLostHook);
    if (!IsFocusMessageEnabled())
        return;
    SendMessageToActiveGameObjects("OnApplicationFocus", true, focused);
}

bool IsQuitRequested()
{
    // When the services are supplied they own the flag and s_QuitRequested is unused. The getter
    // and the setter must be supplied together, or reads and writes would go to different flags.
    PlayerServices& services = GetPlayerServices();
    return services.getQuitRequested != nullptr ? services.getQuitRequested() : s_QuitRequested;
}

void SetQuitRequested(bool requested)
{
    PlayerServices& services = GetPlayerServices();
    if (services.setQuitRequested != nullptr)
        services.setQuitRequested(requested);
    else
        s_QuitRequested = requested;
}

bool PlayerQuit(bool forced)
{
    // With no player settings loaded there is no game to ask, so quitting is allowed at once.
    if (!IsManagerContextSlotSet(kPlayerSettingsSlot))
        return true;

    // The flag is raised before the message so that a handler can withdraw it with
    // SetQuitRequested(false). The test below then returns false and the game goes on, unless the
    // quit is forced.
    SetQuitRequested(true);
    SendMessageToActiveGameObjects("OnApplicationQuit", false, false);
    if (!forced && !IsQuitRequested())
        return false;

    PlayerServices& services = GetPlayerServices();
    // From here the quit can no longer be refused, so sound, network and cursor are wound down.
    if (IAudio* audio = GetIAudio())
        audio->StopAllSources();
    for (int slot : {kNetworkManagerSlot, kMasterServerInterfaceSlot})
    {
        // An empty slot, or an object that is not a game manager, is skipped.
        if (GameManager* manager = ObjectCast<GameManager>(GetManagerFromContext(slot)))
            manager->OnQuit();
    }
    if (services.setCursorShown != nullptr)
        services.setCursorShown(true);
    if (services.setCursorInsideWindow != nullptr)
        services.setCursorInsideWindow(false);
    if (services.setCursorLocked != nullptr)
        services.setCursorLocked(false);
    if (services.setCursorLockAllowed != nullptr)
        services.setCursorLockAllowed(false);
    // Only stopped here; PlayerCleanup destroys it afterwards.
    StopPreloadManager();
    return true;
}

bool PlayerCleanup(bool forced)
{
    // Written directly so that scripts are not sent a pause message during the quit.
    s_PauseState = kPlayerSuspended;
    if (!PlayerQuit(forced))
    {
        s_PauseState = kPlayerRunning;
        return false;
    }
    // Listeners run while the engine's objects and the graphics device still exist.
    GetGlobalEventCallbacks().playerShutdown.Invoke();

    PlayerServices& services = GetPlayerServices();
    // Goes before the engine clean-up, so that no preload is still at work while objects are
    // destroyed.
    DestroyPreloadManager();
    CallService(services.playerPrefsSave);
    // Objects may release device resources as they are destroyed, so this has to come before the
    // device itself goes.
    CleanupEngine(0);
    PlayerCleanupGfxDevice();
    s_GlobalManagersLoaded = false;
    // The script runtime outlives the engine's objects, whose destruction may still touch their
    // script side.
    CallService(services.shutdownScriptRuntime);
    CallService(services.shutdownInputPlatform);
    // Follows the destruction of the objects, which are known to this manager by their instance
    // IDs.
    CleanupPersistentManager();
    DestroyCachingManager();
    DestroyAsyncReadManager();
    CallService(services.releaseHardwareStatsRequest);
    return true;
}
