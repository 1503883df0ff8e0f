// Textures uploaded through the OpenGL ES device on Mesa, drawn to the back
// buffer and read back against their CPU pixels.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/AsyncTextureUpload.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/RingTextureUploader.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Plain function whose address fills the getSelectedRenderingAPI host callback; the answer matches
// the ES 3 renderer that SetUp creates.
int SelectES3()
{
    return 3;
}

// Gives each test its own OpenGL ES 3 device with a 64x64 back buffer and one open frame. GL
// errors are counted throughout and must total zero at teardown, so a test can fail there even
// when its pixels match.
class TextureMesaTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // Host services, capabilities, options and display size are put in place before the device
        // is created. If creation fails, the assertion leaves SetUp with m_Device null, and
        // GoogleTest still runs TearDown.
        m_Services.getSelectedRenderingAPI = &SelectES3;
        SetGfxHostServices(&m_Services);
        ResetGraphicsCapabilities();
        GetGLESOptions() = GLESOptions();
        GetGLESOptions().checkErrors = true;
        SetGLESDisplaySize(64, 64);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        ASSERT_NE(m_Device, nullptr) << "no OpenGL ES 3 context";
        SetMainThreadGfxDevice(m_Device);
        RegisterTexturesClassCallbacks();
        InitializeAllClasses();
        m_Device->BeginFrame();
    }
    void TearDown() override
    {
        // The base teardown runs while the device is still current and its frame open, so GL
        // errors raised by it are included in the count read below.
        ObjectModelTest::TearDown();
        if (m_Device != nullptr)
        {
            m_Device->EndFrame();
            EXPECT_EQ(m_Device->Api().GetErrorCount(), 0) << "GL reported errors";
            // The global device pointer is cleared before the device is deleted, so it never
            // refers to a destroyed object.
            SetMainThreadGfxDevice(nullptr);
            VELMO_DELETE(m_Device, kMemGfxDevice);
        }
        GetGLESOptions() = GLESOptions();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
    template<class T>
    T* New()
    {
        T* texture = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        texture->ResetToDefaults();
        return texture;
    }
    // Draws the texture over the 64x64 back buffer and compares every texel
    // centre with the CPU copy.
    void ExpectDrawnEqualsCPU(Texture2D& texture, const char* what)
    {
        // Needs readable CPU pixels, so it can't serve a texture whose data was dropped after
        // upload. A failed assertion in here returns only from this helper; the calling test goes
        // on.
        const int w = texture.GetDataWidth();
        const int h = texture.GetDataHeight();
        std::vector<ColorRGBA32> cpu(size_t(w) * h);
        ASSERT_TRUE(texture.GetPixels32(0, cpu.data(), w * h));
        m_Device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        m_Device->BlitTexture(texture.GetTextureID());
        std::vector<uint8_t> pixels(64 * 64 * 4);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Picks the middle of the texel's screen cell: with w = 8, x = 3 covers pixels 24
                // to 31 and gives (192 + 32) / 8 = 28. Rows aren't flipped, so capture and texture
                // must run in the same vertical direction.
                const int px = (x * 64 + 32) / w;
                const int py = (y * 64 + 32) / h;
                const uint8_t* p = &pixels[(size_t(py) * 64 + px) * 4];
                const ColorRGBA32& c = cpu[size_t(y) * w + x];
                const uint8_t want[4] = {c.r, c.g, c.b, c.a};
                // Counts channels, not texels, so one wrong texel can add up to four. A difference
                // of 2 is still accepted.
                for (int k = 0; k < 4; ++k)
                    mismatches += std::abs(int(p[k]) - int(want[k])) > 2;
            }
        EXPECT_EQ(mismatches, 0) << what;
    }

    GfxHostServices m_Services = {};
    // Stays null until SetUp has created the device; TearDown uses that to skip the device
    // cleanup.
    GfxDeviceGLES* m_Device = nullptr;
};
}

TEST_F(TextureMesaTest, CheckerAndLoadedPngDrawAsTheirCPUData)
{
    // A mipmapped 8x8 checker: each texel covers an 8x8 cell of the screen.
    Texture2D* checker = New<Texture2D>();
    ASSERT_TRUE(checker->InitTexture(8, 8, kTexFormatRGBA32, kTextureCreateMipChain));
    // The comparison expects flat cells. Pixel 28 has its centre at 28.5, half a pixel off the
    // middle of an 8-pixel cell, so linear blending would mix in about a sixteenth of the
    // neighbour in each direction, far beyond the tolerance of 2.
    checker->SetFilterMode(0);
    std::vector<ColorRGBA32> colours(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            colours[size_t(y) * 8 + x] = ((x + y) & 1) ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(200, 30, 60, 255);
    checker->SetPixels32(0, colours.data(), 64);
    checker->Apply(true, false);
    ASSERT_TRUE(checker->IsUploaded());
    ExpectDrawnEqualsCPU(*checker, "checker");

    // A PNG made here, loaded at run time: rows arrive bottom first.
    Image image(4, 4, kTexFormatRGBA32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = image.GetRowPtr(y) + 4 * x;
            // Red grows only with x and green only with y, up to 180, so a drawing that is
            // mirrored or has its axes swapped can't match the CPU pixels.
            p[0] = uint8_t(60 * x);
            p[1] = uint8_t(60 * y);
            p[2] = 128;
            p[3] = 255;
        }
    dynamic_array<uint8_t> png;
    ASSERT_TRUE(EncodeImagePNG(image, png));
    Texture2D* loaded = New<Texture2D>();
    ASSERT_TRUE(LoadImageIntoTextureAndApply(*loaded, png.data(), png.size(), false, false));
    loaded->SetFilterMode(0);
    ExpectDrawnEqualsCPU(*loaded, "loaded PNG");
}

TEST_F(TextureMesaTest, StreamedTextureUploadsThroughTheRingAndDrawsItsPixels)
{
    CreateFileSystem();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("TextureMesaStreamed-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const core_string previous = GetFileSystem().SetCurrentDirectory(folder.c_str());
    std::unique_ptr<AsyncReadManager> reader = std::make_unique<AsyncReadManager>();
    // The upload manager gets its reader before any streamed load starts; the file system has to
    // exist first, since the reader works through it.
    GetAsyncUploadManager().SetReadManager(reader.get());
    InstallRingTextureUploader(nullptr);

    // The reference keeps its CPU pixels; the streamed twin gets the same
    // bytes from a stream file.
    Texture2D* reference = New<Texture2D>();
    ASSERT_TRUE(reference->InitTexture(16, 16, kTexFormatRGBA32, kTextureCreateMipChain));
    std::vector<ColorRGBA32> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = ColorRGBA32(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255);
    reference->SetPixels32(0, colours.data(), 256);
    reference->RebuildMipMap();
    reference->SetFilterMode(0);
    const SharedTextureData* data = reference->GetSharedData();
    {
        FILE* file = std::fopen((folder / "pixels.resS").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(data->GetData(), 1, size_t(data->m_ImageSize), file);
        // Closing flushes the buffered bytes to disk before the streamed texture reads them.
        std::fclose(file);
    }
    Texture2D* streamed = New<Texture2D>();
    ASSERT_TRUE(streamed->InitTexture(16, 16, kTexFormatRGBA32, kTextureCreateMipChain));
    streamed->SetFilterMode(0);
    StreamingInfo stream;
    // The relative path resolves against the current directory set above. The data starts at the
    // beginning of the file, so no offset is set.
    stream.path = "pixels.resS";
    stream.size = uint32_t(data->m_ImageSize);
    streamed->SetStreamData(stream);
    // Loading takes two steps: the threaded one leaves a pending upload that can be queried by
    // handle, and InitializeAfterLoad then finishes it. The order matters, as the pending check
    // only makes sense between them. Afterwards no CPU data remains, so the pixels are compared
    // with the colours array below.
    streamed->InitializeAfterLoadThreaded();
    uint64_t handle = 0;
    EXPECT_TRUE(GetTexture2DPendingUpload(streamed, handle));
    streamed->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_GT(GetAsyncUploadManager().GetLargestRingSize(), 0u);
    EXPECT_EQ(streamed->GetSharedData(), nullptr);

    // Drawn, the streamed texture shows the reference's pixels.
    m_Device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    m_Device->BlitTexture(streamed->GetTextureID());
    std::vector<uint8_t> pixels(64 * 64 * 4);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
    int mismatches = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Each texel covers 4x4 pixels and is sampled at offset 2, so x = 3 reads pixel 14 of
            // 12 to 15. Here a texel counts once at most, and alpha is left out.
            const uint8_t* p = &pixels[(size_t(y * 4 + 2) * 64 + size_t(x * 4 + 2)) * 4];
            const ColorRGBA32& c = colours[size_t(y) * 16 + x];
            mismatches += std::abs(int(p[0]) - c.r) > 2 || std::abs(int(p[1]) - c.g) > 2 || std::abs(int(p[2]) - c.b) > 2;
        }
    EXPECT_EQ(mismatches, 0);

    // Taken down in reverse: the uploader goes first, then the manager lets go of the reader, and
    // only then is the reader destroyed. The file system must outlive the reader, and the folder
    // is removed last.
    UninstallRingTextureUploader();
    GetAsyncUploadManager().SetReadManager(nullptr);
    reader.reset(); // closes its files through the file system
    GetFileSystem().SetCurrentDirectory(previous.c_str());
    DestroyFileSystem();
    std::filesystem::remove_all(folder);
}

TEST_F(TextureMesaTest, CubeFacesUploadWithClampAndTheirSize)
{
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, 0));
    for (int face = 0; face < 6; ++face)
    {
        ImageReference pixels;
        ASSERT_TRUE(cube->GetWritableImage(pixels, face, 0));
        // Fills one face's 64 bytes with its own value, 0 to 200 in steps of 40, which still fits
        // a byte for face 5.
        std::memset(pixels.GetImageData(), 40 * face, 4 * 4 * 4);
    }
    cube->ApplyKeepingMipmaps();
    EXPECT_TRUE(cube->IsUploaded());
    // The test never sets a wrap mode, so 1 has to come from the cubemap itself.
    EXPECT_EQ(cube->GetWrapMode(), 1);
    EXPECT_NE(m_Device->GetTextureName(cube->GetTextureID()), 0u);
}

// A render texture as the target on Mesa: cleared in two halves, read back
// into an ARGB32 texture, encoded as PNG and decoded again by libpng.
TEST_F(TextureMesaTest, RenderTextureTargetReadsBackIntoATextureAndThroughPNG)
{
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    ASSERT_TRUE(caps.supportsRenderTextures);
    RenderTexture* target = New<RenderTexture>();
    target->SetWidth(64);
    target->SetHeight(64);
    target->InitializeAfterLoad(kAwakeCreated);
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(target));
    EXPECT_EQ(RenderTexture::GetActive(0), target);
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // The left half red through a scissored device clear.
    m_Device->SetViewport(RectInt{0, 0, 32, 64});
    // In OpenGL the viewport doesn't limit a clear, only the scissor does; without this rectangle
    // the whole target would turn red. It is switched off again so that later clears cover
    // everything.
    m_Device->SetScissorRect(RectInt{0, 0, 32, 64});
    m_Device->Clear(kGfxClearColor, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    m_Device->DisableScissor();

    Texture2D* copy = New<Texture2D>();
    ASSERT_TRUE(copy->InitTexture(64, 64, kTexFormatARGB32, 0));
    // Reads from whichever target is current, so the render texture must still be bound here.
    copy->ReadPixels(0, 0, 0, 64, 64, 0, 0, false, false);
    std::vector<ColorRGBA32> pixels(64 * 64);
    ASSERT_TRUE(copy->GetPixels32(0, pixels.data(), 64 * 64));
    // Row 32, columns 10 and 50: one sample well inside each half, away from the edge at column
    // 32.
    EXPECT_EQ(pixels[32 * 64 + 10].r, 255);
    EXPECT_EQ(pixels[32 * 64 + 10].b, 0);
    EXPECT_EQ(pixels[32 * 64 + 50].r, 0);
    EXPECT_EQ(pixels[32 * 64 + 50].b, 255);

    dynamic_array<uint8_t> png;
    ASSERT_TRUE(copy->EncodeToPNG(png));
    png_image image = {};
    // libpng's simplified API wants a zeroed structure with the version set. Reading the header
    // fills in size and format, so the RGBA request must come after it and before PNG_IMAGE_SIZE,
    // which depends on it: 64 * 64 * 4 = 16384 bytes.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    ASSERT_EQ(image.width, 64u);
    // PNG rows run top-down: texture row 32 is PNG row 31.
    const uint8_t* left = &decoded[(size_t(63 - 32) * 64 + 10) * 4];
    const uint8_t* right = &decoded[(size_t(63 - 32) * 64 + 50) * 4];
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[2], 255);
    RenderTexture::MakeCurrentTarget(nullptr);
}

// Grabbing copies the current target into the texture; a grab whose
// rectangle is clipped away leaves the texture as it was.
TEST_F(TextureMesaTest, GrabPixelsCopiesTheBackBufferIntoARenderTexture)
{
    RenderTexture* target = New<RenderTexture>();
    target->SetWidth(32);
    target->SetHeight(32);
    target->InitializeAfterLoad(kAwakeCreated);
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(target));
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    // A null target selects the back buffer. It is cleared red while the render texture stays
    // green, so the colour of a pixel tells which surface it came from.
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(nullptr));
    m_Device->Clear(kGfxClearAll, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    // The rectangle spans x from -40 to 0 and misses the surface entirely.
    target->GrabPixels(-40, 0, 40, 32); // clipped to nothing
    target->GrabPixels(0, 0, 16, 32);   // the left half becomes red
    // The grabs needed the back buffer as the source; now the render texture itself must be
    // current for ReadPixels to see it.
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(target));
    Texture2D* copy = New<Texture2D>();
    ASSERT_TRUE(copy->InitTexture(32, 32, kTexFormatARGB32, 0));
    copy->ReadPixels(0, 0, 0, 32, 32, 0, 0, false, false);
    std::vector<ColorRGBA32> pixels(32 * 32);
    ASSERT_TRUE(copy->GetPixels32(0, pixels.data(), 32 * 32));
    // Column 4 lies in the grabbed half and must be red; column 28 lies outside the 16 grabbed
    // columns and must keep its green.
    EXPECT_EQ(pixels[16 * 32 + 4].r, 255);
    EXPECT_EQ(pixels[16 * 32 + 4].g, 0);
    EXPECT_EQ(pixels[16 * 32 + 28].r, 0);
    EXPECT_EQ(pixels[16 * 32 + 28].g, 255);
    RenderTexture::MakeCurrentTarget(nullptr);
}

