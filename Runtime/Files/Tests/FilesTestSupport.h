/*
 * Isolates each test from the user's environment and gives it ways to look at results from two
 * sides. The helpers built on stdio and lstat go straight to the disk, while
 * WriteThroughFileSystem goes through the handlers, so comparing them shows where data ended up.
 * The spy passes its calls on to the memory file system and keeps a record, which lets a test
 * check the steps as well as the outcome. Derived fixtures run the base SetUp first and the base
 * TearDown last, because their handlers need a living file system.
 */
#pragma once
// Shared fixture of the file-system tests: a fresh file system per test, a
// temporary folder (also used as HOME, the XDG data and cache variables unset
// so the folders follow it) removed afterwards, and small helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Files/MemoryFileSystem.h"

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/velmo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        m_Home = m_Root + "/home";
        mkdir(m_Home.c_str(), 0755);
        const char* home = std::getenv("HOME");
        // Copied at once, since the setenv below may invalidate the pointer from getenv. Whether
        // the variable was set is kept apart, so that an empty value and an unset one are restored
        // differently.
        m_SavedHome = home ? home : "";
        m_HadHome = home != nullptr;
        setenv("HOME", m_Home.c_str(), 1);
        for (SavedVariable& saved : m_SavedXdg)
        {
            const char* value = std::getenv(saved.name);
            saved.had = value != nullptr;
            saved.value = value != nullptr ? value : "";
            unsetenv(saved.name);
        }
        // Done after the variables have changed and before the file system is created, so neither
        // works with folders derived from the old environment.
        FilesInternal::ResetApplicationFolders();
        CreateFileSystem();
    }

    void TearDown() override
    {
        DestroyFileSystem();
        FilesInternal::ResetApplicationFolders();
        if (m_HadHome)
            setenv("HOME", m_SavedHome.c_str(), 1);
        else
            unsetenv("HOME");
        for (const SavedVariable& saved : m_SavedXdg)
        {
            if (saved.had)
                setenv(saved.name, saved.value.c_str(), 1);
            else
                unsetenv(saved.name);
        }
        std::string command = "rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }

    static void WriteText(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    static std::string ReadText(const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return "<missing>";
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    static bool PathExists(const std::string& path)
    {
        struct stat status;
        // lstat does not follow links, so a link whose target is gone still counts as existing.
        return lstat(path.c_str(), &status) == 0;
    }

    // Writes a whole memory (or any) file through the file system.
    static void WriteThroughFileSystem(const char* path, const std::string& text);

    std::string m_Root;
    std::string m_Home;
    std::string m_SavedHome;
    bool m_HadHome = false;
    struct SavedVariable
    {
        const char* name;
        std::string value;
        bool had = false;
    };
    SavedVariable m_SavedXdg[2] = {{"XDG_DATA_HOME", "", false}, {"XDG_CACHE_HOME", "", false}};
};

// A memory file system under its own prefix that records the calls made on
// it and can be told to fail reads.
class SpyFileSystem : public MemoryFileSystem
{
public:
    explicit SpyFileSystem(const char* prefix) : MemoryFileSystem(prefix) {}

    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) override
    {
        bool ok = MemoryFileSystem::Read(entry, size, buffer, outRead);
        // Records the bytes actually read, not the size asked for; without an output pointer it
        // records 0.
        readSizes.push_back(outRead ? *outRead : 0);
        // The base read has already run, so a simulated failure may still have filled the buffer.
        if (failReads)
            return false;
        return ok;
    }
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override
    {
        // Logged before the call is passed on, so an operation that fails appears in the log too.
        log.push_back("Move " + std::string(from.GetPath()) + " -> " + to.GetPath());
        return MemoryFileSystem::Move(from, to);
    }
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override
    {
        log.push_back("SetFileFlags " + std::string(entry.GetPath()) + " " + std::to_string(mask) + " " + std::to_string(values));
        return MemoryFileSystem::SetFileFlags(entry, mask, values);
    }
    bool Delete(FileSystemEntry& entry, bool recursive) override
    {
        log.push_back("Delete " + std::string(entry.GetPath()));
        return MemoryFileSystem::Delete(entry, recursive);
    }

    std::vector<uint64_t> readSizes;
    std::vector<std::string> log;
    bool failReads = false;
};
