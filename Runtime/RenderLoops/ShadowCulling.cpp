/*
 * Finds which renderers can throw a shadow into the part of the view that shows shadows.
 * SetupShadowCullData runs first and turns a camera into planes and distances that do not depend
 * on a light. For each light, CullLightShadowCasters then derives caster planes from them through
 * PrepareLightCasterCulling and runs the test chain over the renderer lists, split into ranges
 * that may run as jobs. The jobs share the light, the planes and the cull values for reading, and
 * each writes its own slice of an index array. The caller owns the resulting arrays until
 * FreeShadowCasterLists.
 */
#include "Runtime/RenderLoops/ShadowCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Settings/QualitySettings.h"

namespace
{
// Neighbours in this order, wrapping with & 3, share an edge of the volume. Planes 0 and 1 are
// opposite sides and share none, so plain index order would not do.
const int kSideOrder[4] = {0, 2, 1, 3}; // left, bottom, right, top

// Gives the centre of a clip cube face. Sums of these reach edges and corners: left plus bottom is
// (-1, -1, 0), the middle of their edge, and adding or taking away the far face gives its two
// ends.
Vector3f ClipFace(int plane)
{
    static const Vector3f faces[6] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, -1, 0),
                                      Vector3f(0, 1, 0),  Vector3f(0, 0, -1), Vector3f(0, 0, 1)};
    return faces[plane];
}

Vector3f ClipToWorldPoint(const Matrix4x4f& clipToWorld, const Vector3f& clip)
{
    const Vector4f p = clipToWorld.MultiplyVector4(Vector4f(clip.x, clip.y, clip.z, 1.0f));
    // A w this close to zero has no usable quotient, so the origin stands in for the point.
    if (std::fabs(p.w) <= 1e-7f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
}

// Holds what stays the same for all edges of one light, so that Build needs just the plane
// numbers.
struct EdgeBuilder
{
    bool orthographic;
    const Matrix4x4f* clipToWorld;
    Vector3f eye;
    bool directional;
    Vector3f lightVector;
    float nearFactor, farFactor;

    Vector3f End(const Vector3f& clip) const
    {
        Vector3f p = ClipToWorldPoint(*clipToWorld, clip);
        // Perspective corners slide along their ray from the eye. With a shadow distance of 100
        // and a projection far of 1000 the far factor is 0.1, which brings a corner at depth 1000
        // to depth 100, where the shadow far plane lies. Orthographic corners have no common eye
        // point and stay as they are.
        if (!orthographic)
            p = eye + (p - eye) * (clip.z < 0.0f ? nearFactor : farFactor);
        return p;
    }

    // The plane through the edge shared by planes a and b (k finds its ends),
    // facing the inside of both; false when the edge gives no plane.
    bool Build(const Plane* planes, int a, int b, int k, Plane& out) const
    {
        const Vector3f mid = ClipFace(a) + ClipFace(b);
        const Vector3f end1 = End(mid - ClipFace(k));
        const Vector3f end2 = End(mid + ClipFace(k));
        Vector3f e = end2 - end1;
        const float length = Magnitude(e);
        // An edge too short to have a direction becomes zero, which makes the normal zero and ends
        // in the false return below.
        e = length < 1e-5f ? Vector3f(0.0f, 0.0f, 0.0f) : e / length;
        // A zero normal (light on the edge line, or a directional light
        // along it) makes no plane: normalised it would reject everything.
        Vector3f normal = directional ? Cross(e, lightVector) : Cross(e, lightVector - end1);
        // Since e has unit length, for a positional light this is its distance from the line of
        // the edge.
        const float normalLength = Magnitude(normal);
        if (normalLength < 0.001f)
            return false;
        normal /= normalLength;
        out = Plane(normal, -Dot(normal, end1));
        // The cross product's sign depends on the direction of the edge, so the inward normals of
        // both faces decide the side. Negating normal and distance together turns the plane round
        // without moving it.
        if (Dot(normal, planes[a].normal + planes[b].normal) < 0.0f)
            out = Plane(-out.normal, -out.distance);
        return true;
    }
};
}

float GetShadowSphereOffsetFactor(bool orthographic, float fieldOfView)
{
    if (orthographic)
        return 0.4f;
    // A field of view of 60 gives 0.4 * (1 - 1/3), about 0.267, and one of 180 or more gives 0.
    return 0.4f * std::min(1.0f, std::max(0.0f, 1.0f - fieldOfView / 180.0f));
}

bool ComputeStableShadowSphere(const ShadowCameraValues& camera, int shadowProjection, Vector3f& center,
                               float& distance)
{
    // On this path center and distance keep the caller's values.
    if (shadowProjection == 0)
        return false;
    Vector3f view = -camera.cameraToWorldAxisZ;
    const float length = Magnitude(view);
    view = length < 1e-5f ? Vector3f(0.0f, 0.0f, 0.0f) : view / length;
    const float f = GetShadowSphereOffsetFactor(camera.orthographic, camera.fieldOfView);
    // The centre must move before distance is overwritten. The sphere still ends exactly at the
    // old distance ahead: with a field of view of 90 and a distance of 100, f is 0.2, the centre
    // moves 20 forward and the radius becomes 80.
    center = center + view * (f * distance);
    distance = (1.0f - f) * distance;
    return true;
}

void SetupShadowCullData(const ShadowCameraValues& camera, const QualitySetting& quality, ShadowCullData& out)
{
    out.eyePosition = camera.position;
    const float axisLength = Magnitude(camera.cameraToWorldAxisZ);
    out.viewDirection = axisLength < 1e-5f ? Vector3f(0.0f, 0.0f, 0.0f) : -camera.cameraToWorldAxisZ / axisLength;
    out.shadowDistance = std::min(camera.farClip, quality.shadowDistance);
    out.projectionNear = camera.projectionNear;
    out.projectionFar = camera.projectionFar;
    // PrepareLightCasterCulling passes this on as the far factor that pulls the projection's far
    // corners in to the shadow distance.
    out.farPlaneScale = out.shadowDistance / camera.projectionFar;
    out.viewportWidth = camera.viewportWidth;
    out.viewportHeight = camera.viewportHeight;
    out.orthographic = camera.orthographic;
    out.fieldOfView = camera.fieldOfView;
    out.aspect = camera.aspect;
    out.nearClip = camera.nearClip;
    out.farClip = camera.farClip;

    // The camera's own matrix is kept apart because shadowWorldToClip may be replaced below, and
    // the light's parameters take the camera's.
    out.cameraWorldToClip = camera.worldToClip;
    out.shadowWorldToClip = camera.worldToClip;
    InvertMatrix4x4(out.shadowWorldToClip, out.clipToWorld);
    out.rebuiltProjection = false;
    if (!camera.orthographic && camera.projectionNear > 0.0f)
    {
        Vector3f corners[8];
        GetFrustumCorners(out.clipToWorld, corners);
        // In an ordinary perspective view a near corner, pushed out from the eye by far / near,
        // lands on its far corner. The near test in the condition above also keeps this division
        // from a zero.
        const float scale = camera.projectionFar / camera.projectionNear;
        for (int i = 0; i < 4 && !out.rebuiltProjection; ++i)
        {
            const Vector3f extended = out.eyePosition + (corners[i] - out.eyePosition) * scale;
            const float edge = SqrMagnitude(corners[i + 4] - corners[i]);
            // Both sides are squared, so 0.01 allows a miss of a tenth of the edge's length.
            if (SqrMagnitude(extended - corners[i + 4]) > 0.01f * edge)
                out.rebuiltProjection = true;
        }
        if (out.rebuiltProjection)
        {
            // The replacement is built from the field of view, aspect and clip distances alone.
            // The inverse has to be taken again, as the edge planes are built from clipToWorld.
            Matrix4x4f projection;
            projection.SetPerspective(camera.fieldOfView, camera.aspect, camera.nearClip, camera.farClip);
            out.shadowWorldToClip = projection * camera.worldToCamera;
            InvertMatrix4x4(out.shadowWorldToClip, out.clipToWorld);
        }
    }

    // Only the four side planes of the extraction survive, because planes 4 and 5 are replaced
    // just below.
    ExtractProjectionPlanes(out.shadowWorldToClip, out.shadowPlanes);
    const float eyeAlongView = Dot(out.viewDirection, out.eyePosition);
    out.farPlaneBase = eyeAlongView;
    // Both planes face inward along the view. With the eye at 10 along the view, near 0.3 and
    // shadow distance 50, points between 10.3 and 60 are inside.
    out.shadowPlanes[4] = Plane(out.viewDirection, -(eyeAlongView + camera.nearClip));
    out.shadowPlanes[5] = Plane(-out.viewDirection, eyeAlongView + out.shadowDistance);
    std::copy(out.shadowPlanes, out.shadowPlanes + 6, out.cameraPlanes);
    // The camera set differs from the shadow set only in its far plane, which sits at the far clip
    // instead of the shadow distance.
    out.cameraPlanes[5].distance = out.farPlaneBase + camera.farClip;

    out.cullSphereCenter = out.eyePosition;
    // Without the stable fit the sphere stays at the eye with a radius too large to reject
    // anything in practice. Its square, 1e30, still fits a float.
    out.cullSphereRadius = 1e15f;
    float radius = out.shadowDistance;
    out.useCullSphere = ComputeStableShadowSphere(camera, quality.shadowProjection, out.cullSphereCenter, radius);
    if (out.useCullSphere)
        out.cullSphereRadius = radius;
    out.cullSphereRadiusSq = out.cullSphereRadius * out.cullSphereRadius;

    std::copy(camera.layerCullDistances, camera.layerCullDistances + 32, out.layerCullDistances);
    out.layerCullSpherical = camera.layerCullSpherical;
}

int BuildShadowCasterPlanes(bool orthographic, const Plane input[6], const Matrix4x4f& clipToWorld,
                            const Vector3f& eye, int lightType, const Vector3f& lightVector,
                            Plane out[kMaxShadowCasterPlanes], const bool disabled[6], float nearFactor,
                            float farFactor)
{
    // A face can bound the casters only if the light is on its inner side. A face with the light
    // outside would cut off casters standing between the light and the volume, so the planes
    // through the silhouette edges take its place.
    const bool directional = lightType == kShadowLightDirectional;
    Plane planes[6];
    bool faces[6], tooClose[6];
    int count = 0;
    // This order puts the faces first in the output, sides before near and far, and edge planes
    // after them.
    const int order[6] = {0, 2, 1, 3, 4, 5};
    for (int o = 0; o < 6; ++o)
    {
        const int i = order[o];
        planes[i] = input[i];
        tooClose[i] = false;
        // The normals point inward, so a negative dot means the light comes from the inner side of
        // the face.
        if (directional)
            faces[i] = Dot(input[i].normal, lightVector) < 0.0f;
        else
        {
            const float s = input[i].GetDistanceToPoint(lightVector);
            faces[i] = s > -0.01f;
            if (faces[i])
            {
                tooClose[i] = s < 0.01f;
                // A light just outside counts as inside, and the plane moves out until it touches
                // the light: with s = -0.004 the distance grows by 0.004.
                if (s < 0.0f)
                    planes[i].distance = input[i].distance - s;
            }
        }
        // A disabled face gives no plane, but its faces entry stays valid for the edge tests
        // below.
        if (faces[i] && !disabled[i] && count < kMaxShadowCasterPlanes)
            out[count++] = planes[i];
    }

    const EdgeBuilder edges = {orthographic, &clipToWorld, eye, directional, lightVector, nearFactor, farFactor};
    for (int s = 0; s < 4 && count < kMaxShadowCasterPlanes; ++s)
    {
        const int i = kSideOrder[s], j = kSideOrder[(s + 1) & 3];
        // An edge is on the silhouette when the light is inside one of its faces and outside the
        // other. A face that nearly contains the light is left out, since a plane through the
        // light and one of its edges would almost repeat that face.
        if (disabled[i] || faces[i] == faces[j] || tooClose[i] || tooClose[j])
            continue;
        Plane plane;
        if (edges.Build(planes, i, j, 5, plane))
            out[count++] = plane;
    }
    // Near and far each meet the four sides but not each other. For a box with the light outside
    // two adjoining faces, four faces and six silhouette edges give ten planes, which fills the
    // array.
    for (int cap = 4; cap < 6; ++cap)
    {
        if (disabled[cap])
            continue;
        for (int s = 0; s < 4 && count < kMaxShadowCasterPlanes; ++s)
        {
            const int j = kSideOrder[s], k = kSideOrder[(s + 1) & 3];
            if (faces[cap] == faces[j] || tooClose[cap] || tooClose[j])
                continue;
            Plane plane;
            if (edges.Build(planes, cap, j, k, plane))
                out[count++] = plane;
        }
    }
    return count;
}

void PrepareLightCasterCulling(const ShadowCasterLight& light, const ShadowCullData& cullData,
                               const SceneCullingParameters& camera, ShadowCasterLists& out)
{
    Plane* planes = out.casterPlanes;
    SceneCullingParameters& lightParameters = out.lightParameters;
    const bool noneDisabled[6] = {};
    const Vector3f lightVector = light.type == kShadowLightDirectional ? light.direction : light.position;
    const int count = BuildShadowCasterPlanes(cullData.orthographic, cullData.shadowPlanes, cullData.clipToWorld,
                                              cullData.eyePosition, light.type, lightVector, planes, noneDisabled,
                                              1.0f, cullData.farPlaneScale);
    // The whole camera set is copied first, so the lines that follow can replace the fields that
    // differ for the light.
    lightParameters = camera;
    lightParameters.worldToClip = cullData.cameraWorldToClip;
    lightParameters.position = cullData.eyePosition;
    // The parameters hold six planes; the range test reads all of them
    // from casterPlanes.
    out.casterPlaneCount = count;
    SetCullingPlanes(lightParameters, planes, std::min(count, 6));
}

namespace
{
size_t CullCasterRange(const ShadowCasterLight& light, const ShadowCasterLists& lists, const ShadowCasterCullValues& values,
                       const RendererCullData& list, uint32_t* indices, size_t start, size_t count)
{
    // The slice starts as the renderer numbers of this range, so start 4096 and count 3 give 4096,
    // 4097, 4098. Each later test packs its survivors to the front and shortens count.
    for (size_t i = 0; i < count; ++i)
        indices[i] = uint32_t(start + i);
    const SceneCullingParameters& parameters = lists.lightParameters;
    size_t inside = 0;
    for (size_t i = 0; i < count; ++i)
        if (IntersectAABBPlanes(list.bounds[indices[i]], lists.casterPlanes, lists.casterPlaneCount))
            indices[inside++] = indices[i];
    count = inside;
    count = CullIndicesByLayerLODAndDistance(parameters, list.nodes, list.bounds, indices, count);
    if (light.type == kShadowLightPoint)
        count = CullShadowCastersInSphere(values, Sphere(light.position, light.range), list.nodes, list.bounds,
                                          indices, count);
    else if (light.type == kShadowLightSpot)
    {
        Matrix4x4f projection, flip;
        projection.SetPerspectiveCotan(light.cotanHalfSpotAngle, 1e-4f, light.range);
        // The flip turns points ahead of the light, at positive z in its own space, to the
        // negative z the projection looks along. The product applies worldToLight first, then the
        // flip.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f lightClip = projection * flip * light.worldToLight;
        Plane planes[6];
        ExtractProjectionPlanes(lightClip, planes);
        count = CullShadowCastersInSpotFrustum(values, planes, lightClip, list.nodes, list.bounds, indices, count);
    }
    else
        count = CullShadowCasters(values, list.nodes, list.bounds, indices, count);
    // The custom callback runs last and so sees only what passed the other tests.
    if (parameters.customCull.function != nullptr)
        count = parameters.customCull.function(list.nodes, list.bounds, indices, count, parameters.customCull.userData);
    return count;
}

// One renderer list's ranges: each writes its own slice, then the combine
// moves the survivors down behind those of the ranges before, keeping the
// list order.
struct CasterListJob
{
    const ShadowCasterLight* light;
    const ShadowCasterLists* lists;
    const ShadowCasterCullValues* values;
    const RendererCullData* renderers;
    VisibleIndices* list;
    JobRange ranges[kMaxJobRanges];
    // Each range stores into its own element, so the jobs need no lock.
    size_t survivors[kMaxJobRanges];
    int rangeCount;

    static void RunRange(void* userData, unsigned index)
    {
        CasterListJob& job = *static_cast<CasterListJob*>(userData);
        const JobRange& range = job.ranges[index];
        job.survivors[index] = CullCasterRange(*job.light, *job.lists, *job.values, *job.renderers,
                                               job.list->indices + range.start, range.start, range.count);
    }
    static void Combine(void* userData)
    {
        CasterListJob& job = *static_cast<CasterListJob*>(userData);
        size_t kept = 0;
        for (int r = 0; r < job.rangeCount; ++r)
        {
            // Source and target can overlap, hence memmove. With ranges of 5000 and 5000 that keep
            // 3000 and 1200, the second block moves from 5000 to 3000 and the list ends with 4200.
            std::memmove(job.list->indices + kept, job.list->indices + job.ranges[r].start,
                         job.survivors[r] * sizeof(uint32_t));
            kept += job.survivors[r];
        }
        job.list->count = kept;
    }
};
}

void CullLightShadowCasters(const ShadowCasterLight& light, const ShadowCullData& cullData,
                            const SceneCullingParameters& camera, ShadowCasterLists& out)
{
    // This must come before any range runs, because the ranges read the planes and parameters from
    // out.
    PrepareLightCasterCulling(light, cullData, camera, out);
    ShadowCasterCullValues values;
    // A layer has to be in the light's mask and in the camera's to cast.
    values.casterCullingMask = light.cullingMask & camera.cullingMask;
    values.skipLightmapped =
        light.type != kShadowLightArea && light.bakedAndRealtime && camera.excludeLightmappedShadowCasters;
    std::copy(cullData.layerCullDistances, cullData.layerCullDistances + 32, values.layerCullDistances);
    values.layerCullSpherical = cullData.layerCullSpherical;
    values.eyePosition = cullData.eyePosition;
    values.farPlane = cullData.shadowPlanes[5];
    values.farPlaneBase = cullData.farPlaneBase;

    out.jobCount = 0;
    // The jobs point at these locals and at values, so the function may not return before the
    // fences are synced.
    CasterListJob jobs[kCullListCount];
    JobFence fences[kCullListCount];
    for (int l = 0; l < kCullListCount; ++l)
    {
        VisibleIndices& list = out.lists[l];
        // An index array left from an earlier cull is not freed here, so out has to come in empty
        // or already freed.
        list = VisibleIndices();
        const RendererCullData& renderers = camera.renderers[l];
        if (renderers.count == 0)
            continue;
        list.capacity = renderers.count;
        // There is room for every renderer, since a range writes at its original offset before the
        // survivors are packed.
        list.indices = static_cast<uint32_t*>(
            MallocWithLabel(renderers.count * sizeof(uint32_t), 16, kMemTempJobAlloc, kAllocateDefault, "", __LINE__));
        CasterListJob& job = jobs[l];
        job.light = &light;
        job.lists = &out;
        job.values = &values;
        job.renderers = &renderers;
        job.list = &list;
        job.rangeCount = BuildJobRanges(job.ranges, int(renderers.count), kMinRenderersPerShadowCullingJob);
        out.jobCount += job.rangeCount;
        // With no job queue the ranges run here in order, followed by the same combine step.
        if (GetJobQueue() == nullptr)
        {
            for (int r = 0; r < job.rangeCount; ++r)
                CasterListJob::RunRange(&job, unsigned(r));
            CasterListJob::Combine(&job);
        }
        else
            ScheduleJobForEach(fences[l], &CasterListJob::RunRange, &job, job.rangeCount, &CasterListJob::Combine);
    }
    for (JobFence& fence : fences)
        SyncFence(fence);
}

void FreeShadowCasterLists(ShadowCasterLists& lists)
{
    for (VisibleIndices& list : lists.lists)
    {
        // Empty renderer lists never got an array. Resetting the list afterwards means a second
        // call finds nothing to free.
        if (list.indices != nullptr)
            FreeWithLabel(list.indices, kMemTempJobAlloc);
        list = VisibleIndices();
    }
}
