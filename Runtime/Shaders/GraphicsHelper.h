#pragma once
// Binds the selected variants of a pass on a device. A threadable device gets
// the parameter values prepared here (PrepareValues, material sheet before
// global) and SetShadersThreadable; any other SetShadersMainThread. The
// prepared values stay valid until the next call (main thread only).
class GfxDevice;
class ShaderPropertySheet;
class SubProgram;

namespace GraphicsHelper
{
void SetShaders(GfxDevice& device, SubProgram* const subPrograms[6], const ShaderPropertySheet* material,
                const ShaderPropertySheet* global);
}
