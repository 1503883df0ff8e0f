#pragma once
// Start-up and shutdown of the object model's process-wide state, and the
// class list of this module.

// Creates the class registry, the instance-ID map and the event-callback
// pool, empties the manager context and restarts the run-time ID counter.
// Runs once before any object exists (the static initialisers).
void InitializeObjectModelStatics();
// Frees what InitializeObjectModelStatics made. Every object must be gone.
void CleanupObjectModelStatics();

// Registers the class callbacks of EditorExtension, NamedObject, GameManager,
// LevelGameManager, GlobalGameManager and TagManager. Part of the engine's
// class list, run before InitializeAllClasses.
void RegisterBaseClassesClassCallbacks();
