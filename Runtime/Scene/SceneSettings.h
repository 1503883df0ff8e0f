#pragma once
// The lightmap settings manager every scene gets (context slot 25). Only its
// identity lives here for now: class, name and place in the manager context;
// the settings it will carry belong to the lighting code. The render settings
// (slot 24) are the render loops'.
#include "Runtime/BaseClasses/GameManager.h"

class LightmapSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(LightmapSettings, LevelGameManager, kClassLightmapSettings, false);

    explicit LightmapSettings(MemoryLabel label) : LevelGameManager(label) {}
};

// Registers the class callbacks of this module's classes (LightmapSettings).
// Part of the engine's class list.
void RegisterSceneClassCallbacks();
