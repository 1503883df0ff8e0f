/*
 * Checks how the persistent manager turns path names into file indices, remaps them, opens streams
 * on demand or as external streams, and explains a failed opening. The fixture writes real files,
 * often damaged copies of a good one, then looks objects up through the manager and compares the
 * object or the captured log. A failure is remembered per path until CloseStream is called for it,
 * so the tests that mend a file close its stream before loading again. An in-memory file system
 * that counts read openings shows when an answer came from that memory and not from the file.
 */
#include <atomic>
#include <cstring>
#include <functional>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/ReadTransfer.h"

// Records the resource context the native reader carries.
class ContextProbe : public NamedObject
{
    VELMO_OBJECT_CLASS(ContextProbe, NamedObject, 319, false);
    explicit ContextProbe(MemoryLabel label) : NamedObject(label) {}
    // Written during the read and compared by the test afterwards. A slot without an image keeps
    // size 0 and false, and slot1 holds a copy of the bytes, so the test does not depend on how
    // long the image lives.
    size_t sizes[3] = {0, 0, 0};
    bool present[3] = {false, false, false};
    std::string slot1;
};

template<class TransferFunction>
void ContextProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Other transfer types drop this block at compile time, so they need not offer
    // GetCachedReader.
    if constexpr (std::is_same_v<TransferFunction, ReadTransfer>)
    {
        const ResourceImageGroup& context = transfer.GetCachedReader().GetContext();
        for (int slot = 0; slot < 3; ++slot)
        {
            present[slot] = context.resourceImages[slot] != nullptr;
            // The size is asked for only where an image is present, as an empty slot is a null
            // pointer.
            sizes[slot] = present[slot] ? context.resourceImages[slot]->GetSize() : 0;
        }
        // The length is passed explicitly, so the image needs no terminating zero and may contain
        // zeros.
        if (present[1])
            slot1.assign(reinterpret_cast<const char*>(context.resourceImages[1]->GetData()), sizes[1]);
    }
}

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
VELMO_IMPLEMENT_OBJECT_TRANSFERS(ContextProbe)

namespace
{
// Adds path and raw-byte helpers to the shared fixture. Helpers that return a value use EXPECT,
// because a gtest ASSERT returns without a value and compiles only in void functions.
class PathNameTest : public LoadingTest
{
protected:
    void SetUp() override
    {
        LoadingTest::SetUp();
        // Class 319 is registered before InitializeAllClasses, so that call already covers it when
        // a test stores a ContextProbe.
        RegisterObjectClass<ContextProbe>();
        InitializeAllClasses();
    }
    void WriteText(const std::string& path, const char* text)
    {
        // The terminating zero is not written, so "companion bytes" makes a file of exactly 15
        // bytes.
        ASSERT_TRUE(WriteBytesToFile(text, std::strlen(text), path.c_str()));
    }
    // Answers -1 for an unknown path when create is false; with create it registers the path. The
    // manager's file lock is held for the length of the call.
    int IndexOf(const char* path, bool create)
    {
        PersistentManager::FileLock lock(Manager());
        return Manager().FileIndexOfPath(path, create);
    }
    typedef dynamic_array<uint8_t, kMemSerialization> Bytes;
    static Bytes ReadAll(const std::string& path)
    {
        // The buffer is sized from the file's length first, so one read from offset 0 takes in the
        // whole file.
        Bytes bytes(static_cast<size_t>(GetFileLength(path.c_str())));
        EXPECT_TRUE(ReadFromFile(path.c_str(), bytes.data(), 0, bytes.size()));
        return bytes;
    }
    // Also used to replace the contents of a file under the same name, which is how the tests mend
    // or change a file between two lookups.
    std::string WriteBytes(const std::string& name, const Bytes& bytes)
    {
        const std::string path = PathOf(name);
        EXPECT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));
        return path;
    }
    // Every way an object lookup reaches the file; none may log.
    void LookUpObjects(const std::string& path)
    {
        // Four routes are tried: two dereferences, a listing and a whole-file load. They must
        // answer null, null, an empty list and kLoadFileFailed. Nothing here looks at the log; the
        // callers count its lines around this call.
        EXPECT_EQ(nullptr, DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
        EXPECT_EQ(nullptr, DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 2)));
        dynamic_array<LocalIdentifierInFileType, kMemManager> listed;
        Manager().ListLoadableObjects(path.c_str(), listed);
        EXPECT_TRUE(listed.empty());
        EXPECT_EQ(kLoadFileFailed, Manager().LoadWholeFile(path.c_str()));
    }
};
}

TEST_F(PathNameTest, PathsDifferingOnlyInASCIICaseShareOneIndex)
{
    // With create false an unknown path yields -1 and registers nothing, which is why the first
    // real registration below still gets index 0.
    EXPECT_EQ(-1, IndexOf("Assets/A.asset", false));
    EXPECT_EQ(0, Manager().GetStreamCount()) << "a lookup without create adds nothing";
    const int first = IndexOf("Assets/A.asset", true);
    EXPECT_EQ(0, first);
    EXPECT_EQ(first, IndexOf("assets/a.asset", true));
    EXPECT_EQ(first, IndexOf("ASSETS/A.ASSET", false));
    EXPECT_STREQ("Assets/A.asset", Manager().GetPathName(first).c_str()) << "the first registration's case is kept";
    EXPECT_EQ(1, IndexOf("Assets/B.asset", true)) << "a new index is the number of earlier paths";
    // The two names hold the UTF-8 forms of an upper-case and a lower-case A with diaeresis. They
    // differ in their last byte, which is outside ASCII, so they count as two paths.
    EXPECT_NE(IndexOf("assets/\xC3\x84.asset", true), IndexOf("assets/\xC3\xA4.asset", true)) << "only ASCII letters fold";
    // Indices 0 and 1 went to A and B, and the two non-ASCII names took 2 and 3; the spellings
    // that differ in ASCII case added none.
    EXPECT_EQ(4, Manager().GetStreamCount());
}

TEST_F(PathNameTest, CompanionResFileFillsSlotOneOnly)
{
    // The file and its two companions share one base name, so the slots can only be told apart by
    // suffix: the .res contents must land in slot 1 while the .resS file leaves slots 0 and 2
    // empty.
    const std::string path = WriteFile("x", {{1, Make<ContextProbe>()}});
    WriteText(path + ".res", "companion bytes");
    WriteText(path + ".resS", "streamed, never read whole");
    ContextProbe* probe = ObjectCast<ContextProbe>(DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
    ASSERT_NE(nullptr, probe);
    EXPECT_FALSE(probe->present[0]);
    EXPECT_TRUE(probe->present[1]);
    EXPECT_FALSE(probe->present[2]);
    EXPECT_EQ("companion bytes", probe->slot1);
}

TEST_F(PathNameTest, BuiltinResourcesAreHiddenWhateverTheCase)
{
    const std::string file = WriteFile("default resources", {{1, MakeProbe(1, "builtin")}});
    // The remap is stored in lower case and looked up below in mixed case, so both the remap and
    // the hiding have to ignore case.
    Manager().SetPathRemap("library/velmo default resources", file.c_str());
    Object* builtin = DereferenceInstanceID(Manager().GetInstanceIDForPath("Library/Velmo Default Resources", 1));
    ASSERT_NE(nullptr, builtin);
    // 0x3F means the six lowest hide flags are set together.
    EXPECT_EQ(0x3F, builtin->GetHideFlags());

    // The control case: the same kind of object from an ordinary path keeps its flags at 0, so the
    // hiding comes from the path and not from the class.
    const std::string plain = WriteFile("plain.assets", {{1, MakeProbe(1, "plain")}});
    Object* visible = DereferenceInstanceID(Manager().GetInstanceIDForPath(plain.c_str(), 1));
    ASSERT_NE(nullptr, visible);
    EXPECT_EQ(0, visible->GetHideFlags());
}

TEST_F(PathNameTest, RemapsIgnoreCaseKeepTheFirstAndCanBeRemoved)
{
    Manager().SetPathRemap("Data/Level0", "/first/level0");
    // The second call names the same key in another case and is ignored, so the first target
    // stands.
    Manager().SetPathRemap("data/level0", "/second/level0");
    EXPECT_STREQ("/first/level0", Manager().RemapPath("DATA/LEVEL0").c_str());
    // An empty target removes the entry, again whatever the case. The path then resolves as an
    // unmapped one does, to its absolute form.
    Manager().SetPathRemap("DATA/level0", "");
    EXPECT_STREQ(GetAbsolutePath("Data/Level0").c_str(), Manager().RemapPath("Data/Level0").c_str());

    SetupBuiltinResourceRemaps("/app");
    // The default resources resolve below the application folder, while the extra resources keep
    // their relative name as given, unlike the unmapped level above, which became absolute.
    EXPECT_STREQ("/app/Data/velmo default resources", Manager().RemapPath("library/velmo default resources").c_str());
    EXPECT_STREQ("Resources/velmo_builtin_extra", Manager().RemapPath("Resources/velmo_builtin_extra").c_str());
}

TEST_F(PathNameTest, LoadErrorMessagesNameTheFailure)
{
    const std::string good = WriteFile("good.assets", {{1, MakeProbe(1, "a")}});
    // The too-new file is a byte copy of a good one with one byte changed, so the version is the
    // sole reason it can fail.
    dynamic_array<uint8_t, kMemSerialization> bytes(static_cast<size_t>(GetFileLength(good.c_str())));
    ASSERT_TRUE(ReadFromFile(good.c_str(), bytes.data(), 0, bytes.size()));
    bytes[11] = 16; // big-endian format version
    const std::string tooNew = PathOf("new.assets");
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), tooNew.c_str()));
    const std::string invalid = PathOf("invalid.assets");
    const uint8_t zeros[32] = {};
    // Thirty-two zero bytes are enough to be read but do not form a valid header, which separates
    // this case from the missing file below.
    ASSERT_TRUE(WriteBytesToFile(zeros, sizeof(zeros), invalid.c_str()));

    LogCapture log;
    EXPECT_EQ("Failed to load '" + tooNew + "' because its serialized file version is higher than what this version of Velmo supports.",
              std::string(Manager().GetLoadErrorMessage(tooNew.c_str()).c_str()));
    EXPECT_EQ("Invalid serialized file header. File: \"" + invalid + "\".", std::string(Manager().GetLoadErrorMessage(invalid.c_str()).c_str()));
    const std::string missing = PathOf("missing.assets");
    EXPECT_EQ("The data file '" + missing + "' is missing: the objects stored in it cannot be loaded.",
              std::string(Manager().GetLoadErrorMessage(missing.c_str()).c_str()));
    // An empty message means that the file opens; the manager opens it, if need be, to find out.
    EXPECT_STREQ("", Manager().GetLoadErrorMessage(good.c_str()).c_str());
    // The lookup after the message was fetched must still give null: asking for the reason does
    // not make the file usable.
    EXPECT_EQ(nullptr, DereferenceInstanceID(Manager().GetInstanceIDForPath(tooNew.c_str(), 1)));
}

// Each way a file fails to open, through each way a caller opens it: one line,
// at the caller, naming the file, and the same reason for whoever asks.
TEST_F(PathNameTest, AFailedOpeningIsReportedOnceWithItsReason)
{
    // Both path IDs that LookUpObjects asks for are really in this file, so a null answer from a
    // damaged copy comes from the failed opening and not from an absent object.
    const Bytes good = ReadAll(WriteFile("good.assets", {{1, MakeProbe(1, "a")}, {2, MakeProbe(2, "b")}}));
    SerializedFileWriter otherTarget;
    // The platform number appears again in the expected text, as "File's Build target is: 13".
    otherTarget.SetTargetPlatform(13);
    const Bytes foreign = ReadAll(WriteFile("foreign.assets", {{1, MakeProbe(1, "a")}}, {}, &otherTarget));
    // The first 19 bytes alone are too short to pass as a header, so this copy fails before its
    // metadata matters.
    Bytes cutShort(good.begin(), good.begin() + 19);
    Bytes damagedMetadata = good;
    // The first four bytes are the metadata size with the highest byte first, so 0, 0, 0, 12
    // claims a size of 12 while the rest of the file stays as it was.
    damagedMetadata[0] = damagedMetadata[1] = damagedMetadata[2] = 0;
    damagedMetadata[3] = 12; // the metadata ends after the build target
    Bytes tooNew = good;
    // One above the current version, so the case still holds when the current version is raised.
    tooNew[11] = kCurrentSerializedFileVersion + 1;

    struct Kind
    {
        const char* name;
        Bytes bytes;
        // The reason for the file at path, opened under the name the caller uses.
        std::function<std::string(const std::string& path, const std::string& name)> reason;
    };
    const Kind kinds[] = {
        {"cut", cutShort, [](const std::string& path, const std::string&) { return "Invalid serialized file header. File: \"" + path + "\"."; }},
        {"metadata", damagedMetadata,
         [](const std::string& path, const std::string&) { return "Invalid serialized file metadata. File: \"" + path + "\"."; }},
        {"new", tooNew,
         [](const std::string&, const std::string& name) {
             return "Failed to load '" + name + "' because its serialized file version is higher than what this version of Velmo supports.";
         }},
        {"target", foreign,
         [](const std::string& path, const std::string&) {
             return "The file can not be loaded because it was created for another build target that is not compatible with this platform.\n"
                    "Please make sure to build AssetBundles using the build target platform that it is used by.\n"
                    "File's Build target is: 13\nFile: \"" + path + "\".";
         }},
    };
    for (const Kind& kind : kinds)
    {
        // The three blocks write the same bytes under different names, so a failure remembered in
        // one block cannot silence or feed the next.
        SCOPED_TRACE(kind.name);
        {
            SCOPED_TRACE("opened on demand by lookups");
            const std::string path = WriteBytes(std::string(kind.name) + ".lookups", kind.bytes);
            const std::string reason = kind.reason(path, path);
            LogCapture log;
            // Two rounds over four routes make eight attempts, which may leave one log line
            // between them.
            LookUpObjects(path);
            LookUpObjects(path);
            // An ASSERT, because the next line reads the first entry and there must be one.
            ASSERT_EQ(1u, log.GetCount());
            EXPECT_EQ(reason, log.GetEntries()[0].message.c_str());
            EXPECT_EQ(reason, Manager().GetLoadErrorMessage(path.c_str()).c_str());
            EXPECT_EQ(1u, log.GetCount());
        }
        {
            SCOPED_TRACE("asked for by a caller that reports it");
            const std::string path = WriteBytes(std::string(kind.name) + ".asked", kind.bytes);
            LogCapture log;
            // Here the reason is fetched before any lookup. The caller that asks is expected to
            // report it, so neither this call nor the lookups after it may log.
            EXPECT_EQ(kind.reason(path, path), Manager().GetLoadErrorMessage(path.c_str()).c_str());
            LookUpObjects(path);
            EXPECT_EQ(0u, log.GetCount());
        }
        {
            SCOPED_TRACE("opened as an external stream");
            const std::string path = WriteBytes(std::string(kind.name) + ".bundle", kind.bytes);
            const std::string stream = std::string("archive:/") + kind.name;
            LogCapture log;
            // An external stream is opened at once and not on first use, so the failure is
            // returned and logged here, under the path of the file.
            EXPECT_FALSE(Manager().OpenExternalStream(stream.c_str(), path.c_str(), 0x100, 0, -1));
            ASSERT_EQ(1u, log.GetCount());
            EXPECT_EQ(kind.reason(path, path), log.GetEntries()[0].message.c_str());
            EXPECT_FALSE(Manager().IsExternalStreamOpen(stream.c_str()));
            // The failed stream is not open, yet its name still answers with the reason. For the
            // version case that text now quotes the archive name, while the log line quoted the
            // file path.
            EXPECT_EQ(kind.reason(path, stream), Manager().GetLoadErrorMessage(stream.c_str()).c_str());
            EXPECT_EQ(1u, log.GetCount());
        }
    }
}

// Closing the stream of a file that failed lets the next need try it: a new
// failure is news, a mended file loads.
TEST_F(PathNameTest, AFileThatFailsAnotherWayIsReportedAgain)
{
    const Bytes good = ReadAll(WriteFile("good.assets", {{1, MakeProbe(7, "a")}}));
    // The file goes through three states under one path: 19 bytes, a complete copy with a version
    // that is too high, and the good file.
    const std::string path = WriteBytes("changing.assets", Bytes(good.begin(), good.begin() + 19));
    LogCapture log;
    LookUpObjects(path);
    EXPECT_EQ(1u, log.CountContaining("Invalid serialized file header."));
    Bytes tooNew = good;
    tooNew[11] = kCurrentSerializedFileVersion + 1;
    WriteBytes("changing.assets", tooNew);
    // Closing drops the remembered failure. Without it the lookups below would repeat the header
    // failure silently and the version message would not appear.
    Manager().CloseStream(path.c_str(), true);
    LookUpObjects(path);
    EXPECT_EQ(1u, log.CountContaining("because its serialized file version is higher"));
    // One line for each of the two failures, although two rounds of four lookups were made.
    EXPECT_EQ(2u, log.GetCount());

    WriteBytes("changing.assets", good);
    Manager().CloseStream(path.c_str(), true);
    // LookUpObjects expects failure, so the mended file is checked directly, by the value 7 that
    // was stored in it.
    LoadProbe* probe = ObjectCast<LoadProbe>(DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(7, probe->m_Value);
    EXPECT_STREQ("", Manager().GetLoadErrorMessage(path.c_str()).c_str());
    EXPECT_EQ(2u, log.GetCount());
}

// A file the data refers to that is not there (or is a folder) is named once,
// whoever asks and however often; it is looked for again, as a failed file is
// opened again, once its stream is closed.
TEST_F(PathNameTest, AMissingFileIsNamedOnce)
{
    const Bytes good = ReadAll(WriteFile("good.assets", {{1, MakeProbe(5, "a")}}));
    struct Case
    {
        const char* name;
        bool folder;
        const char* reason; // after the quoted path
    };
    const Case cases[] = {
        {"absent", false, "' is missing: the objects stored in it cannot be loaded."},
        {"folder", true, "' is a folder, not a file: the objects stored in it cannot be loaded."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(std::string(c.name) + ".assets");
        if (c.folder)
        {
            ASSERT_TRUE(CreateDirectory(path.c_str()));
        }
        // Joins to, for example, "The data file '", the path, and "' is missing: ..."; the closing
        // quote is part of the case's text.
        const std::string reason = "The data file '" + path + c.reason;
        LogCapture log;
        // Three rounds of four routes make twelve attempts for one line.
        for (int i = 0; i < 3; ++i)
            LookUpObjects(path);
        ASSERT_EQ(1u, log.GetCount());
        EXPECT_EQ(reason, log.GetEntries()[0].message.c_str());
        EXPECT_EQ(reason, Manager().GetLoadErrorMessage(path.c_str()).c_str());
        EXPECT_EQ(1u, log.GetCount());

        // The folder has to go first, since a file of the same name cannot be written while it
        // stands there.
        if (c.folder)
        {
            ASSERT_TRUE(DeleteFileOrDirectory(path.c_str()));
        }
        WriteBytes(std::string(c.name) + ".assets", good);
        // The file exists by now, but the remembered failure still answers until the stream is
        // closed on the next line.
        EXPECT_EQ(nullptr, DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
        Manager().CloseStream(path.c_str(), true);
        LoadProbe* probe = ObjectCast<LoadProbe>(DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
        ASSERT_NE(nullptr, probe);
        EXPECT_EQ(5, probe->m_Value);
        EXPECT_EQ(1u, log.GetCount());
    }
}

namespace
{
// Files that are there with their size but that may be refused to readers,
// as a file of mode 000 is to a user other than root; counts the readers.
class GuardedFileSystem : public MemoryFileSystem
{
public:
    // Mounts itself under the "guarded:" prefix, so ordinary path functions reach it. The
    // destructor unmounts it before the base part is destroyed, and the next object can then mount
    // the same prefix.
    GuardedFileSystem() : MemoryFileSystem("guarded:") { GetFileSystem().Mount(this); }
    ~GuardedFileSystem() override { GetFileSystem().Unmount(this); }
    bool Open(FileSystemEntry& entry, FilePermission mode) override
    {
        // Openings in other modes pass uncounted and unrefused, so a test can write the file
        // whatever the reader setting is.
        if (mode != kReadPermission)
            return MemoryFileSystem::Open(entry, mode);
        // Counted before the refusal is decided, so refused openings show up in the count as well.
        ++readOpens;
        return !refuseReaders && MemoryFileSystem::Open(entry, mode);
    }
    std::atomic<int> readOpens{0};
    std::atomic<bool> refuseReaders{false};
};
}

// A file that cannot be read, or reads as damaged, is opened once: every
// later lookup answers the remembered failure without opening the file again
// or logging again, even once the file is mended, until its stream is closed.
TEST_F(PathNameTest, AFileThatFailsIsOpenedOnceUntilItsStreamIsClosed)
{
    const Bytes good = ReadAll(WriteFile("good.assets", {{1, MakeProbe(9, "a")}}));
    Bytes damagedMetadata = good;
    damagedMetadata[0] = damagedMetadata[1] = damagedMetadata[2] = 0;
    damagedMetadata[3] = 12; // the metadata ends after the build target
    struct Case
    {
        const char* name;
        bool refused;
        Bytes bytes;
        const char* logged; // what names the failure, besides the path
    };
    // The unreadable case stores good bytes, so that its failure comes from the refusal alone; the
    // damaged case lets readers in and fails on the contents.
    const Case cases[] = {
        {"unreadable", true, good, "Could not open file"},
        {"damaged", false, damagedMetadata, "Invalid serialized file metadata."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedFileSystem files;
        const std::string path = std::string("guarded:/") + c.name + ".assets";
        ASSERT_TRUE(WriteBytesToFile(c.bytes.data(), c.bytes.size(), path.c_str()));
        files.refuseReaders = c.refused;
        LogCapture log;
        for (int i = 0; i < 4; ++i)
            LookUpObjects(path);
        // Sixteen lookup attempts share one opening, refused or not.
        EXPECT_EQ(1, files.readOpens.load());
        EXPECT_EQ(1u, log.CountContaining(c.logged));
        // A failure may be logged in more than one line, so the total is not fixed here. The
        // naming line must occur once, every line must contain the path, and the total is kept for
        // the check at the end.
        EXPECT_EQ(log.GetCount(), log.CountContaining(path.c_str())) << "every line names the file";
        const size_t lines = log.GetCount();

        files.refuseReaders = false;
        ASSERT_TRUE(WriteBytesToFile(good.data(), good.size(), path.c_str()));
        // Taken after the rewrite, so that the comparison below covers the lookup and nothing that
        // writing the file may have done.
        const int opensBefore = files.readOpens.load();
        // The file is readable and good at this point; a null answer with an unchanged count
        // proves that it was not tried.
        EXPECT_EQ(nullptr, DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
        EXPECT_EQ(opensBefore, files.readOpens.load());
        Manager().CloseStream(path.c_str(), true);
        LoadProbe* probe = ObjectCast<LoadProbe>(DereferenceInstanceID(Manager().GetInstanceIDForPath(path.c_str(), 1)));
        ASSERT_NE(nullptr, probe);
        EXPECT_EQ(9, probe->m_Value);
        EXPECT_EQ(lines, log.GetCount());
        // The stream is closed before the file system leaves scope and unmounts, so no open stream
        // outlasts the files it reads from.
        Manager().CloseStream(path.c_str(), true);
    }
}

TEST_F(PathNameTest, ExternalStreamsOpenOnceAndCloseExplicitly)
{
    const std::string bundle = WriteFile("bundle.assets", {{1, MakeProbe(1, "in bundle")}});
    LogCapture log;
    // False without a log line, unlike a file that is there but cannot be opened, which is
    // reported at once.
    EXPECT_FALSE(Manager().OpenExternalStream("archive:/missing", PathOf("missing").c_str(), 0x100, 0, -1));
    EXPECT_EQ(0u, log.GetCount()) << "a missing file is no error";
    ASSERT_TRUE(Manager().OpenExternalStream("archive:/bundle", bundle.c_str(), 0x100, 0, -1));
    EXPECT_TRUE(Manager().IsExternalStreamOpen("archive:/bundle"));
    EXPECT_TRUE(Manager().IsStreamOpen("ARCHIVE:/bundle"));
    // A second opening under a name in use is refused with one message, and the first stream stays
    // as it was.
    EXPECT_FALSE(Manager().OpenExternalStream("archive:/bundle", bundle.c_str(), 0x100, 0, -1));
    EXPECT_EQ(1u, log.CountMessage("Tryng to load a stream which is already loaded."));

    Object* object = DereferenceInstanceID(Manager().GetInstanceIDForPath("archive:/bundle", 1));
    ASSERT_NE(nullptr, object);
    Manager().CloseStream("archive:/bundle", true);
    EXPECT_FALSE(Manager().IsExternalStreamOpen("archive:/bundle"));
    EXPECT_FALSE(Manager().IsStreamOpen("archive:/bundle"));
    // Closing the stream does not unregister the path, so its objects can still be forgotten
    // afterwards. False is the answer for a path that was not registered at all.
    EXPECT_TRUE(Manager().ForgetFileObjects("archive:/bundle"));
    EXPECT_FALSE(Manager().ForgetFileObjects("archive:/never registered"));
}

// A loader resolves its paths once and then works by file index: every
// answer must be the one the path gives, whatever the path's case.
TEST_F(PathNameTest, AFileIndexAnswersAsItsPathDoes)
{
    const std::string plain = WriteFile("plain.assets", {{1, MakeProbe(1, "plain")}, {3, MakeProbe(3, "third")}});
    const std::string bundle = WriteFile("bundle.assets", {{1, MakeProbe(1, "bundled")}});
    ASSERT_TRUE(Manager().OpenExternalStream("archive:/bundle", bundle.c_str(), 0x100, 0, -1));
    std::string upper = plain;
    // Upper-cases ASCII letters by hand, the same letters that path comparison folds, so the
    // result must name the same index.
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // The plain file has not been looked up yet, so its path is registered here. Opening the
    // external stream already registered the bundle, so create can be false for it.
    const int plainFile = IndexOf(plain.c_str(), true);
    const int bundleFile = IndexOf("ARCHIVE:/BUNDLE", false);
    ASSERT_EQ(plainFile, IndexOf(upper.c_str(), false));
    ASSERT_NE(-1, bundleFile);

    for (const auto& [path, file] : {std::make_pair(plain, plainFile), std::make_pair(std::string("archive:/bundle"), bundleFile)})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(Manager().GetInstanceIDForPath(path.c_str(), 1), Manager().GetInstanceIDForFile(file, 1));
        EXPECT_EQ(Manager().GetLoadErrorMessage(path.c_str()), Manager().GetLoadErrorMessage(file));
        dynamic_array<LocalIdentifierInFileType, kMemManager> byPath, byIndex;
        dynamic_array<ClassID, kMemManager> classesByPath, classesByIndex;
        Manager().ListLoadableObjectsWithClasses(path.c_str(), byPath, classesByPath);
        Manager().ListLoadableObjectsWithClasses(file, byIndex, classesByIndex);
        // Guards the comparisons below, which two empty lists would also pass.
        EXPECT_FALSE(byIndex.empty());
        EXPECT_TRUE(byPath == byIndex);
        EXPECT_TRUE(classesByPath == classesByIndex);
        // The plain file was not opened explicitly; the queries above have opened it.
        EXPECT_TRUE(Manager().IsStreamOpen(file));
    }
    LoadProgress progress;
    const LocalIdentifierInFileType third = 3;
    InstanceID thirdID = 0;
    // With the flag before progress false, the ID written for path ID 3 is the ordinary one that a
    // path lookup gives, not one from a preallocated scene range.
    ASSERT_EQ(kLoadFileSuccess, Manager().LoadFileObjects(plainFile, &third, &thirdID, 1, false, progress));
    EXPECT_EQ(Manager().GetInstanceIDForPath(plain.c_str(), 3), thirdID);
    EXPECT_NE(nullptr, DereferenceInstanceID(thirdID));

    // A bundle's file stays open until the bundle goes; any other file closes.
    Manager().CloseStreamUnlessExternal(bundleFile, true);
    Manager().CloseStreamUnlessExternal(plainFile, true);
    // An index of -1 means no file and is ignored, so a caller may pass on a lookup that found
    // nothing.
    Manager().CloseStreamUnlessExternal(-1, true);
    EXPECT_TRUE(Manager().IsStreamOpen(bundleFile));
    EXPECT_TRUE(Manager().IsExternalStreamOpen("archive:/bundle"));
    EXPECT_FALSE(Manager().IsStreamOpen(plainFile));
    // Indices just outside either end, -1 and the stream count, answer false.
    EXPECT_FALSE(Manager().IsStreamOpen(-1));
    EXPECT_FALSE(Manager().IsStreamOpen(Manager().GetStreamCount()));
}

TEST_F(PathNameTest, UnusedFilesCloseAndReopenWithTheSameIDs)
{
    const std::string plain = WriteFile("plain.assets", {{1, MakeProbe(11, "plain")}});
    const std::string destroyed = WriteFile("destroyed.assets", {{1, MakeProbe(1, "gone")}, {2, MakeProbe(2, "stays")}});
    const std::string bundle = WriteFile("bundle.assets", {{1, MakeProbe(1, "bundled")}});
    const InstanceID plainID = Manager().GetInstanceIDForPath(plain.c_str(), 1);
    Object* plainObject = DereferenceInstanceID(plainID);
    ASSERT_NE(nullptr, plainObject);
    // Destroys object 1 of this file. Object 2 is not asked for, so no object of the file stays in
    // memory, and the stream is kept open for another reason: the destruction.
    DestroySingleObject(DereferenceInstanceID(Manager().GetInstanceIDForPath(destroyed.c_str(), 1)));
    ASSERT_TRUE(Manager().OpenExternalStream("archive:/bundle", bundle.c_str(), 0x100, 0, -1));

    // The object is unloaded, not destroyed: its identity stays.
    DeleteObject(plainObject);
    LogCapture log;
    // Three streams are open. The plain file has no loaded object and nothing destroyed, so it
    // closes; the file with the destroyed object and the external bundle stay, hence 1 unloaded
    // and 2 left.
    Manager().CloseUnusedStreams();
    EXPECT_EQ("Unloading 1 Unused Serialized files (Serialized files now loaded: 2)\n", std::string(log.GetConsoleText().c_str()));
    EXPECT_FALSE(Manager().IsStreamOpen(plain.c_str()));
    EXPECT_TRUE(Manager().IsStreamOpen(destroyed.c_str()));
    EXPECT_TRUE(Manager().IsStreamOpen("archive:/bundle"));

    // The old ID still maps to its path and path ID, so dereferencing it opens the file again and
    // reads the object under the same ID.
    LoadProbe* again = ObjectCast<LoadProbe>(DereferenceInstanceID(plainID));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(plainID, again->GetInstanceID());
    EXPECT_EQ(11, again->m_Value);
    EXPECT_TRUE(Manager().IsStreamOpen(plain.c_str()));
}
