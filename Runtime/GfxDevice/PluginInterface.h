#pragma once
// The registry through which native render plug-ins reach engine interfaces,
// keyed by 128-bit identifiers, and the engine's graphics interface in it.
// Registration happens at start-up and from plug-in load code on the main
// thread; no lock.
#include "Runtime/GfxDevice/PluginAPI/IVelmoGraphics.h"

// The two-entry function table handed to plug-ins.
IVelmoInterfaces* GetPluginInterfaceRegistry();
IVelmoInterface* GetPluginInterface(VelmoInterfaceGUID guid);
// An identifier already registered keeps its first pointer.
void RegisterPluginInterface(VelmoInterfaceGUID guid, IVelmoInterface* ptr);

void SetPluginRenderer(int renderer);

// The graphics interface registered under its identifier at start-up.
IVelmoGraphics* GetGraphicsPluginInterface();
// Frees the registry (its static clean-up; tests).
void DestroyPluginInterfaceRegistry();
