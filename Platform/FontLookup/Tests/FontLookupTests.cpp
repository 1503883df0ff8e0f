#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FontLookup/FontLookup.h"

namespace
{
std::string FileName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

TEST(FontLookup, SystemFoldersMatchFamilyIgnoringCaseAndTheBestStyle)
{
    ResetFontLookupTable();
    SetBundleFontFolder(VELMO_DEJAVU_DIR);
    struct Case
    {
        const char* family;
        bool bold;
        bool italic;
        const char* file; // "" for no match
    } const cases[] = {
        {"DejaVu Sans", false, false, "DejaVuSans.ttf"},
        {"dejavu SANS", true, false, "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans", false, true, "DejaVuSans-Oblique.ttf"},
        {"DejaVu Sans", true, true, "DejaVuSans-BoldOblique.ttf"},
        {"DejaVu Sans Mono", true, false, "DejaVuSansMono-Bold.ttf"},
        {"No Such Family", false, false, ""},
        {"DejaVu", false, false, ""}, // a prefix is not the family
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        const SystemFontMatch match = FindSystemFontFile(c.family, c.bold, c.italic);
        EXPECT_EQ(FileName(match.path), c.file);
        if (c.file[0] != '\0')
        {
            EXPECT_EQ(match.bold, c.bold);
            EXPECT_EQ(match.italic, c.italic);
            EXPECT_EQ(match.familyName.size(), std::string(c.family).size());
        }
        else
            EXPECT_TRUE(match.familyName.empty() && match.styleName.empty());
    }
    ResetFontLookupTable();
}

TEST(FontLookup, InjectedTableFallsBackToTheNearestStyleAndCountsQueries)
{
    SetFontLookupTable({{"Fixture", "Regular", false, false, "/fixture/regular.ttf", 0},
                        {"Fixture", "Bold", true, false, "/fixture/bold.ttf", 0}});
    const int before = GetFontLookupQueryCount();
    // No italic face: boldness decides.
    EXPECT_EQ(FindSystemFontFile("fixture", true, true).path, "/fixture/bold.ttf");
    EXPECT_EQ(FindSystemFontFile("FIXTURE", false, true).path, "/fixture/regular.ttf");
    EXPECT_EQ(FindSystemFontFile(nullptr, false, false).path, "");
    EXPECT_EQ(GetFontLookupQueryCount() - before, 3);
    ResetFontLookupTable();
}

const char* const* TwoNames()
{
    static const char* const names[] = {"One", "Two", nullptr};
    return names;
}

TEST(FontLookup, FallbackListComesFromTheHostOrIsEmpty)
{
    SetFallbackFontNamesSource(nullptr);
    ASSERT_NE(GetFallbackFontNames(), nullptr);
    EXPECT_EQ(GetFallbackFontNames()[0], nullptr);
    SetFallbackFontNamesSource(&TwoNames);
    EXPECT_STREQ(GetFallbackFontNames()[1], "Two");
    EXPECT_EQ(GetFallbackFontNames()[2], nullptr);
    SetFallbackFontNamesSource(nullptr);
}
}

namespace
{
// A folder holding DejaVu Sans Bold under the name an app ships it as, and a
// text file dressed as a font.
struct ShippedFonts
{
    std::filesystem::path folder;
    ShippedFonts()
    {
        char pattern[] = "/tmp/FontLookupShipped.XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::copy_file(std::filesystem::path(VELMO_DEJAVU_DIR) / "DejaVuSans-Bold.ttf",
                                   folder / "VAGRoundedStd-Black.otf");
        std::ofstream(folder / "Broken.otf") << "not a font";
    }
    ~ShippedFonts()
    {
        ResetRegisteredFonts();
        std::filesystem::remove_all(folder);
    }
};

TEST(FontLookup, RegisteredFilesAreFoundByTheirFacesNamesAndTheirOwnName)
{
    ShippedFonts fonts;
    const std::string shipped = (fonts.folder / "VAGRoundedStd-Black.otf").string();
    EXPECT_TRUE(FindRegisteredFont("VAGRoundedStd-Black").path.empty()) << "nothing before registration";
    std::string error;
    ASSERT_TRUE(RegisterFontFile(shipped.c_str(), &error)) << error;
    ASSERT_TRUE(RegisterFontFile(shipped.c_str(), &error)) << "a second registration is harmless";
    for (const char* name : {"VAGRoundedStd-Black", "vagroundedstd-black", "DejaVuSans-Bold", "DejaVu Sans Bold"})
    {
        SCOPED_TRACE(name);
        const SystemFontEntry entry = FindRegisteredFont(name);
        EXPECT_EQ(entry.path, shipped);
        EXPECT_TRUE(entry.bold);
    }
    for (const char* name : {"VAGRoundedStd", "DejaVu Sans", "VAGRoundedStd-Black.otf", ""})
        EXPECT_TRUE(FindRegisteredFont(name).path.empty()) << name;
    EXPECT_TRUE(FindRegisteredFont(nullptr).path.empty());

    for (const std::string& bad : {(fonts.folder / "Broken.otf").string(), (fonts.folder / "Missing.otf").string()})
    {
        error.clear();
        EXPECT_FALSE(RegisterFontFile(bad.c_str(), &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_TRUE(FindRegisteredFont(std::filesystem::path(bad).stem().c_str()).path.empty()) << bad;
    }
    ResetRegisteredFonts();
    EXPECT_TRUE(FindRegisteredFont("VAGRoundedStd-Black").path.empty());
}

TEST(FontLookup, TextIsMeasuredByItsGlyphsAdvancesAndTheFacesLineHeight)
{
    const std::string regular = VELMO_DEJAVU_DIR "/DejaVuSans.ttf";
    const std::string bold = VELMO_DEJAVU_DIR "/DejaVuSans-Bold.ttf";
    const auto measure = [](const std::string& path, float size, const std::string& text) {
        FontTextExtent extent;
        EXPECT_TRUE(MeasureFontText(path, 0, size, text, extent)) << text;
        return extent;
    };
    // Glyphs of one count differ in width: no per-character estimate.
    EXPECT_GT(measure(regular, 16, "WWWW").width, measure(regular, 16, "iiii").width + 16);
    EXPECT_GT(measure(bold, 16, "Please enter your").width, measure(regular, 16, "Please enter your").width);
    // Twice the size, twice the width and height (within the rounding up).
    const FontTextExtent small = measure(regular, 10, "Hi there!");
    const FontTextExtent large = measure(regular, 20, "Hi there!");
    EXPECT_NEAR(large.width, 2 * small.width, 2.0f);
    EXPECT_NEAR(large.height, 2 * small.height, 2.0f);
    EXPECT_GT(small.height, 10.0f) << "a line is taller than the em";
    EXPECT_EQ(small.width, std::ceil(small.width));
    // A line of nothing has the line's height and no width.
    const FontTextExtent empty = measure(regular, 10, "");
    EXPECT_EQ(empty.width, 0.0f);
    EXPECT_EQ(empty.height, small.height);
    // A stray byte measures as the replacement character, and UTF-8 is read whole.
    EXPECT_EQ(measure(regular, 16, "a\xff" "b").width, measure(regular, 16, "a\xEF\xBF\xBD" "b").width);
    EXPECT_LT(measure(regular, 16, "\xC3\xA9").width, measure(regular, 16, "AA").width) << "one glyph, not two bytes";

    FontTextExtent none;
    EXPECT_FALSE(MeasureFontText("/no/such/font.ttf", 0, 16, "x", none));
    EXPECT_FALSE(MeasureFontText(regular, 0, 0, "x", none));
}
}
