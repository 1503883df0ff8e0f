#pragma once
// What the salon's tools show besides their models: the finger's trail, the
// particles of the scissors, the grow brush, the spray and the colour tool,
// and the textures of the particles and of the dot wand's dots.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"

class ParticleSystem;
class TrailRenderer;

// The inactive particle templates the tools make their effects from.
extern const char* const kToolParticleNames[];
extern const size_t kToolParticleCount;
// Sets the template's system by its name; false for another name.
bool ConfigureToolParticles(ParticleSystem& system, const char* name);
// A short white ribbon narrowing to its end.
void ConfigureToolTrail(TrailRenderer& trail);

// A round spot, opaque in the middle and fading to its edge: side x side.
dynamic_array<ColorRGBA32> SoftDotPixels(int side);
// The dots' atlas: 4 x 4 tiles of round dots in sixteen colours, each
// tile side / 4 wide with a clear border.
dynamic_array<ColorRGBA32> DotAtlasPixels(int side);
