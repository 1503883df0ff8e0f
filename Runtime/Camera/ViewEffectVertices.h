#pragma once
// What halos, flares and probes share: colour bytes
// and the 24-byte view-space vertex (position, colour, texture coordinate)
// halos and flares write into the dynamic vertex buffer.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

struct ViewEffectVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(ViewEffectVertex) == 24, "position, colour, texture coordinate");

// Position Float32 x 3, colour UNorm8 x 4, first texture coordinate Float32 x 2.
VertexChannelsLayout GetViewEffectVertexLayout();
constexpr uint32_t kViewEffectChannelMask = 0x0D;

// Clamped to [0, 1], times 255, rounded.
uint8_t UnitFloatToByte(float value);
// r, g and b converted from gamma to linear space, alpha kept.
ColorRGBA32 GammaToLinearColor(ColorRGBA32 color);
// The 256 bytes GammaToLinearColor maps each of r, g and b through, for
// loops that convert many colours.
const uint8_t* GammaToLinearBytesTable();
