#pragma once
// The numberings of texture, render-texture and depth formats fixed for the
// whole engine (serialized files and scripts store these numbers), and the
// pure size and classification rules every pixel store is sized with. No
// function here fails: a number without meaning yields 0 or false.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

typedef int32_t TextureFormat;
enum : TextureFormat
{
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatAlphaLum16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,
    kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15,
    kTexFormatRGHalf = 16,
    kTexFormatRGBAHalf = 17,
    kTexFormatRFloat = 18,
    kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20,
    kTexFormatYUY2 = 21,
    kTexFormatNoPixelSize22 = 22,
    kTexFormatRGBFloat = 23,
    kTexFormatDXT1Crunched = 28,
    kTexFormatDXT5Crunched = 29,
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
    kTexFormatATC_RGB4 = 35,
    kTexFormatATC_RGBA8 = 36,
    kTexFormatEAC_R = 41,
    kTexFormatEAC_R_SIGNED = 42,
    kTexFormatEAC_RG = 43,
    kTexFormatEAC_RG_SIGNED = 44,
    kTexFormatETC2_RGB = 45,
    kTexFormatETC2_RGBA1 = 46,
    kTexFormatETC2_RGBA8 = 47,
    kTexFormatASTC_RGB_4x4 = 48,
    kTexFormatASTC_RGB_12x12 = 53,
    kTexFormatASTC_RGBA_4x4 = 54,
    kTexFormatASTC_RGBA_12x12 = 59,
    kTexFormatNoPixelSize60 = 60,
    kTexFormatNoPixelSize61 = 61,
    kTexFormatABGR32Internal = 1000, // pixel conversion only, never a texture
};

typedef int32_t RenderTextureFormat;
enum : RenderTextureFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatDefault = 7,
    kRTFormatDefaultHDR = 9,
    kRTFormatCount = 22,
};

typedef int32_t DepthBufferFormat;
enum : DepthBufferFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,
};

enum RenderTextureReadWrite : int32_t
{
    kRTReadWriteDefault = 0, // follows the active colour space
    kRTReadWriteLinear = 1,
    kRTReadWriteSRGB = 2,
};

int GetTextureFormatBytesPerPixel(TextureFormat format);
int GetRowSize(int width, TextureFormat format);
inline int GetImageDataPadding() { return 16; }
int GetTexturePixelPadding(TextureFormat format);

bool IsValidTextureFormat(TextureFormat format);
bool IsCompressedTextureFormat(TextureFormat format);
bool HasAlphaTextureFormat(TextureFormat format);
bool IsHalfTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
bool IsASTCTextureFormat(TextureFormat format);
bool IsPVRTCTextureFormat(TextureFormat format);
int GetTextureFormatBlockSize(TextureFormat format);
int GetMinimumTextureSizeForFormat(TextureFormat format);
// Edge of an ASTC block (4, 5, 6, 8, 10, 12); 0 for other formats.
int GetASTCBlockEdge(TextureFormat format);
// Bytes of one 4x4 block of the 4x4-block formats (10-12, 34-36, 41-47); 0 otherwise.
int GetBlockFormatBlockBytes(TextureFormat format);
// The family name the decompression warning uses ("DXT", "PVRTC"...), null for others.
const char* GetCompressedTextureFamilyName(TextureFormat format);

// Bytes of one level of one image. The 4x4-block formats 34, 41-47 count bits
// per pixel with a floor of 4 per axis (a 6x6 level is 18 bytes here).
int CalculateImageSize(int width, int height, TextureFormat format);
int CalculateMipMapCount(int width, int height, int depth);
int CalculateImageMipMapSize(int width, int height, TextureFormat format, int levels);
int CalculateImageSizeWithMips(int width, int height, TextureFormat format);


int GetRenderTextureFormatBytesPerPixel(RenderTextureFormat format); // 0 above 21
bool IsDepthRTFormat(RenderTextureFormat format);
int GetDepthBufferFormatBytesPerPixel(DepthBufferFormat format); // 0 above 2
// The depth format a script asking for a depth of `bits` bits gets.
DepthBufferFormat DepthBufferFormatFromBits(int bits);
