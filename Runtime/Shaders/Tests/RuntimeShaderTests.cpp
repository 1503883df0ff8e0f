/*
 * Tests how a RuntimeShader settles its final shape on a fake device: which subshaders and passes
 * survive, which subshader is active, and which one serves each render path. Most tests build
 * passes and subshaders by hand, add them to a shader, run one processing step such as PostLoad or
 * RemoveUnsupportedSubShaders, and then read the results back. PostLoad has to follow any change
 * to tags or LOD limits before the derived values are read. LogCapture is used where the exact
 * messages are part of the expected behaviour. The last test covers the ordering of ShaderErrors
 * and needs no device.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/RuntimeShaderTestSupport.h"

using namespace ShaderTests;
using Prismal::Pass;
using Prismal::RuntimeShader;
using Prismal::SubShader;

namespace
{
// Gives each test an empty shader. The shader name appears in the expected log texts, and the
// global LOD limit is shared state, so both are set again before every test.
class RuntimeShaderTest : public ::testing::Test
{
protected:
    RuntimeShaderTest()
    {
        InstallFakeGpuProgramFactories(true);
        SetCurrentShaderName("Test/Shader");
        SetGlobalMaximumShaderLOD(INT_MAX);
        shader = VELMO_NEW(RuntimeShader, kMemShader)();
    }
    // Deletes the shader while the fake factories are still installed and the device member is
    // still alive, since its passes hold programs made through them.
    ~RuntimeShaderTest() override
    {
        VELMO_DELETE(shader, kMemShader);
        RemoveFakeGpuProgramFactories();
        SetCurrentShaderName("");
    }

    ScopedFakeGfxDevice device;
    RuntimeShader* shader;
};

TEST_F(RuntimeShaderTest, ActiveSubShaderIsTheFirstWithinTheLODLimit)
{
    struct Case
    {
        int maximumLOD;
        int globalLOD;
        int active;
    };
    // The subshaders have LOD 300 and 100. A limit of 200 rules out 300 and picks index 1. A
    // maximum of -1 sets no limit of its own, so the global value decides: INT_MAX allows index 0,
    // while 150 leaves index 1.
    const Case cases[] = {{200, INT_MAX, 1}, {-1, INT_MAX, 0}, {-1, 150, 1}, {50, INT_MAX, 0}};
    shader->AddSubShader(MakeSubShader({MakePass("a")}, 300));
    shader->AddSubShader(MakeSubShader({MakePass("b")}, 100));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximumLOD);
        shader->SetMaximumLOD(c.maximumLOD);
        SetGlobalMaximumShaderLOD(c.globalLOD);
        // The active index is chosen here, so it must run again after the limits change.
        shader->PostLoad();
        // Nothing qualifying (LOD 50) falls back to the first subshader.
        EXPECT_EQ(c.active, shader->GetActiveSubShaderIndex());
    }
}

TEST_F(RuntimeShaderTest, PassesWithoutLightModeServeVertexAndForwardButNotLitFlag)
{
    shader->AddSubShader(MakeSubShader({MakePass("a"), MakePass("b")}));
    shader->PostLoad();
    const SubShader& subShader = shader->GetSubShader(0);
    // The mask has one bit per render path: 5 is bits 0 and 2, which are the two paths with a
    // subshader in the table below.
    EXPECT_EQ(5u, subShader.GetRenderPathMask());
    EXPECT_FALSE(subShader.ServesLitPaths());
    EXPECT_FALSE(shader->ServesLitPaths());
    const int expected[kRenderPathCount] = {0, -1, 0, -1, -1};
    for (int path = 0; path < kRenderPathCount; ++path)
        EXPECT_EQ(expected[path], shader->GetRenderPathSubShader(path)) << path;
}

TEST_F(RuntimeShaderTest, RenderPathTableFollowsThePathOrderRule)
{
    struct Case
    {
        std::vector<const char*> first;
        std::vector<const char*> second;
        int expected[kRenderPathCount];
    };
    // Each row lists the light modes of two subshaders and then the subshader index expected for
    // paths 0 to 4, with -1 for unserved. In the second row path 0 takes index 0, so path 2, which
    // is found only in index 1, stays at -1. In the last row path 0 is unserved and sets no bound,
    // so path 2 may use index 1 while path 3 uses index 0.
    const std::vector<Case> cases = {
        // Path 2 may use an earlier subshader than path 0.
        {{"ForwardBase"}, {"Vertex", "ForwardBase"}, {1, -1, 0, -1, -1}},
        // But not a later one.
        {{"Vertex"}, {"Vertex", "ForwardBase"}, {0, -1, -1, -1, -1}},
        // Path 1 is exempt from the rule.
        {{"Vertex"}, {"VertexLM"}, {0, 1, -1, -1, -1}},
        {{"PrepassBase", "PrepassFinal"}, {"ForwardBase", "ForwardAdd"}, {-1, -1, 1, 0, -1}},
    };
    for (const Case& c : cases)
    {
        // A new shader for each row keeps the indexes at 0 and 1; subshaders would pile up in a
        // shared one.
        RuntimeShader* local = VELMO_NEW(RuntimeShader, kMemShader)();
        for (const std::vector<const char*>* modes : {&c.first, &c.second})
        {
            SubShader* subShader = MakeSubShader({});
            for (const char* mode : *modes)
                subShader->AddPass(MakePass(mode, mode));
            local->AddSubShader(subShader);
        }
        local->PostLoad();
        for (int path = 0; path < kRenderPathCount; ++path)
            EXPECT_EQ(c.expected[path], local->GetRenderPathSubShader(path)) << c.first[0] << " path " << path;
        VELMO_DELETE(local, kMemShader);
    }
}

TEST_F(RuntimeShaderTest, UnsupportedForwardAddPassRemovesBothForwardPasses)
{
    LogCapture capture;
    // Without programs this pass is unsupported, and the supported base pass has to go with it.
    // The subshader itself survives because the shadow and vertex passes remain.
    Pass* forwardAdd = MakePass("add", "ForwardAdd", false);
    SubShader* subShader =
        MakeSubShader({MakePass("base", "ForwardBase"), forwardAdd, MakePass("shadow", "ShadowCaster"),
                       MakePass("vertex", "Vertex")});
    // The index must follow its pass: the shadow pass stands at 2 here and moves to 0 once the two
    // passes before it are removed.
    subShader->SetShadowCasterPass(2);
    shader->AddSubShader(subShader);
    shader->RemoveUnsupportedSubShaders();

    ASSERT_EQ(1, shader->GetSubShaderCount());
    ASSERT_EQ(2, subShader->GetPassCount());
    EXPECT_EQ("shadow", subShader->GetPass(0)->GetName());
    EXPECT_EQ("vertex", subShader->GetPass(1)->GetName());
    EXPECT_EQ(0, subShader->GetShadowCasterPass());
    EXPECT_EQ("WARNING: Shader Unsupported: 'Test/Shader' - Pass 'add' has no vertex shader\n",
              capture.GetConsoleText());
}

TEST_F(RuntimeShaderTest, UnsupportedPassWithoutLightModeDropsTheSubShaderSilently)
{
    LogCapture capture;
    Pass* noPrograms = MakePass("p", nullptr, false);
    // A single unsupported pass without a light mode drops the whole subshader, although the pass
    // next to it is fine.
    shader->AddSubShader(MakeSubShader({MakePass("ok"), noPrograms}));
    // Vertex-lit passes count the same way.
    shader->AddSubShader(MakeSubShader({MakePass("base", "ForwardBase"), MakePass("v", "VertexLM", false)}));
    shader->AddSubShader(MakeSubShader({MakePass("fallback")}));
    // Subshaders are handled from last to first, which is why the line for 'v' in the second comes
    // before the one for 'p' in the first.
    shader->RemoveUnsupportedSubShaders();

    ASSERT_EQ(1, shader->GetSubShaderCount());
    EXPECT_EQ("fallback", shader->GetSubShader(0).GetPass(0)->GetName());
    // Only the passes' own lines, no "All passes removed".
    EXPECT_EQ("WARNING: Shader Unsupported: 'Test/Shader' - Pass 'v' has no vertex shader\n"
              "WARNING: Shader Unsupported: 'Test/Shader' - Pass 'p' has no vertex shader\n",
              capture.GetConsoleText());
}

TEST_F(RuntimeShaderTest, SubShaderLosingAllPassesIsReported)
{
    LogCapture capture;
    // A ForwardBase pass that fails is removed alone and does not drop its subshader at once. Here
    // it was the only pass, so the subshader ends up empty and the extra "All passes removed" line
    // is logged.
    Pass* vertexOnly = MakePass("v", "ForwardBase", false);
    // With a vertex program in place the check goes on to the fragment stage; passes with no
    // programs at all are reported for the vertex shader.
    AttachProgram(vertexOnly->GetState(), kShaderVertex,
                  MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {})}));
    shader->AddSubShader(MakeSubShader({vertexOnly}));
    shader->RemoveUnsupportedSubShaders();
    EXPECT_EQ(0, shader->GetSubShaderCount());
    EXPECT_EQ("WARNING: Shader Unsupported: 'Test/Shader' - Pass 'v' has no fragment shader\n"
              "WARNING: Shader Unsupported: 'Test/Shader' - All passes removed\n",
              capture.GetConsoleText());
}

TEST_F(RuntimeShaderTest, GrabPassNeedsNonPowerOfTwoRenderTextures)
{
    // These passes never join a subshader, so the test holds the references and releases them
    // itself.
    Pass* grab = VELMO_NEW(Pass, kMemShader)(Pass::kPassGrab);
    Pass* other = VELMO_NEW(Pass, kMemShader)(7);
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    caps.supportsRenderTextures = true;
    caps.npotRenderTextureLevel = 0;
    EXPECT_FALSE(grab->IsSupported());
    caps.npotRenderTextureLevel = 1;
    EXPECT_TRUE(grab->IsSupported());
    // The non-power-of-two level stays at 1 here, which shows that it is not enough without render
    // textures.
    caps.supportsRenderTextures = false;
    EXPECT_FALSE(grab->IsSupported());
    EXPECT_FALSE(other->IsSupported());
    grab->Release();
    other->Release();
}

TEST_F(RuntimeShaderTest, QueueTags)
{
    struct Case
    {
        const char* text;
        int subShaderQueue;
        int shaderQueue;
        size_t errors;
    };
    // "Transparent+1" is 3000 plus the offset 1. "Opaque" is not a known queue name, so the
    // subshader keeps -1 and the shader falls back to 2000. Having no tag gives the same numbers
    // but logs nothing.
    const Case cases[] = {{"Transparent+1", 3001, 3001, 0}, {"Opaque", -1, 2000, 2}, {nullptr, -1, 2000, 0}};
    for (const Case& c : cases)
    {
        // One capture per case starts the count at zero, and it is declared first so that it sees
        // everything the case logs.
        LogCapture capture;
        RuntimeShader* local = VELMO_NEW(RuntimeShader, kMemShader)();
        SubShader* subShader = MakeSubShader({MakePass("p")});
        if (c.text != nullptr)
            subShader->SetTag(kShaderTagQueue, GetShaderTagID(c.text));
        local->AddSubShader(subShader);
        local->PostLoad();
        EXPECT_EQ(c.subShaderQueue, subShader->GetQueue());
        EXPECT_EQ(c.shaderQueue, local->GetQueue());
        EXPECT_EQ(c.shaderQueue, local->GetSubShaderQueue(0));
        EXPECT_EQ(c.errors, capture.CountMessage("Undefined Queue: 'Opaque'"));
        // Together with the line above this proves that no other message was logged.
        EXPECT_EQ(c.errors, capture.GetCount());
        VELMO_DELETE(local, kMemShader);
    }
}

TEST_F(RuntimeShaderTest, ActiveSubShaderTagsSetProjectorBatchingAndShadowFlags)
{
    // With no LOD limit this subshader is active; the limit of 200 set later rules out its 500 and
    // makes the second one active.
    SubShader* first = MakeSubShader({MakePass("a")}, 500);
    first->SetTag(GetShaderTagID("DisableBatching"), GetShaderTagID("True"));
    SubShader* second = MakeSubShader({MakePass("b")}, 100);
    second->SetTag(GetShaderTagID("DisableBatching"), GetShaderTagID("LodFading"));
    second->SetTag(kShaderTagIgnoreProjector, GetShaderTagID("true"));
    // The mixed spelling of "true" in these tags is deliberate: letter case must not matter.
    second->SetTag(kShaderTagForceNoShadowCasting, GetShaderTagID("TRUE"));
    shader->AddSubShader(first);
    shader->AddSubShader(second);

    shader->PostLoad();
    EXPECT_EQ(Prismal::kShaderBatchingDisabled, shader->GetBatchingMode());
    EXPECT_FALSE(shader->GetIgnoreProjector());
    // Shadow casting is asked of each subshader, so the second one answers by its own tag even
    // while the first is active.
    EXPECT_TRUE(first->CastsShadows());
    EXPECT_FALSE(second->CastsShadows());

    shader->SetMaximumLOD(200);
    shader->PostLoad();
    EXPECT_EQ(Prismal::kShaderBatchingDisabledForLODFading, shader->GetBatchingMode());
    EXPECT_TRUE(shader->GetIgnoreProjector());

    const ShaderTagID batching = GetShaderTagID("DisableBatching");
    // With true the active subshader answers, here the second. With false the value comes from the
    // first, although it is not active. A tag that neither subshader has gives -1.
    EXPECT_EQ(GetShaderTagID("LodFading"), shader->GetTag(batching, true));
    EXPECT_EQ(kShaderTagTrue, shader->GetTag(batching, false));
    EXPECT_EQ(-1, shader->GetTag(kShaderTagQueue, false));
}

TEST_F(RuntimeShaderTest, ForwardAddShadowsComeFromShadowVariantsOrTheTag)
{
    Pass* plain = MakePass("add", "ForwardAdd");
    Pass* tagged = MakePass("add", "ForwardAdd");
    tagged->SetTag(kShaderTagShadowSupport, GetShaderTagID("true"));
    // Made without programs so that the test can attach its own. The vertex program's variant with
    // keyword 7 is enough for shadow support, with no tag on the pass.
    Pass* variants = MakePass("add", "ForwardAdd", false);
    AttachProgram(variants->GetState(), kShaderVertex,
                  MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kBuildingType, {7})}));
    AttachProgram(variants->GetState(), kShaderFragment,
                  MakeProgram(kShaderFragment, {MakeSubProgram(kBuildingType, {})}));
    shader->AddSubShader(MakeSubShader({plain}));
    shader->AddSubShader(MakeSubShader({tagged}));
    shader->AddSubShader(MakeSubShader({variants}));
    shader->PostLoad();
    // The plain pass has neither the tag nor such a variant, so it alone gives false. All three
    // still count as forward add passes.
    const bool expected[] = {false, true, true};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(shader->GetSubShader(i).HasForwardAddPass());
        EXPECT_EQ(expected[i], shader->GetSubShader(i).ForwardAddSupportsShadows()) << i;
        EXPECT_TRUE(shader->GetSubShader(i).ServesLitPaths());
    }
}

TEST_F(RuntimeShaderTest, LightModeParsing)
{
    LogCapture capture;
    // The lower case text must give the same mode as "ShadowCaster". MakePass has already parsed
    // the tag by the time it returns.
    Pass* pass = MakePass("p", "shadowcaster");
    EXPECT_EQ(8, pass->GetLightMode());
    pass->SetTag(kShaderTagLightMode, GetShaderTagID("Sideways"));
    pass->SetTag(kShaderTagRequireOptions, GetShaderTagID("softVegetation"));
    // Changed tags take effect only when parsed again. The unknown mode falls back to 0 with one
    // message, and the options tag is still read.
    pass->ParseLightMode();
    EXPECT_EQ(0, pass->GetLightMode());
    EXPECT_TRUE(pass->RequiresSoftVegetation());
    EXPECT_EQ(1u, capture.CountMessage("Invalid lightMode: Sideways"));
    pass->Release();
}

TEST_F(RuntimeShaderTest, FallbackAppendsSharedCopiesOrReportsMissingShaders)
{
    // The table is destroyed at the end of the test, before the fixture deletes the shader. The
    // copied subshader therefore needs its own reference to the shared pass, or it would be left
    // with a deleted one.
    ShaderTable table;
    RuntimeShader* fallback = VELMO_NEW(RuntimeShader, kMemShader)();
    Pass* shared = MakePass("shared", "ShadowCaster");
    fallback->AddSubShader(MakeSubShader({shared}, 150));
    table.Add("Fallback", fallback);
    // An asset that is found but has no run-time shader; it must log a different message from a
    // name that is not found.
    table.Add("Empty", nullptr);
    shader->AddSubShader(MakeSubShader({MakePass("own")}));
    dynamic_array<int32_t> dependencies;

    struct Case
    {
        const char* name;
        const char* console;
        int subShaders;
    };
    // The cases share one shader, so the count carries over. The row that succeeds comes last
    // because it appends a subshader for good.
    const Case cases[] = {
        {"", "", 1},
        {"Missing", "Shader 'Test/Shader': fallback shader 'Missing' not found\n", 1},
        {"Empty", "Shader 'Test/Shader': failed to set fallback shader 'Empty'\n", 1},
        {"Fallback", "", 2},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        shader->SetFallbackName(c.name);
        shader->ResolveFallback(dependencies, false);
        EXPECT_EQ(c.console, capture.GetConsoleText());
        EXPECT_EQ(c.subShaders, shader->GetSubShaderCount());
    }
    const SubShader& copy = shader->GetSubShader(1);
    EXPECT_EQ(shared, copy.GetPass(0));
    // One reference belongs to the fallback's subshader and one to the copy. The pass is shared,
    // while the LOD is carried over into the new subshader.
    EXPECT_EQ(2, shared->GetRefCount());
    EXPECT_EQ(150, copy.GetLOD());
    EXPECT_EQ(-1, copy.GetQueue());
    // The appended subshader gets its shadow caster index here, found from the light mode of the
    // shared pass.
    shader->PostLoad();
    EXPECT_EQ(0, copy.GetShadowCasterPass());
}

TEST_F(RuntimeShaderTest, DependenciesAreLookedUpAndStatePropertyNamesCollected)
{
    ShaderTable table;
    table.Add("Present", VELMO_NEW(RuntimeShader, kMemShader)());
    shader->AddDependency("BaseMap", "Missing");
    shader->AddDependency("Other", "Present");
    Pass* pass = MakePass("p");
    // The cull mode now names a property instead of holding a fixed value, which puts the name in
    // the collected list.
    pass->GetState().cullMode = PassStateValue::Property(FastPropertyName::IndexOf("_Cull"));
    shader->AddSubShader(MakeSubShader({pass}));
    ShaderPropertySheet* defaults = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    // Because the defaults contain _Cull, the pass state can be resolved from the shader itself
    // and must not count as depending on global properties.
    defaults->SetFloat(FastPropertyName::IndexOf("_Cull"), false, 2.0f);
    shader->SetDefaultProperties(defaults);
    // Drops the creator's reference; the sheet has to live on through the shader for the resolve
    // step below.
    ThreadSharedObject::Release(defaults, kMemShader);

    LogCapture capture;
    dynamic_array<int32_t> dependencies;
    Prismal::ShaderErrors errors;
    shader->ResolveDependencies(dependencies, true, errors);
    EXPECT_EQ("Shader 'Test/Shader': dependency 'BaseMap' shader 'Missing' not found\n", capture.GetConsoleText());
    // Both names are looked up in the order they were added; the first one missing does not stop
    // the second.
    EXPECT_EQ((std::vector<std::string>{"Missing", "Present"}), table.lookups);
    ASSERT_EQ(1u, shader->GetStatePropertyNames().size());
    EXPECT_EQ(FastPropertyName::IndexOf("_Cull"), shader->GetStatePropertyNames()[0].index);
    EXPECT_FALSE(pass->GetState().DependsOnGlobalProperties());
}

TEST_F(RuntimeShaderTest, CollectPassesByNameTakesReferences)
{
    // "Bas" is a prefix of the wanted name and must not match; two passes with the same name are
    // both collected, in pass order.
    SubShader* subShader = MakeSubShader({MakePass("Base"), MakePass("Add"), MakePass("Base"), MakePass("Bas")});
    shader->AddSubShader(subShader);
    dynamic_array<Pass*> found;
    subShader->CollectPassesByName("Base", found);
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(subShader->GetPass(0), found[0]);
    EXPECT_EQ(subShader->GetPass(2), found[1]);
    // One reference is the subshader's and one was taken for the list, so the caller must release
    // each collected pass to get back to 1.
    EXPECT_EQ(2, found[0]->GetRefCount());
    for (Pass* pass : found)
        pass->Release();
    EXPECT_EQ(1, subShader->GetPass(0)->GetRefCount());
}

TEST(ShaderErrors, OrderedErrorsFirstAndKeptOnce)
{
    // The third argument marks a warning. Errors are ordered by number and then by text, so
    // "early" with 2 precedes "a" and "b" with 7. The warning comes last despite its number 1, and
    // the repeated "a" is kept once.
    Prismal::ShaderErrors errors;
    errors.AddError("late warning", 1, true, false);
    errors.AddError("b", 7, false, true);
    errors.AddError("a", 7, false, false);
    errors.AddError("a", 7, false, false);
    errors.AddError("early", 2, false, false);
    EXPECT_TRUE(errors.HasErrors());
    std::vector<std::string> order;
    for (const Prismal::ShaderError& error : errors.GetErrors())
        order.push_back(error.message.c_str());
    EXPECT_EQ((std::vector<std::string>{"early", "a", "b", "late warning"}), order);

    // The fourth argument marks a program error, and "b" is the only entry that has it set.
    errors.RemoveNonProgramErrors();
    ASSERT_EQ(1u, errors.GetCount());
    EXPECT_EQ("b", errors.GetErrors().begin()->message);

    Prismal::ShaderErrors warnings;
    // A warning does not count as an error, even with the program flag set.
    warnings.AddError("w", 1, true, true);
    EXPECT_FALSE(warnings.HasErrors());
}
}
