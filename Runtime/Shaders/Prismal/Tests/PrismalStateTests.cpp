/*
 * Parses small shader texts and compares the render state, vertex bindings and texture stages that
 * end up in the passes. PassStateOf wraps a pass body in a minimal shader, parses it and owns the
 * result, so a test states just the commands it is about. A setting holds either a literal value
 * or the index of a material property, with -1 for no property; Name turns a property's text into
 * that index for comparison. Texts with more than one pass or with a Category are parsed directly
 * and destroyed by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/ShaderRuntime.h"

using namespace Prismal;

namespace
{
// The state of the only pass of "Shader { SubShader { Pass { body } } }".
struct PassStateOf
{
    RecordingSink errors;
    ParsedShader* shader = nullptr;

    // The text in beforePass lands in the SubShader ahead of the pass, so its commands reach the
    // pass by inheritance and not as its own.
    explicit PassStateOf(const std::string& body, const std::string& beforePass = "")
    {
        const std::string text = "Shader \"Test/State\" { SubShader { " + beforePass + " Pass { " + body + " } } }";
        shader = ParseShaderText(text.data(), text.size(), 4, errors);
    }
    ~PassStateOf() { DestroyParsedShader(shader); }
    // The lists hold passes by a base type and the cast is unchecked. It relies on the parser
    // creating ParserPass objects, and the zero indices on the template above having one SubShader
    // with one Pass.
    const ParserPass& Pass() const { return static_cast<const ParserPass&>(*shader->subShaders[0]->passes[0]); }
    const ParserState& State() const { return Pass().state; }
};

int32_t Name(const char* text)
{
    // Settings store the interned index and not the text, so the same name has to give the same
    // index here as in the parser.
    return FastPropertyName::IndexOf(text);
}
}

TEST(PrismalState, RootDefaults)
{
    // With an empty body and nothing before the pass, what is read is the root state, inherited
    // unchanged.
    PassStateOf parse("");
    ASSERT_NE(nullptr, parse.shader);
    const ParserState& s = parse.State();
    EXPECT_TRUE(s.zTest.IsLiteral(4));
    EXPECT_TRUE(s.zWrite.IsLiteral(1));
    EXPECT_TRUE(s.cullMode.IsLiteral(2));
    EXPECT_TRUE(s.blendSrcColor.IsLiteral(1));
    EXPECT_TRUE(s.blendDstColor.IsLiteral(0));
    EXPECT_TRUE(s.colorMask.IsLiteral(15));
    // The root colour's alpha is 1.1.
    EXPECT_FLOAT_EQ(1.1f, s.color.a.value);
    EXPECT_FLOAT_EQ(1.0f, s.matDiffuse.a.value);
    EXPECT_TRUE(s.stencilComp.IsLiteral(8));
    EXPECT_TRUE(s.stencilReadMask.IsLiteral(255));
    // Fog start and colour begin as references to properties, not as literals; a literal in a Fog
    // block has to clear that reference, which CommandEffects checks for the colour.
    EXPECT_EQ(Name("velmo_FogStart"), s.fogStart.property);
    EXPECT_EQ(Name("velmo_FogColor"), s.fogColor.property);
    // Here -1 says that no mode was given, which differs from the 0 the scanner yields for the
    // word "Off".
    EXPECT_EQ(-1, s.fogMode);
    EXPECT_EQ(-1, s.gpuProgramID);
    EXPECT_TRUE(s.bindings.IsEmpty());
    EXPECT_EQ(-1, s.bindings.slots[0]);
}

TEST(PrismalState, CommandEffects)
{
    // Each row checks one field, so a body that sets several is repeated. Without a comma Blend
    // and BlendOp set alpha along with colour: "Blend SrcAlpha OneMinusSrcAlpha" gives 5 and 10 to
    // both pairs. After a comma the second part is for alpha, so "BlendOp Min, Max" leaves 4 in
    // blendOpAlpha. A repeated command replaces the earlier one, as "Blend Off" does.
    struct Case
    {
        const char* body;
        // A pointer to member lets the table name the field, which the loop then reads from the
        // state freshly parsed for that row.
        StateValue ParserState::*field;
        float value;
        const char* property;
    } cases[] = {
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::blendSrcColor, 5, nullptr},
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::blendDstColor, 10, nullptr},
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::blendSrcAlpha, 5, nullptr},
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::blendDstAlpha, 10, nullptr},
        {"Blend One Zero, DstColor SrcColor", &ParserState::blendSrcAlpha, 2, nullptr},
        {"Blend SrcAlpha One Blend Off", &ParserState::blendSrcColor, 1, nullptr},
        {"Blend [_Src] [_Dst]", &ParserState::blendSrcColor, 0, "_Src"},
        {"Blend [_Src] [_Dst]", &ParserState::blendDstAlpha, 0, "_Dst"},
        {"BlendOp RevSub", &ParserState::blendOpAlpha, 2, nullptr},
        {"BlendOp Min, Max", &ParserState::blendOpAlpha, 4, nullptr},
        {"ZTest Off", &ParserState::zTest, 0, nullptr},
        {"ZTest On", &ParserState::zTest, 4, nullptr},
        {"ZTest Greater", &ParserState::zTest, 5, nullptr},
        {"ZTest [_ZTest]", &ParserState::zTest, 0, "_ZTest"},
        {"ZWrite Off", &ParserState::zWrite, 0, nullptr},
        {"ZWrite [_ZWrite]", &ParserState::zWrite, 0, "_ZWrite"},
        {"Cull Off", &ParserState::cullMode, 0, nullptr},
        {"Cull Front", &ParserState::cullMode, 1, nullptr},
        {"ColorMask RGB", &ParserState::colorMask, 14, nullptr},
        {"ColorMask Off", &ParserState::colorMask, 0, nullptr},
        {"AlphaToMask On", &ParserState::alphaToMask, 1, nullptr},
        {"Offset -1, [_Units]", &ParserState::offsetFactor, -1, nullptr},
        {"Offset -1, [_Units]", &ParserState::offsetUnits, 0, "_Units"},
        {"AlphaTest Greater 0.5", &ParserState::alphaTestReference, 0.5f, nullptr},
        {"Stencil { Ref 3 Comp Equal PassFront Replace ZFailBack [_ZFail] }", &ParserState::stencilRef, 3, nullptr},
        {"Stencil { Ref 3 Comp Equal PassFront Replace ZFailBack [_ZFail] }", &ParserState::stencilComp, 3, nullptr},
        {"Stencil { Ref 3 Comp Equal PassFront Replace ZFailBack [_ZFail] }", &ParserState::stencilPassFront, 2, nullptr},
        {"Stencil { Ref 3 Comp Equal PassFront Replace ZFailBack [_ZFail] }", &ParserState::stencilZFailBack, 0, "_ZFail"},
        {"Fog { Range 2, [_End] Density 0.25 }", &ParserState::fogStart, 2, nullptr},
        {"Fog { Range 2, [_End] Density 0.25 }", &ParserState::fogEnd, 0, "_End"},
        {"Fog { Range 2, [_End] Density 0.25 }", &ParserState::fogDensity, 0.25f, nullptr},
        {"Material { Shininess 0.7 }", &ParserState::shininess, 0.7f, nullptr},
    };
    for (const Case& c : cases)
    {
        PassStateOf parse(c.body);
        ASSERT_NE(nullptr, parse.shader) << c.body;
        const StateValue& value = parse.State().*c.field;
        EXPECT_FLOAT_EQ(c.value, value.value) << c.body;
        // Value and property are both checked: a literal must leave the property at -1, and a
        // reference such as [_ZTest] must leave the value at 0.
        EXPECT_EQ(c.property != nullptr ? Name(c.property) : -1, value.property) << c.body;
    }

    // The compare function is a plain integer, not a StateValue, so it cannot go through the table
    // above. A property in its place, as in "AlphaTest [_F] 0.5", leaves the function at 0.
    struct AlphaCase
    {
        const char* body;
        int function;
    } alpha[] = {{"AlphaTest Greater 0.5", 5}, {"AlphaTest [_F] 0.5", 0}, {"AlphaTest On 0.1", 4}, {"AlphaTest Less 1 AlphaTest Off", 0}};
    for (const AlphaCase& c : alpha)
    {
        PassStateOf parse(c.body);
        ASSERT_NE(nullptr, parse.shader) << c.body;
        EXPECT_EQ(c.function, parse.State().alphaTestFunction) << c.body;
    }

    PassStateOf misc("Color [_Tint] Lighting On SeparateSpecular On ColorMaterial Emission Fog { Mode Exp2 Color (1, 0, 0) }"
                     " Material { Diffuse (0.5, 0.5, 0.5, 0.5) }");
    ASSERT_NE(nullptr, misc.shader);
    EXPECT_EQ(Name("_Tint"), misc.State().color.property);
    EXPECT_TRUE(misc.State().lighting);
    EXPECT_TRUE(misc.State().separateSpecular);
    EXPECT_EQ(1, misc.State().colorMaterialMode);
    EXPECT_EQ(3, misc.State().fogMode);
    // The colour was written with three components, so its alpha is filled in as 1.
    EXPECT_FLOAT_EQ(1.0f, misc.State().fogColor.a.value);
    // The literal colour has displaced the root's velmo_FogColor reference.
    EXPECT_EQ(-1, misc.State().fogColor.property);
    EXPECT_FLOAT_EQ(0.5f, misc.State().matDiffuse.a.value);
}

TEST(PrismalState, BlocksCopyBackOnlyTheirOwnFields)
{
    // Each block hands back only its own fields; the pass keeps the rest.
    PassStateOf parse("Cull Front Stencil { Ref 1 } Material { Ambient (1,1,1,1) }");
    ASSERT_NE(nullptr, parse.shader);
    EXPECT_TRUE(parse.State().cullMode.IsLiteral(1));
    EXPECT_TRUE(parse.State().stencilRef.IsLiteral(1));
    EXPECT_FLOAT_EQ(1.0f, parse.State().matAmbient.r.value);
    // The parsed shader is still alive at this point, so the states kept in its passes do not
    // count; what has to be gone are those the parser used for nested scopes and blocks.
    EXPECT_EQ(0u, GetParserStateCount());
}

TEST(PrismalState, ScopeInheritanceFollowsSourceOrder)
{
    PassStateOf parse("", "Cull Front");
    ASSERT_NE(nullptr, parse.shader);
    EXPECT_TRUE(parse.State().cullMode.IsLiteral(1));

    // ZWrite Off holds inside the Category and must not leak into the SubShader after it. There,
    // Cull Front stands between two passes and so affects the second one only.
    const std::string text = "Shader \"x\" { Category { ZWrite Off SubShader { Pass { } } } SubShader { Pass { } Cull Front Pass { } } }";
    RecordingSink errors;
    ParsedShader* shader = ParseShaderText(text.data(), text.size(), 4, errors);
    ASSERT_NE(nullptr, shader);
    EXPECT_TRUE(static_cast<ParserPass*>(shader->subShaders[0]->passes[0])->state.zWrite.IsLiteral(0));
    // This is the first pass of the second SubShader: it is outside the Category, so zWrite is
    // back at the root's 1, and it comes before Cull Front, so cullMode is still 2.
    const ParserPass& later = *static_cast<ParserPass*>(shader->subShaders[1]->passes[0]);
    EXPECT_TRUE(later.state.zWrite.IsLiteral(1));
    EXPECT_TRUE(later.state.cullMode.IsLiteral(2));
    EXPECT_TRUE(static_cast<ParserPass*>(shader->subShaders[1]->passes[1])->state.cullMode.IsLiteral(1));
    DestroyParsedShader(shader);
}

TEST(PrismalState, ChannelBindings)
{
    PassStateOf parse("BindChannels { Bind \"vertex\", vertex Bind \"Normal\", normal Bind \"texcoord1\", texcoord0"
                      " Bind \"normal\", Color Bind \"tangent\", attr3 Bind \"color\", vertex }");
    ASSERT_NE(nullptr, parse.shader);
    const ChannelBindings& b = parse.State().bindings;
    // A slot is indexed by vertex input and holds the channel that feeds it: "Normal" to normal
    // stores channel 1 in slot 2, and "tangent" to attr3 stores 7 in slot 15. The refused "color"
    // to vertex leaves slot 0 with the channel bound first.
    EXPECT_EQ(0, b.slots[0]);
    EXPECT_EQ(1, b.slots[2]);
    EXPECT_EQ(4, b.slots[4]);
    EXPECT_EQ(7, b.slots[15]);
    EXPECT_EQ(-1, b.slots[1]);
    // One mask collects the inputs and the other the channels of the accepted pairs; the two
    // refused pairs add no bit to either.
    EXPECT_EQ((1u << 0) | (1u << 2) | (1u << 4) | (1u << 15), b.inputMask);
    EXPECT_EQ((1u << 0) | (1u << 1) | (1u << 4) | (1u << 7), b.channelMask);
    const Prismal::ShaderError* refused = parse.errors.Find("Invalid channel binding (1 to 1)");
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ(0, refused->line);
    EXPECT_TRUE(parse.errors.Has("Invalid channel binding (2 to 0)"));

    // Unvalidated pairs still may not leave the table or the masks.
    struct Case
    {
        int channel;
        int input;
        bool stored;
    } cases[] = {{0, -1, true}, {31, 27, true}, {3, 28, false}, {3, -2, false}, {32, 0, false}, {-1, 0, false}};
    for (const Case& c : cases)
    {
        ChannelBindings bindings;
        RecordingSink errors;
        // The false argument turns off the check of which channel may feed which input, so just
        // the range limits are left to refuse a pair.
        EXPECT_EQ(c.stored, bindings.Add(c.channel, c.input, false, &errors)) << c.channel << " " << c.input;
        EXPECT_EQ(c.stored ? 0u : 1u, errors.GetCount());
        if (!c.stored)
        {
            EXPECT_TRUE(bindings.IsEmpty());
        }
    }
}

TEST(PrismalState, TextureStagesAndCombiners)
{
    PassStateOf parse("SetTexture [_A] { Combine previous, texture }"
                      " SetTexture [_B] { Combine texture * primary Double }"
                      " SetTexture [_C] { Combine texture * primary + previous Quad, One - texture }"
                      " SetTexture [_D] { Combine texture lerp (constant) previous ConstantColor (1,0,0,1) }"
                      " SetTexture [_E] { Combine texture +- previous, texture * primary - previous }"
                      " SetTexture [_F] { Combine texture dot3 primary Matrix [velmo_LightmapMatrix] Matrix [_Other] }"
                      " SetTexture [_G]");
    ASSERT_NE(nullptr, parse.shader);
    const auto& stages = parse.Pass().textureStages;
    ASSERT_EQ(7u, stages.size());
    EXPECT_EQ(Name("_A"), stages[0].textureProperty);
    EXPECT_EQ(0x01000000u, stages[0].colorCombiner);
    // The same alpha word as that of the last stage, which has no block: an explicit ", texture"
    // equals the default alpha.
    EXPECT_EQ(0x01050004u, stages[0].alphaCombiner);
    EXPECT_EQ(0x02010103u, stages[1].colorCombiner);
    // Without a comma one combiner serves both halves, Double included. In the next stage Quad
    // stands before the comma and raises only the colour word's top byte to 4; the alpha word
    // keeps 1.
    EXPECT_EQ(stages[1].colorCombiner, stages[1].alphaCombiner);
    EXPECT_EQ(0x0401A300u, stages[2].colorCombiner);
    EXPECT_EQ(0x010D0004u, stages[2].alphaCombiner);
    EXPECT_EQ(0x01018200u, stages[3].colorCombiner);
    EXPECT_TRUE(stages[3].hasConstantColor);
    EXPECT_FLOAT_EQ(1.0f, stages[3].constantColor.r.value);
    // The operators "+-", "*-" and dot3 still yield a combiner word, so the stage stays usable and
    // the loss is reported as a warning further down.
    EXPECT_EQ(0x01010200u, stages[4].colorCombiner);
    EXPECT_EQ(0x0105A304u, stages[4].alphaCombiner);
    EXPECT_EQ(0x01010203u, stages[5].colorCombiner);
    // This one matrix name sets the flag. The second Matrix command, with another name, draws a
    // warning and does not clear it.
    EXPECT_TRUE(stages[5].usesLightmapMatrix);
    EXPECT_EQ(0x01010000u, stages[6].colorCombiner);
    EXPECT_EQ(0x01050004u, stages[6].alphaCombiner);
    for (const char* warning :
         {"Support for SetTexture combiner +- has been removed", "Support for SetTexture combiner *- has been removed",
          "Support for SetTexture combiner dot3 has been removed",
          "Fixed function texture matrix '_Other' used; they don't do anything now"})
        EXPECT_TRUE(parse.errors.Has(warning)) << warning;
    // The warnings must not count as errors, or shaders that use the removed features would be
    // taken as failed.
    EXPECT_FALSE(parse.errors.HasErrors());
}
