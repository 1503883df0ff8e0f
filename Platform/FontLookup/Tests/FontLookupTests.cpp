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
