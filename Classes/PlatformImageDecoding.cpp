/*
 * Converts between PNG or JPEG bytes and the RGBA8 images of the UIKit layer, using the engine's
 * own codecs. Decoding reads the header first, then allocates and fills the pixels. Encoding flips
 * the rows into a temporary buffer before compressing. Both functions are reached through the
 * hooks set at the end and share no state.
 */
#include "Classes/PlatformImageDecoding.h"

#include "Platform/UIKit/UIImage.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"

#include <algorithm>
#include <string>
#include <vector>

bool DecodePlatformImage(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    if (data == nullptr || size == 0)
        return false;
    // The header is checked before the pixels are allocated.
    ImageBytesDecoder bytes(data, size, std::min(maxDimension, kUIImageMaxDimension));
    ImageDecoder* decoder = bytes.Get();
    if (decoder == nullptr)
    {
        outImage.failure = bytes.GetFailureReason();
        return false;
    }
    const int width = decoder->GetWidth(), height = decoder->GetHeight();
    // Widening each factor first keeps the product out of int range: 30000 x 30000 x 4 is 3.6
    // billion.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    decoder->Decode(pixels.data(), width * 4, false, kTexFormatRGBA32);
    if (decoder->IsFailed())
    {
        outImage.failure = decoder->GetFailureReason();
        return false;
    }
    // Size and pixels are set only after success, so a failed decode changes nothing but the
    // failure reason.
    outImage.width = width;
    outImage.height = height;
    outImage.rgba = std::move(pixels);
    return true;
}

bool EncodePlatformImagePNG(const UIImageDecoded& image, std::vector<uint8_t>& outPNG)
{
    // The copy below trusts this size: a 2 x 3 image must hold exactly 24 bytes.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return false;
    // The encoder writes the last row first: hand it the rows bottom up.
    std::vector<uint8_t> bottomUp(image.rgba.size());
    const size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.rgba.data() + size_t(y) * row, row, bottomUp.data() + size_t(image.height - 1 - y) * row);
    ImageReference reference(image.width, image.height, int(row), kTexFormatRGBA32, bottomUp.data());
    dynamic_array<uint8_t> png;
    if (!EncodeImagePNG(reference, png))
        return false;
    outPNG.assign(png.begin(), png.end());
    return true;
}

void InstallPlatformImageDecoder()
{
    SetUIImageDecoder(&DecodePlatformImage);
    SetUIImagePNGEncoder(&EncodePlatformImagePNG);
}
