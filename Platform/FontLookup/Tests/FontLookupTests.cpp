/*
 * Tests lookup, fallback names, registration, measuring and file opening against real DejaVu
 * files, injected tables and temporary folders. The index, the registered fonts and the fallback
 * source are process-wide, so tests that change them put them back to empty before they end. The
 * query count cannot be reset and is compared as a difference. The last test runs its opens on a
 * second thread, so a blocked open shows up as a failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Platform/FontLookup/FontLookup.h"

namespace
{
std::string FileName(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so an empty path stays
    // empty. The rows that expect no match rely on this.
    return path.substr(path.find_last_of('/') + 1);
}

TEST(FontLookup, SystemFoldersMatchFamilyIgnoringCaseAndTheBestStyle)
{
    // The index must be dropped before the lookups, since a new bundle folder counts only when the
    // index is built.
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
            // Lengths are compared because the answer carries the face's own spelling: "dejavu
            // SANS" finds "DejaVu Sans", 11 characters each.
            EXPECT_EQ(match.familyName.size(), std::string(c.family).size());
        }
        else
            EXPECT_TRUE(match.familyName.empty() && match.styleName.empty());
    }
    ResetFontLookupTable();
}

TEST(FontLookup, InjectedTableFallsBackToTheNearestStyleAndCountsQueries)
{
    // These files need not exist: a lookup reads only the table and opens nothing.
    SetFontLookupTable({{"Fixture", "Regular", false, false, "/fixture/regular.ttf", 0},
                        {"Fixture", "Bold", true, false, "/fixture/bold.ttf", 0}});
    const int before = GetFontLookupQueryCount();
    // No italic face: boldness decides.
    EXPECT_EQ(FindSystemFontFile("fixture", true, true).path, "/fixture/bold.ttf");
    // Regular scores 4 for boldness and 1 for its standard style name, 5 in all; Bold gets only
    // the 1.
    EXPECT_EQ(FindSystemFontFile("FIXTURE", false, true).path, "/fixture/regular.ttf");
    EXPECT_EQ(FindSystemFontFile(nullptr, false, false).path, "");
    // The lookup with a null name is one of the three.
    EXPECT_EQ(GetFontLookupQueryCount() - before, 3);
    ResetFontLookupTable();
}

const char* const* TwoNames()
{
    // Static, because the caller reads the array after this function has returned.
    static const char* const names[] = {"One", "Two", nullptr};
    return names;
}

TEST(FontLookup, FallbackListComesFromTheHostOrIsEmpty)
{
    SetFallbackFontNamesSource(nullptr);
    // An assertion, since the next line reads the first element.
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
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/FontLookupShipped.XXXXXX";
        folder = mkdtemp(pattern);
        // The new name shares nothing with the names inside the font, so a match on it can only
        // come from the file name.
        std::filesystem::copy_file(std::filesystem::path(VELMO_DEJAVU_DIR) / "DejaVuSans-Bold.ttf",
                                   folder / "VAGRoundedStd-Black.otf");
        // The temporary stream closes at the end of the statement, so the text is on file before a
        // test opens it.
        std::ofstream(folder / "Broken.otf") << "not a font";
    }
    // Runs even when an assertion leaves the test early, so no registration outlives its folder.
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
    // In order: the base name in two spellings, the PostScript name, and the family followed by
    // the style.
    for (const char* name : {"VAGRoundedStd-Black", "vagroundedstd-black", "DejaVuSans-Bold", "DejaVu Sans Bold"})
    {
        SCOPED_TRACE(name);
        const SystemFontEntry entry = FindRegisteredFont(name);
        EXPECT_EQ(entry.path, shipped);
        EXPECT_TRUE(entry.bold);
    }
    // Part of a name, the family alone, the name with its extension and an empty name must all
    // miss.
    for (const char* name : {"VAGRoundedStd", "DejaVu Sans", "VAGRoundedStd-Black.otf", ""})
        EXPECT_TRUE(FindRegisteredFont(name).path.empty()) << name;
    EXPECT_TRUE(FindRegisteredFont(nullptr).path.empty());

    // One file fails inside FreeType and the other at opening; both must give a reason and leave
    // no name behind.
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
        // EXPECT and not ASSERT, which returns without a value and would not compile in a lambda
        // that returns an extent.
        EXPECT_TRUE(MeasureFontText(path, 0, size, text, extent)) << text;
        return extent;
    };
    // Glyphs of one count differ in width: no per-character estimate.
    EXPECT_GT(measure(regular, 16, "WWWW").width, measure(regular, 16, "iiii").width + 16);
    EXPECT_GT(measure(bold, 16, "Please enter your").width, measure(regular, 16, "Please enter your").width);
    // Twice the size, twice the width and height (within the rounding up).
    const FontTextExtent small = measure(regular, 10, "Hi there!");
    const FontTextExtent large = measure(regular, 20, "Hi there!");
    // Rounding up adds less than 1 pixel to the small width, so less than 2 once doubled, which
    // sets the tolerance.
    EXPECT_NEAR(large.width, 2 * small.width, 2.0f);
    EXPECT_NEAR(large.height, 2 * small.height, 2.0f);
    EXPECT_GT(small.height, 10.0f) << "a line is taller than the em";
    // Only a whole number is left unchanged by ceil.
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
    // The file opens here, so the refusal comes from the size of 0.
    EXPECT_FALSE(MeasureFontText(regular, 0, 0, "x", none));
}
}

// Every font file is opened without waiting: a pipe in a font's place (the
// bundle's, a registered one) is refused at once with why, and a real file
// is read through the same descriptor as FreeType would read it.
TEST(FontLookup, AFontFileIsOpenedOnlyWhenItIsARegularFile)
{
    char folderTemplate[] = "/tmp/FontLookupPipe.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string pipe = folder + "/Piped.otf";
    // A plain read-only open of a pipe waits until a writer appears, and this one has none.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // Carries the outcome out of the thread, so the wait for it can have a time limit and the
    // checks run on the test's own thread.
    std::promise<std::pair<int, std::string>> opened;
    std::future<std::pair<int, std::string>> result = opened.get_future();
    std::thread opener([&] {
        FT_Face face = nullptr;
        std::string why;
        const int error = OpenFontFileFace(library, pipe, 0, &face, &why);
        std::string registerWhy;
        const bool registered = RegisterFontFile(pipe.c_str(), &registerWhy);
        // 0 means that both opens were refused and no face was left; the two reasons travel
        // together, split by a bar.
        opened.set_value({error != 0 && face == nullptr && !registered ? 0 : 1, why + "|" + registerWhy});
    });
    const bool inTime = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The thread opens the pipe twice, so there can be two waits to end.
    if (!inTime)
    {
        // Its other end ends the wait, so the test fails rather than hangs.
        for (int i = 0; i < 2; ++i)
            if (const int other = open(pipe.c_str(), O_RDWR | O_NONBLOCK); other >= 0)
                close(other);
    }
    // Joined before the assertion, because leaving the test with a running std::thread object
    // would end the whole process.
    opener.join();
    ASSERT_TRUE(inTime) << "the font opener waited on the pipe";
    const auto [refused, why] = result.get();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(why, pipe + " is not a regular file (a pipe, socket or device)|" + pipe +
                       " is not a regular file (a pipe, socket or device)");

    FT_Face face = nullptr;
    std::string why2;
    // The same library is used here again, which is fine only because the thread has finished.
    EXPECT_NE(OpenFontFileFace(library, folder + "/None.otf", 0, &face, &why2), 0);
    EXPECT_EQ(why2, folder + "/None.otf no such file");
    ASSERT_EQ(OpenFontFileFace(library, VELMO_DEJAVU_DIR "/DejaVuSans.ttf", 0, &face), 0);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
    // Rendering reads the outline after the open has returned, so the descriptor must still be
    // open at this point.
    EXPECT_EQ(FT_Load_Char(face, 'W', FT_LOAD_RENDER), 0) << "glyphs are read through the stream";
    EXPECT_GT(face->glyph->bitmap.width, 0u);
    // The face is closed before the variable is reused below, where the failed open sets it to
    // null.
    FT_Done_Face(face);
    EXPECT_NE(OpenFontFileFace(library, VELMO_DEJAVU_DIR "/DejaVuSans.ttf", 99, &face), 0) << "no such face";
    FT_Done_FreeType(library);
    std::filesystem::remove_all(folder);
}
