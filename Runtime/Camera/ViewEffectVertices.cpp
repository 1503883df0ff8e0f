#include "Runtime/Camera/ViewEffectVertices.h"

#include <algorithm>

#include "Runtime/Shaders/ShaderPropertySheet.h"

VertexChannelsLayout GetViewEffectVertexLayout()
{
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[2] = ChannelInfo{0, 12, 2, 4};
    layout.channels[3] = ChannelInfo{0, 16, 0, 2};
    return layout;
}

uint8_t UnitFloatToByte(float value)
{
    return uint8_t(std::min(std::max(value, 0.0f), 1.0f) * 255.0f + 0.5f);
}

ColorRGBA32 GammaToLinearColor(ColorRGBA32 c)
{
    return ColorRGBA32(UnitFloatToByte(GammaToLinearSpace(c.r / 255.0f)), UnitFloatToByte(GammaToLinearSpace(c.g / 255.0f)),
                       UnitFloatToByte(GammaToLinearSpace(c.b / 255.0f)), c.a);
}
