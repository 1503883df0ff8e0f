/*
 * Turns shader text, sometimes together with a blob of binary program entries, into run-time
 * shaders and checks their passes, state, default properties and programs. The fixture installs
 * lookup hooks that serve other shaders from a map; the first lookup of an entry converts its
 * source on the spot, so a reference inside one shader can start a nested conversion. The hooks
 * are plain functions and reach that map through a file-level pointer, which is set before each
 * test and cleared after it. Results go through a helper that keeps them for deletion at the end
 * of the test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/Prismal/PrismalConvert.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"

using namespace Prismal;

namespace
{
// Shader assets stand in as distinct addresses; each knows its source and,
// once converted, its run-time shader.
struct FakeAsset
{
    std::string source;
    // Stays null when the source is empty or its conversion fails. The fixture deletes it in
    // TearDown.
    RuntimeShader* runtime = nullptr;
    // Raised before the conversion starts, so a non-zero count covers a load still in progress as
    // well as a finished one.
    int parseCount = 0;
};

// Valid only between SetUp and TearDown; FindAsset dereferences it without a check.
std::map<std::string, FakeAsset>* s_Assets = nullptr;
int s_LookupCount = 0;

// Declared ahead because the two functions need each other: FindAsset converts sources with it,
// and a conversion calls FindAsset back through the hooks. The default arguments belong here and
// can't be repeated at the definition.
RuntimeShader* Convert(const std::string& text, ShaderErrors& errors, const ShaderAssetView* view = nullptr,
                       dynamic_array<int32_t>* dependencies = nullptr);

// Finds an asset by exact name and returns null for an unknown one. An asset whose source failed
// to convert is still found; the failure shows only as a null result from RuntimeOf.
Shader* FindAsset(const char* name, dynamic_array<int32_t>&, bool)
{
    ++s_LookupCount;
    auto it = s_Assets->find(name);
    if (it == s_Assets->end())
        return nullptr;
    FakeAsset& asset = it->second;
    // The first load converts the asset's source, as the asset code does.
    if (asset.parseCount == 0 && !asset.source.empty())
    {
        // Counted before the call to Convert: should the source lead back to this name, the nested
        // lookup sees a non-zero count and doesn't convert again.
        ++asset.parseCount;
        // The referenced shader reports into its own list, so its problems don't mix with the
        // errors of the shader that asked for it.
        ShaderErrors errors;
        asset.runtime = Convert(asset.source, errors);
    }
    // The entry's address serves as an opaque handle. There is no Shader behind it, so it may only
    // be handed back to RuntimeOf.
    return reinterpret_cast<Shader*>(&asset);
}

RuntimeShader* RuntimeOf(Shader* shader)
{
    return reinterpret_cast<FakeAsset*>(shader)->runtime;
}

// Parses and converts in one go. The caller owns the returned shader and must delete it or pass it
// to Keep.
RuntimeShader* Convert(const std::string& text, ShaderErrors& errors, const ShaderAssetView* view,
                       dynamic_array<int32_t>* dependencies)
{
    dynamic_array<int32_t> local;
    ParsedShader* parsed = nullptr;
    RuntimeShader* runtime = ParseShader(text.data(), text.size(), dependencies != nullptr ? *dependencies : local,
                                         false, parsed, errors, kGfxRendererNone, view);
    // The tree is separate from the run-time shader and has to be freed even when the result is
    // null, because ParseShader can hand out a tree for a shader it rejects. After a syntax error
    // this gets a null pointer.
    DestroyParsedShader(parsed);
    return runtime;
}

// Shaders passed through Keep live until TearDown, so a test can go on using them after later
// conversions. Tests that call ParseShader themselves must destroy the tree they get.
class PrismalConvert : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Assets = &m_Assets;
        // The counter outlives a test, so it has to be reset for a check against zero to mean
        // anything.
        s_LookupCount = 0;
        ShaderAssetHooks hooks = {};
        hooks.findReferencedShader = &FindAsset;
        hooks.getRuntimeShader = &RuntimeOf;
        SetShaderAssetHooks(&hooks);
    }
    // A kept shader may share passes with an asset's shader that was deleted just before it; the
    // reference count on the passes makes that order work.
    void TearDown() override
    {
        for (auto& asset : m_Assets)
        {
            if (asset.second.runtime != nullptr)
                VELMO_DELETE(asset.second.runtime, kMemShader);
        }
        for (RuntimeShader* runtime : m_Converted)
            VELMO_DELETE(runtime, kMemShader);
        // Unhooked before the map pointer is cleared, so that no lookup can reach FindAsset while
        // s_Assets is null.
        SetShaderAssetHooks(nullptr);
        s_Assets = nullptr;
    }
    // Null is passed through without being stored, so a test can wrap a conversion that is
    // expected to fail and still assert on the result.
    RuntimeShader* Keep(RuntimeShader* runtime)
    {
        if (runtime != nullptr)
            m_Converted.push_back(runtime);
        return runtime;
    }
    // All calls within a test report to the same sink, so a message found there may stem from an
    // earlier conversion. Cases that must be told apart bring their own sink.
    RuntimeShader* ConvertKept(const std::string& text, const ShaderAssetView* view = nullptr)
    {
        return Keep(Convert(text, errors, view));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ScopedFakeGfxDevice device{kGfxRendererNone};
    // Text variants carry no program type: their creation only warns.
    LogCapture quiet;
    RecordingSink errors;
    std::map<std::string, FakeAsset> m_Assets;
    std::vector<RuntimeShader*> m_Converted;
};

// A pass needs a vertex and a fragment program to be supported.
const std::string kPrograms = "Program \"vp\" { SubProgram { \"v\" } } Program \"fp\" { SubProgram { \"f\" } } ";

// The body follows the two programs inside the pass, while rest lands after the subshader, at
// shader level, where "Fallback Off" belongs. Pass false for withPrograms when the body brings its
// own "vp" or "fp", since a second program of the same type is reported as an error.
std::string OnePass(const std::string& passBody, const std::string& rest = "", bool withPrograms = true)
{
    return "Shader \"Test/Convert\" { SubShader { Pass { " + (withPrograms ? kPrograms : std::string()) + passBody +
           " } } " + rest + " }";
}
}

// Only the first of the four subshaders survives. The other three consist of a single UsePass that
// can't be resolved, and a subshader left without passes is dropped.
TEST_F(PrismalConvert, UsePassResolvesThroughTheOtherShader)
{
    // Two of the three passes carry the same name. Pass names are turned to upper case, so
    // "SHADOWCASTER" in the reference matches both.
    m_Assets["Other"].source = "Shader \"Other\" { SubShader { Pass { " + kPrograms + "Name \"ShadowCaster\" Cull Front }"
                               " Pass { " + kPrograms + "Name \"Base\" } Pass { " + kPrograms + "Name \"ShadowCaster\" } } }";
    RuntimeShader* runtime = ConvertKept("Shader \"Test/Use\" { SubShader { Pass { " + kPrograms + "Name \"Own\" } UsePass \"Other/SHADOWCASTER\" }"
                                         " SubShader { UsePass \"Other/NOSUCHPASS\" }"
                                         " SubShader { UsePass \"NoSlash\" }"
                                         " SubShader { UsePass \"/LEADING\" } }");
    ASSERT_NE(nullptr, runtime);
    ASSERT_EQ(1, runtime->GetSubShaderCount());
    SubShader& subShader = runtime->GetSubShader(0);
    // The shader's own pass plus both matches, 1 + 2 = 3, placed where the UsePass stood.
    ASSERT_EQ(3, subShader.GetPassCount());
    EXPECT_EQ("OWN", subShader.GetPass(0)->GetName());
    EXPECT_EQ("SHADOWCASTER", subShader.GetPass(1)->GetName());
    EXPECT_EQ("SHADOWCASTER", subShader.GetPass(2)->GetName());
    // Shared with the other shader's subshader.
    RuntimeShader* other = m_Assets["Other"].runtime;
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(other->GetSubShader(0).GetPass(0), subShader.GetPass(1));
    // One reference from each of the two subshaders that hold the pass.
    EXPECT_EQ(2, subShader.GetPass(1)->GetRefCount());
    EXPECT_TRUE(errors.Has("UsePass: unable to separate shader/passname part in 'NoSlash'"));
    // A slash alone isn't enough: with nothing before it there is no shader name to look up.
    const ShaderError* leading = errors.Find("UsePass: unable to separate shader/passname part in '/LEADING'");
    ASSERT_NE(nullptr, leading);
    // The message comes from the conversion step and carries -1 in place of a source line.
    EXPECT_EQ(-1, leading->line);
}

TEST_F(PrismalConvert, PassStateAndTags)
{
    // Offset gives the slope factor first and the bias second, so "Offset 2, 1" ends up as slope 2
    // and bias 1. Exactly 1, 1 on a ShadowCaster pass is turned into 0, 0; other values there, or
    // 1, 1 on a pass without that tag, are kept.
    struct OffsetCase
    {
        const char* body;
        float bias;
        float slope;
    } offsets[] = {
        {"Tags { \"LightMode\" = \"ShadowCaster\" } Offset 1, 1", 0, 0},
        {"Tags { \"LightMode\" = \"ShadowCaster\" } Offset 2, 1", 1, 2},
        {"Offset 1, 1", 1, 1},
    };
    for (const OffsetCase& c : offsets)
    {
        RuntimeShader* runtime = ConvertKept(OnePass(c.body));
        ASSERT_NE(nullptr, runtime) << c.body;
        const PassState& state = runtime->GetSubShader(0).GetPass(0)->GetState();
        EXPECT_FLOAT_EQ(c.bias, state.depthBias.value) << c.body;
        EXPECT_FLOAT_EQ(c.slope, state.slopeDepthBias.value) << c.body;
    }

    // Lighting On without a LightMode tag makes the pass a Vertex one. A tag that is written out
    // takes precedence, as the next conversion shows.
    RuntimeShader* lit = ConvertKept(OnePass("Lighting On"));
    ASSERT_NE(nullptr, lit);
    EXPECT_EQ(kShaderTagVertex, FindShaderTag(lit->GetSubShader(0).GetPass(0)->GetTags(), kShaderTagLightMode));
    RuntimeShader* forward = ConvertKept(OnePass("Lighting On Tags { \"LightMode\" = \"ForwardBase\" }"));
    ASSERT_NE(nullptr, forward);
    EXPECT_EQ(GetShaderTagID("ForwardBase"),
              FindShaderTag(forward->GetSubShader(0).GetPass(0)->GetTags(), kShaderTagLightMode));

    RuntimeShader* full = ConvertKept(OnePass("Blend SrcAlpha OneMinusSrcAlpha ZTest Off ZWrite [_ZW] Cull Front ColorMask RGB"
                                              " Stencil { Ref [_Ref] CompBack Less PassFront Invert } GpuProgramID 12",
                                              "Fallback Off"));
    ASSERT_NE(nullptr, full);
    const Pass& pass = *full->GetSubShader(0).GetPass(0);
    const PassState& state = pass.GetState();
    // Keywords are stored as numbers in float fields: SrcAlpha is 5 and OneMinusSrcAlpha is 10. A
    // Blend with a single pair also sets the alpha factors, which is why dstBlendAlpha holds 10
    // too.
    EXPECT_FLOAT_EQ(5, state.srcBlend.value);
    EXPECT_FLOAT_EQ(10, state.dstBlendAlpha.value);
    EXPECT_FLOAT_EQ(0, state.depthFunc.value);
    // A value in brackets is kept as the index of the property's name instead of a number.
    EXPECT_EQ(FastPropertyName::IndexOf("_ZW"), state.depthWrite.name.index);
    EXPECT_FLOAT_EQ(1, state.cullMode.value);
    EXPECT_FLOAT_EQ(14, state.colorMask.value);
    // CompBack changes only the back face and PassFront only the front. No plain Comp is given, so
    // the compare value in stencilBoth stays at 8.
    EXPECT_FLOAT_EQ(2, state.stencilBack.compare.value);
    EXPECT_FLOAT_EQ(5, state.stencilFront.pass.value);
    EXPECT_FLOAT_EQ(8, state.stencilBoth.compare.value);
    EXPECT_EQ(12, state.gpuProgramID);
    // A plain stencil-reference property is among the pass's used names.
    const UsedPropertyNames& used = pass.GetUsedPropertyNames();
    EXPECT_NE(used.end(), std::find(used.begin(), used.end(), FastPropertyName::IndexOf("_Ref")));
    // Conversion leaves one device state, under key 0.
    EXPECT_EQ(1u, state.GetDeviceStates().size());
    EXPECT_EQ(0, state.GetDeviceStates()[0].key);
}

TEST_F(PrismalConvert, DeferredPassesNeedTheCapability)
{
    RuntimeShader* runtime = ConvertKept("Shader \"Test/Deferred\" { SubShader {"
                                         " Pass { " + kPrograms + "Name \"D\" Tags { \"LightMode\" = \"Deferred\" } } Pass { " + kPrograms + "Name \"N\" } } }");
    ASSERT_NE(nullptr, runtime);
    // Only the pass tagged Deferred is dropped on this device. The subshader itself stays because
    // N is left in it.
    ASSERT_EQ(1, runtime->GetSubShader(0).GetPassCount());
    EXPECT_EQ("N", runtime->GetSubShader(0).GetPass(0)->GetName());
}

TEST_F(PrismalConvert, FallbackAndEmptyResults)
{
    // A fallback to the shader's own name is cleared with a warning; the shader itself still
    // converts.
    RuntimeShader* self = ConvertKept("Shader \"Test/Self\" { SubShader { Pass { " + kPrograms + "} } Fallback \"Test/Self\" }");
    ASSERT_NE(nullptr, self);
    EXPECT_TRUE(self->GetFallbackName().empty());
    const ShaderError* warning = errors.Find("can't fallback to the same shader name 'Test/Self'");
    ASSERT_NE(nullptr, warning);
    EXPECT_TRUE(warning->warning);
    // The self-reference is recognised by name alone, without a call to the lookup hook.
    EXPECT_EQ(0, s_LookupCount);

    // Every subshader dropped.
    const std::string dropped = "Shader \"Test/Empty\" { SubShader { UsePass \"Missing/PASS\" } %s }";
    // The view's persistent flag picks the wording of the warning. With an explicit "Fallback Off"
    // the result is null as well, but nothing is reported.
    struct Case
    {
        const char* rest;
        bool persistent;
        const char* warning;
    } cases[] = {
        {"", true, "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"},
        {"", false, "Shader is not supported. Are you creating a fixed function shader using Material(string) constructor?"},
        {"Fallback Off", true, nullptr},
    };
    for (const Case& c : cases)
    {
        // A sink for each case keeps the warnings of earlier cases out, which the check for zero
        // messages depends on.
        RecordingSink caseErrors;
        ShaderAssetView view;
        view.name = "Test/Empty";
        view.persistent = c.persistent;
        std::string text = dropped;
        // Plain text replacement of the two characters "%s"; an empty rest just removes them.
        text.replace(text.find("%s"), 2, c.rest);
        EXPECT_EQ(nullptr, Keep(Convert(text, caseErrors, &view))) << c.rest;
        if (c.warning != nullptr)
        {
            const ShaderError* found = caseErrors.Find(c.warning);
            ASSERT_NE(nullptr, found) << c.rest;
            EXPECT_TRUE(found->warning);
            EXPECT_EQ(-1, found->line);
        }
        else
        {
            EXPECT_EQ(0u, caseErrors.GetCount());
        }
    }

    // Errors in the list fail the result, but the parse tree is handed out.
    RecordingSink parseErrors;
    dynamic_array<int32_t> dependencies;
    ParsedShader* parsed = nullptr;
    // The unknown program type "zz" is reported, but parsing carries on to the end. That is how a
    // null result and a complete tree come together, and the test has to free that tree.
    const std::string withError = OnePass("Program \"zz\" { }");
    EXPECT_EQ(nullptr, ParseShader(withError.data(), withError.size(), dependencies, false, parsed, parseErrors,
                                   kGfxRendererNone, nullptr));
    EXPECT_NE(nullptr, parsed);
    DestroyParsedShader(parsed);
    const std::string broken = "Shader {";
    // A syntax error, by contrast, leaves no tree to hand out.
    EXPECT_EQ(nullptr, ParseShader(broken.data(), broken.size(), dependencies, false, parsed, parseErrors,
                                   kGfxRendererNone, nullptr));
    EXPECT_EQ(nullptr, parsed);
}

TEST_F(PrismalConvert, ShadersNamingEachOtherStop)
{
    m_Assets["B"].source = "Shader \"B\" { SubShader { UsePass \"A/BASE\" } Fallback \"A\" }";
    m_Assets["A"].source = "Shader \"A\" { SubShader { Pass { " + kPrograms + "Name \"Base\" } } Fallback \"B\" Dependency \"x\" = \"B\" }";
    // Converting A loads B, whose references to A find nothing.
    RuntimeShader* a = ConvertKept(m_Assets["A"].source);
    ASSERT_NE(nullptr, a);
    // A names B twice, as fallback and as dependency, yet B is converted once.
    EXPECT_EQ(1, m_Assets["B"].parseCount);
    // A's source was converted directly above and not through FindAsset, so this count would rise
    // only if one of B's references had loaded A again.
    EXPECT_EQ(0, m_Assets["A"].parseCount);
    EXPECT_EQ(nullptr, m_Assets["B"].runtime); // its only subshader needed A
    // The marks that break the cycle must be gone afterwards, or later references to these names
    // would find nothing.
    EXPECT_FALSE(IsShaderUnderParse("A"));
    EXPECT_FALSE(IsShaderUnderParse("B"));
}

TEST_F(PrismalConvert, DefaultProperties)
{
    RuntimeShader* runtime = ConvertKept(
        "Shader \"Test/Props\" { Properties { _C (\"c\", Color) = (0.5, 0.5, 0.5, 1) [Gamma] _V (\"v\", Vector) = (1, 2, 3, 4)"
        " _F (\"f\", Float) = 2 _R (\"r\", Range(0, 5)) = 3 _T (\"t\", Cube) = \"grey\" {} } SubShader { Pass { " + kPrograms + "} } }");
    ASSERT_NE(nullptr, runtime);
    // Values are stored by kind: colours and vectors together, floats and ranges together,
    // textures apart. The Find calls return -1 for a name that isn't there.
    const ShaderPropertySheet* sheet = runtime->GetDefaultProperties();
    ASSERT_NE(nullptr, sheet);
    EXPECT_NE(-1, sheet->FindVector(FastPropertyName::IndexOf("_C")));
    EXPECT_NE(-1, sheet->FindVector(FastPropertyName::IndexOf("_V")));
    const int f = sheet->FindFloat(FastPropertyName::IndexOf("_F"));
    ASSERT_NE(-1, f);
    EXPECT_FLOAT_EQ(2.0f, sheet->GetFloatValue(f));
    const int r = sheet->FindFloat(FastPropertyName::IndexOf("_R"));
    ASSERT_NE(-1, r);
    EXPECT_FLOAT_EQ(3.0f, sheet->GetFloatValue(r));
    EXPECT_NE(-1, sheet->FindTexture(FastPropertyName::IndexOf("_T")));
}

TEST_F(PrismalConvert, VariantsFromTheBlob)
{
    // Entry 0 has a keyword, channel 2 bound to input 1, three parameter groups and four
    // resources. The counts, Word(3) and Word(4), are written by hand and must match the records
    // that follow them.
    EntryWriter withBuffers;
    withBuffers.Header(5, {"BLOB_KW"}).Code("void main(){}").Bindings(0, {{2, 1}});
    withBuffers.Word(3).String("").Word(0).Word(1).Param("_Global", 0, 1, 4, false, 0);
    withBuffers.String("CB").Word(20).Word(1).Param("_InCB", 0, 1, 4, false, 0);
    withBuffers.String("CB2").Word(16).Word(0);
    withBuffers.Word(4).Resource("CB", 1, 1, 0).Resource("CB", 1, 3, 0).Resource("_Tex", 0, 0, 2).Resource("_Buf", 2, 5, 0);
    EntryWriter plain;
    plain.Header(5, {}).Code("x").Bindings(0, {}).Word(0).Word(0);
    // Entry 2 is a bare eight bytes with no code or bindings after them, and is expected to fail
    // to load.
    const std::vector<uint8_t> broken = {0xA6, 0xC8, 0x02, 0x0C, 5, 0, 0, 0};
    std::vector<uint8_t> blob = MakeBlob({withBuffers.bytes, plain.bytes, broken});

    ShaderAssetView view;
    view.name = "Test/Blob";
    view.instanceID = 77;
    // Built from the vector's pointer and size, so blob must stay alive and unchanged during the
    // conversion.
    view.blob = SubProgramBlobView{blob.data(), blob.size()};

    LogCapture log;
    // Of the four vertex records, index 0 and 1 load, 2 hits the broken entry and 9 lies past the
    // three entries of the blob. The final false leaves out the default programs, as this body
    // defines both itself.
    RuntimeShader* runtime = ConvertKept(
        OnePass("Program \"vp\" { SubProgram { GpuProgramIndex 0 } SubProgram { Keywords { \"OTHER_KW\" } GpuProgramIndex 1 }"
                " SubProgram { GpuProgramIndex 2 } SubProgram { GpuProgramIndex 9 } }"
                " Program \"fp\" { SubProgram { Keywords { \"SHADOWS_NATIVE\" } \"skipped\" } SubProgram { \"kept\" } }",
                "", false),
        &view);
    ASSERT_NE(nullptr, runtime);
    EXPECT_EQ(1u, log.CountMessage("Failed to load GpuProgram from binary shader data in 'Test/Blob'."));
    EXPECT_EQ(1u, log.CountMessage("Failed to find expected binary shader data in 'Test/Blob'."));

    const PassState& state = runtime->GetSubShader(0).GetPass(0)->GetState();
    Program* vertex = state.GetProgram(1);
    ASSERT_NE(nullptr, vertex);
    // Still four: a record whose blob data is broken or can't be found is logged but keeps its
    // place in the list.
    ASSERT_EQ(4, vertex->GetSubProgramCount());
    SubProgram& first = *vertex->GetSubProgram(0);
    // The text record names no keyword here; this one comes from the blob entry.
    EXPECT_TRUE(first.GetKeywords().IsEnabled(GetOrCreateShaderKeyword("BLOB_KW")));
    // Blob bindings copied; a record without bindings gets VERTEX on input 0.
    EXPECT_EQ(2, first.GetVertexInputs().slotChannels[1]);
    EXPECT_EQ(0xFF, first.GetVertexInputs().slotChannels[0]);
    const SubProgram& second = *vertex->GetSubProgram(1);
    EXPECT_EQ(1u, second.GetVertexInputs().inputSlotMask);
    EXPECT_EQ(0, second.GetVertexInputs().slotChannels[0]);
    // The text keyword is replaced by the blob entry's (none).
    EXPECT_TRUE(second.GetKeywords().IsEmpty());

    const auto& buffers = first.GetParameters().GetConstantBuffers();
    ASSERT_EQ(2u, buffers.size());
    // The size of 20 is rounded up to the next multiple of 16, giving 32.
    EXPECT_EQ(32, buffers[0].byteSize);
    EXPECT_EQ(3, buffers[0].bindSlot); // the later binding of the same name
    // No resource names CB2, so it stays unbound.
    EXPECT_EQ(-1, buffers[1].bindSlot);
    EXPECT_EQ(1u, first.GetParameters().GetTextureParams().size());
    EXPECT_EQ(1u, first.GetParameters().GetBufferParams().size());

    Program* fragment = state.GetProgram(2);
    ASSERT_NE(nullptr, fragment);
    EXPECT_EQ(1, fragment->GetSubProgramCount()); // no native shadow maps here
}

TEST_F(PrismalConvert, UnusableProgramTypesAreDropped)
{
    // Whether a program type is usable depends on the renderer, so this device takes over from the
    // fixture's one for the rest of the test.
    ScopedFakeGfxDevice gles(kGfxRendererOpenGLES3x);
    EntryWriter unusable;
    unusable.Header(1, {}).Code("x").Bindings(0, {}).Word(0).Word(0);
    std::vector<uint8_t> blob = MakeBlob({unusable.bytes});
    ShaderAssetView view;
    view.blob = SubProgramBlobView{blob.data(), blob.size()};
    LogCapture log;
    SubProgramBinary record;
    // With a blob index the type comes from the entry's header. With -1, further down, the
    // record's own programType counts. Both routes have to drop type 1.
    record.blobIndex = 0;
    EXPECT_EQ(nullptr, BuildSubProgram(record, nullptr, &view));
    record.blobIndex = -1;
    record.programType = 1;
    EXPECT_EQ(nullptr, BuildSubProgram(record, nullptr, nullptr));
    // Dropping a variant is silent, unlike blob data that can't be read.
    EXPECT_EQ(0u, log.GetCount());
}
