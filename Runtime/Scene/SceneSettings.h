#pragma once
// The render settings every scene gets (context slot 24). Only their
// identity lives here for now: class, name and place in the manager context.
// The lightmap settings (slot 25) are the camera module's.
#include "Runtime/BaseClasses/GameManager.h"

class RenderSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(RenderSettings, LevelGameManager, kClassRenderSettings, false);

    explicit RenderSettings(MemoryLabel label) : LevelGameManager(label) {}
};

// Registers the class callbacks of this module's classes (RenderSettings).
// Part of the engine's class list.
void RegisterSceneClassCallbacks();
