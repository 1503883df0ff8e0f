// The sprite renderer on the recording device: single draws with flips,
// vertex layouts by pass channels and colours, batched draws split into
// jobs and draws, the custom properties and the external-alpha keyword.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Meshes/SpriteBatch.h"
#include "Runtime/Meshes/Tests/SpriteTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Draws sprite renderers into a recording device and reads back the vertices, indices and draw
// counts it kept. A lone sprite goes through Render; a run is queued as render nodes and drawn by
// its first renderer through RenderMultiple, with worker jobs filling the buffers when a job queue
// exists. DrawnVertex and DrawnIndex look at the latest draw, while DrawIndexCount takes the
// number of a draw. Material keywords and the colour space come in through global service hooks,
// which must be put back after use. Sprite reference counts must return to 1 once a run is
// finished.
constexpr uint32_t kPos = 1u << 0, kNormal = 1u << 1, kColor = 1u << 2, kUV = 1u << 3, kTangent = 1u << 7;

// The keyword hook is a plain function pointer that carries no context, so its results land in
// this static map, keyed by material. It outlives a test, which is why SetUp clears it.
std::map<InstanceID, bool>& KeywordState()
{
    static std::map<InstanceID, bool> state;
    return state;
}
// Keeps the last value set per material and ignores other keywords.
void RecordKeyword(InstanceID material, const char* keyword, bool enable)
{
    if (std::string(keyword) == "ETC1_EXTERNAL_ALPHA")
        KeywordState()[material] = enable;
}

int LinearSpace()
{
    return 1;
}

class SpriteRendererTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        KeywordState().clear();
        GetSpriteRendererMaterialServices().setKeyword = &RecordKeyword;
    }
    void AfterObjectsDeleted() override
    {
        // Assigning a default-constructed object drops the recording hook, so it does not stay
        // installed for tests that use another fixture.
        GetSpriteRendererMaterialServices() = SpriteRendererMaterialServices{};
        SpriteSceneTest::AfterObjectsDeleted();
    }

    // Every renderer's node in one queue, drawn as one run.
    void DrawRun(const std::vector<SpriteRenderer*>& renderers, uint32_t passChannels)
    {
        RenderNodeQueue queue;
        std::vector<uint32_t> indices;
        for (SpriteRenderer* renderer : renderers)
            indices.push_back(uint32_t(renderer->AddAsRenderNode(queue, -1, -1, 0)));
        // The first renderer draws for the whole run; the others contribute only through their
        // nodes. The queue is cleaned up after the draw because the nodes are read during it.
        renderers[0]->RenderMultiple(queue, indices.data(), int(indices.size()), PassChannels(passChannels));
        queue.Cleanup();
    }
    int CountDraws() const { return device.DrawCount(); }
};
} // namespace

TEST_F(SpriteRendererTest, ChannelMaskAndVertexSizeAgree)
{
    struct Case
    {
        uint32_t requested, mask, size;
    };
    // Position, colour and UV are in the mask whether requested or not. A tangent survives only
    // together with a normal: kPos | kTangent falls back to the 24-byte layout, while kNormal |
    // kTangent gives 52.
    for (const Case& c : {Case{kPos, kPos | kColor | kUV, 24}, Case{kPos | kNormal, kPos | kNormal | kColor | kUV, 36},
                          Case{kNormal | kTangent, kPos | kNormal | kColor | kUV | kTangent, 52},
                          Case{kPos | kTangent, kPos | kColor | kUV, 24}})
    {
        EXPECT_EQ(GetSpriteChannelMask(c.requested), c.mask) << c.requested;
        EXPECT_EQ(SpriteBatchVertexSize(GetSpriteChannelMask(c.requested)), c.size) << c.requested;
    }
}

TEST_F(SpriteRendererTest, AloneTheSpriteStaysInLocalSpaceWithItsFlips)
{
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite(), Vector3f(5, 0, 0));
    renderer->SetFlipX(true);
    renderer->Render(0, PassChannels(kPos | kUV));
    ASSERT_EQ(CountDraws(), 1);
    EXPECT_EQ(device.LastStride(), 24u);
    // The range over all four corners is compared, so the check does not depend on which corner
    // comes first after the flip.
    float low = 1e9f, high = -1e9f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        low = std::min(low, ReadPosition(device.DrawnVertex(i)).x);
        high = std::max(high, ReadPosition(device.DrawnVertex(i)).x);
    }
    EXPECT_EQ(low, -1.0f) << "x 0..1 mirrored to -1..0, not moved to world space";
    EXPECT_EQ(high, 0.0f);
    EXPECT_EQ(device.DrawnIndex(5), 3);
    // The bounds come from the sprite's rectangle and not from its vertices, which span 0..1 and
    // would give a centre of 0.5 in x.
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds.m_Center.x, 0.0f) << "the 100-pixel rectangle centred on the pivot";
    EXPECT_EQ(bounds.m_Extent.z, 0.1f);

    // A sprite renderer without a sprite draws nothing, silently.
    SerializeLogCapture log;
    NewSpriteRenderer(nullptr)->Render(0, PassChannels(kPos));
    EXPECT_EQ(CountDraws(), 1);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(SpriteRendererTest, ASecondMaterialWarnsPerDrawAndDrawsOnce)
{
    SerializeLogCapture log;
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite());
    renderer->GetGameObjectPtr()->SetName("hero");
    renderer->SetMaterialCount(2);
    // Four Render calls, two frames of two subsets, must yield two draws and two warnings, one of
    // each per frame.
    for (int frame = 0; frame < 2; ++frame)
        for (int subset = 0; subset < 2; ++subset)
            renderer->Render(subset, PassChannels(kPos));
    EXPECT_EQ(CountDraws(), 2);
    EXPECT_EQ(log.Count("hero has more than 1 material attached to its SpriteRenderer. Use Debug Inspector to reset the "
                        "SpriteRenderer's material list."),
              2u);
}

TEST_F(SpriteRendererTest, NormalsAndTangentsComeFromTheMatrix)
{
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite());
    renderer->SetFlipX(true);
    renderer->Render(0, PassChannels(kPos | kNormal));
    EXPECT_EQ(device.LastStride(), 36u);
    Vector3f normal;
    // The normal follows the 12 bytes of position. Flipping x leaves the third column alone, so it
    // still points along -z.
    std::memcpy(&normal, device.DrawnVertex(0) + 12, 12);
    EXPECT_EQ(normal, Vector3f(0, 0, -1)) << "minus the third column";

    renderer->Render(0, PassChannels(kPos | kNormal | kTangent));
    EXPECT_EQ(device.LastStride(), 52u);
    float tangent[4];
    // The tangent comes last, after 12 + 12 + 4 + 8 = 36 bytes of position, normal, colour and UV.
    std::memcpy(tangent, device.DrawnVertex(2) + 36, 16);
    EXPECT_EQ(tangent[0], -1.0f) << "the first column, flipped";
    EXPECT_EQ(tangent[3], -1.0f);
}

TEST_F(SpriteRendererTest, TheTintIsConvertedToLinearWhenTheProjectIs)
{
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite());
    renderer->SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    for (bool linear : {false, true})
    {
        // Without a hook the tint is written as it is: 0.5 * 255 rounds to 128. In linear space
        // 0.5 becomes about 0.214, which is 55 as a byte. Alpha is not a colour and stays 128.
        GetShaderServices().getActiveColorSpace = linear ? &LinearSpace : nullptr;
        renderer->Render(0, PassChannels(kPos));
        const uint8_t* color = device.DrawnVertex(1) + 12;
        const uint8_t expected = linear ? 55 : 128;
        EXPECT_EQ(color[0], expected) << linear;
        EXPECT_EQ(color[2], expected) << linear;
        EXPECT_EQ(color[3], 128) << "alpha stays";
    }
    // The services are global, so the hook is cleared before later tests draw.
    GetShaderServices().getActiveColorSpace = nullptr;
}

TEST_F(SpriteRendererTest, ThreeHundredSpritesMakeOneDrawOfFiveJobs)
{
    // With a queue in place the vertex and index writing is spread over worker threads.
    CreateJobQueue("Velmo Job System", "Worker Thread");
    Sprite* sprite = NewSprite();
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 300; ++i)
        renderers.push_back(NewSpriteRenderer(sprite, Vector3f(float(i), 0, 0)));
    renderers[299]->SetColor(ColorRGBAf(1, 0, 0, 1));
    DrawRun(renderers, kPos | kUV);
    // Torn down before the first ASSERT, which would return from the test and leave the queue
    // behind.
    DestroyJobQueue();
    ASSERT_EQ(CountDraws(), 1);
    EXPECT_EQ(device.DrawIndexCount(0), 1800);
    // Job entries of 64, 64, 64, 64 and 44 sprites: the last sprite's
    // vertices are in world space at its own place with its colour.
    const Vector3f last = ReadPosition(device.DrawnVertex(1199));
    // Vertex 1199 is 4 * 299 + 3, the last corner of the last sprite: local (0, 1) moved by x =
    // 299.
    EXPECT_EQ(last, Vector3f(299, 1, 0));
    EXPECT_EQ(device.DrawnVertex(1199)[12 + 1], 0) << "red tint";
    EXPECT_EQ(device.DrawnVertex(1195)[12 + 1], 255) << "the white sprite before it in the same job";
    EXPECT_EQ(device.DrawnIndex(1799), 1199) << "indices offset by the sprite's first vertex";
    // Index 384 opens sprite 64, whose vertices start at 4 * 64 = 256.
    EXPECT_EQ(device.DrawnIndex(6 * 64), 4 * 64) << "the second job's first index";
    EXPECT_EQ(sprite->GetRenderData().GetRefCount(), 1) << "every job released its reference";
}

TEST_F(SpriteRendererTest, EverySpriteIsInItsPlaceHoweverManyThreadsShareTheJobs)
{
    // 2000 sprites are 32 jobs; the threads split them into lanes and take
    // from each other's: every job must still land once, where it belongs.
    Sprite* sprite = NewSprite();
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 2000; ++i)
        renderers.push_back(NewSpriteRenderer(sprite, Vector3f(float(i), 0, 0)));
    for (int processors : {1, 2, 3, 8})
    {
        // Set before the queue is created, so that the queue starts under the forced count.
        SetForcedProcessorCount(processors);
        CreateJobQueue("Velmo Job System", "Worker Thread");
        // Repeated because the threads share out the jobs differently from one run to the next.
        for (int frame = 0; frame < 3; ++frame)
        {
            const int drawsBefore = CountDraws();
            DrawRun(renderers, kPos | kUV);
            ASSERT_EQ(CountDraws(), drawsBefore + 1) << processors;
            // Misplaced sprites are counted and checked once, so a failure gives one message
            // instead of thousands.
            int misplaced = 0;
            for (uint32_t i = 0; i < 2000; ++i)
            {
                // Checks the last corner and the last index of sprite i. Both depend on its own
                // base 4 * i, so a job written to the wrong place or not at all shows up.
                if (ReadPosition(device.DrawnVertex(4 * i + 3)) != Vector3f(float(i), 1, 0) ||
                    device.DrawnIndex(6 * i + 5) != 4 * i + 3)
                    ++misplaced;
            }
            EXPECT_EQ(misplaced, 0) << processors << " processors, frame " << frame;
        }
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
    EXPECT_EQ(sprite->GetRenderData().GetRefCount(), 1);
}

TEST_F(SpriteRendererTest, LargeSpritesSplitIntoDrawsUnderTheVertexLimit)
{
    Sprite* large = NewSprite(2500); // 10000 vertices
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 7; ++i)
        renderers.push_back(NewSpriteRenderer(large));
    DrawRun(renderers, kPos);
    // Three sprites make 30000 vertices and a fourth would make 40000, too many for one draw, so
    // seven split into 3, 3 and 1.
    ASSERT_EQ(CountDraws(), 3);
    EXPECT_EQ(device.DrawIndexCount(0), 3 * 15000);
    EXPECT_EQ(device.DrawIndexCount(1), 3 * 15000);
    EXPECT_EQ(device.DrawIndexCount(2), 15000);
    // Indices start again from 0 in a new draw, because they count from that draw's first vertex.
    EXPECT_EQ(device.DrawnIndex(0), 0);
}

TEST_F(SpriteRendererTest, DrawsBeyondOneChunkKeepTheirCountsAndPlaces)
{
    // 13 sprites of 10000 vertices at x = 0..12, three to a draw: five
    // draws, more than one chunk's worth, filled by workers.
    CreateJobQueue("Velmo Job System", "Worker Thread");
    Sprite* large = NewSprite(2500);
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 13; ++i)
        renderers.push_back(NewSpriteRenderer(large, Vector3f(float(i), 0, 0)));
    DrawRun(renderers, kPos);
    DestroyJobQueue();
    ASSERT_EQ(CountDraws(), 5);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(device.DrawIndexCount(k), 3 * 15000) << k;
        EXPECT_EQ(device.DrawVertexCount(k), 3 * 10000) << k;
    }
    EXPECT_EQ(device.DrawIndexCount(4), 15000);
    // Four draws take sprites 0 to 11, which leaves the one at x = 12 alone in the fifth.
    EXPECT_EQ(ReadPosition(device.DrawnVertex(0)), Vector3f(12, 0, 0)) << "the last draw starts at its own sprite";
    // The quads of a large sprite lie on top of each other, so its last vertex is again corner (0,
    // 1) of the unit square.
    EXPECT_EQ(ReadPosition(device.DrawnVertex(9999)), Vector3f(12, 1, 0));
    EXPECT_EQ(device.DrawnIndex(14999), 9999);
    EXPECT_EQ(large->GetRenderData().GetRefCount(), 1);
}

TEST_F(SpriteRendererTest, ASpriteBeyondTheBatchLimitIsSkippedWithAWarning)
{
    SerializeLogCapture log;
    // Larger than a whole draw may be, so splitting the run cannot help. The sprite is left out
    // and its neighbours join: two quads make 12 indices.
    Sprite* huge = NewSprite(8200); // 32800 vertices
    huge->SetName("huge");
    std::vector<SpriteRenderer*> renderers = {NewSpriteRenderer(NewSprite()), NewSpriteRenderer(huge),
                                              NewSpriteRenderer(NewSprite())};
    renderers[1]->GetGameObjectPtr()->SetName("giant");
    DrawRun(renderers, kPos);
    ASSERT_EQ(CountDraws(), 1) << "the others still draw, once";
    EXPECT_EQ(device.DrawIndexCount(0), 12);
    EXPECT_EQ(log.Count("giant: its sprite has 32800 vertices"), 1u);
}

TEST_F(SpriteRendererTest, ARunWithoutDataDrawsNothing)
{
    // Two renderers without a sprite: the run must end before any buffer is requested, not merely
    // draw zero indices.
    std::vector<SpriteRenderer*> renderers = {NewSpriteRenderer(nullptr), NewSpriteRenderer(nullptr)};
    DrawRun(renderers, kPos);
    EXPECT_EQ(CountDraws(), 0);
    EXPECT_EQ(device.CountCalls("BeginBufferWrite"), 0) << "no chunk asked for";
}

TEST_F(SpriteRendererTest, PropertiesCarryTheTexturesAndTheAlphaKeywordFollowsTheSprite)
{
    InstanceID texture = NewTexture(64, 32);
    InstanceID alpha = NewTexture(64, 32);
    Sprite* plain = NewSprite();
    plain->GetRD().texture = TextureRef(texture);
    Sprite* withAlpha = NewSprite();
    withAlpha->GetRD().texture = TextureRef(texture);
    withAlpha->GetRD().alphaTexture = TextureRef(alpha);
    Object* material = ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault); // any live object

    SpriteRenderer* renderer = NewSpriteRenderer(nullptr);
    // The material goes in before the sprite, because setting the sprite is what switches the
    // keyword and it needs a material to switch it on.
    renderer->SetMaterialInstanceIDAt(0, material->GetInstanceID());
    renderer->SetSprite(withAlpha->GetInstanceID());
    EXPECT_TRUE(KeywordState()[material->GetInstanceID()]);
    const ShaderPropertySheet* sheet = renderer->GetCustomProperties();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(SheetHasTexture(*sheet, "_MainTex"));
    EXPECT_TRUE(SheetHasTexture(*sheet, "_AlphaTex"));
    float texel[4];
    SheetVector(*sheet, "_MainTex_TexelSize", texel);
    // Texel size holds 1 / width, 1 / height, width, height. The texture is not square, so swapped
    // axes would be noticed.
    EXPECT_EQ(Vector4f(texel[0], texel[1], texel[2], texel[3]), Vector4f(1.0f / 64, 1.0f / 32, 64, 32));

    // A sprite without an alpha texture must switch the keyword off explicitly, since the material
    // keeps the earlier setting.
    renderer->SetSprite(plain->GetInstanceID());
    EXPECT_FALSE(KeywordState()[material->GetInstanceID()]) << "cleared on the shared material";
    EXPECT_TRUE(SheetHasTexture(*renderer->GetCustomProperties(), "_AlphaTex"))
        << "a property once added stays";
}

TEST_F(SpriteRendererTest, TheStoredFieldsRoundTripAndDefaultsDifferFromRenderers)
{
    SpriteRenderer* source = NewSpriteRenderer(NewSprite());
    EXPECT_EQ(source->GetShadowCastingMode(), 0);
    EXPECT_FALSE(source->GetReceiveShadows());
    EXPECT_EQ(source->GetLightProbeUsage(), 0);
    source->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    source->SetFlipY(true);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    // Starts without a sprite and with default colour and flips, so matching values can only come
    // from the bytes.
    SpriteRenderer* copy = NewSpriteRenderer(nullptr);
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_EQ(copy->GetSpriteID(), source->GetSpriteID());
    EXPECT_EQ(copy->GetColor(), ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    EXPECT_TRUE(copy->GetFlipY());
    // Only y was set on the source; this catches the two flips being swapped or merged.
    EXPECT_FALSE(copy->GetFlipX());

    // Reset gives one slot holding the default sprite material.
    SpriteRenderer::SetDefaultSpriteMaterial(4242);
    // Three slots first, so that Reset has to shrink the list as well as fill it.
    copy->SetMaterialCount(3);
    copy->Reset();
    // The default material is static state, so it is put back before an ASSERT can leave the test.
    SpriteRenderer::SetDefaultSpriteMaterial(0);
    ASSERT_EQ(copy->GetMaterialCount(), 1);
    EXPECT_EQ(copy->GetMaterial(0), 4242);
}

TEST_F(SpriteRendererTest, BatchedSpritesAreMirroredBeforeTheirWorldMatrix)
{
    SpriteRenderer* plain = NewSpriteRenderer(NewSprite(), Vector3f(5, 0, 0));
    SpriteRenderer* flipped = NewSpriteRenderer(NewSprite(), Vector3f(5, 0, 0));
    flipped->SetFlipX(true);
    flipped->SetFlipY(true);
    DrawRun({plain, flipped}, kPos);
    ASSERT_EQ(CountDraws(), 1);
    // Corner 2 is local (1, 1). The plain sprite puts it at 5 + 1 = 6; the flipped one mirrors to
    // (-1, -1) first and lands at (4, -1). Mirroring after the move would give (-6, -1).
    EXPECT_EQ(ReadPosition(device.DrawnVertex(2)), Vector3f(6, 1, 0)) << "the plain sprite's far corner";
    EXPECT_EQ(ReadPosition(device.DrawnVertex(4 + 2)), Vector3f(4, -1, 0)) << "mirrored about its own origin";
}

// A queued node carries its renderer's sprite, tint and flips; a node queued
// without them (no side record) reads the renderer at draw time. Both give
// the same vertices, sprite by sprite.
TEST_F(SpriteRendererTest, NodesWithAndWithoutTheirRecordDrawTheSameVertices)
{
    Sprite* a = NewSprite(1, 0, 0, 1, 1);
    Sprite* b = NewSprite(2, 0, 0, 2, 2);
    std::vector<SpriteRenderer*> renderers;
    const ColorRGBAf tints[] = {ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0.5f, 1, 0.25f)};
    // Sprites 1 and 4 use b, odd ones are mirrored in x and only number 2 in y, so neighbours
    // differ in shape, colour or flips and a mixed-up record cannot pass unnoticed.
    for (int i = 0; i < 6; ++i)
    {
        SpriteRenderer* renderer = NewSpriteRenderer(i % 3 == 1 ? b : a, Vector3f(float(i), float(-i), 0));
        renderer->SetColor(tints[i % 3]);
        renderer->SetFlipX(i % 2 == 1);
        renderer->SetFlipY(i % 4 == 2);
        renderers.push_back(renderer);
    }
    std::vector<std::vector<uint8_t>> drawn;
    for (bool withRecords : {true, false})
    {
        RenderNodeQueue queue;
        std::vector<uint32_t> indices;
        for (SpriteRenderer* renderer : renderers)
        {
            indices.push_back(uint32_t(renderer->AddAsRenderNode(queue, -1, -1, 0)));
            // An offset with all bits set marks a node without a side record, which forces the
            // draw to ask the renderer.
            if (!withRecords)
                queue.GetNode(indices.back()).customDataOffset = 0xFFFFFFFFu;
        }
        renderers[0]->RenderMultiple(queue, indices.data(), int(indices.size()), PassChannels(kPos | kUV));
        queue.Cleanup();
        // Four sprites of a with 4 vertices and two of b with 8 make 32.
        const uint32_t vertexCount = 4 * 4 + 2 * 8;
        const uint8_t* first = device.DrawnVertex(0);
        // Copied out at once, because the next pass draws again and DrawnVertex then refers to
        // that draw.
        drawn.emplace_back(first, first + vertexCount * device.LastStride());
    }
    ASSERT_EQ(CountDraws(), 2);
    EXPECT_EQ(drawn[0], drawn[1]);
    // The record really carries the renderer's state: the second sprite
    // (b, red, mirrored in x, at (1, -1)) has its far corner at (-1, 1).
    const uint8_t* second = drawn[0].data() + 4 * device.LastStride();
    // Sprite 0 has four vertices, so the second one starts at vertex 4. Its corner (2, 2) is
    // mirrored to (-2, 2) and then moved by (1, -1).
    float position[3];
    std::memcpy(position, second + 2 * device.LastStride(), sizeof(position));
    EXPECT_EQ(Vector3f(position[0], position[1], position[2]), Vector3f(1 - 2, -1 + 2, 0));
    EXPECT_EQ(second[12], 255) << "red";
    EXPECT_EQ(second[12 + 1], 0);
}

TEST_F(SpriteRendererTest, MixedSpritesInARunKeepTheirOwnGeometryAndReferences)
{
    CreateJobQueue("Velmo Job System", "Worker Thread");
    Sprite* a = NewSprite(1, 0, 0, 1, 1);
    Sprite* b = NewSprite(2, 0, 0, 2, 2); // eight vertices
    std::vector<SpriteRenderer*> renderers;
    // Vertices start at 0, 4, 8, 16, 20 and 28, so offsets must add up actual sizes; sprite number
    // times a fixed size would go wrong after the first b.
    for (Sprite* sprite : {a, a, b, a, b, b})
        renderers.push_back(NewSpriteRenderer(sprite));
    DrawRun(renderers, kPos);
    DestroyJobQueue();
    ASSERT_EQ(CountDraws(), 1);
    EXPECT_EQ(device.DrawIndexCount(0), 6 * 3 + 12 * 3);
    EXPECT_EQ(ReadPosition(device.DrawnVertex(8 + 2)), Vector3f(2, 2, 0)) << "the third sprite is b's";
    EXPECT_EQ(ReadPosition(device.DrawnVertex(16 + 2)), Vector3f(1, 1, 0)) << "the fourth is a's";
    // Two a's and one b take 6 * 2 + 12 = 24 indices, so index 29 is the fourth sprite's last one
    // and points at vertex 16 + 3.
    EXPECT_EQ(device.DrawnIndex(6 * 2 + 12 + 5), 16 + 3) << "a's last index after b, offset";
    EXPECT_EQ(a->GetRenderData().GetRefCount(), 1);
    EXPECT_EQ(b->GetRenderData().GetRefCount(), 1);
}

TEST_F(SpriteRendererTest, RunsAcrossJobsAndDrawsWithGapsKeepTheirPlaces)
{
    // A node without sprite first, four 8000-vertex sprites, then a pattern
    // a, a, none, b, a of small sprites at x = 0, 1, 2, ...: the first draw
    // ends inside a run of a, whose next node opens the second draw; there
    // a run of a also crosses the boundary between the first two jobs.
    CreateJobQueue("Velmo Job System", "Worker Thread");
    Sprite* a = NewSprite(1, 0, 0, 1, 1);
    Sprite* b = NewSprite(2, 0, 0, 2, 2);
    Sprite* big = NewSprite(2000);
    std::vector<SpriteRenderer*> renderers = {NewSpriteRenderer(nullptr)};
    for (int i = 0; i < 4; ++i)
        renderers.push_back(NewSpriteRenderer(big));
    Sprite* const pattern[5] = {a, a, nullptr, b, a};
    for (int i = 0; i < 400; ++i)
        renderers.push_back(NewSpriteRenderer(pattern[i % 5], Vector3f(float(i), 0, 0)));
    DrawRun(renderers, kPos);
    DestroyJobQueue();
    ASSERT_EQ(CountDraws(), 2);
    // The big four give 48000 indices and 32000 vertices. Positions x = 0 to 190 add 191 quads,
    // 1146 indices and 764 vertices. The next sprite would bring the draw to 32768 vertices and
    // opens a new one instead.
    EXPECT_EQ(device.DrawIndexCount(0), 49146) << "the big four and the small ones up to x = 190";
    EXPECT_EQ(device.DrawIndexCount(1), 1254);
    struct Case
    {
        uint32_t vertex;
        Vector3f position;
    };
    // In the second draw a at 191 takes vertices 0 to 3, 192 is a gap, b at 193 takes 4 to 11 and
    // a at 194 starts at 12. From x = 195 each five positions take 20 vertices, so 316 = 16 + 15 *
    // 20 is x = 270. That is the 64th sprite of the draw, and 271 is the first of the next job.
    for (const Case c : {Case{0, Vector3f(191, 0, 0)}, Case{4 + 2, Vector3f(195, 2, 0)}, Case{12, Vector3f(194, 0, 0)},
                         Case{316, Vector3f(270, 0, 0)}, Case{320, Vector3f(271, 0, 0)},
                         Case{832, Vector3f(399, 0, 0)}})
        EXPECT_EQ(ReadPosition(device.DrawnVertex(c.vertex)), c.position) << c.vertex;
    EXPECT_EQ(device.DrawnIndex(6), 4) << "b's first index after one a";
    // 209 quads remain for this draw: 209 * 6 = 1254 indices and 209 * 4 = 836 vertices, so the
    // last index is 835.
    EXPECT_EQ(device.DrawnIndex(1253), 835) << "the last sprite's last index";
    // References taken for a run of equal sprites must be released in full, even where the run is
    // cut by a job or draw boundary.
    for (Sprite* sprite : {a, b, big})
        EXPECT_EQ(sprite->GetRenderData().GetRefCount(), 1);
}
