#pragma once
// The player's filling of the upward slots (the *Services and *Hooks records
// lower modules call through) and the start-up check of them. Each record's
// slot table, beside its declaration, says who fills a slot
// (ServiceSlotNeed); the shell fills the host's and the script host its own.
#include "Runtime/Base/ServiceSlots.h"

// The engine's slots. A slot already filled is kept (a test's fake, or an
// owner that filled it first). Engine initialisation calls it first.
void WireEngineServices();
// The device's slots, while a main-thread device exists: graphics start-up
// fills them (nothing without a device), shutdown empties them.
void WireGraphicsDeviceServices();
void UnwireGraphicsDeviceServices();

// Makes the delayed calls read their clocks from the time manager (all 0
// while there is none). Part of the engine wiring.
void InstallTimeManagerAsDelayedCallClock();

// Logs one error "Missing service: <Record>.<slot>" per empty slot whose need
// is in needs (a mask of ServiceSlotNeed), over every record; answers how many.
int CheckServiceSlots(unsigned needs);
