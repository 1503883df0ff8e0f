#pragma once
// The game's own shaders, stored in the shared assets of the scenes that use
// them with their source and precompiled GLSL ES programs:
//   "Game/Unlit Colour"          the material's colour, opaque
//   "Game/Unlit Texture Alpha"   texture times colour, alpha blended
//   "Game/Ribbon"                vertex colours times colour, alpha blended,
//                                both sides (trails and ribbons)
//   "Game/Tinted Fade"           texture times colour, its alpha times _Fade,
//                                alpha blended (fading pieces)
//   "Game/Frame Rate Graph"      bars of the float properties _Sample0 to
//                                _Sample31 (frames a second), blended
//   "Game/Sprite"                texture times vertex colours times colour,
//                                alpha blended, both sides (particles, dots)
//   "Game/Vertex Colour"         vertex colours times colour, opaque (the
//                                menu's card frames in their look's colours)
#include "Runtime/Allocator/StlAllocator.h"

class Object;

enum class GameShader
{
    kUnlitColour,
    kUnlitTextureAlpha,
    kRibbon,
    kTintedFade,
    kFrameRateGraph,
    kSprite,
    kVertexColour,
};
constexpr int kGameShaderCount = int(GameShader::kVertexColour) + 1;

// The frame-rate graph shader's sample properties.
constexpr int kFrameRateGraphSamples = 32;

// A shader object standing for the stored shader, added to the scene's
// assets, whose bytes the writer stores in its place (PlayerDataStoreRawObject);
// null when the shader class is not registered or its programs do not compress.
Object* MakeGameShader(GameShader shader, dynamic_array<Object*>& assets);
