#pragma once
// The modules a build may leave out, as the player assembles them. Each
// Register function brings the module's classes and internal calls in at
// once, and its start and shutdown (its module object and the frame hooks the
// player calls it through) into the engine's initialisation and clean-up
// lists. The shell, the data builder and tests choose which modules join; one
// left out leaves its slot and hooks empty, and their callers skip it.
// Idempotent; before engine start, main thread.

// The particle module with its frame update and end-of-frame steps and the
// renderer shapes' material colours; every build has it (RegisterAllModules).
void RegisterParticlesModule();

// The procedural-material system with its frame update and the loading
// hooks' waits; every build has it (RegisterAllModules).
void RegisterSubstanceModule();

// The realtime GI module with its frame update; every build has it
// (RegisterAllModules).
void RegisterRealtimeGIModule();

// Fonts, text meshes and the text module, with the text cache's frame step.
void RegisterTextRenderingModule();
// The immediate-mode GUI: its internal calls, the module object and the GUI
// manager, with the input-event and repaint frame steps.
void RegisterIMGUIModule();
// The 2D physics: its settings and collider classes and internal calls, the
// manager, with the fixed-step and pose frame steps.
void RegisterPhysics2DModule();
// Audio: its internal calls at once, its classes with the engine's class
// list, and the audio module.
void RegisterAudioModule();
