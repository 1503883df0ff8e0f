#pragma once
// One vertex of canvas geometry as scripts and the canvas vertex buffers see
// it: 60 bytes, channels in the engine's channel order (position, normal,
// colour, two texture coordinates, tangent), one interleaved stream.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct UIVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv0;
    Vector2f uv1;
    Vector4f tangent;
};
static_assert(sizeof(UIVertex) == 60, "the canvas vertex stride is 60 bytes");
