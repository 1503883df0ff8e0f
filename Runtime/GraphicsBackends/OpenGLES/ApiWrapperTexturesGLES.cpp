// Texture storage, sampling and level uploads of the GL layer. Callers pass
// dimensions and GL format rows, never raw GL enums; every binding goes
// through the texture-unit cache, which stays equal to what GL holds.
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"

#include <algorithm>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Gives textures their storage, sampling state, contents and mipmaps. Allocation and uploads read
// the same flag bits of a format row: 1 marks a compressed format and 4 selects glTexStorage,
// after which uploads may only write into levels that already exist. Methods that take a texture
// name bind it on the active unit and restore the earlier binding before they return. The others
// act on whatever texture is bound to the target, so the caller has to bind it first.
// AllocateTextureLevels may return fewer levels than it was asked for, and that result bounds the
// levels to upload.
const int kDimension3D = 3;
const int kDimensionCube = 4;

// Smallest level side a block-compressed row may have.
int MinimumLevelSize(int formatIndex, int dimension, uint32_t flags)
{
    // These index tests come before the flag test at the end, which would give 4 or 1 for the same
    // rows.
    if (formatIndex == 39 || formatIndex == 40 || formatIndex == 43 || formatIndex == 44)
        return 16;
    if (formatIndex == 41 || formatIndex == 42 || formatIndex == 45 || formatIndex == 46)
        return dimension == 2 ? 8 : 16;
    // Without flag bit 2 the answer is 1, so the chain may run down to single texels.
    return (flags & 2) != 0 ? 4 : 1;
}
}

// Drains GL's recorded errors and tells whether there were any. GL can hold several error flags at
// once, so a single glGetError call would leave some behind to be blamed on a later call. Without
// the entry point the answer is false.
bool ApiWrapperGLES::TakeErrorsGL()
{
    if (m_Gl.glGetError == nullptr)
        return false;
    bool any = false;
    // The guard ends the loop after eight errors, because a lost context can keep reporting an
    // error on every call.
    for (int guard = 0; guard < 8 && m_Gl.glGetError() != GL_NO_ERROR; ++guard)
        any = true;
    return any;
}

// Creates storage for a texture and returns the number of levels it settled on. The chain is first
// cut to the format's smallest level, then allocated either with glTexStorage or level by level. A
// texture that is already immutable is left as it is, but the cut level count is still returned.
int ApiWrapperGLES::AllocateTextureLevels(uint32_t texture, int dimension, int formatIndex, int levelCount, int width,
                                          int height, int depth)
{
    const FormatDescGLES& row = m_Tables.formats[formatIndex];
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (levelCount > 1)
    {
        const int minimum = MinimumLevelSize(formatIndex, dimension, row.flags);
        // m counts the levels of a texture that is already at the minimum size, and all of them
        // but the first are dropped. With a minimum of 4 and m = 3 (4, 2, 1), a 256x256 chain of 9
        // levels becomes 9 - 3 + 1 = 7 and ends at 4x4. A chain shorter than m falls back to one
        // level.
        const int m = CalculateMipMapCount(minimum, minimum, depth);
        levelCount = levelCount < m ? 1 : levelCount - m + 1;
    }
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    // Both cache entries have to be read before the bind below, which replaces them.
    const uint32_t previous = m_Textures[unit];
    const int previousDimension = m_TextureDimensions[unit];
    BindTextureOnActiveUnit(texture, dimension);
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);

    bool immutable = false;
    if (caps.hasTextureStorage && m_Gl.glGetTexParameteriv != nullptr)
    {
        // Storage made by glTexStorage cannot be specified a second time; GL rejects the attempt.
        // The value stays 0, meaning mutable, if the query writes nothing.
        GLint value = 0;
        GLES_CALL(*this, glGetTexParameteriv, target, GLenum(GL_TEXTURE_IMMUTABLE_FORMAT), &value);
        immutable = value == 1;
    }
    if (!immutable)
    {
        // GL's default minifying filter expects mipmaps, so a single-level texture left on it
        // would be incomplete and could not be sampled.
        GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MIN_FILTER),
                  GLint(levelCount > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
        GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
        if (caps.hasMipLevelControl && m_Level != 1)
            GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_BASE_LEVEL), GLint(0));
        // The chain may stop before 1x1, and GL treats such a texture as complete only if the
        // maximum level names its real last level.
        if (caps.hasMipLevelControl)
            GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MAX_LEVEL), GLint(levelCount - 1));

        const bool compressed = (row.flags & 1) != 0;
        if ((row.flags & 4) != 0)
        {
            // For a cube target one glTexStorage2D call allocates all six faces, so this branch
            // needs no face loop.
            if (dimension == kDimension3D)
                GLES_CALL(*this, glTexStorage3D, target, GLsizei(levelCount), GLenum(row.internalFormat), GLsizei(width),
                          GLsizei(height), GLsizei(depth));
            else
                GLES_CALL(*this, glTexStorage2D, target, GLsizei(levelCount), GLenum(row.internalFormat), GLsizei(width),
                          GLsizei(height));
        }
        else
        {
            const int faces = dimension == kDimensionCube ? 6 : 1;
            // ES 2.0 wants the internal format equal to the format.
            const GLint internal = m_Level == 1 ? GLint(row.format) : GLint(row.internalFormat);
            // Mutable storage is specified image by image: a cube needs one call for each face,
            // other dimensions a single call on the target itself.
            for (int face = 0; face < faces; ++face)
            {
                const GLenum faceTarget = dimension == kDimensionCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
                if (compressed)
                    GLES_CALL(*this, glCompressedTexImage2D, faceTarget, GLint(0), GLenum(row.internalFormat), GLsizei(width),
                              GLsizei(height), GLint(0), GLsizei(0), static_cast<const void*>(nullptr));
                else if (dimension == kDimension3D)
                    GLES_CALL(*this, glTexImage3D, target, GLint(0), internal, GLsizei(width), GLsizei(height),
                              GLsizei(depth), GLint(0), GLenum(row.format), GLenum(row.type), static_cast<const void*>(nullptr));
                else
                    GLES_CALL(*this, glTexImage2D, faceTarget, GLint(0), internal, GLsizei(width), GLsizei(height), GLint(0),
                              GLenum(row.format), GLenum(row.type), static_cast<const void*>(nullptr));
            }
            // The loop above specifies level 0 only. For uncompressed formats this call brings the
            // smaller levels into existence.
            if (levelCount > 1)
                GLES_CALL(*this, glGenerateMipmap, target);
        }
    }
    // ~0u marks a unit whose binding is not known. There is nothing to restore then, so texture 0
    // is bound for the current dimension.
    BindTextureOnActiveUnit(previous == ~0u ? 0 : previous, previous == ~0u ? dimension : previousDimension);
    return levelCount;
}

// Allocates sparse storage for the texture bound to the target, without committing pages for the
// sparse levels. On failure it reports an error and returns false; the page size outputs are set
// by then, but outSparseLevels is not.
bool ApiWrapperGLES::CreateSparseTextureGL(int dimension, int formatIndex, int levelCount, int width, int height,
                                           int& outPageWidth, int& outPageHeight, int& outSparseLevels)
{
    const FormatDescGLES& row = m_Tables.formats[formatIndex];
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);
    GLint page = 0;
    outPageWidth = outPageHeight = 0;
    // Without the query the page size stays 0 and the check below refuses the texture.
    if (m_Gl.glGetInternalformativ != nullptr)
    {
        GLES_CALL(*this, glGetInternalformativ, target, GLenum(row.internalFormat), GLenum(0x9195 /*VIRTUAL_PAGE_SIZE_X*/),
                  GLsizei(1), &page);
        outPageWidth = page;
        page = 0;
        GLES_CALL(*this, glGetInternalformativ, target, GLenum(row.internalFormat), GLenum(0x9196 /*VIRTUAL_PAGE_SIZE_Y*/),
                  GLsizei(1), &page);
        outPageHeight = page;
    }
    // The tests for zero come first because they keep the remainders from dividing by zero. With
    // 128x128 pages a 256x192 texture is refused, since 192 % 128 = 64.
    if (outPageWidth <= 0 || outPageHeight <= 0 || width % outPageWidth != 0 || height % outPageHeight != 0)
    {
        char text[256];
        snprintf(text, sizeof(text),
                 "Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is %ix%i; trying to "
                 "create texture of size %ix%i",
                 outPageWidth, outPageHeight, width, height);
        ErrorString(text);
        return false;
    }
    // The sparse flag has to be set before glTexStorage2D; once the storage is immutable GL no
    // longer accepts the change.
    GLES_CALL(*this, glTexParameteri, target, GLenum(0x91A6 /*TEXTURE_SPARSE*/), GLint(GL_TRUE));
    GLES_CALL(*this, glTexStorage2D, target, GLsizei(levelCount), GLenum(row.internalFormat), GLsizei(width), GLsizei(height));
    GLint sparseLevels = 0;
    GLES_CALL(*this, glGetTexParameteriv, target, GLenum(0x91AA /*NUM_SPARSE_LEVELS*/), &sparseLevels);
    outSparseLevels = sparseLevels;
    // Levels from sparseLevels on are too small for whole pages and share one mip tail. Committing
    // the first of them commits the entire tail, so these levels can be used without further
    // calls. A 1024 wide texture with 3 sparse levels passes 1024 >> 3 = 128.
    if (sparseLevels < levelCount && m_Gl.glTexPageCommitment != nullptr)
        GLES_CALL(*this, glTexPageCommitment, target, GLint(sparseLevels), GLint(0), GLint(0), GLint(0),
                  GLsizei(std::max(1, width >> sparseLevels)), GLsizei(std::max(1, height >> sparseLevels)), GLsizei(1),
                  GLboolean(GL_TRUE));
    return true;
}

// Commits or releases pages of the texture bound to the target. GL wants offsets in multiples of
// the page size, and sizes too unless the region reaches the edge of the level.
void ApiWrapperGLES::CommitSparsePages(int dimension, int level, int x, int y, int z, int width, int height, int depth,
                                       bool commit)
{
    if (m_Gl.glTexPageCommitment == nullptr)
        return;
    GLES_CALL(*this, glTexPageCommitment, GLenum(m_Tables.textureTargets[dimension]), GLint(level), GLint(x), GLint(y),
              GLint(z), GLsizei(width), GLsizei(height), GLsizei(depth), GLboolean(commit ? GL_TRUE : GL_FALSE));
}

// Rebuilds the levels below the base level from its contents, so it has to run after the base
// level is uploaded.
void ApiWrapperGLES::GenerateMipmapsGL(uint32_t texture, int dimension)
{
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    const uint32_t previous = m_Textures[unit];
    const int previousDimension = m_TextureDimensions[unit];
    BindTextureOnActiveUnit(texture, dimension);
    GLES_CALL(*this, glGenerateMipmap, GLenum(m_Tables.textureTargets[dimension]));
    BindTextureOnActiveUnit(previous == ~0u ? 0 : previous, previous == ~0u ? dimension : previousDimension);
}

// Writes sampling state into the texture bound to the target. Several arguments have values that
// mean "leave as is", so the result can depend on what was set before.
void ApiWrapperGLES::SetTextureSampling(int dimension, int filter, int wrap, int anisotropy, bool hasMipmaps,
                                        int compareMode, float lodBias, int srgbDecode)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);
    const GLint w = GLint(GetWrapModeGL(wrap));
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_WRAP_S), w);
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_WRAP_T), w);
    if (caps.has3DTextures)
        GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_WRAP_R), w);
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GetMagFilterGL(filter)));
    // hasMipmaps takes part in the choice because a mipmapping filter on a texture without mipmaps
    // makes it incomplete.
    GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GetMinFilterGL(filter, hasMipmaps)));
    // Zero or less leaves the setting untouched. Larger values are capped: 16 on a device whose
    // maximum is 8 sets 8.
    if (anisotropy > 0 && caps.hasAnisotropicFiltering)
        GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_MAX_ANISOTROPY_EXT),
                  GLint(std::min(anisotropy, GetGraphicsCapabilities().maxAnisotropy)));
    if (IsDesktopLevel(m_Level) && m_Gl.glTexParameterf != nullptr)
        GLES_CALL(*this, glTexParameterf, target, GLenum(0x8501 /*TEXTURE_LOD_BIAS*/), lodBias);
    if (caps.hasShadowSamplers)
    {
        // 0 turns depth comparison on with less-or-equal, 1 turns it off, and other values keep
        // the current mode.
        if (compareMode == 0)
        {
            GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_COMPARE_MODE), GLint(GL_COMPARE_REF_TO_TEXTURE));
            GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_COMPARE_FUNC), GLint(GL_LEQUAL));
        }
        else if (compareMode == 1)
            GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_COMPARE_MODE), GLint(GL_NONE));
    }
    // Values other than 0 (decode) and 1 (skip decoding) leave the texture's state alone.
    if (caps.hasSRGBDecode && (srgbDecode == 0 || srgbDecode == 1))
        GLES_CALL(*this, glTexParameteri, target, GLenum(GL_TEXTURE_SRGB_DECODE_EXT),
                  GLint(srgbDecode == 0 ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT));
}

void ApiWrapperGLES::SetTextureSwizzle(int dimension, int swizzleIndex)
{
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);
    const uint32_t* swizzle = GetSwizzle(swizzleIndex);
    const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
    // Channels are set one by one because ES has no combined RGBA swizzle parameter.
    for (int i = 0; i < 4; ++i)
        GLES_CALL(*this, glTexParameteri, target, names[i], GLint(swizzle[i]));
}

// Fills a whole level of the bound texture. imageSize matters only to compressed formats; for the
// others GL derives the size from dimensions, format and type.
void ApiWrapperGLES::UploadTextureLevel(int dimension, int cubeFace, int formatIndex, int level, int width, int height,
                                        int depth, int imageSize, const void* data)
{
    const FormatDescGLES& row = m_Tables.formats[formatIndex];
    // A cubeFace of -1 means no single face is addressed. Faces 0 to 5 map to consecutive GL enums
    // starting at positive X.
    const GLenum target = cubeFace != -1 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + cubeFace)
                                         : GLenum(m_Tables.textureTargets[dimension]);
    const bool compressed = (row.flags & 1) != 0;
    // These formats got fixed storage in AllocateTextureLevels, so only the contents can be
    // replaced. The calls below this block specify the level anew, size included.
    if ((row.flags & 4) != 0)
    {
        if (compressed)
            GLES_CALL(*this, glCompressedTexSubImage2D, target, GLint(level), GLint(0), GLint(0), GLsizei(width),
                      GLsizei(height), GLenum(row.internalFormat), GLsizei(imageSize), data);
        else if (dimension == kDimension3D)
            GLES_CALL(*this, glTexSubImage3D, target, GLint(level), GLint(0), GLint(0), GLint(0), GLsizei(width),
                      GLsizei(height), GLsizei(depth), GLenum(row.format), GLenum(row.type), data);
        else
            GLES_CALL(*this, glTexSubImage2D, target, GLint(level), GLint(0), GLint(0), GLsizei(width), GLsizei(height),
                      GLenum(row.format), GLenum(row.type), data);
        return;
    }
    if (compressed)
    {
        GLES_CALL(*this, glCompressedTexImage2D, target, GLint(level), GLenum(row.internalFormat), GLsizei(width),
                  GLsizei(height), GLint(0), GLsizei(imageSize), data);
        return;
    }
    const GLint internal = m_Level == 1 ? GLint(row.format) : GLint(row.internalFormat);
    if (dimension == kDimension3D)
        GLES_CALL(*this, glTexImage3D, target, GLint(level), internal, GLsizei(width), GLsizei(height), GLsizei(depth),
                  GLint(0), GLenum(row.format), GLenum(row.type), data);
    else
        GLES_CALL(*this, glTexImage2D, target, GLint(level), internal, GLsizei(width), GLsizei(height), GLint(0),
                  GLenum(row.format), GLenum(row.type), data);
}

// Replaces a rectangle of one level. depthOrImageSize is the byte count for compressed formats,
// the number of slices for 3D textures, and unused otherwise. 3D uploads start at slice 0.
void ApiWrapperGLES::UploadTextureSubImage(uint32_t texture, int dimension, int formatIndex, int level, int x, int y,
                                           int width, int height, int depthOrImageSize, const void* data)
{
    const FormatDescGLES& row = m_Tables.formats[formatIndex];
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    const uint32_t previous = m_Textures[unit];
    const int previousDimension = m_TextureDimensions[unit];
    BindTextureOnActiveUnit(texture, dimension);
    const GLenum target = GLenum(m_Tables.textureTargets[dimension]);
    if ((row.flags & 1) != 0)
        GLES_CALL(*this, glCompressedTexSubImage2D, target, GLint(level), GLint(x), GLint(y), GLsizei(width),
                  GLsizei(height), GLenum(row.internalFormat), GLsizei(depthOrImageSize), data);
    else if (dimension == kDimension3D)
        GLES_CALL(*this, glTexSubImage3D, target, GLint(level), GLint(x), GLint(y), GLint(0), GLsizei(width),
                  GLsizei(height), GLsizei(depthOrImageSize), GLenum(row.format), GLenum(row.type), data);
    else
        GLES_CALL(*this, glTexSubImage2D, target, GLint(level), GLint(x), GLint(y), GLsizei(width), GLsizei(height),
                  GLenum(row.format), GLenum(row.type), data);
    BindTextureOnActiveUnit(previous == ~0u ? 0 : previous, previous == ~0u ? dimension : previousDimension);
}
