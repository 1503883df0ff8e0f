#pragma once
// Start and stop of the script host: the embedded runtime, the hooks the
// engine left for it (object core, components, game-object utilities, the
// loading thread) and the script manager class. The player starts it before
// the global managers load when its data folder has a "Managed" folder.
#include "Runtime/Allocator/StlAllocator.h"

// Starts the runtime once per process with the assembly folder (the data
// folder's "Managed"), installs the hooks. False when the runtime cannot
// start; the player then stops with status 1.
bool InitializeScriptHost(const char* assemblyFolder);
// Removes the hooks and the log hook, then shuts the runtime down (for good:
// it cannot start again in this process). Logs an error naming the count when
// GC handles of engine objects are still alive: every engine object must have
// been destroyed first.
void ShutdownScriptHost();
bool IsScriptHostRunning();
// The folder script assemblies are opened from.
core_string GetScriptAssemblyFolder();

// Registers the script manager class (116) with the class registry.
void RegisterScriptHostClassCallbacks();
