// Render surfaces on Mesa: render textures drawn into and read back, the
// back buffer read bottom row first, resolves of multisampled surfaces,
// copies of the current target, and the refusals of creation and read-back.
#include <cstring>

#include "Runtime/GraphicsBackends/OpenGLES/Tests/ResourceTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/Image.h"

namespace
{
const uint8_t kBlue[4] = {0, 0, 255, 255};

// One pixel to check, with y counted from the first row in memory, which is the bottom of the
// picture.
struct Probe
{
    int x, y;
    uint8_t rgba[4];
};

// Expects RGBA8 rows packed without padding, since width alone gives the row length. In a 64-wide
// image the probe at 24,8 is read at byte (8 * 64 + 24) * 4 = 2144. A mismatch is reported with
// its position and does not stop the remaining probes.
void ExpectPixels(const uint8_t* pixels, int width, const std::vector<Probe>& probes, const char* name)
{
    for (const Probe& probe : probes)
    {
        const uint8_t* p = pixels + (size_t(probe.y) * width + probe.x) * 4;
        EXPECT_TRUE(PixelNear(p, probe.rgba)) << name << " at " << probe.x << "," << probe.y << ": " << int(p[0]) << " "
                                              << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
    }
}

RenderTargetSetup ColorTarget(RenderSurface* color, RenderSurface* depth = nullptr)
{
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    return setup;
}
}

TEST_F(MesaResourceTest, RenderTextureDrawnReadBackAndShownOnTheBackBuffer)
{
    // A 2x2 texture: bottom row red, green; top row blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const TextureID uploaded = device->CreateTextureID();
    device->UploadTexture2D(uploaded, 2, texels, sizeof(texels), 2, 2, 4, 1, 0, 0, 0);

    const TextureID target = device->CreateTextureID();
    RenderSurface* color = device->CreateRenderColorSurface(target, 64, 64, 1, 1, 2, 0, 0);
    ASSERT_EQ(color->flags & kSurfaceCreateFailed, 0u);
    device->SetRenderTargets(ColorTarget(color));
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    // Each texel then covers 16x32 pixels: red spans columns 0 to 15 and green 16 to 31 in the
    // lower half, blue and white lie above them. Columns from 32 on keep the blue of the clear,
    // which the probes at 40,8 and 63,63 check.
    device->SetViewport(RectInt{0, 0, 32, 64}); // the texture fills the left half
    device->BlitTexture(uploaded);

    Image image(64, 64, 4);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 64, 64, 0, 0));
    ExpectPixels(image.GetImageData(), 64,
                 {{8, 8, {255, 0, 0, 255}}, {24, 8, {0, 255, 0, 255}}, {8, 56, {0, 0, 255, 255}},
                  {24, 56, {255, 255, 255, 255}}, {40, 8, {0, 0, 255, 255}}, {63, 63, {0, 0, 255, 255}}},
                 "render texture");

    // The viewport is not set again after this switch. The probe at 48,0 can be blue only if the
    // next blit covers the right half too, so the test also relies on the 32-wide viewport no
    // longer being in force.
    device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
    // Black occurs nowhere in the render texture, so a pixel the blit misses cannot pass for a
    // copied one.
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    device->BlitTexture(target);
    std::vector<uint8_t> frame(64 * 64 * 4);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, 64, 64, frame.data()));
    // Row 0 of the read-back is the bottom of the frame.
    ExpectPixels(frame.data(), 64,
                 {{8, 0, {255, 0, 0, 255}}, {24, 0, {0, 255, 0, 255}}, {8, 63, {0, 0, 255, 255}},
                  {24, 63, {255, 255, 255, 255}}, {48, 0, {0, 0, 255, 255}}},
                 "back buffer");
    device->DestroyRenderSurface(color);
    device->DeleteTexture(uploaded);
}

TEST_F(MesaResourceTest, MultisampledSurfaceResolvesIntoATexture)
{
    // The surface below asks for 4 samples and must report 4, which a driver with a lower limit
    // could not give.
    ASSERT_GE(GetGraphicsCapsGLES().maxAASamples, 4);
    // Texture ID 0 means that no texture stands behind the surface. This is what separates it from
    // the resolved surface, whose storage is a texture.
    RenderSurface* multisampled = device->CreateRenderColorSurface(0, 32, 32, 4, 1, 2, 0, 0);
    ASSERT_EQ(multisampled->flags & kSurfaceCreateFailed, 0u);
    EXPECT_EQ(multisampled->samples, 4);
    const TextureID resolvedTexture = device->CreateTextureID();
    RenderSurface* resolved = device->CreateRenderColorSurface(resolvedTexture, 32, 32, 1, 1, 2, 0, 0);
    device->SetRenderTargets(ColorTarget(multisampled));
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);

    // The first read leaves the multisampled surface as the current target, so ReadbackImage has
    // to resolve it by itself. The explicit resolve into a texture is tested separately below.
    Image direct(32, 32, 4);
    ASSERT_TRUE(device->ReadbackImage(direct, 0, 0, 32, 32, 0, 0)) << "read through a temporary resolve";
    ExpectPixels(direct.GetImageData(), 32, {{5, 5, {0, 255, 0, 255}}}, "multisampled read");

    device->ResolveColorSurface(multisampled, resolved);
    device->SetRenderTargets(ColorTarget(resolved));
    Image image(32, 32, 4);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 32, 32, 0, 0));
    // Opposite corners are probed to show that the resolve covers the whole 32x32 area.
    ExpectPixels(image.GetImageData(), 32, {{0, 0, {0, 255, 0, 255}}, {31, 31, {0, 255, 0, 255}}}, "resolved");

    // Both refusals below are reported in the log and not as GL errors. The expected error count
    // stays at zero, so the device has to turn the calls down before the driver complains.
    LogCapture log;
    RenderSurface* depth = device->CreateRenderDepthSurface(0, 32, 32, 1, 2, 2, 0);
    device->ResolveColorSurface(depth, resolved);
    EXPECT_EQ(log.CountMessage("RenderTexture: Resolving non-color surfaces."), 1u);
    // This source passes the colour check that stopped the depth surface and is refused for the
    // next reason, its missing renderbuffer.
    device->ResolveColorSurface(resolved, resolved);
    EXPECT_EQ(log.CountMessage("RenderTexture: Resolving NULL buffers."), 1u) << "a texture source has no renderbuffer";
    // The resolved surface is still the current target, so the back buffer takes its place before
    // the surfaces are destroyed.
    device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
    device->DestroyRenderSurface(depth);
    device->DestroyRenderSurface(resolved);
    device->DestroyRenderSurface(multisampled);
}

TEST_F(MesaResourceTest, CopyTargetIntoSurfaceTakesTheBackBuffer)
{
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    const TextureID texture = device->CreateTextureID();
    RenderSurface* copy = device->CreateRenderColorSurface(texture, 16, 16, 1, 1, 2, 0, 0);
    // The call names no source: it copies from the target that is current at this moment, here the
    // back buffer. The destination must therefore not be bound until afterwards. The 16x16 area
    // starts at 8,8 and so lies inside the 64x64 frame.
    device->GrabIntoRenderTexture(copy, nullptr, 8, 8, 16, 16);
    device->SetRenderTargets(ColorTarget(copy));
    Image image(16, 16, 4);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 16, 16, 0, 0));
    uint8_t want[4];
    memcpy(want, kBlue, 4);
    // Pixel 8,8 of a 16-wide image, at byte (8 * 16 + 8) * 4 = 544.
    EXPECT_TRUE(PixelNear(image.GetImageData() + (8 * 16 + 8) * 4, want));
    device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
    device->DestroyRenderSurface(copy);
}

// The back buffer is cleared to red and read into small images. A request that is refused must
// return false and must leave the image as it was.
TEST_F(MesaResourceTest, ReadBackRefusesWhatDoesNotFit)
{
    device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    struct Case
    {
        const char* name;
        int format, imageSize, x, y, width, height, destX, destY;
        bool ok;
    };
    // The images are 16x16. The first case ends exactly at the edge, 8 + 8 = 16, and is accepted.
    // The refused ones go over it: 10 + 8 = 18 to the right, 9 + 8 = 17 at the top, and a width of
    // 17 even at destination zero.
    const Case cases[] = {
        {"fits", 4, 16, 0, 0, 8, 8, 8, 8, true},
        {"into RGB24", 3, 16, 0, 0, 16, 16, 0, 0, true},
        {"format 9 has no read path", 9, 16, 0, 0, 8, 8, 0, 0, false},
        {"past the right edge", 4, 16, 0, 0, 8, 8, 10, 0, false},
        {"past the top", 4, 16, 0, 0, 8, 8, 0, 9, false},
        {"negative destination", 4, 16, 0, 0, 8, 8, -1, 0, false},
        {"larger than the image", 4, 16, 0, 0, 17, 4, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Format 9 has no pixel layout: its image holds no data at all.
        Image image(c.imageSize, c.imageSize, c.format);
        // Without image data the count is zero, which skips both the fill and the comparison
        // below. For format 9 the returned false is then the whole check.
        const size_t bytes = image.GetImageData() != nullptr ? size_t(image.GetRowBytes()) * c.imageSize : 0;
        // The fill value differs from both 0 and 255, the channel values of the red frame, so a
        // written pixel shows up.
        if (bytes != 0)
            memset(image.GetImageData(), 0x5A, bytes);
        EXPECT_EQ(device->ReadbackImage(image, c.x, c.y, c.width, c.height, c.destX, c.destY), c.ok);
        if (!c.ok)
        {
            bool untouched = true;
            for (size_t i = 0; i < bytes; ++i)
                untouched &= image.GetImageData()[i] == 0x5A;
            EXPECT_TRUE(untouched);
        }
        else
            EXPECT_EQ(image.GetImageData()[size_t(c.destY) * image.GetRowBytes() + size_t(c.destX) * (c.format == 3 ? 3 : 4)],
                      255);
    }
}

TEST_F(MesaResourceTest, FailedSurfacesAndReadsAnswerFalse)
{
    LogCapture log;
    struct Case
    {
        const char* name;
        int width, height;
        int glErrors;
    };
    // The last number is the least count of GL errors the case must raise. A zero size can fail
    // without one, because the framebuffer check alone rejects it.
    const Case cases[] = {
        {"zero size: incomplete framebuffer", 0, 0, 0},
        {"beyond the size limit: GL error", 100000, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The device's count keeps growing over the whole test, so each case is judged by the
        // difference.
        const int errorsBefore = device->Api().GetErrorCount();
        const TextureID texture = device->CreateTextureID();
        RenderSurface* surface = device->CreateRenderColorSurface(texture, c.width, c.height, 1, 1, 2, 0, 0);
        EXPECT_NE(surface->flags & kSurfaceCreateFailed, 0u);
        EXPECT_GE(device->Api().GetErrorCount() - errorsBefore, c.glErrors);
        // How many errors a driver raises for one bad request may vary, so the actual count is
        // adopted for the check in TearDown. Errors raised after the last such assignment would
        // still fail the test.
        expectedGLErrors = device->Api().GetErrorCount();
        // A failed creation still returns an object, marked by its flag, and that object has to be
        // destroyed like a good one.
        device->DestroyRenderSurface(surface);
    }
    // Room for 4x4 RGBA pixels. The negative width makes GL reject the read with an error, and
    // CaptureScreenshot must turn that into false.
    std::vector<uint8_t> pixels(64);
    EXPECT_FALSE(device->CaptureScreenshot(0, 0, -4, 4, pixels.data())) << "a GL error is a failed read";
    expectedGLErrors = device->Api().GetErrorCount();
}

TEST_F(MesaResourceTest, ExternalTexturesBecomeSurfacesAndTextureIDs)
{
    ApiWrapperGLES& api = device->Api();
    // A texture made directly through the wrapper plays the part of one that comes from outside
    // and has no TextureID yet.
    uint32_t name = api.GenTextureGL();
    api.AllocateTextureLevels(name, 2, 3, 1, 16, 16, 1);
    const TextureID registered = device->RegisterExternalTexture(nullptr, name);
    EXPECT_NE(registered, 0u);
    // The native pointer is the GL name itself widened to pointer size, not an address, so it must
    // not be dereferenced.
    EXPECT_EQ(device->GetNativeTexturePointer(registered), reinterpret_cast<void*>(uintptr_t(name)));

    const TextureID id = device->CreateTextureID();
    // The wrap asks for 64 samples to provoke the clamp checked next.
    RenderSurface* surface =
        device->WrapExternalSurface(nullptr, id, name, 2, 0, GL_RGBA8, 0, 16, 16, 64, true, false);
    EXPECT_EQ(surface->samples, GetGraphicsCapsGLES().maxAASamples) << "clamped to what the driver has";
    // The storage allocated above has one sample. The count is corrected by hand so that drawing
    // and read-back treat the surface as the single-sampled texture it is.
    surface->samples = 1;
    // The row is found from GL_RGBA8 and must equal the row the texture was allocated with.
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(surface)->formatRow, 3);
    device->SetRenderTargets(ColorTarget(surface));
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    Image image(16, 16, 4);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 16, 16, 0, 0));
    ExpectPixels(image.GetImageData(), 16, {{3, 12, {0, 255, 0, 255}}}, "wrapped texture");
    device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
    device->UnregisterNativeTexture(registered);
    device->DestroyRenderSurface(surface);
}

TEST_F(MesaResourceTest, CopyTargetIntoSurfaceFromRenderTextures)
{
    struct Case
    {
        const char* name;
        int sourceFormat; // render-texture format
        uint8_t expected[4];
    };
    // A channel of 0.5 becomes 127.5 in eight bits, so a driver may store 127 or 128, and the
    // tolerance of PixelNear accepts both.
    const Case cases[] = {
        {"RGBA8 copies straight", 0, {128, 0, 255, 255}},
        {"half float goes through a resolve and a blit", 2, {128, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSurface* source = device->CreateRenderColorSurface(device->CreateTextureID(), 16, 16, 1, 1, 2, c.sourceFormat, 0);
        // The destination keeps format 0 in both cases, so the second case has to convert between
        // formats on the way.
        RenderSurface* copy = device->CreateRenderColorSurface(device->CreateTextureID(), 8, 8, 1, 1, 2, 0, 0);
        ASSERT_EQ(source->flags & kSurfaceCreateFailed, 0u);
        device->SetRenderTargets(ColorTarget(source));
        device->Clear(kGfxClearColor, ColorRGBAf(0.5f, 0, 1, 1), 1.0f, 0);
        // The source is current here and supplies the pixels from 4,4 up to, but not including,
        // 12,12.
        device->GrabIntoRenderTexture(copy, nullptr, 4, 4, 8, 8);
        device->SetRenderTargets(ColorTarget(copy));
        Image image(8, 8, 4);
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 8, 8, 0, 0));
        EXPECT_TRUE(PixelNear(image.GetImageData() + (4 * 8 + 4) * 4, c.expected));
        device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
        device->DestroyRenderSurface(copy);
        device->DestroyRenderSurface(source);
    }
}

TEST_F(MesaResourceTest, QueuedMipmapsOfARenderTextureAreGenerated)
{
    RenderSurface* surface = device->CreateRenderColorSurface(device->CreateTextureID(), 16, 16, 1, 1, 2, 0,
                                                              kSurfaceCreateMipmap | kSurfaceCreateAutoGenMips);
    ASSERT_EQ(surface->flags & kSurfaceCreateFailed, 0u);
    device->SetRenderTargets(ColorTarget(surface));
    // The clear reaches level 0 alone, so green in level 1 has to come from the generation step.
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    // Runs before level 1 is attached and read, because until then that level has no defined
    // content.
    device->GenerateQueuedMipmaps();
    RenderTargetSetup level1 = ColorTarget(surface);
    level1.mipLevel = 1;
    device->SetRenderTargets(level1);
    // Level 1 of a 16x16 texture measures 8x8, so the image and the read area are halved as well.
    Image image(8, 8, 4);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 8, 8, 0, 0));
    const uint8_t green[4] = {0, 255, 0, 255};
    EXPECT_TRUE(PixelNear(image.GetImageData() + (3 * 8 + 3) * 4, green)) << "level 1 made from level 0";
    device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
    device->DestroyRenderSurface(surface);
}
