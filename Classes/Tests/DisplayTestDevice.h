#pragma once
// An OpenGL ES 3 device on Mesa made the main thread's device for the shell's
// display tests (kept apart from the shell's headers, whose render-delegate
// class shares its name with the device's plug-in record).
class GfxDeviceGLES;

GfxDeviceGLES* CreateDisplayTestDevice();
void DestroyDisplayTestDevice(GfxDeviceGLES* device);

// The second GPU API's device over its recording stand-in, made the main
// thread's and the executing device on a fresh frame context, with the
// shell's host answers as installed; destroying it also clears the answers.
class GfxDeviceMetal;
GfxDeviceMetal* CreateDisplayTestDeviceMTL();
void DestroyDisplayTestDeviceMTL(GfxDeviceMetal* device);
