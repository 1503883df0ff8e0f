#include "Classes/PlatformImageDecoding.h"

#include "Platform/UIKit/UIImage.h"
#include "Runtime/Textures/ImageDecoding.h"

namespace
{
template<typename Decoder>
bool DecodeWith(const uint8_t* data, size_t size, UIImageDecoded& outImage)
{
    Decoder decoder;
    decoder.SetMemorySource(data, size); // reads the header
    if (decoder.IsFailed() || decoder.GetWidth() <= 0 || decoder.GetHeight() <= 0)
        return false;
    const int width = decoder.GetWidth(), height = decoder.GetHeight();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    decoder.Decode(pixels.data(), width * 4, false, kTexFormatRGBA32);
    if (decoder.IsFailed())
        return false;
    outImage.width = width;
    outImage.height = height;
    outImage.rgba = std::move(pixels);
    return true;
}
}

bool DecodePlatformImage(const uint8_t* data, size_t size, UIImageDecoded& outImage)
{
    if (data == nullptr || size == 0)
        return false;
    return IsJpegData(data, size) ? DecodeWith<JpegDecoder>(data, size, outImage) : DecodeWith<PngDecoder>(data, size, outImage);
}

void InstallPlatformImageDecoder()
{
    SetUIImageDecoder(&DecodePlatformImage);
}
