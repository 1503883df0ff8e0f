#pragma once
// Temporary folders for tests: made under /tmp from a prefix, removed with
// everything in them when the test program ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

inline std::string MakeTestTempFolder(const char* prefix)
{
    struct Made
    {
        std::mutex lock;
        std::vector<std::string> folders;
        ~Made()
        {
            std::error_code ignored;
            for (const std::string& folder : folders)
                std::filesystem::remove_all(folder, ignored);
        }
    };
    static Made made;
    std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
    const char* folder = mkdtemp(pattern.data());
    EXPECT_NE(folder, nullptr) << "no temporary folder for " << prefix;
    if (folder == nullptr)
        return "/tmp";
    std::lock_guard<std::mutex> guard(made.lock);
    made.folders.push_back(folder);
    return folder;
}
