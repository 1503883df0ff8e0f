// The GI stream against fread through a 4096-byte buffer, serving the
// loaders' small reads of a 4 MiB file; and one solve of a 64 x 64 system of
// about 1,000 points against a plain loop doing the same sums (the floor).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/RealtimeGI/VelmoGeoStream.h"

namespace
{
const size_t kFileSize = 4 << 20;

struct BenchFile
{
    std::string path;
    BenchFile()
    {
        char pattern[] = "/tmp/velmo-gi-bench-XXXXXX";
        int fd = mkstemp(pattern);
        path = pattern;
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 2654435761u >> 24);
        if (fd >= 0)
        {
            if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                path.clear();
            close(fd);
        }
        CreateFileSystem();
    }
    ~BenchFile()
    {
        DestroyFileSystem();
        unlink(path.c_str());
    }
};

BenchFile& File()
{
    static BenchFile file;
    return file;
}

// The readers' pattern: a header word, then 4-, 8-, 12- and 16-byte records.
const size_t kReadSizes[] = {4, 4, 16, 12, 12, 8, 16, 4};

void BM_GeoStreamSmallReads(benchmark::State& state)
{
    uint8_t buffer[16];
    for (auto _ : state)
    {
        FileAccessor file;
        if (!file.Open(File().path.c_str(), kReadPermission))
        {
            state.SkipWithError("open failed");
            return;
        }
        VelmoGeoStream stream(&file);
        size_t total = 0, i = 0;
        while (total + 16 <= kFileSize)
        {
            size_t size = kReadSizes[i++ & 7];
            total += stream.Read(buffer, 1, size);
            benchmark::DoNotOptimize(buffer);
        }
        file.Close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_GeoStreamSmallReads)->Unit(benchmark::kMillisecond);

void BM_FreadBufferedSmallReads(benchmark::State& state)
{
    uint8_t buffer[16];
    static char fileBuffer[4096];
    for (auto _ : state)
    {
        FILE* f = std::fopen(File().path.c_str(), "rb");
        if (f == nullptr)
        {
            state.SkipWithError("open failed");
            return;
        }
        setvbuf(f, fileBuffer, _IOFBF, sizeof(fileBuffer));
        size_t total = 0, i = 0;
        while (total + 16 <= kFileSize)
        {
            size_t size = kReadSizes[i++ & 7];
            total += std::fread(buffer, 1, size, f);
            benchmark::DoNotOptimize(buffer);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FreadBufferedSmallReads)->Unit(benchmark::kMillisecond);

// A floor and a wall sharing a 64 x 64 output, one point per 2 x 2 texels.
struct SolveScene
{
    Enlighten::PrecomputedSystem data;
    Enlighten::DirectionalLight light{};
    SolveScene()
    {
        std::vector<Enlighten::PrecomputeTriangle> triangles;
        const float origin[3] = {0, 0, 0}, z[3] = {0, 0, 4}, x[3] = {4, 0, 0}, y[3] = {0, 4, 0};
        const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
        const float grey[3] = {0.5f, 0.5f, 0.5f}, red[3] = {1.0f, 0.5f, 0.5f};
        Enlighten::AddPrecomputeQuad(triangles, origin, z, x, floorUv, grey, 1);
        Enlighten::AddPrecomputeQuad(triangles, origin, y, z, wallUv, red, 2);
        Enlighten::PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 64;
        settings.texelsPerPoint = 2;
        Enlighten::PrecomputeSystem(Geo::GeoGuid{1, 1}, triangles, settings, data);
        light.colour[0] = light.colour[1] = light.colour[2] = 1;
        light.direction[0] = -0.70710678f;
        light.direction[1] = -0.70710678f;
    }
    ~SolveScene() { data.Release(); }
};

SolveScene& Scene()
{
    static SolveScene scene;
    return scene;
}

void BM_SolveSystem(benchmark::State& state)
{
    SolveScene& scene = Scene();
    Enlighten::CpuSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    system.SetAlbedoData(Enlighten::AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
    Enlighten::SolveLights lights;
    lights.directional = &scene.light;
    lights.directionalCount = 1;
    for (auto _ : state)
    {
        Enlighten::SolveSystem(system, lights);
        benchmark::DoNotOptimize(system.texelIrradiance.data());
    }
    state.counters["points"] = double(scene.data.input->PointCount());
}
BENCHMARK(BM_SolveSystem)->Unit(benchmark::kMicrosecond);

// The same sums as a bare loop over the same arrays: direct Lambert, the
// bounce through the visibility factors and the texel weights.
void BM_SolvePlainLoop(benchmark::State& state)
{
    SolveScene& scene = Scene();
    const uint32_t n = scene.data.input->PointCount();
    const float* normals = scene.data.input->Normals();
    const float* albedo = scene.data.albedo->blocks[0].As<float>();
    const float* emission = scene.data.albedo->blocks[1].As<float>();
    const uint32_t* words = static_cast<const uint32_t*>(scene.data.visibility->data);
    const uint32_t nnz = words[1];
    const uint32_t* offsets = words + 2;
    const uint32_t* indices = offsets + n + 1;
    const float* factors = reinterpret_cast<const float*>(indices + nnz);
    const auto* weights = scene.data.core->blocks[0].As<Enlighten::TexelWeights>();
    const size_t texels = 64 * 64;
    std::vector<float> previous(size_t(n) * 3, 0.0f), current(size_t(n) * 3), texel(texels * 3);
    const float* d = scene.light.direction;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const float* nrm = normals + size_t(i) * 3;
            float lambert = std::max(0.0f, -(nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]));
            float b[3] = {0, 0, 0};
            for (uint32_t k = offsets[i]; k < offsets[i + 1]; ++k)
            {
                uint32_t j = indices[k];
                for (int c = 0; c < 3; ++c)
                    b[c] += factors[k] * (albedo[size_t(j) * 4 + c] * previous[size_t(j) * 3 + c] + emission[size_t(j) * 4 + c]);
            }
            for (int c = 0; c < 3; ++c)
                current[size_t(i) * 3 + c] = scene.light.colour[c] * lambert + b[c];
        }
        std::fill(texel.begin(), texel.end(), 0.0f);
        for (size_t t = 0; t < texels; ++t)
            for (int k = 0; k < 4; ++k)
                if (weights[t].weight[k] != 0)
                    for (int c = 0; c < 3; ++c)
                        texel[t * 3 + c] += weights[t].weight[k] * current[size_t(weights[t].point[k]) * 3 + c];
        previous.swap(current);
        benchmark::DoNotOptimize(texel.data());
    }
    state.counters["points"] = double(n);
}
BENCHMARK(BM_SolvePlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace
