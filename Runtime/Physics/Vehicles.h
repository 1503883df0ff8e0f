#pragma once
// The per-step vehicle update over the vehicle bookkeeping of the main
// scene, and the sprung masses a body's wheels get when its mass changes.
// No wheel component exists, so the vehicle list stays empty in the player;
// the update still does its bookkeeping. Main thread, between steps.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitVehicles.h"

// Tags dirty vehicles, grows the wheel raycast block to the required wheel
// count, then raycasts and updates every vehicle.
void UpdateVehicles(float dt);

// Sprung masses of every enabled wheel from its centre offset; a negative
// answer spreads the total mass evenly.
void UpdateVehicleSprungMasses(kit::VehicleWheels& vehicle, float totalMass);
