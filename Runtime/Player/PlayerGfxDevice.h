#pragma once
// The player's graphics device: created at graphics start when a back end
// exists for the selected rendering API (without one the player runs without
// a device), its operations wired as the player's device services, and
// destroyed at shutdown.

// True when a device was made, already exists, or no back end serves the
// selected API; false, with no line of its own, when the back end could not
// make its device. PlayerInitEngineGraphics calls it, so a host that wants to
// tell this failure apart calls it first.
bool PlayerInitGfxDevice();
// The message of the required-version check for the main-thread device;
// empty without a device.
const char* GetGfxDeviceUnsupportedMessage();
// Empties the device's service slots and destroys the main-thread device;
// nothing without one.
void PlayerCleanupGfxDevice();
// One slice of asynchronous texture upload on the main-thread device with
// the current quality level's time slice and ring size; the frame loop and
// the loading code call it through the loading hooks.
void UploadAsyncResourcesForQuality();
