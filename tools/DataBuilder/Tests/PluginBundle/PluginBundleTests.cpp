// The plug-in's resource bundle as the data builder writes it, read back the
// way the plug-in reads it: pictures by name, the string table by key, the
// fonts registered from their files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/AVFoundation/AVFoundation.h"
#include "Platform/FontLookup/FontLookup.h"
#include "tools/DataBuilder/PluginBundleFiles.h"

namespace
{
// Owns the folder on disk. A copy would delete it while the original still uses it, so keep these
// as plain locals.
struct TemporaryFolder
{
    std::filesystem::path path;
    TemporaryFolder()
    {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X's in
        // place.
        char pattern[] = "/tmp/PluginBundle.XXXXXX";
        path = mkdtemp(pattern);
    }
    // Runs on an early return from a failed ASSERT too, so no folder stays behind.
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
};

// Width and height from a PNG's header; (0, 0) when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the signature (8), the first chunk's length and type (4 each), and the width
    // and height (4 each, at 16 and 20). The size is tested first so that a short file is never
    // read past its end. A file that cannot be opened yields no bytes and ends here as well.
    if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin()))
        return {0, 0};
    const auto word = [&](size_t at) {
        // PNG numbers are big-endian: 00 00 00 2C reads as 44. The bytes are widened before the
        // shift, as a high byte shifted by 24 would overflow a signed int.
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    return {word(16), word(20)};
}

TEST(PluginBundle, HoldsThePicturesTextsAndFontsTheGateAndTilesName)
{
    TemporaryFolder app;
    std::filesystem::create_directories(app.path / "Data");
    core_string error;
    ASSERT_TRUE(WritePluginBundle((app.path / "Data").c_str(), VELMO_DEJAVU_DIR, error)) << error.c_str();
    // The writer is given the Data folder but places the bundle beside it, not inside.
    const std::filesystem::path bundle = app.path / "KavoGrowTool.bundle";

    struct Picture
    {
        const char* name;
        uint32_t width, height;
    } const pictures[] = {
        {"header_tile", 8, 44}, {"main_tile", 8, 8}, {"footer_tile", 8, 12},
        {"close_button_parental", 24, 24}, {"arrow", 24, 20}, {"for_parents_button", 90, 30},
    };
    // A missing picture has size (0, 0), so it fails both expectations under its own name and the
    // loop goes on.
    for (const Picture& picture : pictures)
    {
        SCOPED_TRACE(picture.name);
        const auto size = PngSize(bundle / (std::string(picture.name) + ".png"));
        EXPECT_EQ(size.first, picture.width);
        EXPECT_EQ(size.second, picture.height);
    }

    // One entry a line, the English text as key and value, the instruction's
    // line break escaped as the string-table reader expects.
    {
        std::ifstream table(bundle / "en.lproj" / "ParentalLock.strings");
        const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
        for (const char* key : {"Hi there!", "Please enter your\\nyear of birth to continue.", "year of birth", "Year",
                                "YYYY", "This information is not stored and is only used for age verification."})
        {
            // The key "Year" gives the line "Year" = "Year"; with its line end. The doubled
            // backslash in the instruction above stands for two characters in the file, a
            // backslash and an n.
            const std::string entry = std::string("\"") + key + "\" = \"" + key + "\";\n";
            EXPECT_NE(text.find(entry), std::string::npos) << entry;
        }
        // The first line break in the table must be the one right after the first semicolon that
        // ends a line. For a first entry "Year" = "Year"; both sides are 16. An empty table fails
        // too, since npos + 1 wraps to 0.
        EXPECT_EQ(text.find('\n'), text.find(";\n") + 1) << "no raw line break inside an entry";
    }

    for (const char* font : {"VAGRoundedStd-Black", "VAGRoundedStd-Light"})
    {
        SCOPED_TRACE(font);
        std::string reason;
        const std::filesystem::path file = bundle / (std::string(font) + ".otf");
        EXPECT_TRUE(RegisterFontFile(file.c_str(), &reason)) << reason;
        // The lookup goes by font name alone; comparing the path proves that it found the bundle's
        // file and no other font.
        EXPECT_EQ(FindRegisteredFont(font).path, file.string());
    }
    EXPECT_TRUE(FindRegisteredFont("VAGRoundedStd-Black").bold);
    EXPECT_FALSE(FindRegisteredFont("VAGRoundedStd-Light").bold);
    // The registrations outlive this test, while the files they point to are deleted along with
    // the temporary folder.
    ResetRegisteredFonts();
}

TEST(PluginBundle, AMissingFontFolderFailsNamingTheFile)
{
    TemporaryFolder app;
    std::filesystem::create_directories(app.path / "Data");
    core_string error;
    // The NoFonts folder is never created, so the first font read has to fail. Only the file name
    // is searched for, which leaves the rest of the wording free.
    EXPECT_FALSE(WritePluginBundle((app.path / "Data").c_str(), (app.path / "NoFonts").c_str(), error));
    EXPECT_NE(std::string(error.c_str()).find("DejaVuSans-Bold.ttf"), std::string::npos) << error.c_str();
}
}

// The loader's intro movies: one second each that the movie player can play,
// the same bytes on every build.
TEST(PluginBundle, TheIntroMoviesLastOneSecondAndAreWrittenBitForBit)
{
    // Two separate builds, so that anything varying between runs, such as a time stamp, would show
    // up as a difference.
    TemporaryFolder first, second;
    core_string error;
    ASSERT_TRUE(WriteIntroMovies(first.path.c_str(), error)) << error.c_str();
    ASSERT_TRUE(WriteIntroMovies(second.path.c_str(), error)) << error.c_str();
    const auto bytes = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"Intro Tall.mp4", "Intro Large.mp4", "Intro Medium.mp4", "Intro Small.mp4"})
    {
        SCOPED_TRACE(name);
        const std::filesystem::path movie = first.path / "Raw" / name;
        std::shared_ptr<AVURLAsset> asset = AVURLAsset::AssetWithURL("file://" + movie.string());
        // The completion handler is empty because the next line reads the result directly, so the
        // test counts on the key being loaded when this call returns.
        asset->LoadValuesAsynchronously({"playable"}, [] {});
        ASSERT_TRUE(asset->IsPlayable());
        EXPECT_NEAR(CMTimeGetSeconds(asset->Duration()), 1.0, 1e-6);
        const std::vector<char> written = bytes(movie);
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, bytes(second.path / "Raw" / name));
    }
}
