#pragma once
// The OpenGL ES device's state objects: each description with its GL values
// already translated. One object per distinct description, kept for the
// device's life; later code compares them by address.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// 12-byte key: write mask, four factors, two operations, alpha to coverage, spare.
struct BlendKeyGLES
{
    uint32_t writeMask = 0;
    uint8_t srcColor = 1, dstColor = 0, srcAlpha = 1, dstAlpha = 0;
    uint8_t colorOp = 0, alphaOp = 0, alphaToCoverage = 0, spare = 0;
};
static_assert(sizeof(BlendKeyGLES) == 12, "blend key is 12 bytes");

struct DeviceBlendState
{
    BlendKeyGLES key;
    uint16_t srcColorGL, dstColorGL, srcAlphaGL, dstAlphaGL;
    uint32_t colorOpGL, alphaOpGL;
    uint8_t mode; // bit 0 min/max, bit 1 advanced equation

    bool IsPassThrough() const
    {
        return key.srcColor == 1 && key.dstColor == 0 && key.srcAlpha == 1 && key.dstAlpha == 0;
    }
};

struct DeviceDepthState
{
    GfxDepthState desc;
    uint16_t funcGL;
};

struct DeviceStencilState
{
    GfxStencilState desc;
    uint32_t funcFrontGL, passFrontGL, failFrontGL, zfailFrontGL;
    uint32_t funcBackGL, passBackGL, failBackGL, zfailBackGL;
};

struct DeviceRasterState
{
    GfxRasterState desc;
};

DeviceBlendState TranslateBlendState(const BlendKeyGLES& key);
DeviceStencilState TranslateStencilState(const GfxStencilState& desc);
