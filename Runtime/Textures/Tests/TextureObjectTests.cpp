/*
 * Checks 2D, 3D and cube textures, the built-in textures, image decoding and streamed loading
 * against a recording fake device. The tests create textures through New, call the public
 * operations, and then look at three kinds of evidence: pixels read back from the CPU copy, calls
 * and contents recorded by the device, and messages held by LogCapture. Capabilities, the aniso
 * mode and the master limit are process-wide, so they are set before the upload that depends on
 * them, and the mode and the limit are put back afterwards. Stream paths are resolved and read
 * between CreateFileSystem and DestroyFileSystem.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

// The requested level goes through GLTextureSettings::EffectiveAniso, which depends on the filter
// mode and on the process-wide limits, so each case sets all three inputs before applying.
TEST_F(TextureObjectTest, AnisoLimitsAndStoredSettingsAreClamped)
{
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    struct Case
    {
        int mode, filter, aniso, expected;
    };
    // Mode 2 sets the limits to 9 and 16, so 2 rises to 9, 12 passes through and 40 drops to 16.
    // Mode 1 uses 1 and 16, which leaves 3 alone. Mode 0 uses 1 and 1, so 8 becomes 1.
    const Case cases[] = {
        {2, 1, 2, 9}, {2, 1, 12, 12}, {2, 1, 40, 16}, // forced on
        {2, 0, 12, 1}, {2, 1, 0, 1},                  // point filtering or aniso 0: off
        {1, 1, 40, 16}, {1, 1, 3, 3},                 // per texture
        {0, 2, 8, 1},                                 // disabled
    };
    for (const Case& c : cases)
    {
        Texture::SetAnisoLimitMode(c.mode, true);
        // The fields are written directly because SetFilterMode and SetAnisoLevel would each apply
        // the settings on their own.
        texture->GetSettings().m_FilterMode = c.filter;
        texture->GetSettings().m_Aniso = c.aniso;
        // SetAnisoLimitMode also applies the settings of the loaded textures, so the record is
        // emptied here to leave just the call made by ApplySettings.
        Device().ClearCalls();
        texture->ApplySettings();
        const FakeGfxCall* call = Device().FindLastCall("SetTextureParams");
        ASSERT_NE(call, nullptr);
        // Argument 4, counted from 0, is the effective aniso level; texture, dimension, filter and
        // wrap come before it.
        EXPECT_EQ(call->args[4], c.expected) << "mode " << c.mode << " aniso " << c.aniso;
    }
    // The mode is a static that outlives this test, so it goes back to 1, the value set by
    // InitializeTextureRegistry.
    Texture::SetAnisoLimitMode(1, true);

    // Filter modes run from 0 to 2 and wrap modes from 0 to 1, so 7 is pulled down to 2 and -3 up
    // to 0.
    texture->GetSettings().m_FilterMode = 7;
    texture->GetSettings().m_WrapMode = -3;
    texture->CheckConsistency();
    EXPECT_EQ(texture->GetFilterMode(), 2);
    EXPECT_EQ(texture->GetWrapMode(), 0);

    // Setting the same value twice applies once.
    Device().ClearCalls();
    // The filter mode is 2 after the clamp above, so the first call is a real change and the
    // second returns early.
    texture->SetFilterMode(0);
    texture->SetFilterMode(0);
    EXPECT_EQ(Device().CountCalls("SetTextureParams"), 1);
}

TEST_F(TextureObjectTest, RestrictedNonPowerOfTwoUploadsAsIsOrScaledWithPaddedCopy)
{
    // The fixture starts with 2. Under 1 the mip chain decides the route: without one the texture
    // goes up at 100 x 60, with one it is scaled to a power of two and a padded copy goes up
    // beside it.
    GetGraphicsCapabilities().npotSupport = 1;
    Texture2D* plain = New<Texture2D>();
    ASSERT_TRUE(plain->InitTexture(100, 60, kTexFormatRGBA32, 0));
    EXPECT_EQ(plain->GetWrapMode(), 1); // forced to clamp
    plain->ApplyKeepingMipmaps();
    const FakeTexture* uploaded = Device().FindTexture(plain->GetTextureID());
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(uploaded->width, 100);
    EXPECT_EQ(uploaded->height, 60);
    EXPECT_FALSE(plain->IsPaddedCopyUploaded());

    // Same size as the first texture, so the mip chain is the only difference between the two
    // creations.
    Texture2D* mipped = New<Texture2D>();
    ASSERT_TRUE(mipped->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipChain));
    std::vector<ColorRGBA32> colours(100 * 60);
    // Red holds the low byte of the texel index and green the next byte, so the pair identifies a
    // texel. Index 507 gives red 251 and green 1.
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = ColorRGBA32(uint8_t(i), uint8_t(i >> 8), 9, 255);
    mipped->SetPixels32(0, colours.data(), int(colours.size()));
    // Each side rounds up to the next power of two by itself: 100 to 128 and 60 to 64.
    EXPECT_EQ(mipped->GetGLWidth(), 128);
    EXPECT_EQ(mipped->GetGLHeight(), 64);
    mipped->ApplyKeepingMipmaps();
    const FakeTexture* primary = Device().FindTexture(mipped->GetTextureID());
    const FakeTexture* padded = Device().FindTexture(mipped->GetSecondaryTextureID());
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(primary->width, 128);
    EXPECT_EQ(primary->height, 64);
    EXPECT_EQ(padded->width, 128);
    EXPECT_EQ(padded->height, 64);
    // The padded copy keeps the texels unscaled in its corner.
    ASSERT_GE(padded->data.size(), size_t(128 * 64 * 4));
    // Row 5, column 7. Rows of the padded copy are 128 texels wide, so the byte offset is (5 * 128
    // + 7) * 4 = 2588, while the same texel has index 507 in the 100-wide source. Using the source
    // stride here would read another texel.
    const uint8_t* texel = &padded->data[(size_t(5) * 128 + 7) * 4];
    const ColorRGBA32& want = colours[5 * 100 + 7];
    EXPECT_EQ(texel[0], want.r);
    EXPECT_EQ(texel[1], want.g);
    // While a padded copy is uploaded, binding uses the secondary ID and not the scaled primary
    // one.
    EXPECT_EQ(mipped->GetBindingTextureID(), mipped->GetSecondaryTextureID());
}

TEST_F(TextureObjectTest, MasterLimitAndMaximumSizeReduceUploads)
{
    struct Case
    {
        int size;
        bool mips;
        int expected;
    };
    // A limit of 2 drops two levels: 512 >> 2 is 128 and 32 >> 2 is 8. For 16 the shift would give
    // 4, but the upload is expected to stay at 8. Without mips there is no smaller level to start
    // from, so 512 stays whole.
    const Case cases[] = {{512, true, 128}, {32, true, 8}, {16, true, 8}, {512, false, 512}};
    // With reload false the limit is only stored; the textures created below meet it when they
    // upload.
    Texture::SetMasterTextureLimit(2, false);
    for (const Case& c : cases)
    {
        Texture2D* texture = New<Texture2D>();
        ASSERT_TRUE(texture->InitTexture(c.size, c.size, kTexFormatRGBA32, c.mips ? uint32_t(kTextureCreateMipChain) : 0u));
        texture->ApplyKeepingMipmaps();
        const FakeTexture* uploaded = Device().FindTexture(texture->GetTextureID());
        ASSERT_NE(uploaded, nullptr);
        EXPECT_EQ(uploaded->width, c.expected) << c.size << (c.mips ? " with mips" : "");
    }
    // The limit is static too, and leaving it at 2 would shrink the uploads of later tests.
    Texture::SetMasterTextureLimit(0, false);

    // Too large even at its last level: a 1x1 grey placeholder.
    GetGraphicsCapabilities().maxTextureSize = 64;
    Texture2D* huge = New<Texture2D>();
    // Without a mip chain level 0 is also the last level, and its 128 texels exceed the maximum of
    // 64, so no level is left to upload.
    ASSERT_TRUE(huge->InitTexture(128, 128, kTexFormatRGBA32, 0));
    huge->ApplyKeepingMipmaps();
    const FakeTexture* placeholder = Device().FindTexture(huge->GetTextureID());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->width, 1);
    EXPECT_EQ(placeholder->format, kTexFormatARGB32);
    ASSERT_GE(placeholder->data.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(placeholder->data.begin(), placeholder->data.begin() + 4),
              (std::vector<uint8_t>{0x80, 0x80, 0x80, 0xFF}));
}

TEST_F(TextureObjectTest, CreationRulesAndFreshPixels)
{
    LogCapture log;
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32, 0));
    ColorRGBA32 pixels[64];
    ASSERT_TRUE(texture->GetPixels32(0, pixels, 64));
    // New pixels are filled with the byte 205. Checking the first and the last texel shows that
    // the fill reaches both ends of the 8 x 8 level.
    EXPECT_EQ(pixels[0].r, 205);
    EXPECT_EQ(pixels[63].a, 205);

    // A refused InitTexture returns false and logs, but leaves the present image alone. That is
    // why the width is still 8 after both failures.
    EXPECT_FALSE(texture->InitTexture(16385, 4, kTexFormatRGBA32, 0));
    EXPECT_EQ(log.CountMessage("Texture has out of range width / height"), 1u);
    EXPECT_FALSE(texture->InitTexture(4, 4, 23, 0));
    EXPECT_EQ(log.CountMessage("TextureFormat is invalid!"), 1u);
    EXPECT_EQ(texture->GetDataWidth(), 8); // unchanged

    // A 6x6 block-compressed texture gets a block-aligned GPU size.
    Texture2D* etc = New<Texture2D>();
    ASSERT_TRUE(etc->InitTexture(6, 6, kTexFormatETC_RGB4, 0));
    // ETC stores blocks of 4 x 4 texels, so a side of 6 needs two blocks, which is 8 texels.
    EXPECT_EQ(etc->GetGLWidth(), 8);
}

// Covers the buffer size rules, the formats that can be read, the loss of the CPU copy and the two
// encoders. The out buffer, the log and some textures are shared between the sections, so their
// order matters.
TEST_F(TextureObjectTest, PixelReadsAndWrites)
{
    LogCapture log;
    // Level 3 of a 32x32 PVRTC texture is read at the format's minimum 8x8.
    Texture2D* pvrtc = New<Texture2D>();
    ASSERT_TRUE(pvrtc->InitTexture(32, 32, kTexFormatPVRTC_RGB4, kTextureCreateMipChain));
    std::vector<ColorRGBA32> out(64);
    // 32 >> 3 is 4, which suggests 4 x 4 = 16 texels, but the minimum of 8 x 8 asks for 64. The
    // short buffer must be refused instead of being written past its end.
    EXPECT_FALSE(pvrtc->GetPixels32(3, out.data(), 16));
    EXPECT_EQ(log.CountMessage("GetPixels32 failed: insufficent pixel buffer size (16), must be at least 8 x 8"), 1u);
    EXPECT_TRUE(pvrtc->GetPixels32(3, out.data(), 64));

    // Formats without a CPU decoder answer false with a message.
    Texture2D* dxt = New<Texture2D>();
    ASSERT_TRUE(dxt->InitTexture(8, 8, kTexFormatDXT1, 0));
    log.Clear();
    EXPECT_FALSE(dxt->GetPixels32(0, out.data(), 64));
    EXPECT_EQ(log.CountContaining("GetPixels32 is not supported"), 1u);

    // SetPixels32 needs the exact count.
    Texture2D* rgba = New<Texture2D>();
    ASSERT_TRUE(rgba->InitTexture(2, 2, kTexFormatRGBA32, 0));
    const ColorRGBA32 colours[4] = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8), ColorRGBA32(9, 10, 11, 12),
                                    ColorRGBA32(13, 14, 15, 16)};
    // Three colours for four texels write nothing at all, so the first texel still shows the fill
    // value 205.
    rgba->SetPixels32(0, colours, 3);
    ASSERT_TRUE(rgba->GetPixels32(0, out.data(), 4));
    EXPECT_EQ(out[0].r, 205);
    rgba->SetPixels32(0, colours, 4);
    ASSERT_TRUE(rgba->GetPixels32(0, out.data(), 4));
    // Entry 3 is (13, 14, 15, 16), so its green is 14 and the last texel was written as well.
    EXPECT_EQ(out[3].g, 14);
    ColorRGBAf block[4];
    ASSERT_TRUE(rgba->GetPixels(0, 0, 2, 2, 0, block, 0));
    // The float form divides by 255. Texel 1 is the second one of row 0, whose red is 5.
    EXPECT_NEAR(block[1].r, 5.0f / 255.0f, 1e-5f);
    log.Clear();
    // The texture was created without a mip chain, so 0 is its only level and 1 is out of range.
    EXPECT_FALSE(rgba->GetPixels(0, 0, 2, 2, 1, block, 0));
    EXPECT_EQ(log.CountMessage("Invalid mip level"), 1u);

    // A texture whose CPU copy went at upload: one message, white every time.
    rgba->Apply(false, true);
    log.Clear();
    for (int i = 0; i < 3; ++i)
    {
        const ColorRGBAf c = rgba->GetPixelBilinear(0, 0.5f, 0.5f);
        EXPECT_EQ(c.r, 1.0f);
    }
    EXPECT_EQ(log.CountContaining("is not readable"), 1u);

    dynamic_array<uint8_t> png;
    log.Clear();
    Texture2D* etc = New<Texture2D>();
    ASSERT_TRUE(etc->InitTexture(4, 4, kTexFormatETC_RGB4, 0));
    EXPECT_FALSE(etc->EncodeToPNG(png));
    EXPECT_EQ(log.CountMessage("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"), 1u);
    Texture2D* argb = New<Texture2D>();
    ASSERT_TRUE(argb->InitTexture(3, 2, kTexFormatARGB32, 0));
    EXPECT_TRUE(argb->EncodeToPNG(png));
    // A PNG signature is 8 bytes long, so a valid file has to be larger than that.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[0], 0x89);
    EXPECT_EQ(png[1], 'P');

    // The JPEG form refuses the same formats and writes a JPEG stream.
    dynamic_array<uint8_t> jpg;
    log.Clear();
    EXPECT_FALSE(etc->EncodeToJPG(jpg, 75));
    EXPECT_EQ(log.CountMessage("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"), 1u);
    EXPECT_TRUE(argb->EncodeToJPG(jpg, 75));
    ASSERT_GT(jpg.size(), 4u);
    // A JPEG stream opens with the marker FF D8 and closes with FF D9. Checking both ends also
    // catches a stream that was cut short.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
    EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
}

TEST_F(TextureObjectTest, ReadPixelsClipsAndRefuses)
{
    LogCapture log;
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(100, 100, kTexFormatARGB32, 0));
    Device().ClearCalls();
    // The rectangle begins 10 texels left of the source, so those columns are cut away: x moves
    // from -10 to 0 and the width falls from 100 to 90.
    texture->ReadPixels(0, -10, 0, 100, 10, 0, 0, false, false);
    const FakeGfxCall* read = Device().FindLastCall("ReadbackImage");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->args[0], 0);  // x
    EXPECT_EQ(read->args[2], 90); // width

    struct Case
    {
        int x, width, height;
        const char* message;
    };
    // Negative sizes are refused with a message. The last case spans x from -200 to -100, which
    // lies wholly outside, so nothing is read; its null message means that no text is checked.
    const Case refused[] = {
        {0, -5, 10, "Negative read pixels rectangle width|height"},
        {0, 10, -1, "Negative read pixels rectangle width|height"},
        {-200, 100, 10, nullptr}, // nothing left after clipping
    };
    for (const Case& c : refused)
    {
        // The successful read above, or the previous case, must not be counted, so calls and
        // messages are both emptied first.
        Device().ClearCalls();
        log.Clear();
        texture->ReadPixels(0, c.x, 0, c.width, c.height, 0, 0, false, false);
        EXPECT_EQ(Device().CountCalls("ReadbackImage"), 0) << c.x << " " << c.width;
        if (c.message != nullptr)
        {
            EXPECT_EQ(log.CountMessage(c.message), 1u);
        }
    }

    Texture2D* rgba = New<Texture2D>();
    ASSERT_TRUE(rgba->InitTexture(4, 4, kTexFormatRGBA32, 0));
    log.Clear();
    // RGBA32 is refused although ARGB32 is accepted: the destination has to be one of the formats
    // named in the message.
    rgba->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_EQ(log.CountMessage("Unsupported texture format for ReadPixels - needs to be ARGB32, RGB24, RGBAFloat or "
                               "RGBAHalf"),
              1u);
}

TEST_F(TextureObjectTest, VolumeAndCubeCreationRules)
{
    LogCapture log;
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Create(64, 64, 64, kTexFormatARGB32, true));
    // The levels 64, 32, 16, 8, 4, 2 and 1 hold 299593 texels when cubed and added up. At 4 bytes
    // each that is 1198372, in 7 levels.
    EXPECT_EQ(volume->GetDataSize(), 1198372u);
    EXPECT_EQ(volume->GetMipmapCount(), 7);
    EXPECT_EQ(volume->GetData()[0], 205);
    struct Case
    {
        int w, h, d;
        TextureFormat format;
        const char* message;
    };
    // The sizes separate the checks. A side of 4096 fails the range check, while 2048 passes it
    // but asks for 2048 cubed times 4 bytes, or 2 to the power 35. A side of 3 is small enough but
    // not a power of two.
    const Case refused[] = {
        {4, 4, 4, 10, "Invalid texture format for Texture3D"},
        {4, 4, 4, 14, "Invalid texture format for Texture3D"},
        {4096, 1, 1, kTexFormatARGB32, "Texture3D has out of range width / height / depth"},
        {2048, 2048, 2048, kTexFormatARGB32, "Texture3D is too large"},
        {3, 4, 4, kTexFormatARGB32, "Texture3D has non-power of two size"},
    };
    for (const Case& c : refused)
    {
        log.Clear();
        EXPECT_FALSE(volume->Create(c.w, c.h, c.d, c.format, false));
        EXPECT_EQ(log.CountMessage(c.message), 1u) << c.message;
        EXPECT_EQ(volume->GetDataSize(), 1198372u); // the previous contents stay
    }
    // The volume still has its pixels, so the missing capability is what keeps Apply from
    // uploading.
    GetGraphicsCapabilities().has3DTextures = false;
    Device().ClearCalls();
    volume->Apply(false);
    EXPECT_EQ(Device().CountCalls("UploadTexture3D"), 0);

    Cubemap* cube = New<Cubemap>();
    log.Clear();
    // 64 x 32 has power-of-two sides and fails only for not being square; 48 x 48 is square and
    // fails only for its size.
    EXPECT_FALSE(cube->InitTexture(64, 32, kTexFormatRGBA32, 0));
    EXPECT_EQ(log.CountMessage("Cubemap faces must be square"), 1u);
    EXPECT_FALSE(cube->InitTexture(48, 48, kTexFormatRGBA32, 0));
    EXPECT_EQ(log.CountMessage("Texture has non-power of two size"), 1u);
    ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, 0));
    EXPECT_EQ(cube->GetImageCount(), 6);
    // Face 3 is image 3 of the pixel operations.
    ImageReference face3;
    ASSERT_TRUE(cube->GetWritableImage(face3, 3, 0));
    // One byte value throughout makes the result independent of channel order and of which texels
    // the bilinear filter blends: each channel is 42 / 255.
    std::memset(face3.GetImageData(), 42, 8 * 8 * 4);
    ColorRGBAf c = cube->GetPixelBilinear(3, 0.5f, 0.5f);
    EXPECT_NEAR(c.r, 42.0f / 255.0f, 1e-4f);
    cube->ApplyKeepingMipmaps();
    // Wrap mode 1 is clamp, which the cube has after its upload without the test setting it.
    EXPECT_EQ(cube->GetWrapMode(), 1);
    // One call carries the whole cube, not one call for each face.
    EXPECT_EQ(Device().CountCalls("UploadTextureCube"), 1);
}

TEST_F(TextureObjectTest, BuiltinTexturePixels)
{
    // Both capabilities are switched off before InitializeBuiltinTextures because the formats and
    // the volume textures are chosen there; a later change would not affect what was built.
    GetGraphicsCapabilities().supportsTextureFormat[kTexFormatAlphaLum16] = false;
    GetGraphicsCapabilities().has3DTextures = false;
    InitializeBuiltinTextures();
    ColorRGBA32 pixel[64 * 64];
    Texture2D* halo = GetBuiltinHaloTexture();
    ASSERT_NE(halo, nullptr);
    ASSERT_TRUE(halo->GetPixels32(0, pixel, 64 * 64));
    // The 64 x 64 halo is sampled beside its centre, where alpha is almost full, and in a corner,
    // where it has faded to 0.
    EXPECT_EQ(pixel[32 * 64 + 32].a, 254);
    EXPECT_EQ(pixel[0].a, 0);
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    ASSERT_TRUE(attenuation->GetPixels32(0, pixel, 1024));
    // The lookup starts at full strength in its first texel. Here it is read as 8 bits, while the
    // 16-bit variant holds 65535 in the same place.
    EXPECT_EQ(pixel[0].a, 255);
    EXPECT_EQ(attenuation->GetWrapMode(), 1);

    Texture2D* dither = GetBuiltinDitherMask2D();
    ASSERT_NE(dither, nullptr);
    // The mask stores 16 patterns of 16 bytes one after another, so pattern p begins at byte 16 *
    // p. Pattern 0 sets no byte, pattern 3 sets three of them, at 0, 8 and 10, and pattern 15 sets
    // all 16.
    const uint8_t* bytes = dither->GetSharedData()->GetData();
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ(bytes[j], 0);                                                          // pattern 0
        EXPECT_EQ(bytes[16 * 15 + j], 255);                                             // pattern 15
        EXPECT_EQ(bytes[16 * 3 + j], (j == 0 || j == 8 || j == 10) ? 255 : 0) << j;   // pattern 3
    }
    // Without volume textures: no 3D default, property 15 empty.
    EXPECT_EQ(GetDefaultTextureIDForDimension(3), 0u);
    EXPECT_EQ(Device().GetBuiltinParamValues().texEnvs[15].texture, 0u);
    // Slot 0 is checked as well, to show that the slots were filled and that 15 is empty for lack
    // of volume textures.
    EXPECT_EQ(Device().GetBuiltinParamValues().texEnvs[0].texture, GetBuiltinWhiteTexture()->GetTextureID());
    // Dimension 5 defaults to the 2D default.
    EXPECT_NE(GetDefaultTextureIDForDimension(5), 0u);
    EXPECT_EQ(GetDefaultTextureIDForDimension(5), GetDefaultTextureIDForDimension(2));
    EXPECT_NE(GetBuiltinBlackCubeTextureID(), 0u);
}

TEST_F(TextureObjectTest, StreamPathsStayInsideTheData)
{
    struct Case
    {
        const char* stored;
        bool allowed;
    };
    // A plain relative name and an archive path are accepted. Absolute paths, URLs, the empty
    // string and paths that climb with ".." are refused, even when the ".." comes later in the
    // path, as in a/../../b, or behind the archive prefix.
    const Case cases[] = {
        {"sharedassets0.assets.resS", true}, {"archive:/CAB-1/CAB-1.resS", true}, {"/etc/passwd", false},
        {"../outside.resS", false},          {"a/../../b", false},                {"archive:/../x", false},
        {"", false},                         {"http://host/x", false},
    };
    CreateFileSystem();
    for (const Case& c : cases)
    {
        core_string resolved;
        EXPECT_EQ(ResolveTextureStreamPath(c.stored, resolved), c.allowed) << c.stored;
    }
    DestroyFileSystem();
}

TEST_F(TextureObjectTest, LoadImageIntoTextureDecodesOrShowsTheQuestionMark)
{
    // A two-row image encoded here (file top = memory row 1) loads bottom row first.
    Image image(1, 2, kTexFormatRGBA32);
    const uint8_t row0[4] = {10, 20, 30, 255};
    const uint8_t row1[4] = {40, 50, 60, 255};
    std::memcpy(image.GetRowPtr(0), row0, 4);
    std::memcpy(image.GetRowPtr(1), row1, 4);
    dynamic_array<uint8_t> png;
    ASSERT_TRUE(EncodeImagePNG(image, png));
    Texture2D* texture = New<Texture2D>();
    // The texture has no size or format yet; loading gives it both, along with the pixels.
    ASSERT_TRUE(LoadImageIntoTextureAndApply(*texture, png.data(), png.size(), false, false));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    ColorRGBA32 pixels[2];
    ASSERT_TRUE(texture->GetPixels32(0, pixels, 2));
    // The first texel has the red of row0 and the second the blue of row1, so encoding and
    // decoding together keep the row order.
    EXPECT_EQ(pixels[0].r, 10);
    EXPECT_EQ(pixels[1].b, 60);
    EXPECT_NE(Device().FindTexture(texture->GetTextureID()), nullptr);

    // Bytes that start like a JPEG but are not one: false, and the picture.
    const uint8_t junk[] = {0xFF, 0x01, 0x02, 0x03};
    Texture2D* broken = New<Texture2D>();
    EXPECT_FALSE(LoadImageIntoTexture(*broken, junk, sizeof(junk), false, false));
    // On failure the texture still becomes usable: it takes the size and format of the 8 x 8
    // picture, whatever it held before.
    EXPECT_EQ(broken->GetDataWidth(), 8);
    EXPECT_EQ(broken->GetTextureFormat(), kTexFormatRGB24);
    ColorRGBA32 picture[64];
    ASSERT_TRUE(broken->GetPixels32(0, picture, 64));
    // Red and white both have full red, so green is the channel that tells them apart: 0 for red,
    // 255 for white.
    EXPECT_EQ(picture[3].g, 0);       // row 0 "WWWRRWWW": red at x = 3
    EXPECT_EQ(picture[0].g, 255);     // white
    EXPECT_EQ(picture[7 * 8 + 2].g, 0); // top row "WWRRRRWW"
    // Null data of length 0 is answered with false as well.
    EXPECT_FALSE(LoadImageIntoTexture(*broken, nullptr, 0, false, false));
}

TEST_F(TextureObjectTest, BuiltinLookupsUseSixteenBitsAndVolumesWhenSupported)
{
    // The opposite of BuiltinTexturePixels: both capabilities are on before the built-in textures
    // are created, which selects the 16-bit lookup and the 3D mask.
    GetGraphicsCapabilities().supportsTextureFormat[kTexFormatAlphaLum16] = true;
    GetGraphicsCapabilities().has3DTextures = true;
    InitializeBuiltinTextures();
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlphaLum16);
    uint16_t first = 0;
    // The data is a byte array, so the 16-bit value is copied out instead of being read through a
    // cast pointer.
    std::memcpy(&first, attenuation->GetSharedData()->GetData(), 2);
    EXPECT_EQ(first, 65535);
    EXPECT_NE(GetDefaultTextureIDForDimension(3), 0u);
    ASSERT_NE(GetBuiltinDitherMask3D(), nullptr);
    // Slot 15, empty without volume textures, now refers to the 3D mask and must also carry
    // dimension 3.
    EXPECT_EQ(Device().GetBuiltinParamValues().texEnvs[15].texture, GetBuiltinDitherMask3D()->GetTextureID());
    EXPECT_EQ(Device().GetBuiltinParamValues().texEnvs[15].dimension, 3);
    EXPECT_EQ(GetBuiltinDitherMask3D()->GetData()[16 * 15], 255);
}

TEST_F(TextureObjectTest, StreamedPixelsMustBeExactlyTheDescribedBytes)
{
    // The process ID in the name keeps test runs in parallel from sharing one file.
    const std::string path = "/tmp/TextureStreamedPixels." + std::to_string(getpid()) + ".resS";
    // 16 leading bytes followed by the 64 bytes of a 4 x 4 image with 4 bytes per texel. Each byte
    // equals its own offset, so a wrong start shows up in the values.
    std::vector<uint8_t> bytes(16 + 4 * 4 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    CreateFileSystem();
    LogCapture log;
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreateNoFill));
    // The image is described as 64 bytes, so 65 is refused and the device gets no texture.
    EXPECT_FALSE(texture->LoadStreamedPixels(path.c_str(), 16, 65));
    EXPECT_EQ(log.CountContaining("stream data holds 65 bytes"), 1u);
    EXPECT_EQ(Device().FindTexture(texture->GetTextureID()), nullptr);
    EXPECT_TRUE(texture->LoadStreamedPixels(path.c_str(), 16, 64));
    const FakeTexture* uploaded = Device().FindTexture(texture->GetTextureID());
    ASSERT_NE(uploaded, nullptr);
    ASSERT_GE(uploaded->data.size(), 64u);
    // Reading starts at offset 16, so the first byte is 16 and the last is 16 + 63 = 79.
    EXPECT_EQ(uploaded->data[0], 16);
    EXPECT_EQ(uploaded->data[63], 79);
    // A file shorter than the description: an error, nothing uploaded.
    Texture2D* shortRead = New<Texture2D>();
    // 8 x 8 x 4 is 256, so the requested size matches the description this time. The file has just
    // 80 bytes, and the failure comes from the short read.
    ASSERT_TRUE(shortRead->InitTexture(8, 8, kTexFormatRGBA32, 0));
    EXPECT_FALSE(shortRead->LoadStreamedPixels(path.c_str(), 0, 256));
    EXPECT_EQ(Device().FindTexture(shortRead->GetTextureID()), nullptr);
    DestroyFileSystem();
    std::remove(path.c_str());
}

namespace
{
// Stands in for the asynchronous upload manager.
class RecordingUploader : public IAsyncTextureUploader
{
public:
    // The request is stored before the handle is formed, so the first handle is 41, the next 42.
    // Being neither 0 nor a plain count, it is easy to recognise in the checks.
    uint64_t QueueRequest(const AsyncUploadRequestInfo& request) override
    {
        requests.push_back(request);
        return 40 + requests.size();
    }
    // Returns at once and just notes the texture and the handle.
    void WaitForUpload(TextureID texture, uint64_t handle, int) override { waits.push_back({texture, handle}); }

    std::vector<AsyncUploadRequestInfo> requests;
    std::vector<std::pair<TextureID, uint64_t>> waits;
};
}

// InitializeAfterLoadThreaded queues the request and leaves a pending handle; InitializeAfterLoad
// then waits on that handle, after which the CPU data is released and the handle is gone. The two
// must run in this order.
TEST_F(TextureObjectTest, StreamedTexturesQueueARequestAndWaitForIt)
{
    CreateFileSystem();
    RecordingUploader uploader;
    SetAsyncTextureUploader(&uploader);
    // With restricted support, 100 x 60 with mips needs a scaled texture and a padded one. The
    // request must therefore carry 128 x 64, the secondary ID and the prepared-copy flag.
    GetGraphicsCapabilities().npotSupport = 1;
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipChain));
    StreamingInfo stream;
    stream.path = "sharedassets0.assets.resS";
    stream.offset = 128;
    // The stream size is taken from the texture's own description, since the two have to agree.
    stream.size = uint32_t(texture->GetSharedData()->m_ImageSize);
    texture->SetStreamData(stream);
    texture->SetName("Streamed");
    texture->InitializeAfterLoadThreaded();
    ASSERT_EQ(uploader.requests.size(), 1u);
    const AsyncUploadRequestInfo& request = uploader.requests[0];
    EXPECT_EQ(request.offset, 128u);
    EXPECT_EQ(request.name, "Streamed");
    EXPECT_EQ(request.glWidth, 128);
    EXPECT_EQ(request.glHeight, 64);
    EXPECT_NE(request.flags & kAsyncUploadPreparedCopy, 0);
    EXPECT_EQ(request.secondaryTextureID, texture->GetSecondaryTextureID());
    EXPECT_EQ(request.uploadMode, 3);
    uint64_t handle = 0;
    EXPECT_TRUE(GetTexture2DPendingUpload(texture, handle));
    EXPECT_EQ(handle, 41u);

    texture->InitializeAfterLoad(kAwakeFromLoad);
    ASSERT_EQ(uploader.waits.size(), 1u);
    EXPECT_EQ(uploader.waits[0].first, texture->GetTextureID());
    EXPECT_EQ(uploader.waits[0].second, 41u);
    EXPECT_EQ(texture->GetSharedData(), nullptr); // released once uploaded
    EXPECT_FALSE(GetTexture2DPendingUpload(texture, handle));

    // A stream path outside the data queues nothing.
    Texture2D* escaping = New<Texture2D>();
    ASSERT_TRUE(escaping->InitTexture(4, 4, kTexFormatRGBA32, 0));
    stream.path = "../../etc/passwd";
    escaping->SetStreamData(stream);
    escaping->InitializeAfterLoadThreaded();
    // The count is still 1, from the first texture.
    EXPECT_EQ(uploader.requests.size(), 1u);
    // The uploader lives on this function's stack, so the global pointer has to be cleared before
    // it goes away.
    SetAsyncTextureUploader(nullptr);
    DestroyFileSystem();
}
