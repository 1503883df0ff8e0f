/*
 * Drives materials through their public calls against small shaders built from source text, and
 * compares the places where a value can live: the saved maps, the run-time sheet and the written
 * stream. The fixture gives each test a supported shader with two passes in the transparent queue,
 * plus an error shader to fall back on. Stream tests go through StoredMaterial, which can hold
 * repeated and unsorted entries that a material's own maps cannot. Objects made by hand are listed
 * in m_Objects by the code that makes them, and a global environment registers the class callbacks
 * before the first test runs.
 */
#include <cmath>
#include <vector>

#include "Runtime/Materials/Material.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderServices.h"

namespace
{
class MaterialEnvironment : public testing::Environment
{
public:
    void SetUp() override { PrepareShaderAssetClasses(&RegisterMaterialsClassCallbacks); }
};
// Initialising this variable registers the environment before the tests start. The framework takes
// ownership of the object, so it is not deleted here.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new MaterialEnvironment);

// One property of each saved kind, so the shader adds exactly one float, one colour and one
// texture to whatever a test stores.
const std::string kProperties = "Properties { _Gloss (\"Gloss\", Float) = 0.5 _Tint (\"Tint\", Color) = (1, 0, 0, 1) "
                                "_MainTex (\"Main\", 2D) = \"white\" {} } ";

// A material's stored form, entries in the order they are given.
struct StoredMaterial
{
    core_string m_Name = "Stored";
    PPtr<Shader> m_Shader;
    core_string m_ShaderKeywords;
    uint32_t m_LightmapFlags = 5;
    int32_t m_CustomRenderQueue = -1;
    // Arrays of pairs instead of maps, so that a repeated name and its position reach the stream.
    dynamic_array<std::pair<core_string, core_string>> stringTagMap;
    dynamic_array<std::pair<core_string, VelmoTexEnv>> m_TexEnvs;
    dynamic_array<std::pair<core_string, float>> m_Floats;
    dynamic_array<std::pair<core_string, ColorRGBAf>> m_Colors;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(m_Shader);
        TRANSFER(m_ShaderKeywords);
        TRANSFER(m_LightmapFlags);
        TRANSFER(m_CustomRenderQueue);
        TRANSFER(stringTagMap);
        TRANSFER(m_TexEnvs);
        TRANSFER(m_Floats);
        TRANSFER(m_Colors);
    }
};

// Equal text gives an equal index, which is the key of both the saved maps and the sheet.
int32_t Name(const char* text)
{
    return FastPropertyName::IndexOf(text);
}

class MaterialTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        // SetShader(nullptr) falls back to this shader, so it has to exist before a test body
        // runs.
        MakeErrorShader();
        // The Transparent tag is where the queue of 3000 in the tests comes from, and the two test
        // passes make 0 and 1 the valid pass indices.
        m_Shader = MakeShader("Shader \"Test/Material\" { " + kProperties +
                                  "SubShader { Tags { \"Queue\" = \"Transparent\" } " + TestPass() + TestPass() + "} }",
                              "Material Shader");
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unsupported shader.
        ASSERT_TRUE(m_Shader->IsSupported());
    }
    void TearDown() override
    {
        // The colour space callback is shared by all tests. Left in place, it would make later
        // tests convert their colours.
        GetShaderServices().getActiveColorSpace = nullptr;
        ShaderAssetTest::TearDown();
    }
    Material* MakeMaterial()
    {
        Material* material = Material::CreateMaterial(m_Shader, 0);
        m_Objects.push_back(material->GetInstanceID());
        return material;
    }

    Shader* m_Shader = nullptr;
};

// Checks loading and writing separately: repeated names are settled while reading, and the written
// lists must come out in text order although the maps are ordered by name index.
TEST_F(MaterialTest, StoredEntriesLoadFirstWinsAndAreWrittenSortedByName)
{
    StoredMaterial stored;
    stored.m_Shader = PPtr<Shader>(m_Shader);
    stored.stringTagMap = {{"Zeta", "1"}, {"Alpha", "2"}, {"Zeta", "3"}};
    // Four entries but three names: _StoredZeta keeps 1 and its later 3 is dropped, so the map
    // ends up with three floats.
    stored.m_Floats = {{"_StoredZeta", 1.0f}, {"_StoredAlpha", 2.0f}, {"_StoredZeta", 3.0f}, {"_alpha", 4.0f}};
    stored.m_Colors = {{"_StoredColor", ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f)}};
    Material* material = Make<Material>();
    ReadStream(WriteStream(stored), *material);

    VelmoPropertySheet& saved = material->GetSavedProperties();
    // The count is checked before the lookup below, because operator[] would insert a missing name
    // and change the size.
    ASSERT_EQ(3u, saved.m_Floats.size());
    EXPECT_EQ(1.0f, saved.m_Floats[FastPropertyName(Name("_StoredZeta"))]);
    EXPECT_EQ(GetShaderTagID("1"), material->GetTag(GetShaderTagID("Zeta")));
    EXPECT_EQ(-1, material->GetTag(GetShaderTagID("Missing")));

    // Never built: the file also carries every property of the shader.
    StoredMaterial written;
    ReadStream(WriteStream(*material), written);
    std::vector<std::string> floatNames;
    for (const auto& entry : written.m_Floats)
        floatNames.push_back(entry.first.c_str());
    // Byte order: upper case before lower case.
    EXPECT_EQ((std::vector<std::string>{"_Gloss", "_StoredAlpha", "_StoredZeta", "_alpha"}), floatNames);
    // One colour was stored and _Tint comes from the shader. The stored list had no textures, so
    // the single entry checked further down is the shader's _MainTex.
    ASSERT_EQ(2u, written.m_Colors.size());
    EXPECT_EQ("_StoredColor", written.m_Colors[0].first);
    EXPECT_EQ("_Tint", written.m_Colors[1].first);
    ASSERT_EQ(1u, written.m_TexEnvs.size());
    EXPECT_EQ("_MainTex", written.m_TexEnvs[0].first);
    ASSERT_EQ(2u, written.stringTagMap.size());
    EXPECT_EQ("Alpha", written.stringTagMap[0].first);
    EXPECT_EQ(m_Shader->GetInstanceID(), written.m_Shader.GetInstanceID());
}

// Covers copy on write: data handed to rendering code must keep its values while the material
// moves on to a block of its own.
TEST_F(MaterialTest, AcquiredDataStaysUnchangedWhenTheMaterialChanges)
{
    Material* material = MakeMaterial();
    const int32_t gloss = Name("_Gloss");
    SharedMaterialData* first = material->AcquireSharedMaterialData();
    SharedMaterialData* second = material->AcquireSharedMaterialData();
    // With no change between the two calls both references point to the same block, so it has to
    // be released twice.
    ASSERT_EQ(first, second);
    // The block is still referenced outside the material, so the write must go to a copy. The old
    // block keeps the default 0.5 and the new one holds 0.9.
    material->SetFloat(gloss, 0.9f);
    EXPECT_NE(first, material->PeekSharedMaterialData());
    EXPECT_EQ(0.5f, first->properties.GetFloatValue(first->properties.FindFloat(gloss)));
    EXPECT_EQ(0.9f, material->GetFloat(gloss));
    EXPECT_EQ(0.9f, material->GetSavedProperties().m_Floats[FastPropertyName(gloss)]);
    ThreadSharedObject::Release(first, kMemMaterial);
    ThreadSharedObject::Release(second, kMemMaterial);

    // A property the shader lacks lives in the sheet only.
    material->SetFloat(Name("_Undeclared"), 2.0f);
    EXPECT_EQ(2.0f, material->GetFloat(Name("_Undeclared")));
    EXPECT_EQ(0u, material->GetSavedProperties().m_Floats.count(FastPropertyName(Name("_Undeclared"))));
    // Reading a name that was never set gives zero or null.
    EXPECT_EQ(0.0f, material->GetFloat(Name("_NeverSet")));
    EXPECT_EQ(nullptr, material->GetTexture(Name("_NeverSet")));
}

TEST_F(MaterialTest, LinearColoursAreConvertedInTheSheetOnly)
{
    // Set before the material is made, so that building its sheet and the later SetColor see the
    // same colour space. A result of 1 selects linear.
    GetShaderServices().getActiveColorSpace = [] { return 1; };
    Material* material = MakeMaterial();
    const int32_t tint = Name("_Tint");
    material->SetColor(tint, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    // Fetched after SetColor, since a write may give the material a new data block and leave an
    // earlier reference behind.
    const ShaderPropertySheet& sheet = material->PeekSharedMaterialData()->properties;
    const Vector4f stored = sheet.GetVectorValue(sheet.FindVector(tint));
    // Gamma 0.5 becomes ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.214.
    EXPECT_NEAR(0.214f, stored.x, 0.001f);
    EXPECT_NEAR(0.214f, stored.z, 0.001f);
    EXPECT_EQ(0.5f, stored.w) << "alpha is never converted";
    const ColorRGBAf saved = material->GetSavedProperties().m_Colors[FastPropertyName(tint)];
    EXPECT_EQ(0.5f, saved.r);
    // Reading converts the sheet's linear value back to gamma, so the result is compared with a
    // tolerance while the saved value is compared exactly.
    const ColorRGBAf read = material->GetColor(tint);
    EXPECT_NEAR(0.5f, read.r, 0.0001f);
    EXPECT_NEAR(0.5f, read.a, 0.0001f);
}

TEST_F(MaterialTest, KeywordsAreKeptSortedAndRepeatsChangeNothing)
{
    Material* material = MakeMaterial();
    // Enabled in reverse order, so the expected string shows sorting and not just appending.
    material->EnableKeyword("MAT_B");
    material->EnableKeyword("MAT_A");
    EXPECT_EQ("MAT_A MAT_B", material->GetShaderKeywords());
    material->AcquireSharedMaterialData(); // hashes brought up to date
    // Nothing changed since the acquire, so the peeked pointer is the acquired block and releasing
    // it balances the count. The cast is needed because peeking gives a const pointer.
    ThreadSharedObject::Release(const_cast<SharedMaterialData*>(material->PeekSharedMaterialData()), kMemMaterial);
    // Enabling a keyword that is already on must leave the stale flag clear, or the hashes would
    // be recomputed for nothing. The disable below is a real change and sets it.
    material->EnableKeyword("MAT_A");
    EXPECT_EQ(0, material->PeekSharedMaterialData()->flags & SharedMaterialData::kHashesStale);
    material->DisableKeyword("MAT_B");
    EXPECT_EQ("MAT_A", material->GetShaderKeywords());
    EXPECT_NE(0, material->PeekSharedMaterialData()->flags & SharedMaterialData::kHashesStale);
}

TEST_F(MaterialTest, SetShaderTakesTheShadersQueueAndNullFallsBackToTheErrorShader)
{
    Material* material = MakeMaterial();
    // A value that differs from the shader's queue, so that SetShader is seen to replace it with
    // 3000.
    material->SetCustomRenderQueue(1234);
    material->SetShader(m_Shader);
    EXPECT_EQ(3000, material->GetCustomRenderQueue());
    EXPECT_EQ(3000, material->GetActualRenderQueue());
    // The stored ID becomes 0 while GetShader answers with the error shader, so the two getters
    // disagree on purpose. The custom queue returns to -1.
    material->SetShader(nullptr);
    EXPECT_EQ(0, material->GetShaderInstanceID());
    EXPECT_EQ(GetErrorShader(), material->GetShader());
    EXPECT_EQ(-1, material->GetCustomRenderQueue());
    EXPECT_EQ(1, material->GetPassCount()) << "the error shader's passes";
    // Properties of the earlier shader stay saved.
    EXPECT_EQ(1u, material->GetSavedProperties().m_Floats.count(FastPropertyName(Name("_Gloss"))));
}

TEST_F(MaterialTest, PassesRestoreTheContextKeywordsAndRefuseIndicesOutOfRange)
{
    ScopedFakeGfxDevice device;
    Material* material = MakeMaterial();
    // Without a material keyword, the check that the context is unchanged could hold even if
    // nothing were restored.
    material->EnableKeyword("MAT_PASS");
    ShaderPassContext& context = GetShaderPassContext();
    // Taken by value; a reference would compare the context with itself.
    const ShaderKeywordSet before = context.keywords;
    EXPECT_EQ(2, material->GetPassCount());
    const int setPasses = device->GetFrameStats().GetSetPassCalls();
    material->SetPass(0, context, 0);
    EXPECT_TRUE(context.keywords == before);
    EXPECT_EQ(setPasses + 1, device->GetFrameStats().GetSetPassCalls());
    // The shader has passes 0 and 1 in subshader 0, so the cases are one past the end and -1 for
    // each index.
    const struct
    {
        int pass;
        int subShader;
    } outOfRange[] = {{2, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& c : outOfRange)
        EXPECT_EQ(nullptr, material->SetPass(c.pass, context, c.subShader)) << c.pass << " " << c.subShader;
    EXPECT_EQ(setPasses + 1, device->GetFrameStats().GetSetPassCalls()) << "refused passes are not counted";
}

TEST_F(MaterialTest, RendererInstancesAreMadeOncePerRenderer)
{
    Material* shared = MakeMaterial();
    shared->SetFloat(Name("_Gloss"), 0.25f);
    const InstanceID renderer = 4242;
    Material* instance = Material::InstantiateForRenderer(shared, renderer, true);
    m_Objects.push_back(instance->GetInstanceID());
    ASSERT_NE(shared, instance);
    // The material took its name from the shader, and the instance adds the suffix to it.
    EXPECT_STREQ("Material Shader (Instance)", instance->GetName());
    EXPECT_EQ(0.25f, instance->GetFloat(Name("_Gloss")));
    // An instance already owned by this renderer is returned as it is. Passing the shared material
    // again makes another one, so a caller has to keep the instance it was given.
    EXPECT_EQ(instance, Material::InstantiateForRenderer(instance, renderer, true));
    Material* again = Material::InstantiateForRenderer(shared, renderer, true);
    m_Objects.push_back(again->GetInstanceID());
    EXPECT_NE(instance, again);

    Material* standard = GetDefaultStandardMaterial();
    m_Objects.push_back(standard->GetInstanceID());
    EXPECT_EQ(standard, GetDefaultStandardMaterial());
    EXPECT_EQ(61, standard->GetHideFlags());
    // A null source is replaced by the default standard material, which the name shows.
    Material* fromNull = Material::InstantiateForRenderer(nullptr, renderer, true);
    m_Objects.push_back(fromNull->GetInstanceID());
    EXPECT_EQ(std::string(standard->GetName()) + " (Instance)", fromNull->GetName());
}

TEST_F(MaterialTest, CopiesCarryTheSourcesSettingsAndResetKeepsKeywords)
{
    Material* source = MakeMaterial();
    source->EnableKeyword("MAT_COPY");
    source->SetCustomRenderQueue(2500);
    source->SetTag(GetShaderTagID("RenderType"), GetShaderTagID("Opaque"));
    source->SetLightmapFlags(1);
    source->SetFloat(Name("_Gloss"), 0.75f);
    Material* copy = Material::CreateMaterialCopy(*source, 0);
    m_Objects.push_back(copy->GetInstanceID());
    const std::vector<uint8_t> a = WriteStream(*source);
    const std::vector<uint8_t> b = WriteStream(*copy);
    // Comparing whole streams covers every stored field at once, the name included.
    EXPECT_EQ(a, b);

    // Reset drops the custom queue of 2500 and the 0.75 of _Gloss, which returns to the shader's
    // default of 0.5, but leaves the keywords alone.
    copy->ResetToDefaults();
    EXPECT_EQ("MAT_COPY", copy->GetShaderKeywords());
    EXPECT_EQ(-1, copy->GetCustomRenderQueue());
    EXPECT_EQ(0.5f, copy->GetFloat(Name("_Gloss")));
}

TEST_F(MaterialTest, MemorySizeCountsBuiltPropertiesOnly)
{
    // Made without a shader, so no properties were built and the size is 0.
    Material* unbuilt = Make<Material>();
    EXPECT_EQ(0, unbuilt->GetMemoryByteSize());
    Material* built = MakeMaterial();
    EXPECT_GT(built->GetMemoryByteSize(), 176);
    EXPECT_EQ(-1, ScriptStringToPropertyID(nullptr));
    EXPECT_EQ(ScriptStringToPropertyID("_Same"), ScriptStringToPropertyID("_Same"));
}
}

TEST_F(MaterialTest, DeferredLightModeCoversOpaqueMaterialsWithThePass)
{
    const int deferred = FindShaderLightMode("Deferred");
    // The last pass of each shader is marked as the deferred pass.
    auto withDeferredPass = [](Shader* shader) {
        Prismal::SubShader& subShader = shader->GetRuntimeShader()->GetActiveSubShader();
        Prismal::Pass* pass = subShader.GetPass(subShader.GetPassCount() - 1);
        pass->SetTag(kShaderTagLightMode, GetShaderTagID("Deferred"));
        // Has to follow SetTag, so that the pass takes its light mode from the new tag.
        pass->ParseLightMode();
        return shader;
    };
    // Only the second pass carries the light mode, so a search that stopped at the first pass
    // would fail here.
    Shader* opaqueDeferred = withDeferredPass(MakeShader(TestShaderSource("Test/OpaqueDeferred", TestPass() + TestPass()), "A"));
    Shader* opaquePlain = MakeShader(TestShaderSource("Test/OpaquePlain"), "B");
    // Has the deferred pass but sits in queue 3000, above the opaque limit of 2500, so only the
    // queue can rule it out.
    Shader* transparentDeferred = withDeferredPass(
        MakeShader(TestShaderSource("Test/TransparentDeferred", "Tags { \"Queue\" = \"Transparent\" } " + TestPass()), "C"));
    auto make = [&](Shader* shader) {
        Material* material = Material::CreateMaterial(shader, 0);
        m_Objects.push_back(material->GetInstanceID());
        return material->GetInstanceID();
    };
    const InstanceID a = make(opaqueDeferred), b = make(opaquePlain), c = make(transparentDeferred);
    const struct
    {
        const char* what;
        std::vector<InstanceID> materials;
        bool drawn;
    } cases[] = {
        {"opaque with the pass", {a}, true},
        {"twice", {a, a}, true},
        {"one without the pass", {a, b}, false},
        {"transparent with the pass", {c}, false},
        {"missing: the default material has no such pass", {a, 987654}, false},
        {"no materials", {}, true},
    };
    // The empty case passes a count of 0, possibly with a null pointer, and expects true.
    for (const auto& t : cases)
        EXPECT_EQ(t.drawn, AreAllMaterialsDrawnByLightMode(t.materials.data(), int(t.materials.size()), deferred)) << t.what;
}
