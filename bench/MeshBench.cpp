// Mesh editing against plain code in the same run:
// - SetVertices + GetVertices of 60,000 positions on a mesh nobody shares,
//   against two memcpy of the same bytes (target: at most 2x);
// - RecalculateNormals of a 128 x 128 cell grid, against a plain loop over
//   the same positions and triangle list (target: at most 1.5x);
// - UnpackFloats of 1,000,000 16-bit values against a plain loop scaling a
//   uint16_t array to floats (target: at most 1.5x);
// - reading a 60,000-vertex mesh record at compression level 1 against the
//   same mesh uncompressed (target: at most 4x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/PackedBitVector.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Sets engine mesh operations beside baselines that handle the same data, with the input prepared
// outside the timed loops. Every mesh comes from NewMesh, which sets up the object model on first
// use, and is destroyed by the function that asked for it. For the record benchmarks, WriteGrid
// serializes a grid into a flat byte array and ReadGrid times reading those bytes back into one
// mesh.
const uint32_t kPositions = 60000;
const uint32_t kGridCells = 128;

struct ObjectModel
{
    // Class callbacks are registered before InitializeAllClasses, and all of this must be finished
    // before the first object is produced.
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
    // Function-local, so the setup runs once, however many benchmarks ask for a mesh. Code that
    // produced a mesh without going through here could run ahead of it.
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
    // Filled once before timing, so the loop measures replacing existing positions and not the
    // first fill of a fresh mesh.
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
        // A compiler barrier between the copies, meant to keep them as two: the mesh side also
        // stores the positions before handing them back.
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
    // The mesh only supplies the input here. Its positions and triangles are copied to plain
    // arrays, so it can be destroyed before timing.
    std::vector<Vector3f> positions(mesh->GetVertexCount());
    mesh->GetVertices(positions.data());
    dynamic_array<uint32_t> triangles;
    mesh->GetTriangles(triangles);
    // Narrowing to 16 bits holds for this grid: 128 cells a side make 129 x 129 = 16,641 vertices.
    // A grid of 256 cells would have 66,049 and its indices would wrap.
    const std::vector<uint16_t> indices(triangles.begin(), triangles.end());
    DestroySingleObject(mesh);
    std::vector<Vector3f> normals(positions.size());
    for (auto _ : state)
    {
        // Normals are accumulated below, so each iteration has to start from zero.
        std::fill(normals.begin(), normals.end(), Vector3f(0, 0, 0));
        // Adding 2 on the left avoids unsigned underflow on an empty list and skips an incomplete
        // last triangle: with 7 indices it handles t = 0 and 3, then stops.
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            // Left unnormalized on purpose of the sum: the length is twice the triangle's area, so
            // larger faces weigh more in the vertex normal.
            const Vector3f face = Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
            normals[i0] += face;
            normals[i1] += face;
            normals[i2] += face;
        }
        for (Vector3f& n : normals)
        {
            const float squared = Dot(n, n);
            // A vertex without triangles, or whose faces cancel out, keeps a zero normal instead
            // of dividing by zero.
            if (squared != 0.0f)
                n *= 1.0f / std::sqrt(squared);
        }
        benchmark::DoNotOptimize(normals.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecalculateNormals_PlainLoop);

const uint32_t kValues = 1000000;
// 244 x 244 cells: 60,025 vertices.
const uint32_t kRecordGridCells = 244;

std::vector<uint16_t> MakeCodes()
{
    std::vector<uint16_t> codes(kValues);
    // The product wraps at 32 bits and its upper half is kept, which scatters the codes: i = 0, 1,
    // 2 give 0, 40503, 15470.
    for (uint32_t i = 0; i < kValues; ++i)
        codes[i] = uint16_t(i * 2654435761u >> 16);
    return codes;
}

void BM_UnpackFloats16_Packed(benchmark::State& state)
{
    const std::vector<uint16_t> codes = MakeCodes();
    std::vector<float> values(kValues);
    for (uint32_t i = 0; i < kValues; ++i)
        values[i] = float(codes[i]) / 65535.0f;
    // Pins the smallest and largest value to exactly 0 and 1. Sixteen-bit steps over that range
    // are 1/65535, the scale used by the plain loop.
    values[0] = 0.0f;
    values[1] = 1.0f;
    PackedBitVector packed;
    packed.PackFloats(values.data(), 1, 4, kValues, 16, false);
    std::vector<float> out(kValues);
    for (auto _ : state)
    {
        packed.UnpackFloats(out.data(), 1, 4, 0, -1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_UnpackFloats16_PlainLoop(benchmark::State& state)
{
    const std::vector<uint16_t> codes = MakeCodes();
    std::vector<float> out(kValues);
    const float scale = 1.0f / 65535.0f;
    const float start = 0.0f;
    for (auto _ : state)
    {
        // Exposes the codes to the optimizer as used data, so that together with the barrier below
        // the conversion is repeated in every iteration.
        benchmark::DoNotOptimize(codes.data());
        for (uint32_t i = 0; i < kValues; ++i)
            out[i] = scale * float(codes[i]) + start;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

std::vector<uint8_t> WriteGrid(uint8_t compression)
{
    Mesh* mesh = NewMesh();
    BuildGridMesh(*mesh, kRecordGridCells);
    // Must come before the write, as the setting has to be on the mesh when it is serialized.
    mesh->SetMeshCompression(compression);
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    mesh->TransferWrite(transfer);
    transfer.End();
    // The writer's content is copied into one contiguous array, because the reader takes a single
    // pointer and length.
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());
    DeleteObject(mesh);
    return bytes;
}

void ReadGrid(benchmark::State& state, uint8_t compression)
{
    const std::vector<uint8_t> bytes = WriteGrid(compression);
    Mesh* mesh = NewMesh();
    for (auto _ : state)
    {
        // A new reader and transfer each time make every read start at offset 0; their setup is
        // part of the measured time. The length is passed as int32_t, so a record must stay below
        // 2 GiB.
        MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 64 * 1024);
        ReadTransfer transfer;
        transfer.Begin(cache, 0, bytes.size());
        mesh->TransferRead(transfer);
        transfer.End();
        benchmark::DoNotOptimize(mesh->GetVertexData().GetDataPtr());
    }
    // Taken from the mesh after reading, so the report shows what the read really produced beside
    // the size of the record.
    state.counters["vertices"] = double(mesh->GetVertexCount());
    state.counters["bytes"] = double(bytes.size());
    DeleteObject(mesh);
}

// Shares the grid and the reading code with the uncompressed case; only the compression setting
// differs.
void BM_ReadMesh60k_Level1(benchmark::State& state)
{
    ReadGrid(state, 1);
}

void BM_ReadMesh60k_Uncompressed(benchmark::State& state)
{
    ReadGrid(state, 0);
}

BENCHMARK(BM_UnpackFloats16_Packed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpackFloats16_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMesh60k_Level1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMesh60k_Uncompressed)->Unit(benchmark::kMicrosecond);
}
