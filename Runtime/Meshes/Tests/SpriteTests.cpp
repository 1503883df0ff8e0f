// The sprite asset: texture coordinates from positions, bounds, the packed
// rectangle check, the stored form, index checks and the shared mesh block.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Tests/SpriteTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
class SpriteTest : public SpriteSceneTest
{
};

// Compares with a small tolerance because the boxes come from float division; a failure prints k,
// the axis that differs.
void ExpectBox(const AABB& box, Vector3f centre, Vector3f extent)
{
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(box.m_Center[k], centre[k], 1e-6f) << k;
        EXPECT_NEAR(box.m_Extent[k], extent[k], 1e-6f) << k;
    }
}
} // namespace

// Each case puts one vertex at (64, 32) on a 256 x 128 texture. Unrotated, it expects 64/256 and
// 32/128; rotation 1 negates u, and rotation 4 swaps the axes, giving 32/256 and 64/128.
TEST_F(SpriteTest, TextureCoordinatesFollowTheTextureSizeAndPackingRotation)
{
    InstanceID texture = NewTexture(256, 128);
    struct Case
    {
        uint32_t rotation;
        float u, v;
    };
    // The sprite's area is 0..128 x 0..64 pixels; mirroring reflects about its centre.
    for (const Case& c : {Case{0, 0.25f, 0.25f}, Case{1, -0.25f, 0.25f}, Case{4, 32.0f / 256, 64.0f / 128}})
    {
        Sprite* sprite = NewSprite();
        // The starting coordinates (9, 9) match no expected result, so values that were never
        // regenerated cannot pass.
        const SpriteVertex vertex = {Vector3f(64, 32, 0), Vector2f(9, 9)};
        const uint16_t triangle[] = {0, 0, 0};
        sprite->SetMesh(&vertex, 1, triangle, 3);
        sprite->GetRD().texture = TextureRef(texture);
        sprite->GetRD().textureRect = Rectf(0, 0, 128, 64);
        sprite->SetRect(Rectf(0, 0, 128, 64));
        sprite->GetRD().settingsRaw = c.rotation << kSpriteSettingRotationShift;
        // Everything the coordinates depend on, the texture, both rectangles and the rotation
        // bits, is set before this call, which is what generates them here.
        sprite->InitializeAfterLoad(AwakeFromLoadMode(0));
        const Vector2f uv = sprite->GetRenderData().vertices[0].uv;
        EXPECT_FLOAT_EQ(uv.x, c.u) << "rotation " << c.rotation;
        EXPECT_FLOAT_EQ(uv.y, c.v) << "rotation " << c.rotation;
        EXPECT_FALSE(sprite->GetRD().uvsOutOfDate);
    }

    // An unknown rotation and a missing texture leave the coordinates alone.
    Sprite* odd = NewSprite();
    odd->GetRD().texture = TextureRef(texture);
    odd->GetRD().settingsRaw = 9u << kSpriteSettingRotationShift;
    odd->GenerateUVs(true, Vector2f(0.5f, 0.5f), odd->GetRect());
    // Vertex 2 still has the u of 1 that NewSprite gave it.
    EXPECT_EQ(odd->GetRenderData().vertices[2].uv.x, 1.0f);
    Sprite* bare = NewSprite();
    bare->GenerateUVs(true, Vector2f(0.5f, 0.5f), bare->GetRect());
    // Without a texture the coordinates stay marked out of date, while GetOuterUV still answers,
    // with 1 as its right edge.
    EXPECT_TRUE(bare->GetRD().uvsOutOfDate);
    EXPECT_EQ(bare->GetOuterUV().z, 1.0f);
}

// At 100 pixels per unit the 100 x 50 rectangle has half sizes 0.5 and 0.25; the depth half size
// is 0.1 throughout. The offset moves the box the opposite way: 50 pixels put the centre at -0.5.
TEST_F(SpriteTest, BoundsComeFromTheRectangleOffsetAndFlips)
{
    Sprite* sprite = NewSprite();
    sprite->SetRect(Rectf(0, 0, 100, 50));
    sprite->SetPixelsToUnits(100);
    ExpectBox(sprite->GetSpriteBounds(Vector2f(0, 0), false, false), Vector3f(0, 0, 0), Vector3f(0.5f, 0.25f, 0.1f));
    sprite->SetOffset(Vector2f(50, 0));
    ExpectBox(sprite->GetSpriteBounds(Vector2f(0, 0), false, false), Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0.25f, 0.1f));
    // A box from -0.2 to 0.8 flipped in x spans -0.8 to 0.2.
    sprite->SetOffset(Vector2f(-30, 0));
    ExpectBox(sprite->GetSpriteBounds(Vector2f(0, 0), true, false), Vector3f(-0.3f, 0, 0), Vector3f(0.5f, 0.25f, 0.1f));
    // Flipping y leaves x alone, so the centre keeps the 0.3 that comes from the -30 pixel offset.
    ExpectBox(sprite->GetSpriteBounds(Vector2f(0, 0.5f), false, true), Vector3f(0.3f, -0.5f, 0), Vector3f(0.5f, 0.25f, 0.1f));
}

// Only the low two settings bits decide: 1 is refused, while 0 and 3 are accepted. The last case
// adds rotation bits to 1 and must still be refused, which catches a comparison of the whole
// settings word.
TEST_F(SpriteTest, OnlyATightlyPackedSpriteRefusesItsTextureRect)
{
    Sprite* sprite = NewSprite();
    sprite->GetRD().textureRect = Rectf(1, 2, 3, 4);
    for (uint32_t settings : {0u, 1u, 3u, 1u | (2u << kSpriteSettingRotationShift)})
    {
        sprite->GetRD().settingsRaw = settings;
        // Starts empty so that a width of 3 afterwards shows the rectangle was really written.
        Rectf rect(0, 0, 0, 0);
        const char* error = nullptr;
        const bool tight = (settings & 3u) == 1u;
        EXPECT_EQ(sprite->GetTextureRectChecked(rect, &error), !tight) << settings;
        if (tight)
            EXPECT_STREQ(error, "Sprite is not rectangle-packed. TextureRect is invalid.");
        else
            EXPECT_EQ(rect.width, 3.0f);
    }
}

TEST_F(SpriteTest, PaddingAndUVRectanglesUseTheTextureRectAndBorders)
{
    Sprite* sprite = NewSprite();
    sprite->GetRD().texture = TextureRef(NewTexture(256, 128));
    sprite->SetRect(Rectf(0, 0, 60, 40));
    sprite->GetRD().textureRect = Rectf(20, 10, 50, 30);
    sprite->GetRD().textureRectOffset = Vector2f(4, 6);
    sprite->SetBorder(Vector4f(10, 8, 12, 9));
    const Vector4f padding = sprite->GetPadding();
    // In the order left, bottom, right, top: the offset gives 4 and 6, and the remainder gives 60
    // - 50 - 4 = 6 and 40 - 30 - 6 = 4.
    EXPECT_EQ(padding, Vector4f(4, 6, 6, 4));
    EXPECT_EQ(sprite->GetOuterUV(), Vector4f(20 / 256.0f, 10 / 128.0f, 70 / 256.0f, 40 / 128.0f));
    const Vector4f inner = sprite->GetInnerUV();
    // Borders are measured from the full rectangle but the texture holds only the trimmed part, so
    // each border first loses the padding on its side. On the left, 10 - 4 = 6 pixels remain,
    // putting the inner edge at pixel 26.
    EXPECT_FLOAT_EQ(inner.x, (20 + 10 - 4) / 256.0f);
    EXPECT_FLOAT_EQ(inner.y, (10 + 8 - 6) / 128.0f);
    EXPECT_FLOAT_EQ(inner.z, (20 + 50 - (12 - 6)) / 256.0f);
    EXPECT_FLOAT_EQ(inner.w, (10 + 30 - (9 - 4)) / 128.0f);
    // The minimum size is the sum of opposite borders: 10 + 12 and 8 + 9.
    EXPECT_EQ(sprite->GetMinSize(), Vector2f(22, 17));
}

// A block taken with AcquireRenderData is shared, not copied, so changing the sprite while someone
// holds it must move the sprite to a new block. The holder keeps seeing the old four vertices.
TEST_F(SpriteTest, UnsharingLeavesARenderJobsCopyUntouched)
{
    Sprite* sprite = NewSprite();
    SharedSpriteRenderData* held = sprite->AcquireRenderData();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held, &sprite->GetRenderData());
    const SpriteVertex moved = {Vector3f(7, 7, 7), Vector2f(0, 0)};
    const uint16_t triangle[] = {0, 0, 0};
    sprite->SetMesh(&moved, 1, triangle, 3);
    EXPECT_NE(&sprite->GetRenderData(), held);
    EXPECT_EQ(held->vertices.size(), 4u);
    EXPECT_EQ(held->vertices[1].pos.x, 1.0f);
    EXPECT_EQ(held->GetRefCount(), 1) << "the sprite let go of the old block";
    // Balances AcquireRenderData; with the sprite gone from the block, this is the last reference.
    ThreadSharedObject::Release(held, kMemVertexData);

    // Alone, the sprite writes in place.
    SharedSpriteRenderData* own = &sprite->GetRenderData();
    sprite->UnshareRenderData();
    EXPECT_EQ(&sprite->GetRenderData(), own);
}

TEST_F(SpriteTest, TheStoredFormRoundTripsWithoutTextureCoordinates)
{
    InstanceID texture = NewTexture(100, 100);
    Sprite* source = NewSprite(1, -0.5f, -0.5f, 0.5f, 0.5f);
    source->SetName("leaf");
    source->SetRect(Rectf(1, 2, 30, 40));
    source->SetOffset(Vector2f(3, 4));
    source->SetPixelsToUnits(32);
    source->GetRD().texture = TextureRef(texture);
    source->GetRD().settingsRaw = 0x123;
    source->GetRD().uvTransform = Vector4f(2, 3, 4, 5);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);

    // Three quads make 12 vertices, so the 4 read later cannot be mistaken for leftovers, and the
    // held block can be seen to keep its 12.
    Sprite* copy = NewSprite(3);
    SharedSpriteRenderData* held = copy->AcquireRenderData();
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_STREQ(copy->GetName(), "leaf");
    EXPECT_EQ(copy->GetRect().height, 40.0f);
    EXPECT_EQ(copy->GetOffset(), Vector2f(3, 4));
    EXPECT_EQ(copy->GetPixelsToUnits(), 32.0f);
    EXPECT_EQ(copy->GetRD().texture.GetInstanceID(), texture);
    EXPECT_EQ(copy->GetRD().settingsRaw, 0x123u);
    EXPECT_EQ(copy->GetRD().uvTransform, Vector4f(2, 3, 4, 5));
    ASSERT_EQ(copy->GetRenderData().vertices.size(), 4u);
    EXPECT_EQ(copy->GetRenderData().vertices[2].pos, Vector3f(0.5f, 0.5f, 0));
    EXPECT_EQ(copy->GetRenderData().indices.size(), 6u);
    EXPECT_EQ(held->vertices.size(), 12u) << "reading never writes into a block a job holds";
    ThreadSharedObject::Release(held, kMemVertexData);

    // The byte-swapping reader reads the same fields.
    Sprite* swapped = NewSprite();
    ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*source, SwappedByteOrderOption), kNoTransferOptions);
    EXPECT_EQ(swapped->GetRect().height, 40.0f);
    EXPECT_EQ(swapped->GetRD().uvTransform, Vector4f(2, 3, 4, 5));
    EXPECT_EQ(swapped->GetRD().settingsRaw, 0x123u);
    ASSERT_EQ(swapped->GetRenderData().indices.size(), 6u);
    // A 16-bit index read without swapping would come out as 768 instead of 3.
    EXPECT_EQ(swapped->GetRenderData().indices[5], 3);
    EXPECT_EQ(swapped->GetRenderData().vertices[2].pos, Vector3f(0.5f, 0.5f, 0));

    // The file holds positions only: 4 + 12 per vertex.
    TypeTree tree;
    BuildTypeTree(*copy, tree);
    bool sawUV = false;
    // Whole names are compared, so a longer name that merely begins with "uv" does not count.
    for (int n = 0; n < tree.NodeCount(); ++n)
        sawUV |= std::string(tree.FieldName(n)) == "uv";
    EXPECT_FALSE(sawUV);
}

// A file of the first vertex version: "SpriteVertex" 1 held "uv" after
// "pos". The stored tree and bytes are the current ones with that field
// spliced into every vertex.
TEST_F(SpriteTest, VersionOneVerticesReadTheirStoredTextureCoordinates)
{
    Sprite* source = NewSprite(1, -0.5f, -0.5f, 0.5f, 0.5f);
    source->GetRD().settingsRaw = 0x45;
    source->GetRD().uvTransform = Vector4f(6, 7, 8, 9);
    const std::vector<uint8_t> current = WriteObjectBytes(*source, kNoTransferOptions);
    TypeTree currentTree;
    BuildTypeTree(*source, currentTree);

    // The tree: "SpriteVertex" at version 1 and 20 bytes, "uv" (two floats)
    // after the "pos" subtree.
    TypeTree tree;
    // Nodes refer to their strings by offset. Building this tree from the same sprite keeps the
    // offsets of the copied nodes meaningful, and StoreString then adds the new names to it.
    BuildTypeTree(*source, tree);
    dynamic_array<TypeTreeNode, kMemTypeTree> nodes;
    bool spliced = false;
    for (int n = 0; n < currentTree.NodeCount(); ++n)
    {
        TypeTreeNode node = currentTree.NodeAt(n);
        const bool vertex = std::string(currentTree.TypeName(n)) == "SpriteVertex";
        if (vertex)
        {
            node.m_Version = 1;
            // 12 bytes of position plus 8 of texture coordinates.
            node.m_ByteSize = 20;
        }
        nodes.push_back(node);
        if (!vertex)
            continue;
        // pos and its x, y, z follow; then uv of x, y.
        for (int k = 1; k <= 4; ++k)
            nodes.push_back(currentTree.NodeAt(n + k));
        // Cloning the "pos" node gives "uv" the same place in the hierarchy; only its type, name,
        // size and index are changed.
        TypeTreeNode uv = currentTree.NodeAt(n + 1);
        uv.m_TypeStrOffset = tree.StoreString("Vector2f");
        uv.m_NameStrOffset = tree.StoreString("uv");
        uv.m_ByteSize = 8;
        uv.m_Index = -1;
        nodes.push_back(uv);
        // The x and y nodes of "pos" serve again as the two floats of "uv".
        for (int k = 2; k <= 3; ++k)
        {
            TypeTreeNode component = currentTree.NodeAt(n + k);
            component.m_Index = -1;
            nodes.push_back(component);
        }
        // Skips "pos" and its three components, already copied above. For a vertex node at 10,
        // nodes 11 to 14 are done and the loop goes on at 15; without this they would appear
        // twice.
        n += 4;
        spliced = true;
    }
    ASSERT_TRUE(spliced);
    tree.GetNodes() = nodes;

    // The bytes: each 12-byte position followed by its (u, v).
    const float positions[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    // The element count followed by all four positions, 52 bytes, is distinctive enough to locate
    // the array without knowing the offsets of the fields before it.
    std::vector<uint8_t> pattern(4 + sizeof(positions));
    const int32_t count = 4;
    std::memcpy(pattern.data(), &count, 4);
    std::memcpy(pattern.data() + 4, positions, sizeof(positions));
    const auto at = std::search(current.begin(), current.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, current.end()) << "the vertex array in the written bytes";
    // Keeps everything up to and including the count, which stays 4 because the vertices grow but
    // do not multiply.
    std::vector<uint8_t> bytes(current.begin(), at + 4);
    // Eighths are exact in a float, so plain equality works later, and no pair equals the corner
    // coordinates NewSprite gives the same vertex.
    const float uvs[4][2] = {{0.125f, 0.25f}, {0.375f, 0.5f}, {0.625f, 0.75f}, {0.875f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(positions[i]);
        bytes.insert(bytes.end(), p, p + 12);
        const uint8_t* q = reinterpret_cast<const uint8_t*>(uvs[i]);
        bytes.insert(bytes.end(), q, q + 8);
    }
    // Resumes after the 48 bytes of old positions, which the 80 bytes of longer vertices have
    // replaced.
    bytes.insert(bytes.end(), at + int(pattern.size()), current.end());

    Sprite* copy = NewSprite();
    // Takes the stored tree along with the bytes, so the old layout can be matched against the
    // current fields.
    ReadObjectBytesSafe(*copy, bytes, tree, kNoTransferOptions);
    const SharedSpriteRenderData& mesh = copy->GetRenderData();
    ASSERT_EQ(mesh.vertices.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(mesh.vertices[size_t(i)].pos, Vector3f(positions[i][0], positions[i][1], positions[i][2])) << i;
        EXPECT_EQ(mesh.vertices[size_t(i)].uv, Vector2f(uvs[i][0], uvs[i][1])) << i;
    }
    // The fields after the vertices are where they were.
    EXPECT_EQ(mesh.indices.size(), 6u);
    EXPECT_EQ(copy->GetRD().settingsRaw, 0x45u);
    EXPECT_EQ(copy->GetRD().uvTransform, Vector4f(6, 7, 8, 9));

    // The current version through the same reader carries no "uv".
    Sprite* plain = NewSprite();
    ReadObjectBytesSafe(*plain, current, currentTree, kNoTransferOptions);
    ASSERT_EQ(plain->GetRenderData().vertices.size(), 4u);
    EXPECT_EQ(plain->GetRenderData().vertices[3].pos, Vector3f(-0.5f, 0.5f, 0));
    EXPECT_EQ(plain->GetRD().uvTransform, Vector4f(6, 7, 8, 9));
}

// With three vertices the highest usable index is 2, so the 3 makes the mesh invalid.
// AcquireRenderData then returns null, leaving nothing to release, and the error is logged once
// although the mesh is both checked and acquired.
TEST_F(SpriteTest, AMeshWithAnIndexPastItsVerticesDrawsNothingWithAnError)
{
    SerializeLogCapture log;
    Sprite* sprite = NewSprite();
    const SpriteVertex vertices[3] = {};
    const uint16_t indices[] = {0, 1, 3};
    sprite->SetMesh(vertices, 3, indices, 3);
    EXPECT_FALSE(sprite->IsMeshValid());
    EXPECT_EQ(sprite->AcquireRenderData(), nullptr);
    EXPECT_EQ(log.Count("past its 3 vertices"), 1u);
    const uint16_t good[] = {0, 1, 2};
    // A valid mesh makes the same sprite usable again; the bad one leaves no lasting mark.
    sprite->SetMesh(vertices, 3, good, 3);
    SharedSpriteRenderData* data = sprite->AcquireRenderData();
    EXPECT_NE(data, nullptr);
    ThreadSharedObject::Release(data, kMemVertexData);
}

// Coordinates are generated first so that the flag is known to be clear, otherwise the final
// checks could pass without the reload doing anything. Two sprites on one texture show that the
// marking does not stop at the first.
TEST_F(SpriteTest, ReloadingTexturesMarksEverySpritesCoordinatesOutOfDate)
{
    InstanceID texture = NewTexture(64, 64);
    Sprite* a = NewSprite();
    Sprite* b = NewSprite();
    for (Sprite* s : {a, b})
    {
        s->GetRD().texture = TextureRef(texture);
        s->GenerateUVs(true, Vector2f(0.5f, 0.5f), s->GetRect());
        ASSERT_FALSE(s->GetRD().uvsOutOfDate);
    }
    ReloadAllTestTextures();
    EXPECT_TRUE(a->GetRD().uvsOutOfDate);
    EXPECT_TRUE(b->GetRD().uvsOutOfDate);
}
