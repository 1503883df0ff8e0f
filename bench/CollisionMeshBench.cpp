// Collision-mesh welding and cooking against their plain peers.
//
//   CollisionMeshBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
// and compare the medians:
// - Weld_Engine: WeldVertices over a 60,000-vertex grid of 150 x 100 quads
//   with four vertices each (15,251 distinct positions), against
//   Weld_UnorderedMap, a std::unordered_map welding loop giving the same
//   positions, remap and indices. Both start each pass from fresh copies of
//   the input; Weld_CopyFloor is those copies alone.
// - Cook_Engine: CookCollisionMesh of a 64,082-triangle grid mesh (extraction
//   from the Mesh, welding, the kit's triangle-mesh cooking into a memory
//   stream), against Cook_BulletBvh, a btBvhTriangleMeshShape built over the
//   same positions and 16-bit triangle indices. The kit builds its own tree
//   when the cooked bytes become a mesh: CookAndCreate_Engine is
//   CreateCollisionMesh (the cook, then the kit mesh made from the bytes).
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/MemoryStream.h"
#include "bench/PhysicsBenchEngine.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Two groups of benchmarks run here, each on one input that is built once and then left unchanged.
// The welding group takes GridWithDuplicates and copies it afresh in each pass, since welding
// shrinks the positions and rewrites the indices in place. The cooking group reads the mesh from
// CookMesh, and its passes throw away what they make. Both inputs call StartEngine first, so any
// benchmark can run alone or in any order.
constexpr uint32_t kQuadsX = 150, kQuadsZ = 100;
constexpr uint32_t kCookCells = 179; // 2 x 179^2 = 64,082 triangles

// The engine once per process, with the mesh class.
void StartEngine()
{
    // A static's initialiser runs on the first call only, so later calls cost next to nothing and
    // never register the classes twice.
    static bool started = [] {
        RuntimeInitialize();
        RegisterMeshesClassCallbacks();
        StartPhysicsBenchEngine();
        return true;
    }();
    (void)started;
}

struct WeldInput
{
    CollisionVertices positions;
    CollisionIndices indices;
};

// Each quad brings its own four corners, so a point inside the grid is stored four times, once for
// each quad around it. Welding should leave 151 x 101 = 15,251 positions.
const WeldInput& GridWithDuplicates()
{
    static WeldInput input = [] {
        StartEngine();
        WeldInput in;
        for (uint32_t z = 0; z < kQuadsZ; ++z)
            for (uint32_t x = 0; x < kQuadsX; ++x)
            {
                // The last quad starts at 59,996, so the mask changes nothing at this size. The
                // indices are 16-bit: kQuadsX * kQuadsZ must stay at or below 16,384, or later
                // quads would point back at the first vertices.
                const uint16_t base = uint16_t(in.positions.size() & 0xFFFF);
                in.positions.push_back(Vector3f(float(x), 0, float(z)));
                in.positions.push_back(Vector3f(float(x + 1), 0, float(z)));
                in.positions.push_back(Vector3f(float(x), 0, float(z + 1)));
                in.positions.push_back(Vector3f(float(x + 1), 0, float(z + 1)));
                // Triangles 0-2-1 and 1-2-3 wind the same way; the cross product of their edges
                // points to +y.
                for (uint16_t k : {0, 2, 1, 1, 2, 3})
                    in.indices.push_back(uint16_t(base + k));
            }
        return in;
    }();
    return input;
}

// Compares the bits of the floats, so just exact duplicates are merged. 0.0 and -0.0 would count
// as different, but the grid has whole, non-negative coordinates, where bits and values agree.
struct PositionKey
{
    uint32_t x, y, z;
    bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PositionHash
{
    size_t operator()(const PositionKey& k) const
    {
        // Clashing hashes cost time but cannot merge different positions, because the map still
        // compares keys with operator==.
        return size_t(k.x) * 73856093u ^ size_t(k.y) * 19349663u ^ size_t(k.z) * 83492791u;
    }
};

PositionKey KeyOf(const Vector3f& p)
{
    PositionKey k;
    std::memcpy(&k.x, &p.x, 4);
    std::memcpy(&k.y, &p.y, 4);
    std::memcpy(&k.z, &p.z, 4);
    return k;
}

void BM_Weld_CopyFloor(benchmark::State& state)
{
    const WeldInput& input = GridWithDuplicates();
    for (auto _ : state)
    {
        CollisionVertices positions(input.positions);
        CollisionIndices indices(input.indices);
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(indices.data());
    }
}

void BM_Weld_Engine(benchmark::State& state)
{
    const WeldInput& input = GridWithDuplicates();
    CollisionBoneWeights noWeights;
    // Kept outside the loop here and in BM_Weld_UnorderedMap, so that both treat the remap storage
    // alike from pass to pass.
    CollisionRemap remap;
    size_t kept = 0;
    for (auto _ : state)
    {
        CollisionVertices positions(input.positions);
        CollisionIndices indices(input.indices);
        WeldVertices(positions, noWeights, indices, remap);
        kept = positions.size();
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["kept"] = double(kept);
}

void BM_Weld_UnorderedMap(benchmark::State& state)
{
    const WeldInput& input = GridWithDuplicates();
    CollisionRemap remap;
    size_t kept = 0;
    for (auto _ : state)
    {
        CollisionVertices positions(input.positions);
        CollisionIndices indices(input.indices);
        std::unordered_map<PositionKey, uint32_t, PositionHash> seen;
        seen.reserve(positions.size());
        remap.resize(positions.size());
        uint32_t j = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            // If the position is new, it is stored with the next free slot j; otherwise emplace
            // leaves the map alone and returns the earlier entry. Vertex 4, the second quad's
            // first corner, equals vertex 1, so remap[4] = 1, while vertex 5 is new and gets slot
            // 4.
            auto [at, added] = seen.emplace(KeyOf(positions[i]), j);
            remap[i] = at->second;
            // Compacting in place works because j never exceeds i, so no position is overwritten
            // before it has been read.
            if (added)
                positions[j++] = positions[i];
        }
        positions.resize(j);
        // Moves the triangles to the welded positions: the second quad's first triangle, 4-6-5,
        // becomes 1-3-4.
        for (uint16_t& index : indices)
            index = uint16_t(remap[index]);
        kept = positions.size();
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["kept"] = double(kept);
}

Mesh& CookMesh()
{
    static Mesh* mesh = [] {
        StartEngine();
        Mesh* m = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildGridMesh(*m, kCookCells);
        return m;
    }();
    return *mesh;
}

void BM_Cook_Engine(benchmark::State& state)
{
    Mesh& mesh = CookMesh();
    Matrix4x4f identity;
    identity.SetIdentity();
    uint32_t bytes = 0;
    for (auto _ : state)
    {
        // A new, empty stream for each pass, so the length read below is that of one cook.
        MemoryStream stream(nullptr, 0);
        if (!CookCollisionMesh(mesh, false, identity, 0, stream))
        {
            state.SkipWithError("cooking failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        bytes = stream.GetLength();
        benchmark::DoNotOptimize(stream.GetBuffer());
    }
    state.counters["triangles"] = double(mesh.GetPrimitiveCount());
    state.counters["bytes"] = double(bytes);
}

void BM_CookAndCreate_Engine(benchmark::State& state)
{
    Mesh& mesh = CookMesh();
    Matrix4x4f identity;
    identity.SetIdentity();
    for (auto _ : state)
    {
        void* made = CreateCollisionMesh(mesh, false, identity, 0);
        if (made == nullptr)
        {
            state.SkipWithError("cooking failed");
            break;
        }
        // Released inside the loop so that meshes do not pile up over the passes; the release is
        // therefore part of the measured time.
        ReleaseTriangleCollisionMesh(made);
    }
}

void BM_Cook_BulletBvh(benchmark::State& state)
{
    Mesh& mesh = CookMesh();
    // This copy is made once, outside the timing, whereas BM_Cook_Engine extracts the vertices
    // from the mesh in each pass.
    std::vector<Vector3f> positions(mesh.GetVertexCount());
    mesh.GetVertices(positions.data());
    const uint16_t* indices = mesh.GetSubMeshIndices(0);
    const int triangles = int(mesh.GetSubMesh(0).indexCount / 3);
    for (auto _ : state)
    {
        btIndexedMesh part;
        // Bullet keeps these pointers and does not copy the data, so positions, the mesh's indices
        // and arrays must all outlive the shape. Strides are in bytes: 6 for a triangle of three
        // 16-bit indices.
        part.m_numTriangles = triangles;
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
        part.m_triangleIndexStride = 3 * sizeof(uint16_t);
        part.m_numVertices = int(positions.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(positions.data());
        part.m_vertexStride = sizeof(Vector3f);
        part.m_indexType = PHY_SHORT;
        part.m_vertexType = PHY_FLOAT;
        btTriangleIndexVertexArray arrays;
        arrays.addIndexedMesh(part, PHY_SHORT);
        // The last argument makes the constructor build the tree, which is the work being
        // measured; the one before it asks for quantized bounds.
        btBvhTriangleMeshShape shape(&arrays, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
    state.counters["triangles"] = double(triangles);
}

} // namespace

BENCHMARK(BM_Weld_CopyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Weld_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Weld_UnorderedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cook_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookAndCreate_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cook_BulletBvh)->Unit(benchmark::kMillisecond);
