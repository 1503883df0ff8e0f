// libFuzzer target: any bytes decoded as the image loader picks the decoder
// (0xFF first: JPEG, else PNG), into every target format the decoder takes,
// flipped or not as the last byte says. A failed decode is expected; a
// crash, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Textures/ImageDecoding.h"

namespace
{
// Larger images are declared sizes a damaged header can name at no cost;
// decoding them would only measure memory bandwidth.
const int64_t kMaxPixels = int64_t(1) << 22;

template<class Decoder>
void DecodeAs(const uint8_t* data, size_t size, TextureFormat format, int bytesPerPixel, bool flip)
{
    Decoder decoder;
    decoder.SetMemorySource(data, size);
    const int64_t pixels = int64_t(decoder.GetWidth()) * decoder.GetHeight();
    if (decoder.IsFailed() || pixels <= 0 || pixels > kMaxPixels)
        return;
    static std::vector<uint8_t> buffer;
    buffer.resize(size_t(pixels) * size_t(bytesPerPixel));
    decoder.Decode(buffer.data(), decoder.GetWidth() * bytesPerPixel, flip, format);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[size - 1];
    const bool flip = (choice & 1) != 0;
    if (IsJpegData(data, size))
    {
        const TextureFormat formats[] = {kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32, kTexFormatBGR24, kTexFormatBGRA32};
        const TextureFormat format = formats[(choice >> 1) % 5];
        DecodeAs<JpegDecoder>(data, size, format, format == kTexFormatRGB24 || format == kTexFormatBGR24 ? 3 : 4, flip);
    }
    else
    {
        const TextureFormat formats[] = {kTexFormatARGB32, kTexFormatRGBA32, kTexFormatBGRA32};
        DecodeAs<PngDecoder>(data, size, formats[(choice >> 1) % 3], 4, flip);
    }
    return 0;
}
