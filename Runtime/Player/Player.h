#pragma once
// The player's life: process-wide runtime set-up and tear-down, engine start
// without and with graphics, the first scene, the pause state, the focus and
// quit messages, and shutdown. Main thread only.
//
// Process order: RuntimeInitialize, SetupCommandLine, [PlayerInitScriptRuntime,]
// PlayerInitEngineNoGraphics, [PlayerInitGfxDevice,]
// PlayerInitEngineGraphics, PlayerLoadFirstScene, frames (PlayerLoop) until a
// quit, PlayerCleanup(true), RuntimeCleanup.

class AsyncOperation;

enum PlayerPauseState
{
    kPlayerRunning = 0,
    kPlayerPaused = 1,
    kPlayerSuspended = 2, // app inactive, or a shutdown attempt in progress
};

// One-time process set-up: main thread, its temporary allocator, the file
// system, the static initialisers. A second call does nothing.
void RuntimeInitialize();
// Undoes RuntimeInitialize; nothing without it.
void RuntimeCleanup();
bool IsRuntimeInitialized();

// Starts the script runtime on the data folder's "Managed" assemblies, with
// the engine's internal calls registered first. True when it runs, or when
// the folder has no "Managed" (the player then runs without scripts); false
// when the runtime cannot start. PlayerInitEngineNoGraphics calls it, so a
// host that wants to tell this failure apart calls it first.
bool PlayerInitScriptRuntime(const char* dataFolder);
// Engine start without graphics: data folder as current directory, persistent
// manager, data archive, class registration, early global managers from
// "globalgamemanagers". False (after a console line) on failure, e.g. when the
// data folder has no "globalgamemanagers".
bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* bundlePath);
// Engine start with graphics: job system, graphics class callbacks, the
// remaining global managers. False (after a console line) on failure.
bool PlayerInitEngineGraphics();
// Registers the built-in resource files with the persistent manager.
void SetupBuiltinResourcePaths(const char* bundlePath);

// Loads the first scene of the build; the operation when asynchronous.
AsyncOperation* PlayerLoadFirstScene();
AsyncOperation* LoadFirstLevel(bool asynchronous);
// The capture frame rate the time manager takes after the first level's time
// reset (0: none, the default), so recorded frames carry fixed times. A rate
// also makes every frame await the loading thread's work, so an asynchronous
// load takes the same frames on any machine.
void SetFirstLevelCaptureFramerate(int rate);
// The build index the player starts from (0, the default: the first scene of
// the build). An index the build does not hold loads no scene and logs an error.
void SetFirstLevelBuildIndex(int buildIndex);
int GetFirstLevelBuildIndex();

void SetPlayerPause(PlayerPauseState requested, bool notify);
PlayerPauseState GetPlayerPauseState();

// "OnApplicationFocus" to every active game object.
void SendApplicationFocus(bool focused);
// "OnApplicationQuit" and the stop of services. False when a script cancelled
// the quit (cleared the quit-requested flag) and it was not forced.
bool PlayerQuit(bool forced);
// Quit plus release of every engine service. False when the quit was
// cancelled; the player then keeps running.
bool PlayerCleanup(bool forced);

// The quit-requested flag (the input manager's when it exists). Scripts set
// it to quit and may clear it while handling "OnApplicationQuit".
bool IsQuitRequested();
void SetQuitRequested(bool requested);
