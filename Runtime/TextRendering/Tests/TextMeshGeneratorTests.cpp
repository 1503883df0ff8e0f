// Cached text meshes on a fixed-metric font made in code (glyphs 10 wide,
// size 20, line spacing 20): matching, purging and the cursor queries.
#include <string>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

using namespace TextRenderingPrivate;

// Exercises the generator cache end to end on a font whose layout can be worked out by hand: n
// glyphs are 10 n wide and a line is 20 high. The fixture builds that font and a time manager for
// each test, and Get turns a short request into a full one with fixed settings, so two calls
// differ only in what a test passes. The cache is shared, global state, which is why tests count
// its entries and TearDown empties it. The text mesh tests further down reuse the same font and
// follow a generator's mesh into the component's own mesh and on to the renderer.
class TextMeshGeneratorTest : public FontTest
{
protected:
    // Class callbacks are registered before InitializeAllClasses, and objects are created only
    // after it. The time manager goes into its context slot before any generator is requested,
    // because the purge test measures age in its frames.
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        SetFontLookupTable({});
        RegisterTexturesClassCallbacks();
        RegisterFontClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterTimeManagerClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
        RegisterTextMeshClassCallbacks();
        InitializeAllClasses();
        m_Time = New<TimeManager>();
        SetManagerInContext(kTimeManagerSlot, m_Time);
        m_Font = New<Font>();
        m_Font->SetFontSize(20);
        m_Font->SetLineSpacing(20.0f);
        m_Font->SetAscent(15.0f);
        // The range runs from 'A' to 'z' without a gap, so the few punctuation codes between 'Z'
        // and 'a' get the same box too. Each box starts at 15, the ascent, and has height -20, so
        // it reaches down 20 and fills the line exactly.
        for (int code = 'A'; code <= 'z'; ++code)
            m_Font->AddCharacterInfo(Rectf(0.0f, 0.0f, 0.1f, 0.1f), Rectf(0.0f, 15.0f, 10.0f, -20.0f), uint32_t(code),
                                     false, 0, 0, 10.0f);
        m_Font->AddCharacterInfo(Rectf(0, 0, 0, 0), Rectf(0, 0, 0, 0), ' ', false, 0, 0, 5.0f);
    }
    // Cached generators go first, while the font and the object system are still there. The
    // context slot is then cleared so that it keeps no pointer to this test's time manager.
    void TearDown() override
    {
        DestroyAllCachedGenerators();
        SetManagerInContext(kTimeManagerSlot, nullptr);
        FontTest::TearDown();
    }

    // The settings fixed here must stay the same for all callers, since a match depends on them.
    // The 0 after the colour and the last 0 are the size and style overrides, both unset.
    TextMeshGenerator* Get(const char* text, int anchor = 0, int alignment = 0,
                           ColorRGBA32 colour = ColorRGBA32(255, 255, 255, 255))
    {
        return TextMeshGenerator::Get(UTF16String(text), m_Font, anchor, alignment, false, true, colour, 0, 0.0f, 4.0f,
                                      1.0f, 1.0f, 0);
    }
    // Moves forward only: a frame at or below the current count does nothing. Time itself stands
    // still, as each update passes 0.0, so just the frame count changes.
    void AdvanceTo(int frame)
    {
        while (m_Time->GetFrameCount() < frame)
            m_Time->Update(0.0);
    }

    TimeManager* m_Time = nullptr;
    Font* m_Font = nullptr;
};

TEST_F(TextMeshGeneratorTest, RequestsMatchOnEverySetting)
{
    TextMeshGenerator* first = Get("ab", 0, 0, ColorRGBA32(1, 2, 3, 4));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Get("ab", 0, 0, ColorRGBA32(1, 2, 3, 4)), first);
    // Only the last colour component changes, 4 to 5, so a comparison that left out alpha would
    // wrongly return the first generator.
    EXPECT_NE(Get("ab", 0, 0, ColorRGBA32(1, 2, 3, 5)), first); // alpha alone differs
    // Three requests have been made but the second one matched, which leaves two entries.
    EXPECT_EQ(GetCachedGeneratorCount(), 2u);
    EXPECT_NE(Get("abc", 0, 0, ColorRGBA32(1, 2, 3, 4)), first);
    // Anchor 9 takes the first generator of the same text whatever its anchor.
    TextMeshGenerator* right = Get("xy", 5, 2);
    // The request passes alignment 0 while the stored generator has 2, and it still matches.
    EXPECT_EQ(Get("xy", 9, 0), right);
    // Alignment 3 follows the anchor's column: anchor 5 aligns right.
    EXPECT_EQ(Get("xy", 5, 3), right);
    // The column is the anchor modulo 3: 5 % 3 = 2, which is the alignment the generator was
    // stored with.
    EXPECT_EQ(right->GetAlignment(), 2);
    // A new request with anchor 9 is stored as anchor 0.
    TextMeshGenerator* fresh = Get("zz", 9, 0);
    EXPECT_EQ(fresh->GetAnchor(), 0);
}

TEST_F(TextMeshGeneratorTest, MeshHoldsTheGlyphQuadsAndBounds)
{
    TextMeshGenerator* g = Get("ab");
    Mesh* mesh = g->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Two characters give 4 * (2 + 1) = 12 vertices, one quad more than there are glyphs.
    EXPECT_EQ(mesh->GetVertexCount(), 12u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetIndexCount(), 12u);
    EXPECT_EQ(mesh->GetHideFlags(), 61);
    EXPECT_EQ(g->GetBounds(), Rectf(0, 0, 20, 20));
    // The mesh keeps centre and half size where the generator keeps a rectangle: 20 by 20 from the
    // origin becomes centre 10 and extent 10.
    EXPECT_EQ(mesh->GetBounds().m_Center.x, 10.0f);
    EXPECT_EQ(mesh->GetBounds().m_Extent.y, 10.0f);
    // There is one cursor position before each character and one after the last, so "ab" has
    // three, and the last stands at 2 * 10 = 20.
    ASSERT_EQ(g->GetCursorPositions().size(), 3u);
    EXPECT_EQ(g->GetCursorPositions()[2].x, 20.0f);
}

TEST_F(TextMeshGeneratorTest, UnusedGeneratorsArePurgedAfterFiveFrames)
{
    AdvanceTo(10);
    TextMeshGenerator* g = Get("ab");
    // The ID is kept instead of the pointer, because the mesh is gone by the time it is looked up
    // again.
    const InstanceID mesh = g->GetMesh()->GetInstanceID();
    // The generator was last requested in frame 10. Ages 1 to 5 survive, and the repeated purging
    // must not itself count as use, or the generator would never age.
    for (int frame = 11; frame <= 15; ++frame)
    {
        AdvanceTo(frame);
        PurgeUnusedGenerators();
        EXPECT_EQ(GetCachedGeneratorCount(), 1u) << frame;
    }
    // Frame 16 makes the age 6, the first one past the limit. The generator's mesh has to go with
    // it.
    AdvanceTo(16);
    PurgeUnusedGenerators();
    EXPECT_EQ(GetCachedGeneratorCount(), 0u);
    EXPECT_EQ(FindObjectInMap(mesh), nullptr);
}

TEST_F(TextMeshGeneratorTest, CursorQueries)
{
    TextMeshGenerator* g = Get("abcde");
    const Rectf rect(100, 50, 200, 100);
    // Upper left: the text starts at the rectangle's corner.
    EXPECT_EQ(TextMeshGenerator::GetCursorPosition(*g, rect, 100).x, 150.0f);
    EXPECT_EQ(TextMeshGenerator::GetCursorPosition(*g, rect, -3).x, 100.0f);
    EXPECT_EQ(TextMeshGenerator::GetCursorPosition(*g, rect, 2).y, 50.0f);

    // The newline takes an index of its own: a 0, newline 2, c 3, d 4, and 5 is the end. The
    // second line covers y 70 to 90 in the rectangle.
    TextMeshGenerator* lines = Get("ab\ncd");
    struct Case
    {
        Vector2f point;
        int index;
    };
    // The nearer side of a glyph decides. At x 116 the point is 16 into the line, past the middle
    // of "b" at 15, so the cursor goes after it; at 112 it is 12 in, before the middle of "d", so
    // the cursor stays in front of it.
    const Case cases[] = {
        {Vector2f(103, 55), 0},  // on the first letter
        {Vector2f(116, 55), 2},  // right half of "b": the cursor after it
        {Vector2f(98, 75), 3},   // a little left of the second line's first letter
        {Vector2f(112, 75), 4},
        {Vector2f(103, 400), 5}, // far below the last line: the end of the text
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(TextMeshGenerator::GetCursorIndexAtPosition(*lines, rect, c.point), c.index);
    }
}

// Vertically the free height is shared out: anchor 4 gives 20 + (101 - 20) / 2 = 60.5, which
// rounds to 61, and anchor 8 gives 20 + 81 = 101. Horizontally the text's width is not subtracted:
// anchor 4 gives 10 + 100 = 110, the middle of the rectangle, and anchor 8 its right edge, 210.
TEST_F(TextMeshGeneratorTest, PlacementFollowsTheAnchor)
{
    struct Case
    {
        int anchor;
        Vector2f placement;
    };
    // Text height 20 in a 200 x 101 rectangle at (10, 20); snapping rounds.
    const Case cases[] = {{0, Vector2f(10, 20)}, {4, Vector2f(110, 61)}, {8, Vector2f(210, 101)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        const Vector2f p = GetTextPlacement(*Get("ab", c.anchor, 0), Rectf(10, 20, 200, 101));
        EXPECT_EQ(p.x, c.placement.x);
        EXPECT_EQ(p.y, c.placement.y);
    }
}

TEST_F(TextMeshGeneratorTest, OverridesOnAFontThatIsNotDynamicWarnOncePerNewGenerator)
{
    LogCapture log;
    const char* warning = "Font size and style overrides are only supported for dynamic fonts.";
    // Asks for size 30 and style 1 on a font that was never made dynamic.
    TextMeshGenerator* g = TextMeshGenerator::Get(UTF16String("ab"), m_Font, 0, 0, false, true,
                                                  ColorRGBA32(255, 255, 255, 255), 30, 0.0f, 4.0f, 1.0f, 1.0f, 1);
    EXPECT_EQ(log.CountMessage(warning), 1u);
    // The override is dropped, not stored. The repeated request below still says 30 and matches,
    // so the match cannot rest on the raw size asked for.
    EXPECT_EQ(g->GetSize(), 0);
    // The same request matches the stored generator without a new warning.
    EXPECT_EQ(TextMeshGenerator::Get(UTF16String("ab"), m_Font, 0, 0, false, true, ColorRGBA32(255, 255, 255, 255),
                                     30, 0.0f, 4.0f, 1.0f, 1.0f, 1),
              g);
    EXPECT_EQ(log.CountMessage(warning), 1u);
}

TEST_F(TextMeshGeneratorTest, ModuleServesGeneratorsAndClearsThemOnItsEvents)
{
    CreateTextRenderingModule();
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    ASSERT_NE(module, nullptr);
    TextMeshGenerator* g = module->GetGenerator(UTF16String("ab"), m_Font, 0, 0, false, true,
                                                ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0);
    ASSERT_NE(g, nullptr);
    // The rectangle starts at x 5, so index 2 stands at 5 + 20 = 25. The point at 27 lies beyond
    // the last glyph and gives the end index, 2.
    EXPECT_EQ(module->GetCursorPosition(*g, Rectf(5, 0, 100, 100), 2).x, 25.0f);
    EXPECT_EQ(module->GetCursorIndexAtPosition(*g, Rectf(5, 0, 100, 100), Vector2f(27, 5)), 2);
    module->ClearGeneratorCache();
    EXPECT_EQ(GetCachedGeneratorCount(), 0u);
    // The cache is filled again before each way of clearing it, since a count of 0 would otherwise
    // prove nothing. From the first clear on, g must not be used.
    Get("ab");
    GetGlobalEventCallbacks().didLoadScene.Invoke();
    EXPECT_EQ(GetCachedGeneratorCount(), 0u);
    Get("ab");
    DestroyTextRenderingModule();
    EXPECT_EQ(GetCachedGeneratorCount(), 0u);
    EXPECT_EQ(GetTextRenderingModule(), nullptr);
}

// Text meshes: the generator's mesh scaled by character size x pixel scale
// (0.1), flipped to y-up, placed by anchor and alignment, offset in z, and
// handed to the game object's mesh renderer.
// Generator meshes and a text mesh's own mesh take dynamic device buffers;
// their colours are flagged for the device's byte order exactly when the
// graphics capabilities ask for it.
TEST_F(TextMeshGeneratorTest, TextMeshesAreDynamicAndFollowTheDevicesColourOrder)
{
    for (bool deviceOrder : {false, true})
    {
        SCOPED_TRACE(deviceOrder ? "device order" : "plain order");
        // Both passes ask for the same text, so a generator left from the first would be matched
        // in the second, with a mesh built for the other colour order.
        DestroyAllCachedGenerators();
        // Set before anything is requested, because the flag takes effect when a mesh is built.
        GetGraphicsCapabilities().vertexColorsInDeviceOrder = deviceOrder;
        TextMeshGenerator* g = Get("ab");
        ASSERT_NE(g->GetMesh(), nullptr);
        const uint8_t bits = g->GetMesh()->GetStateBits();
        EXPECT_NE(bits & kMeshDynamic, 0);
        EXPECT_EQ((bits & kMeshVertexColorConversion) != 0, deviceOrder);

        GameObject* gameObject = CreateGameObject("Sign", "Transform", "MeshRenderer", nullptr);
        TextMesh* textMesh = static_cast<TextMesh*>(AddComponentByClassName(*gameObject, "TextMesh"));
        textMesh->SetText("ab");
        textMesh->SetFont(m_Font);
        textMesh->ApplyToMesh();
        ASSERT_NE(textMesh->GetMesh(), nullptr);
        const uint8_t own = textMesh->GetMesh()->GetStateBits();
        EXPECT_NE(own & kMeshDynamic, 0);
        EXPECT_EQ((own & kMeshVertexColorConversion) != 0, deviceOrder);
    }
    // The capabilities outlive the test, so the flag is put back for the tests that follow.
    GetGraphicsCapabilities().vertexColorsInDeviceOrder = false;
}

class TextMeshTest : public TextMeshGeneratorTest
{
protected:
    // Character size 2 times the pixel scale 0.1 gives 0.2, so a 10 x 20 glyph becomes 2 x 4
    // units. Nothing is built here: callers set anchor and alignment first and then call
    // ApplyToMesh.
    TextMesh* MakeTextMesh(const char* text)
    {
        GameObject* gameObject = CreateGameObject("Sign", "Transform", "MeshRenderer", nullptr);
        TextMesh* textMesh = static_cast<TextMesh*>(AddComponentByClassName(*gameObject, "TextMesh"));
        textMesh->SetText(text);
        textMesh->SetFont(m_Font);
        textMesh->SetCharacterSize(2.0f);
        textMesh->SetOffsetZ(3.0f);
        return textMesh;
    }
    // Measures the vertices themselves, so that the bounds stored in the mesh can be checked
    // against something independent. The spare quad is included and must therefore lie within the
    // glyphs' box.
    static AABB BoundsOfVertices(const Mesh& mesh)
    {
        std::vector<Vector3f> vertices(mesh.GetVertexCount());
        mesh.GetVertices(vertices.data());
        MinMaxAABB box;
        box.Init();
        for (const Vector3f& v : vertices)
            box.Encapsulate(v);
        return box.ToAABB();
    }
};

TEST_F(TextMeshTest, MeshIsTheGeneratorsScaledFlippedAndPlaced)
{
    struct Case
    {
        int anchor, alignment;
        Vector3f centre; // of the two 10 x 20 glyphs of "ab" at scale 0.2
    };
    // "ab" is 4 x 4 units at this scale. Hanging from the upper left it covers x 0 to 4 and y 0 to
    // -4, hence the centre (2, -2); the other rows shift that box by half or all of its width or
    // height.
    const Case cases[] = {
        {0, 0, Vector3f(2.0f, -2.0f, 3.0f)},  // upper left: hangs below and right of the origin
        {4, 0, Vector3f(0.0f, 0.0f, 3.0f)},   // middle centre: centred on the origin
        {2, 2, Vector3f(-2.0f, -2.0f, 3.0f)}, // upper right, aligned right: ends at the origin
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "anchor " << c.anchor << " alignment " << c.alignment);
        TextMesh* textMesh = MakeTextMesh("ab");
        textMesh->SetAnchor(c.anchor);
        textMesh->SetAlignment(c.alignment);
        textMesh->ApplyToMesh();
        Mesh* mesh = textMesh->GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetVertexCount(), 12u);
        const AABB vertices = BoundsOfVertices(*mesh);
        EXPECT_NEAR(vertices.m_Center.x, c.centre.x, 1e-5f);
        EXPECT_NEAR(vertices.m_Center.y, c.centre.y, 1e-5f);
        EXPECT_NEAR(vertices.m_Center.z, c.centre.z, 1e-5f);
        EXPECT_NEAR(vertices.m_Extent.x, 2.0f, 1e-5f);
        EXPECT_NEAR(vertices.m_Extent.y, 2.0f, 1e-5f);
        // The stored bounds are the generator's transformed the same way.
        EXPECT_NEAR(mesh->GetBounds().m_Center.x, c.centre.x, 1e-5f);
        EXPECT_NEAR(mesh->GetBounds().m_Center.y, c.centre.y, 1e-5f);
        EXPECT_NEAR(mesh->GetBounds().m_Extent.y, 2.0f, 1e-5f);
        MeshRenderer* renderer =
            static_cast<MeshRenderer*>(textMesh->GetGameObject().FindComponentExactClassID(kClassMeshRenderer));
        EXPECT_EQ(renderer->GetSharedMeshID(), mesh->GetInstanceID());
    }
}

TEST_F(TextMeshTest, RefreshingAllTextRebuildsEveryTextMeshAndDestroyingOneFreesItsMesh)
{
    TextMesh* textMesh = MakeTextMesh("ab");
    textMesh->ApplyToMesh();
    Mesh* mesh = textMesh->GetMesh();
    ASSERT_NE(mesh, nullptr);
    textMesh->SetText("abcd");
    RefreshAllText(); // what a font rebuild runs
    EXPECT_EQ(textMesh->GetMesh(), mesh) << "the own mesh is refilled, not replaced";
    // Four characters make 4 * (4 + 1) = 20 vertices, up from 12, in the same mesh object.
    EXPECT_EQ(mesh->GetVertexCount(), 20u);
    const InstanceID meshID = mesh->GetInstanceID();
    DestroySingleObject(textMesh);
    EXPECT_EQ(FindObjectInMap(meshID), nullptr);
}

TEST_F(TextMeshTest, WithoutAnyFontTheOwnMeshStaysEmpty)
{
    // No font set and no built-in resource in this process.
    TextMesh* orphan = MakeTextMesh("ab");
    // MakeTextMesh has already set the test font, so it has to be taken away again.
    orphan->SetFont(nullptr);
    orphan->ApplyToMesh();
    // The mesh is still created, just without vertices, and no generator enters the cache for a
    // text that has no font.
    ASSERT_NE(orphan->GetMesh(), nullptr);
    EXPECT_EQ(orphan->GetMesh()->GetVertexCount(), 0u);
    EXPECT_EQ(GetCachedGeneratorCount(), 0u);
}
