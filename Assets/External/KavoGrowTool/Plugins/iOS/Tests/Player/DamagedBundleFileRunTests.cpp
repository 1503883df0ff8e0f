// The player on a copy of the sample bundle with one of its own files
// damaged, deleted or replaced by a named pipe: Info.plist, AdjustConfig.plist,
// the parental lock's string table, the plug-in's fonts, pictures, page
// script and parents' page, and in the data folder one file of each of its
// readers. Each is named once on the console and the player goes on without
// it (status 0, no abort), or stops with status 1 where it cannot play
// without it; a pipe is never waited on (each run is bounded in time). An
// unusable Info.plist leaves the user's preferences, which are named by its
// bundle identifier, unread and untouched, and no other preferences file
// starts beside them. Then the user's own files: a preferences file the
// library reads is read and kept, however long its texts, and the start-up
// clean-up leaves files that only look like its leftovers.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/UIKit/NSUserDefaults.h"

namespace
{
namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A valid binary property list whose third key is UTF-16 holding U+0000.
std::string Utf16NulKeyConfig()
{
    const uint8_t bytes[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x5b, 0x41, 0x64, 0x6a, 0x75,
        0x73, 0x74, 0x44, 0x65, 0x62, 0x75, 0x67, 0x5b, 0x41, 0x64, 0x6a, 0x75, 0x73, 0x74, 0x54, 0x6f, 0x6b, 0x65, 0x6e, 0x62,
        0x00, 0xe9, 0x00, 0x00, 0x09, 0x5d, 0x76, 0x65, 0x6c, 0x6d, 0x6f, 0x73, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x30, 0x30, 0x51,
        0x78, 0x08, 0x0f, 0x1b, 0x27, 0x2c, 0x2d, 0x3b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3d};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// 380000 arrays, each opened as <array "/>">: 7.6 MB, under the size limit.
std::string QuotedDeepConfig()
{
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < 380000; ++i)
        text += "<array \"/>\">";
    for (int i = 0; i < 380000; ++i)
        text += "</array>";
    return text + "</dict></plist>";
}

enum class Form
{
    Written, // the bytes in its place (none: a folder)
    Deleted,
    Pipe, // a named pipe no one writes to
};

struct Damage
{
    const char* name;
    const char* file; // in the bundle
    std::string bytes; // empty: a folder in its place
    const char* line;  // on the console, once
    bool parentsArea;  // still opens (without Info.plist the services have no configuration entry)
    Form form = Form::Written;
    int status = 0; // 1: the player cannot play without it
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

// A copy of the sample bundle and a home whose preferences hold the user's own.
class DamagedBundleRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folderTemplate[] = "/tmp/DamagedBundleFile.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        m_Home = folderTemplate;
        m_Bundle = m_Home / "Bundle";
        fs::copy(fs::path(SAMPLE_DATA_DIR).parent_path(), m_Bundle, fs::copy_options::recursive);
        m_Preferences = m_Home / ".local/share/velmo3d/Preferences";
        fs::create_directories(m_Preferences);
        NSUserDefaults preferences((m_Preferences / "com.velmo.salon.sample.plist").string());
        preferences.SetString("userKey", "kept");
        ASSERT_TRUE(preferences.Synchronize());
        m_Saved = ReadFileText(m_Preferences / "com.velmo.salon.sample.plist");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Home, ignored);
    }

    // The exit status; -1 when the run had to be stopped (it waited on
    // something far past the seconds a whole run takes) or ended on a signal.
    int RunPlayer(std::string& log)
    {
        const fs::path output = m_Home / "player.log";
        // The user's data and cache folders follow the home, as they do without the XDG variables.
        const std::string command = "HOME='" + m_Home.string() + "' XDG_DATA_HOME='" + m_Home.string() + "/.local/share' XDG_CACHE_HOME='" +
                                    m_Home.string() + "/.cache' timeout -k 5 " + std::to_string(kRunSeconds) + " '" VELMO_PLAYER
                                    "' -dataFolder '" + (m_Bundle / "Data").string() + "' -frames 260 -touchScript '" TOUCH_SCRIPT "' > '" +
                                    output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        log = ReadFileText(output);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 124 || WEXITSTATUS(status) == 137)
            return -1;
        return WEXITSTATUS(status);
    }

    // A run takes seconds; the bound only tells a wait for ever from a run.
    static constexpr int kRunSeconds = 90;

    std::string UserKey() const
    {
        return NSUserDefaults((m_Preferences / "com.velmo.salon.sample.plist").string()).ValueForKey("userKey").text;
    }

    fs::path m_Home, m_Bundle, m_Preferences;
    std::string m_Saved;
};

class DamagedBundleFile : public DamagedBundleRun, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedBundleFile, IsNamedOnceAndThePlayerGoesOnWithoutIt)
{
    const Damage& damage = GetParam();
    const fs::path path = m_Bundle / damage.file;
    // A pipe may stand where no file was (the runtime looks for an
    // assembly's ".config" beside it).
    ASSERT_TRUE(fs::exists(path) || damage.form == Form::Pipe) << path;
    fs::remove(path);
    if (damage.form == Form::Pipe)
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    else if (damage.form == Form::Written && damage.bytes.empty())
        fs::create_directory(path);
    else if (damage.form == Form::Written)
        std::ofstream(path, std::ios::binary) << damage.bytes;

    std::string log;
    EXPECT_EQ(RunPlayer(log), damage.status) << "-1: stopped after " << kRunSeconds << " s or ended on a signal\n" << log;
    EXPECT_EQ(Occurrences(log, damage.line), 1u) << log;
    if (damage.parentsArea)
    {
        EXPECT_NE(log.find("Plug-in sample: parents' area shown"), std::string::npos) << "through the gate\n" << log;
    }
    EXPECT_EQ(UserKey(), "kept");
    EXPECT_FALSE(fs::exists(m_Preferences / "VelmoPlayer.plist")) << "no second preferences file";
}

const Damage kDamages[] = {
    {"InfoPlistAFolder", "Info.plist", "", "The bundle's Info.plist is unusable: \"", false},
    {"AdjustConfigAFolder", "AdjustConfig.plist", "", "AdjustConfig.plist\" is a directory; going on without it", true},
    {"AdjustConfigWithAUtf16NulKey", "AdjustConfig.plist", Utf16NulKeyConfig(),
     "AdjustConfig.plist\" holds a NUL character; going on without it", true},
    {"AdjustConfig380000LevelsBehindQuotes", "AdjustConfig.plist", QuotedDeepConfig(),
     "AdjustConfig.plist\" nests deeper than 64 levels; going on without it", true},
    {"ParentalLockStringsAFolder", "KavoGrowTool.bundle/en.lproj/ParentalLock.strings", "",
     "ParentalLock.strings\" is a directory; going on without it", true},
    // Deleted: every file the plug-in asks its bundle for is named.
    {"ParentalLockStringsDeleted", "KavoGrowTool.bundle/en.lproj/ParentalLock.strings", "",
     "ParentalLock.strings\" is missing; going on without it", true, Form::Deleted},
    {"AdjustConfigDeleted", "AdjustConfig.plist", "", "AdjustConfig.plist\" is missing; going on without it", true, Form::Deleted},
    {"LightFontDeleted", "KavoGrowTool.bundle/VAGRoundedStd-Light.otf", "",
     "KavoGrowTool.bundle/VAGRoundedStd-Light.otf no such file", true, Form::Deleted},
    {"BlackFontDeleted", "KavoGrowTool.bundle/VAGRoundedStd-Black.otf", "",
     "KavoGrowTool.bundle/VAGRoundedStd-Black.otf no such file", true, Form::Deleted},
    {"PageScriptDeleted", "KavoGrowTool.bundle/WebViewBridge.js", "", "WebViewBridge.js\" is missing; going on without it", true,
     Form::Deleted},
    {"ParentsButtonDeleted", "KavoGrowTool.bundle/for_parents_button.png", "", "for_parents_button.png\" is missing; going on without it",
     false, Form::Deleted},
    {"HeaderTileDeleted", "KavoGrowTool.bundle/header_tile.png", "", "header_tile.png\" is missing; going on without it", true,
     Form::Deleted},
    {"FooterTileDeleted", "KavoGrowTool.bundle/footer_tile.png", "", "footer_tile.png\" is missing; going on without it", true,
     Form::Deleted},
    {"ArrowDeleted", "KavoGrowTool.bundle/arrow.png", "", "arrow.png\" is missing; going on without it", true, Form::Deleted},
    {"CloseButtonDeleted", "KavoGrowTool.bundle/close_button_parental.png", "",
     "close_button_parental.png\" is missing; going on without it", true, Form::Deleted},
    {"ParentsPageDeleted", "Data/Raw/parents.html", "", "parents.html\" is missing; going on without it", false, Form::Deleted},
    // A named pipe in the place of one file of each reader: refused at once.
    {"GameAssemblyAPipe", "Data/Managed/SalonGame.dll", "", "SalonGame.dll (a pipe, socket or device is in its place)", false,
     Form::Pipe, 1},
    {"EngineAssemblyAPipe", "Data/Managed/VelmoEngine.dll", "", "VelmoEngine.dll (a pipe, socket or device is in its place)", false,
     Form::Pipe, 1},
    {"ReferencedAssemblyAPipe", "Data/Managed/Newtonsoft.Json.dll", "",
     "Newtonsoft.Json.dll (a pipe, socket or device is in its place)", false, Form::Pipe, 1},
    {"AssemblyConfigAPipe", "Data/Managed/SalonGame.dll.config", "",
     "SalonGame.dll.config (a pipe, socket or device is in its place)", false, Form::Pipe, 1},
    {"GlobalManagersAPipe", "Data/globalgamemanagers", "", "globalgamemanagers' cannot be read, quitting player!", false, Form::Pipe, 1},
    {"SerializedFileAPipe", "Data/sharedassets0.assets", "",
     "sharedassets0.assets' is not a regular file (a pipe, socket or device)", true, Form::Pipe},
    {"StreamedTexturesAPipe", "Data/sharedassets0.assets.resS", "", "sharedassets0.assets.resS for read", true, Form::Pipe},
    {"StreamedAudioAPipe", "Data/sharedassets0.resource", "",
     "Cannot create FMOD::Sound instance for resource sharedassets0.resource", true, Form::Pipe},
    {"GIDataFileAPipe", "Data/Assets/Scenes/GI/Salon/01/010000d000f1105a0100000000000000.caw", "",
     "Failed opening GI file: '01/010000d000f1105a0100000000000000.caw'", true, Form::Pipe},
    {"FontAPipe", "KavoGrowTool.bundle/VAGRoundedStd-Black.otf", "",
     "VAGRoundedStd-Black.otf is not a regular file (a pipe, socket or device)", true, Form::Pipe},
    {"PageScriptAPipe", "KavoGrowTool.bundle/WebViewBridge.js", "", "WebViewBridge.js\" is not a regular file; going on without it",
     true, Form::Pipe},
    {"PictureAPipe", "KavoGrowTool.bundle/header_tile.png", "", "header_tile.png\" is not a regular file; going on without it", true,
     Form::Pipe},
    {"StringsAPipe", "KavoGrowTool.bundle/en.lproj/ParentalLock.strings", "",
     "ParentalLock.strings\" is not a regular file; going on without it", true, Form::Pipe},
    {"AdjustConfigAPipe", "AdjustConfig.plist", "", "AdjustConfig.plist\" is not a regular file; going on without it", true, Form::Pipe},
    {"InfoPlistAPipe", "Info.plist", "", "The bundle's Info.plist is unusable: \"", false, Form::Pipe},
    {"ParentsPageAPipe", "Data/Raw/parents.html", "", "parents.html\" cannot be shown", false, Form::Pipe},
};
INSTANTIATE_TEST_SUITE_P(Rows, DamagedBundleFile, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// An unusable Info.plist: the user's preferences are neither read nor
// replaced (the player cannot know their name), and the console says so.
TEST_F(DamagedBundleRun, AnUnusableInfoPlistLeavesTheUsersPreferencesUntouched)
{
    fs::remove(m_Bundle / "Info.plist");
    fs::create_directory(m_Bundle / "Info.plist");
    std::string log;
    EXPECT_EQ(RunPlayer(log), 0) << log;
    EXPECT_NE(log.find("the saved preferences are not read, and this run's are not saved"), std::string::npos) << log;
    EXPECT_EQ(ReadFileText(m_Preferences / "com.velmo.salon.sample.plist"), m_Saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Preferences), fs::directory_iterator()), 1) << "no other file";
}
}

namespace
{
// Preferences files the library reads, as the fuzzing made them: each is read
// (the user's key is there), nothing is set aside, and the run is not held up.
struct ReadablePreferences
{
    const char* name;
    size_t notes; // a string of that many '<' added as "Notes" (4 bytes each in the file)
    bool trailingNul;
};

void PrintTo(const ReadablePreferences& preferences, std::ostream* out)
{
    *out << preferences.name;
}

class ReadablePreferencesRun : public DamagedBundleRun, public ::testing::WithParamInterface<ReadablePreferences>
{
};

TEST_P(ReadablePreferencesRun, IsReadAndKept)
{
    const ReadablePreferences& c = GetParam();
    const fs::path file = m_Preferences / "com.velmo.salon.sample.plist";
    std::string text = m_Saved;
    if (c.notes > 0)
    {
        const size_t end = text.rfind("</dict>");
        ASSERT_NE(end, std::string::npos) << text;
        std::string notes = "\t<key>Notes</key>\n\t<string>";
        notes.reserve(notes.size() + 4 * c.notes + 16);
        for (size_t i = 0; i < c.notes; ++i)
            notes += "&lt;";
        text.insert(end, notes + "</string>\n");
    }
    if (c.trailingNul)
        text += '\0';
    std::ofstream(file, std::ios::binary) << text;

    std::string log;
    EXPECT_EQ(RunPlayer(log), 0) << log;
    EXPECT_EQ(log.find("NSUserDefaults:"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(m_Preferences / "com.velmo.salon.sample.plist.broken")) << "nothing set aside";
    NSUserDefaults after(file.string());
    EXPECT_EQ(after.LastError(), "");
    EXPECT_EQ(after.ValueForKey("userKey").text, "kept");
    EXPECT_EQ(after.ValueForKey("Notes").text.size(), c.notes);
}

const ReadablePreferences kReadablePreferences[] = {
    {"ValidXmlFollowedByANulByte", 0, true},
    {"TwoMillionEntitiesInOneString", 2000000, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReadablePreferencesRun, testing::ValuesIn(kReadablePreferences),
                         [](const testing::TestParamInfo<ReadablePreferences>& info) { return std::string(info.param.name); });

// The start-up clean-up beside the preferences and in the album: the user's
// files named like copies stay as they are (the fuzzing found all of these
// removed), the leftovers of writes killed midway go.
TEST_F(DamagedBundleRun, TheStartUpCleanUpTakesOnlyItsOwnLeftovers)
{
    const fs::path album = m_Preferences.parent_path() / "Saved Photos";
    fs::create_directories(album);
    const std::vector<fs::path> users = {
        m_Preferences / ".com.velmo.salon.sample.plist.backup",
        m_Preferences / ".com.velmo.salon.sample.plist.v2copy",
        album / ".IMG_1.png.backup",
        album / ".IMG_7.jpg.edited",
        album / ".IMG_7.jpg.old",
    };
    const std::vector<fs::path> leftovers = {
        m_Preferences / ".com.velmo.salon.sample.plist.velmo-write-K1ll3d",
        album / ".IMG_3.png.velmo-write-K1ll3d",
    };
    for (const fs::path& path : users)
        std::ofstream(path, std::ios::binary) << "the user's own " << path.filename().string();
    for (const fs::path& path : leftovers)
        std::ofstream(path, std::ios::binary) << "part of a write";

    std::string log;
    EXPECT_EQ(RunPlayer(log), 0) << log;
    for (const fs::path& path : users)
        EXPECT_EQ(ReadFileText(path), "the user's own " + path.filename().string()) << path;
    for (const fs::path& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(UserKey(), "kept");
}
}
