#pragma once
// The OpenGL ES back end's entry for the device creation: registers its
// factory for renderers 8, 11 and 17, each only where no factory is
// registered yet (a test's fake stays in place).
void RegisterGfxDeviceGLESFactories();
