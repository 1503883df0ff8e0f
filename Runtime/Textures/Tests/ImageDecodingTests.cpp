#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern "C" {
#include <jpeglib.h>
}
#include <malloc.h>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Tests/PictureGenerators.h"

namespace
{
// Fixture PNGs are written by libpng itself, row 0 first (top of the file).
struct PngFixture
{
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;
};

void AppendPng(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

std::vector<uint8_t> WritePngFixture(const PngFixture& fixture)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "fixture writing failed";
        return {};
    }
    png_set_write_fn(png, &bytes, &AppendPng, nullptr);
    png_set_IHDR(png, info, png_uint_32(fixture.width), png_uint_32(fixture.height), fixture.bitDepth,
                 fixture.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
    if (!fixture.trns.empty())
        png_set_tRNS(png, info, fixture.trns.data(), int(fixture.trns.size()), nullptr);
    png_write_info(png, info);
    for (const auto& row : fixture.rows)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

struct Decoded
{
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

template<class Decoder>
Decoded DecodeBytes(const std::vector<uint8_t>& bytes, TextureFormat format, int bytesPerPixel, bool flip)
{
    Decoded result;
    Decoder decoder;
    decoder.SetMemorySource(bytes.data(), bytes.size());
    if (decoder.IsFailed())
        return result;
    result.width = decoder.GetWidth();
    result.height = decoder.GetHeight();
    result.pixels.assign(size_t(result.width) * result.height * bytesPerPixel, 0xEE);
    decoder.Decode(result.pixels.data(), result.width * bytesPerPixel, flip, format);
    result.ok = !decoder.IsFailed();
    return result;
}

std::vector<uint8_t> Pixel(const Decoded& d, int x, int y, int bpp)
{
    const size_t at = (size_t(y) * d.width + x) * bpp;
    return std::vector<uint8_t>(d.pixels.begin() + long(at), d.pixels.begin() + long(at + bpp));
}
}

TEST(ImageDecoding, PngColourTypesExpandToTheTargetFormat)
{
    // Grey 4 bit: two pixels a byte, values 0..15 scale to 0..255.
    PngFixture grey;
    grey.width = 2;
    grey.height = 1;
    grey.bitDepth = 4;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.rows = {{0x3F}};
    Decoded g = DecodeBytes<PngDecoder>(WritePngFixture(grey), kTexFormatARGB32, 4, false);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(Pixel(g, 0, 0, 4), (std::vector<uint8_t>{255, 0x33, 0x33, 0x33}));
    EXPECT_EQ(Pixel(g, 1, 0, 4), (std::vector<uint8_t>{255, 0xFF, 0xFF, 0xFF}));

    // Palette with a tRNS chunk: the transparency lands in alpha.
    PngFixture palette;
    palette.width = 2;
    palette.height = 1;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    palette.trns = {128};
    palette.rows = {{0, 1}};
    Decoded p = DecodeBytes<PngDecoder>(WritePngFixture(palette), kTexFormatRGBA32, 4, false);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(Pixel(p, 0, 0, 4), (std::vector<uint8_t>{10, 20, 30, 128}));
    EXPECT_EQ(Pixel(p, 1, 0, 4), (std::vector<uint8_t>{40, 50, 60, 255}));

    // RGB into BGRA: swapped colour, added opaque alpha.
    PngFixture rgb;
    rgb.width = 1;
    rgb.height = 1;
    rgb.rows = {{1, 2, 3}};
    Decoded b = DecodeBytes<PngDecoder>(WritePngFixture(rgb), kTexFormatBGRA32, 4, false);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(Pixel(b, 0, 0, 4), (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST(ImageDecoding, PngFlipPutsTheFirstRowLast)
{
    PngFixture two;
    two.width = 1;
    two.height = 2;
    two.rows = {{1, 1, 1}, {2, 2, 2}};
    const std::vector<uint8_t> bytes = WritePngFixture(two);
    Decoded flipped = DecodeBytes<PngDecoder>(bytes, kTexFormatRGBA32, 4, true);
    ASSERT_TRUE(flipped.ok);
    EXPECT_EQ(flipped.pixels[0], 2);
    EXPECT_EQ(flipped.pixels[4], 1);
}

TEST(ImageDecoding, BrokenPngFailsWithZeroSize)
{
    PngFixture rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.rows.assign(16, std::vector<uint8_t>(48, 7));
    std::vector<uint8_t> bytes = WritePngFixture(rgb);
    bytes.resize(bytes.size() / 2); // the read function comes up short: "Read Error"
    PngDecoder decoder;
    decoder.SetMemorySource(bytes.data(), bytes.size());
    ASSERT_FALSE(decoder.IsFailed()); // the header is whole
    std::vector<uint8_t> pixels(16 * 16 * 4);
    decoder.Decode(pixels.data(), 64, false, kTexFormatRGBA32);
    EXPECT_TRUE(decoder.IsFailed());
    EXPECT_EQ(decoder.GetWidth(), 0);
    EXPECT_EQ(decoder.GetHeight(), 0);

    PngDecoder unsupported;
    const std::vector<uint8_t> whole = WritePngFixture(rgb);
    unsupported.SetMemorySource(whole.data(), whole.size());
    unsupported.Decode(pixels.data(), 64, false, kTexFormatRGB565);
    EXPECT_TRUE(unsupported.IsFailed());

    PngDecoder none;
    none.SetMemorySource(nullptr, 0);
    EXPECT_TRUE(none.IsFailed());
}

// A whole header and an image data chunk cut inside its own header: the
// decode fails inside libpng's row reads, after the row table is made (which
// the failure path frees: the sanitizer runs check the leak).
TEST(ImageDecoding, PngCutInsideTheFirstDataChunkFailsCleanly)
{
    std::ifstream in(TEXTURES_FIXTURE_DIR "/cut-idat.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(41u, bytes.size());
    for (TextureFormat format : {kTexFormatRGBA32, kTexFormatARGB32, kTexFormatBGRA32})
    {
        SCOPED_TRACE(int(format));
        PngDecoder decoder;
        decoder.SetMemorySource(bytes.data(), bytes.size());
        ASSERT_FALSE(decoder.IsFailed());
        EXPECT_EQ(17, decoder.GetWidth());
        EXPECT_EQ(3, decoder.GetHeight());
        std::vector<uint8_t> pixels(17 * 3 * 4);
        decoder.Decode(pixels.data(), 17 * 4, false, format);
        EXPECT_TRUE(decoder.IsFailed());
        EXPECT_EQ(0, decoder.GetWidth());
        EXPECT_EQ(0, decoder.GetHeight());
    }
}

TEST(ImageDecoding, PngEncoderWritesLastRowFirstAndPicksColourType)
{
    // A two-row RGBA image: row 1 (last in memory) is the file's first row.
    Image image(1, 2, kTexFormatRGBA32);
    const uint8_t row0[4] = {1, 2, 3, 4};
    const uint8_t row1[4] = {5, 6, 7, 8};
    std::memcpy(image.GetRowPtr(0), row0, 4);
    std::memcpy(image.GetRowPtr(1), row1, 4);
    dynamic_array<uint8_t> png;
    ASSERT_TRUE(EncodeImagePNG(image, png));
    std::vector<uint8_t> bytes(png.begin(), png.end());
    Decoded d = DecodeBytes<PngDecoder>(bytes, kTexFormatRGBA32, 4, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 0, 0, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(Pixel(d, 0, 1, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Alpha8 becomes RGBA (colour black); RGB565 an RGB file (colour type 2).
    Image alpha(1, 1, kTexFormatAlpha8);
    alpha.GetImageData()[0] = 99;
    dynamic_array<uint8_t> alphaPng;
    ASSERT_TRUE(EncodeImagePNG(alpha, alphaPng));
    EXPECT_EQ(alphaPng[25], PNG_COLOR_TYPE_RGB_ALPHA); // IHDR colour type byte
    Decoded a = DecodeBytes<PngDecoder>(std::vector<uint8_t>(alphaPng.begin(), alphaPng.end()), kTexFormatRGBA32, 4, false);
    EXPECT_EQ(Pixel(a, 0, 0, 4), (std::vector<uint8_t>{0, 0, 0, 99}));
    Image rgb565(1, 1, kTexFormatRGB565);
    dynamic_array<uint8_t> rgbPng;
    ASSERT_TRUE(EncodeImagePNG(rgb565, rgbPng));
    EXPECT_EQ(rgbPng[25], PNG_COLOR_TYPE_RGB);

    const std::string path = "/tmp/ImageDecodingPngToFile." + std::to_string(getpid()) + ".png";
    CreateFileSystem();
    const bool written = EncodeImagePNGToFile(image, path.c_str());
    const bool refused = EncodeImagePNGToFile(image, "/nonexistent-folder/x.png");
    DestroyFileSystem();
    EXPECT_FALSE(refused);
    ASSERT_TRUE(written);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> onDisk(png.size() + 1);
    EXPECT_EQ(std::fread(onDisk.data(), 1, onDisk.size(), file), png.size());
    std::fclose(file);
    std::remove(path.c_str());
}

TEST(ImageDecoding, JpegRoundTripAndTruncatedStreamsDecodeToTheirEnd)
{
    // 1x1 and a larger noisy image; JPEG is lossy, so compare loosely.
    Image one(1, 1, kTexFormatRGB24);
    one.GetImageData()[0] = 200;
    one.GetImageData()[1] = 40;
    one.GetImageData()[2] = 90;
    dynamic_array<uint8_t> jpg;
    ASSERT_TRUE(EncodeImageJPG(one, jpg, 95));
    ASSERT_GE(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xFF);
    Decoded d = DecodeBytes<JpegDecoder>(std::vector<uint8_t>(jpg.begin(), jpg.end()), kTexFormatRGBA32, 4, false);
    ASSERT_TRUE(d.ok);
    EXPECT_NEAR(d.pixels[0], 200, 6);
    EXPECT_NEAR(d.pixels[1], 40, 6);
    EXPECT_NEAR(d.pixels[2], 90, 6);
    EXPECT_EQ(d.pixels[3], 255);

    // Two rows: the encoder writes the last row in memory first.
    Image two(8, 16, kTexFormatRGB24);
    for (int y = 0; y < 16; ++y)
        std::memset(two.GetRowPtr(y), y < 8 ? 0 : 255, 24);
    dynamic_array<uint8_t> twoJpg;
    ASSERT_TRUE(EncodeImageJPG(two, twoJpg, 90));
    Decoded t = DecodeBytes<JpegDecoder>(std::vector<uint8_t>(twoJpg.begin(), twoJpg.end()), kTexFormatRGB24, 3, false);
    ASSERT_TRUE(t.ok);
    EXPECT_GT(t.pixels[0], 200);                   // file top = memory row 15 (white)
    EXPECT_LT(t.pixels[size_t(15 * 8 * 3)], 50); // file bottom = memory row 0 (black)

    // A stream cut short decodes to its end, wherever the cut falls: one byte
    // short of the source buffer, exactly the buffer, inside the second one,
    // just the end marker missing. The rows that came are the whole stream's,
    // the rest is the library's grey, and every byte is written (decoding
    // over two different fillings gives the same pixels).
    Image noise(512, 512, kTexFormatRGB24);
    uint32_t state = 12345;
    for (int i = 0; i < 512 * 512 * 3; ++i)
    {
        state = state * 1664525u + 1013904223u;
        noise.GetImageData()[i] = uint8_t(state >> 24);
    }
    dynamic_array<uint8_t> big;
    ASSERT_TRUE(EncodeImageJPG(noise, big, 90));
    ASSERT_GT(big.size(), 65536u + 1000u);
    const std::vector<uint8_t> whole(big.begin(), big.end());
    const Decoded full = DecodeBytes<JpegDecoder>(whole, kTexFormatRGB24, 3, false);
    ASSERT_TRUE(full.ok);
    const size_t rowBytes = 512 * 3;
    for (size_t length : {size_t(65535), size_t(65536), size_t(65536 + 1000), whole.size() - 2})
    {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        JpegDecoder decoder;
        decoder.SetMemorySource(cut.data(), cut.size());
        ASSERT_FALSE(decoder.IsFailed());
        std::vector<uint8_t> zeros(512 * rowBytes, 0x00);
        decoder.Decode(zeros.data(), int(rowBytes), false, kTexFormatRGB24);
        EXPECT_FALSE(decoder.IsFailed()) << decoder.GetFailureReason();
        JpegDecoder again;
        again.SetMemorySource(cut.data(), cut.size());
        std::vector<uint8_t> ones(512 * rowBytes, 0xFF);
        again.Decode(ones.data(), int(rowBytes), false, kTexFormatRGB24);
        EXPECT_TRUE(zeros == ones) << "every byte is written";
        EXPECT_TRUE(std::equal(zeros.begin(), zeros.begin() + long(16 * rowBytes), full.pixels.begin()))
            << "the first rows came whole";
        if (length == whole.size() - 2)
            EXPECT_TRUE(zeros == full.pixels) << "only the end marker was missing";
        else
            EXPECT_EQ(std::vector<uint8_t>(zeros.end() - long(rowBytes), zeros.end()), std::vector<uint8_t>(rowBytes, 128))
                << "the last row never came: grey";
    }

    std::vector<uint8_t> junk = {0xFF, 0x00, 0x12, 0x34};
    JpegDecoder bad;
    bad.SetMemorySource(junk.data(), junk.size());
    EXPECT_TRUE(bad.IsFailed());
    EXPECT_EQ(bad.GetWidth(), 0);
}

namespace
{
void PutBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A 1x1 RGBA PNG whose header is then made to declare another size (its CRC
// made right again, so the header reads): the rows it promises never come.
std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height)
{
    PngFixture one;
    one.width = 1;
    one.height = 1;
    one.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    one.rows = {{1, 2, 3, 4}};
    std::vector<uint8_t> bytes = WritePngFixture(one);
    // IHDR: type at 12, width at 16, height at 20, the CRC of type and data at 29.
    PutBigEndian32(bytes, 16, width);
    PutBigEndian32(bytes, 20, height);
    PutBigEndian32(bytes, 29, uint32_t(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(TEXTURES_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}

// A header names its size at no cost: one over the limit, or one whose rows
// need more bytes than deflate could unpack from the whole file, fails before
// the caller allocates pixels. Real pictures at either bound still open.
TEST(ImageDecoding, HeadersBeyondTheLimitOrBeyondWhatTheBytesHoldAreRefused)
{
    // The fuzzed promo picture: 3,956 bytes declaring 1,000,000 x 1,000,000.
    const std::vector<uint8_t> fuzzed = ReadFixture("promo-png-1000000x1000000.png");
    ASSERT_EQ(fuzzed.size(), 3956u);

    Image white(8, 16, kTexFormatRGB24);
    std::memset(white.GetImageData(), 255, 8 * 16 * 3);
    dynamic_array<uint8_t> encoded;
    ASSERT_TRUE(EncodeImageJPG(white, encoded, 90));
    const std::vector<uint8_t> jpeg(encoded.begin(), encoded.end());

    // One colour packs close to deflate's limit: the bound must still let it through.
    PngFixture plain;
    plain.width = 1024;
    plain.height = 1024;
    plain.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    plain.rows.assign(1024, std::vector<uint8_t>(4096, 0));
    const std::vector<uint8_t> packed = WritePngFixture(plain);
    ASSERT_GT(4096u * 1024u / packed.size(), 1000u) << "the fixture should pack close to the limit";

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int maxDimension;
        bool opens;
    };
    // The tree's JPEG seed with its frame header set to 8192 x 8192 (754
    // bytes): its first scan alone needs 128 KiB at one bit a block.
    const std::vector<uint8_t> jpegSeed = ReadFixture("jpeg-8192x8192.jpg");
    ASSERT_EQ(jpegSeed.size(), 754u);
    // A whole 1-bit PNG of 8192 x 8192 in 8,229 bytes: a real picture, so
    // only a use's lower bound refuses it.
    const std::vector<uint8_t> oneBit = ReadFixture("png-8192x8192-1bit.png");
    ASSERT_EQ(oneBit.size(), 8229u);
    const Case cases[] = {
        {"fuzzed 1000000 x 1000000", fuzzed, kMaxImageDimension, false},
        {"JPEG declaring 8192 x 8192 in 754 bytes", jpegSeed, kMaxImageDimension, false},
        {"1-bit PNG of 8192 x 8192 under a limit of 2048", oneBit, 2048, false},
        {"1-bit PNG of 8192 x 8192 under its own side", oneBit, 8192, true},
        {"16000 x 16000 in a few bytes", PngDeclaring(16000, 16000), kMaxImageDimension, false},
        {"one past the largest side", PngDeclaring(kMaxImageDimension + 1, 1), kMaxImageDimension, false},
        {"the largest side", PngDeclaring(kMaxImageDimension, 1), kMaxImageDimension, true},
        {"a lower limit", PngDeclaring(9, 1), 8, false},
        {"JPEG 8 x 16 under a limit of 16", jpeg, 16, true},
        {"JPEG 8 x 16 under a limit of 15", jpeg, 15, false},
        {"one colour, 1024 x 1024", packed, kMaxImageDimension, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageBytesDecoder decoder(c.bytes.data(), c.bytes.size(), c.maxDimension);
        ASSERT_EQ(decoder.Get() != nullptr, c.opens);
        if (!c.opens)
            continue;
        EXPECT_LE(decoder.Get()->GetWidth(), c.maxDimension);
        EXPECT_LE(decoder.Get()->GetHeight(), c.maxDimension);
    }

    // The plain decoders keep the default limit; a refused header reads as a failure.
    PngDecoder png;
    png.SetMemorySource(fuzzed.data(), fuzzed.size());
    EXPECT_TRUE(png.IsFailed());
    EXPECT_EQ(png.GetWidth(), 0);
    EXPECT_EQ(png.GetHeight(), 0);

    Decoded whole = DecodeBytes<PngDecoder>(packed, kTexFormatRGBA32, 4, false);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(Pixel(whole, 1023, 1023, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

namespace
{
// One colour, the cheapest a JPEG gets: the floor of one bit a block must
// let it through, baseline or progressive.
std::vector<uint8_t> WhiteJpeg(int side, bool progressive, int quality)
{
    const std::vector<uint8_t> row(size_t(side) * 3, 255);
    return PictureGenerators::EncodedJpeg(side, side, 3, JCS_RGB, JCS_YCbCr, quality, progressive,
                                          [&row](int) { return row.data(); });
}

// The stream without its first scan (marker, header and coded data), so
// that a progressive picture starts with an AC scan.
std::vector<uint8_t> WithoutFirstScan(const std::vector<uint8_t>& bytes)
{
    size_t start = 2;
    while (start + 4 <= bytes.size() && !(bytes[start] == 0xFF && bytes[start + 1] == 0xDA))
        start += 2 + ((size_t(bytes[start + 2]) << 8) | bytes[start + 3]);
    size_t end = start + 2 + ((size_t(bytes[start + 2]) << 8) | bytes[start + 3]);
    // Coded data ends at the first marker that is no stuffed byte or restart.
    while (end + 1 < bytes.size() &&
           !(bytes[end] == 0xFF && bytes[end + 1] != 0x00 && (bytes[end + 1] < 0xD0 || bytes[end + 1] > 0xD7)))
        ++end;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + long(start));
    out.insert(out.end(), bytes.begin() + long(end), bytes.end());
    return out;
}
}

TEST(ImageDecoding, JpegHeadersAreHeldToWhatTheirBytesCanHold)
{
    const std::vector<uint8_t> baseline = WhiteJpeg(2048, false, 10);
    const std::vector<uint8_t> progressive = WhiteJpeg(1024, true, 10);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    const Case cases[] = {
        {"white 2048 x 2048, baseline", baseline, true},
        {"white 1024 x 1024, progressive", progressive, true},
        {"progressive, first scan an AC scan", WithoutFirstScan(progressive), false},
        {"the seed declaring 8192 x 8192", ReadFixture("jpeg-8192x8192.jpg"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ImageBytesDecoder decoder(c.bytes.data(), c.bytes.size(), kMaxImageDimension);
        ASSERT_EQ(decoder.Get() != nullptr, c.opens);
    }
    Decoded white = DecodeBytes<JpegDecoder>(progressive, kTexFormatRGB24, 3, false);
    ASSERT_TRUE(white.ok);
    EXPECT_GT(Pixel(white, 1023, 1023, 3)[0], 250);
}

// Every scan walks all the blocks again however few bytes it has: a picture
// of many scans is held to kMaxJpegScans as the library reads it, before the
// scan past the bound costs anything. The case of the findings (1,001 scans
// in 24 KB, 0.35 s) and the promo picture's (100,001 in 1.6 MB, 35 s) are
// refused; the most the bound lets through decodes.
TEST(ImageDecoding, JpegScansAreHeldToTheirBound)
{
    struct Case
    {
        int side;
        int scans;
        bool decodes;
    };
    for (const Case& c : {Case{2048, kMaxJpegScans, true}, Case{2048, kMaxJpegScans + 1, false}, Case{2048, 1001, false},
                          Case{2048, 100001, false}, Case{16, 2, true}})
    {
        SCOPED_TRACE(std::to_string(c.side) + " on a side, " + std::to_string(c.scans) + " scans");
        const std::vector<uint8_t> bytes = PictureGenerators::ManyScanJpeg(c.side, c.scans);
        ImageBytesDecoder decoder(bytes.data(), bytes.size(), kMaxImageDimension);
        ASSERT_NE(decoder.Get(), nullptr) << "the header reads: " << decoder.GetFailureReason();
        std::vector<uint8_t> pixels(size_t(c.side) * c.side * 4, 0);
        decoder.Get()->Decode(pixels.data(), c.side * 4, false, kTexFormatRGBA32);
        EXPECT_EQ(decoder.Get()->IsFailed(), !c.decodes);
        if (c.decodes)
        {
            EXPECT_EQ(pixels.back() + pixels[pixels.size() - 2], 255 + 128) << "mid-grey, opaque";
            EXPECT_TRUE(decoder.GetFailureReason().empty());
        }
        else
            EXPECT_EQ(decoder.GetFailureReason(), "a JPEG of more than " + std::to_string(kMaxJpegScans) + " scans");
    }
}

namespace
{
// Bytes the process's heap holds (glibc's own figures; a sanitizer's heap
// is not in them, so the check below then always holds).
size_t HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
}

// libpng keeps every text chunk it inflates: ten zTXt chunks of 7.7 KB held
// 79 MB once the header was read, a hundred 1 GB. Text, ICC profiles and
// suggested palettes are skipped, so the header holds next to nothing, and
// the picture under them decodes.
TEST(ImageDecoding, PngTextChunksAreSkippedUnkept)
{
    const std::vector<uint8_t> bytes = PictureGenerators::TextChunkPng(64, 10);
    const size_t before = HeapBytesInUse();
    PngDecoder decoder;
    decoder.SetMemorySource(bytes.data(), bytes.size());
    ASSERT_FALSE(decoder.IsFailed()) << decoder.GetFailureReason();
    const size_t held = HeapBytesInUse() - std::min(before, HeapBytesInUse());
    EXPECT_LT(held, size_t(4) << 20) << "the header read holds " << held << " bytes";
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    decoder.Decode(pixels.data(), 64 * 4, false, kTexFormatRGBA32);
    ASSERT_FALSE(decoder.IsFailed()) << decoder.GetFailureReason();
    EXPECT_EQ(pixels, std::vector<uint8_t>(64 * 64 * 4, 0x80));
}

// A refused picture says why: what its header declares against the bound or
// its bytes, a colour model with no RGB decoding, the library's own words for
// a damaged file. (A CMYK picture was refused as over the side bound.)
TEST(ImageDecoding, ARefusedPictureNamesItsReason)
{
    PngFixture rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.rows.assign(16, std::vector<uint8_t>(48, 7));
    std::vector<uint8_t> cutPng = WritePngFixture(rgb);
    cutPng.resize(cutPng.size() / 2);
    std::vector<uint8_t> badCrcHeader = WritePngFixture(rgb);
    badCrcHeader[16] ^= 0x01; // the width, under the header's checksum
    const std::vector<uint8_t> progressive = WhiteJpeg(64, true, 50);
    const std::vector<uint8_t> junkJpeg = {0xFF, 0x00, 0x12, 0x34};
    const std::vector<uint8_t> huge = PngDeclaring(16000, 16000);
    const std::string notAPicture = "<html><body>Not found</body></html>";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int maxDimension;
        std::string reason;
    };
    const Case cases[] = {
        {"CMYK", PictureGenerators::InkJpeg(256, JCS_CMYK), 2048, "a CMYK JPEG, which does not decode into RGB (greyscale and colour JPEGs do)"},
        {"YCCK", PictureGenerators::InkJpeg(64, JCS_YCCK), 2048, "a CMYK JPEG, which does not decode into RGB (greyscale and colour JPEGs do)"},
        {"over the side", PngDeclaring(4096, 1), 2048, "a picture of 4096 x 1 pixels, over the bound of 2048 on a side"},
        {"more rows than the bytes", huge, kMaxImageDimension,
         "a PNG of 16000 x 16000 pixels, more than its " + std::to_string(huge.size()) + " bytes can hold"},
        {"the JPEG seed", ReadFixture("jpeg-8192x8192.jpg"), kMaxImageDimension,
         "a JPEG of 8192 x 8192 pixels, more than its 754 bytes can hold"},
        {"no DC scan first", WithoutFirstScan(progressive), kMaxImageDimension,
         "a progressive JPEG whose first scan is no DC scan"},
        {"a PNG header's checksum", badCrcHeader, kMaxImageDimension, "a damaged PNG (IHDR: CRC error)"},
        {"junk after 0xFF", junkJpeg, kMaxImageDimension, "a damaged JPEG (Not a JPEG file: starts with 0xff 0x00)"},
        {"a page of text", std::vector<uint8_t>(notAPicture.begin(), notAPicture.end()), kMaxImageDimension,
         "no PNG or JPEG picture"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageBytesDecoder decoder(c.bytes.data(), c.bytes.size(), c.maxDimension);
        EXPECT_EQ(decoder.Get(), nullptr);
        EXPECT_EQ(decoder.GetFailureReason(), c.reason);
    }

    // Failures of the decode itself.
    ImageBytesDecoder cut(cutPng.data(), cutPng.size());
    ASSERT_NE(cut.Get(), nullptr);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    cut.Get()->Decode(pixels.data(), 64, false, kTexFormatRGBA32);
    EXPECT_EQ(cut.GetFailureReason(), "a PNG cut short");
    const std::vector<uint8_t> whole = WritePngFixture(rgb);
    PngDecoder png;
    png.SetMemorySource(whole.data(), whole.size());
    png.Decode(pixels.data(), 64, false, kTexFormatRGB565);
    EXPECT_EQ(png.GetFailureReason(), "a PNG asked for in texture format " + std::to_string(int(kTexFormatRGB565)) +
                                          ", which it does not decode into");
}
