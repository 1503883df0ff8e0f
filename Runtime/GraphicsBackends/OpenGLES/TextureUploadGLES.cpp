// The texture-module side of the OpenGL ES device's textures: upload
// formats, conversion and decoding into one scratch buffer per upload, level
// uploads and pixel reads into images.
#include <algorithm>
#include <cstring>
#include <map>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/TexturesGLES.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureDecompression.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Process-wide decoder hook. While it is null, DecodeLevel falls back to the texture module's own
// decoders.
CompressedLevelDecoderGLES s_Decoder = nullptr;

// The map is built on the first call, so other static initialisers may use it whatever the order
// they run in. Its nodes don't move, so a record's address survives inserts and erases of other
// IDs.
std::map<uint32_t, SparseTextureRecordGLES>& SparseRegistry()
{
    static std::map<uint32_t, SparseTextureRecordGLES> registry;
    return registry;
}

// Tests format numbers, not names, so the three ranges must stay in step with the texture format
// numbering. The gaps matter: 13 to 29 and 37 to 40 are not replaced by RGBA32 on this path.
bool IsDecompressibleFormat(int32_t f)
{
    return (f >= 10 && f <= 12) || (f >= 30 && f <= 36) || (f >= 41 && f <= 59);
}

// The range test comes before the array access, so a negative or too large format number answers
// false instead of reading outside the table.
bool Supported(int32_t format)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    return format >= 0 && format < kTextureFormatCount && caps.supportsTextureFormat[format];
}

bool DecodeLevel(int32_t format, int width, int height, const uint8_t* source, size_t sourceBytes, int destinationWidth,
                 int destinationHeight, uint8_t* destination)
{
    if (s_Decoder != nullptr)
        return s_Decoder(format, width, height, source, sourceBytes, destinationWidth, destinationHeight, destination);
    return DecompressNativeTextureFormat(format, width, height, 0, source, sourceBytes, destinationWidth,
                                         destinationHeight, destination);
}

// Per depth slice, a blit between images of the two formats' row sizes.
void ConvertImageRowsGLES(int32_t from, int32_t to, int width, int height, int depth, const uint8_t* source,
                          uint8_t* destination)
{
    // Slices are tightly packed on both sides, but their sizes differ with the format, so source
    // and destination advance by separate strides.
    const size_t fromSlice = size_t(GetRowSize(width, from)) * height;
    const size_t toSlice = size_t(GetRowSize(width, to)) * height;
    for (int z = 0; z < depth; ++z)
    {
        // ImageReference takes a writable pointer, hence the const_cast. This view serves as the
        // blit's source, and the output goes to the second view.
        ImageReference in(width, height, GetRowSize(width, from), from,
                          const_cast<uint8_t*>(source + fromSlice * size_t(z)));
        ImageReference out(width, height, GetRowSize(width, to), to, destination + toSlice * size_t(z));
        out.BlitImage(in);
    }
}
}

void SetCompressedLevelDecoderGLES(CompressedLevelDecoderGLES decoder) { s_Decoder = decoder; }

size_t CalculateLevelSizeGLES(int32_t format, int width, int height)
{
    return size_t(CalculateImageSize(width, height, format));
}

int CalculateMipMapCountGLES(int width, int height, int depth) { return CalculateMipMapCount(width, height, depth); }

// Uploads, rectangles and sparse textures all take their format from here, so the row they look up
// and the data they pass agree. A format this function changes needs a matching decode or convert
// step in the callers.
int32_t GetUploadFormatGLES(int32_t format)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (IsDecompressibleFormat(format) && !Supported(format))
    {
        PrintDecompressionWarning(format);
        return kTexFormatRGBA32;
    }
    // Alpha8 stays as it is when swizzle support is 2, the same value UploadTextureCommon requires
    // before it sets a swizzle. On desktop GL without it, the texels are expanded to RGBA32
    // instead.
    if (format == kTexFormatAlpha8 && caps.textureSwizzleSupport != 2 && caps.isDesktopGL)
        return kTexFormatRGBA32;
    switch (format)
    {
    case kTexFormatARGB4444: return kTexFormatRGBA4444;
    case kTexFormatARGB32: return kTexFormatRGBA32;
    case kTexFormatBGR24: return kTexFormatRGB24;
    // Tries the format itself, then the float format with the other channel order, and last
    // RGBA32, which gives up float range and precision.
    case kTexFormatARGBFloat: return Supported(format) ? format : Supported(kTexFormatRGBAFloat) ? kTexFormatRGBAFloat : kTexFormatRGBA32;
    case kTexFormatBGRA32: return Supported(format) ? format : kTexFormatRGBA32;
    // Other formats pass through even if the driver lacks them. The callers then rely on the
    // format table answering row 0 to refuse the upload.
    default: return format;
    }
}

const SparseTextureRecordGLES* FindSparseTextureGLES(uint32_t id)
{
    auto found = SparseRegistry().find(id);
    // The pointer leads into the registry itself, so it is good until that ID is erased. Setting
    // the ID again overwrites the record behind it.
    return found != SparseRegistry().end() ? &found->second : nullptr;
}

void SetSparseTextureGLES(uint32_t id, const SparseTextureRecordGLES& record) { SparseRegistry()[id] = record; }
void EraseSparseTextureGLES(uint32_t id) { SparseRegistry().erase(id); }

size_t UploadTextureLevelsGLES(ApiWrapperGLES& api, const TextureUploadGLES& upload)
{
    const int32_t format = upload.format;
    const int32_t uploadFormat = GetUploadFormatGLES(format);
    // Row 0 stands for no usable GL format. Leaving here means nothing has been allocated yet and
    // the answer is 0 bytes.
    const int row = api.Tables().GetTextureFormatIndex(uploadFormat, upload.srgb);
    if (row == 0)
        return 0;
    int mipCount = std::max(1, upload.mipCount);
    // Rows with this flag get their storage allocated up front for all levels. The level count
    // that call answers replaces the requested one and bounds the upload loop below.
    if ((api.Tables().formats[row].flags & 4) != 0)
        mipCount = api.AllocateTextureLevels(upload.texture, upload.dimension, row, mipCount, upload.width, upload.height,
                                             upload.dimension == 3 ? upload.depth : 1);

    // At most one of the two is true: a changed compressed format is decoded block by block, a
    // changed uncompressed one is blitted row by row. With neither, the caller's data goes to GL
    // directly.
    const bool decompress = uploadFormat != format && IsCompressedTextureFormat(format);
    const bool convert = uploadFormat != format && !decompress;
    const int depth = upload.dimension == 3 ? std::max(1, upload.depth) : 1;
    uint8_t* scratch = nullptr;
    if ((decompress || convert) && upload.data != nullptr)
    {
        // The scratch buffer is sized once for level 0, the largest, and reused for all faces and
        // levels. Its sides are raised to the upload format's minimum size, so a tiny texture
        // still gets a full minimum image. Without data there is nothing to convert and no buffer.
        const int minimum = GetMinimumTextureSizeForFormat(uploadFormat);
        const int w = std::max(upload.width, minimum), h = std::max(upload.height, minimum);
        scratch = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempAlloc, CalculateLevelSizeGLES(uploadFormat, w, h) * depth, 16));
    }

    const int faces = upload.dimension == 4 ? 6 : 1;
    size_t total = 0;
    for (int face = 0; face < faces; ++face)
    {
        // Each face starts again from its own offset, so padding between faces does no harm. Null
        // data stays null through the loops, and the levels are then passed on without contents.
        const uint8_t* source = upload.data != nullptr ? upload.data + upload.faceStride * size_t(face) : nullptr;
        for (int level = 0; level < mipCount; ++level)
        {
            // Sides halve per level but stop at 1. A 256 x 64 texture at level 7 gives 256 >> 7 =
            // 2 and 64 >> 7 = 0, raised to 1, so the level is 2 x 1.
            const int w = std::max(1, upload.width >> level), h = std::max(1, upload.height >> level);
            const int d = std::max(1, depth >> level);
            // Measured in the format of the caller's data, since this is the step to the next
            // level. An 8 x 8 DXT5 level takes 64 bytes here (four blocks of 16) but 256 bytes
            // once decoded to RGBA32.
            const size_t sourceBytes = CalculateLevelSizeGLES(format, w, h) * size_t(d);
            const void* levelData = source;
            if (source != nullptr && decompress)
            {
                const size_t bytes = CalculateLevelSizeGLES(uploadFormat, w, h);
                // The buffer still holds the previous level, so it is cleared first. Texels the
                // decoder does not write are then zero and not leftovers.
                memset(scratch, 0, bytes);
                DecodeLevel(format, w, h, source, sourceBytes, w, h, scratch);
                // Turns the reversed texels of these two formats round: bytes 255, 30, 20, 10
                // become 10, 20, 30, 255. The bound i + 3 < bytes keeps the swaps within whole
                // texels.
                if (format == kTexFormatDXT3 || format == kTexFormatDXT5)
                    for (size_t i = 0; i + 3 < bytes; i += 4)
                    {
                        std::swap(scratch[i], scratch[i + 3]);
                        std::swap(scratch[i + 1], scratch[i + 2]);
                    }
                levelData = scratch;
            }
            else if (source != nullptr && convert)
            {
                ConvertImageRowsGLES(format, uploadFormat, w, h, d, source, scratch);
                levelData = scratch;
            }
            // GL is told the size in the upload format, which can differ from sourceBytes after a
            // decode or conversion.
            const int imageSize = int(CalculateLevelSizeGLES(uploadFormat, w, h) * size_t(d));
            api.UploadTextureLevel(upload.dimension, upload.dimension == 4 ? face : -1, row, level, w, h, d, imageSize,
                                   levelData);
            total += size_t(imageSize);
            // Levels of a face lie directly behind one another, largest first. The step is taken
            // from the source pointer, not from levelData, which may point at the scratch buffer.
            if (source != nullptr)
                source += sourceBytes;
        }
    }
    if (scratch != nullptr)
        VELMO_FREE(kMemTempAlloc, scratch);
    return total;
}

void UploadTextureRectGLES(ApiWrapperGLES& api, uint32_t texture, int32_t format, const uint8_t* data, int mip, int x,
                           int y, int width, int height, bool srgb)
{
    const int32_t uploadFormat = GetUploadFormatGLES(format);
    const int row = api.Tables().GetTextureFormatIndex(uploadFormat, srgb);
    // A missing format row, null data or an empty rectangle ends the call before any allocation or
    // GL upload.
    if (row == 0 || data == nullptr || width <= 0 || height <= 0)
        return;
    const int imageSize = int(CalculateLevelSizeGLES(uploadFormat, width, height));
    if (uploadFormat == format)
    {
        api.UploadTextureSubImage(texture, 2, row, mip, x, y, width, height, imageSize, data);
        return;
    }
    // As for whole levels, the buffer may be larger than the rectangle, while imageSize above
    // covers just the rectangle's own width and height.
    const int minimum = GetMinimumTextureSizeForFormat(uploadFormat);
    const int w = std::max(width, minimum), h = std::max(height, minimum);
    uint8_t* scratch = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempAlloc, CalculateLevelSizeGLES(uploadFormat, w, h), 16));
    if (IsCompressedTextureFormat(format))
    {
        memset(scratch, 0, CalculateLevelSizeGLES(uploadFormat, w, h));
        DecodeLevel(format, width, height, data, CalculateLevelSizeGLES(format, width, height), width, height, scratch);
    }
    else
        ConvertImageRowsGLES(format, uploadFormat, width, height, 1, data, scratch);
    api.UploadTextureSubImage(texture, 2, row, mip, x, y, width, height, imageSize, scratch);
    VELMO_FREE(kMemTempAlloc, scratch);
}

bool ReadPixelsIntoImageGLES(ApiWrapperGLES& api, ImageReference& image, int x, int y, int width, int height,
                             int destinationX, int destinationY, bool floatSource)
{
    // The image formats with a read path (the others have none).
    switch (image.GetFormat())
    {
    case kTexFormatAlpha8: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32:
    case kTexFormatARGBFloat: case kTexFormatRGBAFloat: case kTexFormatRGB565: case kTexFormatRGBAHalf: break;
    default: return false;
    }
    // The upper bounds are written as a subtraction because destinationX + width could overflow.
    // For an image 64 wide and a read 16 wide, destinationX may be 0 to 48. Neither x nor y is
    // checked here, as they refer to the framebuffer.
    if (image.GetImageData() == nullptr || width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0 ||
        destinationX > image.GetWidth() - width || destinationY > image.GetHeight() - height)
        return false;

    // Floats are read when both the framebuffer and the image can hold them. Any other pairing
    // goes through 8 bits per channel.
    const bool floatRead = floatSource && (image.GetFormat() == kTexFormatARGBFloat ||
                                           image.GetFormat() == kTexFormatRGBAFloat ||
                                           image.GetFormat() == kTexFormatRGBAHalf);
    const int32_t readFormat = floatRead ? kTexFormatRGBAFloat : kTexFormatRGBA32;
    // The pixels land in an RGBA image first, and the blit below converts them to the image's own
    // format. This also keeps the target untouched if the read fails.
    Image temporary(width, height, readFormat);
    if (temporary.GetImageData() == nullptr)
        return false;
    // Errors of earlier calls are not this read's; in check mode the call
    // layer has read (and counted) the error before us.
    api.TakeErrorsGL();
    // Taken after the old errors are drained, so a count that differs later belongs to the read
    // alone.
    const int countedBefore = api.GetErrorCount();
    GLES_CALL(api, glReadPixels, x, y, GLsizei(width), GLsizei(height), GLenum(GL_RGBA),
              GLenum(floatRead ? GL_FLOAT : GL_UNSIGNED_BYTE), static_cast<void*>(temporary.GetImageData()));
    // Two checks are needed: the first catches an error still pending in GL, the second one that
    // the call wrapper has already consumed and counted.
    if (api.TakeErrorsGL() || api.GetErrorCount() != countedBefore)
        return false;
    image.BlitImageAt(destinationX, destinationY, temporary);
    return true;
}
