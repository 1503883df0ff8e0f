// GL textures: level allocation and mip trimming, sparse storage, unit
// bookkeeping on deletion, and uploads per format, drawn back on Mesa or
// recorded by the stub for the formats and faces Mesa cannot show.
#include <cstring>

#include "Runtime/GraphicsBackends/OpenGLES/Tests/ResourceTestSupport.h"
#include "Runtime/GraphicsBackends/OpenGLES/TexturesGLES.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/Image.h"

namespace
{
// One call of the decoder, with the source kept as an offset from the start of the uploaded data
// so that it can be compared with fixed numbers.
struct DecodeCall
{
    size_t sourceOffset;
    int width, height;
};
// The decoder is installed as a plain function pointer, so what it records has to live outside it.
// A test clears the list and sets the base before it uploads.
std::vector<DecodeCall> s_DecodeCalls;
const uint8_t* s_DecodeBase = nullptr;

// Takes the place of the real block decoder: it notes where each level starts and how large it is,
// and never reads the blocks. It fills whole destination rows, using the destination width because
// a row may be wider than the level, and reports success so that the upload goes on.
bool RecordingDecoder(int32_t, int width, int height, const uint8_t* source, size_t, int destinationWidth, int,
                      uint8_t* destination)
{
    s_DecodeCalls.push_back(DecodeCall{size_t(source - s_DecodeBase), width, height});
    memset(destination, 0x7F, size_t(destinationWidth) * height * 4);
    return true;
}

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};
const uint8_t kWhite[4] = {255, 255, 255, 255};
}

TEST(StubResources, BlockCompressedChainsAreTrimmedToTheirMinimumSize)
{
    StubResourceDevice stub(StubES3Profile({"GL_IMG_texture_compression_pvrtc"}));
    ASSERT_NE(stub.device, nullptr);
    struct Case
    {
        const char* name;
        int row, levels, size, expected;
    };
    // A 256 chain has 9 levels. With a minimum of 8 it keeps 256, 128, 64, 32, 16 and 8, which
    // makes 6; with a minimum of 16 it keeps 5. The ETC and single-level cases show that the
    // result does not drop below one.
    const Case cases[] = {
        {"PVRTC 4-bpp 2D loses 4x4, 2x2, 1x1", 41, 9, 256, 6},
        {"PVRTC 2-bpp stops at 16", 39, 9, 256, 5},
        {"ETC asked fewer levels than its minimum chain", 49, 2, 256, 1},
        {"uncompressed keeps every level", 3, 9, 256, 9},
        {"one level stays one", 41, 1, 256, 1},
    };
    ApiWrapperGLES& api = stub.device->Api();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one storage call, so the calls of the case before must be
        // gone.
        stub.stub.Clear();
        uint32_t texture = api.GenTextureGL();
        EXPECT_EQ(api.AllocateTextureLevels(texture, 2, c.row, c.levels, c.size, c.size, 1), c.expected);
        const std::vector<RecordedGLCall> storage = stub.stub.Of("glTexStorage2D");
        ASSERT_EQ(storage.size(), 1u);
        // The second argument of glTexStorage2D is the level count. It must agree with the
        // returned value, since immutable storage cannot gain or lose levels later.
        EXPECT_EQ(int(storage[0].args[1]), c.expected);
        api.DeleteTextureGL(texture);
    }
}

TEST(StubResources, SparseTexturesMustBeWholePages)
{
    DriverProfile profile = StubES3Profile({"GL_EXT_sparse_texture"});
    // The stub answers these values when the device asks for them, so the page size in this test
    // does not depend on a driver.
    profile.integers[0x9195] = 128; // page width
    profile.integers[0x9196] = 128; // page height
    profile.integers[0x91AA] = 4;   // sparse levels
    StubResourceDevice stub(profile);
    ASSERT_NE(stub.device, nullptr);
    LogCapture log;
    const TextureID odd = stub.device->CreateTextureID();
    // 1024 is 8 pages of 128, but 1000 is not a whole number of pages, so the width alone causes
    // the refusal. The caller can tell from the returned tile size of 1x1.
    const SparseTextureInfo refused = stub.device->CreateSparseTexture(odd, 1000, 1024, 4, 11, 0);
    EXPECT_EQ(refused.tileWidth, 1);
    EXPECT_EQ(refused.tileHeight, 1);
    EXPECT_EQ(log.CountMessage("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is "
                               "128x128; trying to create texture of size 1000x1024"),
              1u);
    EXPECT_EQ(stub.stub.Count("glTexStorage2D"), 0) << "nothing is created";
    EXPECT_EQ(FindSparseTextureGLES(odd), nullptr);

    const TextureID whole = stub.device->CreateTextureID();
    // The 11 levels run from 1024 down to 1. Levels 0 to 3 measure 1024, 512, 256 and 128 and can
    // be split into pages; level 4 measures 64, less than one page, and starts the tail.
    const SparseTextureInfo made = stub.device->CreateSparseTexture(whole, 1024, 1024, 4, 11, 0);
    EXPECT_EQ(made.tileWidth, 128);
    EXPECT_EQ(made.tileHeight, 128);
    ASSERT_NE(FindSparseTextureGLES(whole), nullptr);
    EXPECT_EQ(FindSparseTextureGLES(whole)->sparseLevels, 4);
    // The arguments are those of the GL call: 1 is the level, 2 and 3 the offsets, 5 the width and
    // 8 the commit flag. One call at level 4 stands for the whole tail.
    const std::vector<RecordedGLCall> tail = stub.stub.Of("glTexPageCommitment");
    ASSERT_EQ(tail.size(), 1u) << "the mip tail is committed at once";
    EXPECT_EQ(int(tail[0].args[1]), 4);
    EXPECT_EQ(int(tail[0].args[5]), 64);

    // A page is committed and uploaded at its place in the mip.
    stub.stub.Clear();
    std::vector<uint8_t> page(128 * 128 * 4, 0x33);
    // Tile coordinates count pages, so tile 1,2 lands at texel 128,256. The last argument is the
    // length of a source row in bytes, 128 * 4 = 512.
    stub.device->UploadSparseTextureTile(whole, 1, 2, 0, page.data(), page.size(), 128 * 4);
    const std::vector<RecordedGLCall> commit = stub.stub.Of("glTexPageCommitment");
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(int(commit[0].args[2]), 128);
    EXPECT_EQ(int(commit[0].args[3]), 256);
    EXPECT_EQ(int(commit[0].args[8]), GL_TRUE);
    const std::vector<RecordedGLCall> upload = stub.stub.Of("glTexSubImage2D");
    ASSERT_EQ(upload.size(), 1u);
    // For glTexSubImage2D argument 2 is the x offset and argument 4 the width, so the upload must
    // cover the page just committed.
    EXPECT_EQ(int(upload[0].args[2]), 128);
    EXPECT_EQ(int(upload[0].args[4]), 128);
    stub.stub.Clear();
    // Level 5 is not below the 4 sparse levels, so it has no pages of its own, and a tile without
    // data must leave the tail's commitment alone.
    stub.device->UploadSparseTextureTile(whole, 0, 0, 5, nullptr, 0, 0);
    EXPECT_EQ(stub.stub.Count("glTexPageCommitment"), 0) << "mip 5 lies in the committed tail";
    stub.device->DeleteTexture(whole);
    // The sparse record has to go together with the texture, or a lookup by this ID would still
    // find it.
    EXPECT_EQ(FindSparseTextureGLES(whole), nullptr);
    stub.device->DeleteTexture(odd);
}

TEST(StubResources, CubeMapUploadsEveryFaceAndLevel)
{
    StubResourceDevice stub(StubES3Profile({}));
    ASSERT_NE(stub.device, nullptr);
    // The levels of one face lie together: 64 + 16 + 4 = 84 bytes, and the six faces follow one
    // another.
    const int faceBytes = 4 * 4 * 4 + 2 * 2 * 4 + 1 * 1 * 4;
    std::vector<uint8_t> data(size_t(faceBytes) * 6, 0x40);
    const TextureID cube = stub.device->CreateTextureID();
    stub.device->UploadTextureCube(cube, data.data(), data.size(), faceBytes, 4, 4, 3, 0, 0);
    const std::vector<RecordedGLCall> uploads = stub.stub.Of("glTexSubImage2D");
    // Six faces with three levels each. The index runs through the levels of a face before it
    // moves to the next face, hence the division and the remainder by 3 below.
    ASSERT_EQ(uploads.size(), 18u);
    for (size_t i = 0; i < uploads.size(); ++i)
    {
        // GL numbers the six cube face targets consecutively, so adding the face index to the
        // first one gives the target.
        EXPECT_EQ(uint32_t(uploads[i].args[0]), uint32_t(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i / 3)) << i;
        EXPECT_EQ(int(uploads[i].args[1]), int(i % 3)) << i;
        // Recorded arguments are doubles, so the data pointer is turned into one as well before
        // the subtraction. Call 7, for example, is face 2, level 1, and must start at 2 * 84 + 64
        // = 232.
        const double offset = uploads[i].args[8] - double(reinterpret_cast<uintptr_t>(data.data()));
        const int levelOffsets[3] = {0, 64, 80};
        EXPECT_EQ(offset, double(faceBytes * int(i / 3) + levelOffsets[i % 3])) << i;
    }
    stub.device->DeleteTexture(cube);
}

TEST(StubResources, DXTWithoutDriverSupportUploadsRGBALevels)
{
    StubResourceDevice stub(StubES3Profile({}));
    ASSERT_NE(stub.device, nullptr);
    // The profile lists no extensions, so the device has no driver support for format 12 and must
    // decode on the CPU.
    ASSERT_FALSE(GetGraphicsCapabilities().supportsTextureFormat[12]);
    LogCapture log;
    EXPECT_EQ(GetUploadFormatGLES(12), 4);
    // DXT5 stores each 4x4 block in 16 bytes. The 8x8 level takes four blocks, 64 bytes; the 4x4
    // level takes one; the 2x2 level still takes a whole one.
    std::vector<uint8_t> blocks(64 + 16 + 16, 0);
    s_DecodeCalls.clear();
    s_DecodeBase = blocks.data();
    SetCompressedLevelDecoderGLES(&RecordingDecoder);
    const TextureID texture = stub.device->CreateTextureID();
    stub.stub.Clear();
    stub.device->UploadTexture2D(texture, 2, blocks.data(), blocks.size(), 8, 8, 12, 3, 0, 0, 0);
    // The decoder is global, so it is removed right after the upload. Otherwise a later test would
    // call it with a base that points into freed memory.
    SetCompressedLevelDecoderGLES(nullptr);

    ASSERT_EQ(s_DecodeCalls.size(), 3u);
    // The offsets add up the compressed sizes, 0, 64 and 64 + 16 = 80. Advancing by the decoded
    // RGBA size would put the second level at 256 instead.
    const DecodeCall expected[3] = {{0, 8, 8}, {64, 4, 4}, {80, 2, 2}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(s_DecodeCalls[size_t(i)].sourceOffset, expected[i].sourceOffset) << "the source advances by DXT blocks";
        EXPECT_EQ(s_DecodeCalls[size_t(i)].width, expected[i].width);
    }
    // Storage and uploads must both use the decoded format, since RGBA pixels cannot be put into
    // compressed storage.
    const std::vector<RecordedGLCall> storage = stub.stub.Of("glTexStorage2D");
    ASSERT_EQ(storage.size(), 1u);
    EXPECT_EQ(uint32_t(storage[0].args[2]), uint32_t(GL_RGBA8));
    const std::vector<RecordedGLCall> uploads = stub.stub.Of("glTexSubImage2D");
    ASSERT_EQ(uploads.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(int(uploads[size_t(i)].args[4]), 8 >> i);
        EXPECT_EQ(uint32_t(uploads[size_t(i)].args[6]), uint32_t(GL_RGBA));
        EXPECT_EQ(uint32_t(uploads[size_t(i)].args[7]), uint32_t(GL_UNSIGNED_BYTE));
    }
    EXPECT_EQ(stub.stub.Count("glCompressedTexSubImage2D"), 0);
    EXPECT_NE(std::string(log.GetConsoleText().c_str()).find("DXT texture format is not supported"), std::string::npos);
    stub.device->DeleteTexture(texture);
}

TEST_F(MesaResourceTest, DeletingATextureUnbindsItOnEveryUnit)
{
    ApiWrapperGLES& api = device->Api();
    uint32_t texture = api.GenTextureGL();
    api.AllocateTextureLevels(texture, 2, 3, 1, 4, 4, 1);
    // Two units that are not neighbours hold the texture, and neither is the active one when it is
    // deleted.
    for (int unit : {0, 5})
    {
        api.ActivateTextureUnitGL(unit);
        api.BindTextureOnActiveUnit(texture, 2);
    }
    api.ActivateTextureUnitGL(3);
    api.DeleteTextureGL(texture);
    // The wrapper takes the name by reference and overwrites it, so the caller is not left with a
    // name that GL may hand out again.
    EXPECT_EQ(texture, ~0u);
    // Clearing the other units may require switching between them. The wrapper's record and GL
    // itself must both be back at unit 3 afterwards.
    EXPECT_EQ(api.GetActiveTextureUnit(), 3);
    EXPECT_EQ(api.GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    for (int unit : {0, 5})
    {
        // Switches the unit behind the wrapper's back, so that the query shows GL's own binding.
        // The wrapper's record is checked apart from it.
        GLES_CALL(api, glActiveTexture, GLenum(GL_TEXTURE0 + unit));
        EXPECT_EQ(api.GetInteger(GL_TEXTURE_BINDING_2D), 0) << unit;
        EXPECT_EQ(api.GetBoundTexture(unit), 0u) << unit;
    }
    // The wrapper still believes that unit 3 is active, so GL is brought back in line with it
    // before teardown.
    GLES_CALL(api, glActiveTexture, GLenum(GL_TEXTURE3));
}

TEST_F(MesaResourceTest, UploadsPerFormatDrawBack)
{
    // Texel rows are bottom first: red, green / blue, white.
    uint8_t reference[16];
    memcpy(reference + 0, kRed, 4);
    memcpy(reference + 4, kGreen, 4);
    memcpy(reference + 8, kBlue, 4);
    memcpy(reference + 12, kWhite, 4);
    // Describes the reference pixels as a 2x2 image with 8-byte rows in format 4, the source for
    // each conversion below.
    ImageReference source(2, 2, 8, 4, reference);
    struct Case
    {
        const char* name;
        int format;
        int uploadedAs;
    };
    // The four colours use nothing but 0 and 255 per channel. Those values survive 4, 5 and 6 bit
    // channels without loss, so one set of expected pixels fits each format.
    const Case cases[] = {
        {"RGBA32", 4, 4},
        {"RGB24", 3, 3},
        {"RGB565", 7, 7},
        {"ARGB4444 goes up as RGBA4444", 2, 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetUploadFormatGLES(c.format), c.uploadedAs);
        Image texels(2, 2, c.format);
        texels.BlitImage(source);
        const TextureID texture = device->CreateTextureID();
        device->UploadTexture2D(texture, 2, texels.GetImageData(), 0, 2, 2, c.format, 1, 0, 0, 0);
        // Cleared to transparent black, which matches none of the four colours, so a blit that
        // draws nothing fails all probes.
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        device->BlitTexture(texture);
        const std::vector<uint8_t> pixels = ReadPixels(0, 0, 64, 64);
        const struct
        {
            // The 2x2 texture is stretched over 64x64 pixels, 32 per texel, and each probe sits in
            // the middle of its texel.
            int x, y;
            const uint8_t* rgba;
        } probes[] = {{16, 16, kRed}, {48, 16, kGreen}, {16, 48, kBlue}, {48, 48, kWhite}};
        for (const auto& probe : probes)
        {
            const uint8_t* p = &pixels[(size_t(probe.y) * 64 + probe.x) * 4];
            // PixelNear takes a reference to an array of four, which a pointer cannot bind to, so
            // the colour is copied into one.
            uint8_t want[4];
            memcpy(want, probe.rgba, 4);
            EXPECT_TRUE(PixelNear(p, want)) << probe.x << "," << probe.y << ": " << int(p[0]) << " " << int(p[1])
                                            << " " << int(p[2]) << " " << int(p[3]);
        }
        device->DeleteTexture(texture);
    }
}

TEST_F(MesaResourceTest, DXT5UploadsNatively)
{
    // Without driver support the upload would be decoded to RGBA and the test would no longer
    // cover the native path.
    ASSERT_TRUE(GetGraphicsCapabilities().supportsTextureFormat[12]);
    EXPECT_EQ(GetUploadFormatGLES(12), 12);
    // One 4x4 block: alpha 255 everywhere, colour 0 (pure red in 5:6:5) everywhere.
    const uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    // The colour words are stored low byte first, so the bytes 0x00, 0xF8 form 0xF800: red 31,
    // green 0, blue 0.
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, 2, block, sizeof(block), 4, 4, 12, 1, 0, 0, 0);
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    device->BlitTexture(texture);
    const std::vector<uint8_t> pixels = ReadPixels(0, 0, 64, 64);
    uint8_t want[4];
    memcpy(want, kRed, 4);
    // One probe in the middle is enough, because the block holds a single colour.
    EXPECT_TRUE(PixelNear(&pixels[(32 * 64 + 32) * 4], want));
    device->DeleteTexture(texture);
}

TEST(StubResources, SamplingSetsCompareAndDecodeOnlyWhenAsked)
{
    StubResourceDevice stub(StubES3Profile({"GL_EXT_texture_sRGB_decode"}));
    ASSERT_NE(stub.device, nullptr);
    ApiWrapperGLES& api = stub.device->Api();
    struct Case
    {
        int compareMode, srgbDecode;
        int compareSets, decodeSets;
        uint32_t compareValue;
    };
    // Mode 0 turns comparison on and sets both mode and function, two calls. Mode 1 turns it off
    // with the mode alone, and mode 2 touches neither. GL_NONE is zero like the initial value
    // below, so the call counts are what tells the last two cases apart.
    const Case cases[] = {
        {0, 0, 2, 1, GL_COMPARE_REF_TO_TEXTURE},
        {1, 1, 1, 1, GL_NONE},
        {2, 2, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.compareMode);
        stub.stub.Clear();
        api.SetTextureSampling(2, 2, 0, 0, true, c.compareMode, 0.0f, c.srgbDecode);
        int compareSets = 0, decodeSets = 0;
        uint32_t compareValue = 0;
        for (const RecordedGLCall& call : stub.stub.Of("glTexParameteri"))
        {
            const uint32_t name = uint32_t(call.args[1]);
            if (name == GL_TEXTURE_COMPARE_MODE)
                compareValue = uint32_t(call.args[2]);
            // Each comparison yields 0 or 1, so adding it counts the matching calls.
            compareSets += name == GL_TEXTURE_COMPARE_MODE || name == GL_TEXTURE_COMPARE_FUNC;
            decodeSets += name == GL_TEXTURE_SRGB_DECODE_EXT;
            if (name == GL_TEXTURE_MIN_FILTER)
            {
                EXPECT_EQ(uint32_t(call.args[2]), uint32_t(GL_LINEAR_MIPMAP_LINEAR));
            }
        }
        EXPECT_EQ(compareSets, c.compareSets);
        EXPECT_EQ(decodeSets, c.decodeSets);
        EXPECT_EQ(compareValue, c.compareValue);
    }
}

TEST_F(MesaResourceTest, DeletedTextureLeavesNoUnitRecordBehind)
{
    const uint8_t texel[4] = {255, 0, 0, 255};
    const TextureID first = device->CreateTextureID();
    device->UploadTexture2D(first, 2, texel, 4, 1, 1, 4, 1, 0, 0, 0);
    // Unit 3 is named first, and the test reads the record of that same unit back.
    const GfxTextureBinding binding = {3, 0, first};
    device->SetTextures(kShaderFragment, 1, &binding);
    // Fetched before the deletion, because afterwards the ID no longer leads to a GL name.
    const uint32_t name = device->GetTextureName(first);
    EXPECT_EQ(device->GetTextureUnit(3).texture, name);
    device->DeleteTexture(first);
    // GL may give a freed name to the next texture. If the unit still recorded it, binding that
    // texture here would look redundant and could be skipped.
    EXPECT_NE(device->GetTextureUnit(3).texture, name) << "a later texture given the same name is bound again";
    EXPECT_EQ(device->GetNativeTexturePointer(first), nullptr);
    device->DeleteTexture(first); // unknown now: nothing happens
}
