/*
 * Checks the setters of a canvas renderer: which calls are refused, which mark the renderer dirty,
 * and what the next Batch writes to its entry. The fixture starts each renderer test with one quad
 * renderer already batched, so its dirty bits are zero and those read later come from the test's
 * own calls. A typical test sets a value, reads the bits, calls Batch to clear them and reads
 * entry 0 of the canvas. A second fixture covers the shared default material, with and without its
 * shader registered in the script mapper.
 */
#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/UI/DefaultUIMaterial.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

namespace
{
// One message serves the main and the pop material setters, so the counts in the index test add up
// over both.
const char* const kIndexError = "Failed setting material. Index is out of bounds.";

class CanvasRendererTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        m_Canvas = MakeCanvas("Root");
        m_Renderer = MakeRenderer("Image", ObjectOf(m_Canvas));
        Batch();
        // The tests compare the dirty bits for exact values, so bits left over from making the
        // renderer would spoil them.
        ASSERT_EQ(0, m_Renderer->GetDirtyBits());
    }
    Material* MakeUIMaterial() { return MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr))); }

    UI::Canvas* m_Canvas = nullptr;
    UI::CanvasRenderer* m_Renderer = nullptr;
};

// Valid indices run from 0 to one below the count. With a count of 2, index 2 is the first one
// refused.
TEST_F(CanvasRendererTest, MaterialIndexOutsideTheCountIsRefused)
{
    Material* first = MakeUIMaterial();
    Material* second = MakeUIMaterial();
    m_Renderer->SetMaterialCount(2);
    m_Renderer->SetMaterial(first, 0);
    Batch();
    for (int index : {2, 3, -1, -100})
    {
        // A new capture in each pass starts the count from zero, so it reads 1 after the main
        // setter and 2 after the pop setter.
        LogCapture capture;
        m_Renderer->SetMaterial(second, index);
        EXPECT_EQ(1u, capture.CountMessage(kIndexError)) << "index " << index;
        // The pop slots have a count of their own, which is still 0 here, so raising the main
        // count to 2 does not make room for a pop material.
        m_Renderer->SetPopMaterial(second, index);
        EXPECT_EQ(2u, capture.CountMessage(kIndexError)) << "pop index " << index;
    }
    // The refused calls leave both slots alone: the first keeps its material, and the second,
    // never set, reads 0.
    EXPECT_EQ(first->GetInstanceID(), m_Renderer->GetMaterialID(0));
    EXPECT_EQ(0, m_Renderer->GetMaterialID(1));
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
}

// A negative count is logged and dropped, not clamped to zero: the main count stays at 3 and the
// bits stay clear.
TEST_F(CanvasRendererTest, NegativeMaterialCountIsRefused)
{
    m_Renderer->SetMaterialCount(3);
    Batch();
    LogCapture capture;
    m_Renderer->SetMaterialCount(-1);
    m_Renderer->SetPopMaterialCount(-5);
    EXPECT_EQ(2u, capture.GetCount());
    EXPECT_EQ(3, m_Renderer->GetMaterialCount());
    EXPECT_EQ(0, m_Renderer->GetPopMaterialCount());
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
}

// A setter given the value already held leaves the bits at zero and does not report the canvas to
// the manager; the colour setter is the exception.
TEST_F(CanvasRendererTest, SettersMarkOnlyRealChanges)
{
    Material* material = MakeUIMaterial();
    m_Renderer->SetMaterial(material, 0);
    // The masks in this test share 0x800 and differ in their other bits. Comparing the whole value
    // also catches a setter that marks more than it should.
    EXPECT_EQ(0x808, m_Renderer->GetDirtyBits());
    EXPECT_EQ(1u, m_Manager.DirtyCount(m_Canvas));
    Batch();
    m_Renderer->SetMaterial(material, 0);
    // The renderer was made with one submesh and so with one material slot, which makes a count of
    // 1 no change.
    m_Renderer->SetMaterialCount(1);
    m_Renderer->SetCull(false);
    m_Renderer->DisableRectClipping();
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
    EXPECT_EQ(0u, m_Manager.DirtyCount(m_Canvas));

    // The colour marks even when unchanged.
    m_Renderer->SetColor(m_Renderer->GetColor());
    EXPECT_EQ(0x840, m_Renderer->GetDirtyBits());
    Batch();
    m_Renderer->EnableRectClipping(Rectf(1, 2, 3, 4));
    EXPECT_EQ(0x810, m_Renderer->GetDirtyBits());
    Batch();
    m_Renderer->EnableRectClipping(Rectf(1, 2, 3, 4));
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
    m_Renderer->SetCull(true);
    EXPECT_EQ(0xa00, m_Renderer->GetDirtyBits());
}

// The texture is compared by its ID, so making its contents anew at another size does not count as
// a change.
TEST_F(CanvasRendererTest, SameTextureTwiceMarksNothing)
{
    Texture2D* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    m_Renderer->SetTexture(texture);
    EXPECT_EQ(0x808, m_Renderer->GetDirtyBits());
    EXPECT_EQ(texture->GetTextureID(), m_Renderer->GetTextureID());
    Batch();
    m_Renderer->SetTexture(texture);
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
    // Another size, same ID: still nothing to redo.
    ASSERT_TRUE(texture->InitTexture(8, 2, kTexFormatRGBA32, 0));
    m_Renderer->SetTexture(texture);
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());

    Texture2D* alpha = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(alpha->InitTexture(4, 4, kTexFormatAlpha8, 0));
    m_Renderer->SetTexture(alpha);
    Batch();
    const UI::CanvasRenderEntry& entry = m_Canvas->GetRenderData().GetEntries()[0];
    // The format and size reach the entry through the sync: an Alpha8 texture sets the flag, and
    // the 4x4 size shows up in textureInfo.
    EXPECT_TRUE(entry.alphaTexture);
    EXPECT_EQ(alpha->GetTextureID(), entry.texture);
    EXPECT_EQ(4.0f, entry.textureInfo[2]);
}

// Submeshes beyond the eighth are dropped with one message, and the ones kept are still drawn.
TEST_F(CanvasRendererTest, MeshWithMoreThanEightSubmeshesKeepsEight)
{
    LogCapture capture;
    m_Renderer->SetMesh(MakeQuadMesh(9));
    EXPECT_EQ(1u, capture.CountMessage("Mesh has more than the 8 submeshes. Extra submeshes will be ignored."));
    // The mask makes this a test that these bits are present; other bits may be set as well.
    EXPECT_EQ(0x825, m_Renderer->GetDirtyBits() & 0x825);
    // Nine material slots are provided, so it is the submesh limit and not the material count that
    // holds the instructions at eight.
    m_Renderer->SetMaterialCount(9);
    Batch();
    const UI::CanvasRenderEntry& entry = m_Canvas->GetRenderData().GetEntries()[0];
    EXPECT_EQ(8, entry.instructionCount);
    // Each submesh adds 4 vertices and 6 indices, so eight of them give 32 and 48; a ninth would
    // give 36 and 54.
    EXPECT_EQ(8 * 4, m_Renderer->GetVertexContribution());
    EXPECT_EQ(8 * 6, m_Renderer->GetIndexContribution());
    EXPECT_EQ(8 * 6, m_Canvas->GetRenderData().indexTotal);
}

// The moved state outlasts unrelated changes such as a new colour and is reset by batching, not by
// reading it.
TEST_F(CanvasRendererTest, HasMovedHoldsUntilTheNextBatching)
{
    EXPECT_FALSE(m_Renderer->HasMoved());
    RectOf(ObjectOf(m_Renderer))->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_Renderer->HasMoved());
    m_Renderer->SetColor(ColorRGBAf(1, 0, 0, 1));
    EXPECT_TRUE(m_Renderer->HasMoved());
    Batch();
    EXPECT_FALSE(m_Renderer->HasMoved());
    const UI::CanvasRenderEntry& entry = m_Canvas->GetRenderData().GetEntries()[0];
    EXPECT_NEAR(5.0f, entry.canvasBounds.m_Min.x, 1e-4f);
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 1), entry.color);
}

// Clear resets colour, mesh, materials and texture but does not detach the renderer: after the
// next Batch its entry is still there, with no mesh, no instructions and nothing added to the
// totals.
TEST_F(CanvasRendererTest, ClearLeavesAPlainWhiteRenderer)
{
    Texture2D* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    m_Renderer->SetTexture(texture);
    m_Renderer->SetMaterial(MakeUIMaterial(), 0);
    m_Renderer->SetColor(ColorRGBAf(0, 0, 1, 0.5f));
    Batch();
    m_Renderer->Clear();
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), m_Renderer->GetColor());
    EXPECT_EQ(nullptr, m_Renderer->GetMeshData());
    EXPECT_EQ(0, m_Renderer->GetMaterialCount());
    EXPECT_EQ(0u, m_Renderer->GetTextureID());
    Batch();
    const UI::CanvasRenderEntry& entry = m_Canvas->GetRenderData().GetEntries()[0];
    EXPECT_EQ(nullptr, entry.meshData);
    EXPECT_EQ(0, entry.instructionCount);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), entry.color);
    EXPECT_EQ(0, m_Canvas->GetRenderData().vertexTotal);
}

// The group sits on the renderer's own object. Alpha is clamped first and then compared with the
// stored value, and renderers are told when the two differ.
TEST_F(CanvasRendererTest, GroupAlphaClampsAndAnnouncesOnlyChanges)
{
    GameObject* groupObject = ObjectOf(m_Renderer);
    AddComponentByClassName(*groupObject, "CanvasGroup");
    UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(groupObject->FindComponentExactClassID(kClassCanvasGroup));
    // Clears what adding the group may have marked, so that the next check sees the alpha change
    // alone.
    Batch();
    group->SetAlpha(0.25f);
    EXPECT_EQ(0x880, m_Renderer->GetDirtyBits());
    Batch();
    EXPECT_FLOAT_EQ(0.25f, m_Canvas->GetRenderData().GetEntries()[0].inheritedAlpha);
    // 1.5 is stored as 1, which is why setting 1 afterwards counts as no change.
    group->SetAlpha(1.5f);
    EXPECT_EQ(1.0f, group->GetAlpha());
    Batch();
    // The stored value again: nothing is announced.
    group->SetAlpha(1.0f);
    EXPECT_EQ(0, m_Renderer->GetDirtyBits());
    group->SetAlpha(0.25f);
    Batch();
    EXPECT_FLOAT_EQ(0.25f, m_Canvas->GetRenderData().GetEntries()[0].inheritedAlpha);
}

class DefaultUIMaterialTest : public CanvasTest
{
protected:
    void TearDown() override
    {
        // The mapper is one of the objects the base tear-down destroys, so the slot is emptied
        // first and is not left pointing at a dead object.
        SetManagerInContext(kScriptMapperSlot, nullptr);
        CanvasTest::TearDown();
    }
};

// The shader is found through the script mapper under the name "UI/Default", so the mapper has to
// be in its slot before the first call. The second call returns the same material.
TEST_F(DefaultUIMaterialTest, MadeOnceFromTheUIShader)
{
    Shader* shader = MakeShader("Shader \"UI/Default\" { SubShader { " + TestPassSource(nullptr) + "} }", "UI/Default");
    ScriptMapper* mapper = static_cast<ScriptMapper*>(ProduceObject(kClassScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    mapper->AddShader(shader, "UI/Default");
    SetManagerInContext(kScriptMapperSlot, mapper);

    Material* first = UI::GetDefaultUIMaterial();
    Material* second = UI::GetDefaultUIMaterial();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_STREQ("Default UI Material", first->GetName());
    EXPECT_EQ(shader->GetInstanceID(), first->GetShaderInstanceID());
    EXPECT_EQ(61, first->GetHideFlags());
}

// With no mapper registered the call still returns a material, built on the error shader, so the
// result is not null.
TEST_F(DefaultUIMaterialTest, WithoutTheUIShaderUsesTheErrorShader)
{
    LogCapture capture; // the missing built-in copy is reported
    Material* material = UI::GetDefaultUIMaterial();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(GetErrorShader()->GetInstanceID(), material->GetShaderInstanceID());
}
}
