#pragma once
// An OpenGL ES 3 device on Mesa made the main thread's device for the shell's
// display tests (kept apart from the shell's headers, whose render-delegate
// class shares its name with the device's plug-in record).
class GfxDeviceGLES;

GfxDeviceGLES* CreateDisplayTestDevice();
void DestroyDisplayTestDevice(GfxDeviceGLES* device);
