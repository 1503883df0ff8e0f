#pragma once
// The OpenGL ES device's texture records and the upload rules: which format a
// texture reaches GL in, conversion and software decoding of what the driver
// lacks, level uploads and pixel reads into images. Texture IDs are the
// device's TextureID and formats the texture format numbers; this header
// stays free of the device and texture-module headers so both sides use it.
#include <cstddef>
#include <cstdint>

class ApiWrapperGLES;
class ImageReference;

// A texture the device knows: its GL name and target kind (2 2D, 3 3D, 4 cube).
struct TextureEntryGLES
{
    uint32_t name = 0;
    uint64_t randomWriteStamp = 0;
    int targetKind = 2;
};

// Null for an unknown ID.
TextureEntryGLES* FindTextureEntryGLES(uint32_t id);
// Makes the entry (with the target kind) when missing.
TextureEntryGLES* GetOrCreateTextureEntryGLES(uint32_t id, int targetKind);
// Removes the entry and frees it; the GL texture stays.
void EraseTextureEntryGLES(uint32_t id);

// The texture format a format is uploaded as: compressed formats the driver
// lacks become RGBA32 (with the decompression warning), a few others are
// converted to a format GL takes.
int32_t GetUploadFormatGLES(int32_t format);

// Decodes one compressed level into RGBA32 rows destinationWidth x 4 bytes
// apart (DXT3/5 texels with their four bytes reversed, as the block decoders
// write them). The texture module's decoders stand behind it; formats it has
// no decoder for (DXT, ATC) need one installed.
typedef bool (*CompressedLevelDecoderGLES)(int32_t format, int width, int height, const uint8_t* source,
                                           size_t sourceBytes, int destinationWidth, int destinationHeight,
                                           uint8_t* destination);
// Null puts the texture module's decoders back.
void SetCompressedLevelDecoderGLES(CompressedLevelDecoderGLES decoder);

// Size rules of the sparse textures the device made (process-wide).
struct SparseTextureRecordGLES
{
    int width, height, pageWidth, pageHeight, sparseLevels, formatIndex;
    int32_t uploadFormat; // texture format of the pages' data
};
const SparseTextureRecordGLES* FindSparseTextureGLES(uint32_t id);
void SetSparseTextureGLES(uint32_t id, const SparseTextureRecordGLES& record);
void EraseSparseTextureGLES(uint32_t id);

// Uploads every face and level of the texture bound on the active unit (the
// caller binds it and sets its swizzle); faces are faceStride bytes apart in
// data. Answers the bytes uploaded; levels counts the GL uploads.
struct TextureUploadGLES
{
    uint32_t texture;
    int dimension; // 2, 3 or 4 (cube: six faces)
    int32_t format;
    const uint8_t* data;
    size_t faceStride;
    int width, height, depth;
    int mipCount;
    bool srgb;
};
size_t UploadTextureLevelsGLES(ApiWrapperGLES& api, const TextureUploadGLES& upload);
// One rectangle of one level, converted first when the format needs it.
void UploadTextureRectGLES(ApiWrapperGLES& api, uint32_t texture, int32_t format, const uint8_t* data, int mip, int x,
                           int y, int width, int height, bool srgb);

// Reads the rectangle of the read framebuffer into the image at (destX,
// destY). False, the image untouched, for a rectangle that does not fit the
// image, an image format without a read path or a GL error.
bool ReadPixelsIntoImageGLES(ApiWrapperGLES& api, ImageReference& image, int x, int y, int width, int height,
                             int destinationX, int destinationY, bool floatSource);
// Bytes of one level of the texture format (whole blocks for compressed ones).
size_t CalculateLevelSizeGLES(int32_t format, int width, int height);
// Levels of a full mip chain.
int CalculateMipMapCountGLES(int width, int height, int depth);
