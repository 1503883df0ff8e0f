#pragma once
// The per-scene settings managers every scene gets (context slots 24 and 25).
// Only their identity lives here for now: class, name and place in the
// manager context; the render and lightmap settings they will carry belong
// to the camera and lighting code.
#include "Runtime/BaseClasses/GameManager.h"

class RenderSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(RenderSettings, LevelGameManager, kClassRenderSettings, false);

    explicit RenderSettings(MemoryLabel label) : LevelGameManager(label) {}
};

class LightmapSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(LightmapSettings, LevelGameManager, kClassLightmapSettings, false);

    explicit LightmapSettings(MemoryLabel label) : LevelGameManager(label) {}
};

// Registers the class callbacks of this module's classes (RenderSettings,
// LightmapSettings). Part of the engine's class list.
void RegisterSceneClassCallbacks();
