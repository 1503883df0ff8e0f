// The whole player on copies of the sample or game data with one file
// damaged: a script assembly (it names the assembly and why, and exits 1; it
// never ends on a signal), the built-in resources or a shared-assets file
// (each failure is reported once, not at every frame that asks again), or a
// data file deleted (named once).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "Classes/Tests/PlayerProcessOutput.h"

namespace
{
enum class Damage
{
    Deleted,
    Empty,
    Truncated,  // the first half kept
    Folder,     // a directory of the same name
    Unreadable, // mode 000: refused to everyone but root
    LinkLoop,   // a symbolic link to itself: refused to root too
    Garbage,    // the same size of bytes that mean nothing
};

const char* DamageName(Damage damage)
{
    switch (damage)
    {
        case Damage::Deleted: return "Deleted";
        case Damage::Empty: return "Empty";
        case Damage::Truncated: return "Truncated";
        case Damage::Folder: return "Folder";
        case Damage::Unreadable: return "Unreadable";
        case Damage::LinkLoop: return "LinkLoop";
        case Damage::Garbage: return "Garbage";
    }
    return "";
}

// A copy of the sample (or game) data under a fresh temporary folder that is
// also the run's home.
class DamagedSampleData
{
public:
    explicit DamagedSampleData(const char* source = VELMO_SAMPLE_DATA_PATH)
    {
        char folderTemplate[] = "/tmp/PlayerDamagedData.XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr)
            return;
        m_Folder = folderTemplate;
        std::filesystem::copy(source, DataFolder(), std::filesystem::copy_options::recursive);
    }
    ~DamagedSampleData()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    bool IsReady() const { return std::filesystem::exists(DataFolder() / "globalgamemanagers"); }
    std::filesystem::path DataFolder() const { return m_Folder / "Data"; }

    // False when the damage cannot be made here.
    bool Damage(const std::filesystem::path& relative, Damage damage)
    {
        const std::filesystem::path path = DataFolder() / relative;
        std::error_code error;
        switch (damage)
        {
            case Damage::Deleted: return std::filesystem::remove(path, error);
            case Damage::Empty: std::filesystem::resize_file(path, 0, error); return !error;
            case Damage::Truncated: std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2, error); return !error;
            case Damage::Folder: return std::filesystem::remove(path, error) && std::filesystem::create_directory(path, error);
            case Damage::Unreadable: return chmod(path.c_str(), 0) == 0;
            case Damage::LinkLoop:
                if (!std::filesystem::remove(path, error))
                    return false;
                std::filesystem::create_symlink(path.filename(), path, error);
                return !error;
            case Damage::Garbage:
            {
                const uintmax_t size = std::filesystem::file_size(path, error);
                if (error)
                    return false;
                std::ofstream file(path, std::ios::binary | std::ios::trunc);
                for (uintmax_t at = 0; at < size; ++at)
                    file.put(static_cast<char>((at * 2654435761u) >> 13));
                return file.good();
            }
        }
        return false;
    }

    PlayerRun Run(int frames, int firstScene = 0) const
    {
        return RunPlayerProcess({VELMO_PLAYER_PATH, "-dataFolder", DataFolder().string(), "-frames", std::to_string(frames), "-firstScene",
                                 std::to_string(firstScene)},
                                m_Folder.string());
    }

private:
    std::filesystem::path m_Folder;
};

bool SkipsAsRoot(Damage damage)
{
    return damage == Damage::Unreadable && geteuid() == 0;
}

size_t CountLinesWith(const std::string& output, const std::string& first, const std::string& second = std::string())
{
    size_t count = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            ++count;
    return count;
}

// The run ended by itself: exit 0 having run its frames, or 1.
void ExpectAnOrderlyEnd(const PlayerRun& run, int frames)
{
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << ":\n" << run.output;
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << "exit status " << run.exitStatus << ":\n" << run.output;
    if (run.exitStatus == 0)
    {
        EXPECT_NE(run.output.find("VelmoPlayer: " + std::to_string(frames) + " frames in"), std::string::npos) << run.output;
    }
}

// One damaged file of the data folder (its path relative to it).
struct DamagedFile
{
    const char* path;
    Damage damage;
    bool game = false; // of the game's data, not the sample's
};

void PrintTo(const DamagedFile& row, std::ostream* out)
{
    *out << (row.game ? "game " : "sample ") << row.path << " " << DamageName(row.damage);
}

std::string RowName(const testing::TestParamInfo<DamagedFile>& info)
{
    std::string name = std::filesystem::path(info.param.path).filename().string();
    for (char& c : name)
        if (c == '.' || c == ' ')
            c = '_';
    return std::string(info.param.game ? "Game_" : "") + name + "_" + DamageName(info.param.damage);
}

// The reason the player gives for an assembly it cannot open.
const char* WhyUnopened(Damage damage)
{
    switch (damage)
    {
        case Damage::Deleted: return "the file is missing";
        case Damage::Folder: return "a folder is in its place";
        case Damage::Unreadable: return "the file cannot be read";
        case Damage::LinkLoop: return "the file cannot be reached";
        case Damage::Empty:
        case Damage::Truncated:
        case Damage::Garbage: return "the file is damaged or no assembly";
    }
    return "";
}

class PlayerDamagedAssembly : public testing::TestWithParam<DamagedFile>
{
};

// A library the game's scripts refer to (whose methods then have signatures
// the runtime cannot load) in every form of damage; the engine's assembly and
// the game's own in the common ones. The game's own assemblies (without the
// tool's one its loader stayed in the loader, throwing at every frame).
const DamagedFile kDamagedAssemblies[] = {
    {"Managed/VelmoEngine.UI.dll", Damage::Deleted},   {"Managed/VelmoEngine.UI.dll", Damage::Empty},
    {"Managed/VelmoEngine.UI.dll", Damage::Truncated}, {"Managed/VelmoEngine.UI.dll", Damage::Folder},
    {"Managed/VelmoEngine.UI.dll", Damage::Unreadable}, {"Managed/VelmoEngine.UI.dll", Damage::LinkLoop},
    {"Managed/VelmoEngine.dll", Damage::Deleted},      {"Managed/VelmoEngine.dll", Damage::Truncated},
    {"Managed/SalonGame.dll", Damage::Truncated},      {"Managed/SalonSample.dll", Damage::Empty},
    {"Managed/KavoGrowTool.dll", Damage::Deleted, true}, {"Managed/KavoGrowTool.dll", Damage::Truncated, true},
    {"Managed/KavoGrowTool.dll", Damage::Garbage, true}, {"Managed/SalonGame.dll", Damage::Deleted, true},
};
}

// The game cannot play without any assembly its build lists: one line names
// it and why, the player stops with status 1 before any scene runs.
TEST_P(PlayerDamagedAssembly, IsNamedWithItsReasonAndThePlayerStops)
{
    const DamagedFile& row = GetParam();
    if (SkipsAsRoot(row.damage))
        GTEST_SKIP() << "runs as root, who may read a file of mode 000; the LinkLoop row is an assembly root cannot read";
    DamagedSampleData data(row.game ? VELMO_GAME_DATA_PATH : VELMO_SAMPLE_DATA_PATH);
    ASSERT_TRUE(data.IsReady());
    ASSERT_TRUE(data.Damage(row.path, row.damage));
    const PlayerRun run = data.Run(5);
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string name = std::filesystem::path(row.path).filename().string();
    EXPECT_EQ(CountLinesWith(run.output, "Could not open the script assembly", "/" + name + " (" + WhyUnopened(row.damage) + ")"), 1u)
        << run.output;
    EXPECT_EQ(CountLinesWith(run.output, "quitting player", name), 1u) << run.output;
    EXPECT_EQ(run.output.find("Exception: "), std::string::npos) << "no script ran:\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerDamagedAssembly, testing::ValuesIn(kDamagedAssemblies), RowName);

namespace
{
class PlayerDamagedDataFile : public testing::TestWithParam<DamagedFile>
{
};

const DamagedFile kDamagedDataFiles[] = {
    {"velmo default resources", Damage::Truncated},
    {"velmo default resources", Damage::Deleted},
    {"sharedassets0.assets", Damage::Unreadable},
};

// How many times each line that reports a failure came.
std::map<std::string, int> FailureLines(const std::string& output)
{
    std::map<std::string, int> counts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("could not be loaded") != std::string::npos || line.find("Could not open file") != std::string::npos ||
            line.find("serialized file") != std::string::npos)
            ++counts[line];
    return counts;
}
}

// The frames ask for the same resources and objects again and again.
TEST_P(PlayerDamagedDataFile, EachFailureIsReportedOnce)
{
    const DamagedFile& row = GetParam();
    if (SkipsAsRoot(row.damage))
        GTEST_SKIP() << "runs as root, who may read a file of mode 000 (the loading tests refuse a reader without it)";
    DamagedSampleData data;
    ASSERT_TRUE(data.IsReady());
    ASSERT_TRUE(data.Damage(row.path, row.damage));
    const PlayerRun run = data.Run(30);
    ExpectAnOrderlyEnd(run, 30);
    const std::map<std::string, int> failures = FailureLines(run.output);
    EXPECT_FALSE(failures.empty()) << run.output;
    for (const auto& [line, count] : failures)
        EXPECT_EQ(count, 1) << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerDamagedDataFile, testing::ValuesIn(kDamagedDataFiles), RowName);

namespace
{
// A file of the game's data deleted, and the scene it is first needed from.
struct MissingFile
{
    const char* path;
    int firstScene;
    int exitStatus; // 1: start-up cannot go on without it
    const char* line = nullptr; // what names it; null: the loading layer's line
};

void PrintTo(const MissingFile& row, std::ostream* out)
{
    *out << row.path << " from scene " << row.firstScene;
}

std::string MissingRowName(const testing::TestParamInfo<MissingFile>& info)
{
    std::string name = info.param.path;
    for (char& c : name)
        if (c == '.' || c == ' ')
            c = '_';
    return name;
}

class PlayerMissingGameFile : public testing::TestWithParam<MissingFile>
{
};

const MissingFile kMissingGameFiles[] = {
    {"level0", 0, 0},
    {"sharedassets0.assets", 0, 0},
    {"resources.assets", 0, 0},
    {"velmo default resources", 0, 0},
    {"level1", 1, 0},
    {"sharedassets1.assets", 1, 0},
    {"level2", 2, 0},
    {"sharedassets2.assets", 2, 0},
    {"globalgamemanagers.assets", 0, 1},
    // Every clip stored in it fails.
    {"gameaudio.resource", 2, 0, "Error: Cannot create FMOD::Sound instance for resource gameaudio.resource, (File not found.)"},
};
}

// The scenes ask for a missing file's objects again and again: it is named
// once, and the player goes on without them.
TEST_P(PlayerMissingGameFile, IsNamedOnce)
{
    const MissingFile& row = GetParam();
    DamagedSampleData data(VELMO_GAME_DATA_PATH);
    ASSERT_TRUE(data.IsReady());
    ASSERT_TRUE(data.Damage(row.path, Damage::Deleted));
    const PlayerRun run = data.Run(20, row.firstScene);
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.output;
    if (row.exitStatus == 0)
    {
        EXPECT_NE(run.output.find("VelmoPlayer: 20 frames in"), std::string::npos) << run.output;
    }
    const std::string named =
        row.line != nullptr ? std::string(row.line) : "The data file '" + (data.DataFolder() / row.path).string() + "' is missing";
    EXPECT_EQ(CountLinesWith(run.output, named), 1u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerMissingGameFile, testing::ValuesIn(kMissingGameFiles), MissingRowName);
