#pragma once
// The app bundle of the plug-in's tests with the plug-in's resource bundle,
// made once per process (the plug-in looks for its bundle once) and made the
// main bundle before the plug-in first looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/NSBundle.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"

inline std::vector<uint8_t> PngOfSize(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    ImageReference image(width, height, width * 4, kTexFormatRGBA32, pixels.data());
    dynamic_array<uint8_t> png;
    EXPECT_TRUE(EncodeImagePNG(image, png));
    return std::vector<uint8_t>(png.begin(), png.end());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pictures: "for_parents_button" 6 x 3 and "arrow" 2 x 2 in the plug-in's
// bundle, the app's own "arrow" 4 x 4, "close_button_parental" 12 x 10, and a
// truncated "header_tile". Fonts: "VAGRoundedStd-Black.otf" (DejaVu Sans
// Bold); "VAGRoundedStd-Light.otf" is missing.
inline const std::filesystem::path& AppBundleWithPluginBundle()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path app = std::filesystem::temp_directory_path() / ("KavoGrowToolApp." + std::to_string(getpid()));
        std::filesystem::remove_all(app);
        const std::filesystem::path plugin = app / "KavoGrowTool.bundle";
        WriteFile(plugin / "for_parents_button.png", PngOfSize(6, 3));
        WriteFile(app / "arrow.png", PngOfSize(4, 4));
        WriteFile(plugin / "arrow.png", PngOfSize(2, 2));
        WriteFile(plugin / "close_button_parental.png", PngOfSize(12, 10));
        std::vector<uint8_t> truncated = PngOfSize(8, 8);
        truncated.resize(truncated.size() / 2);
        WriteFile(plugin / "header_tile.png", truncated);
        std::filesystem::copy_file(VELMO_DEJAVU_DIR "/DejaVuSans-Bold.ttf", plugin / "VAGRoundedStd-Black.otf");
        NSBundle::MainBundle().SetBundlePath(app.string());
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("KavoGrowToolApp." + std::to_string(getpid()))); });
        return app;
    }();
    return folder;
}
