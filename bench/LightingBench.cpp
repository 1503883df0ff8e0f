// Light-probe lookups of 10,000 slowly moving renderers (each keeping its
// cell hint) over a 2,028-probe mesh against a brute-force test of every
// cell for the same points; culling 256 local lights (the sphere tests giving
// the visible and near lists with fades) against a plain sphere-plane loop;
// and the whole culling step on 2 cores, with the visible lights' screen
// rectangles, against a plain single-threaded loop doing the same work. For
// reference also the culling with the active-light records.
//   build/bench/LightingBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
Vector3f Cross3(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A grid of probes cut into six cells per cube (all cubes split the same way,
// so faces match); inner cells only, the points stay inside.
struct ProbeMesh
{
    // Holds 13 * 13 * 12 = 2,028 probes one unit apart and 12 * 12 * 11 * 6 = 9,504 cells,
    // spanning 0 to 12 in x and y but only 0 to 11 in z.
    LightProbeData data;
    int nx = 13, ny = 13, nz = 12;

    // Has to match the order in which the constructor pushes the positions: x runs fastest, then
    // y, then z. Index(1, 2, 3) = (3 * 13 + 2) * 13 + 1 = 534.
    int Index(int x, int y, int z) const { return (z * ny + y) * nx + x; }

    ProbeMesh()
    {
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    data.m_Positions.push_back(Vector3f(float(x), float(y), float(z)));
        // Each row is the order in which a path steps along the axes from a cube's lowest corner
        // to its highest; the four corners it passes form one cell. For the first cube, {0, 1, 2}
        // visits (0,0,0), (1,0,0), (1,1,0) and (1,1,1), which are probes 0, 1, 14 and 183.
        const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        // At most two cells share a face, so the first one to reach it leaves its entry here and
        // the second links both. Faces on the outside of the grid find no partner, and this
        // constructor leaves their neighbour slots as they were.
        std::map<std::array<int, 3>, std::pair<int, int>> faces; // sorted face -> (cell, opposite corner)
        for (int z = 0; z + 1 < nz; ++z)
            for (int y = 0; y + 1 < ny; ++y)
                for (int x = 0; x + 1 < nx; ++x)
                    for (const auto& order : axes)
                    {
                        int p[3] = {x, y, z};
                        Tetrahedron cell;
                        cell.indices[0] = Index(p[0], p[1], p[2]);
                        for (int k = 0; k < 3; ++k)
                        {
                            ++p[order[k]];
                            cell.indices[k + 1] = Index(p[0], p[1], p[2]);
                        }
                        // Needs all four corner indices, and the positions pushed by the loops
                        // above.
                        SetMatrix(cell);
                        const int id = int(data.m_Tetrahedra.size());
                        // The cell goes into the array before its faces are matched, because the
                        // links are written to the stored copy and not to the local one.
                        data.m_Tetrahedra.push_back(cell);
                        for (int k = 0; k < 4; ++k)
                        {
                            // Face k is the three corners other than corner k. Sorting gives the
                            // same key whichever order the two cells list those corners in.
                            std::array<int, 3> face;
                            int n = 0;
                            for (int j = 0; j < 4; ++j)
                                if (j != k)
                                    face[size_t(n++)] = cell.indices[j];
                            std::sort(face.begin(), face.end());
                            auto found = faces.find(face);
                            if (found == faces.end())
                                faces[face] = {id, k};
                            else
                            {
                                // Slot k names the cell across the face opposite corner k. The
                                // link is set in both directions, as the opposite corner may have
                                // a different number in the other cell.
                                data.m_Tetrahedra[size_t(id)].neighbors[k] = found->second.first;
                                data.m_Tetrahedra[size_t(found->second.first)].neighbors[found->second.second] = id;
                            }
                        }
                    }
    }
    // Stores the inverse of the matrix whose columns are the first three corners relative to the
    // fourth, built from cross products over the determinant. Row k times (point - corner 3) is
    // then the weight of corner k, and the fourth weight is 1 minus the other three. In cell 0, 1,
    // 14, 183 the point (0.5, 0.25, 0.1) gets 0.5, 0.25, 0.15 and 0.1.
    void SetMatrix(Tetrahedron& cell) const
    {
        const Vector3f& p3 = data.m_Positions[size_t(cell.indices[3])];
        const Vector3f c0 = data.m_Positions[size_t(cell.indices[0])] - p3;
        const Vector3f c1 = data.m_Positions[size_t(cell.indices[1])] - p3;
        const Vector3f c2 = data.m_Positions[size_t(cell.indices[2])] - p3;
        const Vector3f r[3] = {Cross3(c1, c2), Cross3(c2, c0), Cross3(c0, c1)};
        // Some of the six axis orders give a negative determinant. Dividing by it cancels the
        // sign, so the weights inside a cell are positive either way. A flat cell would give zero
        // here, but three unit steps along different axes can't make one.
        const float determinant = Dot(c0, r[0]);
        for (int row = 0; row < 3; ++row)
        {
            cell.Set(row, 0, r[row].x / determinant);
            cell.Set(row, 1, r[row].y / determinant);
            cell.Set(row, 2, r[row].z / determinant);
        }
    }
};

// The fixed seed gives both probe benchmarks the same starting points and velocities.
struct Renderers
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> velocities;
    std::vector<int> hints;
    explicit Renderers(int count)
    {
        std::mt19937 rng(3);
        // The bounds fit the shortest side of the mesh, z from 0 to 11, with half a unit to spare.
        // A smaller grid needs smaller bounds here and in Move.
        std::uniform_real_distribution<float> u(0.5f, 10.5f);
        std::uniform_real_distribution<float> v(-0.01f, 0.01f);
        for (int i = 0; i < count; ++i)
        {
            positions.push_back(Vector3f(u(rng), u(rng), u(rng)));
            velocities.push_back(Vector3f(v(rng), v(rng), v(rng)));
            // No cell index is negative, so -1 marks a renderer that has no cell yet.
            hints.push_back(-1);
        }
    }
    // The whole velocity is reversed after a step that crosses a bound, so the next step leads
    // back. With x at 10.495 and a speed of 0.01, the renderer reaches 10.505, turns, and returns
    // to 10.495. It overshoots by about one step at most, which is still inside the mesh.
    void Move()
    {
        for (size_t i = 0; i < positions.size(); ++i)
        {
            positions[i] = positions[i] + velocities[i];
            if (positions[i].x < 0.5f || positions[i].x > 10.5f || positions[i].y < 0.5f || positions[i].y > 10.5f ||
                positions[i].z < 0.5f || positions[i].z > 10.5f)
                velocities[i] = velocities[i] * -1.0f;
        }
    }
};

// Built on the first call, which both benchmarks make before their timed loop, so building the
// mesh isn't measured.
const ProbeMesh& Mesh()
{
    static ProbeMesh mesh;
    return mesh;
}

void BM_ProbeWalkWithHints(benchmark::State& state)
{
    const LightProbeData& data = Mesh().data;
    Renderers renderers(10000);
    float weights[4], t = 0.0f;
    int steps = 0;
    for (auto _ : state)
    {
        // Moving is part of the timed work here and in the brute-force peer, so it adds the same
        // cost to both.
        renderers.Move();
        for (size_t i = 0; i < renderers.positions.size(); ++i)
            data.FindTetrahedron(renderers.positions[i], renderers.hints[i], weights, t, steps);
        benchmark::DoNotOptimize(renderers.hints.data());
    }
}
BENCHMARK(BM_ProbeWalkWithHints)->Unit(benchmark::kMillisecond);

// Peer: every cell's barycentric test until one holds the point.
void BM_ProbeBruteForce(benchmark::State& state)
{
    const LightProbeData& data = Mesh().data;
    Renderers renderers(10000);
    for (auto _ : state)
    {
        renderers.Move();
        for (size_t i = 0; i < renderers.positions.size(); ++i)
        {
            // Cells are stored with z outermost, so a point with a low z is found after fewer
            // tests than one with a high z.
            for (size_t c = 0; c < data.m_Tetrahedra.size(); ++c)
            {
                const Tetrahedron& cell = data.m_Tetrahedra[c];
                const Vector3f d = renderers.positions[i] - data.m_Positions[size_t(cell.indices[3])];
                float w[3];
                for (int k = 0; k < 3; ++k)
                    w[k] = cell.Get(k, 0) * d.x + cell.Get(k, 1) * d.y + cell.Get(k, 2) * d.z;
                // The last test stands for the fourth weight being at least zero. The comparisons
                // include zero, so a point on a shared face goes to the cell with the lower index.
                if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[0] + w[1] + w[2] <= 1.0f)
                {
                    // The search never reads this; storing it keeps the result in use, so the
                    // compiler can't drop the loop.
                    renderers.hints[i] = int(c);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(renderers.hints.data());
    }
}
BENCHMARK(BM_ProbeBruteForce)->Unit(benchmark::kMillisecond);

// --- Light culling.

struct LightScene
{
    CameraLightCullingData camera;
    LocalLightCullInput input;
    // Owns the lights for as long as the scene lives; the input holds only raw pointers to them.
    std::vector<RefPtr<SharedLightData>> lights;

    LightScene()
    {
        // The count is set before the queue is created, as in the job benchmarks, where a count of
        // workers + 1 stands for the workers plus the waiting thread. Two therefore means one
        // worker beside the main thread.
        SetForcedProcessorCount(2);
        CreateJobQueue("Bench Jobs", "Bench Worker");
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        Matrix4x4f view;
        view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        camera.worldToClip = projection * view;
        // Sine and cosine of 30 degrees, half the field of view. The planes are written by hand to
        // match the projection above, with normals pointing inwards and the camera looking down
        // -z, so a change to the angle, aspect or clip distances must be made in both places. At z
        // = -10 the first plane keeps x above about -5.77.
        const float s = std::sin(3.14159265f / 6.0f), c = std::cos(3.14159265f / 6.0f);
        camera.planes[0] = Plane(c, 0.0f, -s, 0.0f);
        camera.planes[1] = Plane(-c, 0.0f, -s, 0.0f);
        camera.planes[2] = Plane(0.0f, c, -s, 0.0f);
        camera.planes[3] = Plane(0.0f, -c, -s, 0.0f);
        camera.planes[4] = Plane(0.0f, 0.0f, -1.0f, -0.3f);
        camera.planes[5] = Plane(0.0f, 0.0f, 1.0f, 100.0f);
        camera.planeCount = 6;
        camera.shadowDistance = 50.0f;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-60.0f, 60.0f);
        // The box reaches behind the camera and past the far plane at -100, so some lights are
        // visible, some near and some rejected.
        std::uniform_real_distribution<float> depth(-110.0f, 10.0f);
        for (int i = 0; i < 256; ++i)
        {
            RefPtr<SharedLightData> light = MakeRefCounted<SharedLightData>(kMemRenderer);
            light->type = i % 4 == 0 ? kLightSpot : kLightPoint;
            light->range = 4.0f;
            Matrix4x4f matrix;
            matrix.SetTranslate(Vector3f(u(rng), u(rng), depth(rng)));
            // Type and range are set before this call, and the position and bounding factor are
            // read after it, since this is where the light receives its matrix.
            light->Precalc(matrix);
            const float radius = light->type == kLightSpot ? light->range * light->spotBoundingFactor : light->range;
            // The input arrays run in parallel: entry i of each belongs to the same light.
            input.spheres.push_back(Vector4f(light->position.x, light->position.y, light->position.z, radius));
            input.data.push_back(light.Get());
            input.lights.push_back(nullptr);
            input.shadowFlags.push_back(0);
            lights.push_back(light);
        }
    }
};

// The first call also creates the job queue, so a benchmark has to come through here before it
// schedules jobs.
LightScene& Scene()
{
    static LightScene scene;
    return scene;
}

// The sphere tests: visible and near lists with the near lights' fades.
void BM_LocalLightSphereCulling(benchmark::State& state)
{
    LightScene& scene = Scene();
    LocalLightCullOutput output;
    for (auto _ : state)
    {
        CullLocalLightSpheres(scene.camera, scene.input, output);
        benchmark::DoNotOptimize(output.visible.data());
        benchmark::DoNotOptimize(output.nearbyFades.data());
    }
    state.counters["visible"] = double(output.visible.size());
    state.counters["near"] = double(output.nearby.size());
}
// Wall-clock time, because the default CPU time covers just the main thread and would miss work
// done on the workers.
BENCHMARK(BM_LocalLightSphereCulling)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole step: sphere tests, then the screen rectangles on the workers.
void BM_LightCulling(benchmark::State& state)
{
    LightScene& scene = Scene();
    LocalLightCullOutput output;
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleLightCullingJobs(fence, JobFence(), scene.camera, scene.input, output);
        // The jobs write into output, so they must finish before it is read here or handed to the
        // next iteration.
        SyncFence(fence);
        benchmark::DoNotOptimize(output.visible.data());
    }
    state.counters["visible"] = double(output.visible.size());
    state.counters["near"] = double(output.nearby.size());
}
BENCHMARK(BM_LightCulling)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer: the same lists in a plain loop on one thread.
void BM_PlainLightCullingLoop(benchmark::State& state)
{
    LightScene& scene = Scene();
    const CameraLightCullingData& camera = scene.camera;
    const size_t count = scene.input.spheres.size();
    std::vector<int> visible, nearby;
    std::vector<float> fades;
    // One rectangle per light, found by light index, while the visible list is compact.
    std::vector<LightScreenRect> rects(count);
    for (auto _ : state)
    {
        visible.clear();
        nearby.clear();
        fades.clear();
        for (size_t i = 0; i < count; ++i)
        {
            const Vector4f& sphere = scene.input.spheres[i];
            float d = 0.0f;
            // Ends as the distance to the plane the centre lies furthest outside of, or 0 when it
            // is inside them all. Near an edge of the frustum this is less than the true distance,
            // so a sphere that just misses can still count as visible.
            for (int p = 0; p < camera.planeCount; ++p)
                d = std::max(d, -camera.planes[p].GetDistanceToPoint(Vector3f(sphere.x, sphere.y, sphere.z)));
            rects[i] = LightScreenRect{};
            if (sphere.w > d)
            {
                visible.push_back(int(i));
                rects[i] = CalculateLightScreenRect(camera, *scene.input.data[i]);
            }
            else if (d < 2.0f * sphere.w)
            {
                nearby.push_back(int(i));
                // Fades from 1 where the sphere just touches the plane to 0 one radius further
                // out: with radius 4 and d = 6 it is 1 - (6 - 4) / 4 = 0.5. A radius of 0 fails
                // both tests, so it never reaches this division.
                fades.push_back(1.0f - (d - sphere.w) / sphere.w);
            }
        }
        benchmark::DoNotOptimize(visible.data());
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["visible"] = double(visible.size());
    state.counters["near"] = double(nearby.size());
}
BENCHMARK(BM_PlainLightCullingLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The culling and the camera's active-light records made from it.
void BM_LightCullingWithRecords(benchmark::State& state)
{
    LightScene& scene = Scene();
    LocalLightCullOutput output;
    ActiveLights active;
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleLightCullingJobs(fence, JobFence(), scene.camera, scene.input, output);
        SyncFence(fence);
        // The same object serves each iteration, so it is emptied before the records of this pass
        // are made. They are built from output, hence after the fence is synced.
        active.Clear();
        SetupLocalActiveLights(scene.camera, scene.input, output, active);
        benchmark::DoNotOptimize(active.lights.data());
    }
}
BENCHMARK(BM_LightCullingWithRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer of the sphere tests: the plain sphere-plane loop, one thread.
void BM_PlainSpherePlaneLoop(benchmark::State& state)
{
    LightScene& scene = Scene();
    std::vector<int> visible;
    for (auto _ : state)
    {
        visible.clear();
        for (size_t i = 0; i < scene.input.spheres.size(); ++i)
        {
            const Vector4f& sphere = scene.input.spheres[i];
            bool inside = true;
            // Stops at the first plane that rejects the sphere, so it yields no distance and no
            // near list. For positive radii the verdict equals that of the full loop: with radius
            // 4, a distance of -3 passes and -4 fails.
            for (int p = 0; p < scene.camera.planeCount && inside; ++p)
                inside = scene.camera.planes[p].GetDistanceToPoint(Vector3f(sphere.x, sphere.y, sphere.z)) > -sphere.w;
            if (inside)
                visible.push_back(int(i));
        }
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_PlainSpherePlaneLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
