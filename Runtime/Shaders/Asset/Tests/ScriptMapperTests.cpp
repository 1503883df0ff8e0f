/*
 * Checks how shader names are turned into shader assets: direct lookup in the script mapper,
 * translation of former names, lookup on behalf of another shader through its dependency list, and
 * what a stored mapper restores. Each test starts from a fixture that has an error shader and a
 * fresh mapper installed as the context's manager. Shaders are built from generated source and
 * become findable by the mapper only once a test adds them.
 */
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
class ScriptMapperTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        MakeErrorShader();
        m_Mapper = Make<ScriptMapper>();
        // FindReferencedShaderAsset is given no mapper, so the one under test has to be the
        // installed manager for the unbaked lookups.
        SetManagerInContext(kScriptMapperSlot, m_Mapper);
    }

    // Does not add the shader to the mapper; a test that needs it there calls AddShader itself.
    Shader* Named(const char* declared)
    {
        return MakeShader(TestShaderSource(declared), declared);
    }

    ScriptMapper* m_Mapper = nullptr;
};

TEST_F(ScriptMapperTest, FormerNamesAreTranslatedOnlyByExactMatch)
{
    Shader* diffuse = Named("Legacy Shaders/Diffuse");
    m_Mapper->AddShader(diffuse, "Legacy Shaders/Diffuse");
    const struct
    {
        // Only one shader is registered, under its full current name, so the shorter requests
        // succeed through translation. A leading space is accepted, while a trailing space or
        // different case finds nothing.
        const char* request;
        bool found;
    } cases[] = {
        {"Legacy Shaders/Diffuse", true}, {" Diffuse", true}, {"Diffuse", true}, {"Diffuse ", false}, {"diffuse", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.found ? diffuse : nullptr, m_Mapper->FindShader(c.request));
    }
    EXPECT_STREQ("Skybox/6 Sided", LookupLegacyShaderName("RenderFX/Skybox"));
    EXPECT_STREQ("Legacy Shaders/Diffuse Fast", LookupLegacyShaderName("Diffuse Fast"));
    EXPECT_EQ(nullptr, LookupLegacyShaderName("Standard"));
}

TEST_F(ScriptMapperTest, EqualNamesPreferTheLaterUnlessItIsInternal)
{
    Shader* a = Named("Same");
    Shader* b = Named("Same");
    // Equal names sit in ascending instance-ID order.
    Shader* first = a->GetInstanceID() < b->GetInstanceID() ? a : b;
    // The expected winner follows instance IDs, not the order of adding. With a = 20 and b = 10,
    // first is b and second is a, so a wins although b is added last.
    Shader* second = first == a ? b : a;
    m_Mapper->AddShader(a, "Same");
    m_Mapper->AddShader(b, "Same");
    EXPECT_EQ(second, m_Mapper->FindShader("Same"));
    second->SetHideFlags(61);
    // Nothing is added again after the flags change, so the lookup itself must take them into
    // account.
    EXPECT_EQ(first, m_Mapper->FindShader("Same"));
    // A name whose entries no longer resolve finds nothing.
    m_Mapper->AddShader(PPtr<Shader>::FromInstanceID(999999).Get(), "Gone");
    EXPECT_EQ(nullptr, m_Mapper->FindShader("Gone"));
}

TEST_F(ScriptMapperTest, ReferencedShadersResolveAmongDependenciesWhenBaked)
{
    Shader* vertexLit = Named("Legacy Shaders/VertexLit");
    dynamic_array<int32_t> dependencies;
    dependencies.push_back(vertexLit->GetInstanceID());
    SetCurrentShaderName("Test/Outer");
    // This shader was never added to the mapper, so the baked lookup can find it only through the
    // dependency list, under its former name as well as its current one.
    EXPECT_EQ(vertexLit, FindReferencedShaderAsset("VertexLit", dependencies, true));
    EXPECT_EQ(vertexLit, FindReferencedShaderAsset("Legacy Shaders/VertexLit", dependencies, true));
    EXPECT_EQ(nullptr, FindReferencedShaderAsset("Diffuse", dependencies, true));
    // The name set before the lookups must survive them, including the one that failed.
    EXPECT_STREQ("Test/Outer", GetCurrentShaderName());

    // Not baked: through the mapper, and the found shader joins the list once.
    Shader* other = Named("Test/Other");
    m_Mapper->AddShader(other, "Test/Other");
    EXPECT_EQ(other, FindReferencedShaderAsset("Test/Other", dependencies, false));
    EXPECT_EQ(other, FindReferencedShaderAsset("Test/Other", dependencies, false));
    // VertexLit was there from the start and the two identical lookups add one entry, so the size
    // is 2 and the new ID sits at index 1.
    ASSERT_EQ(2u, dependencies.size());
    EXPECT_EQ(other->GetInstanceID(), dependencies[1]);
}

TEST_F(ScriptMapperTest, PreloadOptionSkipsTheTableOfAFreshManager)
{
    Shader* shader = Named("Test/Stored");
    m_Mapper->AddShader(shader, "Test/Stored");
    m_Mapper->SetPreloadShaders(true);
    // The bytes are written without the skip option and hold both the flag and the table; the two
    // readers below share them and differ only in the option.
    const StoredFileBytes bytes = WriteFile(*m_Mapper);

    ScriptMapper* fresh = Make<ScriptMapper>();
    TypeTree tree;
    GenerateTypeTree(*fresh, tree, kSkipShaderTableUnlessPreloadOption);
    EXPECT_EQ(TypeTree::kNone, tree.FindChildByPath(0, "m_Shaders"));
    ASSERT_TRUE(ReadFile(bytes, *fresh, kSkipShaderTableUnlessPreloadOption));
    // The flag arrives although the table is skipped, so leaving out the table must not disturb
    // the other fields.
    EXPECT_TRUE(fresh->GetPreloadShaders());
    EXPECT_TRUE(fresh->GetShaderNames().empty());

    // Without the option the table is read and the index rebuilt.
    ScriptMapper* full = Make<ScriptMapper>();
    ASSERT_TRUE(ReadFile(bytes, *full));
    // The single name shows that the table was in the bytes all along and that the option alone
    // kept it from the first reader.
    EXPECT_EQ(1u, full->GetShaderNames().size());
}
}
