#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/GraphicsHelper.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/RuntimeShaderTestSupport.h"
#include "Runtime/Utilities/Hashes.h"

using namespace ShaderTests;
using Prismal::Pass;
using Prismal::PassState;

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();

int32_t Name(const char* text)
{
    return FastPropertyName::IndexOf(text);
}

class PassStateTest : public ::testing::Test
{
protected:
    PassStateTest() : material(kMemShader)
    {
        InstallFakeGpuProgramFactories(true);
        context.keywords.Reset();
        context.properties.Clear(false);
        context.applyStencilState = 1;
    }
    ~PassStateTest() override
    {
        context.properties.Clear(false);
        context.keywords.Reset();
        context.applyStencilState = 1;
        RemoveFakeGpuProgramFactories();
    }

    ScopedFakeGfxDevice device;
    ShaderPassContext& context = GetShaderPassContext();
    ShaderPropertySheet material;
};

TEST(PassStateFloatToInt, SaturatesAndSendsNaNToZero)
{
    struct Case
    {
        float value;
        int32_t expected;
    };
    const Case cases[] = {{11.7f, 11},      {-3.9f, -3},        {0.0f, 0},           {kNaN, 0},
                          {1e30f, INT_MAX}, {-1e30f, INT_MIN},  {INFINITY, INT_MAX}, {-INFINITY, INT_MIN},
                          {2147483648.0f, INT_MAX}, {-2147483648.0f, INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, PassStateFloatToInt(c.value)) << c.value;
}

TEST_F(PassStateTest, PropertyValuesAreClampedPerGroup)
{
    struct Case
    {
        float value;
        int factor, op, colorMask, cull, depthFunc, depthBias;
        uint8_t stencilMask;
    };
    const Case cases[] = {
        {11.7f, 10, 11, 11, 2, 8, 11, 11},
        {-3.0f, 0, 0, 0, 0, 0, -3, 253},
        {300.0f, 10, 35, 15, 2, 8, 300, 44},
        {kNaN, 0, 0, 0, 0, 0, 0, 0},
        {1e30f, 10, 35, 15, 2, 8, INT_MAX, 255},
        {-1e30f, 0, 0, 0, 0, 0, INT_MIN, 0},
    };
    PassState state;
    const int32_t p = Name("_StateValue");
    for (PassStateValue* value : {&state.srcBlend, &state.dstBlend, &state.srcBlendAlpha, &state.dstBlendAlpha,
                                  &state.blendOp, &state.blendOpAlpha, &state.colorMask, &state.cullMode,
                                  &state.depthFunc, &state.depthBias, &state.stencilReadMask, &state.stencilWriteMask})
        *value = PassStateValue::Property(p);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        material.SetFloat(p, false, c.value);
        const GfxBlendState blend = state.EvaluateBlend(&material, nullptr);
        EXPECT_EQ(c.factor, blend.targets[0].srcBlend);
        EXPECT_EQ(c.factor, blend.targets[0].dstBlendAlpha);
        EXPECT_EQ(c.op, blend.targets[0].blendOp);
        EXPECT_EQ(c.colorMask, blend.targets[0].writeMask);
        const GfxRasterState raster = state.EvaluateRaster(&material, nullptr);
        EXPECT_EQ(c.cull, raster.cullMode);
        EXPECT_EQ(c.depthBias, raster.depthBias);
        EXPECT_EQ(c.depthFunc, state.EvaluateDepth(&material, nullptr).depthFunc);
        const GfxStencilState stencil = state.EvaluateStencil(&material, nullptr, raster.cullMode);
        EXPECT_EQ(c.stencilMask, stencil.readMask);
        EXPECT_EQ(c.stencilMask, stencil.writeMask);
    }
}

TEST_F(PassStateTest, SheetAIsReadBeforeSheetBAndLiteralsAsGiven)
{
    PassState state;
    state.srcBlend = PassStateValue::Property(Name("_Src"));
    state.dstBlend = PassStateValue(5.0f);
    state.depthWrite = PassStateValue::Property(Name("_ZWrite"));
    context.properties.SetFloat(Name("_Src"), false, 3.0f);
    context.properties.SetFloat(Name("_ZWrite"), false, 1.0f);
    material.SetFloat(Name("_Src"), false, 7.0f);
    EXPECT_EQ(7, state.EvaluateBlend(&material, &context.properties).targets[0].srcBlend);
    EXPECT_EQ(3, state.EvaluateBlend(&context.properties, &material).targets[0].srcBlend);
    EXPECT_EQ(5, state.EvaluateBlend(nullptr, nullptr).targets[0].dstBlend);
    EXPECT_EQ(1, state.EvaluateDepth(&material, &context.properties).depthWrite);
    EXPECT_EQ(0, state.EvaluateDepth(nullptr, nullptr).depthWrite);
}

TEST_F(PassStateTest, StencilSetsChosenByCullMode)
{
    auto set = [](float compare, float pass) {
        PassStencilSet s;
        s.compare = PassStateValue(compare);
        s.pass = PassStateValue(pass);
        return s;
    };
    struct Case
    {
        int cull;
        bool both;
        int frontCompare, frontPass, backCompare, backPass;
    };
    // Both-faces set: compare 3 / pass 2; front set 5 / 1; back set 6 / 3.
    const Case cases[] = {
        {0, true, 3, 2, 3, 2}, {1, true, 5, 1, 3, 2}, {2, true, 3, 2, 6, 3},
        {0, false, 5, 1, 6, 3}, {2, false, 5, 1, 6, 3},
    };
    for (const Case& c : cases)
    {
        PassState state;
        if (c.both)
            state.stencilBoth = set(3, 2);
        state.stencilFront = set(5, 1);
        state.stencilBack = set(6, 3);
        const GfxStencilState stencil = state.EvaluateStencil(nullptr, nullptr, c.cull);
        SCOPED_TRACE(testing::Message() << "cull " << c.cull << " both " << c.both);
        EXPECT_TRUE(stencil.stencilEnable);
        EXPECT_EQ(c.frontCompare, stencil.stencilFuncFront);
        EXPECT_EQ(c.frontPass, stencil.stencilPassOpFront);
        EXPECT_EQ(c.backCompare, stencil.stencilFuncBack);
        EXPECT_EQ(c.backPass, stencil.stencilPassOpBack);
    }

    // Out-of-range operations from properties are clamped per face.
    PassState clamped;
    clamped.stencilFront.pass = PassStateValue::Property(Name("_StencilOp"));
    material.SetFloat(Name("_StencilOp"), false, 12.0f);
    EXPECT_EQ(7, clamped.EvaluateStencil(&material, nullptr, 2).stencilPassOpFront);
}

TEST_F(PassStateTest, NoStencilSetsGiveADisabledDefaultState)
{
    PassState state;
    EXPECT_TRUE(IsDefaultStencilSet(state.stencilBoth));
    const GfxStencilState stencil = state.EvaluateStencil(nullptr, nullptr, 2);
    EXPECT_FALSE(stencil.stencilEnable);
    EXPECT_EQ(255, stencil.readMask);
    EXPECT_EQ(255, stencil.writeMask);
    EXPECT_EQ(8, stencil.stencilFuncFront);
    EXPECT_EQ(8, stencil.stencilFuncBack);
    EXPECT_EQ(0, stencil.stencilPassOpBack);

    PassStencilSet named;
    named.compare = PassStateValue::Property(Name("_Comp"));
    named.compare.value = 8.0f;
    EXPECT_FALSE(IsDefaultStencilSet(named));
}

TEST_F(PassStateTest, StateKeyHashesTheCurrentValues)
{
    dynamic_array<FastPropertyName> names;
    EXPECT_EQ(0, ComputeStateKey(names, &material, &context.properties));
    names.push_back(FastPropertyName(Name("_K1")));
    names.push_back(FastPropertyName(Name("_K2")));
    material.SetFloat(Name("_K1"), false, 1.5f);
    context.properties.SetFloat(Name("_K2"), false, -2.0f);
    const float values[] = {1.5f, -2.0f};
    const int32_t key = ComputeStateKey(names, &material, &context.properties);
    EXPECT_EQ(int32_t(MurmurHash2A(values, sizeof(values), 0x9747B28Cu)), key);
    context.properties.SetFloat(Name("_K2"), false, -3.0f);
    EXPECT_NE(key, ComputeStateKey(names, &material, &context.properties));

    // Past the stack scratch the result is the same function of the values.
    dynamic_array<FastPropertyName> many(600, FastPropertyName(Name("_K1")));
    std::vector<float> manyValues(600, 1.5f);
    EXPECT_EQ(int32_t(MurmurHash2A(manyValues.data(), manyValues.size() * 4, 0x9747B28Cu)),
              ComputeStateKey(many, &material, nullptr));
}

TEST_F(PassStateTest, CollectPropertyNamesTellsShaderPropertiesFromGlobalOnes)
{
    ShaderPropertySheet defaults(kMemShader);
    defaults.SetFloat(Name("_Declared"), false, 1.0f);
    dynamic_array<FastPropertyName> shaderNames;
    shaderNames.push_back(FastPropertyName(Name("_Declared")));

    PassState local;
    local.srcBlend = PassStateValue::Property(Name("_Declared"));
    local.cullMode = PassStateValue::Property(Name("_Declared"));
    local.stencilRef = PassStateValue::Property(Name("_NotVisited"));
    local.CollectPropertyNames(&defaults, shaderNames);
    EXPECT_FALSE(local.DependsOnGlobalProperties());
    EXPECT_EQ(1u, local.GetStatePropertyNames().size());
    EXPECT_EQ(1u, shaderNames.size());

    PassState global;
    global.stencilBack.zFail = PassStateValue::Property(Name("_GlobalOnly"));
    global.dstBlend = PassStateValue::Property(Name("_Declared"));
    global.CollectPropertyNames(&defaults, shaderNames);
    EXPECT_TRUE(global.DependsOnGlobalProperties());
    ASSERT_EQ(2u, global.GetStatePropertyNames().size());
    EXPECT_EQ(Name("_Declared"), global.GetStatePropertyNames()[0].index);
    EXPECT_EQ(Name("_GlobalOnly"), global.GetStatePropertyNames()[1].index);
    ASSERT_EQ(2u, shaderNames.size());
    EXPECT_EQ(Name("_GlobalOnly"), shaderNames[1].index);
}

TEST_F(PassStateTest, DeviceCapabilitiesDecideBlendSupport)
{
    struct Case
    {
        const char* what;
        float src, dst, srcAlpha, dstAlpha, op, opAlpha;
        bool GraphicsCapabilities::*capability; // the flag that makes it supported
    };
    const Case cases[] = {
        {"subtractive", 1, 1, 1, 1, 1, 1, &GraphicsCapabilities::hasBlendSub},
        {"reverse subtractive alpha", 1, 1, 1, 1, 0, 2, nullptr},
        {"min", 1, 1, 1, 1, 3, 3, &GraphicsCapabilities::hasBlendMinMax},
        {"squared source", 3, 0, 3, 0, 0, 0, &GraphicsCapabilities::hasBlendSquare},
        {"squared destination", 1, 4, 1, 4, 0, 0, &GraphicsCapabilities::hasBlendSquare},
        {"separate alpha", 5, 10, 1, 1, 0, 0, &GraphicsCapabilities::hasSeparateAlphaBlend},
        {"logical", 1, 0, 1, 0, 7, 7, &GraphicsCapabilities::hasBlendLogicOps},
        {"advanced", 1, 0, 1, 0, 21, 21, &GraphicsCapabilities::hasAdvancedBlendOps},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PassState state;
        state.srcBlend = PassStateValue(c.src);
        state.dstBlend = PassStateValue(c.dst);
        state.srcBlendAlpha = PassStateValue(c.srcAlpha);
        state.dstBlendAlpha = PassStateValue(c.dstAlpha);
        state.blendOp = PassStateValue(c.op);
        state.blendOpAlpha = PassStateValue(c.opAlpha);
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.hasSeparateAlphaBlend = c.capability != &GraphicsCapabilities::hasSeparateAlphaBlend;
        caps.hasBlendSub = caps.hasBlendMinMax = caps.hasBlendSquare = false;
        caps.hasBlendLogicOps = caps.hasAdvancedBlendOps = false;
        EXPECT_FALSE(state.IsSupportedByDevice());
        if (c.capability != nullptr)
        {
            caps.*c.capability = true;
            EXPECT_TRUE(state.IsSupportedByDevice());
        }
    }
}

TEST(PassStateWithoutDevice, EntriesAreKeptWithoutDeviceStates)
{
    PassState state;
    state.srcBlend = PassStateValue(5.0f);
    const PassState::DeviceStates& entry = state.EnsureDeviceStates(0, nullptr, nullptr);
    EXPECT_EQ(nullptr, entry.blend);
    EXPECT_EQ(nullptr, entry.stencil);
    EXPECT_EQ(5, entry.blendDescription.targets[0].srcBlend);
    EXPECT_EQ(1u, state.GetDeviceStates().size());
}

// --- Applying a pass.

class PassApplyTest : public PassStateTest
{
protected:
    PassApplyTest() { pass = MakePass("p"); }
    ~PassApplyTest() override { pass->Release(); }
    Pass* pass;
};

TEST_F(PassApplyTest, DrivesTheDeviceInOrderOnBothBindingRoads)
{
    pass->GetState().EnsureDeviceStates(0, &context.properties, &context.properties);
    for (bool threadable : {true, false})
    {
        SCOPED_TRACE(threadable);
        device->SetThreadable(threadable);
        device->ClearCalls();
        const ProgramVertexInputs* inputs = pass->ApplyPass(0, &material, context, nullptr);
        EXPECT_EQ(threadable ? "SetShadersThreadable,SetBlendState,SetDepthState,SetRasterState,SetStencilState"
                             : "SetShadersMainThread,SetBlendState,SetDepthState,SetRasterState,SetStencilState",
                  device->CallNames());
        ASSERT_NE(nullptr, inputs);
        EXPECT_EQ(1u, inputs->channelMask);
        const GpuProgramsOfPass& bound = device->GetLastShaders();
        EXPECT_EQ(pass->GetState().GetProgram(kShaderVertex)->GetSubProgram(0)->GetGpuProgram(),
                  bound.programs[kShaderVertex]);
        EXPECT_NE(nullptr, bound.programs[kShaderFragment]);
        EXPECT_EQ(nullptr, bound.programs[0]);
        // Only the threadable road gets values prepared on this side.
        EXPECT_EQ(threadable, bound.parameterBuffers[kShaderVertex] != nullptr);
        EXPECT_EQ(nullptr, bound.parameterBuffers[0]);
    }
}

TEST_F(PassApplyTest, BlendTheDeviceLacksMakesThePassUnsupported)
{
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    caps.hasSeparateAlphaBlend = true;
    caps.hasBlendSub = false;
    pass->GetState().blendOp = PassStateValue(1.0f);
    EXPECT_FALSE(pass->IsSupported());
    caps.hasBlendSub = true;
    EXPECT_TRUE(pass->IsSupported());
}

TEST_F(PassApplyTest, WithoutStencilOwnershipOnlyTheReferenceIsSet)
{
    pass->GetState().stencilRef = PassStateValue::Property(Name("_Ref"));
    material.SetFloat(Name("_Ref"), false, 6.9f);
    pass->GetState().EnsureDeviceStates(0, &context.properties, &context.properties);
    context.applyStencilState = 0;
    pass->ApplyPass(0, &material, context, nullptr);
    EXPECT_EQ(0, device->CountCalls("SetStencilState"));
    EXPECT_EQ(6, device->GetStencilRefExtraBits());

    context.applyStencilState = 1;
    material.SetFloat(Name("_Ref"), false, kNaN);
    pass->ApplyPass(0, &material, context, nullptr);
    EXPECT_EQ(1, device->CountCalls("SetStencilState"));
    EXPECT_EQ(0, device->GetCurrentStencilRef());
}

TEST_F(PassApplyTest, UnknownKeyGetsStatesMadeFromItsOwnValues)
{
    PassState& state = pass->GetState();
    state.cullMode = PassStateValue::Property(Name("_Cull"));
    context.properties.SetFloat(Name("_Cull"), false, 2.0f);
    state.EnsureDeviceStates(0, &context.properties, &context.properties);

    material.SetFloat(Name("_Cull"), false, 1.0f);
    pass->ApplyPass(77, &material, context, nullptr);
    ASSERT_EQ(2u, state.GetDeviceStates().size());
    EXPECT_EQ(77, state.GetDeviceStates()[1].key);
    EXPECT_EQ(1, device->GetCurrentRaster()->cullMode);

    pass->ApplyPass(0, &material, context, nullptr);
    EXPECT_EQ(2, device->GetCurrentRaster()->cullMode);
}

TEST_F(PassApplyTest, GlobalDependentStateKeysItsOwnValues)
{
    PassState& state = pass->GetState();
    state.cullMode = PassStateValue::Property(Name("_GlobalCull"));
    dynamic_array<FastPropertyName> shaderNames;
    state.CollectPropertyNames(nullptr, shaderNames);
    ASSERT_TRUE(state.DependsOnGlobalProperties());
    const int cullModes[] = {1, 0, 1};
    for (int cull : cullModes)
    {
        context.properties.SetFloat(Name("_GlobalCull"), false, float(cull));
        pass->ApplyPass(12345, &material, context, nullptr);
        EXPECT_EQ(cull, device->GetCurrentRaster()->cullMode);
    }
    EXPECT_EQ(2u, state.GetDeviceStates().size());
}

// --- Variant selection.

class VariantSelectionTest : public PassStateTest
{
protected:
    VariantSelectionTest()
    {
        // The error shader: one pass with a vertex and fragment variant.
        Prismal::RuntimeShader* runtime = VELMO_NEW(Prismal::RuntimeShader, kMemShader)();
        errorPass = MakePass("error");
        runtime->AddSubShader(MakeSubShader({errorPass}));
        table.SetErrorShader(table.Add("Internal-Error", runtime));
        asset = table.Add("Asset", nullptr);
    }

    ShaderTable table;
    Pass* errorPass;
    Shader* asset;
};

TEST_F(VariantSelectionTest, FailingVariantRestartsAndIsRemovedForGood)
{
    PassState state;
    AttachProgram(state, kShaderVertex,
                  MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kFailingType, {kKeywordA})}));
    AttachProgram(state, kShaderFragment,
                  MakeProgram(kShaderFragment, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kBuildingType, {kKeywordA})}));
    context.keywords = Keywords({kKeywordA});
    SubProgram* out[Prismal::kPassProgramCount];
    state.SelectSubPrograms(asset, nullptr, out, context);

    ASSERT_NE(nullptr, out[kShaderVertex]);
    EXPECT_EQ(ShaderKeywordSet(), out[kShaderVertex]->GetKeywords());
    // The requested set failed in every program: the fragment stage drops {A} too.
    ASSERT_NE(nullptr, out[kShaderFragment]);
    EXPECT_EQ(ShaderKeywordSet(), out[kShaderFragment]->GetKeywords());
    EXPECT_EQ(1, state.GetProgram(kShaderVertex)->GetSubProgramCount());
    EXPECT_EQ(1, state.GetProgram(kShaderFragment)->GetSubProgramCount());
    EXPECT_FALSE(state.IsBroken());
    EXPECT_TRUE(table.queuedForCheck.empty());
    EXPECT_TRUE(table.queuedForFallback.empty());
}

TEST_F(VariantSelectionTest, TenFailingRestartsFallBackToTheErrorShader)
{
    PassState state;
    Prismal::Program* vertex = VELMO_NEW(Prismal::Program, kMemShader)(12, kShaderVertex);
    for (int i = 0; i < 12; ++i)
        vertex->AddSubProgram(MakeSubProgram(kFailingType, {kKeywordA + i}));
    AttachProgram(state, kShaderVertex, vertex);
    AttachProgram(state, kShaderFragment, MakeProgram(kShaderFragment, {MakeSubProgram(kBuildingType, {})}));

    SubProgram* out[Prismal::kPassProgramCount];
    state.SelectSubPrograms(asset, nullptr, out, context);
    const PassState& error = errorPass->GetState();
    EXPECT_EQ(error.GetProgram(kShaderVertex)->GetSubProgram(0), out[kShaderVertex]);
    EXPECT_EQ(error.GetProgram(kShaderFragment)->GetSubProgram(0), out[kShaderFragment]);
    EXPECT_EQ(nullptr, out[0]);
    EXPECT_EQ(std::vector<Shader*>{asset}, table.queuedForCheck);
    EXPECT_TRUE(table.queuedForFallback.empty());
    // Eleven attempts: ten restarts and the one that gave up.
    EXPECT_EQ(1, vertex->GetSubProgramCount());
}

TEST_F(VariantSelectionTest, ProgramLeftWithoutVariantsBreaksThePass)
{
    PassState state;
    AttachProgram(state, kShaderVertex,
                  MakeProgram(kShaderVertex, {MakeSubProgram(kFailingType, {}), MakeSubProgram(kFailingType, {kKeywordB})}));
    AttachProgram(state, kShaderFragment, MakeProgram(kShaderFragment, {MakeSubProgram(kBuildingType, {})}));
    SubProgram* out[Prismal::kPassProgramCount];
    state.SelectSubPrograms(asset, nullptr, out, context);
    EXPECT_TRUE(state.IsBroken());
    EXPECT_EQ(errorPass->GetState().GetProgram(kShaderVertex)->GetSubProgram(0), out[kShaderVertex]);
    EXPECT_EQ(std::vector<Shader*>{asset}, table.queuedForCheck);

    // Broken passes count as unsupported.
    EXPECT_FALSE(state.IsSupportedByDevice());
}

TEST_F(VariantSelectionTest, UnusableProgramBreaksTheState)
{
    PassState state;
    Prismal::Program* empty = VELMO_NEW(Prismal::Program, kMemShader)(0, kShaderVertex);
    state.AddProgram(kShaderVertex, empty);
    EXPECT_TRUE(state.IsBroken());
    EXPECT_EQ(nullptr, state.GetProgram(kShaderVertex));
    EXPECT_EQ(1, empty->GetRefCount());
    ThreadSharedObject::Release(empty, kMemShader);
}

TEST_F(VariantSelectionTest, PassProgramKeyFollowsKeywordsAndMaterialValues)
{
    Pass* keyed = MakePass("k", nullptr, false);
    SubProgram* withParam = MakeSubProgram(kBuildingType, {kKeywordA});
    withParam->GetParameters().AddVectorParam(0, 0, 4, "_Tint", -1, nullptr);
    AttachProgram(keyed->GetState(), kShaderVertex,
                  MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), withParam}));
    material.SetVector(Name("_Tint"), Vector4f(1, 2, 3, 4), false);
    const uint32_t plain = ComputePassProgramKey(keyed, ShaderKeywordSet(), &material, context, nullptr);
    const uint32_t withA = ComputePassProgramKey(keyed, Keywords({kKeywordA}), &material, context, nullptr);
    EXPECT_NE(plain, withA);
    EXPECT_EQ(withA, ComputePassProgramKey(keyed, Keywords({kKeywordA}), &material, context, nullptr));
    material.SetVector(Name("_Tint"), Vector4f(1, 2, 3, 5), false);
    EXPECT_NE(withA, ComputePassProgramKey(keyed, Keywords({kKeywordA}), &material, context, nullptr));
    EXPECT_EQ(plain, ComputePassProgramKey(keyed, ShaderKeywordSet(), &material, context, nullptr));
    keyed->Release();
}
}

namespace
{
TEST_F(PassStateTest, GraphicsHelperPreparesMaterialValuesForThreadableDevices)
{
    SubProgram* vertex = MakeSubProgram(kBuildingType, {});
    vertex->GetParameters().AddVectorParam(0, 0, 4, "_HelperTint", -1, nullptr);
    SubProgram* fragment = MakeSubProgram(kBuildingType, {});
    fragment->GetParameters().AddVectorParam(0, 0, 4, "_HelperGlobal", -1, nullptr);
    SubProgram* subPrograms[Prismal::kPassProgramCount] = {nullptr, vertex, fragment, nullptr, nullptr, nullptr};
    material.SetVector(Name("_HelperTint"), Vector4f(1, 2, 3, 4), false);
    context.properties.SetVector(Name("_HelperGlobal"), Vector4f(5, 6, 7, 8), false);

    GraphicsHelper::SetShaders(*device, subPrograms, &material, &context.properties);
    const GpuProgramsOfPass& bound = device->GetLastShaders();
    auto holds = [](const uint8_t* buffer, const float (&values)[4]) {
        for (int offset = 0; offset <= 64; offset += 4)
            if (std::memcmp(buffer + offset, values, sizeof(values)) == 0)
                return true;
        return false;
    };
    ASSERT_NE(nullptr, bound.parameterBuffers[kShaderVertex]);
    ASSERT_NE(nullptr, bound.parameterBuffers[kShaderFragment]);
    EXPECT_TRUE(holds(bound.parameterBuffers[kShaderVertex], {1, 2, 3, 4}));
    EXPECT_TRUE(holds(bound.parameterBuffers[kShaderFragment], {5, 6, 7, 8}));
    EXPECT_EQ(&vertex->GetParameters(), bound.parameters[kShaderVertex]);
    EXPECT_EQ(1, device->CountCalls("SetShadersThreadable"));

    for (SubProgram* subProgram : {vertex, fragment})
        DestroySubProgramWithDevice(subProgram);
}
}
