#pragma once
// Shared between the player's own files only.

// The frame loop made the background worker queue (its first frame does).
bool WasBackgroundJobQueueStarted();
// The global managers of "globalgamemanagers" have been loaded.
void SetGlobalManagersLoaded(bool loaded);

// Script image filters joined to their cameras and "OnRenderObject"
// behaviours to the render manager's list (PlayerDrawServices.cpp).
void InstallScriptRenderModule();
// The render manager's OnRenderObject call of a listed behaviour.
class Object;
void InvokeScriptRenderObject(Object& behaviour);

// Reflection probes, halos and flares (PlayerViewEffects.cpp): made at engine
// start, and through the render settings' light systems.
void StartViewEffects();
void CreateViewEffects();
void DestroyViewEffects();
// The built-in shader row of a hidden probe, halo or flare shader, or null.
class Shader;
Shader* FindViewEffectBuiltinShader(const char* shaderName);
