/*
 * Checks the application's folder paths and the creation of uniquely named temporary directories.
 * The fixture gives each test a fresh directory under /tmp and makes sure a file system exists,
 * and the temporary directory test runs against real folders while capturing the log.
 */
#include "Runtime/Files/ApplicationPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
class ApplicationPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Another test may have left a file system running; TearDown destroys it only if this
        // fixture created it.
        m_Created = !IsFileSystemCreated();
        if (m_Created)
            CreateFileSystem();
        // mkdtemp overwrites the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/velmo-utilities-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Root = pattern;
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + m_Root + "'").c_str());
        if (m_Created)
            DestroyFileSystem();
    }
    bool m_Created = false;
    std::string m_Root;
};

TEST_F(ApplicationPathTest, DataFoldersHangOffTheContentsPath)
{
    const core_string contents = GetApplicationContentsPath();
    EXPECT_FALSE(contents.empty());
    EXPECT_EQ(AppendPathName(contents, "Data"), GetAppDataPath());
    EXPECT_EQ(AppendPathName(contents, "Data/Raw"), GetStreamingAssetsPath());
    EXPECT_STREQ("Shared", GetSharedCacheFolderName());
}

TEST_F(ApplicationPathTest, CreateUniqueTempDirectory)
{
    LogCapture capture;
    // With zero attempts allowed nothing is tried: the result is empty, and the count check
    // further down shows that no warning was logged either.
    EXPECT_EQ("", CreateUniqueTempDirectory((m_Root + "/").c_str(), 0));

    const std::string base = m_Root + "/cache-";
    const core_string first = CreateUniqueTempDirectory(base.c_str(), 100);
    const core_string second = CreateUniqueTempDirectory(base.c_str(), 100);
    // The base is used as a plain text prefix, with 32 characters added to make the name unique.
    ASSERT_EQ(base.size() + 32, first.size());
    EXPECT_EQ(0u, first.find(base.c_str()));
    EXPECT_NE(first, second);
    struct stat info;
    ASSERT_EQ(0, stat(first.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0u, capture.GetCount());

    // A base inside a missing folder fails every attempt with a warning.
    const std::string missing = m_Root + "/missing/sub/";
    EXPECT_EQ("", CreateUniqueTempDirectory(missing.c_str(), 3));
    const dynamic_array<LogCapture::Entry> entries = capture.GetEntries();
    // One warning for each of the three attempts.
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(0u, entries[0].message.find(("Failed to create temporary cache directory '" + missing).c_str()));
    EXPECT_EQ(kLogTypeWarning, entries[0].logType);
}
}
