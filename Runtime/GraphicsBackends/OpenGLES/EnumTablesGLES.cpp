/*
 * Translates the engine's enum numbers into OpenGL ES values. Init fills the per-device tables,
 * above all the format rows, from the API level and the driver's capabilities, and has to run
 * before those rows are read. Texture, render texture and depth formats are first turned into a
 * row number, which stays the same on all devices while the row's content varies;
 * FormatIndexFromInternalFormat goes the other way, from a GL internal format to a row. The
 * remaining state lookups use constant tables that ignore capabilities, so a caller must know that
 * the driver supports the value it gets.
 */
#include "Runtime/GraphicsBackends/OpenGLES/EnumTablesGLES.h"

#include "Runtime/GraphicsBackends/OpenGLES/GLEntryPointsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"

namespace
{
// Indexed by the engine's texture format, giving a row of the format table; format 4 gives row 3,
// RGBA8. A 0 leads to the empty row, meaning no GL format. Linear rows are listed where a pair
// exists, and GetSRGBFormatIndex moves on to the sRGB one.
const int kTextureFormatRows[62] = {
    0, 13, 18, 1, 3, 9, 25, 15, 5, 14, 33, 35, 37, 17, 7, 19, 20, 21, 22, 23, 25, 0, 0, 24, 0, 0, 0, 0, 0, 0, 39,
    43, 41, 45, 49, 47, 48, 0, 0, 0, 0, 57, 58, 59, 60, 51, 53, 55, 61, 63, 65, 67, 69, 71, 61, 63, 65, 67, 69, 71, 0, 0};
// The same scheme for render textures: format 0 gives row 3, RGBA8, and format 2 gives row 21,
// RGBA16F.
const int kRenderTextureFormatRows[21] = {3, 0, 21, 0, 15, 17, 16, 0, 11, 0, 0, 25, 23, 20, 22, 19, 12, 28, 27, 26, 7};

// Each entry names the source of the red, green, blue and alpha a shader sees. Entry 4 is the
// identity, entries 5 and 6 swap red and blue, and entry 7 shows a one-channel texture as alpha.
const uint32_t kSwizzles[9][4] = {
    {GL_ZERO, GL_ZERO, GL_ZERO, GL_ONE}, {GL_RED, GL_ZERO, GL_ZERO, GL_ONE}, {GL_RED, GL_GREEN, GL_ZERO, GL_ONE},
    {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, {GL_BLUE, GL_GREEN, GL_RED, GL_ONE},
    {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA}, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, {GL_ALPHA, GL_RED, GL_GREEN, GL_BLUE}};

// The position is the engine's capability number, so the order must match that enum.
const uint32_t kCapabilities[kGLCapabilityCount] = {
    GL_BLEND, 0x0BF2 /*COLOR_LOGIC_OP*/, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS,
    0x864F /*DEPTH_CLAMP*/, GL_DEPTH_TEST, GL_DITHER, 0x8DB9 /*FRAMEBUFFER_SRGB*/, 0x0B20 /*LINE_SMOOTH*/,
    0x809D /*MULTISAMPLE*/, GL_POLYGON_OFFSET_FILL, 0x2A02 /*POLYGON_OFFSET_LINE*/, 0x2A01 /*POLYGON_OFFSET_POINT*/,
    0x0B41 /*POLYGON_SMOOTH*/, 0x8F9D /*PRIMITIVE_RESTART*/, GL_PRIMITIVE_RESTART_FIXED_INDEX, GL_RASTERIZER_DISCARD,
    GL_SAMPLE_ALPHA_TO_COVERAGE, 0x809F /*SAMPLE_ALPHA_TO_ONE*/, GL_SAMPLE_COVERAGE, GL_SAMPLE_SHADING,
    GL_SAMPLE_MASK, GL_SCISSOR_TEST, GL_STENCIL_TEST, 0x884F /*TEXTURE_CUBE_MAP_SEAMLESS*/,
    0x8642 /*PROGRAM_POINT_SIZE*/};

// Flag bits used by the rows: 1 compressed, 2 ETC family, 4 texture storage usable, 8 depth, 0x10
// stencil, 0x20 32-bit float, 0x40 half float, 0x80 integer. For uncompressed colour rows the last
// argument is the bytes per pixel. swizzle is an index for GetSwizzle.
FormatDescGLES Row(uint32_t internalFormat, uint32_t format, uint32_t type, uint32_t flags, uint32_t swizzle, uint32_t bytes)
{
    return FormatDescGLES{internalFormat, format, type, flags, swizzle, bytes};
}
}

void EnumTablesGLES::Init(int level, const GraphicsCapsGLES& caps)
{
    const bool S = caps.hasTextureStorage;
    // Texture storage accepts sized internal formats only, while level 1 without it needs unsized
    // names in the rows built from these variables.
    const bool sized = level != 1 || S;
    const uint32_t B = S ? 4u : 0u;
    const uint32_t RGBA8i = sized ? GL_RGBA8 : GL_RGBA;
    uint32_t SRGB8i, SRGBf, SRGBA8i, SRGBAf;
    // With the unsized sRGB names the external format must equal the internal one; the sized names
    // pair with plain GL_RGB or GL_RGBA. Without sRGB support rows 2, 4, 6 and 8 still exist but
    // hold linear formats, so row numbers stay valid and the texels are sampled without
    // conversion.
    if (caps.hasSRGBTextures)
    {
        SRGB8i = sized ? GL_SRGB8 : GL_SRGB_EXT;
        SRGBf = sized ? GL_RGB : GL_SRGB_EXT;
        SRGBA8i = sized ? GL_SRGB8_ALPHA8 : GL_SRGB_ALPHA_EXT;
        SRGBAf = sized ? GL_RGBA : GL_SRGB_ALPHA_EXT;
    }
    else
    {
        SRGB8i = sized ? GL_RGB8 : GL_RGB;
        SRGBf = GL_RGB;
        SRGBA8i = RGBA8i;
        SRGBAf = GL_RGBA;
    }
    const int bgraKind = caps.textureSwizzleSupport;
    uint32_t bgraFormat = GL_RGBA, bgraInternal = RGBA8i;
    // Kind 1 means the driver takes BGRA data directly. Desktop GL then keeps an RGBA8 internal
    // format, ES with texture storage needs the sized BGRA8 name, and ES without it uses
    // GL_BGRA_EXT for both.
    if (bgraKind == 1)
    {
        bgraFormat = GL_BGRA_EXT;
        bgraInternal = IsDesktopLevel(level) ? GL_RGBA8 : (S ? GL_BGRA8_EXT : GL_BGRA_EXT);
    }
    // The OES extension's half-float enum has a different value from the core one, so the two
    // can't be swapped between levels.
    const uint32_t half = level == 1 ? uint32_t(GL_HALF_FLOAT_OES) : uint32_t(GL_HALF_FLOAT);
    // With texture storage B is 4, so compressed rows get 5 and ETC rows 7. On Vivante the DXT
    // rows get 1, which keeps them off the texture storage path.
    const uint32_t compressed = B | 1, dxt = caps.isVivante ? 1 : (B | 1), etc = B | 3;
    const uint32_t depth16 = caps.hasNVDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
    // Row 30 counts as depth-stencil in IsDepthStencilFormat only when this bit is set, whichever
    // internal format it ends up with.
    const uint32_t stencilFlag = caps.hasStencilAttachment ? 0x10u : 0u;

    FormatDescGLES* f = formats;
    // Row 0 is the empty descriptor that failed lookups return.
    f[0] = FormatDescGLES();
    // From here to row 10 each linear row has an odd number and its sRGB partner the next even
    // one. GetSRGBFormatIndex relies on this, as do the tables at the top, so a row can't be
    // inserted or moved alone.
    f[1] = Row(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, B, 3, 3);
    f[2] = Row(SRGB8i, SRGBf, GL_UNSIGNED_BYTE, B, 3, 3);
    f[3] = Row(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, B, 4, 4);
    f[4] = Row(SRGBA8i, SRGBAf, GL_UNSIGNED_BYTE, B, 4, 4);
    f[5] = Row(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, B, 5, 3);
    f[6] = Row(SRGB8i, SRGBf, GL_UNSIGNED_BYTE, B, 5, 3);
    f[7] = Row(bgraInternal, bgraFormat, GL_UNSIGNED_BYTE, B, 6, 4);
    f[8] = Row(SRGBA8i, bgraFormat, GL_UNSIGNED_BYTE, B, 6, 4);
    f[9] = Row(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, B, 8, 4);
    f[10] = Row(sized ? GL_SRGB8_ALPHA8 : GL_SRGB_ALPHA_EXT, GL_RGBA, GL_UNSIGNED_BYTE, B, 8, 4);
    f[11] = Row(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, B, 4, 4);
    // Alpha-only textures: with swizzle kind 2 the data is stored as R8 and swizzle 7 routes red
    // to alpha; otherwise the old GL_ALPHA format is used.
    f[12] = Row(GL_R8, GL_RED, GL_UNSIGNED_BYTE, B, 1, 1);
    f[13] = Row(bgraKind == 2 ? GL_R8 : GL_ALPHA, bgraKind == 2 ? GL_RED : GL_ALPHA, GL_UNSIGNED_BYTE,
             (level != 1 && S && bgraKind != 0) ? 4u : 0u, 7, 1);
    f[14] = Row(GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT, B, 7, 2);
    f[15] = Row(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B, 3, 2);
    f[16] = Row(GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, B, 4, 2);
    f[17] = Row(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, B, 4, 2);
    f[18] = Row(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, B, 6, 2);
    f[19] = Row(GL_R16F, GL_RED, half, B | 0x40, 1, 2);
    f[20] = Row(GL_RG16F, GL_RG, half, B | 0x40, 2, 4);
    f[21] = Row(GL_RGBA16F, GL_RGBA, half, B | 0x40, 4, 8);
    f[22] = Row(GL_R32F, GL_RED, GL_FLOAT, B | 0x20, 1, 4);
    f[23] = Row(GL_RG32F, GL_RG, GL_FLOAT, B | 0x20, 2, 8);
    f[24] = Row(GL_RGB32F, GL_RGB, GL_FLOAT, B | 0x20, 3, 12);
    f[25] = Row(GL_RGBA32F, GL_RGBA, GL_FLOAT, B | 0x20, 4, 16);
    // Integer textures need the _INTEGER external formats; GL rejects them with plain GL_RED or
    // GL_RGBA.
    f[26] = Row(GL_R32I, GL_RED_INTEGER, GL_INT, B | 0x80, 1, 4);
    f[27] = Row(GL_RG32I, GL_RG_INTEGER, GL_INT, B | 0x80, 2, 8);
    f[28] = Row(GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, B | 0x80, 4, 16);
    f[29] = Row(depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, B | 8, 4, 2);
    // Falls from packed depth-stencil to 24-bit and then 16-bit depth, always in row 30, so
    // GetDepthFormatIndex needs no knowledge of the driver.
    if (caps.hasPackedDepthStencil)
        f[30] = Row(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, B | 8 | stencilFlag, 4, 3);
    else if (caps.hasDepth24)
        f[30] = Row(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, B | 8 | stencilFlag, 4, 3);
    else
        f[30] = Row(depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, B | 8 | stencilFlag, 4, 3);
    // Without the depth bit this row is not a depth-stencil format, even with the stencil bit set.
    f[31] = Row(GL_STENCIL_INDEX8, 0, 0, B | stencilFlag, 4, 1);
    f[32] = Row(GL_COVERAGE_COMPONENT4_NV, 0, 0, B, 4, 0);
    const bool sd = caps.hasSRGBCompressedDXT;
    // Compressed rows carry no external format or type, since the compressed upload calls take
    // just the internal format. Where the driver lacks the sRGB variant, the even rows repeat the
    // linear format.
    f[33] = Row(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, dxt, 3, 8);
    f[34] = Row(sd ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, dxt, 3, 8);
    f[35] = Row(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, dxt, 4, 16);
    f[36] = Row(sd ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, dxt, 4, 16);
    f[37] = Row(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, dxt, 4, 16);
    f[38] = Row(sd ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, dxt, 4, 16);
    const bool sp = caps.hasSRGBPVRTC;
    f[39] = Row(GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, compressed, 3, 32);
    f[40] = Row(sp ? GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, compressed, 3, 32);
    f[41] = Row(GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, compressed, 3, 32);
    f[42] = Row(sp ? GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT : GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, compressed, 3, 32);
    f[43] = Row(GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, compressed, 4, 32);
    f[44] = Row(sp ? GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT : GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, compressed, 4, 32);
    f[45] = Row(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, compressed, 4, 32);
    f[46] = Row(sp ? GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT : GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, compressed, 4, 32);
    f[47] = Row(0x8C92 /*ATC_RGB_AMD*/, 0, 0, compressed, 3, 8);
    f[48] = Row(0x87EE /*ATC_RGBA_INTERPOLATED_ALPHA_AMD*/, 0, 0, compressed, 4, 16);
    // ETC2 decoders also read ETC1 data, so levels above the first can use the ETC2 name for ETC1
    // textures. Level 1 has no sRGB variant, and rows 49 and 50 are then the same.
    f[49] = Row(level == 1 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2, 0, 0, etc, 3, 16);
    f[50] = Row(level == 1 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_SRGB8_ETC2, 0, 0, etc, 3, 16);
    f[51] = Row(GL_COMPRESSED_RGB8_ETC2, 0, 0, etc, 3, 8);
    f[52] = Row(GL_COMPRESSED_SRGB8_ETC2, 0, 0, etc, 3, 8);
    f[53] = Row(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8);
    f[54] = Row(GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8);
    f[55] = Row(GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0, etc, 4, 16);
    f[56] = Row(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0, etc, 4, 16);
    f[57] = Row(GL_COMPRESSED_R11_EAC, 0, 0, etc, 1, 8);
    f[58] = Row(GL_COMPRESSED_SIGNED_R11_EAC, 0, 0, etc, 1, 8);
    f[59] = Row(GL_COMPRESSED_RG11_EAC, 0, 0, etc, 2, 16);
    f[60] = Row(GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0, etc, 2, 16);
    // Linear and sRGB alternate for each block size, so index 5, 6x6 sRGB, becomes row 66. An ASTC
    // block takes 16 bytes whatever its size in texels.
    const uint32_t astc[12] = {GL_COMPRESSED_RGBA_ASTC_4x4, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4,
                               GL_COMPRESSED_RGBA_ASTC_5x5, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5,
                               GL_COMPRESSED_RGBA_ASTC_6x6, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6,
                               GL_COMPRESSED_RGBA_ASTC_8x8, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8,
                               GL_COMPRESSED_RGBA_ASTC_10x10, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10,
                               GL_COMPRESSED_RGBA_ASTC_12x12, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12};
    for (int i = 0; i < 12; ++i)
        f[61 + i] = Row(astc[i], 0, 0, compressed, 4, 16);

    // Without framebuffer blits there are no separate draw and read targets, so both entries name
    // the same binding and binding one replaces the other.
    const bool blits = caps.hasBlitFramebuffer;
    framebufferTargets[0] = blits ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    framebufferTargets[1] = blits ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
    // Entries 0 and 1 are not written here; 2, 3 and 4 are the 2D, 3D and cube targets.
    textureTargets[2] = GL_TEXTURE_2D;
    textureTargets[3] = caps.has3DTextures ? uint32_t(GL_TEXTURE_3D) : uint32_t(kInvalidGLEnum);
    textureTargets[4] = GL_TEXTURE_CUBE_MAP;
    // Indexed by the vertex channel format in SetVertexAttribsGLES, where 2 is the colour format
    // and 4 the integer one; the order must match those constants.
    const uint32_t components[5] = {GL_FLOAT, level == 1 ? uint32_t(GL_HALF_FLOAT_OES) : uint32_t(GL_HALF_FLOAT), GL_UNSIGNED_BYTE,
                                    GL_BYTE, GL_UNSIGNED_INT};
    for (int i = 0; i < 5; ++i)
        vertexComponentTypes[i] = components[i];
    // The first six kinds use the object enums of the debug label extension, the others their
    // ordinary GL names.
    const uint32_t labels[11] = {GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT,
                                 GL_VERTEX_ARRAY_OBJECT_EXT, GL_QUERY_OBJECT_EXT, GL_PROGRAM_PIPELINE_OBJECT_EXT,
                                 GL_TRANSFORM_FEEDBACK, GL_SAMPLER, GL_TEXTURE, GL_RENDERBUFFER, GL_FRAMEBUFFER};
    for (int i = 0; i < 11; ++i)
        labelNamespaces[i] = labels[i];
}

// Inside the paired ranges an odd row moves to the next even one and an even row is already sRGB:
// 3 gives 4, 4 stays 4, 61 gives 62. Rows outside them, such as half float row 21 or the EAC rows
// 57 to 60, have no sRGB partner and come back unchanged.
int GetSRGBFormatIndex(int row)
{
    if ((row >= 1 && row <= 10) || (row >= 33 && row <= 46) || (row >= 49 && row <= 56) || (row >= 61 && row <= 72))
        return row % 2 == 1 ? row + 1 : row;
    return row;
}

int EnumTablesGLES::GetTextureFormatIndex(int textureFormat, bool srgb) const
{
    if (textureFormat < 0 || textureFormat >= 62)
        return 0;
    const int row = kTextureFormatRows[textureFormat];
    return srgb ? GetSRGBFormatIndex(row) : row;
}

// Format 0 gives row 3, or row 4 with srgb. Format 2 gives row 21 either way, as float rows have
// no sRGB partner.
int EnumTablesGLES::GetRenderTextureFormatIndex(int renderTextureFormat, bool srgb) const
{
    if (renderTextureFormat < 0 || renderTextureFormat >= 21)
        return 0;
    const int row = kRenderTextureFormatRows[renderTextureFormat];
    return srgb ? GetSRGBFormatIndex(row) : row;
}

int EnumTablesGLES::GetDepthFormatIndex(int depthFormat) const
{
    // Depth formats other than 1 and 2 get the empty row.
    return depthFormat == 1 ? 29 : depthFormat == 2 ? 30 : 0;
}

// Both the depth bit and the stencil bit must be set, hence the comparison with the full mask; the
// float test below accepts either of its two bits.
bool IsDepthStencilFormat(const FormatDescGLES& row) { return (row.flags & 0x18) == 0x18; }
bool IsFloatFormat(const FormatDescGLES& row) { return (row.flags & 0x60) != 0; }
bool IsIntegerFormat(const FormatDescGLES& row) { return (row.flags & 0x80) != 0; }
// An index outside the table gives the identity swizzle, so the result is never null.
const uint32_t* GetSwizzle(int index) { return kSwizzles[index >= 0 && index < 9 ? index : 4]; }

// Not an exact inverse of Init, because several rows can share one internal format. GL_RGB8 is in
// rows 1 and 5, for example, and gives row 1.
int FormatIndexFromInternalFormat(uint32_t f)
{
    switch (f)
    {
    case GL_ALPHA: case GL_ALPHA8_EXT: return 13;
    case 0x803E /*ALPHA16*/: return 14;
    case GL_RGB8: return 1;
    case GL_SRGB8: return 2;
    case GL_SRGB_ALPHA_EXT: case GL_SRGB8_ALPHA8: return 4;
    case GL_BGRA8_EXT: return 7;
    case GL_RGB10_A2: return 11;
    case GL_RGB565: return 15;
    case GL_RGB5_A1: return 16;
    case GL_RGBA4: return 17;
    // A 16-bit normalised red texture is row 14 (R16), not the half-float row.
    case GL_R16_EXT: return 14;
    case GL_R16F: return 19;
    case GL_RG16F: return 20;
    case GL_RGBA16F: return 21;
    case GL_R32F: return 22;
    case GL_RG32F: return 23;
    case GL_RGB32F: return 24;
    case GL_RGBA32F: return 25;
    // Whichever 16-bit or 24-bit variant Init picked for the device, the answer is the same row,
    // so callers need not know about the fallback.
    case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT16_NONLINEAR_NV: return 29;
    case GL_DEPTH_COMPONENT24: case GL_DEPTH24_STENCIL8: return 30;
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 33;
    case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT: return 34;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return 35;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: return 36;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 37;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: return 38;
    case GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG: return 39;
    case GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT: return 40;
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG: return 41;
    case GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT: return 42;
    case GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: return 43;
    case GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT: return 44;
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: return 45;
    case GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT: return 46;
    case 0x8C92: return 47;
    case 0x87EE: return 48;
    case GL_ETC1_RGB8_OES: return 49;
    case GL_COMPRESSED_R11_EAC: return 57;
    case GL_COMPRESSED_SIGNED_R11_EAC: return 58;
    case GL_COMPRESSED_RG11_EAC: return 59;
    case GL_COMPRESSED_SIGNED_RG11_EAC: return 60;
    case GL_COMPRESSED_RGB8_ETC2: return 51;
    case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2: return 53;
    case GL_COMPRESSED_RGBA8_ETC2_EAC: return 55;
    default: break;
    }
    const uint32_t astc[6] = {GL_COMPRESSED_RGBA_ASTC_4x4, GL_COMPRESSED_RGBA_ASTC_5x5, GL_COMPRESSED_RGBA_ASTC_6x6,
                              GL_COMPRESSED_RGBA_ASTC_8x8, GL_COMPRESSED_RGBA_ASTC_10x10, GL_COMPRESSED_RGBA_ASTC_12x12};
    const uint32_t astcSRGB[6] = {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5,
                                  GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8,
                                  GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12};
    // Mirrors the row order built in Init: i = 2 is the 6x6 block, row 65 when linear and 66 when
    // sRGB.
    for (int i = 0; i < 6; ++i)
    {
        if (f == astc[i])
            return 61 + 2 * i;
        if (f == astcSRGB[i])
            return 62 + 2 * i;
    }
    // GL_RGBA8 has no case of its own and gets row 3 here, as do formats the function doesn't
    // know. A result of 3 therefore doesn't prove the format was recognised.
    return 3;
}

uint32_t GetCompareFunctionGL(int c)
{
    // Both ends of the range give GL_ALWAYS, so function 0 lets every fragment pass.
    static const uint32_t t[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c >= 0 && c < 9 ? t[c] : kInvalidGLEnum;
}
uint32_t GetStencilOpGL(int op)
{
    static const uint32_t t[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 0 && op < 8 ? t[op] : kInvalidGLEnum;
}
uint32_t GetBlendFactorGL(int f)
{
    static const uint32_t t[11] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
                                   GL_ONE_MINUS_SRC_ALPHA};
    return f >= 0 && f < 11 ? t[f] : kInvalidGLEnum;
}
uint32_t GetBlendOpGL(int op)
{
    // Numbers 0 to 4 are the basic equations and 21 to 35 the KHR advanced ones, so 21 is
    // GL_MULTIPLY_KHR. The gap from 5 to 20 is invalid. Advanced equations need a driver
    // extension, which is not checked here.
    static const uint32_t basic[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    static const uint32_t advanced[15] = {GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR,
                                          GL_LIGHTEN_KHR, GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR,
                                          GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR,
                                          GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
    if (op >= 0 && op < 5)
        return basic[op];
    if (op >= 21 && op <= 35)
        return advanced[op - 21];
    return kInvalidGLEnum;
}
uint32_t GetTopologyGL(int t)
{
    // Topology 2 has no GL primitive and gives the invalid enum, like a number outside the table.
    static const uint32_t table[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, kInvalidGLEnum, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    return t >= 0 && t < 6 ? table[t] : kInvalidGLEnum;
}
uint32_t GetCapabilityGL(int c) { return c >= 0 && c < kGLCapabilityCount ? kCapabilities[c] : kInvalidGLEnum; }
uint32_t GetBufferTargetGL(int target)
{
    // The position is the buffer target number, so the order is fixed: DrawPathGLES.cpp passes 0
    // for indices, 1 for vertices and 7 for indirect draw arguments to BindBufferGL.
    static const uint32_t t[14] = {GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER,
                                   GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER, GL_DISPATCH_INDIRECT_BUFFER,
                                   GL_DRAW_INDIRECT_BUFFER, 0x80EE /*PARAMETER_BUFFER_ARB*/, 0x9192 /*QUERY_BUFFER*/,
                                   GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER, GL_SHADER_STORAGE_BUFFER,
                                   GL_ATOMIC_COUNTER_BUFFER};
    return target >= 0 && target < 14 ? t[target] : kInvalidGLEnum;
}
uint32_t GetBufferMaskGL(int index)
{
    static const uint32_t t[4] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
                                  GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};
    // The result is a bit mask, so a bad index gives 0, which selects no buffer, instead of the
    // invalid enum.
    return index >= 0 && index < 4 ? t[index] : 0;
}
uint32_t GetAttachmentBufferGL(int index)
{
    if (index == 0)
        return GL_NONE;
    if (index == 2)
        return GL_BACK;
    // Indices 3 to 10 are colour attachments 0 to 7, so 5 gives GL_COLOR_ATTACHMENT2. Index 1 is
    // invalid.
    if (index >= 3 && index <= 10)
        return GL_COLOR_ATTACHMENT0 + uint32_t(index - 3);
    return kInvalidGLEnum;
}

uint32_t GetWrapModeGL(int wrap)
{
    static const uint32_t t[4] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, 0x8742 /*MIRROR_CLAMP_TO_EDGE*/};
    return wrap >= 0 && wrap < 4 ? t[wrap] : kInvalidGLEnum;
}
// Magnification never uses mipmaps, so filter 2 is the same as filter 1 here.
uint32_t GetMagFilterGL(int filter) { return filter == 0 ? GL_NEAREST : GL_LINEAR; }
uint32_t GetMinFilterGL(int filter, bool hasMipmaps)
{
    // A mipmap filter on a texture without a full mip chain makes it incomplete in GL, and it
    // would sample as black.
    if (!hasMipmaps)
        return filter == 0 ? GL_NEAREST : GL_LINEAR;
    // Filter 1 is bilinear within the nearest mip level, and filter 2 also blends between levels.
    // Unknown filters are treated as 2.
    static const uint32_t t[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    return filter >= 0 && filter < 3 ? t[filter] : GL_LINEAR_MIPMAP_LINEAR;
}
