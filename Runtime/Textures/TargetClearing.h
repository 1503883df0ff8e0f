#pragma once
// Small operations on the current render target shared by cameras, render
// loops, image blits and the back ends: clearing (through the device when the
// viewport covers the whole target, else by drawing a quad with the builtin
// clear shader), the unit quad of image effects, and binding render targets
// while moving the surfaces' pending load and store actions into the set-up.
// They reach the graphics device only through the operations named here.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;
class ShaderPropertySheet;
struct ColorRGBAf;
struct RenderSurfaceBase;

// The builtin clear shader ("Internal-Clear.shader") as the clear uses it:
// the shader runtime installs it once the shader has loaded. Its active
// subshader has one pass per combination of the three clear bits.
class ClearShaderPasses
{
public:
    virtual ~ClearShaderPasses() {}
    virtual int GetActivePassCount() const = 0;
    // Applies the pass (render state and programs) with the sheet and
    // answers the vertex inputs for immediate drawing (null: the defaults).
    virtual const ProgramVertexInputs* ApplyPass(int pass, const ShaderPropertySheet* properties) = 0;
};
// Null: no clear shader, and quad clears do nothing.
void SetClearShaderPasses(ClearShaderPasses* shader);
ClearShaderPasses* GetClearShaderPasses();

// flags: GfxClearFlags (colour, depth, stencil). The device clears when its
// capabilities ask for it or the viewport is the whole active target;
// otherwise a quad through the clear shader's pass (flags & 7) does, and
// depth and stencil values are the pass's to decide.
void GraphicsClear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil,
                   const ShaderPropertySheet* properties);
void ClearWithQuad(uint32_t flags, const ColorRGBAf& color, const ShaderPropertySheet* properties);

// The unit quad with texture coordinates 0..u, 0..v (v..0 when flipped).
void DrawFullScreenQuad(GfxDevice& device, const ProgramVertexInputs* channels, bool flip, float u, float v);

// Binds the surfaces; each one's pending load and store actions go into the
// set-up and are cleared on the surface.
void SetRenderTargetsWithSurfaceActions(GfxDevice& device, int colorCount, RenderSurfaceBase* const* colorSurfaces,
                                        RenderSurfaceBase* depthSurface, int mipLevel, int cubemapFace, uint32_t flags);
