#pragma once
// The procedural-material module of the player: creates the system at
// start-up, updates it once a frame and lets loading wait for it.
void RegisterSubstanceModule();
void InitializeSubstanceModule();
void ShutdownSubstanceModule();
// Waits until every queued generation has been integrated (main thread).
void WaitForProceduralMaterials();
