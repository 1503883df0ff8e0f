#pragma once
// The particle module's registration with the player: its interface object
// in the IParticleSystem slot (created at engine initialisation, freed at
// clean-up) and its two frame hooks.

// Appends the module's entries to the start-up and shutdown callback lists
// (RegisterAllModules calls it once per process).
void RegisterParticlesModule();
