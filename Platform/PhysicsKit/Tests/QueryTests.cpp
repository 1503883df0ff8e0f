// Scene queries: pre- and post-filters, block and touch hits, touch
// batches, starts inside a shape, mesh faces, overlaps and batch queries.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
using kit::Vec3;

namespace
{
// Answers per shape from its query word0; records what it was asked.
class ScriptedFilter : public kit::QueryFilterCallback
{
public:
    kit::QueryHitType preFilter(const kit::FilterData&, const kit::Shape* shape, const kit::RigidActor*,
                                uint16_t&) override
    {
        ++preCalls;
        // The test stores the wanted answer in word0 of the shape itself, so no table of shapes is
        // needed. A shape whose word0 was never set answers 0, which is None.
        return kit::QueryHitType(shape->getQueryFilterData().word0);
    }
    kit::QueryHitType postFilter(const kit::FilterData&, const kit::RaycastHit& hit) override
    {
        postDistances.push_back(hit.distance);
        // Distance 0 means the ray started inside the shape, and such a hit is refused. Otherwise
        // the pre-filter's answer is repeated, so a touch stays a touch and a block stays a block.
        return hit.distance > 0 ? kit::QueryHitType(hit.shape->getQueryFilterData().word0) : kit::QueryHitType::None;
    }
    int preCalls = 0;
    std::vector<float> postDistances;
};

class Collector : public kit::RaycastCallback
{
public:
    // capacity must not exceed 128, the size of buffer. It also sets the largest batch that
    // processTouches can get.
    explicit Collector(uint32_t capacity) : kit::RaycastCallback(buffer.data(), capacity) {}
    bool processTouches(const kit::RaycastHit* hits, uint32_t count) override
    {
        batches.push_back(count);
        // Copied out because the same buffer is filled again for the next batch.
        all.insert(all.end(), hits, hits + count);
        // Returning true asks the query to go on with further batches.
        return true;
    }
    std::array<kit::RaycastHit, 128> buffer;
    std::vector<uint32_t> batches;
    std::vector<kit::RaycastHit> all;
};

// Both filter bits are set so that ScriptedFilter is asked before the hit test and again with the
// hit. The static and dynamic bits let both kinds of actor in.
constexpr uint16_t kAllFilters = kit::kQueryStatic | kit::kQueryDynamic | kit::kQueryPreFilter | kit::kQueryPostFilter;
} // namespace

class Queries : public KitFixture
{
protected:
    // The box has half extent 0.5, so a ray from the origin along +X meets its near face at x -
    // 0.5. A box at 2 is hit at distance 1.5, for example.
    kit::RigidStatic* boxAt(float x, kit::QueryHitType answer)
    {
        kit::RigidStatic* a = addStatic(kit::BoxGeometry(0.5f, 0.5f, 0.5f), Vec3(x, 0, 0));
        firstShape(a)->setQueryFilterData(kit::FilterData(uint32_t(answer), 0, 0, 0));
        return a;
    }
    bool cast(const Vec3& origin, kit::RaycastCallback& hits, ScriptedFilter& filter, float distance = 100)
    {
        // The query's own filter data stays empty, since ScriptedFilter looks only at the shape's.
        return scene->raycast(origin, Vec3(1, 0, 0), distance, hits, kit::kHitDefault,
                              kit::QueryFilterData(kit::FilterData(), kAllFilters), &filter);
    }
};

// One row per filter rule: boxes along +X at 2, 4 and 6 answer as listed.
struct BlockCase
{
    const char* name;
    kit::QueryHitType answers[3];
    bool hit;
    // Read only when hit is true; rows without a hit leave it at 0.
    float distance;
};

class BlockRule : public Queries, public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(BlockRule, NearestAcceptedBlockingHitIsKept)
{
    const BlockCase& c = GetParam();
    // Places the boxes at 2, 4 and 6, which gives hit distances of 1.5, 3.5 and 5.5.
    for (int i = 0; i < 3; ++i)
        boxAt(2.0f * (i + 1), c.answers[i]);
    ScriptedFilter filter;
    kit::RaycastBuffer hits;
    EXPECT_EQ(cast(Vec3(0, 0, 0), hits, filter), c.hit);
    EXPECT_EQ(hits.hasBlock, c.hit);
    if (c.hit)
    {
        EXPECT_NEAR(hits.block.distance, c.distance, 1e-4f);
    }
    // Holds for every row, even when the first box blocks: all three shapes are offered to the
    // pre-filter. A traversal that stopped at a near block could fail here though its hit was
    // right.
    EXPECT_EQ(filter.preCalls, 3);
}

// Moving the first accepted box outwards moves the expected distance by 2 each time. In the last
// row every shape is refused, so the cast must return false.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockRule,
    ::testing::Values(
        BlockCase{"AllBlock", {kit::QueryHitType::Block, kit::QueryHitType::Block, kit::QueryHitType::Block}, true, 1.5f},
        BlockCase{"NearestSkipped", {kit::QueryHitType::None, kit::QueryHitType::Block, kit::QueryHitType::Block}, true, 3.5f},
        BlockCase{"OnlyFarthest", {kit::QueryHitType::None, kit::QueryHitType::None, kit::QueryHitType::Block}, true, 5.5f},
        BlockCase{"NoneAccepted", {kit::QueryHitType::None, kit::QueryHitType::None, kit::QueryHitType::None}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queries, TouchesBeyondTheBlockAreDropped)
{
    boxAt(2, kit::QueryHitType::Touch);
    boxAt(4, kit::QueryHitType::Block);
    boxAt(6, kit::QueryHitType::Touch);
    ScriptedFilter filter;
    // Room for far more than the touches here, so a missing touch can't be blamed on a full
    // buffer.
    Collector hits(128);
    EXPECT_TRUE(cast(Vec3(0, 0, 0), hits, filter));
    ASSERT_TRUE(hits.hasBlock);
    EXPECT_NEAR(hits.block.distance, 3.5f, 1e-4f);
    // Only the touch at 1.5 lies before the block at 3.5. The one at 5.5 is behind it and must not
    // reach processTouches.
    ASSERT_EQ(hits.all.size(), 1u);
    EXPECT_NEAR(hits.all[0].distance, 1.5f, 1e-4f);
}

TEST_F(Queries, TwoHundredTouchesArriveInBatchesOfTheBuffer)
{
    // Boxes of width 1 every 1.5 units leave gaps of 0.5, so each one is a separate hit. The last
    // stands at 2 + 1.5 * 199 = 300.5.
    for (int i = 0; i < 200; ++i)
        boxAt(2.0f + 1.5f * i, kit::QueryHitType::Touch);
    ScriptedFilter filter;
    Collector hits(128);
    // The farthest near face is at 300, past the default distance of 100, so the distance is
    // passed explicitly. The cast returns true although no hit blocks.
    EXPECT_TRUE(cast(Vec3(0, 0, 0), hits, filter, 3.4028235e38f));
    // 200 touches fill the buffer of 128 once, and the remaining 72 come as a shorter last batch.
    EXPECT_EQ(hits.batches, (std::vector<uint32_t>{128, 72}));
    ASSERT_EQ(hits.all.size(), 200u);
    std::vector<kit::Shape*> seen;
    for (const kit::RaycastHit& h : hits.all)
        seen.push_back(h.shape);
    // std::unique only finds neighbouring duplicates, so the pointers are sorted first. Nothing is
    // assumed about the order in which touches arrive.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "every shape once";
}

// The first box spans x = -0.5 to 0.5 and contains the ray's origin. The second has its near face
// at 2.5.
TEST_F(Queries, StartInsideABoxGivesDistanceZeroToThePostFilter)
{
    boxAt(0, kit::QueryHitType::Block);
    boxAt(3, kit::QueryHitType::Block);
    ScriptedFilter filter;
    kit::RaycastBuffer hits;
    EXPECT_TRUE(cast(Vec3(0, 0, 0), hits, filter));
    ASSERT_EQ(filter.postDistances.size(), 2u);
    // Takes the smallest distance, because the order in which the two hits reach the post-filter
    // is not fixed.
    EXPECT_EQ(*std::min_element(filter.postDistances.begin(), filter.postDistances.end()), 0.0f);
    EXPECT_NEAR(hits.block.distance, 2.5f, 1e-4f) << "the post-filter dropped the start box";
}

TEST_F(Queries, TriangleHitNamesItsSourceTriangleThroughTheRemap)
{
    // Source triangle 0 is degenerate and dropped: kit triangle 0 is source 1.
    const Vec3 points[] = {{0, 0, -1}, {0, 2, -1}, {0, 0, 1}, {0, 2, 1}};
    // Three indices per triangle: (0, 0, 1) repeats a point and has no area, while (0, 1, 2) and
    // (1, 3, 2) together form a square in the plane x = 0.
    const uint16_t triangles[] = {0, 0, 1, 0, 1, 2, 1, 3, 2};
    kit::Cooking* cooking = kit::CreateCooking(kit::kKitVersion, *foundation, kit::CookingParams(physics->getTolerancesScale()));
    // One object serves as both streams: cooking appends to data, and mesh creation then reads it
    // back from the start through at.
    struct Bytes : kit::OutputStream, kit::InputStream
    {
        std::vector<uint8_t> data;
        size_t at = 0;
        uint32_t write(const void* src, uint32_t n) override
        {
            data.insert(data.end(), static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + n);
            return n;
        }
        uint32_t read(void* dst, uint32_t n) override
        {
            // Limits the read to what is left, so a read past the end returns a short count, or 0,
            // and never runs beyond the data.
            n = uint32_t(std::min<size_t>(n, data.size() - at));
            if (n)
                std::memcpy(dst, data.data() + at, n);
            at += n;
            return n;
        }
    } bytes;
    kit::TriangleMeshDesc desc;
    desc.points = {points, 4, sizeof(Vec3)};
    // Three triangles with a stride of 6 bytes, which is three 16-bit indices. The stride and the
    // index flag below must change together.
    desc.triangles = {triangles, 3, 6};
    desc.flags = kit::kMesh16BitIndices;
    ASSERT_TRUE(cooking->cookTriangleMesh(desc, bytes));
    cooking->release();
    kit::TriangleMesh* mesh = physics->createTriangleMesh(bytes);
    ASSERT_NE(mesh, nullptr);
    // Three source triangles less the one without area.
    ASSERT_EQ(mesh->getNbTriangles(), 2u);
    kit::RigidStatic* wall = physics->createRigidStatic(kit::Transform(Vec3(5, 0, 0)));
    ASSERT_NE(wall->createShape(kit::TriangleMeshGeometry(mesh), &material, 1), nullptr);
    mesh->release(); // the shape keeps it
    scene->addActor(*wall);
    // The wall is made without addStatic, so it has to be listed by hand for TearDown to release
    // it.
    actors.push_back(wall);

    kit::RaycastBuffer hits;
    // Facing the mesh's front: counter-clockwise windings face +X here.
    ASSERT_TRUE(scene->raycast(Vec3(9, 0.5f, -0.5f), Vec3(-1, 0, 0), 100, hits, kit::kHitDefault | kit::kHitUV));
    // The wall stands at x = 5 and the ray starts at x = 9.
    EXPECT_NEAR(hits.block.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hits.block.normal.x, 1.0f, 1e-4f);
    // mesh is still used after its release above, which works only while the wall's shape holds
    // its reference.
    const uint32_t* remap = mesh->getTrianglesRemap();
    // faceIndex counts the cooked triangles, so it needs the remap to give the source number.
    EXPECT_EQ(remap[hits.block.faceIndex], 1u);
    // Point = (1 - u - v)·a + u·b + v·c of source triangle 1 (0, 1, 2).
    EXPECT_NEAR(hits.block.u, 0.25f, 1e-4f);
    // The hit is at y = 0.5, z = -0.5. From point 0, u runs 2 units along y and v runs 2 units
    // along z, so u = 0.5 / 2 and v = (-0.5 + 1) / 2, both 0.25.
    EXPECT_NEAR(hits.block.v, 0.25f, 1e-4f);
    // From behind, the one-sided mesh is not hit.
    kit::RaycastBuffer behind;
    EXPECT_FALSE(scene->raycast(Vec3(0, 0.5f, -0.5f), Vec3(1, 0, 0), 100, behind));
}

TEST_F(Queries, OverlapFindsTheShapesTheBoxTouches)
{
    kit::RigidStatic* near = boxAt(0, kit::QueryHitType::Touch);
    boxAt(5, kit::QueryHitType::Touch);
    // The ball's lowest point is at y = 0.7, inside the query box that ends at y = 1. It overlaps
    // from the start, and only its filter word keeps it out of the first result.
    kit::RigidDynamic* ball = addDynamic(kit::SphereGeometry(0.5f), Vec3(0, 1.2f, 0));
    std::array<kit::OverlapHit, 8> buffer;
    kit::OverlapBuffer hits(buffer.data(), 8);
    ScriptedFilter filter;
    // Pre-filter answers Touch for the boxes; the ball's word0 is 0 (none).
    scene->overlap(kit::BoxGeometry(1, 1, 1), kit::Transform(Vec3(0, 0, 0)), hits,
                   kit::QueryFilterData(kit::FilterData(), kit::kQueryStatic | kit::kQueryDynamic | kit::kQueryPreFilter),
                   &filter);
    // The box at 5 begins at x = 4.5, outside the query, and the ball is refused by the filter,
    // which leaves only the box at the origin.
    ASSERT_EQ(hits.nbTouches, 1u);
    EXPECT_EQ(hits.touches[0].actor, near);
    firstShape(ball)->setQueryFilterData(kit::FilterData(uint32_t(kit::QueryHitType::Touch), 0, 0, 0));
    // Uses the same storage again, so the touches in hits are not to be read after the second
    // query.
    kit::OverlapBuffer again(buffer.data(), 8);
    scene->overlap(kit::BoxGeometry(1, 1, 1), kit::Transform(Vec3(0, 0, 0)), again,
                   kit::QueryFilterData(kit::FilterData(), kit::kQueryStatic | kit::kQueryDynamic | kit::kQueryPreFilter),
                   &filter);
    EXPECT_EQ(again.nbTouches, 2u);
}

namespace
{
kit::QueryHitType SameTagRefused(kit::FilterData q, kit::FilterData o, const void*, uint32_t, uint16_t&)
{
    // The tag is the upper half of word2, and tag 0 never matches. Query 7 against shape 7 gives
    // None, while 8 against 7 or 0 against 0 gives Block.
    return (q.word2 >> 16) != 0 && (q.word2 >> 16) == (o.word2 >> 16) ? kit::QueryHitType::None
                                                                      : kit::QueryHitType::Block;
}
} // namespace

TEST_F(Queries, BatchRaycastsUseThePreFilterShader)
{
    kit::RigidStatic* own = boxAt(2, kit::QueryHitType::Block);
    boxAt(4, kit::QueryHitType::Block);
    // Replaces all the filter data that boxAt set, including the answer in word0. That does no
    // harm, since SameTagRefused reads word2 only.
    firstShape(own)->setQueryFilterData(kit::FilterData(0, 0, 7u << 16, 0));
    std::array<kit::RaycastQueryResult, 2> results;
    std::array<kit::RaycastHit, 4> touches;
    // The 2 matches the two raycasts queued below and the size of results.
    kit::BatchQueryDesc desc(2, 0, 0);
    desc.raycastResultBuffer = results.data();
    desc.raycastTouchBuffer = touches.data();
    desc.raycastTouchBufferSize = 4;
    desc.preFilterShader = SameTagRefused;
    kit::BatchQuery* batch = scene->createBatchQuery(desc);
    // Carries tag 7, like the box at 2, so the ray must pass through it to the box at 4.
    batch->raycast(Vec3(0, 0, 0), Vec3(1, 0, 0), 100, 0, kit::kHitDefault,
                   kit::QueryFilterData(kit::FilterData(0, 0, 7u << 16, 0), kit::kQueryStatic));
    // Tag 8 differs from the first box's tag 7, so the same ray stops there at 1.5.
    batch->raycast(Vec3(0, 0, 0), Vec3(1, 0, 0), 100, 0, kit::kHitDefault,
                   kit::QueryFilterData(kit::FilterData(0, 0, 8u << 16, 0), kit::kQueryStatic));
    batch->execute();
    // Results are read only after execute, in the order in which the rays were queued.
    ASSERT_TRUE(results[0].hasBlock);
    EXPECT_NEAR(results[0].block.distance, 3.5f, 1e-4f) << "the own-tag box is skipped";
    ASSERT_TRUE(results[1].hasBlock);
    EXPECT_NEAR(results[1].block.distance, 1.5f, 1e-4f);
    batch->release();
}

// Single-geometry rays: distance and normal per geometry.
struct RayCase
{
    const char* name;
    kit::GeometryHolder geometry;
    Vec3 origin, dir;
    float distance;
    Vec3 normal;
};

class GeometryRay : public KitFixture, public ::testing::WithParamInterface<RayCase>
{
};

TEST_P(GeometryRay, HitsAtTheExpectedDistance)
{
    const RayCase& c = GetParam();
    kit::RaycastHit hit;
    // Every geometry is placed at x = 1, so the expected distances include that offset. The room
    // for one hit is enough for these shapes.
    ASSERT_EQ(kit::GeometryQuery::raycast(c.origin, c.dir, c.geometry.any(), kit::Transform(Vec3(1, 0, 0)), 50,
                                          kit::kHitDefault, 1, &hit),
              1u);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4f);
    EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4f);
    EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-4f);
}

// The sphere's near side is at x = 1 - 1 = 0, 5 from the origin at -5. The capsule lies along X
// and reaches 1 + 0.5 from its centre, so its end is at x = -0.5, at distance 4.5; from above, its
// side is at y = 0.5, again 4.5 away. A ray that starts inside the sphere reports distance 0 and a
// normal opposite to its direction.
INSTANTIATE_TEST_SUITE_P(
    Table, GeometryRay,
    ::testing::Values(RayCase{"Sphere", kit::GeometryHolder(kit::SphereGeometry(1)), {-5, 0, 0}, {1, 0, 0}, 5, {-1, 0, 0}},
                      RayCase{"Box", kit::GeometryHolder(kit::BoxGeometry(1, 2, 3)), {1, 10, 0}, {0, -1, 0}, 8, {0, 1, 0}},
                      RayCase{"CapsuleEnd", kit::GeometryHolder(kit::CapsuleGeometry(0.5f, 1)), {-5, 0, 0}, {1, 0, 0}, 4.5f, {-1, 0, 0}},
                      RayCase{"CapsuleSide", kit::GeometryHolder(kit::CapsuleGeometry(0.5f, 1)), {1.5f, 5, 0}, {0, -1, 0}, 4.5f, {0, 1, 0}},
                      RayCase{"InsideSphere", kit::GeometryHolder(kit::SphereGeometry(1)), {1, 0, 0}, {0, 1, 0}, 0, {0, -1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace kittest
