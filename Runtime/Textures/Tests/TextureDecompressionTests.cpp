#include <gtest/gtest.h>

#include <astcenc.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
// PVRTC colour words: A in bits 0-15 (bit 0 the mode flag), B in bits 16-31.
uint32_t OpaqueA(int r5, int g5, int b4) { return 0x8000u | uint32_t(r5) << 10 | uint32_t(g5) << 5 | uint32_t(b4) << 1; }
uint32_t OpaqueB(int r5, int g5, int b5) { return 0x80000000u | uint32_t(r5) << 26 | uint32_t(g5) << 21 | uint32_t(b5) << 16; }

void PutBlock(std::vector<uint8_t>& data, int index, uint32_t modulation, uint32_t color)
{
    std::memcpy(&data[index * 8], &modulation, 4);
    std::memcpy(&data[index * 8 + 4], &color, 4);
}

std::vector<uint8_t> Decode(TextureFormat format, const std::vector<uint8_t>& source, int width, int height)
{
    std::vector<uint8_t> out(size_t(width) * height * 4, 0xCD);
    EXPECT_TRUE(DecompressNativeTextureFormat(format, width, height, 0, source.data(), source.size(), width, height, out.data()));
    return out;
}

const uint8_t* Texel(const std::vector<uint8_t>& pixels, int width, int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }

struct AstcFixture
{
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> reference; // the library's own decode
};

// Compresses a width x height gradient with the library's compressor and
// decodes it with the library directly, as the reference.
AstcFixture MakeAstc(int width, int height, int edge)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x * y) & 255);
            p[3] = uint8_t(255 - x);
        }
    astcenc_config config;
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_config_init(ASTCENC_PRF_LDR, edge, edge, 1, ASTCENC_PRE_FAST, 0, &config));
    astcenc_context* context = nullptr;
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_context_alloc(&config, 1, &context));
    void* slices[1] = {pixels.data()};
    astcenc_image image = {unsigned(width), unsigned(height), 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    AstcFixture fixture;
    fixture.compressed.resize(size_t((width + edge - 1) / edge) * ((height + edge - 1) / edge) * 16);
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_compress_image(context, &image, &swizzle, fixture.compressed.data(), fixture.compressed.size(), 0));
    fixture.reference.resize(pixels.size());
    slices[0] = fixture.reference.data();
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_decompress_image(context, fixture.compressed.data(), fixture.compressed.size(), &image, &swizzle, 0));
    astcenc_context_free(context);
    return fixture;
}
}

TEST(PVRTCDecoder, ModulationWeightsAndPunchThrough)
{
    // 8x8, 4 bpp: a 2x2 grid of identical blocks, red A and blue B. Texel i
    // of each block has modulation value i % 4.
    uint32_t modulation = 0;
    for (int i = 0; i < 16; ++i)
        modulation |= uint32_t(i % 4) << (2 * i);
    for (bool punchThrough : {false, true})
    {
        SCOPED_TRACE(punchThrough);
        std::vector<uint8_t> data(32);
        for (int b = 0; b < 4; ++b)
            PutBlock(data, b, modulation, OpaqueA(31, 0, 0) | OpaqueB(0, 0, 31) | (punchThrough ? 1u : 0u));
        const std::vector<uint8_t> out = Decode(kTexFormatPVRTC_RGB4, data, 8, 8);
        // Weights out of 8: 0, 3, 5, 8 (punch-through 0, 4, 4 with alpha 0, 8).
        struct Expect
        {
            int x;
            uint8_t r, b, a;
        };
        const Expect standard[4] = {{0, 255, 0, 255}, {1, 159, 96, 255}, {2, 96, 159, 255}, {3, 0, 255, 255}};
        const Expect punch[4] = {{0, 255, 0, 255}, {1, 128, 128, 255}, {2, 128, 128, 0}, {3, 0, 255, 255}};
        for (const Expect& e : punchThrough ? punch : standard)
        {
            SCOPED_TRACE(e.x);
            const uint8_t* t = Texel(out, 8, e.x + 4, 5); // block (1, 1), texel 4 + x of the block
            EXPECT_EQ(e.r, t[0]);
            EXPECT_EQ(0, t[1]);
            EXPECT_EQ(e.b, t[2]);
            EXPECT_EQ(e.a, t[3]);
        }
    }
}

TEST(PVRTCDecoder, BlocksAreInterpolatedBetweenCentresAndFoundByMortonIndex)
{
    // 8x8, 4 bpp: only the block stored at index 2 is red; Morton order puts
    // it at column 1, row 0 (row bits even, column bits odd).
    std::vector<uint8_t> data(32);
    for (int b = 0; b < 4; ++b)
        PutBlock(data, b, 0, b == 2 ? OpaqueA(31, 0, 0) : OpaqueA(0, 0, 0));
    const std::vector<uint8_t> out = Decode(kTexFormatPVRTC_RGB4, data, 8, 8);
    struct Expect
    {
        int x, y;
        uint8_t r;
    };
    const Expect cases[] = {
        {6, 2, 255}, // the centre of block (1, 0)
        {2, 2, 0},   // the centre of block (0, 0)
        {2, 6, 0},
        {5, 2, 191}, // 3/4 of the way from (0, 0)'s centre to (1, 0)'s
        {4, 2, 128},
        {1, 2, 64},  // wraps: a quarter of block (1, 0) from the left edge
        {6, 0, 128}, // between rows 0 and 1 of the grid, wrapping upwards
    };
    for (const Expect& e : cases)
    {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
        EXPECT_EQ(e.r, Texel(out, 8, e.x, e.y)[0]);
        EXPECT_EQ(255, Texel(out, 8, e.x, e.y)[3]);
    }

    // 16x8 (grid 4x2): one interleaved bit, then the rest of the column above.
    std::vector<uint8_t> wide(64);
    for (int b = 0; b < 8; ++b)
        PutBlock(wide, b, 0, b == 4 ? OpaqueA(31, 0, 0) : OpaqueA(0, 0, 0));
    const std::vector<uint8_t> wideOut = Decode(kTexFormatPVRTC_RGB4, wide, 16, 8);
    EXPECT_EQ(255, Texel(wideOut, 16, 10, 2)[0]); // block (2, 0)
    EXPECT_EQ(0, Texel(wideOut, 16, 2, 2)[0]);
    EXPECT_EQ(0, Texel(wideOut, 16, 10, 6)[0]);
}

TEST(PVRTCDecoder, TwoBitsPerPixel)
{
    // 16x8: 2x2 grid of 8x4 blocks. Direct mode: one bit per texel picks A or B.
    std::vector<uint8_t> data(32);
    for (int b = 0; b < 4; ++b)
        PutBlock(data, b, 0x00000005u, OpaqueA(0, 31, 0) | OpaqueB(0, 0, 31));
    std::vector<uint8_t> out = Decode(kTexFormatPVRTC_RGB2, data, 16, 8);
    EXPECT_EQ(255, Texel(out, 16, 0, 0)[2]);
    EXPECT_EQ(255, Texel(out, 16, 1, 0)[1]);
    EXPECT_EQ(255, Texel(out, 16, 10, 4)[2]);

    // Interpolated mode: texels with even x + y carry 2-bit values in raster
    // order; the others average their neighbours. Stored values are 3 (B) on
    // rows 0 and 2 and 0 (A) on rows 1 and 3. The low bit of value 0 chooses
    // interpolation in one direction, the low bit of value 10 which one.
    struct Interpolation
    {
        const char* name;
        uint32_t modulation;
        uint8_t green, blue; // texel (1, 0)
    };
    const Interpolation modes[] = {
        {"horizontal", 0x00EF00FFu, 0, 255},
        {"vertical", 0x00FF00FFu, 255, 0},
        {"both", 0x00FF00FEu, 128, 128},
    };
    for (const Interpolation& m : modes)
    {
        SCOPED_TRACE(m.name);
        for (int b = 0; b < 4; ++b)
            PutBlock(data, b, m.modulation, OpaqueA(0, 31, 0) | OpaqueB(0, 0, 31) | 1u);
        out = Decode(kTexFormatPVRTC_RGB2, data, 16, 8);
        EXPECT_EQ(255, Texel(out, 16, 0, 0)[2]); // stored: B
        EXPECT_EQ(255, Texel(out, 16, 1, 1)[1]); // stored: A
        EXPECT_EQ(m.green, Texel(out, 16, 1, 0)[1]);
        EXPECT_EQ(m.blue, Texel(out, 16, 1, 0)[2]);
    }
}

TEST(SoftwareDecompression, SourceSizesAndRefusals)
{
    RegisterETCBlockDecoder(nullptr); // an earlier test may have started the textures module
    // 4x4 PVRTC 4 bpp decodes over the minimum 2x2 grid: 32 bytes.
    EXPECT_EQ(32u, GetDecompressionSourceSize(kTexFormatPVRTC_RGB4, 4, 4));
    EXPECT_EQ(32u, GetDecompressionSourceSize(kTexFormatPVRTC_RGB2, 4, 4));
    EXPECT_EQ(96u, GetDecompressionSourceSize(51, 20, 12));
    EXPECT_EQ(0u, GetDecompressionSourceSize(10, 4, 4));
    EXPECT_EQ(0u, GetDecompressionSourceSize(34, 4, 4)); // no ETC decoder installed

    const std::vector<uint8_t> source(96, 0x55);
    struct Case
    {
        TextureFormat format;
        int width, height;
        size_t bytes;
        bool decodes;
    };
    const Case cases[] = {
        {kTexFormatPVRTC_RGB4, 4, 4, 32, true},  {kTexFormatPVRTC_RGB4, 4, 4, 31, false}, {51, 20, 12, 96, true},
        {51, 20, 12, 95, false},                {10, 4, 4, 96, false},                  {37, 4, 4, 96, false},
        {4, 4, 4, 96, false},                   {34, 4, 4, 96, false},                  {28, 4, 4, 96, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bytes " << c.bytes);
        std::vector<uint8_t> out(size_t(c.width) * c.height * 4, 0xCD);
        EXPECT_EQ(c.decodes, DecompressNativeTextureFormat(c.format, c.width, c.height, 0, source.data(), c.bytes, c.width,
                                                           c.height, out.data()));
        if (!c.decodes)
        {
            EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xCD), out);
        }
    }
}

TEST(SoftwareDecompression, ETCGoesThroughTheRegisteredDecoder)
{
    static int calls;
    calls = 0;
    RegisterETCBlockDecoder([](TextureFormat, const uint8_t*, size_t bytes, int, int, int, int, uint8_t* destination) {
        ++calls;
        destination[0] = uint8_t(bytes);
        return true;
    });
    std::vector<uint8_t> source(32), out(64);
    EXPECT_TRUE(DecompressNativeTextureFormat(34, 6, 6, 0, source.data(), 32, 6, 6, out.data()));
    EXPECT_EQ(32, out[0]); // whole blocks handed on
    EXPECT_FALSE(DecompressNativeTextureFormat(34, 6, 6, 0, source.data(), 18, 6, 6, out.data()));
    EXPECT_TRUE(DecompressNativeTextureFormat(47, 4, 4, 0, source.data(), 16, 4, 4, out.data()));
    EXPECT_FALSE(DecompressNativeTextureFormat(43, 4, 4, 0, source.data(), 16, 4, 4, out.data())); // EAC: none
    EXPECT_EQ(2, calls);
    RegisterETCBlockDecoder(nullptr);
    EXPECT_FALSE(DecompressNativeTextureFormat(34, 4, 4, 0, source.data(), 32, 4, 4, out.data()));
}

TEST(SoftwareDecompression, ASTCMatchesTheLibraryAndHonoursDestinationRows)
{
    // 20x12 with 8x8 blocks: 3 x 2 blocks, 12 rows of 20 texels.
    const AstcFixture fixture = MakeAstc(20, 12, 8);
    ASSERT_EQ(96u, fixture.compressed.size());
    for (TextureFormat format : {51, 57})
    {
        SCOPED_TRACE(format);
        EXPECT_EQ(fixture.reference, Decode(format, fixture.compressed, 20, 12));
    }

    // Wider destination rows: 20 texels per 24-texel row, the rest untouched.
    std::vector<uint8_t> wide(24 * 14 * 4, 0xCD);
    ASSERT_TRUE(DecompressNativeTextureFormat(51, 20, 12, 0, fixture.compressed.data(), 96, 24, 14, wide.data()));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 24; ++x)
        {
            const uint8_t* t = &wide[(y * 24 + x) * 4];
            if (x < 20 && y < 12)
            {
                ASSERT_EQ(0, std::memcmp(t, &fixture.reference[(y * 20 + x) * 4], 4)) << x << "," << y;
            }
            else
            {
                ASSERT_EQ(0xCD, t[0]) << x << "," << y;
            }
        }
    // Narrower and shorter: only what fits is written.
    std::vector<uint8_t> narrow(16 * 8 * 4 + 8, 0xCD);
    ASSERT_TRUE(DecompressNativeTextureFormat(51, 20, 12, 0, fixture.compressed.data(), 96, 16, 8, narrow.data()));
    EXPECT_EQ(0, std::memcmp(&narrow[(7 * 16 + 15) * 4], &fixture.reference[(7 * 20 + 15) * 4], 4));
    EXPECT_EQ(0xCD, narrow[16 * 8 * 4]);

    // Every block edge decodes as the library does.
    for (int index = 0; index < 6; ++index)
    {
        static const int kEdges[6] = {4, 5, 6, 8, 10, 12};
        const int edge = kEdges[index];
        SCOPED_TRACE(edge);
        const AstcFixture f = MakeAstc(13, 7, edge);
        EXPECT_EQ(f.reference, Decode(54 + index, f.compressed, 13, 7));
    }
}

TEST(SoftwareDecompression, WarningsNameTheFamily)
{
    struct Case
    {
        TextureFormat format;
        const char* text;
    };
    const Case cases[] = {
        {10, "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {33, "WARNING: PVRTC texture format is not supported, decompressing texture\n"},
        {34, "WARNING: ETC texture format is not supported, decompressing texture\n"},
        {36, "WARNING: ATC texture format is not supported, decompressing texture\n"},
        {44, "WARNING: EAC texture format is not supported, decompressing texture\n"},
        {45, "WARNING: ETC2 texture format is not supported, decompressing texture\n"},
        {59, "WARNING: ASTC texture format is not supported, decompressing texture\n"},
        {28, "WARNING: Crunch texture format is not supported, decompressing texture\n"},
        {37, "WARNING: Compressed texture format (37) is not supported, decompressing texture\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        LogCapture capture;
        PrintDecompressionWarning(c.format);
        EXPECT_EQ(std::string(c.text), std::string(capture.GetConsoleText().c_str()));
    }
    LogCapture capture;
    AstcErrorHook("astc.cpp", 12);
    EXPECT_EQ(std::string("ASTCenc: Internal error: File=astc.cpp Line=12\n"), std::string(capture.GetConsoleText().c_str()));
}
