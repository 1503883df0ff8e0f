/*
 * Each setter writes the property sheet first and then, if BuiltinSlot accepts the name's tag and
 * index, the matching slot of the device's built-in values.
 */
#include "Runtime/RenderLoops/ObjectGlobals.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The slot of a built-in name carrying tag, or -1.
int BuiltinSlot(int32_t name, uint32_t tag, int count)
{
    // A vector name passed for a texture fails the tag test. Without a main-thread device there is
    // no table to write, so only the sheet is set.
    if (name == -1 || (uint32_t(name) & kFastPropertyNameTagMask) != tag || !HasMainThreadGfxDevice())
        return -1;
    const uint32_t index = uint32_t(name) & kFastPropertyNameIndexMask;
    return index < uint32_t(count) ? int(index) : -1;
}
}

void SetObjectGlobalVector(ShaderPropertySheet& properties, int32_t name, const Vector4f& value)
{
    properties.SetVector(name, value, false);
    const int slot = BuiltinSlot(name, kFastPropertyNameVectorTag, kBuiltinVectorCount);
    if (slot >= 0)
        GetGfxDevice().GetBuiltinParamValues().vectors[slot] = value;
}

void SetObjectGlobalCube(ShaderPropertySheet& properties, int32_t name, TextureID texture)
{
    properties.SetTextureWithExplicitSize(name, texture, 1, 1, 1.0f, 1.0f);
    const int slot = BuiltinSlot(name, kFastPropertyNameTexEnvTag, kBuiltinTexEnvCount);
    if (slot < 0)
        return;
    BuiltinTexEnv& env = GetGfxDevice().GetBuiltinParamValues().texEnvs[slot];
    env.texture = texture;
    // Texture 0 resets the dimension too, so an emptied slot no longer claims to hold a cube.
    env.dimension = texture != 0 ? int32_t(kTexDimCube) : 0;
}
