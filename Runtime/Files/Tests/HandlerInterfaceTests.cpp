#include "Runtime/Files/Tests/FilesTestSupport.h"

#include <functional>

#include "Runtime/Files/HandlerChain.h"

namespace
{
// A handler with only the operations every handler has: it serves no
// contents and has no optional interface.
class PathOnlyHandler : public FileSystemHandler
{
public:
    const char* Name() const override { return "PathOnly"; }
    bool HandlesPath(const char*) override { return true; }
    core_string ToAbsolute(const char* path) override { return core_string(path); }
    bool IsAbsolute(const char*) override { return true; }
    void BindEntry(FileSystemEntry& entry) override { entry.SetHandlers(this, nullptr); }
    bool Exists(FileSystemEntry&) override { return true; }
    bool IsDirectory(FileSystemEntry&) override { return false; }
    bool Enumerate(FileSystemEntry&, FileEntryInfoArray&, bool, void*, uint32_t) override { return false; }
};

enum Capability { kWritable, kDevice };

struct OptionalCase
{
    const char* name;
    Capability capability;
    // True when the handler gave anything but the neutral answer.
    std::function<bool(FileSystemHandler&, FileSystemEntry&, FileSystemEntry&)> call;
    FileSystemError errorWithout; // the entry's error after a handler without it answered
};

// The entry's error before each call; a handler without the operation must
// leave it alone unless the case says otherwise.
const FileSystemError kUntouched = kFileSystemErrorOther;

const OptionalCase kOptionalCases[] = {
    {"CreateFile", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.CreateFile(e); }, kUntouched},
    {"CreateDirectory", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.CreateDirectory(e); }, kUntouched},
    {"Delete", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.Delete(e, true); }, kUntouched},
    {"Copy", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry& t) { return h.Copy(e, t); }, kUntouched},
    // The move-by-copy fallback of MoveFileOrDirectory keys on this error.
    {"Move", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry& t) { return h.Move(e, t); }, kFileSystemErrorNotSupported},
    {"LastModified", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return !h.LastModified(e).IsZero(); }, kUntouched},
    {"IsInUse", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.IsInUse(e); }, kUntouched},
    {"SetFileFlags", kWritable, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.SetFileFlags(e, kFileFlagsBackupMask, 0); }, kUntouched},
    {"IsSymLink", kDevice, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.IsSymLink(e); }, kUntouched},
    {"ResolveLink", kDevice, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry& t) { return h.ResolveLink(e, t); }, kUntouched},
    {"Lock", kDevice, [](FileSystemHandler& h, FileSystemEntry& e, FileSystemEntry&) { return h.Lock(e, kFileLockExclusive); }, kUntouched},
};
}

class HandlerInterfaceTest : public FilesTest
{
};

TEST_F(HandlerInterfaceTest, HandlersWithoutAnOptionalInterfaceGiveTheNeutralAnswer)
{
    PathOnlyHandler pathOnly;
    MemoryFileSystem memory("mem2:/");
    // A chain answers as its members do, whether or not it has the interface itself.
    HandlerChain chain;
    chain.Add(&pathOnly);

    struct HandlerCase
    {
        const char* name;
        FileSystemHandler* handler;
        bool writable; // answers the WritableFileHandler operations
        bool device;   // answers the DeviceFileHandler operations
    };
    const HandlerCase handlers[] = {
        {"path only", &pathOnly, false, false},
        {"memory", &memory, true, false},
        {"chain of path only", &chain, false, false},
    };
    for (const HandlerCase& h : handlers)
    {
        SCOPED_TRACE(h.name);
        for (const OptionalCase& c : kOptionalCases)
        {
            bool has = c.capability == kWritable ? h.writable : h.device;
            if (has)
                continue;
            SCOPED_TRACE(c.name);
            FileSystemEntry entry;
            entry.SetPathUnbound("mem2:/file");
            h.handler->BindEntry(entry);
            FileSystemEntry target;
            target.SetPathUnbound("mem2:/other");
            entry.SetError(kUntouched);
            EXPECT_FALSE(c.call(*h.handler, entry, target));
            EXPECT_EQ(entry.GetError(), c.errorWithout);
        }
    }
}

TEST_F(HandlerInterfaceTest, ChainOpensOnlyThroughMembersThatServeContents)
{
    PathOnlyHandler pathOnly;
    MemoryFileSystem memory("m:/");
    HandlerChain chain;
    chain.Add(&memory);
    chain.Add(&pathOnly);
    // Declared before the entry: a bound entry calls its handler when it goes.
    HandlerChain pathsOnly;
    pathsOnly.Add(&pathOnly);

    FileSystemEntry entry;
    entry.SetPathUnbound("m:/file");
    chain.BindEntry(entry);
    // The newest member holds every path but serves no contents: it is passed
    // over, and the memory member creates and opens the file.
    ASSERT_TRUE(chain.GetContents()->Open(entry, kWritePermission));
    EXPECT_EQ(entry.GetHandler(), &memory);
    EXPECT_EQ(entry.GetContentHandler(), static_cast<FileAccessorHandler*>(&memory));
    EXPECT_TRUE(memory.Write(entry, 3, "abc", nullptr));
    EXPECT_TRUE(memory.Close(entry));

    // With no member serving contents, Open fails and the entry stays bound
    // to the chain.
    pathsOnly.BindEntry(entry);
    EXPECT_FALSE(pathsOnly.Open(entry, kReadPermission));
    EXPECT_EQ(entry.GetHandler(), &pathsOnly);
    EXPECT_EQ(entry.GetFile(), nullptr);
}
