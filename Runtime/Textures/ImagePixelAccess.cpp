/*
 * Turns raw image bytes into colours on the CPU, choosing a path by format family. Formats that
 * IsRegionDecodedFormat accepts go through DecodeCompressedRegion, which decodes whole blocks into
 * a temporary RGBA32 buffer that DecodedRegion frees; uncompressed formats are unpacked in place
 * by the two UnpackPixel functions. Coordinates outside the image are clamped or wrapped by
 * Address for single reads and samples, while rectangle reads refuse them. The byte count is
 * compared with what the size and format need before an uncompressed pixel is touched.
 * GetImagePixel, SampleImageBilinear and GetImagePixels log what they refuse, and answer white for
 * a colour or false for a rectangle.
 */
#include "Runtime/Textures/ImagePixelAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/HalfConversion.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
const char* const kUnsupportedFormat =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of supported compressed formats.";
const char* const kShortData = "Texture data is smaller than its size and format need";
const ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);

inline uint16_t Word16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline float LoadFloat(const uint8_t* p, int i)
{
    // Copied rather than read through a float pointer, because nothing guarantees that p is
    // aligned for a float.
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
inline float LoadHalf(const uint8_t* p, int i) { return HalfToFloatExact(Word16(p + 2 * i)); }

inline uint8_t ToByte(float x)
{
    // NaN is the one value unequal to itself. It would pass through min and max unchanged, and
    // converting it to int is undefined, so it becomes 0 here.
    if (!(x == x))
        return 0;
    // Clamping comes before the conversion so that the result fits a byte; the added 0.5 rounds to
    // nearest. 0.5 gives 127.5 + 0.5 = 128, and 1.7 is cut to 1 and gives 255.
    return uint8_t(int(std::min(std::max(x, 0.0f), 1.0f) * 255.0f + 0.5f));
}

// Formats read through a decoded block region (ETC and ASTC).
bool IsRegionDecodedFormat(TextureFormat f) { return f == kTexFormatETC_RGB4 || (f >= kTexFormatETC2_RGB && f <= 59); }

int Address(int v, int size, bool clamp)
{
    if (v >= 0 && v < size)
        return v;
    // An empty axis has no valid index; leaving here keeps the remainder below from dividing by
    // zero.
    if (size < 1)
        return 0;
    if (clamp)
        return v < 0 ? 0 : size - 1;
    // The remainder takes the sign of v, so a negative one is moved up by one size. With size 4, v
    // = 5 gives 1, v = -1 gives -1 and then 3, and v = -4 gives 0.
    int r = v % size;
    return r < 0 ? r + size : r;
}

// Asks for the bytes of the whole image even when one pixel is wanted, so that a coordinate inside
// the image needs no check of its own afterwards.
bool HasUncompressedBytes(size_t dataSize, int width, int height, TextureFormat format)
{
    return size_t(CalculateImageSize(width, height, format)) <= dataSize;
}

bool IsFloatOrHalf(TextureFormat f) { return IsFloatTextureFormat(f) || IsHalfTextureFormat(f); }

void Store(ColorRGBAf& out, const uint8_t* rgba)
{
    out = ColorRGBA32ToColorRGBAf(ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]));
}
void Unpack(const uint8_t* pixel, TextureFormat format, ColorRGBAf& out) { UnpackPixelToColor(pixel, format, out); }

// Each refusal returns before the first write, so out is untouched when the answer is false.
bool GetImagePixelsT(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, int x, int y, int w, int h,
                     ColorRGBAf* out)
{
    if (w <= 0 || h <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // Summed in 64 bits because x + w can overflow an int, and a wrapped negative sum would pass
    // the bounds test.
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    if (x < 0 || y < 0 || right > width || bottom > height)
    {
        // The last applicable message of the four.
        if (bottom > height)
            ErrorStringFormat("Texture rectangle is out of bounds (%d + %d > %d)", y, h, height);
        else if (right > width)
            ErrorStringFormat("Texture rectangle is out of bounds (%d + %d > %d)", x, w, width);
        else if (y < 0)
            ErrorStringFormat("Texture rectangle is out of bounds (%d < 0)", y);
        else
            ErrorStringFormat("Texture rectangle is out of bounds (%d < 0)", x);
        return false;
    }
    // PVRTC can only be decoded as a whole image, so it is accepted just for a rectangle that
    // covers everything; a smaller one falls through to the list of accepted formats and is
    // refused there.
    const bool wholeImage = x == 0 && y == 0 && w == width && h == height;
    if (IsRegionDecodedFormat(format) || (IsPVRTCTextureFormat(format) && wholeImage))
    {
        DecodedRegion region;
        DecodeCompressedRegion(data, dataSize, width, height, format, x, y, w, h, region);
        // A null buffer is the only sign of failure that DecodeCompressedRegion gives; it logs
        // nothing itself.
        if (region.pixels == nullptr)
        {
            ErrorString(kUnsupportedFormat);
            return false;
        }
        // Pixel takes image coordinates and subtracts the region's start, which may lie left of or
        // above x and y because the region begins on a block edge.
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                Store(out[row * w + column], region.Pixel(x + column, y + row));
        return true;
    }
    // Narrower than what UnpackPixelToColor reads: BGR24, the 4444 formats and the one-, two- and
    // three-channel float formats are refused for rectangles, though single reads take them.
    static const TextureFormat kAccepted[] = {kTexFormatAlpha8, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32,
                                              kTexFormatRGB565, kTexFormatBGRA32, kTexFormatRGBAHalf, kTexFormatRGBAFloat};
    if (std::find(std::begin(kAccepted), std::end(kAccepted), format) == std::end(kAccepted))
    {
        ErrorString(kUnsupportedFormat);
        return false;
    }
    if (!HasUncompressedBytes(dataSize, width, height, format))
    {
        ErrorString(kShortData);
        return false;
    }
    const int bpp = GetTextureFormatBytesPerPixel(format);
    for (int row = 0; row < h; ++row)
    {
        // The row product is formed in size_t so that a large image does not overflow an int. With
        // width 4, three bytes a pixel, x = 1 and row 2, the offset is (2 x 4 + 1) x 3 = 27.
        const uint8_t* p = data + (size_t(y + row) * width + x) * bpp;
        for (int column = 0; column < w; ++column, p += bpp)
            Unpack(p, format, out[row * w + column]);
    }
    return true;
}
}

DecodedRegion::~DecodedRegion()
{
    if (pixels != nullptr)
        VELMO_FREE(kMemTempAlloc, pixels);
}

void UnpackPixelToColor32(const uint8_t* p, TextureFormat format, ColorRGBA32& out)
{
    switch (format)
    {
        case kTexFormatAlpha8: out = ColorRGBA32(255, 255, 255, p[0]); return;
        case kTexFormatARGB4444:
        {
            // Multiplying by 17 spreads four bits over eight, because 15 x 17 = 255: 0 stays 0 and
            // 8 becomes 136. Alpha is the top nibble here and the bottom one in RGBA4444.
            const uint32_t w = Word16(p);
            out = ColorRGBA32(uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17), uint8_t((w & 15) * 17), uint8_t((w >> 12) * 17));
            return;
        }
        case kTexFormatRGBA4444:
        {
            const uint32_t w = Word16(p);
            out = ColorRGBA32(uint8_t((w >> 12) * 17), uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17), uint8_t((w & 15) * 17));
            return;
        }
        case kTexFormatRGB24: out = ColorRGBA32(p[0], p[1], p[2], 255); return;
        case kTexFormatBGR24: out = ColorRGBA32(p[2], p[1], p[0], 255); return;
        case kTexFormatRGBA32: out = ColorRGBA32(p[0], p[1], p[2], p[3]); return;
        case kTexFormatARGB32: out = ColorRGBA32(p[1], p[2], p[3], p[0]); return;
        case kTexFormatBGRA32: out = ColorRGBA32(p[2], p[1], p[0], p[3]); return;
        case kTexFormatRGB565:
        {
            const uint32_t w = Word16(p);
            const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
            // The top bits of each field are repeated below it so that the full range is reached:
            // red 31 gives 248 | 7 = 255, where a shift alone would stop at 248.
            out = ColorRGBA32(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255);
            return;
        }
        default:
            break;
    }
    // Float formats are unpacked by the float function and then clamped to bytes. That function
    // sends only 8-bit formats back here, so the two never call each other in a loop.
    if (IsFloatOrHalf(format))
    {
        ColorRGBAf c;
        UnpackPixelToColor(p, format, c);
        out = ColorRGBA32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
        return;
    }
    ErrorString(kUnsupportedFormat);
}

void UnpackPixelToColor(const uint8_t* p, TextureFormat format, ColorRGBAf& out)
{
    switch (format)
    {
        case kTexFormatAlpha8:
        case kTexFormatRGB24:
        case kTexFormatBGR24:
        case kTexFormatRGBA32:
        case kTexFormatARGB32:
        case kTexFormatBGRA32:
        {
            ColorRGBA32 c;
            UnpackPixelToColor32(p, format, c);
            out = ColorRGBA32ToColorRGBAf(c);
            return;
        }
        case kTexFormatARGB4444:
        case kTexFormatRGBA4444:
        {
            const uint32_t w = Word16(p);
            // One fifteenth, the float counterpart of the factor 17: nibble 15 becomes 1.0. The
            // packed formats are scaled straight from their fields instead of passing through
            // bytes.
            const float k = 0.06666667f;
            if (format == kTexFormatARGB4444)
                out = ColorRGBAf(((w >> 8) & 15) * k, ((w >> 4) & 15) * k, (w & 15) * k, (w >> 12) * k);
            else
                out = ColorRGBAf((w >> 12) * k, ((w >> 8) & 15) * k, ((w >> 4) & 15) * k, (w & 15) * k);
            return;
        }
        case kTexFormatRGB565:
        {
            const uint32_t w = Word16(p);
            // The factors are 1/31 for the five-bit fields and 1/63 for the six-bit green, so a
            // full field gives about 1.0. The format has no alpha, so it reads as opaque.
            out = ColorRGBAf((w >> 11) * 0.032258064f, ((w >> 5) & 63) * 0.015873017f, (w & 31) * 0.032258064f, 1.0f);
            return;
        }
        case kTexFormatARGBFloat: out = ColorRGBAf(LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3), LoadFloat(p, 0)); return;
        // Channels that a format does not store read as 1, not 0, here and in the other float and
        // half cases.
        case kTexFormatRFloat: out = ColorRGBAf(LoadFloat(p, 0), 1.0f, 1.0f, 1.0f); return;
        case kTexFormatRGFloat: out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), 1.0f, 1.0f); return;
        case kTexFormatRGBFloat: out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), 1.0f); return;
        case kTexFormatRGBAFloat: out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3)); return;
        case kTexFormatRHalf: out = ColorRGBAf(LoadHalf(p, 0), 1.0f, 1.0f, 1.0f); return;
        case kTexFormatRGHalf: out = ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), 1.0f, 1.0f); return;
        case kTexFormatRGBAHalf: out = ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), LoadHalf(p, 2), LoadHalf(p, 3)); return;
        default:
            ErrorString(kUnsupportedFormat);
    }
}

// Does not check x and y: callers must have brought them inside the image.
ColorRGBAf ReadImagePixel(const ImageReference& image, int x, int y)
{
    // Set beforehand because UnpackPixelToColor leaves its output alone for a format it refuses;
    // null image data also ends up as white.
    ColorRGBAf color = kWhite;
    if (image.GetImageData() != nullptr)
        UnpackPixelToColor(image.GetRowPtr(y) + x * GetTextureFormatBytesPerPixel(image.GetFormat()), image.GetFormat(), color);
    return color;
}

void DecodeCompressedRegion(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, int x, int y,
                            int regionWidth, int regionHeight, DecodedRegion& out)
{
    // Drops an earlier result first, so one region object can be filled repeatedly without
    // leaking, and a failure below leaves it empty.
    if (out.pixels != nullptr)
        VELMO_FREE(kMemTempAlloc, out.pixels);
    out.pixels = nullptr;
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    if (IsPVRTCTextureFormat(format))
    {
        out.pixels = static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(width) * height * 4));
        out.rowWidth = width;
        out.alignment = 0;
        // Starting at 0 with the full width as row length lets Pixel take image coordinates for
        // the whole-image buffer too.
        out.startX = out.startY = 0;
        if (!DecompressNativeTextureFormat(format, width, height, 0, data, dataSize, width, height, out.pixels))
        {
            VELMO_FREE(kMemTempAlloc, out.pixels);
            out.pixels = nullptr;
        }
        return;
    }
    const int edge = IsASTCTextureFormat(format) ? GetASTCBlockEdge(format) : 4;
    const int blockBytes = IsASTCTextureFormat(format) ? 16 : GetBlockFormatBlockBytes(format);
    if (blockBytes == 0 || !HasSoftwareDecoder(format))
        return;
    // Widens the rectangle to whole blocks: the start is rounded down, the end up. With edge 4, x
    // = 3 and regionWidth = 2, x0 is 0 and w is (3 + 2 - 0 + 3) / 4 * 4 = 8, since pixels 3 and 4
    // lie in different blocks.
    const int x0 = x / edge * edge, y0 = y / edge * edge;
    const int w = (x + regionWidth - x0 + edge - 1) / edge * edge;
    const int h = (y + regionHeight - y0 + edge - 1) / edge * edge;
    // Block rows are whole blocks apart, whatever the image width.
    const size_t blocksPerRow = size_t((width + edge - 1) / edge);
    // Kept in a local until every block row has decoded, so out never holds a half-filled buffer.
    uint8_t* pixels = static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(w) * h * 4));
    for (int row = 0; row < h / edge; ++row)
    {
        // With width 10 and edge 4 a row holds 3 blocks, the last partly outside the image. A
        // region starting at (5, 5) then begins at block 1 x 3 + 1 = 4.
        const size_t offset = (size_t(y0 / edge + row) * blocksPerRow + size_t(x0 / edge)) * blockBytes;
        // Each block row is decoded as a small image of its own, w by edge pixels, because its
        // neighbour in memory is the rest of the image row and not the region's next row. The
        // offset test comes first, since dataSize - offset would wrap round to a huge count.
        const bool decoded = offset < dataSize &&
                             DecompressNativeTextureFormat(format, w, edge, 0, data + offset, dataSize - offset, w, edge,
                                                           pixels + size_t(row) * edge * w * 4);
        if (!decoded)
        {
            VELMO_FREE(kMemTempAlloc, pixels);
            return;
        }
    }
    out.pixels = pixels;
    out.rowWidth = w;
    out.alignment = edge;
    out.startX = x0;
    out.startY = y0;
}

ColorRGBAf GetImagePixel(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, bool clamp, int x, int y)
{
    // Addressed before anything is read, as neither the region decoder nor ReadImagePixel checks
    // coordinates.
    x = Address(x, width, clamp);
    y = Address(y, height, clamp);
    if (IsRegionDecodedFormat(format))
    {
        DecodedRegion region;
        DecodeCompressedRegion(data, dataSize, width, height, format, x, y, 1, 1, region);
        if (region.pixels == nullptr)
        {
            ErrorString(kUnsupportedFormat);
            return kWhite;
        }
        ColorRGBAf color;
        Store(color, region.Pixel(x, y));
        return color;
    }
    // ImageReference takes a mutable pointer; the view is only read from here, so dropping const
    // changes no data.
    ImageReference view(width, height, GetRowSize(width, format), format, const_cast<uint8_t*>(data));
    // PVRTC and other compressed formats without region decoding end here: their pixels have no
    // byte address of their own.
    if (IsCompressedTextureFormat(format) || view.GetImageData() == nullptr)
    {
        ErrorString(kUnsupportedFormat);
        return kWhite;
    }
    if (!HasUncompressedBytes(dataSize, width, height, format))
    {
        ErrorString(kShortData);
        return kWhite;
    }
    return ReadImagePixel(view, x, y);
}

ColorRGBAf SampleImageBilinear(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, bool clamp,
                               float u, float v)
{
    // There is no half-pixel shift: pixel i sits at u = i / width. With width 4, u = 0.375 gives
    // 1.5, an even mix of pixels 1 and 2.
    const float fxFull = u * float(width), fyFull = v * float(height);
    // Rounded down rather than towards zero, so the fraction stays positive left of the image:
    // -0.25 becomes pixel -1 with fraction 0.75.
    const float fx0 = std::floor(fxFull), fy0 = std::floor(fyFull);
    const float fx = fxFull - fx0, fy = fyFull - fy0;
    const int x0 = int(fx0), y0 = int(fy0);
    ColorRGBAf s00, s10, s01, s11;
    if (IsRegionDecodedFormat(format))
    {
        ColorRGBAf block[4];
        // Inside the image one 2 x 2 read replaces four separate decodes. A square that crosses an
        // edge cannot use it, because GetImagePixels refuses such rectangles, so its corners are
        // fetched one by one with addressing.
        if (x0 >= 0 && y0 >= 0 && x0 + 1 < width && y0 + 1 < height &&
            GetImagePixels(data, dataSize, width, height, format, x0, y0, 2, 2, block))
        {
            s00 = block[0];
            s10 = block[1];
            s01 = block[2];
            s11 = block[3];
        }
        else
        {
            s00 = GetImagePixel(data, dataSize, width, height, format, clamp, x0, y0);
            s10 = GetImagePixel(data, dataSize, width, height, format, clamp, x0 + 1, y0);
            s01 = GetImagePixel(data, dataSize, width, height, format, clamp, x0, y0 + 1);
            s11 = GetImagePixel(data, dataSize, width, height, format, clamp, x0 + 1, y0 + 1);
        }
    }
    else
    {
        ImageReference view(width, height, GetRowSize(width, format), format, const_cast<uint8_t*>(data));
        if (IsCompressedTextureFormat(format) || view.GetImageData() == nullptr)
        {
            ErrorString(kUnsupportedFormat);
            return kWhite;
        }
        if (!HasUncompressedBytes(dataSize, width, height, format))
        {
            ErrorString(kShortData);
            return kWhite;
        }
        // Each corner is addressed separately so that the neighbour can wrap. With width 4 and x0
        // = 3, the right neighbour is column 0 when repeating and column 3 when clamping.
        const int ax0 = Address(x0, width, clamp), ax1 = Address(x0 + 1, width, clamp);
        const int ay0 = Address(y0, height, clamp), ay1 = Address(y0 + 1, height, clamp);
        s00 = ReadImagePixel(view, ax0, ay0);
        s10 = ReadImagePixel(view, ax1, ay0);
        s01 = ReadImagePixel(view, ax0, ay1);
        s11 = ReadImagePixel(view, ax1, ay1);
    }
    // Blends along x in both rows, then along y. The four weights sum to 1, so an evenly coloured
    // area keeps its colour.
    return (s00 * (1.0f - fx) + s10 * fx) * (1.0f - fy) + (s01 * (1.0f - fx) + s11 * fx) * fy;
}

bool GetImagePixels(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, int x, int y, int blockWidth,
                    int blockHeight, ColorRGBAf* out)
{
    return GetImagePixelsT(data, dataSize, width, height, format, x, y, blockWidth, blockHeight, out);
}
