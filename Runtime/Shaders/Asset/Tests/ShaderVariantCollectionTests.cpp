/*
 * Warms up shader variant collections on a counting device and checks that usable variants are
 * drawn once, that the keyword context is left as it was, and that a lost device only postpones
 * the work. Another test sends a collection through the binary stream to see what becomes of a
 * repeated shader and of the keyword text. The three-pass source shared by the tests decides which
 * pass types have something to draw.
 */
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"


namespace
{
class VariantCollection : public ShaderAssetTest
{
protected:
    ShaderVariantCollection::VariantInfo Variant(const char* keywords, int passType)
    {
        ShaderVariantCollection::VariantInfo variant;
        ParseShaderKeywordList(keywords, variant.keywords);
        // Stored without a check, so a test can hand in a number that no light mode has.
        variant.passType = passType;
        return variant;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the test's shaders are
    // deleted while the device still exists.
    ScopedCountingGfxDevice device;
};

// Two passes carry ForwardBase, so a single draw for that type shows that the second one is not
// drawn as well.
const std::string kLitPasses = TestPass("Tags { \"LightMode\" = \"Always\" }") +
                               TestPass("Tags { \"LightMode\" = \"ForwardBase\" }") +
                               TestPass("Tags { \"LightMode\" = \"ForwardBase\" }");

TEST_F(VariantCollection, WarmUpDrawsEachListedVariantOnceAndRestoresTheKeywords)
{
    MakeErrorShader();
    Shader* lit = MakeShader(TestShaderSource("Test/Lit", kLitPasses), "Lit");
    ShaderVariantCollection* collection = Make<ShaderVariantCollection>();
    auto& variants = collection->GetShaders()[PPtr<Shader>(lit)].variants;
    variants.push_back(Variant("WARM_A", 4)); // ForwardBase: the first such pass
    variants.push_back(Variant("WARM_B", 0)); // Always
    variants.push_back(Variant("", 5));       // ForwardAdd: no such pass
    variants.push_back(Variant("", 12));      // beyond the light modes
    // This ID belongs to no shader, so the entry must be passed over without a draw.
    collection->GetShaders()[PPtr<Shader>::FromInstanceID(987654)].variants.push_back(Variant("", 0));

    ASSERT_TRUE(lit->IsSupported());
    ShaderPassContext& context = GetShaderPassContext();
    const ShaderKeywordSet before = context.keywords;
    // One keyword is switched on beforehand, so a warm-up that merely cleared the context would be
    // noticed.
    context.keywords.Enable(GetOrCreateShaderKeyword("WARM_CONTEXT"));
    const ShaderKeywordSet set = context.keywords;
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    // Five variants are listed but only WARM_A and WARM_B can be drawn; the rest lack a pass, a
    // valid pass type or a shader.
    EXPECT_EQ(2, device.Draws());
    EXPECT_TRUE(context.keywords == set);
    collection->WarmUp();
    EXPECT_EQ(2, device.Draws()) << "a second warm-up draws nothing";
    // The pass context outlives the test, so the extra keyword is taken out again.
    context.keywords = before;
}

TEST_F(VariantCollection, LostDeviceLeavesTheCollectionToALaterWarmUp)
{
    MakeErrorShader();
    Shader* lit = MakeShader(TestShaderSource("Test/Lit", kLitPasses), "Lit");
    ShaderVariantCollection* collection = Make<ShaderVariantCollection>();
    collection->GetShaders()[PPtr<Shader>(lit)].variants.push_back(Variant("", 4));
    device->SetValidState(false);
    collection->WarmUp();
    // If the failed attempt marked the collection as warmed up, the later call would draw nothing.
    EXPECT_FALSE(collection->IsWarmedUp());
    EXPECT_EQ(0, device.Draws());
    device->SetValidState(true);
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_EQ(1, device.Draws());
}

// The stored form of a collection whose entries name one shader twice.
struct StoredCollection
{
    // The field names match those of a collection, but the shaders form a list of pairs, which can
    // hold one shader twice where the map cannot.
    core_string m_Name = "Stored";
    dynamic_array<std::pair<PPtr<Shader>, ShaderVariantCollection::ShaderInfo>> m_Shaders;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(m_Shaders);
    }
};

TEST_F(VariantCollection, TwoStoredEntriesOfOneShaderKeepTheFirst)
{
    MakeErrorShader();
    Shader* lit = MakeShader(TestShaderSource("Test/Lit", kLitPasses), "Lit");
    StoredCollection stored;
    ShaderVariantCollection::ShaderInfo first;
    // The keywords are given out of name order, so the sorted text expected below cannot be the
    // input merely passed on.
    first.variants.push_back(Variant("KEEP_B KEEP_A", 4));
    ShaderVariantCollection::ShaderInfo second;
    // Two variants here against one in the first entry make it plain which entry survived, or
    // whether the two were merged.
    second.variants.push_back(Variant("", 0));
    second.variants.push_back(Variant("", 1));
    stored.m_Shaders.emplace_back(PPtr<Shader>(lit), first);
    stored.m_Shaders.emplace_back(PPtr<Shader>(lit), second);

    ShaderVariantCollection* collection = Make<ShaderVariantCollection>();
    ReadStream(WriteStream(stored), *collection);

    ASSERT_EQ(1u, collection->GetShaders().size());
    const auto& variants = collection->GetShaders().begin()->second.variants;
    ASSERT_EQ(1u, variants.size());
    EXPECT_EQ(4, variants[0].passType);
    core_string text;
    ShaderKeywordSetToString(variants[0].keywords, text);
    EXPECT_EQ("KEEP_A KEEP_B", text);

    // Written back, the keywords are text in name order.
    ShaderVariantCollection* copy = Make<ShaderVariantCollection>();
    CopyThroughStream(*collection, *copy);
    ASSERT_EQ(1u, copy->GetShaders().size());
    EXPECT_TRUE(copy->GetShaders().begin()->second.variants[0].keywords == variants[0].keywords);
}
}
