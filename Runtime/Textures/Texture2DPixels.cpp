// CPU pixel access of 2D textures and cube-map faces, and their PNG and JPEG
// encoding. Nothing here uploads: Texture2D::Apply does.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/ImagePixelAccess.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
// Formats first and then logs the finished text with the texture's instance ID; vsnprintf cuts
// anything beyond 511 characters, so a very long texture name shortens the message instead of
// overrunning the buffer.
void LogOnce(const Texture2D& texture, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMessageOnce(text, kLogModeError, texture.GetInstanceID());
}

// Images lie m_ImageSize bytes apart, and within an image the levels follow each other from the
// largest down. For 4x4 RGBA32 with a full chain of 64 + 16 + 4 = 84 bytes, level 2 of image 1
// starts at 84 + (64 + 16) = 164. Neither index is checked here.
size_t LevelOffset(const SharedTextureData& data, int image, int level)
{
    return size_t(image) * size_t(data.m_ImageSize) +
           size_t(CalculateImageMipMapSize(data.m_Width, data.m_Height, data.m_Format, level));
}

bool IsReadPixelsFormat(TextureFormat format, int renderer)
{
    switch (format)
    {
    case kTexFormatRGB24:
    case kTexFormatARGB32:
    case kTexFormatARGBFloat:
    case kTexFormatRGBAHalf:
    case kTexFormatRGBAFloat:
        return true;
    case kTexFormatAlpha8:
        return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererMetal;
    default:
        return false;
    }
}

// Compressed data is refused because it is stored in blocks and has no per-pixel image view for
// the encoders to read.
bool IsEncodableFormat(TextureFormat format)
{
    return !IsCompressedTextureFormat(format);
}
}

// A true result guarantees a non-null m_SharedData with non-zero dimensions, so GetPixelBilinear
// and GetPixels dereference it without a test of their own. On failure the message depends on the
// cause: a zero dimension, no storage although readable, or no storage and not readable.
bool Texture2D::CheckPixelAccess() const
{
    if (m_SharedData != nullptr && m_SharedData->m_Width != 0 && m_SharedData->m_Height != 0)
        return true;
    if (m_SharedData != nullptr)
        LogOnce(*this, "Texture '%s' is degenerate (dimensions %dx%d)", GetName(), m_SharedData->m_Width,
                m_SharedData->m_Height);
    else if (m_IsReadable)
        LogOnce(*this, "Texture '%s' has no data", GetName());
    else
        LogOnce(*this,
                "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the "
                "texture readable in the Texture Import Settings.",
                GetName());
    return false;
}

ColorRGBAf Texture2D::GetPixelBilinear(int image, float u, float v) const
{
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!CheckPixelAccess())
        return white;
    if (image < 0 || image >= m_SharedData->m_ImageCount)
    {
        ErrorStringObjectFormat(GetInstanceID(), "GetPixelBilinear called on an undefined image (valid values are 0 - %d",
                                m_SharedData->m_ImageCount - 1);
        return white;
    }
    const size_t offset = LevelOffset(*m_SharedData, image, 0);
    return SampleImageBilinear(m_SharedData->GetData() + offset, m_SharedData->GetDataSize() - offset,
                               m_SharedData->m_Width, m_SharedData->m_Height, m_SharedData->m_Format,
                               GetWrapMode() == 1, u, v);
}

bool Texture2D::GetPixels(int x, int y, int width, int height, int level, ColorRGBAf* out, int image) const
{
    // An empty rectangle succeeds before any check, so it neither logs nor touches out, even on a
    // texture without data.
    if (width == 0 || height == 0)
        return true;
    if (!CheckPixelAccess())
        return false;
    if (level < 0 || level >= m_MipCount)
    {
        ErrorStringObject("Invalid mip level", GetInstanceID());
        return false;
    }
    if (image < 0 || image >= m_SharedData->m_ImageCount)
    {
        ErrorStringObjectFormat(GetInstanceID(), "GetPixels called on an undefined image (valid values are 0 - %d",
                                m_SharedData->m_ImageCount - 1);
        return false;
    }
    const size_t offset = LevelOffset(*m_SharedData, image, level);
    // Level sizes halve by shifting and stop at 1: a 16x4 texture at level 3 is 2x1, since 4 >> 3
    // gives 0.
    return GetImagePixels(m_SharedData->GetData() + offset, m_SharedData->GetDataSize() - offset,
                          std::max(1, m_SharedData->m_Width >> level), std::max(1, m_SharedData->m_Height >> level),
                          m_SharedData->m_Format, x, y, width, height, out);
}

// Reads image 0 only, and capacity counts pixels, not bytes. Uncompressed levels are blitted into
// the caller's buffer; compressed ones go through a software decoder, either straight into the
// buffer or by way of a larger temporary image. The capacity and format checks come before the
// first write to out.
bool Texture2D::GetPixels32(int level, ColorRGBA32* out, int capacity) const
{
    if (m_SharedData == nullptr || m_SharedData->GetData() == nullptr)
        return false;
    const SharedTextureData& data = *m_SharedData;
    if (data.m_Width == 0 || data.m_Height == 0)
    {
        ErrorStringObjectFormat(GetInstanceID(), "GetPixels32 called on a degenerate image (dimensions %dx%d)",
                                data.m_Width, data.m_Height);
        return false;
    }
    const TextureFormat format = data.m_Format;
    if (!IsCompressedTextureFormat(format))
    {
        ImageReference source;
        if (!data.GetImageReference(source, 0, level))
            return false;
        const int w = source.GetWidth();
        const int h = source.GetHeight();
        if (capacity < w * h)
        {
            ErrorStringObjectFormat(GetInstanceID(),
                                    "GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d",
                                    capacity, w, h);
            return false;
        }
        ImageReference target(w, h, 4 * w, kTexFormatRGBA32, out);
        target.BlitImage(source, kBlitCopy);
        return true;
    }
    // Compressed levels never come out smaller than the format's minimum size m. With m = 4, level
    // 3 of a 16x16 texture is really 2x2 but is returned as 4x4, so capacity must be at least 16,
    // not 4.
    const int m = GetMinimumTextureSizeForFormat(format);
    const int w = std::max(data.m_Width >> level, m);
    const int h = std::max(data.m_Height >> level, m);
    if (capacity < w * h)
    {
        ErrorStringObjectFormat(GetInstanceID(),
                                "GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d",
                                capacity, w, h);
        return false;
    }
    if (!HasSoftwareDecoder(format))
    {
        // DXT, ATC, EAC and crunched data have no CPU decoder here.
        ErrorStringObjectFormat(GetInstanceID(), "GetPixels32 is not supported for the compressed format %d of '%s'",
                                format, GetName());
        return false;
    }
    const size_t offset = LevelOffset(data, 0, level);
    const uint8_t* source = data.GetData() + offset;
    const size_t available = data.GetDataSize() - offset;
    const int levelWidth = std::max(1, data.m_Width >> level);
    const int levelHeight = std::max(1, data.m_Height >> level);
    if (w % m == 0 && h % m == 0)
        return DecompressNativeTextureFormat(format, levelWidth, levelHeight, level, source, available, w, h,
                                             reinterpret_cast<uint8_t*>(out));
    // The decoder's output size is rounded up to a multiple of m: w = 10 with m = 4 gives (10 + 3)
    // / 4 * 4 = 12. Rows of 12 pixels written into a buffer of 10-pixel rows would run past its
    // end, hence the temporary image and the cropped copy.
    const int pw = (w + m - 1) / m * m;
    const int ph = (h + m - 1) / m * m;
    Image decoded(pw, ph, kTexFormatRGBA32);
    if (!DecompressNativeTextureFormat(format, levelWidth, levelHeight, level, source, available, pw, ph,
                                       decoded.GetImageData()))
        return false;
    ImageReference target(w, h, 4 * w, kTexFormatRGBA32, out);
    target.BlitImage(decoded.ClipImage(0, 0, w, h), kBlitCopy);
    return true;
}

void Texture2D::SetPixels32(int level, const ColorRGBA32* colors, int count)
{
    ImageReference target;
    if (!GetWritableImage(target, 0, level))
        return;
    // The count must match the level exactly, 32 colors for an 8x4 level; any other count leaves
    // the pixels unchanged without a message.
    if (count != target.GetWidth() * target.GetHeight())
        return;
    ImageReference source(target.GetWidth(), target.GetHeight(), 4 * target.GetWidth(), kTexFormatRGBA32,
                          const_cast<ColorRGBA32*>(colors));
    target.BlitImage(source, kBlitCopy);
}

void Texture2D::SetPixels32Block(int x, int y, int width, int height, const ColorRGBA32* colors, int level)
{
    if (width <= 0 || height <= 0)
        return;
    ImageReference target;
    if (!GetWritableImage(target, 0, level))
        return;
    // A block that sticks out is refused whole, not clipped as in ReadPixels: x = 6 with width 4
    // on an 8-wide level reaches 10, and nothing is written.
    if (x < 0 || y < 0 || x + width > target.GetWidth() || y + height > target.GetHeight())
        return;
    ImageReference source(width, height, 4 * width, kTexFormatRGBA32, const_cast<ColorRGBA32*>(colors));
    target.BlitImageAt(x, y, source);
}

void Texture2D::ReadPixels(int image, int x, int y, int width, int height, int destX, int destY, bool flip,
                           bool recalculateMipMaps)
{
    if (destX < 0 || destY < 0 || destX >= m_Width || destY >= m_Height)
    {
        ErrorStringObject("Trying to read pixels out of bounds", GetInstanceID());
        return;
    }
    if (width < 0 || height < 0)
    {
        ErrorStringObject("Negative read pixels rectangle width|height", GetInstanceID());
        return;
    }
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    // This only logs; the read still goes ahead.
    if (!device.IsInsideFrame() && device.GetActiveRenderColorSurface(0) == device.GetBackBufferColorSurface())
        ErrorStringObject("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.",
                          GetInstanceID());
    const int imageCount = GetImageCount();
    // GetImageCount answers 0 without storage, so this test also turns away a texture that has no
    // CPU data block.
    if (image < 0 || image >= imageCount)
    {
        ErrorStringObjectFormat(GetInstanceID(), "ReadPixels called on undefined image %d (valid values are 0 - %d", image,
                                imageCount - 1);
        return;
    }
    if (!IsReadPixelsFormat(GetTextureFormat(), device.GetRenderer()))
    {
        ErrorStringObject("Unsupported texture format for ReadPixels - needs to be ARGB32, RGB24, RGBAFloat or RGBAHalf",
                          GetInstanceID());
        return;
    }
    ImageReference target;
    if (!GetWritableImage(target, image, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
        return;
    }
    // Negative origins are cut before the far edges, so the later tests see the reduced size: x =
    // -3 with width 10 becomes width 7, and destX = 60 in a 64-wide texture then leaves 4.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    if (destX + width > m_Width)
        width = m_Width - destX;
    if (destY + height > m_Height)
        height = m_Height - destY;
    // Clipping can drive a size below zero, as x = -12 with width 10 gives -2, so this test must
    // follow all the cuts and precede the readback.
    if (width <= 0 || height <= 0)
        return; // nothing left after clipping
    device.ReadbackImage(target, x, y, width, height, destX, destY);
    if (flip)
    {
        // The clipped view shares target's pixels, so only the rectangle just written is turned
        // over and the rest of the image keeps its rows.
        ImageReference written = target.ClipImage(destX, destY, width, height);
        written.FlipImageY();
    }
    // The smaller levels are rebuilt last because they derive from level 0, which the flip may
    // just have changed.
    if (recalculateMipMaps && HasMipMap())
        RebuildMipMap();
}

namespace
{
// Encodes level 0 of image 0, so for a cube map only the first face. The quality reaches only the
// JPEG encoder, which is why EncodeToPNG can pass 0.
bool EncodeTexture(Texture2D& texture, dynamic_array<uint8_t>& output, bool png, int quality)
{
    if (!IsEncodableFormat(texture.GetTextureFormat()))
    {
        ErrorStringObject("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats",
                          texture.GetInstanceID());
        return false;
    }
    ImageReference image;
    if (!texture.GetWritableImage(image, 0, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", texture.GetInstanceID());
        return false;
    }
    const bool ok = png ? EncodeImagePNG(image, output) : EncodeImageJPG(image, output, quality);
    if (!ok)
        ErrorStringObjectFormat(texture.GetInstanceID(), "Failed to encode to %s", png ? "PNG" : "JPG");
    return ok;
}
}

bool Texture2D::EncodeToPNG(dynamic_array<uint8_t>& output)
{
    return EncodeTexture(*this, output, true, 0);
}

bool Texture2D::EncodeToJPG(dynamic_array<uint8_t>& output, int quality)
{
    return EncodeTexture(*this, output, false, quality);
}
