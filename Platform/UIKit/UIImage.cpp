/*
 * Loads pictures and writes PNG bytes through function pointers that are installed at run time.
 * Named pictures and files both end in ImageWithData, which checks the request, runs the decoder
 * and checks its answer before it builds an image. The two pointers are atomic, so they can be
 * replaced while other threads load pictures.
 */
#include "Platform/UIKit/UIImage.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/RegularFile.h"

namespace
{
std::atomic<UIImageDecoder> g_Decoder{nullptr};
std::atomic<UIImagePNGEncoder> g_Encoder{nullptr};
}

void SetUIImagePNGEncoder(UIImagePNGEncoder encoder)
{
    g_Encoder.store(encoder);
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image)
{
    std::vector<uint8_t> png;
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // replaces it.
    const UIImagePNGEncoder encoder = g_Encoder.load();
    UIImageDecoded pixels;
    pixels.width = image.PixelWidth();
    pixels.height = image.PixelHeight();
    pixels.rgba = image.RGBA();
    // A failing encoder may have written some bytes; they are dropped so that empty means failure.
    if (encoder == nullptr || !encoder(pixels, png))
        png.clear();
    return png;
}

void SetUIImageDecoder(UIImageDecoder decoder)
{
    g_Decoder.store(decoder);
}

UIImageDecoder GetUIImageDecoder()
{
    return g_Decoder.load();
}

size_t UIImageMaxBytesForDimension(int maxDimension)
{
    const size_t kContainerBytes = 1024 * 1024; // chunks, tables, metadata
    // Clamped before the conversion, since a negative int would become a huge size_t.
    const size_t side = size_t(std::clamp(maxDimension, 0, kUIImageMaxDimension));
    // A side of 1024 gives 4 MiB of pixels plus 1 MiB; a side of 8192 would give 257 MiB and is
    // cut to kUIImageMaxBytes.
    return std::min(kUIImageMaxBytes, side * side * 4 + kContainerBytes);
}

UIImageRef UIImage::ImageWithData(const uint8_t* data, size_t size, int maxDimension, std::string* outReason)
{
    std::string ignored;
    // From here on an empty reason means no failure so far, whether or not the caller asked for
    // the text.
    std::string& reason = outReason != nullptr ? *outReason : ignored;
    reason.clear();
    const UIImageDecoder decoder = g_Decoder.load();
    // A caller can lower the bound but not raise it.
    maxDimension = std::min(maxDimension, kUIImageMaxDimension);
    if (decoder == nullptr)
        reason = "not decoded: no picture decoder is installed";
    else if (data == nullptr || size == 0)
        reason = "empty";
    else if (size > kUIImageMaxBytes)
        reason = std::to_string(size) + " bytes, more than the " + std::to_string(kUIImageMaxBytes) + " of a picture";
    else if (maxDimension <= 0)
        reason = "a picture asked for with no side bound";
    if (!reason.empty())
        return nullptr;
    UIImageDecoded pixels;
    // The decoder's answer is checked as well, so an image made here has positive sides within the
    // bound and exactly width * height * 4 bytes.
    if (!decoder(data, size, maxDimension, pixels))
        reason = pixels.failure.empty() ? "no picture the decoder reads" : pixels.failure;
    else if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > maxDimension || pixels.height > maxDimension ||
             pixels.rgba.size() != size_t(pixels.width) * size_t(pixels.height) * 4)
        reason = "a picture the decoder answered wrongly: " + std::to_string(pixels.width) + " x " +
                 std::to_string(pixels.height) + " pixels in " + std::to_string(pixels.rgba.size()) +
                 " bytes under a bound of " + std::to_string(maxDimension) + " on a side";
    if (!reason.empty())
        return nullptr;
    pixels.failure.clear();
    return std::make_shared<const UIImage>(std::move(pixels));
}

UIImageRef UIImage::ImageWithContentsOfFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(path, kUIImageMaxBytes, bytes) != RegularFileRead::Read)
        return nullptr;
    return ImageWithData(bytes.data(), bytes.size());
}

UIImageRef UIImage::ImageNamed(const std::string& name)
{
    const NSBundle& bundle = NSBundle::MainBundle();
    const size_t dot = name.rfind('.');
    // A dot counts as an extension only after the first character and after the last slash:
    // "button.png" splits into "button" and "png", while "set.v2/button" has no extension and
    // tries the types below.
    if (dot != std::string::npos && dot > 0 && name.find('/', dot) == std::string::npos)
        return ImageWithContentsOfFile(bundle.PathForResource(name.substr(0, dot), name.substr(dot + 1)));
    for (const char* type : {"png", "jpg"})
        if (UIImageRef image = ImageWithContentsOfFile(bundle.PathForResource(name, type)))
            return image;
    return nullptr;
}
