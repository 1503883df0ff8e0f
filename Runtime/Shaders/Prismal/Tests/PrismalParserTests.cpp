/*
 * Feeds shader text to the parser and checks the tree it builds, the messages it reports and what
 * it leaves behind. A small wrapper parses in its constructor and frees the tree in its
 * destructor, so tree and messages live as long as the wrapper. A null tree means the parse
 * failed, but a tree can also come with errors, so the tests look at both. No run-time shader is
 * made here: pass references and fallbacks stay plain names. Some tests also read the count of
 * live parser state blocks, which must be zero again after success and failure alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderTags.h"

using namespace Prismal;

namespace
{
// Renderer kind 4 builds every subprogram block.
const int kAnyRenderer = 4;

// Owns the tree. Don't copy it, as both copies would free the same one. Check shader for null
// before calling FirstPass.
struct Parse
{
    RecordingSink sink;
    ParsedShader* shader = nullptr;

    explicit Parse(const std::string& text, int renderer = kAnyRenderer)
    {
        shader = ParseShaderText(text.data(), text.size(), renderer, sink);
    }
    ~Parse() { DestroyParsedShader(shader); }

    // Indexes without a range check and casts without looking at the kind, so it may only be used
    // for an ordinary pass, not for a UsePass or GrabPass.
    ParserPass& FirstPass(size_t subShader = 0, size_t pass = 0) const
    {
        return static_cast<ParserPass&>(*shader->subShaders[subShader]->passes[pass]);
    }
};

std::string PassShader(const std::string& passBody)
{
    return "Shader \"Test/Pass\" { SubShader { Pass { " + passBody + " } } }";
}
}

TEST(PrismalParser, ShaderStructure)
{
    // The text begins with the UTF-8 byte order mark, which the parser has to skip. The last hex
    // escape ends before "Shader" because S is not a hex digit.
    Parse parse("\xEF\xBB\xBFShader \"Test/Structure\" {\n"
                "  Properties {\n"
                "    _Color (\"Tint\", Color) = (1, 0.5, 0.25)\n"
                "    [HideInInspector][MyAttr] _Amount (\"Amount\", Float) = 2\n"
                "    _Offset (\"Offset\", Float) = (1, 2, 3, 4)\n"
                "    [Gamma] _Range (\"Range\", Range(0, 10)) = 3\n"
                "    _MainTex (\"Main\", 2D) = \"white\" { TexGen SphereMap }\n"
                "  }\n"
                "  Category { Cull Front\n"
                "    SubShader { Tags { \"Queue\" = \"Geometry\" } LOD 200 Pass { Name \"base\" } UsePass \"Other/SHADOW\" }\n"
                "  }\n"
                "  SubShader { GrabPass { \"_Grab\" Name \"grab\" } }\n"
                "  Fallback \"Diffuse\", 1\n"
                "  Dependency \"Base\" = \"Other/Base\"\n"
                "  CustomEditor \"MyEditor\"\n"
                "}");
    ASSERT_NE(nullptr, parse.shader);
    const ParsedShader& shader = *parse.shader;
    EXPECT_EQ("Test/Structure", shader.name);
    // The current name can still be read after the parse has ended.
    EXPECT_STREQ("Test/Structure", GetCurrentShaderName());
    ASSERT_EQ(5u, shader.properties.size());
    EXPECT_EQ(kParsedPropertyColor, shader.properties[0].type);
    // The colour was given three numbers; the missing alpha becomes 1.
    EXPECT_FLOAT_EQ(1.0f, shader.properties[0].defaultValue[3]);
    EXPECT_EQ(kParsedPropertyFloat, shader.properties[1].type);
    // HideInInspector turns into a flag and doesn't appear among the attributes. A name the parser
    // doesn't know, such as MyAttr, is kept there as text.
    EXPECT_EQ(1u, shader.properties[1].flags);
    ASSERT_EQ(1u, shader.properties[1].attributes.size());
    EXPECT_EQ("MyAttr", shader.properties[1].attributes[0]);
    // A float with a four-number default is a vector.
    EXPECT_EQ(kParsedPropertyVector, shader.properties[2].type);
    EXPECT_FLOAT_EQ(4.0f, shader.properties[2].defaultValue[3]);
    EXPECT_EQ(kParsedPropertyRange, shader.properties[3].type);
    EXPECT_EQ(uint32_t(kPropertyGamma), shader.properties[3].flags);
    // The first slot holds the default, 3, and the third the upper limit from Range(0, 10).
    EXPECT_FLOAT_EQ(3.0f, shader.properties[3].defaultValue[0]);
    EXPECT_FLOAT_EQ(10.0f, shader.properties[3].defaultValue[2]);
    EXPECT_EQ(kParsedPropertyTexture, shader.properties[4].type);
    EXPECT_EQ(2, shader.properties[4].textureDimension);
    EXPECT_EQ("white", shader.properties[4].textureDefault);
    // TexGen is still accepted and brings a message, but doesn't fail the parse.
    EXPECT_TRUE(parse.sink.Has("Fixed function TexGen used; it doesn't do anything now"));

    // A Category isn't a level of the tree: its subshader stands in the same list as the one
    // outside it.
    ASSERT_EQ(2u, shader.subShaders.size());
    const ParsedSubShader& first = *shader.subShaders[0];
    EXPECT_EQ(200, first.lod);
    ASSERT_EQ(1u, first.tags.size());
    EXPECT_EQ(GetShaderTagID("Geometry"), first.tags.at(kShaderTagQueue));
    ASSERT_EQ(2u, first.passes.size());
    const ParserPass& pass = parse.FirstPass();
    // Pass names are turned to upper case, while the UsePass reference below keeps its spelling.
    EXPECT_EQ("BASE", pass.state.name);
    // Cull Front was set in the Category and reaches the pass through the subshader.
    EXPECT_TRUE(pass.state.cullMode.IsLiteral(1.0f));
    ASSERT_EQ(kParserPassUse, first.passes[1]->GetKind());
    EXPECT_EQ("Other/SHADOW", static_cast<ParserUsePass*>(first.passes[1])->reference);
    const ParserGrabPass& grab = static_cast<const ParserGrabPass&>(*shader.subShaders[1]->passes[0]);
    EXPECT_EQ("GRAB", grab.name);
    EXPECT_EQ("_Grab", grab.textureName);

    // The number after the comma is accepted but is not part of the name.
    EXPECT_EQ("Diffuse", shader.fallback);
    EXPECT_FALSE(shader.fallbackOff);
    ASSERT_EQ(1u, shader.dependencies.size());
    EXPECT_EQ("Other/Base", shader.dependencies[0].second);
    EXPECT_EQ("MyEditor", shader.customEditor);
}

TEST(PrismalParser, SyntaxErrorsFailTheParse)
{
    // Besides empty text and a missing Shader header, these cover a subshader without a pass, a
    // state command after SetTexture and text after the closing brace.
    const char* const failing[] = {
        "",
        "SubShader { Pass { } }",
        "Shader \"x\" { SubShader { } }",
        "Shader \"x\" { SubShader { Pass { SetTexture [_A] ZWrite Off } } }",
        "Shader \"x\" { } trailing",
        // Without "{ }" the texture block stays on and "Color" is no type.
        "Shader \"x\" { Properties { _A (\"a\", 2D) = \"white\" _B (\"b\", Color) = (1,1,1,1) } }",
    };
    for (const char* text : failing)
    {
        Parse parse(text);
        EXPECT_EQ(nullptr, parse.shader) << text;
        EXPECT_TRUE(parse.sink.Has("Parse error: syntax error")) << text;
    }
    // A shader without any subshader is valid syntax. Off sets a flag and leaves the name empty,
    // so it can be told from a shader that doesn't mention a fallback.
    Parse fallbackOff("Shader \"x\" { Fallback Off }");
    ASSERT_NE(nullptr, fallbackOff.shader);
    EXPECT_TRUE(fallbackOff.shader->fallbackOff);
    EXPECT_TRUE(fallbackOff.shader->fallback.empty());
}

TEST(PrismalParser, DeepCategoriesExhaustTheStack)
{
    std::string text = "Shader \"x\" { ";
    // Every open Category takes up room on the parser's stack until its brace closes. The text is
    // well formed, so depth is the only reason for it to fail.
    for (int i = 0; i < 2100; ++i)
        text += "Category { ";
    text += "SubShader { Pass { } } ";
    for (int i = 0; i < 2100; ++i)
        text += "} ";
    text += "}";
    Parse parse(text);
    EXPECT_EQ(nullptr, parse.shader);
    EXPECT_TRUE(parse.sink.Has("Parse error: memory exhausted"));
    // The parse is abandoned with many categories open, and the state blocks belonging to them
    // must be released all the same.
    EXPECT_EQ(0u, GetParserStateCount());
}

TEST(PrismalParser, ScopesAndTags)
{
    // State commands in a subshader affect the passes that come after them, so the same subshader
    // gives its three passes different values.
    Parse parse("Shader \"x\" { SubShader { Tags { \"LightMode\" = \"Always\" } Cull Front\n"
                "  Pass { Tags { \"LightMode\" = \"Vertex\" Queue = Transparent } }\n"
                "  Cull Off ZWrite Off\n"
                "  Pass { ZWrite On } Pass { } } }");
    ASSERT_NE(nullptr, parse.shader);
    const ParserPass& first = parse.FirstPass(0, 0);
    // The subshader's tag wins over the pass's.
    EXPECT_EQ(GetShaderTagID("Always"), first.state.tags.at(kShaderTagLightMode));
    // Tag names and values may also be written without quotes.
    EXPECT_EQ(GetShaderTagID("Transparent"), first.state.tags.at(kShaderTagQueue));
    EXPECT_TRUE(first.state.cullMode.IsLiteral(1.0f));
    // ZWrite Off comes later in the text, so this pass still has the default of 1.
    EXPECT_TRUE(first.state.zWrite.IsLiteral(1.0f));
    const ParserPass& second = parse.FirstPass(0, 1);
    EXPECT_TRUE(second.state.cullMode.IsLiteral(0.0f));
    // The pass's own ZWrite On overrides the Off inherited from the subshader.
    EXPECT_TRUE(second.state.zWrite.IsLiteral(1.0f));
    const ParserPass& third = parse.FirstPass(0, 2);
    // The On of the second pass ended with that pass, so the subshader's Off applies again.
    EXPECT_TRUE(third.state.zWrite.IsLiteral(0.0f));
}

TEST(PrismalParser, ProgramsAndSubPrograms)
{
    // The second "vp" block takes the place of the first, and "xx" is no known program type. Both
    // are reported without failing the parse.
    Parse parse(PassShader("Program \"vp\" { SubProgram \"gles \" { Keywords { \"A_ONE\" } \"old\" } }\n"
                           "Program \"vp\" { SubProgram { Keywords { \"A_TWO\" \"A_THREE\" } GpuProgramIndex 7\n"
                           "  Bind \"vertex\" Vertex Bind \"bogus\" Normal\n"
                           "  Vector 0 [_A] Vector 16 [_B] 3 ScalarInt 4 [_I] Matrix 32 [_M] 3\n"
                           "  ConstBuffer \"CB\" 20 Float 0 [_F] MatrixHalf 8 [_H] BindCB \"CB\" 2\n"
                           "  SetBuffer 1 [_Buf] SetTexture 2 [_Tex] 2D 5 SetTexture [_Tex2] Cube \"code\" } }\n"
                           "Program \"xx\" { }"));
    ASSERT_NE(nullptr, parse.shader);
    EXPECT_TRUE(parse.sink.Has("Shader program of type 'vp' already exists"));
    EXPECT_TRUE(parse.sink.Has("Shader program had errors"));
    // The unknown channel "bogus" becomes -1, and Normal is input 2.
    const Prismal::ShaderError* invalid = parse.sink.Find("Invalid channel binding (-1 to 2)");
    ASSERT_NE(nullptr, invalid);
    EXPECT_EQ(0, invalid->line);

    const ParserPass& pass = parse.FirstPass();
    ASSERT_NE(nullptr, pass.programs[1]);
    EXPECT_EQ(nullptr, pass.programs[2]);
    // The record holding "old" went away with the first block.
    ASSERT_EQ(1u, pass.programs[1]->size());
    const SubProgramBinary& record = *(*pass.programs[1])[0];
    EXPECT_EQ(7, record.blobIndex);
    EXPECT_TRUE(record.keywords.IsEnabled(GetOrCreateShaderKeyword("A_TWO")));
    EXPECT_EQ("code", std::string(record.code.begin(), record.code.end()));
    EXPECT_EQ(0, record.bindings.slots[0]);
    // Only bit 0 is set, for Vertex; the rejected binding adds nothing to the mask.
    EXPECT_EQ(1u, record.bindings.inputMask);
    // These are _A, _B and _I. Once ConstBuffer has been read, parameters go into that buffer, so
    // _F and _H are counted there and not here.
    ASSERT_EQ(3u, record.vectors.size());
    // A Vector has four components unless a number follows its name, as the 3 does after _B.
    EXPECT_EQ(4, record.vectors[0].components);
    EXPECT_EQ(3, record.vectors[1].components);
    EXPECT_EQ(kShaderParamInt, record.vectors[2].dataType);
    EXPECT_STREQ("_B", record.vectors[1].name.c_str());
    ASSERT_EQ(1u, record.matrices.size());
    EXPECT_EQ(3, record.matrices[0].rows);
    ASSERT_EQ(1u, record.constantBuffers.size());
    // The parser keeps the size as written and doesn't round it.
    EXPECT_EQ(20, record.constantBuffers[0].byteSize);
    EXPECT_STREQ("CB", record.constantBuffers[0].name.c_str());
    ASSERT_EQ(1u, record.constantBuffers[0].vectors.size());
    ASSERT_EQ(1u, record.constantBuffers[0].matrices.size());
    EXPECT_EQ(kShaderParamHalf, record.constantBuffers[0].matrices[0].dataType);
    EXPECT_STREQ("_F", record.constantBuffers[0].vectors[0].name.c_str());
    EXPECT_STREQ("_H", record.constantBuffers[0].matrices[0].name.c_str());
    // No row count follows _H, so it gets the default of four; _M above asked for three.
    EXPECT_EQ(4, record.constantBuffers[0].matrices[0].rows);
    ASSERT_EQ(1u, record.constantBufferBindings.size());
    EXPECT_EQ(2, record.constantBufferBindings[0].index);
    ASSERT_EQ(1u, record.buffers.size());
    ASSERT_EQ(2u, record.textures.size());
    EXPECT_EQ(2, record.textures[0].unit);
    EXPECT_EQ(5, record.textures[0].samplerIndex);
    // The second SetTexture gives no unit and takes its position in the list, 1, regardless of the
    // 2 used by the first. Its sampler index, also left out, follows the unit.
    EXPECT_EQ(1, record.textures[1].unit);
    EXPECT_EQ(1, record.textures[1].samplerIndex);
    EXPECT_EQ(4, record.textures[1].dimension);
    EXPECT_STREQ("_Tex2", record.textures[1].name.c_str());
    EXPECT_STREQ("_Buf", record.buffers[0].name.c_str());
    EXPECT_STREQ("CB", record.constantBufferBindings[0].name.c_str());
}

TEST(PrismalParser, MismatchedPlatformSkipsTheBlock)
{
    // Renderer 2 takes only "d3d11" blocks; the skipped block registers no keyword.
    Parse parse(PassShader("Program \"fp\" { SubProgram \"d3d9 \" { Keywords { \"ONLY_IN_SKIPPED_BLOCK\" } }\n"
                           "SubProgram \"d3d11 \" { \"kept\" } }"),
                2);
    ASSERT_NE(nullptr, parse.shader);
    const ParserPass& pass = parse.FirstPass();
    ASSERT_NE(nullptr, pass.programs[2]);
    // The "d3d9 " block is stepped over as a whole and doesn't leave an empty record.
    ASSERT_EQ(1u, pass.programs[2]->size());
    EXPECT_EQ("kept", std::string((*pass.programs[2])[0]->code.begin(), (*pass.programs[2])[0]->code.end()));
    dynamic_array<core_string> names;
    ShaderKeywordSet all;
    // With all bits of both words set, the query below returns the name of every registered
    // keyword. The name looked for must not be used by another test, since that would register it
    // too.
    all.words[0] = all.words[1] = ~uint64_t(0);
    GetShaderKeywordNames(all, names);
    for (const core_string& name : names)
        EXPECT_NE("ONLY_IN_SKIPPED_BLOCK", name);
}

TEST(PrismalParser, SaturatedNumbers)
{
    Parse parse("Shader \"x\" { SubShader { LOD 1e40 Pass { GpuProgramID 99999999999 LOD -99999999999 } } }");
    ASSERT_EQ(nullptr, parse.shader); // "1e40" is 1 then the identifier "e40"
    // Without the exponent the same text parses, and numbers too large for an int are clamped:
    // 99999999999 becomes 2147483647.
    Parse big("Shader \"x\" { SubShader { LOD 99999999999 Pass { GpuProgramID 99999999999 LOD -99999999999 } } }");
    ASSERT_NE(nullptr, big.shader);
    EXPECT_EQ(2147483647, big.shader->subShaders[0]->lod);
    EXPECT_EQ(2147483647, big.FirstPass().state.gpuProgramID);
    // Written as a subtraction because 2147483648 by itself doesn't fit an int.
    EXPECT_EQ(-2147483647 - 1, big.FirstPass().state.lod);
}

TEST(PrismalParser, EveryCutOfAShaderEndsCleanly)
{
    // A text with every construct; each prefix must either parse or fail
    // with a message, and leave no state block behind.
    const std::string full =
        "Shader \"Test/Cuts\" { Properties { [HDR] _C (\"c\", Color) = (1,1,1,1) _T (\"t\", 2D) = \"white\" { TexGen EyeLinear }"
        " _R (\"r\", Range(0, 1)) = 0.5 }\n"
        "Category { Fog { Mode Off } Stencil { Ref 1 Comp Always }\n"
        " SubShader { Tags { \"Queue\" = \"Geometry\" } LOD 100 GrabPass { \"_G\" }\n"
        "  Pass { Name \"p\" Blend One One, Zero One BlendOp Add ZTest LEqual ColorMask RGBA Cull [_Cull] /* note */\n"
        "   BindChannels { Bind \"vertex\", vertex } ColorMaterial AmbientAndDiffuse\n"
        "   Program \"vp\" { SubProgram \"d3d11 \" { Keywords { \"A\" } GpuProgramIndex 0 Bind \"normal\" Normal\n"
        "    ConstBuffer \"CB\" 16 Vector 0 [_V] Matrix 16 [_M] BindCB \"CB\" 0 SetTexture 0 [_T] 2D 0 } }\n"
        "   SetTexture [_T] { combine texture * primary, texture }\n"
        "  } UsePass \"Other/P\" }\n"
        "}\n Fallback \"Diffuse\" CustomEditor \"E\" }\n";
    // The upper bound is included, so the complete text runs as well. Each prefix is passed by
    // length within the same buffer, so the parser must stop there even though more characters
    // follow.
    for (size_t length = 0; length <= full.size(); ++length)
    {
        RecordingSink errors;
        ParsedShader* shader = ParseShaderText(full.data(), length, kAnyRenderer, errors);
        // A null tree without an error would be a silent failure.
        if (shader == nullptr)
        {
            EXPECT_TRUE(errors.HasErrors()) << length;
        }
        // Checked while the tree still exists: the state blocks belong to the parse and must not
        // wait for the tree to be destroyed.
        EXPECT_EQ(0u, GetParserStateCount()) << length;
        DestroyParsedShader(shader);
    }
    // Guards the loop itself: a mistake in the text would make every long prefix fail with a
    // message, and the loop would still pass.
    Parse whole(full);
    EXPECT_NE(nullptr, whole.shader);
}

TEST(PrismalParser, TextsLargerThanTheStringBlock)
{
    // Program text beyond the 32 KiB string block goes to its overflow.
    const std::string code(100 * 1024, 'x');
    // At 100 KiB this single quoted string is more than three times the size of the block.
    Parse parse(PassShader("Program \"fp\" { SubProgram { \"" + code + "\" } }"));
    ASSERT_NE(nullptr, parse.shader);
    const SubProgramList* list = parse.FirstPass().programs[2];
    ASSERT_NE(nullptr, list);
    // Equal lengths show that nothing was cut off where the text left the block.
    EXPECT_EQ(code.size(), (*list)[0]->code.size());
}
