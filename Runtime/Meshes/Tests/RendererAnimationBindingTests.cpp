// The renderer family's animation bindings: path parsing into attributes,
// binding to property indices, reads through custom properties and
// materials, writes into the renderer's own properties.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>

#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Meshes/Tests/SpriteTestSupport.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// Materials as property maps by instance ID.
std::map<InstanceID, std::map<int32_t, float>>& MaterialFloats()
{
    // Built on first use and shared by the callbacks and the tests. The fixture clears it before
    // each test, so entries don't carry over.
    static std::map<InstanceID, std::map<int32_t, float>> floats;
    return floats;
}
bool HasProperty(InstanceID material, int32_t name)
{
    // Looking up an unknown material adds an empty map for it, but count() doesn't add the
    // property, so asking leaves the answer unchanged.
    return MaterialFloats()[material].count(name) != 0;
}
float GetFloat(InstanceID material, int32_t name)
{
    // Reading an absent name stores it as 0, and HasProperty reports it from then on. Ask
    // HasProperty first where the difference matters.
    return MaterialFloats()[material][name];
}
Vector4f GetVector(InstanceID material, int32_t name)
{
    const float v = MaterialFloats()[material][name];
    // Spreads the one stored float into four distinct components, so a wrong component index
    // shows: 0.5 becomes (0.5, 1.5, 2.5, 3.5).
    return Vector4f(v, v + 1, v + 2, v + 3);
}
int g_EmissionUpdates = 0;
void UpdateEmission(Renderer&, const Vector4f&)
{
    ++g_EmissionUpdates;
}

// Keeps the low 28 bits of zlib's CRC-32. The four bits above are free for the component and the
// flags of a material attribute.
uint32_t Crc28(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text)))) & 0x0FFFFFFFu;
}

// Routes the binding's material queries to the maps above, so tests need no real materials. The
// services are global: SetUp installs the callbacks after the base has set up, and they go back to
// defaults once the test's objects are gone.
class RendererBindingTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        MaterialFloats().clear();
        g_EmissionUpdates = 0;
        RendererAnimationServices& services = GetRendererAnimationServices();
        services.materialHasProperty = &HasProperty;
        services.materialGetFloat = &GetFloat;
        services.materialGetVector = &GetVector;
        services.updateRendererEmission = &UpdateEmission;
    }
    void AfterObjectsDeleted() override
    {
        GetRendererAnimationServices() = RendererAnimationServices{};
        SpriteSceneTest::AfterObjectsDeleted();
    }
    // Bound when the fixture is constructed, before SetUp runs, so these are references to the
    // bindings and hold no test state.
    const IAnimationBinding& property = GetRendererMaterialPropertyBinding();
    const IAnimationBinding& slots = GetRendererMaterialSlotBinding();
};
} // namespace

TEST_F(RendererBindingTest, MaterialPathsParseIntoAttributes)
{
    struct Case
    {
        const char* path;
        bool pptr;
        bool accepted;
        uint32_t attribute; // valid when accepted
    };
    const uint32_t color = Crc28("_Color");
    // Bits 28 and 29 hold the component, 0 to 3; bit 30 marks colour letters as opposed to xyzw;
    // bit 31 marks a plain float without a component. So ".a" and ".w" both give component 3 and
    // differ in bit 30 alone. Refused are suffixes that aren't exactly one known letter, object
    // curves, and a prefix other than "material.".
    const Case cases[] = {
        {"material._Color.a", false, true, color | 3u << 28 | 1u << 30},
        {"material._Color.w", false, true, color | 3u << 28},
        {"material._Color.g", false, true, color | 1u << 28 | 1u << 30},
        {"material._Glossiness", false, true, Crc28("_Glossiness") | 1u << 31},
        {"material._Color.rg", false, false, 0},
        {"material._Color.", false, false, 0},
        {"material._Color.q", false, false, 0},
        {"material._Color.r.g", false, false, 0},
        {"material._Color.a", true, false, 0},
        {"materials._Color.a", false, false, 0},
    };
    for (const Case& c : cases)
    {
        GenericBinding binding;
        EXPECT_EQ(property.GenerateBinding(c.path, c.pptr, binding), c.accepted) << c.path;
        // The attribute is compared for accepted paths only; a refused path promises nothing about
        // the binding's content.
        if (c.accepted)
        {
            EXPECT_EQ(binding.attribute, c.attribute) << c.path;
        }
    }
    // The expected values come from zlib, so the table holds only if the engine's own CRC gives
    // the same result for the same bytes.
    EXPECT_EQ(CRC32Done(CRC32Feed(CRC32Begin(), "_Color", 6)) & 0x0FFFFFFFu, color) << "the engine's CRC is zlib's";
}

TEST_F(RendererBindingTest, MaterialSlotsBindOnlyObjectCurvesAndIgnoreSlotsPastTheList)
{
    GenericBinding binding;
    // Three refusals: a float curve, a negative slot, and a missing closing bracket. The slot
    // number itself becomes the attribute.
    EXPECT_FALSE(slots.GenerateBinding("m_Materials.Array.data[2]", false, binding));
    EXPECT_FALSE(slots.GenerateBinding("m_Materials.Array.data[-1]", true, binding));
    EXPECT_FALSE(slots.GenerateBinding("m_Materials.Array.data[2", true, binding));
    ASSERT_TRUE(slots.GenerateBinding("m_Materials.Array.data[2]", true, binding));
    EXPECT_EQ(binding.attribute, 2u);

    SpriteRenderer* renderer = NewSpriteRenderer(nullptr);
    renderer->SetMaterialCount(2);
    renderer->SetMaterialInstanceIDAt(1, 77);
    BoundCurve bound;
    bound.targetObject = renderer;
    // Binding succeeds although the renderer has slots 0 and 1 and the curve names slot 2. The
    // range is checked on access instead: the write is dropped without growing the list, and the
    // read gives 0.
    EXPECT_EQ(slots.BindValue(*renderer, binding, bound), int(kClassMaterial));
    slots.SetObjectValue(bound, 99);
    EXPECT_EQ(renderer->GetMaterial(0), 0);
    EXPECT_EQ(renderer->GetMaterial(1), 77);
    EXPECT_EQ(slots.GetObjectValue(bound), 0);
    // Pointing the same curve at slot 1 shows that boundIndex alone selects the slot, and that a
    // write in range does arrive.
    bound.boundIndex = 1;
    slots.SetObjectValue(bound, 99);
    EXPECT_EQ(slots.GetObjectValue(bound), 99);
}

TEST_F(RendererBindingTest, ReadsPreferCustomPropertiesThenTheFirstMaterialHoldingIt)
{
    SpriteRenderer* renderer = NewSpriteRenderer(nullptr);
    // Textures take the place of materials here. The installed callbacks look properties up by
    // instance ID, so the objects only have to supply two distinct IDs.
    Object* first = ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault);
    Object* second = ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault);
    renderer->SetMaterialCount(2);
    renderer->SetMaterialInstanceIDAt(0, first->GetInstanceID());
    renderer->SetMaterialInstanceIDAt(1, second->GetInstanceID());
    const int32_t shine = FastPropertyName::IndexOf("_Shine");
    MaterialFloats()[second->GetInstanceID()][shine] = 0.75f;

    GenericBinding binding;
    ASSERT_TRUE(property.GenerateBinding("material._Shine", false, binding));
    BoundCurve bound;
    bound.targetObject = renderer;
    EXPECT_EQ(property.BindValue(*renderer, binding, bound), 100002);
    // The property index sits in the low 28 bits of boundIndex. The cast to unsigned comes first
    // because the flag bits above can make the value negative.
    EXPECT_EQ(uint32_t(bound.boundIndex) & 0x0FFFFFFFu, uint32_t(shine));
    EXPECT_EQ(property.GetFloatValue(bound), 0.75f) << "only the second material holds it";

    // The write goes to the renderer's own properties, which are consulted before the materials.
    // The next read therefore gives 0.25 while the second material keeps 0.75.
    property.SetFloatValue(bound, 0.25f);
    EXPECT_EQ(property.GetFloatValue(bound), 0.25f) << "written into the renderer's own properties";
    EXPECT_EQ(MaterialFloats()[second->GetInstanceID()][shine], 0.75f) << "the material is untouched";

    GenericBinding unknownBinding;
    // Parsing looks only at the path, so a name that no material has is still accepted. Reading it
    // falls through the custom properties and both materials to 0.
    ASSERT_TRUE(property.GenerateBinding("material._Nowhere.x", false, unknownBinding));
    BoundCurve unknown;
    unknown.targetObject = renderer;
    property.BindValue(*renderer, unknownBinding, unknown);
    EXPECT_EQ(property.GetFloatValue(unknown), 0.0f);
}

TEST_F(RendererBindingTest, EmissionBlueUpdatesRealtimeLightingOnlyForRealtimeLitRenderers)
{
    SpriteRenderer* renderer = NewSpriteRenderer(nullptr);
    GenericBinding binding;
    ASSERT_TRUE(property.GenerateBinding("material._EmissionColor.b", false, binding));
    BoundCurve bound;
    bound.targetObject = renderer;
    property.BindValue(*renderer, binding, bound);
    // The value must be stored even when no lighting update follows, which the read after the
    // count confirms.
    property.SetFloatValue(bound, 0.5f);
    EXPECT_EQ(g_EmissionUpdates, 0) << "dynamic lightmap index 65535: no realtime lighting";
    EXPECT_EQ(property.GetFloatValue(bound), 0.5f);
    renderer->SetDynamicLightmapIndex(3);
    property.SetFloatValue(bound, 0.6f);
    EXPECT_EQ(g_EmissionUpdates, 1);
    GenericBinding red;
    // The renderer still has lightmap index 3, so the unchanged count comes from the component
    // alone. An animated colour writes several components, and reacting to each would repeat the
    // update.
    ASSERT_TRUE(property.GenerateBinding("material._EmissionColor.r", false, red));
    BoundCurve redBound;
    redBound.targetObject = renderer;
    property.BindValue(*renderer, red, redBound);
    property.SetFloatValue(redBound, 0.6f);
    EXPECT_EQ(g_EmissionUpdates, 1) << "once per colour, after blue";
}

TEST_F(RendererBindingTest, TheSpriteBindingSwapsTheRenderersSprite)
{
    const IAnimationBinding& binding = GetSpriteRendererSpriteBinding();
    GenericBinding generic;
    // Sprites are object references, so a float curve is refused, and the property name must match
    // in full: "m_Sprites" fails.
    EXPECT_FALSE(binding.GenerateBinding("m_Sprite", false, generic));
    EXPECT_FALSE(binding.GenerateBinding("m_Sprites", true, generic));
    ASSERT_TRUE(binding.GenerateBinding("m_Sprite", true, generic));
    SpriteRenderer* renderer = NewSpriteRenderer(nullptr);
    Sprite* sprite = NewSprite();
    BoundCurve bound;
    bound.targetObject = renderer;
    // Binding returns the class of object the curve expects. Values then travel as instance IDs in
    // both directions, not as pointers.
    EXPECT_EQ(binding.BindValue(*renderer, generic, bound), int(kClassSprite));
    binding.SetObjectValue(bound, sprite->GetInstanceID());
    EXPECT_EQ(renderer->GetSpriteID(), sprite->GetInstanceID());
    EXPECT_EQ(binding.GetObjectValue(bound), sprite->GetInstanceID());
}
