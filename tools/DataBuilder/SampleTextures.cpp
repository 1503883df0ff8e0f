/*
 * Fills textures from fixed pixel rules, so building one again gives the same pixels. Most
 * builders allocate the texture, compute a row-by-row buffer, set it as level 0 and, where a mip
 * chain was asked for, rebuild the smaller levels from it; the cube map writes its faces directly.
 * BuildSampleTexture picks a builder from kSampleTextures by index and names the result.
 * MoveSampleTextureToStream comes after that, since it copies the finished bytes out of the
 * texture.
 */
#include "tools/DataBuilder/SampleTextures.h"

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

void BuildCheckerTexture(Texture2D& texture)
{
    const int size = 64;
    texture.InitTexture(size, size, kTexFormatRGBA32, kTextureCreateMipChain);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    // Dividing by 8 gives the cell: pixel (9, 3) is in cell (1, 0), whose odd sum makes it light.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[size_t(y) * size + x] =
                ((x / 8 + y / 8) & 1) != 0 ? ColorRGBA32(240, 200, 220, 255) : ColorRGBA32(60, 30, 90, 255);
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
    // The smaller levels are derived from level 0, so this has to follow SetPixels32.
    texture.RebuildMipMap();
}

void BuildFrameTexture(Texture2D& texture)
{
    const int size = 32, border = 8;
    texture.InitTexture(size, size, kTexFormatRGBA32, 0);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // True for columns and rows 0 to 7 and 24 to 31, which leaves a centre of 16 x 16.
            const bool edge = x < border || y < border || x >= size - border || y >= size - border;
            // A thin light line inside the ring shows where the slices meet.
            const bool line = x == border - 2 || y == border - 2 || x == size - border + 1 || y == size - border + 1;
            // The line lies on columns and rows 6 and 25, with one dark pixel between it and the
            // centre. It is not cut off at the corners: pixel (6, 0) is light too, so the lines
            // run out to the texture's edge.
            pixels[size_t(y) * size + x] = !edge ? ColorRGBA32(250, 235, 200, 255)
                                           : line ? ColorRGBA32(250, 210, 120, 255)
                                                  : ColorRGBA32(150, 60, 110, 255);
        }
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
}

void BuildSoftDotSheetTexture(Texture2D& texture)
{
    const int size = 64, tile = 32;
    // One soft dot per tile, smaller and cooler from tile to tile.
    const float radii[4] = {0.95f, 0.8f, 0.65f, 0.5f};
    const ColorRGBA32 tints[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 220, 240, 255),
                                  ColorRGBA32(235, 200, 255, 255), ColorRGBA32(210, 190, 255, 255)};
    texture.InitTexture(size, size, kTexFormatRGBA32, 0);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Tiles run left to right from the top row (texture rows go up).
            const int index = (x / tile) + 2 * (1 - y / tile);
            // Half a pixel is added to measure from pixel centres: column 0 gives -0.96875 and
            // column 31 gives 0.96875, so the dot is symmetric in its tile.
            const float dx = ((x % tile) + 0.5f) / (tile * 0.5f) - 1.0f;
            const float dy = ((y % tile) + 0.5f) / (tile * 0.5f) - 1.0f;
            // Squared distance over squared radius needs no root and is exactly 1 on the dot's
            // circle.
            const float d = (dx * dx + dy * dy) / (radii[index] * radii[index]);
            // Without the cut at 1 the square would grow again outside the circle and light up the
            // tile's corners.
            const float falloff = d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d);
            ColorRGBA32 c = tints[index];
            // Adding 0.5 rounds to the nearest step; the largest result, 255.5, still truncates to
            // 255.
            c.a = uint8_t(falloff * 255.0f + 0.5f);
            pixels[size_t(y) * size + x] = c;
        }
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
}

void BuildSoftSpotTexture(Texture2D& texture)
{
    const int size = 64;
    texture.InitTexture(size, size, kTexFormatRGBA32, kTextureCreateMipChain);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (x + 0.5f) / (size * 0.5f) - 1.0f;
            const float dy = (y + 0.5f) / (size * 0.5f) - 1.0f;
            // The four middle texels lie 1/64 off the centre on both axes, so d is about 0.0005
            // there and alpha still rounds to 255.
            const float d = dx * dx + dy * dy;
            const float falloff = d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d);
            // The colour stays white where alpha is 0, so filtering across the edge brings in no
            // dark fringe.
            pixels[size_t(y) * size + x] = ColorRGBA32(255, 255, 255, uint8_t(falloff * 255.0f + 0.5f));
        }
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
    texture.RebuildMipMap();
}

bool BuildBuiltinTexture(const char* name, Object* object)
{
    Texture2D* texture = ObjectCast<Texture2D>(object);
    if (texture == nullptr || std::strcmp(name, "Soft.psd") != 0)
        return false;
    BuildSoftSpotTexture(*texture);
    return true;
}

void BuildGradientTexture(Texture2D& texture)
{
    const int width = 100;
    const int height = 60;
    texture.InitTexture(width, height, kTexFormatRGBA32, 0);
    std::vector<ColorRGBA32> pixels(size_t(width) * height);
    // Dividing by the last index rather than the size lets the final column and row reach 255: x =
    // 99 gives 255, x = 50 gives 128.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = ColorRGBA32(uint8_t(x * 255 / (width - 1)), uint8_t(y * 255 / (height - 1)), 128, 255);
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
}

void BuildCubemapTexture(Texture2D& cubemap)
{
    const int size = 16;
    cubemap.InitTexture(size, size, kTexFormatRGBA32, kTextureCreateMipChain, 6);
    static const ColorRGBA32 kFaces[6] = {{255, 0, 0, 255},   {0, 255, 255, 255}, {0, 255, 0, 255},
                                          {255, 0, 255, 255}, {0, 0, 255, 255},   {255, 255, 0, 255}};
    for (int face = 0; face < 6; ++face)
    {
        uint8_t* pixels = cubemap.GetWritableImageData(face);
        // Only the top level's 256 texels of a face are written, and RebuildMipMap makes the rest.
        // A face without image data is passed over.
        for (int p = 0; pixels != nullptr && p < size * size; ++p)
            std::memcpy(pixels + size_t(p) * 4, &kFaces[face], 4);
    }
    cubemap.RebuildMipMap();
}

void BuildStreamedTexture(Texture2D& texture)
{
    const int size = 32;
    texture.InitTexture(size, size, kTexFormatRGBA32, kTextureCreateMipChain);
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    // Pixels with the same x + y share a colour, which makes the stripes diagonal: sums 0 to 3 are
    // blue, 4 to 7 orange, and so on.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[size_t(y) * size + x] =
                ((x + y) / 4 % 2) != 0 ? ColorRGBA32(250, 170, 40, 255) : ColorRGBA32(20, 120, 160, 255);
    texture.SetPixels32(0, pixels.data(), int(pixels.size()));
    texture.RebuildMipMap();
}

const char kSampleStreamFile[] = "sharedassets0.assets.resS";

// The position in this table is the index BuildSampleTexture takes. A caller makes the object with
// classID first, as the builders only fill an existing one.
const SampleTexture kSampleTextures[] = {
    {"Checker", kClassTexture2D, &BuildCheckerTexture, false},
    {"Gradient", kClassTexture2D, &BuildGradientTexture, false},
    {"Sky", kClassCubemap, &BuildCubemapTexture, false},
    {"Stripes", kClassTexture2D, &BuildStreamedTexture, true},
};
const size_t kSampleTextureCount = sizeof(kSampleTextures) / sizeof(kSampleTextures[0]);

bool BuildSampleTexture(Object* object, size_t index)
{
    Texture2D* texture = ObjectCast<Texture2D>(object);
    if (texture == nullptr || index >= kSampleTextureCount)
        return false;
    kSampleTextures[index].build(*texture);
    texture->SetName(kSampleTextures[index].name);
    return true;
}

bool MoveSampleTextureToStream(Object* object, core_string& streamBytes)
{
    Texture2D* texture = ObjectCast<Texture2D>(object);
    const SharedTextureData* data = texture != nullptr ? texture->GetSharedData() : nullptr;
    if (data == nullptr || data->GetData() == nullptr)
        return false;
    // Rounds the length up to a multiple of 16 with zero bytes: 20 becomes 32, and 32 stays 32.
    // The offset below has to be read after this and before the append.
    streamBytes.resize((streamBytes.size() + 15) & ~size_t(15), '\0');
    StreamingInfo stream;
    stream.path = kSampleStreamFile;
    stream.offset = uint32_t(streamBytes.size());
    // Covers all images of the texture, not just the first.
    stream.size = uint32_t(size_t(data->m_ImageSize) * size_t(data->m_ImageCount));
    // The copy has to come before MovePixelsToStream, because data points at the texture's own
    // pixels.
    streamBytes.append(reinterpret_cast<const char*>(data->GetData()), stream.size);
    texture->MovePixelsToStream(stream);
    return true;
}
