#include "tools/DataBuilder/PluginBundleFiles.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
struct Rgba
{
    uint8_t r, g, b, a;
};

const Rgba kClear = {0, 0, 0, 0};
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kTeal = {38, 150, 170, 255};
const Rgba kCream = {246, 242, 228, 255};
const Rgba kOrange = {245, 140, 40, 255};
const Rgba kSlate = {58, 73, 80, 255};

bool WriteBytes(const std::filesystem::path& path, const void* bytes, size_t size, core_string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    out.close();
    if (!out)
    {
        error = FormatString("cannot write %s", path.string().c_str());
        return false;
    }
    return true;
}

bool WritePicture(const std::filesystem::path& path, int width, int height, const std::function<Rgba(int, int)>& paint,
                  core_string& error)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Rgba c = paint(x, y);
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    const ImageReference image(width, height, width * 4, kTexFormatRGBA32, pixels.data());
    dynamic_array<uint8_t> png;
    if (!EncodeImagePNG(image, png))
    {
        error = FormatString("cannot encode %s", path.string().c_str());
        return false;
    }
    return WriteBytes(path, png.data(), png.size(), error);
}

// Distance of the pixel centre (x, y) from (cx, cy).
float Distance(int x, int y, float cx, float cy)
{
    return std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
}

bool WritePictures(const std::filesystem::path& bundle, core_string& error)
{
    const auto solid = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    // The close mark: a white disc with a slate cross.
    const auto close = [](int x, int y) {
        if (Distance(x, y, 12, 12) > 11.5f)
            return kClear;
        const bool cross = x >= 6 && x < 18 && (std::abs(x - y) <= 1 || std::abs(x + y - 23) <= 1);
        return cross ? kSlate : kWhite;
    };
    // A white arrow pointing right: a shaft and a head.
    const auto arrow = [](int x, int y) {
        const bool shaft = x >= 3 && x < 14 && y >= 8 && y < 12;
        const bool head = x >= 12 && x < 21 && std::abs(y - 10) <= 20 - x;
        return shaft || head ? kWhite : kClear;
    };
    // A pill with a light band along its middle.
    const auto parents = [](int x, int y) {
        const float cx = x < 15 ? 15.0f : x >= 75 ? 75.0f : float(x) + 0.5f;
        if (Distance(x, y, cx, 15) > 15.0f)
            return kClear;
        return y >= 13 && y < 17 && x >= 12 && x < 78 ? kCream : kOrange;
    };
    return WritePicture(bundle / "header_tile.png", 8, 44, solid(kTeal), error) &&
           WritePicture(bundle / "main_tile.png", 8, 8, solid(kCream), error) &&
           WritePicture(bundle / "footer_tile.png", 8, 12, solid(kTeal), error) &&
           WritePicture(bundle / "close_button_parental.png", 24, 24, close, error) &&
           WritePicture(bundle / "arrow.png", 24, 20, arrow, error) &&
           WritePicture(bundle / "for_parents_button.png", 90, 30, parents, error);
}

// Every text the gate looks up, in English (the keys are the English texts).
bool WriteStringTable(const std::filesystem::path& bundle, core_string& error)
{
    const char* const keys[] = {
        "Hi there!",
        "Please enter your\\nyear of birth to continue.",
        "year of birth",
        "Year",
        "YYYY",
        "This information is not stored and is only used for age verification.",
    };
    std::string table;
    for (const char* key : keys)
        table += std::string("\"") + key + "\" = \"" + key + "\";\n";
    const std::filesystem::path path = bundle / "en.lproj" / "ParentalLock.strings";
    std::error_code failure;
    std::filesystem::create_directories(path.parent_path(), failure);
    return WriteBytes(path, table.data(), table.size(), error);
}

bool CopyFont(const std::filesystem::path& from, const std::filesystem::path& to, core_string& error)
{
    std::error_code failure;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failure);
    if (failure)
    {
        error = FormatString("cannot copy %s to %s: %s", from.string().c_str(), to.string().c_str(), failure.message().c_str());
        return false;
    }
    return true;
}
}

bool WriteSamplePromoPicture(const char* dataFolder, core_string& error)
{
    const std::filesystem::path raw = std::filesystem::path(dataFolder) / "Raw";
    std::error_code failure;
    std::filesystem::create_directories(raw, failure);
    // A teal banner, lighter to the right, with a cream stripe.
    const auto banner = [](int x, int y) {
        if (y >= 20 && y < 28 && x >= 10 && x < 86)
            return kCream;
        const uint8_t lift = uint8_t(x * 60 / 96);
        return Rgba{uint8_t(kTeal.r + lift), uint8_t(kTeal.g + lift), uint8_t(kTeal.b + lift), 255};
    };
    return WritePicture(raw / "SamplePromo.png", 96, 48, banner, error);
}

bool WritePluginBundle(const char* dataFolder, const char* fontFolder, core_string& error)
{
    const std::filesystem::path bundle = std::filesystem::path(dataFolder).parent_path() / "KavoGrowTool.bundle";
    std::error_code failure;
    std::filesystem::create_directories(bundle, failure);
    if (failure)
    {
        error = FormatString("cannot create %s", bundle.string().c_str());
        return false;
    }
    const std::filesystem::path fonts = fontFolder;
    return WritePictures(bundle, error) && WriteStringTable(bundle, error) &&
           CopyFont(fonts / "DejaVuSans-Bold.ttf", bundle / "VAGRoundedStd-Black.otf", error) &&
           CopyFont(fonts / "DejaVuSans.ttf", bundle / "VAGRoundedStd-Light.otf", error);
}
