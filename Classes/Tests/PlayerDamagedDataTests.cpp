// The whole player on copies of the sample data with one file damaged: a
// script assembly (it names the assembly and runs on, or exits 1; it never
// ends on a signal), the built-in resources or a shared-assets file (each
// failure is reported once, not at every frame that asks again).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
    }
    return "";
}

// A copy of the sample data under a fresh temporary folder that is also the
// run's home.
class DamagedSampleData
{
public:
    DamagedSampleData()
    {
        char folderTemplate[] = "/tmp/PlayerDamagedData.XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr)
            return;
        m_Folder = folderTemplate;
        std::filesystem::copy(VELMO_SAMPLE_DATA_PATH, DataFolder(), std::filesystem::copy_options::recursive);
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
        }
        return false;
    }

    PlayerRun Run(int frames) const
    {
        return RunPlayerProcess({VELMO_PLAYER_PATH, "-dataFolder", DataFolder().string(), "-frames", std::to_string(frames)},
                                m_Folder.string());
    }

private:
    std::filesystem::path m_Folder;
};

bool SkipsAsRoot(Damage damage)
{
    return damage == Damage::Unreadable && geteuid() == 0;
}

bool HasLineWith(const std::string& output, const std::string& first, const std::string& second)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            return true;
    return false;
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
};

void PrintTo(const DamagedFile& row, std::ostream* out)
{
    *out << row.path << " " << DamageName(row.damage);
}

std::string RowName(const testing::TestParamInfo<DamagedFile>& info)
{
    std::string name = std::filesystem::path(info.param.path).filename().string();
    for (char& c : name)
        if (c == '.' || c == ' ')
            c = '_';
    return name + "_" + DamageName(info.param.damage);
}

class PlayerDamagedAssembly : public testing::TestWithParam<DamagedFile>
{
};

// A library the game's scripts refer to (whose methods then have signatures
// the runtime cannot load) in every form of damage; the engine's assembly and
// the game's own in the common ones.
const DamagedFile kDamagedAssemblies[] = {
    {"Managed/VelmoEngine.UI.dll", Damage::Deleted},   {"Managed/VelmoEngine.UI.dll", Damage::Empty},
    {"Managed/VelmoEngine.UI.dll", Damage::Truncated}, {"Managed/VelmoEngine.UI.dll", Damage::Folder},
    {"Managed/VelmoEngine.UI.dll", Damage::Unreadable}, {"Managed/VelmoEngine.UI.dll", Damage::LinkLoop},
    {"Managed/VelmoEngine.dll", Damage::Deleted},      {"Managed/VelmoEngine.dll", Damage::Truncated},
    {"Managed/SalonGame.dll", Damage::Truncated},      {"Managed/SalonSample.dll", Damage::Empty},
};
}

TEST_P(PlayerDamagedAssembly, IsNamedAndThePlayerEndsInOrder)
{
    const DamagedFile& row = GetParam();
    if (SkipsAsRoot(row.damage))
        GTEST_SKIP() << "runs as root, who may read a file of mode 000; the LinkLoop row is an assembly root cannot read";
    DamagedSampleData data;
    ASSERT_TRUE(data.IsReady());
    ASSERT_TRUE(data.Damage(row.path, row.damage));
    const PlayerRun run = data.Run(5);
    ExpectAnOrderlyEnd(run, 5);
    EXPECT_TRUE(HasLineWith(run.output, "script assembly", "/" + std::filesystem::path(row.path).filename().string())) << run.output;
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
