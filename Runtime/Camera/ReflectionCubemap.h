#pragma once
// GPU side of reflection probes: cube maps mixed into one another face by
// face and mip by mip (CubeBlend), and a captured cube's mip chain blurred
// and resampled into roughness levels (ConvolveReflectionCubemap). Every step
// is one quad drawn through a hidden material ("Hidden/CubeBlend",
// "Hidden/CubeCopy", "Hidden/CubeBlur"). Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class GfxDevice;
class RenderTexture;
class Texture;

// Direction per corner of each cube face (+X, -X, +Y, -Y, +Z, -Z), used as
// the texture coordinate of the face quad.
extern const float kCubeFaceCorners[6][4][3];

// One face draw of a convolution: which material, which texture it reads and
// which it writes (0 the source, 1 the temp), at what mip and level.
struct CubeConvolutionDraw
{
    enum Kind : uint8_t
    {
        kBlur = 0,
        kCopy = 1,
    };
    Kind kind;
    uint8_t read;   // 0 source, 1 temp
    uint8_t write;  // 0 source, 1 temp
    uint8_t face;
    int32_t mip;    // written mip
    float level;    // "_Level"
    float texel;    // "_Texel" of blur draws
};

struct CubeConvolutionPlan
{
    dynamic_array<CubeConvolutionDraw> draws;
    bool finishes = false;           // the roughness levels were resampled
    bool setTempTrilinear = false;   // before the resampling draws
    bool result = false;
};

// The draws of ConvolveReflectionCubemap for a cube of width W, without the
// GPU: start and end mip compare as unsigned (end -1: every level);
// sameTextures when source and temp are one texture.
void PlanReflectionConvolution(int width, uint32_t faceMask, int startMip, int endMip, bool finish,
                               bool sameTextures, CubeConvolutionPlan& plan);

// Draws A mixed with B by t (clamped to [0, 1]) into every face and mip of
// the destination; false when "Hidden/CubeBlend" is missing.
bool CubeBlend(Texture* a, Texture* b, RenderTexture* destination, float t);

// 1 when the last level was produced, 0 when not, -1 when a texture or a
// shader is missing.
int ConvolveReflectionCubemap(RenderTexture* source, RenderTexture* temp, uint32_t faceMask, int startMip, int endMip,
                              bool finish);

// Forgets the three materials (their objects go with the other objects).
void ForgetReflectionCubemapMaterials();
