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

namespace
{
// A channel's byte depends only on its own byte: the 256 answers are worked
// out once, with the same arithmetic as one channel at a time.
struct GammaToLinearBytes
{
    uint8_t bytes[256];
    GammaToLinearBytes()
    {
        for (int i = 0; i < 256; ++i)
            bytes[i] = UnitFloatToByte(GammaToLinearSpace(float(i) / 255.0f));
    }
};
}

const uint8_t* GammaToLinearBytesTable()
{
    static const GammaToLinearBytes table;
    return table.bytes;
}

ColorRGBA32 GammaToLinearColor(ColorRGBA32 c)
{
    const uint8_t* bytes = GammaToLinearBytesTable();
    return ColorRGBA32(bytes[c.r], bytes[c.g], bytes[c.b], c.a);
}
