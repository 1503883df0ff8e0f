#pragma once
// Shared between the player's own files only.

// The frame loop made the background worker queue (its first frame does).
bool WasBackgroundJobQueueStarted();
// The global managers of "globalgamemanagers" have been loaded.
void SetGlobalManagersLoaded(bool loaded);

// Material passes for camera rendering and the mesh renderers' draws
// (PlayerDrawServices.cpp), installed with the engine services.
void InstallPlayerDrawServices();

// Reflection probes, halos and flares (PlayerViewEffects.cpp), installed with
// the rendering services.
void InstallViewEffectServices();
// The built-in shader row of a hidden probe, halo or flare shader, or null.
class Shader;
Shader* FindViewEffectBuiltinShader(const char* shaderName);
