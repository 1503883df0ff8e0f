#pragma once
// Scoped render-state blocks of the parser: every scope starts as a copy of
// the enclosing block and a pass takes the block's contents at its end. Also
// the vertex-input binding table and the recorded fixed-function texture
// stages with their combiner words.
#include <cstdint>
#include <functional>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace Prismal
{
class ShaderErrors;

// A literal (property -1) or the property that supplies the value at draw
// time (value 0).
struct StateValue
{
    float value = 0.0f;
    int32_t property = -1;

    static StateValue Literal(float v) { return StateValue{v, -1}; }
    bool IsLiteral(float v) const { return property == -1 && value == v; }
};

// Four components, or one whole-colour property with the components zero.
struct ColorValue
{
    StateValue r, g, b, a;
    int32_t property = -1;

    static ColorValue Literal(float r, float g, float b, float a)
    {
        ColorValue c;
        c.r.value = r;
        c.g.value = g;
        c.b.value = b;
        c.a.value = a;
        return c;
    }
};

typedef std::map<ShaderTagID, ShaderTagID, std::less<ShaderTagID>,
                 stl_allocator<std::pair<const ShaderTagID, ShaderTagID>, kMemShader>>
    ParsedTagMap;
typedef basic_core_string<kMemShader> ShaderString;

enum
{
    kVertexInputSlotCount = 28,
    kShaderChannelNameCount = 8,
};

// Which shader channel feeds each vertex input, plus masks of the bound
// inputs and the channels used.
struct ChannelBindings
{
    int32_t slots[kVertexInputSlotCount];
    uint32_t inputMask = 0;
    uint32_t channelMask = 0;

    ChannelBindings() { Clear(); }
    void Clear();
    // Stores (channel, input) when the pair is storable: input -1 or 0-27,
    // channel 0-31, and with validate one of the fixed-function pairs. A
    // refused pair adds the error "Invalid channel binding (%d to %d)"
    // (line 0) to errors when a list is given.
    bool Add(int channel, int input, bool validate, ShaderErrors* errors);
    void Merge(const ChannelBindings& from);
    bool IsEmpty() const { return inputMask == 0 && channelMask == 0; }
};

// "VERTEX" ... "TANGENT" after upper-casing: 0-7, -1 for any other name.
int ShaderChannelFromName(const char* name);

enum
{
    kCombinerScaleShift = 24,
    kCombinerDefaultColor = 0x01010000,
    kCombinerDefaultAlpha = 0x01050004,
    kCombinerAlphaSources = 0x00040004,
    kCombinerSourceOneMinus = 8,
    kCombinerOpMultiply = 0x01,
    kCombinerOpAdd = 0x02,
    kCombinerOpSubtract = 0x04,
    kCombinerOpLerp = 0x80,
    kCombinerOpMultiplyAdd = 0xA0,
};

struct ParsedTextureStage
{
    int32_t textureProperty = -1;
    uint32_t colorCombiner = kCombinerDefaultColor;
    uint32_t alphaCombiner = kCombinerDefaultAlpha;
    ColorValue constantColor;
    bool hasConstantColor = false;
    bool usesLightmapMatrix = false;
};

// One state block; the defaults are those of the root block.
struct ParserState
{
    ShaderString name;
    StateValue zTest;
    StateValue zWrite;
    int32_t alphaTestFunction = 0;
    StateValue alphaTestReference;
    StateValue shininess;
    StateValue cullMode;
    StateValue offsetFactor;
    StateValue offsetUnits;
    bool lighting = false;
    StateValue alphaToMask;
    StateValue blendSrcColor;
    StateValue blendDstColor;
    StateValue blendSrcAlpha;
    StateValue blendDstAlpha;
    StateValue blendOpColor;
    StateValue blendOpAlpha;
    StateValue colorMask;
    ColorValue color;
    ColorValue matDiffuse;
    ColorValue matAmbient;
    ColorValue matSpecular;
    ColorValue matEmission;
    bool separateSpecular = false;
    StateValue stencilPass, stencilFail, stencilZFail, stencilComp;
    StateValue stencilPassFront, stencilFailFront, stencilZFailFront, stencilCompFront;
    StateValue stencilPassBack, stencilFailBack, stencilZFailBack, stencilCompBack;
    StateValue stencilReadMask;
    StateValue stencilWriteMask;
    StateValue stencilRef;
    StateValue fogStart;
    StateValue fogEnd;
    StateValue fogDensity;
    ColorValue fogColor;
    int32_t fogMode = -1;
    int32_t gpuProgramID = -1;
    int32_t colorMaterialMode = 0;
    ChannelBindings bindings;
    ParsedTagMap tags;
    int32_t lod = 0;

    // The material, fog and stencil fields of from.
    void CopyMaterialFrom(const ParserState& from);
    void CopyFogFrom(const ParserState& from);
    void CopyStencilFrom(const ParserState& from);
};

void InitParserStateDefaults(ParserState& state);

// The block stack of the parse: push a copy of the top (or of the defaults
// when the stack is empty), pop and destroy the top.
void PushParserStateCopy();
void PopParserStateCopy();
ParserState& TopParserState();

// Adds each tag whose key is not present yet.
void AddMissingTags(ParsedTagMap& into, const ParsedTagMap& from);

}
