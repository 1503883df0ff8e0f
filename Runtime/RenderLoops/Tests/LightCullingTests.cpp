/*
 * Checks how lights are weighted and assigned to visible renderers. The fixture places renderers
 * by hand and builds their visible nodes; Output runs the assignment, waits for it and keeps the
 * result. That result is a flat list of entries plus offsets, one more than there are renderers,
 * so renderer r owns the entries from offsets[r] up to but not including offsets[r + 1]. Lights
 * come in one array ordered by section, with a size per section. The tests cover weights, job
 * sizes, empty input, filtering, deferred paths and jobs on worker threads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <algorithm>

#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Visible nodes of renderers placed by hand.
struct VisibleFixture
{
    CullingTestRenderer& Add(const Vector3f& position, int layer = 0)
    {
        // Renderers are held by pointer, so the returned reference and the node's renderer pointer
        // stay valid when the vector grows.
        renderers.push_back(std::make_unique<CullingTestRenderer>(layer));
        Matrix4x4f world = Matrix4x4f::identity;
        world.SetTranslate(position);
        renderers.back()->Place(world, AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
        VisibleNode node = {};
        node.worldMatrix = renderers.back()->GetWorldMatrix();
        node.worldAABB = renderers.back()->GetCachedWorldAABB();
        node.localAABB = renderers.back()->GetCachedLocalAABB();
        node.renderer = renderers.back().get();
        // A value no test expects, so a count of 0 afterwards shows that the assignment wrote it.
        node.extraLights = 0xEE;
        nodes.push_back(node);
        return *renderers.back();
    }
    std::vector<std::unique_ptr<CullingTestRenderer>> renderers;
    std::vector<VisibleNode> nodes;
};

RendererLightSource Directional(float weight)
{
    RendererLightSource light;
    light.directional = true;
    light.weight = weight;
    return light;
}

// Position, sphere and box describe the same reach and are set together here; changing only one of
// them later would make the tests disagree with each other.
RendererLightSource Point(const Vector3f& position, float range, float weight = 1.0f)
{
    RendererLightSource light;
    light.position = position;
    light.range = range;
    light.boundingSphere = Sphere(position, range);
    light.worldBounds = AABB(position, Vector3f(range, range, range));
    light.weight = weight;
    return light;
}

// A spot at position looking along +z with a 90 degree cone.
RendererLightSource Spot(const Vector3f& position, float range)
{
    RendererLightSource light = Point(position, range);
    // The cotangent of 45 degrees, half the cone angle, is 1.
    light.spotCotangent = 1.0f;
    // Moving by -position is the whole inverse only because the light is not rotated.
    light.worldToLight.SetTranslate(-position);
    return light;
}

struct Output
{
    dynamic_array<RendererLightEntry, kMemTempJobAlloc> entries;
    dynamic_array<int32_t, kMemTempJobAlloc> offsets;
    JobFence fence;

    void Run(int path, std::vector<VisibleNode>& nodes, const std::vector<RendererLightSource>& lights,
             const int (&sections)[kLightSectionCount])
    {
        RendererLightSources sources;
        sources.lights = lights.data();
        // The sizes must add up to the number of lights and follow their order in the list, since
        // a light's section is known only from its place.
        for (int s = 0; s < kLightSectionCount; ++s)
            sources.sectionSizes[s] = sections[s];
        ScheduleRendererLightAssignment(fence, path, nodes.data(), nodes.size(), sources, entries, offsets);
        // With nothing scheduled the fence has no group and there is nothing to wait for.
        // Otherwise the wait has to happen here: the sources are local and point into the caller's
        // list of lights.
        if (fence.HasGroup())
            SyncFence(fence);
    }
    // Light indices in the order stored, heaviest first. It needs filled offsets, so don't call it
    // after a run that scheduled nothing.
    std::vector<int> LightsOf(size_t renderer) const
    {
        std::vector<int> out;
        for (int32_t k = offsets[renderer]; k < offsets[renderer + 1]; ++k)
            out.push_back(entries[size_t(k)].lightIndex);
        return out;
    }
};
}

TEST(LightWeight, BiasesAndAttenuation)
{
    struct Case
    {
        const char* what;
        RendererLightSource light;
        float expected;
    };
    // Each variant starts at weight 2 and changes one field, so the expected number shows that
    // single bias: shadows multiply, the render modes add or subtract.
    RendererLightSource shadowed = Directional(2.0f);
    shadowed.castsShadows = true;
    RendererLightSource important = Directional(2.0f);
    important.renderMode = kLightRenderModeImportant;
    RendererLightSource notImportant = Directional(2.0f);
    notImportant.renderMode = kLightRenderModeNotImportant;
    const Case cases[] = {
        {"directional", Directional(2.0f), 2.0f},
        {"shadowed directional x16", shadowed, 32.0f},
        {"important +1000", important, 1002.0f},
        {"not important -1000", notImportant, -998.0f},
        // d = 2, range 10: 1 / (1 + 25 x 4 / 100) = 0.5
        {"point attenuation", Point(Vector3f(0, 0, 2), 10.0f, 3.0f), 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, LightWeight(c.light, Vector3f(0, 0, 0))) << c.what;
}

TEST(RendererLightJobs, JobSizeIsComputedWithoutWrapping)
{
    // No lights still gives a minimum of 1, never 0.
    EXPECT_EQ(1, CalculateRendererLightJobMinimum(0, 100));
    EXPECT_EQ(15, CalculateRendererLightJobMinimum(32, 1000)); // 64 jobs' worth
    // 4096 x (2^20 + 1) just passes 2^32: in 32 bits it would wrap to a
    // tiny job count and give a minimum of over 100,000 renderers.
    EXPECT_EQ(1, CalculateRendererLightJobMinimum(4096, (1u << 20) + 1));
}

TEST(RendererLightJobs, NoRenderersOrNoLightsScheduleNothing)
{
    VisibleFixture fixture;
    Output out;
    const std::vector<RendererLightSource> lights = {Directional(1.0f)};
    out.Run(1, fixture.nodes, lights, {1, 0, 0, 0, 0});
    EXPECT_TRUE(out.entries.empty());
    EXPECT_TRUE(out.offsets.empty());
    fixture.Add(Vector3f(0, 0, 0));
    // One renderer but no lights: the offsets stay empty too, rather than holding an empty range
    // for the renderer.
    out.Run(1, fixture.nodes, {}, {0, 0, 0, 0, 0});
    EXPECT_FALSE(out.fence.HasGroup());
    EXPECT_TRUE(out.offsets.empty());
}

TEST(RendererLightJobs, SectionsLayersLightmapsAndOrder)
{
    VisibleFixture fixture;
    fixture.Add(Vector3f(0, 0, 5));                               // 0: near everything
    fixture.Add(Vector3f(0, 0, -5));                              // 1: behind the spot
    fixture.Add(Vector3f(50, 0, 0));                              // 2: far from the point lights
    // The index is set after Add has filled the node, so it can only be found through the node's
    // renderer pointer.
    fixture.Add(Vector3f(0, 0, 5), 3).SetLightmapIndex(2);        // 3: lightmapped, layer 3
    std::vector<RendererLightSource> lights;
    lights.push_back(Directional(0.5f));                          // 0
    RendererLightSource bakedDirectional = Directional(0.8f);     // 1: baked for lightmapped renderers
    bakedDirectional.lightmappingMode = 1;
    lights.push_back(bakedDirectional);
    lights.push_back(Spot(Vector3f(0, 0, 0), 20.0f));             // 2 (spot)
    RendererLightSource point = Point(Vector3f(0, 0, 4), 3.0f);   // 3 (point)
    // Clears the bit of layer 3, so renderer 3 misses this light although it stands exactly where
    // renderer 0 does.
    point.cullingMask = ~(1u << 3);
    lights.push_back(point);
    RendererLightSource secondClass = Point(Vector3f(0, 0, -4), 3.0f, 100.0f); // 4 (second-class point)
    lights.push_back(secondClass);
    Output out;
    // Two directional lights, one spot, one point, an empty section and one second-class point,
    // matching the order in which they were pushed.
    out.Run(1, fixture.nodes, lights, {2, 1, 1, 0, 1});

    ASSERT_EQ(5u, out.offsets.size());
    EXPECT_EQ(out.offsets[4], int32_t(out.entries.size())) << "the last offset is the total";
    auto sorted = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Sorted by index, since the stored order goes by weight and is checked separately below.
    // Renderer 0 is 1 away from the point light at z = 4 but 9 away from the one at z = -4, whose
    // range is 3.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), sorted(out.LightsOf(0)));
    EXPECT_EQ((std::vector<int>{0, 1, 4}), sorted(out.LightsOf(1)));
    EXPECT_EQ((std::vector<int>{0, 1}), sorted(out.LightsOf(2)));
    EXPECT_EQ((std::vector<int>{0, 2}), sorted(out.LightsOf(3))) << "lightmapped: no baked light; layer 3 not in the point's mask";
    // At a distance of 1 and range 3, weight 100 falls to 100 / (1 + 25 / 9), about 26, still far
    // above the 0.8 and 0.5 of the directional lights.
    EXPECT_EQ(4, out.LightsOf(1)[0]) << "the heaviest first";
    for (size_t r = 0; r < 4; ++r)
        for (int32_t k = out.offsets[r] + 1; k < out.offsets[r + 1]; ++k)
            EXPECT_GE(out.entries[size_t(k) - 1].weight, out.entries[size_t(k)].weight);
    EXPECT_EQ(0, fixture.nodes[0].extraLights);
    EXPECT_EQ(1, fixture.nodes[1].extraLights) << "touched by a second-class light";
}

TEST(RendererLightJobs, DeferredPathsSkipRenderersTheDeferredPassDraws)
{
    VisibleFixture fixture;
    fixture.Add(Vector3f(0, 0, 0));
    fixture.Add(Vector3f(1, 0, 0), 7); // layer 7: drawn by the deferred pass alone
    // The hook is global and answers only for path 3 and layer 7, so renderer 0 still gets its
    // light.
    GetRendererLightServices().drawnByDeferredPassAlone = [](const BaseRenderer& renderer, int path) {
        return path == 3 && renderer.GetLayer() == 7;
    };
    const std::vector<RendererLightSource> lights = {Directional(1.0f)};
    Output out;
    out.Run(3, fixture.nodes, lights, {1, 0, 0, 0, 0});
    // Put back before the first ASSERT, which would leave the test on failure with the hook still
    // installed.
    GetRendererLightServices() = RendererLightServices{};
    ASSERT_EQ(3u, out.offsets.size());
    EXPECT_EQ(1, out.offsets[1] - out.offsets[0]);
    // A skipped renderer keeps its place with a range of length 0, so offsets can still be indexed
    // by renderer.
    EXPECT_EQ(out.offsets[1], out.offsets[2]) << "an empty range";
    EXPECT_EQ(0, fixture.nodes[1].extraLights);
}

TEST(RendererLightJobs, JobsOnWorkersJoinInRendererOrder)
{
    // Set before the job queue is created, and put back to 0 once the queue is gone. Run has
    // already waited for its jobs by the time the queue is destroyed.
    SetForcedProcessorCount(3);
    CreateJobQueue("Light Test Jobs", "Light Test Worker");
    VisibleFixture fixture;
    // A grid 40 wide and 25 deep: renderer 41 stands at x = 1, z = 1.
    for (int i = 0; i < 1000; ++i)
        fixture.Add(Vector3f(float(i % 40), 0, float(i / 40)));
    std::vector<RendererLightSource> lights;
    // The lights run along the diagonal, so ranges differ in length and many are empty. Light 0
    // has weight 0 and must still be listed; lights 29 to 31 lie more than 4 past the last row and
    // reach nothing.
    for (int l = 0; l < 32; ++l)
        lights.push_back(Point(Vector3f(float(l), 0, float(l)), 4.0f, float(l)));
    Output out;
    out.Run(1, fixture.nodes, lights, {0, 0, 32, 0, 0});
    DestroyJobQueue();
    SetForcedProcessorCount(0);
    ASSERT_EQ(1001u, out.offsets.size());
    EXPECT_EQ(out.offsets[1000], int32_t(out.entries.size()));
    // Every renderer's range holds exactly the lights whose sphere reaches it.
    size_t total = 0;
    for (size_t r = 0; r < 1000; ++r)
    {
        // The expected list comes from a plain test of each light against the renderer's box, with
        // no jobs, so a range joined in the wrong order shows up at its renderer.
        std::vector<int> expected;
        for (int l = 0; l < 32; ++l)
            if (IntersectAABBSphere(fixture.nodes[r].worldAABB, lights[size_t(l)].boundingSphere))
                expected.push_back(l);
        std::vector<int> got = out.LightsOf(r);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(expected, got) << r;
        total += expected.size();
    }
    // With each range already matched, an equal total shows that no entries are left over outside
    // the ranges.
    EXPECT_EQ(total, out.entries.size());
}
