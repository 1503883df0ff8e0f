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
Object* GetErrorShader();
// deviceCode reaches the graphics device when one exists; the player passes 0.
void CleanupEngine(int deviceCode);
// Undoes InitializeEngineGraphics; nothing when it has not run.
void CleanupEngineGraphics();
// Scene game objects first (through the normal destroy path), objects with
// hide flag 4 after the others, global managers last (highest slot first).
void DestroyAllObjects();
// Run by a scene load before the new scene is set up.
void ResetEngineForSceneLoad();
// Every loaded game object that is neither persistent nor has hide flag 4.
void CollectSceneGameObjects(dynamic_array<InstanceID>& out);

// Registers the class callbacks of every engine class of this build (the
// engine's class list); run before InitializeAllClasses.
void RegisterAllClassCallbacks();

// The four lists of engine-wide set-up callbacks: engine initialisation runs
// the first, engine clean-up the third.
struct GlobalCallbacks
{
    CallbackArray<void()> initialize;
    CallbackArray<void()> second;
    CallbackArray<void()> cleanup;
    CallbackArray<void()> fourth;
};
inline constinit GlobalCallbacks g_GlobalCallbacks;
inline GlobalCallbacks& GetGlobalCallbacks()
{
    return g_GlobalCallbacks;
}
void RunGlobalInitializeCallbacks();
void RunGlobalCleanupCallbacks();

// The engine version text printed at graphics start: "5.3.4v1 (<revision>)".
const char* GetEngineVersionText();
