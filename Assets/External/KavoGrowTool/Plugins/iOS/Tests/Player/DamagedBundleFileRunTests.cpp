// The player on a copy of the sample bundle with one of its own files
// damaged: Info.plist, AdjustConfig.plist or the parental lock's string
// table. Each is named once on the console and the player goes on without it
// (status 0, no abort); an unusable Info.plist leaves the user's preferences,
// which are named by its bundle identifier, unread and untouched, and no
// other preferences file starts beside them.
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

struct Damage
{
    const char* name;
    const char* file; // in the bundle
    std::string bytes; // empty: a folder in its place
    const char* line;  // on the console, once
    bool parentsArea;  // still opens (without Info.plist the services have no configuration entry)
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

    int RunPlayer(std::string& log)
    {
        const fs::path output = m_Home / "player.log";
        // The user's data and cache folders follow the home, as they do without the XDG variables.
        const std::string command = "HOME='" + m_Home.string() + "' XDG_DATA_HOME='" + m_Home.string() + "/.local/share' XDG_CACHE_HOME='" +
                                    m_Home.string() + "/.cache' '" VELMO_PLAYER "' -dataFolder '" + (m_Bundle / "Data").string() +
                                    "' -frames 260 -touchScript '" TOUCH_SCRIPT "' > '" + output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        log = ReadFileText(output);
        return status;
    }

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
    ASSERT_TRUE(fs::exists(path)) << path;
    fs::remove(path);
    if (damage.bytes.empty())
        fs::create_directory(path);
    else
        std::ofstream(path, std::ios::binary) << damage.bytes;

    std::string log;
    EXPECT_EQ(RunPlayer(log), 0) << log;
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
