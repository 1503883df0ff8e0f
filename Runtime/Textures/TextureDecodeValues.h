#pragma once
// The four constants shaders decode HDR-encoded textures with (the "_HDR"
// property, lightmap and probe constants), from the texture's encoding number,
// the colour space (linear true when the active space is linear) and an
// optional intensity. w is always 0.
#include "Runtime/Math/Vector4.h"

Vector4f GetTextureDecodeValues(int encoding, bool linear);
Vector4f GetTextureDecodeValues(int encoding, bool linear, float intensity);
