#pragma once
// The fixed order in which the engine's process-wide services come up and go
// down: engine start without and with graphics, shutdown with the
// destruction of every object, and the reset between scene loads.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/CallbackArray.h"

// Always true. First fills the empty player service slots with the engine's
// own subsystems and installs the player's scene-loading services.
bool InitializeEngineNoGraphics();
// Always true; runs once, later calls return at once.
bool InitializeEngineGraphics();
bool IsEngineGraphicsInitialized();
// The built-in "Internal-ErrorShader.shader", loaded by InitializeEngineGraphics
// when this build has shaders; null otherwise.
Object* GetErrorShaderObject();
// deviceCode reaches the graphics device when one exists; the player passes 0.
void CleanupEngine(int deviceCode);
// Undoes InitializeEngineGraphics; nothing when it has not run.
void CleanupEngineGraphics();
// Scene game objects first (through the normal destroy path), objects with
// hide flag 4 after the others, global managers last (highest slot first).
void DestroyAllObjects();
// Run by a scene load before the new scene is set up.
void ResetEngineForSceneLoad();

// Registers the class callbacks of every engine class of this build (the
// engine's class list); run before InitializeAllClasses.
void RegisterAllClassCallbacks();

// The callback lists through which modules hook into engine start-up and
// shutdown. The first time either list runs, every module of the build is
// registered, the pending static initialisers run and then the run-once list,
// so module registration always precedes module initialisation. Main thread.
struct GlobalCallbacks
{
    CallbackArray<void()> initialize;                // run by engine initialisation
    CallbackArray<void()> cleanup;                   // run by engine clean-up
    CallbackArray<void(GlobalCallbacks&)> runOnce;   // run once, by the preparation
    bool prepared = false;

    // Steps 2-4 of the preparation, once per process.
    void PrepareOnce();
};
inline constinit GlobalCallbacks g_GlobalCallbacks;
inline GlobalCallbacks& GetGlobalCallbacks()
{
    return g_GlobalCallbacks;
}
// Prepare once, then run the list in registration order.
void InvokeInitializeCallbacks(GlobalCallbacks& callbacks);
void InvokeCleanupCallbacks(GlobalCallbacks& callbacks);
void RunGlobalInitializeCallbacks();
void RunGlobalCleanupCallbacks();
// Calls the registration function of every optional module of the build in
// its fixed order (animation, audio, particles, 3D physics, 2D physics, then
// the others).
void RegisterAllModules();
// A module the build may leave out hands in its registration functions here
// before engine start (Runtime/Player/PlayerModules.cpp does for audio):
// registerClasses runs with the engine's class list, registerModule with the
// other modules. Adding the same pair twice keeps one.
typedef void (*ModuleRegistrationFunction)();
void AddOptionalModule(ModuleRegistrationFunction registerClasses, ModuleRegistrationFunction registerModule);

// The engine version text printed at graphics start: "5.3.4v1 (<revision>)".
const char* GetEngineVersionText();
