#pragma once
// The particle module's registration with the player: its interface object
// in the IParticleSystem slot (created at engine initialisation, freed at
// clean-up) and its two frame hooks.

// Appends the module's entries to the start-up and shutdown callback lists
// (RegisterAllModules calls it once per process).
void RegisterParticlesModule();

// The module's start-up entry: creates the interface object, fills the slot
// and sets the particle-update and end-of-frame hooks.
void InitializeParticlesModule();
// The shutdown entry: clears the slot and frees the object.
void CleanupParticlesModule();
