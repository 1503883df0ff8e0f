// PNG and JPEG coding of textures against the libraries called alone, in the
// same run (interleave repetitions and compare medians):
// - LoadImageIntoTexture of a 1024x1024 PNG (into ARGB32) and JPEG (into
//   RGB24), against libpng and libjpeg decoding the same bytes with the same
//   transforms into a buffer, bottom row first (target: at most 1.15x);
// - Texture2D::EncodeToPNG of a 1024x1024 RGBA32 texture against libpng
//   writing the same rows at compression level 1 (target: at most 1.1x);
// - the costliest pictures the decoders' bounds let through against plain
//   ones of their size, decoded by the engine into RGBA as the platform's
//   pictures are: a 2048x2048 JPEG of kMaxJpegScans scans (each a walk over
//   every block) against a photo-like 2048x2048 greyscale progressive JPEG,
//   and a 2048x2048 PNG filling the promo tile's byte bound with zTXt chunks
//   (skipped) against a PNG of noise as large (target: at most 6x and 2.5x;
//   the 17 MB of skipped chunks cost under 10 ms, the rest is inflating rows
//   of one colour, slower than copying the noise's stored blocks).
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <png.h>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Tests/PictureGenerators.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
const int kSize = 1024;

struct Fixture
{
    Image image;
    dynamic_array<uint8_t> png;
    dynamic_array<uint8_t> jpeg;
    Texture2D* loadTarget = nullptr;
    Texture2D* encodeSource = nullptr;

    Fixture() : image(kSize, kSize, kTexFormatRGBA32)
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterTexturesClassCallbacks();
        InitializeAllClasses();
        // A photo-like picture: gradients with a little noise.
        uint32_t state = 1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                state = state * 1664525u + 1013904223u;
                uint8_t* p = image.GetRowPtr(y) + 4 * x;
                p[0] = uint8_t((x / 4) + (state >> 29));
                p[1] = uint8_t((y / 4) + (state >> 30));
                p[2] = uint8_t(((x + y) / 8) + (state >> 28));
                p[3] = 255;
            }
        EncodeImagePNG(image, png);
        EncodeImageJPG(image, jpeg, 75);
        loadTarget = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        encodeSource = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        encodeSource->InitTexture(kSize, kSize, kTexFormatRGBA32, 0);
        ImageReference pixels;
        encodeSource->GetWritableImage(pixels, 0, 0);
        pixels.BlitImage(image);
    }
};

Fixture& Get()
{
    static Fixture fixture;
    return fixture;
}

struct Reader
{
    const uint8_t* data;
    size_t remaining;
};

void ReadPng(png_structp png, png_bytep out, png_size_t count)
{
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > r->remaining)
        png_error(png, "short");
    std::memcpy(out, r->data, count);
    r->data += count;
    r->remaining -= count;
}

void DecodePngAlone(const dynamic_array<uint8_t>& bytes, std::vector<uint8_t>& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    Reader reader{bytes.data(), bytes.size()};
    png_set_read_fn(png, &reader, &ReadPng);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, type;
    png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
    if (!(type & PNG_COLOR_MASK_ALPHA))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
    png_set_swap_alpha(png);
    png_set_strip_16(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.resize(size_t(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out.data() + size_t(h - 1 - y) * w * 4;
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows.data(), nullptr, h);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void DecodeJpegAlone(const dynamic_array<uint8_t>& bytes, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.resize(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out.data() + size_t(info.output_height - 1 - info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void AppendPng(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void EncodePngAlone(const Image& image, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return;
    }
    png_set_write_fn(png, &out, &AppendPng, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = kSize - 1; y >= 0; --y)
        png_write_row(png, image.GetRowPtr(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void BM_LoadPNG_Engine(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImageIntoTexture(*f.loadTarget, f.png.data(), f.png.size(), false, false));
}

void BM_LoadPNG_libpng(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        DecodePngAlone(f.png, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LoadJPEG_Engine(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImageIntoTexture(*f.loadTarget, f.jpeg.data(), f.jpeg.size(), false, false));
}

void BM_LoadJPEG_libjpeg(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        DecodeJpegAlone(f.jpeg, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_EncodePNG_Engine(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        dynamic_array<uint8_t> out;
        benchmark::DoNotOptimize(f.encodeSource->EncodeToPNG(out));
    }
}

void BM_EncodePNG_libpng(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        std::vector<uint8_t> out;
        out.reserve(4096);
        EncodePngAlone(f.image, out);
        benchmark::DoNotOptimize(out.data());
    }
}
}

namespace
{
const int kCostlySide = 2048;
// The promo tile's byte bound for a picture of that side (4 bytes a pixel
// and 1 MiB of container).
const size_t kCostlyBytes = size_t(kCostlySide) * kCostlySide * 4 + 1024 * 1024;

struct CostlyFixture
{
    std::vector<uint8_t> mostScans;
    std::vector<uint8_t> plainJpeg;
    std::vector<uint8_t> textPng;
    std::vector<uint8_t> plainPng;

    CostlyFixture()
    {
        mostScans = PictureGenerators::ManyScanJpeg(kCostlySide, kMaxJpegScans);
        const size_t chunks =
            (kCostlyBytes - PictureGenerators::TextChunkPng(kCostlySide, 0).size()) / PictureGenerators::TextChunkBytes();
        textPng = PictureGenerators::TextChunkPng(kCostlySide, int(chunks));
        // Noise does not pack: the rows alone take the byte bound.
        Image noise(kCostlySide, kCostlySide, kTexFormatRGBA32);
        Image grey(kCostlySide, kCostlySide, kTexFormatRGB24);
        uint32_t state = 7;
        for (int y = 0; y < kCostlySide; ++y)
            for (int x = 0; x < kCostlySide; ++x)
            {
                for (int c = 0; c < 4; ++c)
                {
                    state = state * 1664525u + 1013904223u;
                    noise.GetRowPtr(y)[4 * x + c] = uint8_t(state >> 24);
                }
                const uint8_t level = uint8_t((x + y) / 16 + (state >> 30));
                uint8_t* pixel = grey.GetRowPtr(y) + 3 * x;
                pixel[0] = pixel[1] = pixel[2] = level;
            }
        dynamic_array<uint8_t> png;
        EncodeImagePNG(noise, png);
        plainPng.assign(png.begin(), png.end());
        plainJpeg = GreyProgressiveJpeg(grey);
    }

    static std::vector<uint8_t> GreyProgressiveJpeg(const Image& image)
    {
        return PictureGenerators::EncodedJpeg(image.GetWidth(), image.GetHeight(), 3, JCS_RGB, JCS_GRAYSCALE, 75, true,
                                              [&image](int y) { return image.GetRowPtr(y); });
    }
};

CostlyFixture& GetCostly()
{
    static CostlyFixture fixture;
    return fixture;
}

// As the platform's pictures decode: the header checked, then RGBA rows.
bool DecodeAsPlatformPicture(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels)
{
    ImageBytesDecoder bytesDecoder(bytes.data(), bytes.size(), kCostlySide);
    ImageDecoder* decoder = bytesDecoder.Get();
    if (decoder == nullptr)
        return false;
    pixels.resize(size_t(decoder->GetWidth()) * decoder->GetHeight() * 4);
    decoder->Decode(pixels.data(), decoder->GetWidth() * 4, false, kTexFormatRGBA32);
    return !decoder->IsFailed();
}

void DecodeRows(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> pixels;
    for (auto _ : state)
        if (!DecodeAsPlatformPicture(bytes, pixels))
            state.SkipWithError("the picture did not decode");
    state.counters["bytes"] = double(bytes.size());
}

void BM_DecodeJPEG_MostScans(benchmark::State& state) { DecodeRows(state, GetCostly().mostScans); }
void BM_DecodeJPEG_PlainProgressive(benchmark::State& state) { DecodeRows(state, GetCostly().plainJpeg); }
void BM_DecodePNG_TextChunksToTheBound(benchmark::State& state) { DecodeRows(state, GetCostly().textPng); }
void BM_DecodePNG_NoiseToTheBound(benchmark::State& state) { DecodeRows(state, GetCostly().plainPng); }
}

BENCHMARK(BM_DecodeJPEG_MostScans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJPEG_PlainProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG_TextChunksToTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG_NoiseToTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPNG_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPNG_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJPEG_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJPEG_libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG_libpng)->Unit(benchmark::kMillisecond);
