// PNG and JPEG bytes into a Texture2D.
#include <cstring>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Rows from the bottom up: red question mark on white.
const char* const kErrorPicture[8] = {"WWWRRWWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW",
                                      "WWWWRRWW", "WRRWWRRW", "WRRWWRRW", "WWRRRRWW"};

// Keeps the existing storage when size and format already match and pixel data is present;
// otherwise reinitialises the texture, preserving whether it has mipmaps. The fill is skipped
// because the decoder is about to write the pixels.
bool PrepareTextureForImage(Texture2D& texture, TextureFormat format, int width, int height, ImageReference& destination)
{
    const uint32_t mipFlag = texture.HasMipMap() ? uint32_t(kTextureCreateMipChain) : 0u;
    if (texture.GetDataWidth() != width || texture.GetDataHeight() != height || texture.GetTextureFormat() != format ||
        texture.GetSharedData() == nullptr)
    {
        if (!texture.InitTexture(width, height, format, mipFlag | kTextureCreateNoFill, 1, -1))
            return false;
    }
    return texture.GetWritableImage(destination, 0, 0);
}

bool DecodeInto(Texture2D& texture, ImageDecoder& decoder, TextureFormat format)
{
    // Tested before the texture is touched, so bad image data found this early causes no
    // reallocation.
    if (decoder.IsFailed())
        return false;
    ImageReference destination;
    if (!PrepareTextureForImage(texture, format, decoder.GetWidth(), decoder.GetHeight(), destination))
        return false;
    decoder.Decode(destination.GetImageData(), destination.GetRowBytes(), true, format);
    // Decoding itself can fail part-way, after the texture has been resized and partly written;
    // the caller then replaces the contents with the error picture.
    return !decoder.IsFailed();
}
}

bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool, bool makeNoLongerReadable)
{
    texture.UnshareTextureData();
    bool decoded = false;
    if (data != nullptr && size != 0)
    {
        // Bytes that are no PNG fail in the PNG decoder's signature check.
        ImageBytesDecoder decoder(data, size);
        // JPEG has no alpha and goes into RGB24; everything else is decoded as ARGB32.
        if (decoder.Get() != nullptr)
            decoded = DecodeInto(texture, *decoder.Get(), decoder.IsJpeg() ? kTexFormatRGB24 : kTexFormatARGB32);
    }
    if (!decoded)
    {
        // The texture keeps pixels either way, but the caller learns the bytes
        // did not decode.
        if (!texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1))
            return false;
        ImageReference destination;
        if (texture.GetWritableImage(destination, 0, 0))
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    uint8_t* pixel = destination.GetRowPtr(y) + 3 * x;
                    const bool red = kErrorPicture[y][x] == 'R';
                    // Red is full in both colours; green and blue alone separate red from white.
                    pixel[0] = 255;
                    pixel[1] = red ? 0 : 255;
                    pixel[2] = red ? 0 : 255;
                }
    }
    // Comes last, after the final pixel write, and applies to the error picture as well.
    if (makeNoLongerReadable)
        texture.MarkNoLongerReadable();
    return decoded;
}

bool LoadImageIntoTextureAndApply(Texture2D& texture, const uint8_t* data, size_t size, bool compress,
                                  bool makeNoLongerReadable)
{
    const bool ok = LoadImageIntoTexture(texture, data, size, compress, makeNoLongerReadable);
    // The question mark is uploaded too.
    texture.ApplyRebuildingMipmaps();
    return ok;
}
