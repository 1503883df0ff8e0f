#pragma once
// Creation of the main-thread device with the creation flags of
// GfxDeviceTypes.h: the real device directly, or the device client in front
// of a graphics worker that owns the real device (threaded or not), or a
// client without worker and real device.
#include <cstdint>

class GfxDevice;

// The main-thread device, or null when the real device could not be made
// (nothing is left behind then).
GfxDevice* CreateMainGfxDevice(int renderer, uint32_t flags);
// The same with a ring of that many bytes (tests use small rings).
GfxDevice* CreateMainGfxDeviceWithRing(int renderer, uint32_t flags, uint32_t ringSize);

// Makes CreateGfxDevice build the client when it is asked for one
// (kGfxCreateWithClient).
void RegisterThreadedGfxDeviceCreator();
