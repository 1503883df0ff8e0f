// The GL translation tables: the rows and maps the upload and render-target
// code relies on, at the levels and capabilities that change them.
#include <gtest/gtest.h>

#include "Runtime/GraphicsBackends/OpenGLES/EnumTablesGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLEntryPointsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/StateObjectsGLES.h"

TEST(EnumTablesGLES, InternalFormatToRow)
{
    struct Case
    {
        uint32_t internalFormat;
        int row;
    };
    // A format that matches no row gives row 3, the plain RGBA8 one, instead of an error. The last
    // two cases both end there, so a result of 3 does not prove that the format was found.
    const Case cases[] = {
        {GL_R16_EXT, 14}, // a 16-bit normalised red texture, not the half-float row
        {GL_R16F, 19},
        {GL_ALPHA, 13},
        {GL_RGB8, 1},
        {GL_SRGB8_ALPHA8, 4},
        {GL_DEPTH24_STENCIL8, 30},
        {GL_COMPRESSED_RGBA_ASTC_12x12, 71},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4, 62},
        {GL_COMPRESSED_SRGB8_ETC2, 3}, // sRGB ETC2 has no row of its own here
        {0x12345, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatIndexFromInternalFormat(c.internalFormat), c.row) << std::hex << c.internalFormat;
}

TEST(EnumTablesGLES, RowsFollowLevelAndCapabilities)
{
    struct Case
    {
        const char* name;
        int level;
        bool storage, srgb;
        int textureFormat;
        bool asSRGB;
        int row;
        uint32_t internalFormat;
    };
    // Level 1 is ES 2 and level 2 is ES 3. Row 4 shows how Init adapts the tables: its index stays
    // the same while its internal format goes from GL_RGBA to GL_RGBA8 with texture storage and to
    // GL_SRGB8_ALPHA8 with sRGB textures. The last case asks for sRGB and still gets the linear
    // PVRTC row.
    const Case cases[] = {
        {"ES2 without storage is unsized", 1, false, false, 4, false, 3, GL_RGBA8},
        {"ES2 RGBA32 row 4 sRGB without sRGB", 1, false, false, 4, true, 4, GL_RGBA},
        {"ES2 with storage", 1, true, false, 4, true, 4, GL_RGBA8},
        {"ES3 sRGB", 2, true, true, 4, true, 4, GL_SRGB8_ALPHA8},
        {"single 16-bit channel", 2, true, true, 9, false, 14, GL_R16_EXT},
        {"PVRTC without sRGB partner", 2, true, true, 30, true, 40, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphicsCapsGLES caps;
        caps.hasTextureStorage = c.storage;
        caps.hasSRGBTextures = c.srgb;
        EnumTablesGLES tables;
        tables.Init(c.level, caps);
        const int row = tables.GetTextureFormatIndex(c.textureFormat, c.asSRGB);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(tables.formats[row].internalFormat, c.internalFormat);
    }
}

TEST(EnumTablesGLES, MapsAndSwizzles)
{
    GraphicsCapsGLES caps;
    EnumTablesGLES tables;
    tables.Init(2, caps);
    EXPECT_EQ(tables.GetRenderTextureFormatIndex(0, true), 4);
    EXPECT_EQ(tables.GetRenderTextureFormatIndex(21, false), 0);
    EXPECT_EQ(tables.formats[tables.GetTextureFormatIndex(9, false)].swizzle, 7u);
    EXPECT_EQ(tables.formats[tables.GetTextureFormatIndex(1, false)].swizzle, 7u);
    // Swizzle 7 takes alpha from the red channel. Texture formats 1 and 9 both use it, so a shader
    // that samples alpha finds the value stored in red.
    EXPECT_EQ(GetSwizzle(7)[3], uint32_t(GL_RED));
    EXPECT_EQ(tables.GetDepthFormatIndex(2), 30);
    EXPECT_TRUE(IsDepthStencilFormat(tables.formats[30]) == false) << "stencil flag needs stencil support";
    caps.hasStencilAttachment = caps.hasPackedDepthStencil = true;
    // The flag is worked out inside Init, so changing the capabilities has no effect on the rows
    // until the tables are initialised again.
    tables.Init(2, caps);
    EXPECT_TRUE(IsDepthStencilFormat(tables.formats[30]));
}

TEST(EnumTablesGLES, BlendTranslation)
{
    // Operations 5 to 20 have no GL equation here and must give the invalid value. The advanced
    // equations start at 21.
    for (int op = 5; op <= 20; ++op)
        EXPECT_EQ(GetBlendOpGL(op), uint32_t(kInvalidGLEnum)) << op;
    EXPECT_EQ(GetBlendOpGL(21), uint32_t(GL_MULTIPLY_KHR));
    EXPECT_EQ(GetTopologyGL(kPrimitiveQuads), uint32_t(kInvalidGLEnum));
    EXPECT_EQ(GetCompareFunctionGL(0), uint32_t(GL_ALWAYS));
    struct Case
    {
        uint8_t colorOp, alphaOp, mode;
    };
    // The mode combines both operations: 3 and 4 are min/max and set bit 0, from either the colour
    // or the alpha side, and 22 is an advanced equation and sets bit 1. Colour 22 with alpha 3
    // therefore gives 2 + 1 = 3.
    const Case cases[] = {{0, 0, 0}, {3, 0, 1}, {0, 4, 1}, {22, 0, 2}, {22, 3, 3}};
    for (const Case& c : cases)
    {
        BlendKeyGLES key;
        key.colorOp = c.colorOp;
        key.alphaOp = c.alphaOp;
        EXPECT_EQ(TranslateBlendState(key).mode, c.mode) << int(c.colorOp) << "/" << int(c.alphaOp);
    }
}
