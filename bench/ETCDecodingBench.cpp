// ETC2 RGBA decoding of a 1024x1024 texture on the CPU, against Mesa decoding
// the same blocks on a compressed upload (glCompressedTexImage2D, then
// glFinish), in the same run.
#include <random>
#include <string>
#include <vector>

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include "Platform/GLES/HeadlessGLContext.h"
#include "Runtime/Textures/ETCDecoding.h"

namespace
{
const int kSize = 1024;

const std::vector<uint8_t>& Blocks()
{
    static std::vector<uint8_t> blocks = [] {
        std::vector<uint8_t> data(size_t(kSize / 4) * (kSize / 4) * 16);
        std::mt19937 random(7);
        for (uint8_t& b : data)
            b = uint8_t(random());
        return data;
    }();
    return blocks;
}

void BM_DecodeETC2RGBA(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    for (auto _ : state)
    {
        DecodeETC2RGBA(pixels.data(), blocks.data(), blocks.size(), kSize, kSize, kSize, kSize);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_MesaCompressedUploadETC2RGBA(benchmark::State& state)
{
    HeadlessGLContext context;
    std::string error;
    if (!context.Create(4, 4, &error) || !context.MakeCurrent())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t>& blocks = Blocks();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (auto _ : state)
    {
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, kSize, kSize, 0, GLsizei(blocks.size()),
                               blocks.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
}
}

// Interleaved repetitions: run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true and compare the medians.
BENCHMARK(BM_DecodeETC2RGBA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MesaCompressedUploadETC2RGBA)->Unit(benchmark::kMillisecond);
