// Image work against the libraries it wraps, called directly in the same run:
// the high-quality blit (1024x1024 to 512x512 RGBA32) against stb_image_resize
// with the same filters, edges, alpha weighting and colour space, and the
// ASTC 6x6 software fallback of a 1024x1024 level against the codec's own
// whole-image decode.
#include <benchmark/benchmark.h>

#include <astcenc.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <stb/stb_image_resize.h>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
const int kSize = 1024;
const int kHalf = 512;

// The fixed seed makes every call with the same size return the same bytes, so the engine and the
// library work on identical pixels.
std::vector<uint8_t> NoiseAndGradient(int size)
{
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    std::mt19937 rng(5);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
            // At size 1024 the shift maps 0..1023 onto 0..255, so red grows across the whole width
            // and green down the whole height without wrapping.
            p[0] = uint8_t(x >> 2);
            p[1] = uint8_t(y >> 2);
            // Blue is noise from 0 to 63 and alpha noise from 128 to 255, so no pixel is fully
            // transparent and alpha weighting has an effect. Each pixel draws blue first, then
            // alpha; swapping the two would change the picture.
            p[2] = uint8_t(rng() & 63);
            p[3] = uint8_t(128 + (rng() & 127));
        }
    return pixels;
}

void BM_BlitHighQuality_Engine(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = NoiseAndGradient(kSize);
    Image source(kSize, kSize, kTexFormatRGBA32);
    // All 4,194,304 bytes are copied in one run, which relies on the image keeping its rows
    // without padding.
    std::copy(pixels.begin(), pixels.end(), source.GetImageData());
    Image destination(kHalf, kHalf, kTexFormatRGBA32);
    for (auto _ : state)
    {
        // Both images exist before the loop, so only the blit is timed, and each pass overwrites
        // the previous result.
        destination.BlitImage(source, kBlitHighQuality);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
}
BENCHMARK(BM_BlitHighQuality_Engine)->Unit(benchmark::kMillisecond);

void BM_BlitHighQuality_StbDirect(benchmark::State& state)
{
    const std::vector<uint8_t> source = NoiseAndGradient(kSize);
    std::vector<uint8_t> destination(size_t(kHalf) * kHalf * 4);
    for (auto _ : state)
    {
        // The row strides are 4096 and 2048 bytes. There are four channels with alpha at index 3,
        // and with flags 0 the library weights colour by alpha. The null last argument selects its
        // default allocator, whose work is part of the time.
        stbir_resize(source.data(), kSize, kSize, kSize * 4, destination.data(), kHalf, kHalf, kHalf * 4, STBIR_TYPE_UINT8, 4, 3, 0,
                     STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(destination.data());
    }
}
BENCHMARK(BM_BlitHighQuality_StbDirect)->Unit(benchmark::kMillisecond);

// Channels pass through in their own order, both when the level is compressed and in the direct
// decode.
const astcenc_swizzle kIdentity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

// A 1024x1024 level compressed once with 6x6 blocks.
const std::vector<uint8_t>& Astc6x6Level()
{
    // Compression runs once, on the first call, and both decode benchmarks ask for the level
    // before their loops, so it is never timed and both read the same blocks.
    static const std::vector<uint8_t> level = [] {
        std::vector<uint8_t> pixels = NoiseAndGradient(kSize);
        astcenc_config config;
        astcenc_context* context = nullptr;
        if (astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, ASTCENC_PRE_FASTEST, 0, &config) != ASTCENC_SUCCESS ||
            astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
            std::abort();
        // The codec takes an array with one pointer per depth slice; a 2D image has a single
        // slice.
        void* slices[1] = {pixels.data()};
        astcenc_image image = {kSize, kSize, 1, ASTCENC_TYPE_U8, slices};
        // Rounds up so that the edge is covered: (1024 + 5) / 6 = 171 blocks, which span 1026
        // pixels. An ASTC block is 16 bytes at any block size, so the level takes 171 * 171 * 16 =
        // 467,856 bytes.
        const int blocks = (kSize + 5) / 6;
        std::vector<uint8_t> compressed(size_t(blocks) * blocks * 16);
        if (astcenc_compress_image(context, &image, &kIdentity, compressed.data(), compressed.size(), 0) != ASTCENC_SUCCESS)
            std::abort();
        astcenc_context_free(context);
        return compressed;
    }();
    return level;
}

void BM_AstcFallback6x6_Engine(benchmark::State& state)
{
    const std::vector<uint8_t>& level = Astc6x6Level();
    std::vector<uint8_t> destination(size_t(kSize) * kSize * 4);
    for (auto _ : state)
    {
        // The engine call gets only the compressed bytes and the output buffer, so any decoder
        // setup it does per call counts in its time.
        if (!DecompressNativeTextureFormat(50, kSize, kSize, 0, level.data(), level.size(), kSize, kSize, destination.data()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(destination.data());
    }
}
BENCHMARK(BM_AstcFallback6x6_Engine)->Unit(benchmark::kMillisecond);

void BM_AstcFallback6x6_CodecDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& level = Astc6x6Level();
    std::vector<uint8_t> destination(size_t(kSize) * kSize * 4);
    // The context is made once before the loop and only for decompression, with one thread, so the
    // loop measures decoding without codec setup.
    astcenc_config config;
    astcenc_context* context = nullptr;
    astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
    astcenc_context_alloc(&config, 1, &context);
    void* slices[1] = {destination.data()};
    astcenc_image image = {kSize, kSize, 1, ASTCENC_TYPE_U8, slices};
    for (auto _ : state)
    {
        // One context decodes the level again and again, so its progress state is reset before
        // each decode to start from the first block.
        astcenc_decompress_reset(context);
        if (astcenc_decompress_image(context, level.data(), level.size(), &image, &kIdentity, 0) != ASTCENC_SUCCESS)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(destination.data());
    }
    astcenc_context_free(context);
}
BENCHMARK(BM_AstcFallback6x6_CodecDirect)->Unit(benchmark::kMillisecond);
}
