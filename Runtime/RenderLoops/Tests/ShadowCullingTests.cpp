/*
 * Follows shadow culling from camera and quality values to the decision whether a light gets a
 * shadow map. SetupShadowCullData turns those values into frustum planes, matrices and an optional
 * cull sphere, and the later stages read that result. BuildShadowCasterPlanes derives planes that
 * bound the casters of one light, and CullLightShadowCasters yields per-list renderer indices that
 * the tests hand back with FreeShadowCasterLists. ShadowedLightSet runs these stages for a whole
 * set of lights, while PrepareShadowMap is tried on one light prepared by hand. Scenes are built
 * from small boxes placed clearly inside or outside the expected volume.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowMapSetup.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// A camera at the origin looking down -z.
ShadowCameraValues MakeShadowTestCamera(float fov = 60.0f, float nearClip = 0.3f, float farClip = 100.0f)
{
    ShadowCameraValues camera;
    Matrix4x4f projection;
    projection.SetPerspective(fov, 1.0f, nearClip, farClip);
    // The projection alone serves as worldToClip because a camera at the origin looking down -z
    // has an identity view matrix. World positions in these tests can therefore be read as view
    // positions.
    camera.worldToClip = projection;
    camera.fieldOfView = fov;
    camera.nearClip = camera.projectionNear = nearClip;
    camera.farClip = camera.projectionFar = farClip;
    camera.viewportWidth = camera.viewportHeight = 512.0f;
    return camera;
}

// A projection of 0 leaves the cull sphere off and 1 turns it on, as
// CullSphereFollowsTheProjectionSetting checks.
QualitySetting MakeShadowQuality(float distance, int projection)
{
    QualitySetting quality;
    quality.shadows = 2;
    quality.shadowDistance = distance;
    quality.shadowProjection = projection;
    return quality;
}

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Finiteness is asserted before the length is measured. A failed ASSERT leaves only this helper,
// so the calling test carries on with its next step. A count of 0 passes without a check.
void ExpectUnitFinitePlanes(const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        ASSERT_TRUE(std::isfinite(planes[i].normal.x) && std::isfinite(planes[i].normal.y) &&
                    std::isfinite(planes[i].normal.z) && std::isfinite(planes[i].distance))
            << "plane " << i;
        EXPECT_NEAR(Magnitude(planes[i].normal), 1.0f, 1e-3f) << "plane " << i;
    }
}
}

TEST(ShadowCullData, ShadowDistanceIsClampedToTheFarClip)
{
    ShadowCullData data;
    // The requested 100 exceeds the far clip of 50, so 50 wins; the second setup asks for 20,
    // which fits and is kept. The same data object is filled twice, so the second call must
    // overwrite the first result.
    SetupShadowCullData(MakeShadowTestCamera(60.0f, 0.3f, 50.0f), MakeShadowQuality(100.0f, 0), data);
    EXPECT_FLOAT_EQ(data.shadowDistance, 50.0f);
    SetupShadowCullData(MakeShadowTestCamera(60.0f, 0.3f, 50.0f), MakeShadowQuality(20.0f, 0), data);
    EXPECT_FLOAT_EQ(data.shadowDistance, 20.0f);
    // The scale is the shadow distance as a fraction of the far clip, here 0.4.
    EXPECT_FLOAT_EQ(data.farPlaneScale, 20.0f / 50.0f);
    // Far shadow plane at the shadow distance, the camera's at its far clip.
    EXPECT_NEAR(data.shadowPlanes[5].GetDistanceToPoint(Vector3f(0, 0, -20)), 0.0f, 1e-4f);
    EXPECT_NEAR(data.cameraPlanes[5].GetDistanceToPoint(Vector3f(0, 0, -50)), 0.0f, 1e-4f);
    // Plane 4 is the near plane and plane 5 the far one. Shortening the shadow distance moves only
    // the far plane, so the near plane still passes through z = -0.3.
    EXPECT_NEAR(data.shadowPlanes[4].GetDistanceToPoint(Vector3f(0, 0, -0.3f)), 0.0f, 1e-4f);
}

TEST(ShadowCullData, OffCentreProjectionIsRebuiltSymmetricPlainOneIsKept)
{
    ShadowCameraValues camera = MakeShadowTestCamera();
    ShadowCullData data;
    SetupShadowCullData(camera, MakeShadowQuality(40.0f, 0), data);
    EXPECT_FALSE(data.rebuiltProjection);
    EXPECT_TRUE(SameMatrix(data.shadowWorldToClip, camera.worldToClip));

    // Copied before the edit below, since the rebuilt matrix is expected to equal the projection
    // as it was then.
    const Matrix4x4f symmetric = camera.worldToClip;
    camera.worldToClip.Get(2, 1) = 0.4f; // oblique near plane: far corners leave the eye rays
    SetupShadowCullData(camera, MakeShadowQuality(40.0f, 0), data);
    EXPECT_TRUE(data.rebuiltProjection);
    EXPECT_TRUE(SameMatrix(data.shadowWorldToClip, symmetric));
    // The rebuild affects the shadow matrix only; the camera's matrix keeps the oblique term.
    EXPECT_TRUE(SameMatrix(data.cameraWorldToClip, camera.worldToClip));
}

TEST(ShadowCullData, CullSphereFollowsTheProjectionSetting)
{
    ShadowCullData data;
    SetupShadowCullData(MakeShadowTestCamera(), MakeShadowQuality(40.0f, 0), data);
    EXPECT_FALSE(data.useCullSphere);
    // With the sphere unused its radius is so large that a distance test against it would reject
    // nothing in a normal scene.
    EXPECT_FLOAT_EQ(data.cullSphereRadius, 1e15f);

    SetupShadowCullData(MakeShadowTestCamera(60.0f), MakeShadowQuality(40.0f, 1), data);
    // For 60 degrees f is 0.4 * 2/3, about 0.267. With a shadow distance of 40 the radius is about
    // 29.33 and the centre lies at z = -10.67, so the sphere's far point touches z = -40, exactly
    // the shadow distance.
    const float f = 0.4f * (1.0f - 60.0f / 180.0f);
    EXPECT_FLOAT_EQ(GetShadowSphereOffsetFactor(false, 60.0f), f);
    // With true as the first argument the field of view no longer reduces the factor, which stays
    // at 0.4.
    EXPECT_FLOAT_EQ(GetShadowSphereOffsetFactor(true, 60.0f), 0.4f);
    EXPECT_TRUE(data.useCullSphere);
    EXPECT_NEAR(data.cullSphereRadius, (1.0f - f) * 40.0f, 1e-4f);
    EXPECT_NEAR(data.cullSphereCenter.z, -f * 40.0f, 1e-4f);
    // The squared radius is about 860, where float rounding is coarser, hence the wider tolerance.
    EXPECT_NEAR(data.cullSphereRadiusSq, data.cullSphereRadius * data.cullSphereRadius, 1e-2f);
}

TEST(ShadowCasterPlanes, LightsAroundTheFrustum)
{
    ShadowCullData data;
    SetupShadowCullData(MakeShadowTestCamera(), MakeShadowQuality(40.0f, 0), data);
    const bool none[6] = {};
    Plane planes[kMaxShadowCasterPlanes];

    // Point light at the eye: on all four side planes, so they stay but
    // build no edges; the near plane is behind it; the far plane stays.
    int count = BuildShadowCasterPlanes(false, data.shadowPlanes, data.clipToWorld, data.eyePosition,
                                        kShadowLightPoint, Vector3f(0, 0, 0), planes, none, 1.0f, data.farPlaneScale);
    EXPECT_EQ(count, 5);
    ExpectUnitFinitePlanes(planes, count);

    // Sun straight down: a box above the view throws its shadow into it, a
    // box below or far to the side does not.
    count = BuildShadowCasterPlanes(false, data.shadowPlanes, data.clipToWorld, data.eyePosition,
                                    kShadowLightDirectional, Vector3f(0, -1, 0), planes, none, 1.0f,
                                    data.farPlaneScale);
    ExpectUnitFinitePlanes(planes, count);
    // At z = -20 the 60 degree view reaches about 11.5 units to each side of its axis. The box at
    // y = 60 is therefore outside the view itself and is accepted only because its shadow falls
    // downwards into it.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(0, 60, -20), Vector3f(1, 1, 1)), planes, count));
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(0, -60, -20), Vector3f(1, 1, 1)), planes, count));
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(-200, 60, -20), Vector3f(1, 1, 1)), planes, count));

    // A sun along the frustum's lower-left edge: that edge gives no plane,
    // and no plane is degenerate.
    Vector3f corners[8];
    GetFrustumCorners(data.clipToWorld, corners);
    // Corner 4 is the far end of the edge that starts at near corner 0. A light direction parallel
    // to that edge spans no plane with it: their cross product is zero and cannot be normalized.
    const Vector3f edge = Normalize(corners[4] - corners[0]);
    count = BuildShadowCasterPlanes(false, data.shadowPlanes, data.clipToWorld, data.eyePosition,
                                    kShadowLightDirectional, edge, planes, none, 1.0f, data.farPlaneScale);
    ExpectUnitFinitePlanes(planes, count);

    // Many directions and positions: never more than ten planes, none NaN.
    for (int i = 0; i < 64; ++i)
    {
        const float a = float(i) * 0.7f, b = float(i) * 1.3f;
        // These are spherical coordinates, already of unit length apart from rounding. The two
        // unequal angle steps spread the 64 samples over the sphere instead of tracing one circle.
        const Vector3f direction = Normalize(Vector3f(std::cos(a) * std::sin(b), std::cos(b), std::sin(a) * std::sin(b)));
        count = BuildShadowCasterPlanes(false, data.shadowPlanes, data.clipToWorld, data.eyePosition,
                                        kShadowLightDirectional, direction, planes, none, 1.0f, data.farPlaneScale);
        // Checked with ASSERT so that the helper below does not read past the end of planes.
        ASSERT_LE(count, kMaxShadowCasterPlanes);
        ExpectUnitFinitePlanes(planes, count);
        // Reuses each direction as a position 30 units from (0, 0, -20), the middle of the 40 unit
        // shadow range, so the point light is tried from many sides of the frustum.
        count = BuildShadowCasterPlanes(false, data.shadowPlanes, data.clipToWorld, data.eyePosition,
                                        kShadowLightPoint, direction * 30.0f + Vector3f(0, 0, -20), planes, none,
                                        1.0f, data.farPlaneScale);
        ASSERT_LE(count, kMaxShadowCasterPlanes);
        ExpectUnitFinitePlanes(planes, count);
    }
}

// A point light on the line of an edge whose planes disagree about it
// (one faces it, one is behind it) gives a zero edge normal; that edge
// must add no plane rather than a NaN one that rejects every caster.
TEST(ShadowCasterPlanes, LightOnAnEdgeLineAddsNoNaNPlane)
{
    ShadowCullData data;
    SetupShadowCullData(MakeShadowTestCamera(), MakeShadowQuality(40.0f, 0), data);
    Vector3f corners[8];
    GetFrustumCorners(data.clipToWorld, corners);
    // Behind the eye on the lower-left edge line.
    const Vector3f light = corners[0] + (corners[0] - corners[4]) * 0.5f;
    Plane input[6];
    std::copy(data.shadowPlanes, data.shadowPlanes + 6, input);
    // The light lies on the edge line, so its distance to both adjoining planes is about zero.
    // Shifting the planes by one unit in opposite directions makes the two disagree about the
    // light while the edge, which comes from clipToWorld, stays where it was. The shifts are made
    // on a copy, leaving data untouched.
    input[0].distance += 1.0f; // left plane: the light clearly inside
    input[2].distance -= 1.0f; // bottom plane: the light clearly outside
    const bool none[6] = {};
    Plane planes[kMaxShadowCasterPlanes];
    const int count = BuildShadowCasterPlanes(false, input, data.clipToWorld, data.eyePosition, kShadowLightPoint,
                                              light, planes, none, 1.0f, 1.0f);
    ExpectUnitFinitePlanes(planes, count);
    // Finite planes are not enough: a box on the view axis must still be accepted by them.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(0, 0, -10), Vector3f(1, 1, 1)), planes, count));
}

namespace
{
// The vectors run in parallel, so the order of Add calls gives the indices that the caster lists
// report. Nodes are made from raw renderer pointers, which stay valid as the scene grows because
// each renderer has its own allocation. The nodes and bounds arrays can move on Add, so tests take
// their data() only after the last one.
struct ShadowCullingScene
{
    std::vector<std::unique_ptr<CullingTestRenderer>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;

    void Add(const Vector3f& position, uint8_t castMode)
    {
        renderers.emplace_back(new CullingTestRenderer());
        renderers.back()->Place(Matrix4x4f::identity, AABB(position, Vector3f(0.5f, 0.5f, 0.5f)));
        renderers.back()->SetShadowCastingMode(castMode);
        nodes.push_back(MakeTestNode(renderers.back().get()));
        bounds.push_back(AABB(position, Vector3f(0.5f, 0.5f, 0.5f)));
    }
};
}

TEST(ShadowCasterCulling, KeepsListOrderAcrossRangesAndSkipsEmptyLists)
{
    // The count is forced before the queue is created, so that the queue is set up for three
    // processors whatever machine runs the test.
    SetForcedProcessorCount(3); // two workers: 10,000 renderers in three ranges
    CreateJobQueue("Shadow Culling Jobs", "Shadow Culling Worker");
    ShadowCullData data;
    SetupShadowCullData(MakeShadowTestCamera(), MakeShadowQuality(40.0f, 0), data);
    SceneCullingParameters camera;
    camera.cullingMask = ~0u;

    ShadowCasterLight sun;
    sun.direction = Vector3f(0, -1, 0);
    ShadowCasterLists lists;
    // No renderer list is filled yet, so this must finish without starting a job and leave each
    // list at zero.
    CullLightShadowCasters(sun, data, camera, lists);
    EXPECT_EQ(lists.jobCount, 0);
    for (const VisibleIndices& list : lists.lists)
        EXPECT_EQ(list.count, 0u);
    // An empty result is freed as well, before the same lists object is filled again below.
    FreeShadowCasterLists(lists);

    ShadowCullingScene scene;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 10000; ++i)
    {
        // Two rules with different periods mix kept and dropped renderers throughout the ranges.
        // Multiples of 3 lie below the view, and multiples of 7 do not cast even when above it, so
        // the expected list begins 1, 2, 4, 5, 8.
        const bool above = i % 3 != 0;
        const uint8_t mode = i % 7 == 0 ? kShadowCastingOff : kShadowCastingOn;
        // Depths run from -5 to -34, within the shadow distance of 40, so height and casting mode
        // alone decide the outcome.
        scene.Add(Vector3f(float(i % 20) * 0.1f - 1.0f, above ? 30.0f : -60.0f, -5.0f - float(i % 30)), mode);
        if (above && mode != kShadowCastingOff)
            expected.push_back(uint32_t(i));
    }
    camera.renderers[kCullListDynamic].nodes = scene.nodes.data();
    camera.renderers[kCullListDynamic].bounds = scene.bounds.data();
    camera.renderers[kCullListDynamic].count = scene.nodes.size();
    CullLightShadowCasters(sun, data, camera, lists);
    const VisibleIndices& dynamic = lists.lists[kCullListDynamic];
    ASSERT_EQ(dynamic.count, expected.size());
    // The expected indices ascend, so the comparison fails if the results of the three ranges are
    // joined in the order the jobs happen to finish.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dynamic.indices));
    EXPECT_EQ(lists.lists[kCullListStatic].count, 0u);
    EXPECT_EQ(lists.jobCount, 3);
    FreeShadowCasterLists(lists);
    // The queue and the forced count are process-wide, so both are undone for the tests that
    // follow.
    DestroyJobQueue();
    SetForcedProcessorCount(0);
}

TEST(ShadowCasterCulling, PointLightKeepsCastersInItsRange)
{
    ShadowCullData data;
    SetupShadowCullData(MakeShadowTestCamera(), MakeShadowQuality(40.0f, 0), data);
    SceneCullingParameters camera;
    camera.cullingMask = ~0u;
    ShadowCullingScene scene;
    scene.Add(Vector3f(0, 0, -10), kShadowCastingOn);  // near the light
    scene.Add(Vector3f(0, 0, -35), kShadowCastingOn);  // in view, out of range
    scene.Add(Vector3f(0, 0, -12), kShadowCastingTwoSided);
    camera.renderers[kCullListStatic].nodes = scene.nodes.data();
    camera.renderers[kCullListStatic].bounds = scene.bounds.data();
    camera.renderers[kCullListStatic].count = scene.nodes.size();
    ShadowCasterLight point;
    point.type = kShadowLightPoint;
    // The casters are about 2, 25.1 and 2.8 units from here, so a range of 5 keeps the first and
    // third. The second is dropped although the camera sees it.
    point.position = Vector3f(0, 2, -10);
    point.range = 5.0f;
    ShadowCasterLists lists;
    CullLightShadowCasters(point, data, camera, lists);
    ASSERT_EQ(lists.lists[kCullListStatic].count, 2u);
    EXPECT_EQ(lists.lists[kCullListStatic].indices[0], 0u);
    // Indices refer to the input list and are not renumbered after a drop. Two-sided casting
    // counts as casting.
    EXPECT_EQ(lists.lists[kCullListStatic].indices[1], 2u);
    FreeShadowCasterLists(lists);
}


TEST(ShadowedLights, RecordsHangOffTheirLightsWhileTheSetLives)
{
    ShadowCullingScene scene;
    scene.Add(Vector3f(0, 20, -10), kShadowCastingOn);  // above the view: casts under a sun
    scene.Add(Vector3f(0, -40, -10), kShadowCastingOn); // below: does not
    CullResults results;
    results.sceneCullParameters.cullingMask = ~0u;
    results.sceneCullParameters.renderers[kCullListStatic].nodes = scene.nodes.data();
    results.sceneCullParameters.renderers[kCullListStatic].bounds = scene.bounds.data();
    results.sceneCullParameters.renderers[kCullListStatic].count = scene.nodes.size();
    const struct
    {
        int32_t type, shadowType;
    } lights[] = {{kLightDirectional, kLightShadowsHard}, {kLightSpot, kLightShadowsNone}, {kLightPoint, kLightShadowsSoft}};
    for (const auto& l : lights)
    {
        ActiveLight entry;
        // Detach gives up the smart pointer's reference without releasing it, so the light data
        // outlives this statement and stays reachable through the entry.
        entry.lightData = MakeRefCounted<SharedLightData>(kMemRenderer).Detach();
        entry.lightData->type = l.type;
        entry.lightData->shadowType = l.shadowType;
        entry.lightData->forward = Vector3f(0, -1, 0);
        entry.lightData->position = Vector3f(0, 0, -10);
        entry.isShadowCapable = true;
        results.activeLights.lights.push_back(entry);
    }
    QualitySetting quality = MakeShadowQuality(40.0f, 0);
    // Replaces the helper's 2. The point light with soft shadows still gets its record at this
    // level.
    quality.shadows = 1;
    ShadowAvailabilityInput availability;
    {
        // The inner scope ends the set's life before results, so the loop after it can check what
        // the destructor leaves behind.
        ShadowedLightSet set;
        results.renderingPath = 0; // vertex lit: the point light gets no record
        EXPECT_EQ(set.Prepare(results, MakeShadowTestCamera(), quality, availability), 1);
        results.renderingPath = 1;
        // The spot light has shadows off, so the directional and point lights make two. Calling
        // Prepare again on the same set replaces the earlier records instead of adding to them.
        ASSERT_EQ(set.Prepare(results, MakeShadowTestCamera(), quality, availability), 2);
        EXPECT_EQ(results.shadowedLightCount, 2);
        const ShadowedLight* sun = results.activeLights.lights[0].shadowedLight;
        ASSERT_NE(sun, nullptr);
        EXPECT_EQ(results.activeLights.lights[1].shadowedLight, nullptr);
        ASSERT_NE(results.activeLights.lights[2].shadowedLight, nullptr);
        ASSERT_EQ(sun->casters.lists[kCullListStatic].count, 1u);
        EXPECT_EQ(sun->casters.lists[kCullListStatic].indices[0], 0u);

        quality.shadowDistance = 0.0f; // no shadows for the camera
        // A distance of 0 yields no records and must also clear the pointers left by the previous
        // call. The sun pointer taken above is not used past this point.
        EXPECT_EQ(set.Prepare(results, MakeShadowTestCamera(), quality, availability), 0);
        EXPECT_EQ(results.activeLights.lights[0].shadowedLight, nullptr);
        quality.shadowDistance = 40.0f;
        // Creates records once more so that the set is destroyed while lights point at them.
        // Without this call the pointers would already be null and the final loop would prove
        // nothing.
        set.Prepare(results, MakeShadowTestCamera(), quality, availability);
    }
    for (const ActiveLight& entry : results.activeLights.lights)
        EXPECT_EQ(entry.shadowedLight, nullptr);
}

TEST(ShadowMapSetup, NoMapWithoutReceiversOrCasterPasses)
{
    ShadowCullingScene scene;
    scene.Add(Vector3f(0, 20, -10), kShadowCastingOn); // a caster without materials
    SceneCullingParameters camera;
    camera.cullingMask = ~0u;
    camera.renderers[kCullListStatic].nodes = scene.nodes.data();
    camera.renderers[kCullListStatic].bounds = scene.bounds.data();
    camera.renderers[kCullListStatic].count = scene.nodes.size();
    ShadowCullData data;
    const QualitySetting quality = MakeShadowQuality(40.0f, 0);
    SetupShadowCullData(MakeShadowTestCamera(), quality, data);
    ShadowedLight light;
    light.light.direction = Vector3f(0, -1, 0);
    CullLightShadowCasters(light.light, data, camera, light.casters);
    // Shows that the light does have a caster, so the two refusals below cannot come from an empty
    // caster list.
    ASSERT_EQ(light.casters.lists[kCullListStatic].count, 1u);
    SharedLightData* lightData = MakeRefCounted<SharedLightData>(kMemRenderer).Detach();
    lightData->type = kLightDirectional;
    lightData->forward = Vector3f(0, -1, 0);

    ShadowMapRequest request;
    request.capabilities.videoMemoryMB = 1024.0f;
    ShadowMapJobHeader header;
    // The request still has its default receiver bounds, which count as no receivers.
    EXPECT_FALSE(PrepareShadowMap(light, *lightData, data, camera, quality, request, header)); // no receivers
    // Places receivers in view and below the caster, which removes the first reason for refusal.
    // What remains is that the caster has no material to supply a shadow pass.
    request.receiverBounds = MinMaxAABB(Vector3f(-5, -1, -20), Vector3f(5, 0, -1));
    EXPECT_FALSE(PrepareShadowMap(light, *lightData, data, camera, quality, request, header)); // no shadow pass
    EXPECT_TRUE(header.entries.empty());
    // The reference detached above has no smart pointer to drop it, so it is released by hand.
    lightData->Release();
    FreeShadowCasterLists(light.casters);
}
