// Glyphs packed into the dynamic font texture on Mesa: the texture read back
// from the OpenGL ES device holds FreeType's bitmaps at the packed cells.
#include <cstring>
#include <memory>
#include <vector>

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"

using namespace TextRenderingPrivate;

namespace
{
// SetUp installs this as the getSelectedRenderingAPI callback, so a query for the selected API
// gets 3.
int SelectES3()
{
    return 3;
}

// Run with glyphs uploaded one rectangle each and with glyphs written on the
// CPU and uploaded with the whole image.
class FontTextureMesaTest : public FontTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_Services.getSelectedRenderingAPI = &SelectES3;
        SetGfxHostServices(&m_Services);
        ResetGraphicsCapabilities();
        // Options start from their defaults, so nothing set earlier in the process carries over.
        // TearDown relies on the error checking when it compares the error count with 0.
        GetGLESOptions() = GLESOptions();
        GetGLESOptions().checkErrors = true;
        SetGLESDisplaySize(64, 64);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which is
        // why that method tests m_Device for null.
        ASSERT_NE(m_Device, nullptr) << "no OpenGL ES 3 context";
        SetMainThreadGfxDevice(m_Device);
        m_Device->BeginFrame();
        // Set once the device exists, so the test parameter has the last word: false uploads each
        // glyph, true writes them on the CPU.
        GetGraphicsCapabilities().cpuFontTextures = GetParam();
    }
    void TearDown() override
    {
        // The base class is torn down while the device is still installed and its frame open, so
        // whatever it releases still finds a device.
        FontTest::TearDown();
        if (m_Device != nullptr)
        {
            m_Device->EndFrame();
            EXPECT_EQ(m_Device->Api().GetErrorCount(), 0) << "GL reported errors";
            // The global pointer is cleared before the deletion, so it does not dangle.
            SetMainThreadGfxDevice(nullptr);
            VELMO_DELETE(m_Device, kMemGfxDevice);
        }
        GetGLESOptions() = GLESOptions();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }

    // The texture's level 0, one byte per texel, read through a framebuffer.
    std::vector<uint8_t> ReadBack(TextureID texture, int width, int height)
    {
        std::vector<uint8_t> texels;
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        GLint previous = 0;
        // The current binding is saved and put back at the end, so the device finds the
        // framebuffer it left bound.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Device->GetTextureName(texture), 0);
        // An incomplete framebuffer leaves the result empty, which the caller's size check
        // reports.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        {
            // OpenGL ES guarantees this read format for normalised colour buffers. Rows of width *
            // 4 bytes meet the default pack alignment of 4 without padding, so texel i has its red
            // byte at i * 4.
            std::vector<uint8_t> rgba(size_t(width) * height * 4);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            texels.resize(size_t(width) * height);
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = rgba[i * 4];
        }
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &framebuffer);
        return texels;
    }

    GfxHostServices m_Services = {};
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_P(FontTextureMesaTest, RequestedGlyphsAreFreeTypesBitmapsAtTheirCells)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 32);
    const std::vector<UTF16Char> text = Utf16("AgW");
    ASSERT_TRUE(font->RequestCharactersInTexture(text.data(), int(text.size()), 32, 0, nullptr, 1.0f));
    Texture2D* texture = ObjectCast<Texture2D>(font->GetTexturePPtr().GetObjectUnchecked());
    ASSERT_NE(texture, nullptr);
    const std::vector<uint8_t> texels = ReadBack(texture->GetTextureID(), 256, 256);
    ASSERT_EQ(texels.size(), 256u * 256u) << "the font texture cannot be read through a framebuffer";

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, DejaVuPath("DejaVuSans.ttf").c_str(), 0, &face), 0);
    // The size is in 1/64 point and at 72 dpi a point is a pixel, so 32 * 64 means 32 pixels, the
    // size requested from the font.
    FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
    size_t covered = 0;
    for (char c : std::string("AgW"))
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        Rectf vert, uv;
        bool flipped = false;
        font->GetCharacterRenderInfo(uint32_t(c), 0, 0, vert, uv, flipped);
        // A bitmap wider than tall is stored rotated, with width and height swapped; a square one
        // stays upright.
        ASSERT_EQ(flipped, bitmap.width > bitmap.rows);
        // The cell's lower-left texel; rows are stored from there upwards.
        const int u = int(uv.x * 256.0f + 0.5f);
        // Adding 0.5 before the cast rounds to the nearest texel, so a corner that comes back as
        // 11.999 still gives 12.
        const int v = int((uv.y + uv.height) * 256.0f + 0.5f);
        const int storedWidth = flipped ? int(bitmap.rows) : int(bitmap.width);
        const int storedHeight = flipped ? int(bitmap.width) : int(bitmap.rows);
        int mismatches = 0;
        for (int j = 0; j < storedHeight; ++j)
            for (int i = 0; i < storedWidth; ++i)
            {
                // Stored pixel (i, j) of a rotated glyph is bitmap pixel
                // (column w - 1 - j, row h - 1 - i).
                const int column = flipped ? int(bitmap.width) - 1 - j : i;
                // For a rotated bitmap 5 wide and 3 high the stored cell is 3 by 5: stored (0, 0)
                // is column 4, row 2, and stored (2, 4) is column 0, row 0.
                const int row = flipped ? int(bitmap.rows) - 1 - i : j;
                const uint8_t want = bitmap.buffer[row * bitmap.pitch + column];
                const uint8_t got = texels[size_t(v + j) * 256 + size_t(u + i)];
                mismatches += want != got;
                covered += want != 0;
            }
        EXPECT_EQ(mismatches, 0);
    }
    // Guards against an empty pass, since blank bitmaps would match a blank texture without a
    // mismatch.
    EXPECT_GT(covered, 300u);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Texels outside every cell stay clear.
    EXPECT_EQ(texels[size_t(255) * 256 + 255], 0);
}

INSTANTIATE_TEST_SUITE_P(GlyphWrites, FontTextureMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OnCPU" : "PerGlyphUpload"; });
}
