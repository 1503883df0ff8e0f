// The GI stream against fread through a 4096-byte buffer, serving the
// loaders' small reads of a 4 MiB file; and one solve of a 64 x 64 system of
// about 1,000 points against a plain loop doing the same sums (the floor);
// the albedo dilation and halving of a 512 x 512 image with a chart map
// against a plain loop doing the same neighbourhood sums; and the input work
// of a frame in which nothing changed (the sky's and 100 lights' hashes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/RealtimeGI/GIAlbedo.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"
#include "Runtime/RealtimeGI/VelmoGeoStream.h"

namespace
{
// Times four pieces of the GI runtime: stream reads, a system solve, albedo dilation with halving,
// and input hashing. The first three have a peer that does the same work in plain code on the same
// data. Their inputs are function-local statics, built on first use and kept until the process
// ends, so library calls for calibration and repetitions don't rebuild them. The plain solve reads
// the precomputed blocks directly, so it depends on their memory layout and has to change along
// with it.
const size_t kFileSize = 4 << 20;

// A temporary file with repeatable contents, together with the file system that FileAccessor opens
// it through. Both exist by the time Open runs, because File() is evaluated as part of its
// argument.
struct BenchFile
{
    std::string path;
    BenchFile()
    {
        char pattern[] = "/tmp/velmo-gi-bench-XXXXXX";
        int fd = mkstemp(pattern);
        path = pattern;
        std::vector<uint8_t> bytes(kFileSize);
        // The product is computed first, then bits 24 to 31 are kept, which spreads the values
        // without a random generator: i = 1 gives 158 and i = 2 gives 60.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 2654435761u >> 24);
        if (fd >= 0)
        {
            // After a short write the path is emptied, so the cases report "open failed" instead
            // of timing a truncated file.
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
        // No read is larger than 16 bytes, so this test keeps each one inside the file. A round of
        // eight reads takes 76 bytes; 55,188 rounds reach 4,194,288, one more 4-byte read still
        // fits, and the loop ends at 4,194,292.
        while (total + 16 <= kFileSize)
        {
            // The mask walks the table in a circle, which works because it has exactly 8 entries.
            // A table of another length needs another wrap.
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
    // The stream uses this buffer until fclose, so it must outlive the reads; being static, it
    // also costs no allocation in the loop.
    static char fileBuffer[4096];
    for (auto _ : state)
    {
        FILE* f = std::fopen(File().path.c_str(), "rb");
        if (f == nullptr)
        {
            state.SkipWithError("open failed");
            return;
        }
        // Has to come after fopen and before the first read, or the buffer choice may not take
        // effect.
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
        // The floor takes the left half of the output and the wall the right half, 32 of the 64
        // columns each, so their texels don't overlap.
        const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
        const float grey[3] = {0.5f, 0.5f, 0.5f}, red[3] = {1.0f, 0.5f, 0.5f};
        Enlighten::AddPrecomputeQuad(triangles, origin, z, x, floorUv, grey, 1);
        Enlighten::AddPrecomputeQuad(triangles, origin, y, z, wallUv, red, 2);
        Enlighten::PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 64;
        // With 2 texels per point along each side, 64 x 64 texels give up to 32 x 32 = 1,024
        // points.
        settings.texelsPerPoint = 2;
        Enlighten::PrecomputeSystem(Geo::GeoGuid{1, 1}, triangles, settings, data);
        light.colour[0] = light.colour[1] = light.colour[2] = 1;
        // A unit vector pointing down and towards negative x, the way the light travels; the third
        // component stays 0. A normal along +x or +y gets a Lambert term of about 0.707, so
        // neither of those directions is left dark.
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
    // Set up once outside the loop, so only SolveSystem is timed.
    Enlighten::CpuSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    system.SetAlbedoData(Enlighten::AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
    Enlighten::SolveLights lights;
    // Holds a pointer, not a copy; the light lives in the static scene and so outlasts the loop.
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
    // The factors are a sparse matrix stored by rows. Word 1 is the number of entries; from word 2
    // come n + 1 row offsets, then one column index per entry, then one float factor per entry.
    // With n = 1,024 the offsets fill words 2 to 1,026 and the indices start at word 1,027.
    const uint32_t* words = static_cast<const uint32_t*>(scene.data.visibility->data);
    const uint32_t nnz = words[1];
    const uint32_t* offsets = words + 2;
    const uint32_t* indices = offsets + n + 1;
    const float* factors = reinterpret_cast<const float*>(indices + nnz);
    const auto* weights = scene.data.core->blocks[0].As<Enlighten::TexelWeights>();
    const size_t texels = 64 * 64;
    // The previous light starts at zero, so the first pass sees only direct light and emission;
    // each later pass adds one more bounce.
    std::vector<float> previous(size_t(n) * 3, 0.0f), current(size_t(n) * 3), texel(texels * 3);
    const float* d = scene.light.direction;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const float* nrm = normals + size_t(i) * 3;
            // The direction points away from the light, hence the minus sign. Points facing away
            // would come out negative and are held at 0.
            float lambert = std::max(0.0f, -(nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]));
            float b[3] = {0, 0, 0};
            // Row i covers the entries from offsets[i] up to but not including offsets[i + 1]; a
            // point that sees nothing has equal offsets and gets no bounce. Albedo and emission
            // have 4 floats per point, the light arrays 3.
            for (uint32_t k = offsets[i]; k < offsets[i + 1]; ++k)
            {
                uint32_t j = indices[k];
                for (int c = 0; c < 3; ++c)
                    b[c] += factors[k] * (albedo[size_t(j) * 4 + c] * previous[size_t(j) * 3 + c] + emission[size_t(j) * 4 + c]);
            }
            for (int c = 0; c < 3; ++c)
                current[size_t(i) * 3 + c] = scene.light.colour[c] * lambert + b[c];
        }
        // The weights below are added up in place, so the last pass's values have to be cleared
        // first.
        std::fill(texel.begin(), texel.end(), 0.0f);
        for (size_t t = 0; t < texels; ++t)
            for (int k = 0; k < 4; ++k)
                if (weights[t].weight[k] != 0)
                    for (int c = 0; c < 3; ++c)
                        texel[t * 3 + c] += weights[t].weight[k] * current[size_t(weights[t].point[k]) * 3 + c];
        // Swapping avoids a copy. The old values left in current do no harm, since the next pass
        // overwrites each point before the texels read it.
        previous.swap(current);
        benchmark::DoNotOptimize(texel.data());
    }
    state.counters["points"] = double(n);
}
BENCHMARK(BM_SolvePlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
const int kAlbedoSize = 512;

// A rendered albedo image: 8 x 8-pixel charts, each covered except a border
// ring that dilation fills from inside its chart.
struct AlbedoScene
{
    std::vector<uint8_t> image;
    ChartIndexMap chart;
    AlbedoScene() : image(size_t(kAlbedoSize) * kAlbedoSize * 4)
    {
        chart.values = static_cast<uint32_t*>(Geo::AlignedAlloc(sizeof(uint32_t) * kAlbedoSize * kAlbedoSize));
        chart.width = chart.height = kAlbedoSize;
        for (int y = 0; y < kAlbedoSize; ++y)
            for (int x = 0; x < kAlbedoSize; ++x)
            {
                const size_t i = size_t(y) * kAlbedoSize + x;
                // Numbers the charts row by row, 64 to a row: pixel x = 17, y = 9 lies in chart 1
                // * 64 + 2 = 66.
                chart.values[i] = uint32_t((y / 8) * (kAlbedoSize / 8) + x / 8);
                // Uncovers the first row and first column of each chart, 15 of its 64 pixels. Each
                // of them touches a covered pixel of its own chart, so dilation can fill them all.
                const bool border = x % 8 == 0 || y % 8 == 0;
                image[i * 4 + 0] = uint8_t(x);
                image[i * 4 + 1] = uint8_t(y);
                image[i * 4 + 2] = uint8_t(x ^ y);
                image[i * 4 + 3] = border ? 0 : 255;
            }
    }
};

AlbedoScene& Albedo()
{
    static AlbedoScene scene;
    return scene;
}

void BM_DilateAndDownsampleAlbedo(benchmark::State& state)
{
    AlbedoScene& scene = Albedo();
    std::vector<uint8_t> out(size_t(kAlbedoSize / 2) * (kAlbedoSize / 2) * 4);
    for (auto _ : state)
    {
        DilateAndDownsampleAlbedo(scene.image.data(), kAlbedoSize, kAlbedoSize, 1, 1, out.data(), &scene.chart);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DilateAndDownsampleAlbedo)->Unit(benchmark::kMicrosecond);

// The peer: the same neighbourhood sums, chart test and halving written as
// plain loops into preallocated images.
void BM_DilateAndDownsamplePlainLoop(benchmark::State& state)
{
    AlbedoScene& scene = Albedo();
    const int w = kAlbedoSize;
    std::vector<uint8_t> dilated(size_t(w) * w * 4), out(size_t(w / 2) * (w / 2) * 4);
    const uint8_t* in = scene.image.data();
    const uint32_t* charts = scene.chart.values;
    for (auto _ : state)
    {
        // Pixels for which no usable neighbour is found are left as they are, so they must start
        // at zero.
        std::memset(dilated.data(), 0, dilated.size());
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t i = size_t(y) * w + x;
                if (in[i * 4 + 3] != 0)
                {
                    std::memcpy(&dilated[i * 4], in + i * 4, 4);
                    continue;
                }
                float sum[3] = {0, 0, 0}, alpha = 0;
                int n = 0;
                // The 3 x 3 window is cut off at the image's edges; at (0, 0) it is 2 x 2. The
                // centre pixel is in the window too, but its alpha is 0 and it drops out below.
                for (int ny = y > 0 ? y - 1 : y; ny <= (y + 1 < w ? y + 1 : y); ++ny)
                    for (int nx = x > 0 ? x - 1 : x; nx <= (x + 1 < w ? x + 1 : x); ++nx)
                    {
                        const size_t j = size_t(ny) * w + nx;
                        // Keeps colour from leaking between charts. For (8, 8) only (9, 9) passes:
                        // the other neighbours are uncovered or belong to another chart.
                        if (in[j * 4 + 3] == 0 || charts[j] != charts[i])
                            continue;
                        const float a = in[j * 4 + 3] / 255.0f;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += in[j * 4 + c] / 255.0f * a;
                        alpha += a;
                        ++n;
                    }
                if (n == 0)
                    continue;
                // Colour is the mean weighted by alpha, while alpha is the plain mean over the n
                // pixels that counted, not over all 9. With n above 0 the alpha sum is above 0 as
                // well, so the division is defined.
                for (int c = 0; c < 3; ++c)
                    dilated[i * 4 + c] = uint8_t(sum[c] / alpha * 255.0f);
                dilated[i * 4 + 3] = uint8_t(alpha / n * 255.0f);
            }
        for (int y = 0; y < w / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // The upper left byte of a 2 x 2 block and the byte one row below; adding 4
                    // reaches the same channel of the pixel to the right.
                    const size_t a = (size_t(2 * y) * w + 2 * x) * 4 + c, b = a + size_t(w) * 4;
                    // Summed as unsigned, since four bytes can reach 1,020. The shift rounds down:
                    // 1, 2, 2 and 2 sum to 7 and give 1.
                    out[(size_t(y) * (w / 2) + x) * 4 + c] = uint8_t((unsigned(dilated[a]) + dilated[a + 4] + dilated[b] + dilated[b + 4]) >> 2);
                }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DilateAndDownsamplePlainLoop)->Unit(benchmark::kMicrosecond);

// A frame in which nothing changed: the sky's hash and 100 lights' hashes
// are computed and found equal, so nothing is rendered or sent.
void BM_UnchangedFrameInput(benchmark::State& state)
{
    EnlightenRuntimeManager manager(2);
    GIEnvironmentInput sky;
    sky.mode = 3;
    sky.sky[0] = sky.sky[1] = sky.sky[2] = 0.4f;
    std::vector<GILightInput> lights(100);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        // The matrix and the position get the same x, so they agree, and each light differs from
        // the others.
        lights[i].worldMatrix[12] = float(i);
        lights[i].position[0] = float(i);
    }
    // Hands the input over once before timing, so that even the first timed pass finds it
    // unchanged.
    manager.SetEnvironment(sky);
    manager.SetLights(lights);
    for (auto _ : state)
    {
        manager.SetEnvironment(sky);
        manager.SetLights(lights);
        benchmark::DoNotOptimize(manager.GetEnvironmentHash());
    }
}
BENCHMARK(BM_UnchangedFrameInput)->Unit(benchmark::kMicrosecond);
} // namespace
