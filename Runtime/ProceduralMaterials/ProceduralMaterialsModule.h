#pragma once
// Registers the procedural texture class with the class registry.
void RegisterProceduralMaterialsClassCallbacks();
