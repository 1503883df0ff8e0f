/*
 * Tests the culling of renderer lists, shadow casters and spheres against results worked out by
 * hand. List tests build nodes and bounds, point the culling parameters at them and go through a
 * shared helper that schedules the culling, waits on the fence and leaves the survivors in storage
 * owned by the caller. Some of them run on a job queue with two workers, which a fixture creates
 * and destroys; the others have no queue and run in place. The remaining tests call single checks
 * directly, on one item or a small array.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// A renderer list of n renderers on a line along x, every other one inside
// the box planes of size 10 (x = 0, 40, 0, 40, ...).
struct RendererListFixture
{
    // Nodes point at the renderers, and the culling parameters point into the node and bounds
    // vectors, so this object has to outlive the culling and its vectors must not grow once the
    // parameters are set.
    explicit RendererListFixture(size_t n)
    {
        renderers.reserve(n);
        for (size_t i = 0; i < n; ++i)
        {
            renderers.push_back(std::make_unique<CullingTestRenderer>());
            nodes.push_back(MakeTestNode(renderers.back().get()));
            bounds.push_back(AABB(Vector3f(i % 2 == 0 ? 0.0f : 40.0f, 0, 0), Vector3f(1, 1, 1)));
        }
    }
    std::vector<std::unique_ptr<CullingTestRenderer>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
};

// Starts with the six box planes and every layer allowed, so a test's result depends on what it
// changes itself.
SceneCullingParameters MakeParameters()
{
    SceneCullingParameters parameters;
    SetBoxPlanes(parameters, 10.0f);
    parameters.cullingMask = ~0u;
    return parameters;
}

// Runs ScheduleRendererCulling over the given lists and waits.
void CullLists(SceneCullingParameters& parameters, VisibleIndices visible[kCullListCount],
               std::vector<std::vector<uint32_t>>& storage, JobFence& fence)
{
    storage.assign(kCullListCount, {});
    for (int list = 0; list < kCullListCount; ++list)
    {
        // The filler 0xDEAD is 57005, larger than any index in these lists, so a slot that was
        // never written cannot pass for a survivor. The visible lists point into this storage,
        // which is why it belongs to the caller.
        storage[list].assign(parameters.renderers[list].count + 1, 0xDEADu);
        visible[list].indices = parameters.renderers[list].count != 0 ? storage[list].data() : nullptr;
        visible[list].capacity = parameters.renderers[list].count;
        visible[list].count = 99; // must be overwritten
    }
    ScheduleRendererCulling(fence, JobFence(), parameters, visible, false);
    // With nothing scheduled the fence has no group, and there is nothing to wait for.
    if (fence.HasGroup())
        SyncFence(fence);
}

// For tests that need real worker threads. The processor count is forced before the queue is
// created, since the number of workers follows from it, and the queue is destroyed afterwards
// because other tests rely on having none.
class RendererCullingJobsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetForcedProcessorCount(3); // two workers
        CreateJobQueue("Culling Test Jobs", "Culling Test Worker");
    }
    void TearDown() override
    {
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
};
}

// Ranges must follow one another without gap or overlap, so that each renderer is tested exactly
// once: every start equals the sum of the counts before it, and the final sum is the whole list.
TEST(RendererCullingRanges, TenThousandRenderersOnTwoWorkersSplitIntoAtMostSixAscendingRanges)
{
    JobRange ranges[kMaxJobRanges];
    const int count = BuildRendererCullingRanges(ranges, 10000, 2);
    EXPECT_LE(count, 6);
    EXPECT_GE(count, 2);
    size_t next = 0;
    for (int r = 0; r < count; ++r)
    {
        EXPECT_EQ(next, ranges[r].start);
        next += ranges[r].count;
    }
    EXPECT_EQ(10000u, next);
    // Without workers one job; never more than 16.
    EXPECT_EQ(1, BuildRendererCullingRanges(ranges, 10000, 0));
    EXPECT_EQ(16, BuildRendererCullingRanges(ranges, 100000, 64));
}

// The helper presets the counts to 99, so the culling must still write 0 to each list although it
// schedules no job.
TEST_F(RendererCullingJobsTest, EmptyListsScheduleNothingAndEndAtZero)
{
    SceneCullingParameters parameters = MakeParameters();
    VisibleIndices visible[kCullListCount];
    std::vector<std::vector<uint32_t>> storage;
    JobFence fence;
    CullLists(parameters, visible, storage, fence);
    EXPECT_FALSE(fence.HasGroup());
    EXPECT_FALSE(fence.HoldsFenceList());
    for (const VisibleIndices& list : visible)
        EXPECT_EQ(0u, list.count);
}

// Large enough to be split into several ranges. Each range finds its own survivors, and these must
// end up packed together in list order. The two filled lists are culled in one call and must not
// mix.
TEST_F(RendererCullingJobsTest, TenThousandRenderersGiveTheInsideHalfInAscendingOrder)
{
    RendererListFixture dynamicList(10000);
    RendererListFixture cameraList(300);
    SceneCullingParameters parameters = MakeParameters();
    parameters.renderers[kCullListDynamic] = {dynamicList.nodes.data(), dynamicList.bounds.data(), 10000};
    parameters.renderers[kCullListCameraIntermediate] = {cameraList.nodes.data(), cameraList.bounds.data(), 300};
    // Removal-pending nodes inside the frustum must never come back.
    for (size_t i = 0; i < 10000; i += 100)
        dynamicList.nodes[i].pendingRemoval = 1;
    VisibleIndices visible[kCullListCount];
    std::vector<std::vector<uint32_t>> storage;
    JobFence fence;
    CullLists(parameters, visible, storage, fence);

    // The 5000 even indices lie inside the planes; the 100 multiples of 100 are pending removal,
    // which leaves 4900.
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 10000; i += 2)
        if (i % 100 != 0)
            expected.push_back(i);
    ASSERT_EQ(expected.size(), visible[kCullListDynamic].count);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), visible[kCullListDynamic].indices));
    EXPECT_EQ(150u, visible[kCullListCameraIntermediate].count);
    for (size_t k = 1; k < visible[kCullListCameraIntermediate].count; ++k)
        EXPECT_LT(visible[kCullListCameraIntermediate].indices[k - 1], visible[kCullListCameraIntermediate].indices[k]);
    EXPECT_EQ(0u, visible[kCullListStatic].count);
}

// Half of the renderers lie inside the planes, so only the empty layer mask can drop them all.
TEST_F(RendererCullingJobsTest, CullingMaskZeroEmptiesEveryList)
{
    RendererListFixture a(1000), b(20);
    SceneCullingParameters parameters = MakeParameters();
    parameters.cullingMask = 0;
    parameters.renderers[kCullListDynamic] = {a.nodes.data(), a.bounds.data(), a.nodes.size()};
    parameters.renderers[kCullListSceneIntermediate] = {b.nodes.data(), b.bounds.data(), b.nodes.size()};
    VisibleIndices visible[kCullListCount];
    std::vector<std::vector<uint32_t>> storage;
    JobFence fence;
    CullLists(parameters, visible, storage, fence);
    for (const VisibleIndices& list : visible)
        EXPECT_EQ(0u, list.count);
}

// The hook sees what the built-in tests let through: of 2000 renderers the 1000 even ones survive,
// and every second of those is divisible by four, which leaves 500.
TEST_F(RendererCullingJobsTest, CustomHookFiltersTheSurvivorsOfEachRange)
{
    RendererListFixture a(2000);
    SceneCullingParameters parameters = MakeParameters();
    parameters.renderers[kCullListDynamic] = {a.nodes.data(), a.bounds.data(), a.nodes.size()};
    // Keeps indices divisible by four.
    parameters.customCull.function = [](const SceneNode*, const AABB*, uint32_t* indices, size_t count, void*) {
        // Packs the indices in place: kept never passes i, so no index is overwritten before it is
        // read. The return value is the new number of survivors.
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i)
            if (indices[i] % 4 == 0)
                indices[kept++] = indices[i];
        return kept;
    };
    VisibleIndices visible[kCullListCount];
    std::vector<std::vector<uint32_t>> storage;
    JobFence fence;
    CullLists(parameters, visible, storage, fence);
    ASSERT_EQ(500u, visible[kCullListDynamic].count);
    for (size_t k = 0; k < 500; ++k)
        EXPECT_EQ(uint32_t(k * 4), visible[kCullListDynamic].indices[k]);
}

// A plain TEST creates no job queue. The even indices of 700 renderers give 350 survivors, the
// last one at 2 * 349 = 698.
TEST(RendererCullingWithoutQueue, RunsInPlaceWithTheSameResult)
{
    RendererListFixture a(700);
    SceneCullingParameters parameters = MakeParameters();
    parameters.renderers[kCullListDynamic] = {a.nodes.data(), a.bounds.data(), a.nodes.size()};
    VisibleIndices visible[kCullListCount];
    std::vector<std::vector<uint32_t>> storage;
    JobFence fence;
    CullLists(parameters, visible, storage, fence);
    ASSERT_EQ(350u, visible[kCullListDynamic].count);
    EXPECT_EQ(698u, visible[kCullListDynamic].indices[349]);
}

// A box is dropped only when it lies wholly outside some plane. Centred at 10.5 with extent 1 it
// spans 9.5 to 11.5 and stays; at 12 it spans 11 to 13 and goes. Touching counts as inside, so a
// point at -10 stays while one at -10.001 is out.
TEST(RendererCullingPlanes, BoxesAgainstPlanes)
{
    struct Case
    {
        const char* what;
        AABB box;
        int planeCount;
        bool visible;
    };
    // Planes: the box [-10, 10]^3.
    const Case cases[] = {
        {"inside", AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 6, true},
        {"straddling the right plane", AABB(Vector3f(10.5f, 0, 0), Vector3f(1, 1, 1)), 6, true},
        {"outside on the right", AABB(Vector3f(12, 0, 0), Vector3f(1, 1, 1)), 6, false},
        {"outside beyond the far plane", AABB(Vector3f(0, 0, 11.5f), Vector3f(1, 1, 1)), 6, false},
        {"zero extent exactly on a plane", AABB(Vector3f(-10, 0, 0), Vector3f(0, 0, 0)), 6, true},
        {"zero extent just outside", AABB(Vector3f(-10.001f, 0, 0), Vector3f(0, 0, 0)), 6, false},
        {"no planes pass everything", AABB(Vector3f(1000, 0, 0), Vector3f(1, 1, 1)), 0, true},
        {"five planes ignore the far one", AABB(Vector3f(0, 0, 50), Vector3f(1, 1, 1)), 5, true},
    };
    // Five copies of each box: four go through the four-wide test, the
    // fifth through the one-by-one test.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RendererListFixture list(5);
        list.bounds.assign(5, c.box);
        SceneCullingParameters parameters = MakeParameters();
        // Copied out first, because SetCullingPlanes writes to the parameters these planes come
        // from. The far plane is the sixth, so a count of five leaves it out.
        const Plane planes[6] = {parameters.planes[0], parameters.planes[1], parameters.planes[2],
                                 parameters.planes[3], parameters.planes[4], parameters.planes[5]};
        SetCullingPlanes(parameters, planes, c.planeCount);
        parameters.renderers[kCullListDynamic] = {list.nodes.data(), list.bounds.data(), list.nodes.size()};
        VisibleIndices visible[kCullListCount];
        std::vector<std::vector<uint32_t>> storage;
        JobFence fence;
        CullLists(parameters, visible, storage, fence);
        EXPECT_EQ(c.visible ? 5u : 0u, visible[kCullListDynamic].count);
    }
}

// The limit is looked up by the node's layer, 3 here. A planar limit of 5 drops the box spanning z
// 7.5 to 8.5. In spherical mode only the centre counts and the limit is inclusive: a centre 8 away
// passes at 8 and fails at 7.9, although the box begins at 7.5.
TEST(RendererCullingLayerDistance, PlanarAndSphericalModes)
{
    CullingTestRenderer renderer;
    SceneNode near = MakeTestNode(&renderer, 3);
    const AABB at8(Vector3f(0, 0, 8), Vector3f(0.5f, 0.5f, 0.5f));
    SceneCullingParameters parameters = MakeParameters();
    // Planar: far plane {(0,0,-1), 10}; a stored distance of 10 is the far
    // clip (what a layer distance of 0 becomes), 5 moves it nearer.
    parameters.layerCull = kLayerCullPlanar;
    parameters.layerFarDistances[3] = 10.0f;
    EXPECT_TRUE(IsWithinLayerCullDistance(parameters, near, at8));
    EXPECT_FALSE(IsWithinLayerCullDistance(parameters, near, AABB(Vector3f(0, 0, 11), Vector3f(0.5f, 0.5f, 0.5f))));
    parameters.layerFarDistances[3] = 5.0f;
    EXPECT_FALSE(IsWithinLayerCullDistance(parameters, near, at8));
    // Spherical: 0 is no limit, else the centre's distance from the eye.
    parameters.layerCull = kLayerCullSpherical;
    parameters.position = Vector3f(0, 0, 0);
    parameters.layerFarDistances[3] = 0.0f;
    EXPECT_TRUE(IsWithinLayerCullDistance(parameters, near, AABB(Vector3f(0, 0, 1e6f), Vector3f(1, 1, 1))));
    parameters.layerFarDistances[3] = 8.0f;
    EXPECT_TRUE(IsWithinLayerCullDistance(parameters, near, at8));
    parameters.layerFarDistances[3] = 7.9f;
    EXPECT_FALSE(IsWithinLayerCullDistance(parameters, near, at8));
    // No mode: always within.
    parameters.layerCull = kLayerCullNone;
    EXPECT_TRUE(IsWithinLayerCullDistance(parameters, near, AABB(Vector3f(0, 0, 1e6f), Vector3f(1, 1, 1))));
}

// Changes one field at a time and restores it before the next check, so each refusal has a single
// cause.
TEST(RendererCullingLayerAndLOD, MasksAndGroupBytes)
{
    CullingTestRenderer renderer;
    // One byte per group, one bit per level. 0x06 is binary 110, so a node mask of 0x04 gives 0x04
    // & 0x06 = 0x04 and shows, while 0x01 & 0x06 = 0 hides the node.
    const uint8_t masks[3] = {0, 0x01, 0x06};
    const float fades[3] = {0, 0, 0};
    const LODDataArray lod = {masks, fades, 3};
    SceneCullingParameters parameters = MakeParameters();
    parameters.lodArrays = &lod;
    parameters.lodArrayCount = 1;
    parameters.cullingMask = 1u << 4;

    SceneNode node = MakeTestNode(&renderer, 4);
    EXPECT_TRUE(IsVisibleByLayerAndLOD(parameters, node));
    node.layer = 5;
    EXPECT_FALSE(IsVisibleByLayerAndLOD(parameters, node)) << "layer outside the mask";
    node.layer = 4;
    node.renderer = nullptr;
    EXPECT_FALSE(IsVisibleByLayerAndLOD(parameters, node)) << "free slot";
    node.renderer = &renderer;
    node.pendingRemoval = 1;
    EXPECT_FALSE(IsVisibleByLayerAndLOD(parameters, node)) << "removal pending";
    node.pendingRemoval = 0;

    // Group 2 shows levels 1 and 2.
    node.lodGroupIndex = 2;
    node.lodMask = 0x01;
    EXPECT_FALSE(IsVisibleByLayerAndLOD(parameters, node)) << "level 0 not shown, though inside the frustum";
    node.lodMask = 0x04;
    EXPECT_TRUE(IsVisibleByLayerAndLOD(parameters, node));
    // Mask 0 never reads the arrays (even without any).
    node.lodMask = 0;
    parameters.lodArrays = nullptr;
    parameters.lodArrayCount = 0;
    EXPECT_TRUE(IsVisibleByLayerAndLOD(parameters, node));
}

// A lightmapped renderer is refused only when skipping is on and its index names a real lightmap,
// which 0xFFFF and 0xFFFE do not. A shadows-only renderer still casts.
TEST(ShadowCasterCulling, CasterCases)
{
    struct Case
    {
        const char* what;
        uint8_t castShadows;
        bool skipLightmapped;
        uint16_t lightmapIndex;
        uint32_t layer;
        bool caster;
    };
    const Case cases[] = {
        {"cast shadows off", kShadowCastingOff, false, 0xFFFF, 0, false},
        {"plain caster", kShadowCastingOn, false, 0xFFFF, 0, true},
        {"shadows only", kShadowCastingShadowsOnly, false, 0xFFFF, 0, true},
        {"lightmapped, skip set", kShadowCastingOn, true, 5, 0, false},
        {"lightmapped, skip clear", kShadowCastingOn, false, 5, 0, true},
        {"realtime-only marker, skip set", kShadowCastingOn, true, 0xFFFE, 0, true},
        {"no lightmap, skip set", kShadowCastingOn, true, 0xFFFF, 0, true},
        {"layer outside the caster mask", kShadowCastingOn, false, 0xFFFF, 7, false},
    };
    ShadowCasterCullValues values;
    values.casterCullingMask = ~(1u << 7);
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    for (const Case& c : cases)
    {
        CullingTestRenderer renderer;
        renderer.SetShadowCastingMode(c.castShadows);
        renderer.SetLightmapIndex(c.lightmapIndex);
        values.skipLightmapped = c.skipLightmapped;
        const SceneNode node = MakeTestNode(&renderer, c.layer);
        EXPECT_EQ(c.caster, IsShadowCaster(values, node, bounds)) << c.what;
    }
}

// The index array is both input and output: survivors move to the front and their number is
// returned, so each call needs a fresh array holding 0 and 1.
TEST(ShadowCasterCulling, LayerDistancesAndLightShapes)
{
    CullingTestRenderer renderer;
    renderer.Place(Matrix4x4f::identity, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    std::vector<SceneNode> nodes = {MakeTestNode(&renderer, 2), MakeTestNode(&renderer, 2)};
    std::vector<AABB> bounds = {AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, 20), Vector3f(1, 1, 1))};
    ShadowCasterCullValues values;
    values.farPlane = Plane(0, 0, -1, 100);
    values.farPlaneBase = 0.0f;
    values.layerCullDistances[2] = 10.0f; // far plane at z = 10
    uint32_t indices[2] = {0, 1};
    ASSERT_EQ(1u, CullShadowCasters(values, nodes.data(), bounds.data(), indices, 2));
    EXPECT_EQ(0u, indices[0]);
    values.layerCullSpherical = true;
    // From z = 19 the two centres are 14 and 1 away, so a limit of 10 keeps only the second, and
    // index 1 moves to the front.
    values.eyePosition = Vector3f(0, 0, 19);
    uint32_t again[2] = {0, 1};
    ASSERT_EQ(1u, CullShadowCasters(values, nodes.data(), bounds.data(), again, 2));
    EXPECT_EQ(1u, again[0]);

    // Fresh values drop the layer limits, leaving the sphere to decide. Radius 5 reaches the box
    // from z 4 to 6 but not the one from 19 to 21.
    values = ShadowCasterCullValues();
    uint32_t sphere[2] = {0, 1};
    ASSERT_EQ(1u, CullShadowCastersInSphere(values, Sphere(Vector3f(0, 0, 0), 5.0f), nodes.data(), bounds.data(), sphere, 2));
    EXPECT_EQ(0u, sphere[0]);
}

// Once the cull sphere is switched on, the box at z = 9 fails although it passed the far plane at
// 10. Extents count: the box centred at 2.5 begins at 1.5, inside the radius of 2.
TEST(ShadowRange, FarPlaneOrCullSphere)
{
    ShadowRangeValues values;
    values.farPlane = Plane(0, 0, -1, 10);
    EXPECT_TRUE(IsInShadowRange(AABB(Vector3f(0, 0, 9), Vector3f(0.5f, 0.5f, 0.5f)), values));
    EXPECT_FALSE(IsInShadowRange(AABB(Vector3f(0, 0, 11), Vector3f(0.5f, 0.5f, 0.5f)), values));
    values.useCullSphere = true;
    values.cullSphere = Sphere(Vector3f(0, 0, 0), 2.0f);
    EXPECT_TRUE(IsInShadowRange(AABB(Vector3f(0, 0, 1), Vector3f(0.1f, 0.1f, 0.1f)), values));
    EXPECT_TRUE(IsInShadowRange(AABB(Vector3f(0, 0, 2.5f), Vector3f(1, 1, 1)), values));
    EXPECT_FALSE(IsInShadowRange(AABB(Vector3f(0, 0, 9), Vector3f(0.5f, 0.5f, 0.5f)), values));
}

// Only bit 0x80 changes and the lower bits survive: 0x02 becomes 0x82, and clearing turns 0x83
// into 0x03. A sphere outside the planes loses the bit only when the last argument asks for it.
TEST(SphereCulling, SetsAndClearsTheVisibleBit)
{
    SceneCullingParameters parameters = MakeParameters();
    const Sphere spheres[3] = {Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(10.5f, 0, 0), 1), Sphere(Vector3f(20, 0, 0), 1)};
    uint8_t states[3] = {0x02, 0x00, 0x83};
    CullSpheresByPlanes(parameters, spheres, states, 3, false);
    EXPECT_EQ(0x82, states[0]);
    EXPECT_EQ(0x80, states[1]) << "touching the frustum";
    EXPECT_EQ(0x83, states[2]) << "kept without the clear request";
    CullSpheresByPlanes(parameters, spheres, states, 3, true);
    EXPECT_EQ(0x03, states[2]);
}
