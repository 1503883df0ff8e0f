#pragma once
// Global shader values set by the render loops for the object or pass about
// to draw. Programs read names of the built-in tables (the harmonics, the
// lightmap placement, the reflection probes) from the device's built-in
// values and never from the global sheet, so these write both. Main thread.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector4.h"

class ShaderPropertySheet;

// The sheet's vector and, for a built-in vector name, the device's slot.
void SetObjectGlobalVector(ShaderPropertySheet& properties, int32_t name, const Vector4f& value);
// The sheet's texture (texel size 1x1) and, for a built-in texture name, the
// device's slot as a cube (0: none; programs then get the default cube).
void SetObjectGlobalCube(ShaderPropertySheet& properties, int32_t name, TextureID texture);
