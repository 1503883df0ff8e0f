/*
 * Turns the global light list into the ordered light records of one camera. CullLightsForCamera
 * copies the camera's values, then CullLights sorts the relevant lights into directional ones,
 * which get records at once, and local ones, which are tested as bounding spheres against the
 * frustum planes. Visible local lights then get a screen rectangle, on the calling thread or in
 * jobs, and SetupLocalActiveLights turns the index lists into records. The index of a local light
 * is the same in the input arrays, the rectangles and the records' lightIndex. The fence must be
 * synced before that last step.
 */
#include "Runtime/Camera/ActiveLights.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Settings/QualitySettings.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Left undefined on other targets, where #if reads it as 0 and ClassifyFourLightSpheres takes its
// scalar branch.
#define VELMO_LIGHTS_SSE 1
#endif

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

// --- The light volume.

// The spot pyramid: apex, then the four base corners.
void GetSpotPyramid(const SharedLightData& light, Vector3f out[5])
{
    ComputePyramidPoints(light.localToWorld, light.range, light.cotanHalfSpotAngle, out);
}

// The volume's corners: a point light's cube (8), or the spot pyramid (5).
int GetLightVolumeCorners(const SharedLightData& light, Vector3f corners[8])
{
    // Every type but point is treated as a spot here, so callers pass only those two.
    if (light.type != kLightPoint)
    {
        GetSpotPyramid(light, corners);
        return 5;
    }
    const Vector3f c = light.position;
    const float s = light.range;
    // The bits of k choose the sign per axis: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 (binary
    // 101) is therefore (+s, -s, +s). The face table in BuildLightVolume relies on this numbering.
    for (int k = 0; k < 8; ++k)
        corners[k] = c + Vector3f((k & 1) ? s : -s, (k & 2) ? s : -s, (k & 4) ? s : -s);
    return 8;
}

// The volume's faces over the corners of GetLightVolumeCorners, packed with
// one vertex count per face; answers the face count.
int BuildLightVolume(const SharedLightData& light, const Vector3f* p, Vector3f vertices[24], uint8_t sizes[6])
{
    int v = 0;
    if (light.type == kLightPoint)
    {
        // Each row holds the four corners that share one sign bit, in order around the face, so
        // neighbours differ in one bit. The first row, 0 2 6 4, has bit 0 clear and is the -x
        // face.
        static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (int f = 0; f < 6; ++f)
        {
            sizes[f] = 4;
            for (int k = 0; k < 4; ++k)
                vertices[v++] = p[kFaces[f][k]];
        }
        return 6;
    }
    // The base comes first, corners 1 to 4; corner 0 is the apex.
    sizes[0] = 4;
    for (int k = 0; k < 4; ++k)
        vertices[v++] = p[1 + k];
    // One triangle per base edge; the modulo closes the ring, so side 3 joins corners 4 and 1.
    // With the base this makes 4 + 4 * 3 = 16 vertices, within the 24 a cube needs.
    for (int side = 0; side < 4; ++side)
    {
        sizes[1 + side] = 3;
        vertices[v++] = p[0];
        vertices[v++] = p[1 + side];
        vertices[v++] = p[1 + (side + 1) % 4];
    }
    return 5;
}

// --- The culling jobs.

// Four lights against the planes: bit k of visible is set when light k's
// sphere reaches inside (radius > distance outside), of nearby when it is
// outside but within twice its radius; each lane's distance is computed as
// PointDistanceOutsidePlanes does, into distances.
void ClassifyFourLightSpheres(const Vector4f* spheres, const Plane* planes, int count, float distances[4],
                              unsigned& visible, unsigned& nearby)
{
#if VELMO_LIGHTS_SSE
    // The spheres are turned from one vector per light into one vector per coordinate, so each
    // plane is tested against all four lights at once.
    const __m128 cx = _mm_setr_ps(spheres[0].x, spheres[1].x, spheres[2].x, spheres[3].x);
    const __m128 cy = _mm_setr_ps(spheres[0].y, spheres[1].y, spheres[2].y, spheres[3].y);
    const __m128 cz = _mm_setr_ps(spheres[0].z, spheres[1].z, spheres[2].z, spheres[3].z);
    const __m128 r = _mm_setr_ps(spheres[0].w, spheres[1].w, spheres[2].w, spheres[3].w);
    const __m128 zero = _mm_setzero_ps();
    // Starts at 0, which is also the result for a centre behind none of the planes.
    __m128 outside = zero;
    for (int p = 0; p < count; ++p)
    {
        const Plane& plane = planes[p];
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.normal.x), cx),
                                                          _mm_mul_ps(_mm_set1_ps(plane.normal.y), cy)),
                                               _mm_mul_ps(_mm_set1_ps(plane.normal.z), cz)),
                                    _mm_set1_ps(plane.distance));
        // Only planes the centre is behind count; the others give 0.
        const __m128 behind = _mm_and_ps(_mm_cmplt_ps(d, zero), _mm_sub_ps(zero, d));
        // Keeps the largest distance over the planes. A centre at signed distances 5, -3 and -1
        // ends with 3.
        outside = _mm_max_ps(behind, outside);
    }
    _mm_storeu_ps(distances, outside);
    // Strictly greater, as in the scalar branch: a sphere that just touches a plane from outside
    // is not visible but nearby.
    visible = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(r, outside)));
    // Visible lights usually pass the twice-the-radius test as well, so they are masked out to
    // keep a light from landing in both lists.
    nearby = unsigned(_mm_movemask_ps(_mm_cmplt_ps(outside, _mm_add_ps(r, r)))) & ~visible;
#else
    visible = 0;
    nearby = 0;
    for (unsigned k = 0; k < 4; ++k)
    {
        const Vector4f& sphere = spheres[k];
        distances[k] = PointDistanceOutsidePlanes(Vector3f(sphere.x, sphere.y, sphere.z), planes, count);
        if (sphere.w > distances[k])
            visible |= 1u << k;
        else if (distances[k] < 2.0f * sphere.w)
            nearby |= 1u << k;
    }
#endif
}

// Writes the rectangles of the range's visible lights.
void LightRectanglesJob(void* userData, unsigned index)
{
    // Several of these jobs may run at once on the same output without a lock. They only read the
    // visible list, and since a light appears in it once, no two jobs write the same rectangle.
    LocalLightCullOutput& output = *static_cast<LocalLightCullOutput*>(userData);
    const JobRange& range = output.ranges[index];
    for (size_t k = range.start; k < range.start + range.count; ++k)
    {
        // The rectangle is stored under the light's own index, not under its place in the visible
        // list.
        const int i = output.visible[k];
        const SharedLightData& light = *output.input->data[i];
        if (light.type == kLightSpot || light.type == kLightPoint)
            output.rects[i] = CalculateLightScreenRect(*output.camera, light);
    }
}

// Runs the same job body range by range on the calling thread; with a rangeCount of 0 it does
// nothing.
void CalculateVisibleLightRectangles(LocalLightCullOutput& output)
{
    for (int j = 0; j < output.rangeCount; ++j)
        LightRectanglesJob(&output, unsigned(j));
}

// The whole culling as one job, for a caller whose inputs are still being made.
void LightCullingJob(void* userData)
{
    LocalLightCullOutput& output = *static_cast<LocalLightCullOutput*>(userData);
    CullLocalLightSpheres(*output.camera, *output.input, output);
    // This already runs inside a job, so the visible list is taken as one range and not split
    // further.
    output.rangeCount = output.visible.empty() ? 0 : 1;
    output.ranges[0] = JobRange{0, output.visible.size(), 1};
    CalculateVisibleLightRectangles(output);
}

// Fills the fields shared by directional and local records, and takes the reference on the light
// data that ActiveLights::Clear releases. Every record must therefore be made through here,
// exactly once, or the count goes out of balance.
void FillCommonRecord(ActiveLight& record, const SharedLightData& light)
{
    // The culling passes the data around as const, but taking a reference changes its count, hence
    // the cast.
    const_cast<SharedLightData&>(light).Retain();
    record.lightData = const_cast<SharedLightData*>(&light);
    record.shadowedLight = nullptr;
    record.bakeState = light.GetBakeState();
    record.cullingMask = light.cullingMask;
    record.hasCookie = light.hasCookie;
    record.renderMode = light.renderMode;
    record.type = light.type;
    record.brightness = light.GetBrightness();
}

// Compares squared lengths, which saves the square root. Touching spheres count as intersecting:
// radii 2 and 3 at distance 5 give 25 <= 25.
bool SpheresIntersect(const Vector4f& a, const Vector4f& b)
{
    const Vector3f d(a.x - b.x, a.y - b.y, a.z - b.z);
    const float radii = a.w + b.w;
    return Dot(d, d) <= radii * radii;
}

// Appends the record of one spot or point light. Besides copying the light's values it works out
// the plane intersections, the bounding box and whether the light can cast shadows, and may still
// clear the visibility it was given. The caller counts the record in its section either way, so a
// light hidden here stays in the list.
void AddLocalActiveLight(const CameraLightCullingData& camera, const SharedLightData& light, const Vector4f& sphere,
                         bool visible, const Rectf& rect, float fade, int index, ActiveLights& active)
{
    ActiveLight& record = active.lights.emplace_back();
    FillCommonRecord(record, light);
    record.isVisibleInPrepass = visible;
    record.screenRect = rect;
    record.fade = fade;
    record.lightIndex = index;
    record.position = light.position;
    record.range = light.range;
    record.isOffscreen = !visible;

    const Vector3f centre(sphere.x, sphere.y, sphere.z);
    const float r = sphere.w;
    const float cameraDepth = Dot(camera.forward, camera.position);
    // Depths are measured from the camera along its view direction: t is the sphere's centre and z
    // its nearest point. With t = 50 and r = 10, z is 40.
    const float t = Dot(camera.forward, centre) - cameraDepth;
    float z = t - r;
    // Both plane distances are moved slightly into the view, so that a light ending right at a
    // plane counts as intersecting it. A near distance of 0.3 is tested as 0.3003.
    const float nearTest = camera.nearDistance * 1.001f;
    const float farTest = camera.farDistance * 0.999f;
    if (light.type == kLightPoint)
    {
        record.boundingBox = AABB(centre, Vector3f(r, r, r));
        // The radius is enlarged for this test: with t = 5 and r = 4 the near end is taken as 5 -
        // 5.08 = -0.08, which reaches the near plane although the sphere itself starts at depth 1.
        record.intersectsNear = nearTest >= t - 1.27f * r;
        record.intersectsFar = farTest <= t + 1.27f * r;
    }
    else
    {
        Vector3f p[5];
        GetSpotPyramid(light, p);
        // Inverted start values, so the first point sets both the nearest depth d1 and the
        // farthest depth d2.
        float d1 = kInfinity, d2 = -kInfinity;
        Vector3f lo = p[0], hi = p[0];
        for (const Vector3f& point : p)
        {
            const float depth = Dot(camera.forward, point) - cameraDepth;
            d1 = std::min(d1, depth);
            d2 = std::max(d2, depth);
            lo = Vector3f(std::min(lo.x, point.x), std::min(lo.y, point.y), std::min(lo.z, point.z));
            hi = Vector3f(std::max(hi.x, point.x), std::max(hi.y, point.y), std::max(hi.z, point.z));
        }
        record.intersectsNear = nearTest >= d1;
        record.intersectsFar = farTest <= d2;
        // The sphere surrounds the light's position and can start well before the pyramid does. A
        // spot at depth 20 that points away from the camera, with a sphere radius of 12, has t - r
        // = 8 but d1 = 20; the larger value is the tighter bound.
        z = std::max(z, d1);
        if (z > camera.farDistance)
        {
            // The whole pyramid lies beyond the far plane, which the sphere test could not tell.
            // Only the visibility and the rectangle change; isOffscreen and the section stay.
            record.isVisibleInPrepass = false;
            record.screenRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
        }
        record.boundingBox = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }

    // A light whose nearest depth is at or past the shadow distance stays incapable of shadows. z
    // must be final here, including the spot's correction above.
    bool shadowCapable = false;
    if (z < camera.shadowDistance)
    {
        // With a shadow distance that ends before the near plane no shadow could be seen, so no
        // light qualifies.
        shadowCapable = camera.shadowDistance > camera.nearDistance;
        if (shadowCapable && camera.shadowCullSphere.w > 0.0f)
        {
            // The cheap sphere test goes first and spares the caster callback. The callback
            // receives the bounding box, which must be set by now, and is only asked when a shadow
            // culling sphere is given.
            shadowCapable = SpheresIntersect(sphere, camera.shadowCullSphere) &&
                            (camera.hasShadowCasters == nullptr ||
                             camera.hasShadowCasters(record.boundingBox, camera.shadowCasterUserData));
        }
    }
    record.isShadowCapable = shadowCapable;
    // A mixed light is already in the lightmaps unless it casts shadows here.
    if (record.bakeState == kLightBakeMixed && !shadowCapable)
    {
        // The record stays in its section with an empty rectangle, so the section counts still
        // match the list.
        record.isVisibleInPrepass = false;
        record.screenRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    }
}
}

// --- ActiveLights.

ActiveLights::~ActiveLights()
{
    Clear();
}

void ActiveLights::Clear()
{
    // The references go before the records are dropped; after lights.clear() the pointers would be
    // lost.
    for (ActiveLight& light : lights)
    {
        if (light.lightData != nullptr)
            light.lightData->Release();
    }
    lights.clear();
    // The flags and counts describe sections of the list, so they are reset together with it.
    hasMainLight = false;
    numDirLights = numSpotLights = numPointLights = 0;
    numOffScreenSpotLights = numOffScreenPointLights = 0;
    hasDirectionalShadowType = false;
}

// --- Collection.

bool IsLightRelevant(Light& light, uint32_t layerMask)
{
    const SharedLightData& data = light.GetLightData();
    if (data.type == kLightArea)
        return false;
    if (data.lightmapped && data.bakeType != 1)
        return false;
    // A light is kept when it shares at least one layer with the mask; a light with an empty
    // culling mask is dropped for every camera.
    if ((data.cullingMask & layerMask) == 0)
        return false;
    // Also drops lights with a negative intensity.
    if (data.intensity < 0.001f)
        return false;
    return IsLightVolumeValid(data);
}

void CollectLights(dynamic_array<Light*, kMemTempAlloc>& directional, LocalLightCullInput& local, uint32_t layerMask)
{
    // The four local arrays grow together, one entry each per light, so a single index addresses
    // all of them. Directional lights stay out of these arrays and have no such index.
    for (Light* light : GetLightList())
    {
        if (!IsLightRelevant(*light, layerMask))
            continue;
        const SharedLightData& data = light->GetLightData();
        switch (data.type)
        {
            case kLightDirectional:
                directional.push_back(light);
                break;
            case kLightSpot:
            case kLightPoint:
            {
                // The sphere is centred on the light's position for both types; for a spot the
                // range is scaled by the factor stored with its data.
                const float radius = data.type == kLightSpot ? data.range * data.spotBoundingFactor : data.range;
                local.spheres.push_back(Vector4f(data.position.x, data.position.y, data.position.z, radius));
                local.lights.push_back(light);
                // A plain pointer without a reference: the light's data must stay alive and in
                // place until the culling is done and the records have retained it.
                local.data.push_back(&data);
                local.shadowFlags.push_back(data.shadowType != kLightShadowsNone ? 1u : 0u);
                break;
            }
            // Area lights were already turned away by IsLightRelevant, so only an unknown type
            // gets here. It is reported and skipped.
            default:
                ErrorStringObject("Unsupported light type", light->GetInstanceID());
                break;
        }
    }
}

int FindBrightestLight(Light* const* lights, int count)
{
    int best = -1;
    // Below any weight a light of zero brightness can have, so such a light can still be chosen
    // when nothing brighter exists.
    float bestWeight = -1.0f;
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& data = lights[i]->GetLightData();
        if (data.renderMode == kLightRenderModeNotImportant)
            continue;
        float weight = data.GetBrightness();
        // Shadows outweigh moderate differences in brightness: a shadowed light of brightness 1
        // weighs 16 and beats an unshadowed one of 10.
        if (data.shadowType != kLightShadowsNone)
            weight *= 16.0f;
        if (weight > bestWeight)
        {
            bestWeight = weight;
            best = i;
        }
    }
    return best;
}

Light* FindMainDirectionalLight(bool filtered)
{
    dynamic_array<Light*, kMemTempAlloc> lights;
    for (Light* light : GetLightList())
    {
        if (light->GetLightData().type != kLightDirectional)
            continue;
        // Tests against all layers, not one camera's mask, so the answer can differ from the main
        // light that CullLights picks for a camera.
        if (filtered && !IsLightRelevant(*light, 0xFFFFFFFFu))
            continue;
        lights.push_back(light);
    }
    const int index = FindBrightestLight(lights.data(), int(lights.size()));
    // No candidates, or only ones marked not important, give null.
    return index >= 0 ? lights[index] : nullptr;
}

// Expects an empty list, as CullLights provides, because hasMainLight promises that the main light
// is lights[0]. Without a main light the directional records simply follow in list order.
void SetupDirectionalActiveLights(Light* const* lights, int count, ActiveLights& active)
{
    active.hasDirectionalShadowType = false;
    auto append = [&active](Light& light) {
        const SharedLightData& data = light.GetLightData();
        ActiveLight& record = active.lights.emplace_back();
        FillCommonRecord(record, data);
        record.isShadowCapable = true;
        record.isVisibleInPrepass = true;
        // A directional light has no position and reaches everything, so its box is infinite, its
        // rectangle is the full viewport and its fade is 1.
        record.boundingBox = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(kInfinity, kInfinity, kInfinity));
        record.screenRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
        record.isOffscreen = false;
        record.fade = 1.0f;
    };
    const int main = FindBrightestLight(lights, count);
    active.hasMainLight = main >= 0;
    if (main >= 0)
        append(*lights[main]);
    for (int i = 0; i < count; ++i)
    {
        // The main light is checked here too, although its record was already appended above.
        if (lights[i]->GetLightData().shadowType != kLightShadowsNone)
            active.hasDirectionalShadowType = true;
        if (i != main)
            append(*lights[i]);
    }
    // Counts the main light as well as the others.
    active.numDirLights = count;
}

// --- Local lights.

LightScreenRect CalculateLightScreenRect(const CameraLightCullingData& camera, const SharedLightData& light)
{
    const Vector3f& n = camera.forward;
    // The depth of the near plane along the view direction, from the world origin. The margin
    // grows with it and with the light's range, so it is not lost to float rounding far from the
    // origin: a range of 10 and b = 0.3 give about 0.001.
    const float b = Dot(n, camera.position + n * camera.nearDistance);
    // The near plane, moved away from the camera by a small margin.
    const Plane nearPlane(n, -b - 1e-4f * (light.range + std::fabs(b)));
    Vector3f corners[8];
    const int cornerCount = GetLightVolumeCorners(light, corners);
    bool inFront = true;
    // Stops at the first corner behind the plane; one is enough to need the real faces.
    for (int k = 0; k < cornerCount && inFront; ++k)
        inFront = nearPlane.GetDistanceToPoint(corners[k]) >= 0.0f;
    // A volume wholly in front of the plane clips to itself: its corners,
    // taken as one polygon that the clipping keeps whole, give the same
    // extremes as its faces.
    Vector3f faces[24];
    // Set up for the unclipped case, one polygon of all the corners. BuildLightVolume overwrites
    // the sizes when the volume crosses the plane.
    uint8_t sizes[6] = {uint8_t(cornerCount)};
    const int polygonCount = inFront ? 1 : BuildLightVolume(light, corners, faces, sizes);
    MinMaxAABB bounds;
    CalculateClippedPolygonsBounds(inFront ? corners : faces, sizes, polygonCount, nearPlane, camera.worldToClip, bounds);
    const Vector3f& lo = bounds.m_Min;
    const Vector3f& hi = bounds.m_Max;
    LightScreenRect result;
    // Bounds without extent in both x and y mean that nothing is on screen; extent in one of them
    // is enough here.
    result.onScreen = lo.x < hi.x || lo.y < hi.y;
    // Maps clip coordinates from -1..1 to viewport fractions 0..1. Bounds from -0.5 to 0.5 give a
    // start of 0.25 and a size of 0.5.
    result.rect = Rectf((lo.x + 1.0f) * 0.5f, (lo.y + 1.0f) * 0.5f, (hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f);
    return result;
}

void CullLocalLightSpheres(const CameraLightCullingData& camera, const LocalLightCullInput& input,
                           LocalLightCullOutput& output)
{
    const size_t count = input.spheres.size();
    // Sized for the worst case, so the loops below can write by index without growing the lists;
    // the final resizes cut them to what was used.
    output.visible.resize(count);
    output.nearby.resize(count);
    output.nearbyFades.resize(count);
    size_t visibleCount = 0;
    size_t nearbyCount = 0;
    // The one-light version of the test, for the lights left over after the groups of four. It
    // must draw the same borders as ClassifyFourLightSpheres, or a light's result would depend on
    // its place in the list.
    auto classify = [&](size_t i, float d) {
        const float r = input.spheres[i].w;
        if (r > d)
            output.visible[visibleCount++] = int(i);
        else if (d < 2.0f * r)
        {
            output.nearby[nearbyCount] = int(i);
            output.nearbyFades[nearbyCount++] = 1.0f - (d - r) / r;
        }
    };
    size_t i = 0;
    // With 10 lights, the groups start at 0 and 4, and lights 8 and 9 go through classify.
    for (; i + 4 <= count; i += 4)
    {
        float d[4];
        unsigned visible, nearby;
        ClassifyFourLightSpheres(input.spheres.data() + i, camera.planes, camera.planeCount, d, visible, nearby);
        // Takes the lowest set bit, then clears it: a mask of binary 1010 yields lanes 1 and 3.
        // This keeps the list in ascending light order.
        for (; visible != 0; visible &= visible - 1)
            output.visible[visibleCount++] = int(i) + __builtin_ctz(visible);
        for (; nearby != 0; nearby &= nearby - 1)
        {
            const unsigned k = unsigned(__builtin_ctz(nearby));
            const float r = input.spheres[i + k].w;
            output.nearby[nearbyCount] = int(i + k);
            // Fades from 1 where the sphere touches the frustum to 0 at twice the radius: r = 10
            // and d = 15 give 0.5. The radius cannot be 0 here, since no distance is both at least
            // r and below 2r then.
            output.nearbyFades[nearbyCount++] = 1.0f - (d[k] - r) / r;
        }
    }
    for (; i < count; ++i)
    {
        const Vector4f& sphere = input.spheres[i];
        classify(i, PointDistanceOutsidePlanes(Vector3f(sphere.x, sphere.y, sphere.z), camera.planes, camera.planeCount));
    }
    output.visible.resize(visibleCount);
    output.nearby.resize(nearbyCount);
    output.nearbyFades.resize(nearbyCount);
}

void ScheduleLightCullingJobs(JobFence& fence, const JobFence& dependsOn, const CameraLightCullingData& camera,
                              const LocalLightCullInput& input, LocalLightCullOutput& output)
{
    // The jobs reach camera and input through these pointers, so both are set before anything is
    // scheduled.
    output.camera = &camera;
    output.input = &input;
    // One entry per local light, not per visible one. The entries are reset because a reused
    // output still holds old rectangles, and only visible lights get new ones.
    output.rects.resize(input.spheres.size());
    std::fill(output.rects.begin(), output.rects.end(), LightScreenRect{});
    // The inputs may still be written by the job behind dependsOn, so even the sphere tests have
    // to wait and move into the job.
    if (!IsFenceDone(dependsOn))
    {
        ScheduleJobDepends(fence, &LightCullingJob, &output, dependsOn);
        return;
    }
    // The sphere tests are cheap: here, four lights at a time. Only the
    // visible lights' rectangles are worth spreading over the workers.
    SyncFence(fence);
    CullLocalLightSpheres(camera, input, output);
    output.rangeCount = output.visible.empty() ? 0 : BuildJobRanges(output.ranges, int(output.visible.size()), 8);
    // One range gains nothing from a worker, so it is handled here and no job is scheduled on the
    // fence.
    if (output.rangeCount <= 1)
    {
        CalculateVisibleLightRectangles(output);
        return;
    }
    ScheduleJobForEach(fence, &LightRectanglesJob, &output, output.rangeCount, nullptr);
}

void SetupLocalActiveLights(const CameraLightCullingData& camera, const LocalLightCullInput& input,
                            const LocalLightCullOutput& output, ActiveLights& active)
{
    // An upper bound: each listed light adds at most one record, so appending does not have to
    // grow the list.
    active.lights.reserve(active.lights.size() + output.visible.size() + output.nearby.size());
    const int passTypes[2] = {kLightSpot, kLightPoint};
    int visibleCounts[2] = {0, 0};
    // One pass per type puts all spots before all points, which the section order needs. Within a
    // section the lights keep their list order.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int index : output.visible)
        {
            const SharedLightData& light = *input.data[index];
            if (light.type != passTypes[pass])
                continue;
            const LightScreenRect& rect = output.rects[index];
            if (rect.onScreen && rect.rect.width > 1e-5f && rect.rect.height > 1e-5f)
            {
                AddLocalActiveLight(camera, light, input.spheres[index], true, rect.rect, 1.0f, index, active);
                ++visibleCounts[pass];
            }
        }
    }
    active.numSpotLights = visibleCounts[0];
    active.numPointLights = visibleCounts[1];

    // Offscreen: the near lights with their fades, then the visible ones
    // without a screen rectangle (weight 1), each pass of one type.
    int offscreenCounts[2] = {0, 0};
    // The offscreen records are appended after both visible sections, again spots before points.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < output.nearby.size(); ++i)
        {
            const int index = output.nearby[i];
            const SharedLightData& light = *input.data[index];
            if (light.type != passTypes[pass])
                continue;
            AddLocalActiveLight(camera, light, input.spheres[index], false, Rectf(0.0f, 0.0f, 0.0f, 0.0f),
                                output.nearbyFades[i], index, active);
            ++offscreenCounts[pass];
        }
        // These lights passed the sphere test, but their actual volume covers nothing on the
        // screen. They keep the full fade of 1, as their sphere reaches into the frustum.
        for (int index : output.visible)
        {
            const SharedLightData& light = *input.data[index];
            if (light.type != passTypes[pass] || output.rects[index].onScreen)
                continue;
            AddLocalActiveLight(camera, light, input.spheres[index], false, Rectf(0.0f, 0.0f, 0.0f, 0.0f), 1.0f,
                                index, active);
            ++offscreenCounts[pass];
        }
    }
    active.numOffScreenSpotLights = offscreenCounts[0];
    active.numOffScreenPointLights = offscreenCounts[1];
}

void CullLights(const CameraLightCullingData& camera, ActiveLights& active)
{
    // Comes before the early return, so a scene without lights also drops the records of the
    // previous culling.
    active.Clear();
    if (GetLightList().IsEmpty())
        return;
    const size_t total = GetLightList().GetCount();
    active.lights.reserve(total);
    dynamic_array<Light*, kMemTempAlloc> directional;
    LocalLightCullInput local;
    directional.reserve(total);
    CollectLights(directional, local, camera.cullingMask);
    // Must run before the local lights are appended, because the directional section leads the
    // list.
    SetupDirectionalActiveLights(directional.data(), int(directional.size()), active);
    LocalLightCullOutput output;
    JobFence fence;
    ScheduleLightCullingJobs(fence, JobFence(), camera, local, output);
    // The jobs write into output and read local, both on this stack frame. They must be finished
    // before the lists are read and before the function returns.
    SyncFence(fence);
    SetupLocalActiveLights(camera, local, output, active);
}

// --- The culling step of a camera.

void FillCameraLightCullingData(const CullResults& results, const Camera& camera, CameraLightCullingData& data)
{
    const SceneCullingParameters& parameters = results.sceneCullParameters;
    // Only six planes fit into the data. Leaving one out can only keep more lights, not lose any.
    data.planeCount = std::min(parameters.planeCount, 6);
    for (int p = 0; p < data.planeCount; ++p)
        data.planes[p] = parameters.planes[p];
    data.worldToClip = parameters.worldToClip;
    data.position = parameters.position;
    // The camera looks along its negative z axis. Normalizing removes any scale in the matrix, so
    // that dot products with forward are true distances.
    data.forward = -NormalizeSafe(camera.GetCameraToWorldMatrix().GetAxisZ());
    data.nearDistance = camera.GetProjectionNear();
    data.farDistance = camera.GetProjectionFar();
    data.cullingMask = parameters.cullingMask;
    // Shadows never reach past the far plane. The shadow culling sphere and the caster callback
    // keep their defaults, so AddLocalActiveLight decides by depth alone.
    data.shadowDistance = std::min(camera.GetFar(), GetCurrentShadowDistance());
}

void CullLightsForCamera(CullResults& results, Camera& camera)
{
    CameraLightCullingData data;
    FillCameraLightCullingData(results, camera, data);
    CullLights(data, results.activeLights);
    // The records are new and their shadowedLight is null, so a count from an earlier culling
    // would no longer match them.
    results.shadowedLightCount = 0;
}
