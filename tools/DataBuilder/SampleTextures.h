#pragma once
// The sample textures of the first scene's shared assets, built from their
// pixel rules so the player tests can build them again and compare.
#include <cstddef>

#include "Runtime/Allocator/StlAllocator.h"

class Object;
class Texture2D;

struct SampleTexture
{
    const char* name;
    int classID; // Texture2D or Cubemap
    void (*build)(Texture2D& texture);
    // Its pixels are written to the shared assets' stream file
    // (kSampleStreamFile), not into the texture record.
    bool streamed;
};
extern const char kSampleStreamFile[];
extern const SampleTexture kSampleTextures[];
extern const size_t kSampleTextureCount;

// Builds sample texture `index` into `object` (made with the sample's class)
// and names it; false when the object is not a Texture2D.
bool BuildSampleTexture(Object* object, size_t index);

// A 64x64 RGBA32 checker of 8-pixel cells with its mip chain.
void BuildCheckerTexture(Texture2D& texture);
// 32 x 32: an 8-pixel dark ring with a light line just inside its inner edge
// around a light centre, for a nine-slice sprite with 8-pixel borders.
void BuildFrameTexture(Texture2D& texture);
// A 100x60 RGBA32 gradient (red across, green up), no mips.
void BuildGradientTexture(Texture2D& texture);
// A cube map of 16x16 RGBA32 faces, each its own colour, with mips.
void BuildCubemapTexture(Texture2D& cubemap);
// A 32x32 RGBA32 pattern of diagonal stripes with its mip chain, streamed.
void BuildStreamedTexture(Texture2D& texture);

// A 64x64 RGBA32 sheet of 2x2 tiles, each a soft dot (alpha falling to 0 at
// its circle), smaller and cooler from tile 0 (top left) to tile 3; no mips.
void BuildSoftDotSheetTexture(Texture2D& texture);

// Appends a streamed sample's pixel bytes to the stream file's contents
// (16-byte aligned) and points the texture at them; false without pixels.
bool MoveSampleTextureToStream(Object* texture, core_string& streamBytes);

// Fills the built-in texture of that name when it is one built here ("Soft.psd");
// false (object untouched) otherwise.
bool BuildBuiltinTexture(const char* name, Object* object);
// The built-in soft spot ("Soft.psd"): 64x64 RGBA32, white with alpha falling
// smoothly from 1 at the centre to 0 at the edge circle, with mips; the
// default spot-light cookie.
void BuildSoftSpotTexture(Texture2D& texture);
