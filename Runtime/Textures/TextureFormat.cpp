/*
 * Answers size and classification questions about formats from tables and number ranges, without
 * any mutable state. Image sizes go through CalculateImageSize, which the mip-chain functions call
 * once per level and add up. Adding a format means updating the table, the range tests and the
 * size switch together, as each lists the numbers independently.
 */
#include "Runtime/Textures/TextureFormat.h"

#include <algorithm>

namespace
{
// Entries from 30 on are not written out and are therefore zero. Zero means that the format has no
// whole-byte pixel size, as with block-compressed data.
const uint8_t kBytesPerPixel[62] = {
    0, 1, 2, 3, 4, 4, 16, 2, 3, 2, // 0-9
    0, 0, 0, 2, 4, 2, 4, 8, 4, 8, // 10-19
    16, 2, 0, 12, 0, 0, 0, 0, 0, 0, // 20-29
};

inline bool InRange(TextureFormat f, int lo, int hi) { return f >= lo && f <= hi; }

int CeilDiv(int value, int n) { return (value + n - 1) / n; }
}

int GetTextureFormatBytesPerPixel(TextureFormat format)
{
    if (format >= 0 && format < 62)
        return kBytesPerPixel[format];
    return format == kTexFormatABGR32Internal ? 4 : 0;
}

int GetRowSize(int width, TextureFormat format) { return width * GetTextureFormatBytesPerPixel(format); }

int GetTexturePixelPadding(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0 : GetTextureFormatBytesPerPixel(format);
}

// Narrower than the pixel size table: 23 has a size of 12 bytes there but is not accepted here.
bool IsValidTextureFormat(TextureFormat f) { return InRange(f, 1, 22) || InRange(f, 30, 36) || InRange(f, 41, 61); }

bool IsCompressedTextureFormat(TextureFormat f)
{
    return InRange(f, 10, 12) || InRange(f, 28, 36) || InRange(f, 41, 59);
}

bool HasAlphaTextureFormat(TextureFormat f)
{
    switch (f)
    {
        case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12: case 13: case 14:
        case 17: case 20: case 31: case 33: case 36: case 46: case 47:
            return true;
        default:
            return InRange(f, 54, 59);
    }
}

bool IsHalfTextureFormat(TextureFormat f) { return InRange(f, 15, 17); }
bool IsFloatTextureFormat(TextureFormat f) { return f == 6 || f == 18 || f == 19 || f == 20 || f == 23; }
bool IsASTCTextureFormat(TextureFormat f) { return InRange(f, 48, 59); }
bool IsPVRTCTextureFormat(TextureFormat f) { return InRange(f, 30, 33); }

// Covers only the formats with 4x4 blocks handled here; ASTC and PVRTC get 1, and the ASTC edge
// comes from GetASTCBlockEdge.
int GetTextureFormatBlockSize(TextureFormat f)
{
    return InRange(f, 10, 12) || InRange(f, 34, 36) || InRange(f, 41, 47) ? 4 : 1;
}

int GetMinimumTextureSizeForFormat(TextureFormat f)
{
    if (f == 30 || f == 31)
        return 16;
    if (f == 32 || f == 33)
        return 8;
    return GetTextureFormatBlockSize(f);
}

int GetASTCBlockEdge(TextureFormat f)
{
    static const int kEdges[6] = {4, 5, 6, 8, 10, 12};
    if (!IsASTCTextureFormat(f))
        return 0;
    // RGB and RGBA variants are six numbers apart, so the remainder drops the difference: 50 and
    // 56 both give edge 6.
    return kEdges[(f - 48) % 6];
}

int GetBlockFormatBlockBytes(TextureFormat f)
{
    switch (f)
    {
        case 10: case 34: case 35: case 41: case 42: case 45: case 46:
            return 8;
        case 11: case 12: case 36: case 43: case 44: case 47:
            return 16;
        default:
            return 0;
    }
}

const char* GetCompressedTextureFamilyName(TextureFormat f)
{
    if (InRange(f, 10, 12)) return "DXT";
    if (InRange(f, 30, 33)) return "PVRTC";
    if (f == 34) return "ETC";
    if (InRange(f, 35, 36)) return "ATC";
    if (InRange(f, 41, 44)) return "EAC";
    if (InRange(f, 45, 47)) return "ETC2";
    if (InRange(f, 48, 59)) return "ASTC";
    if (InRange(f, 28, 29)) return "Crunch";
    return nullptr;
}

// DXT, ATC and ASTC round up to whole blocks, while PVRTC, ETC and EAC count bits with a minimum
// extent per axis. Empty images are 0 bytes.
int CalculateImageSize(int w, int h, TextureFormat f)
{
    if (w <= 0 || h <= 0)
        return 0;
    switch (f)
    {
        case 10: case 35:
            return CeilDiv(w, 4) * CeilDiv(h, 4) * 8;
        case 11: case 12: case 36:
            return CeilDiv(w, 4) * CeilDiv(h, 4) * 16;
        case 30: case 31:
            // Two bits per pixel, never below 16x8 texels: an 8x8 level takes 8 * 32 / 8 = 32
            // bytes.
            return (std::max(h, 8) * (w < 16 ? 32 : 2 * w) + 7) / 8;
        case 32: case 33:
            return (std::max(h, 8) * (w < 8 ? 32 : 4 * w) + 7) / 8;
        case 34: case 41: case 42: case 45: case 46:
            // Four bits per pixel, never below 4x4 texels, so a 2x2 level still takes one 8-byte
            // block.
            return (std::max(h, 4) * (w < 4 ? 16 : 4 * w) + 7) / 8;
        case 43: case 44: case 47:
            return (std::max(h, 4) * (w < 4 ? 32 : 8 * w) + 7) / 8;
        case 21:
            return w * h * 2;
        default:
            break;
    }
    if (int edge = GetASTCBlockEdge(f))
        return CeilDiv(w, edge) * CeilDiv(h, edge) * 16;
    // Formats without a pixel size, such as 22, 28 and 60, end up as 0 bytes here.
    return h * w * GetTextureFormatBytesPerPixel(f);
}

// The largest axis decides, halving with rounding down until it reaches 1: 8x4x2 has 4 levels, and
// 5x1x1 has 3 (5, 2, 1).
int CalculateMipMapCount(int width, int height, int depth)
{
    int size = std::max(width, std::max(height, depth));
    int levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}

namespace
{
template<int (*LevelSize)(int, int, TextureFormat)>
int SumMipLevels(int width, int height, TextureFormat format, int levels)
{
    if (width <= 0 || height <= 0 || levels <= 0)
        return 0;
    int total = 0;
    // An axis that reaches 1 stays there while the other keeps shrinking. An 8x2 RGBA32 chain of 4
    // levels is 64 + 16 + 8 + 4 = 92 bytes.
    for (int i = 0; i < levels; ++i)
        total += LevelSize(std::max(1, width >> i), std::max(1, height >> i), format);
    return total;
}
}

int CalculateImageMipMapSize(int width, int height, TextureFormat format, int levels)
{
    return SumMipLevels<CalculateImageSize>(width, height, format, levels);
}

int CalculateImageSizeWithMips(int width, int height, TextureFormat format)
{
    return CalculateImageMipMapSize(width, height, format, CalculateMipMapCount(width, height, 1));
}

int GetRenderTextureFormatBytesPerPixel(RenderTextureFormat format)
{
    static const uint8_t kBytes[kRTFormatCount] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4};
    return format >= 0 && format < kRTFormatCount ? kBytes[format] : 0;
}

bool IsDepthRTFormat(RenderTextureFormat f) { return f == 1 || f == 3; }

int GetDepthBufferFormatBytesPerPixel(DepthBufferFormat f)
{
    // 24-bit depth occupies 4 bytes per pixel, not 3.
    static const uint8_t kBytes[3] = {0, 2, 4};
    return f >= 0 && f <= 2 ? kBytes[f] : 0;
}

DepthBufferFormat DepthBufferFormatFromBits(int bits)
{
    // Rounds up to the next available depth and caps at 24: 1 to 16 bits give 16, while 17, 24 and
    // 32 give 24.
    if (bits <= 0)
        return kDepthFormatNone;
    return bits <= 16 ? kDepthFormat16 : kDepthFormat24;
}
