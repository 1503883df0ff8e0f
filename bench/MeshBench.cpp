// Mesh editing against plain code in the same run:
// - SetVertices + GetVertices of 60,000 positions on a mesh nobody shares,
//   against two memcpy of the same bytes (target: at most 2x);
// - RecalculateNormals of a 128 x 128 cell grid, against a plain loop over
//   the same positions and triangle list (target: at most 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const uint32_t kPositions = 60000;
const uint32_t kGridCells = 128;

struct ObjectModel
{
    ObjectModel()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterMeshesClassCallbacks();
        InitializeAllClasses();
    }
};

Mesh* NewMesh()
{
    static ObjectModel model;
    return static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
}

std::vector<Vector3f> MakePositions()
{
    std::vector<Vector3f> positions(kPositions);
    for (uint32_t i = 0; i < kPositions; ++i)
        positions[i] = Vector3f(float(i), float(i % 7), float(i % 13));
    return positions;
}

void BM_SetGetVertices_Mesh(benchmark::State& state)
{
    const std::vector<Vector3f> in = MakePositions();
    std::vector<Vector3f> out(kPositions);
    Mesh* mesh = NewMesh();
    mesh->SetVertices(in.data(), kPositions);
    for (auto _ : state)
    {
        mesh->SetVertices(in.data(), kPositions);
        mesh->GetVertices(out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    DestroySingleObject(mesh);
}
BENCHMARK(BM_SetGetVertices_Mesh);

void BM_SetGetVertices_TwoMemcpy(benchmark::State& state)
{
    const std::vector<Vector3f> in = MakePositions();
    std::vector<Vector3f> store(kPositions);
    std::vector<Vector3f> out(kPositions);
    for (auto _ : state)
    {
        std::memcpy(store.data(), in.data(), kPositions * sizeof(Vector3f));
        benchmark::ClobberMemory();
        std::memcpy(out.data(), store.data(), kPositions * sizeof(Vector3f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetGetVertices_TwoMemcpy);

void BM_RecalculateNormals_Mesh(benchmark::State& state)
{
    Mesh* mesh = NewMesh();
    BuildGridMesh(*mesh, kGridCells);
    for (auto _ : state)
    {
        mesh->RecalculateNormals();
        benchmark::ClobberMemory();
    }
    DestroySingleObject(mesh);
}
BENCHMARK(BM_RecalculateNormals_Mesh);

void BM_RecalculateNormals_PlainLoop(benchmark::State& state)
{
    Mesh* mesh = NewMesh();
    BuildGridMesh(*mesh, kGridCells);
    std::vector<Vector3f> positions(mesh->GetVertexCount());
    mesh->GetVertices(positions.data());
    dynamic_array<uint32_t> triangles;
    mesh->GetTriangles(triangles);
    const std::vector<uint16_t> indices(triangles.begin(), triangles.end());
    DestroySingleObject(mesh);
    std::vector<Vector3f> normals(positions.size());
    for (auto _ : state)
    {
        std::fill(normals.begin(), normals.end(), Vector3f(0, 0, 0));
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            const Vector3f face = Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
            normals[i0] += face;
            normals[i1] += face;
            normals[i2] += face;
        }
        for (Vector3f& n : normals)
        {
            const float squared = Dot(n, n);
            if (squared != 0.0f)
                n *= 1.0f / std::sqrt(squared);
        }
        benchmark::DoNotOptimize(normals.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecalculateNormals_PlainLoop);
}
