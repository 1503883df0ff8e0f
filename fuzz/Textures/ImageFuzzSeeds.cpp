// Writes the seed corpus of the image decoding fuzzer with the engine's own
// encoders: PNGs of every colour type the encoder picks, JPEGs at two
// qualities, each small and with a gradient so every row differs.
//   ImageFuzzSeeds <folder>
#include <cstdio>
#include <string>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"

namespace
{
bool Save(const std::string& path, const dynamic_array<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

void FillGradient(Image& image)
{
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        for (int i = 0; i < image.GetRowBytes(); ++i)
            row[i] = uint8_t(i * 7 + y * 29);
    }
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    const struct
    {
        const char* name;
        TextureFormat format;
    } kPngFormats[] = {{"rgba", kTexFormatRGBA32}, {"rgb", kTexFormatRGB24}, {"alpha", kTexFormatAlpha8}, {"rgb565", kTexFormatRGB565}};
    for (const auto& png : kPngFormats)
    {
        Image image(9, 5, png.format);
        FillGradient(image);
        dynamic_array<uint8_t> bytes;
        if (!EncodeImagePNG(image, bytes) || !Save(folder + "/" + png.name + ".png", bytes))
            return 1;
        ++written;
    }
    for (int quality : {20, 90})
    {
        Image image(17, 11, kTexFormatRGB24);
        FillGradient(image);
        dynamic_array<uint8_t> bytes;
        if (!EncodeImageJPG(image, bytes, quality) || !Save(folder + "/q" + std::to_string(quality) + ".jpg", bytes))
            return 1;
        ++written;
    }
    std::printf("%d seeds written\n", written);
    return 0;
}
