#pragma once
// The procedural-material module as the player runs it: the system made at
// engine start and destroyed at shutdown, its once-a-frame update, and what
// loading asks while it waits. The player starts and stops the module and
// puts the update into its services and the loading hooks. Main thread.

// Makes the system; shutdown destroys it and lets go of the download cache.
void InitializeSubstanceModule();
void ShutdownSubstanceModule();
// The frame's update with the time manager's current time; nothing without
// a system.
void UpdateProceduralMaterialsForFrame();
// Whether queued generations remain (loading waits for them), and loading's
// integration step.
bool ProceduralMaterialsHaveWork();
void UpdateProceduralMaterialsWhileLoading(bool animated);
