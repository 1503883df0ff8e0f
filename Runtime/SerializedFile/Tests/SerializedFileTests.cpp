/*
 * Builds serialized files in memory with SerializedFileWriter, opens them as a SerializedFile and
 * checks that objects, IDs and errors come out as expected. SerializedFileTest registers the probe
 * class, installs PathResolver as the default resolver and owns the objects the tests produce. A
 * typical test takes bytes from MakeFile or its own writer, may change some of them, opens them
 * through OpenFile or OpenThrough, and reads objects into fresh probes. Refused files are judged
 * by their load result and error text, read ones by field values and by whether the stored type
 * tree was used. Tests that go through the disk create the file system themselves and close their
 * files before they destroy it.
 */
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

// An object of every common field kind.
class SerializeProbe : public EditorExtension
{
    // Several tests pass 312 as a literal type and class ID to AddType and AddObjectData, so a
    // change of the ID here has to be made there too.
    VELMO_OBJECT_CLASS(SerializeProbe, EditorExtension, 312, false);

    explicit SerializeProbe(MemoryLabel label) : EditorExtension(label) {}
    // Sets a number and a name that differ from the constructor's and from those the tests store,
    // so a field left at its default can be told from one that was read. The reference is not
    // reset.
    void ResetToDefaults() override
    {
        m_Number = -1;
        m_Name = "default";
        m_Values.clear();
        m_Flag = 0;
        ++resets;
    }

    int32_t m_Number = 0;
    core_string m_Name;
    dynamic_array<float> m_Values;
    PPtr<Object> m_Ref;
    uint8_t m_Flag = 0;
    // Counts ResetToDefaults calls. It is left out of Transfer, so reading an object does not
    // change it.
    int resets = 0;
};

// The order of the fields is the stored layout, shared by writing, reading and the type tree. The
// damaged-object test writes at byte 16 of this data, so a field added or moved before m_Values
// breaks that offset.
template<class TransferFunction>
void SerializeProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Number);
    TRANSFER(m_Name);
    TRANSFER(m_Values);
    TRANSFER(m_Ref);
    TRANSFER(m_Flag);
    // The flag is one byte, so the data is padded after it to the next multiple of 4.
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SerializeProbe)

namespace
{
// An older layout of the probe: fewer fields, one retyped.
struct OldProbe
{
    // Gives the old layout the current class's name, so that its tree passes for an earlier tree
    // of SerializeProbe.
    static const char* GetTypeString() { return "SerializeProbe"; }
    int16_t m_Number = 0;
    core_string m_Name;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The 16-bit number stands where the current class has a 32-bit one, so the stored value
        // can only be read through a conversion. Tree and data both come from this function and so
        // agree with each other.
        TRANSFER(m_Number);
        TRANSFER(m_Name);
    }
};

// Maps references to instance IDs by arithmetic alone, with no table: ID = file ID * 10000 + path
// ID * 2. It is reversible only for even, non-negative IDs whose path ID is below 5000.
class PathResolver : public PersistentReferenceResolver
{
public:
    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        // Path ID 0 is the null reference whatever the file ID is. The sum is unsigned because
        // damaged files bring in arbitrary values, and unsigned arithmetic wraps where signed
        // overflow would be undefined. File 1, path 9 gives 10000 + 18 = 10018.
        return pathID == 0 ? 0 : static_cast<InstanceID>(uint32_t(fileID) * 10000u + uint64_t(pathID) * 2u);
    }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        // The inverse: 10018 gives file 10018 / 10000 = 1 and path (10018 % 10000) / 2 = 9. An odd
        // ID would lose its lowest bit here.
        reference.fileID = id / 10000;
        reference.pathID = (id % 10000) / 2;
        return reference;
    }
};

typedef dynamic_array<uint8_t, kMemSerialization> Bytes;

// The header's words are big-endian even in a little-endian file, so tests read and patch them
// with these two helpers whatever the file's byte order. Each byte is widened before its shift, as
// a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller makes sure that four
// bytes exist at the offset.
uint32_t ReadBE32(const Bytes& bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

void WriteBE32(Bytes& bytes, size_t at, uint32_t value)
{
    bytes[at] = uint8_t(value >> 24);
    bytes[at + 1] = uint8_t(value >> 16);
    bytes[at + 2] = uint8_t(value >> 8);
    bytes[at + 3] = uint8_t(value);
}

// A file opened over bytes in memory; released with its scope.
class OpenFile
{
public:
    // A constructor cannot return the load result, so it is kept in a member, which tests check
    // before they use any object. The cache gets a bare pointer and a size, so the bytes passed in
    // must outlive this object.
    OpenFile(const Bytes& bytes, TransferOptions options = kNoTransferOptions, uint64_t blockSize = 7168)
    {
        m_File = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
        // The cache is not deleted here, whether the load succeeds or fails; it is handed over
        // with this call.
        result = m_File->InitializeRead(cache, ResourceImageGroup(), options);
    }
    SerializedFile* operator->() { return m_File.Get(); }
    SerializedFile& operator*() { return *m_File; }
    SerializedFileLoadResult result;

private:
    RefPtr<SerializedFile> m_File;
};

// The bytes opened through the disk cache from the file at path (which holds
// them), or through the memory cache over them.
RefPtr<SerializedFile> OpenThrough(bool fromDisk, const std::string& path, const Bytes& bytes, uint64_t blockSize,
                                   SerializedFileLoadResult& result)
{
    // The file is returned even when the load fails, and the result goes out through the
    // parameter. The bytes must stay alive while a file opened from memory is in use, and the file
    // at the path while one opened from disk is.
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    if (fromDisk)
        result = file->InitializeRead(path.c_str(), ResourceImageGroup(), blockSize, kNoTransferOptions);
    else
        result = file->InitializeRead(VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
                                          bytes.data(), int32_t(bytes.size()), blockSize),
                                      ResourceImageGroup(), kNoTransferOptions);
    return file;
}
}

class SerializedFileTest : public testing::Test
{
protected:
    // Classes have to be registered before InitializeAllClasses. Conversions are needed for reads
    // of changed layouts, and the default resolver for the probes' references, as the writers here
    // are given no resolver of their own.
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterClassCallbacks(SerializeProbe::kClassID, &RegisterObjectClass<SerializeProbe>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        RegisterAllConversions();
        SetDefaultReferenceResolver(&m_Resolver);
    }
    void TearDown() override
    {
        // Objects go first, while their classes are still registered. The test body has ended by
        // now, so its local files are already closed.
        for (Object* object : m_Objects)
            DeleteObject(object);
        // The resolver is a member of this fixture and is about to be destroyed, so the global
        // pointer to it must not stay behind.
        SetDefaultReferenceResolver(nullptr);
        ClearConversions();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }

    // The fixture owns each probe until TearDown, so tests never delete one. The list is not
    // locked, so probes may be made on one thread only.
    SerializeProbe* NewProbe()
    {
        Object* object = ProduceObject(SerializeProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        m_Objects.push_back(object);
        return static_cast<SerializeProbe*>(object);
    }
    // Values and flag are the same for every probe made here; ExpectProbe relies on that and takes
    // no parameters for them.
    SerializeProbe* MakeProbe(int32_t number, const char* name, InstanceID ref)
    {
        SerializeProbe* probe = NewProbe();
        probe->m_Number = number;
        probe->m_Name = name;
        probe->m_Values = {1.0f, 2.5f, -3.0f};
        probe->m_Ref.SetInstanceID(ref);
        probe->m_Flag = 1;
        return probe;
    }
    // A valid file of two probes at path IDs 2 and 5.
    Bytes MakeFile(int version, bool bigEndian = false)
    {
        // The objects are added in the order 5, 2 while the file stores them in ascending order,
        // so reading back also covers the writer's sorting. The reference 10000 + 2 * 9 is file 1,
        // path 9 under PathResolver; the 0 is a null reference.
        SerializedFileWriter writer(version, bigEndian);
        writer.AddObject(5, *MakeProbe(50, "fifth", 10000 + 2 * 9));
        writer.AddObject(2, *MakeProbe(20, "second", 0));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        return bytes;
    }
    // Reads into a new probe, so no value can be left over from the one that was written.
    void ExpectProbe(SerializedFile& file, LocalIdentifierInFileType pathID, int32_t number, const char* name, InstanceID ref,
                     bool expectTypeTree)
    {
        SerializeProbe* probe = NewProbe();
        const TypeTree* stored = nullptr;
        // Starts as the opposite of what is expected, so the check below also fails when
        // ReadObject leaves it untouched.
        bool usedTypeTree = !expectTypeTree;
        file.ReadObject(pathID, true, &stored, &usedTypeTree, *probe);
        EXPECT_EQ(expectTypeTree, usedTypeTree);
        EXPECT_EQ(number, probe->m_Number);
        EXPECT_STREQ(name, probe->m_Name.c_str());
        EXPECT_EQ((dynamic_array<float>{1.0f, 2.5f, -3.0f}), probe->m_Values);
        EXPECT_EQ(ref, probe->m_Ref.GetInstanceID());
        EXPECT_EQ(1, probe->m_Flag);
        // Follows from the true passed to ReadObject; the changed-layout test passes false and
        // expects an object that is not persistent.
        EXPECT_TRUE(probe->IsPersistent());
    }

    // SetUp registers its address globally, so it has to live until TearDown has cleared that
    // pointer.
    PathResolver m_Resolver;
    std::vector<Object*> m_Objects;
};

// The parameter is the format version and whether the file is big-endian.
class SerializedFileVersionTest : public SerializedFileTest, public testing::WithParamInterface<std::tuple<int, bool>>
{
};

TEST_P(SerializedFileVersionTest, WrittenFilesReadBackInEveryVersionAndByteOrder)
{
    const int version = std::get<0>(GetParam());
    const bool bigEndian = std::get<1>(GetParam());
    Bytes bytes = MakeFile(version, bigEndian);
    // Made before the file is opened, so messages logged while opening are caught as well.
    SerializeLogCapture log;
    OpenFile file(bytes);
    ASSERT_EQ(kSerializedFileSuccess, file.result);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(version, file->GetVersion());
    // IsSwapped compares the file's byte order with the machine's, so equating it with bigEndian
    // presumes a little-endian machine.
    EXPECT_EQ(bigEndian, file->IsSwapped());
    EXPECT_TRUE(file->HasTypeTrees());
    ASSERT_EQ(2u, file->GetObjects().size());
    EXPECT_EQ(5, file->GetHighestPathID());
    EXPECT_TRUE(file->HasObject(2));
    // ID 3 lies between the stored 2 and 5, so the lookup has to miss inside the range and not
    // just past its end.
    EXPECT_FALSE(file->HasObject(3));
    EXPECT_EQ(SerializeProbe::kClassID, file->GetClassID(5));

    // Version 3 trees carry no alignment marks, so they cannot describe data
    // with padding (the probe's string): its layout never equals the class's.
    if (version == 3)
    {
        // Only the number is checked, because it comes before the string, the first field whose
        // padding such a tree cannot describe.
        SerializeProbe* probe = NewProbe();
        bool usedTypeTree = false;
        file->ReadObject(5, true, nullptr, &usedTypeTree, *probe);
        EXPECT_TRUE(usedTypeTree);
        EXPECT_EQ(50, probe->m_Number);
        return;
    }
    // The last argument is false because the stored tree equals the class's own, so the object is
    // read natively. Object 5 is read before object 2, against their order in the file.
    ExpectProbe(*file, 5, 50, "fifth", 10000 + 2 * 9, false);
    ExpectProbe(*file, 2, 20, "second", 0, false);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();

    dynamic_array<LocalIdentifierInFileType> ids;
    file->CollectObjectIDs(ids);
    EXPECT_EQ((dynamic_array<LocalIdentifierInFileType>{2, 5}), ids);
}

// Range leaves out its upper end, so this runs versions 2 to 15 in both byte orders: 14 * 2 = 28
// cases.
INSTANTIATE_TEST_SUITE_P(AllVersions, SerializedFileVersionTest, testing::Combine(testing::Range(2, 16), testing::Bool()));

TEST_F(SerializedFileTest, BadHeadersAreRefused)
{
    // As the patches below show, the header holds the metadata size at byte 0, the file size at 4,
    // the version at 8, the data offset at 12 and the endianness byte at 16. Version 8 stands for
    // the older form, which keeps its metadata at the end.
    const Bytes good = MakeFile(15);
    const Bytes old = MakeFile(8);
    struct Case
    {
        const char* what;
        Bytes bytes;
        SerializedFileLoadResult expected;
    };
    std::vector<Case> cases;
    cases.push_back({"19 bytes", Bytes(good.begin(), good.begin() + 19), kSerializedFileInvalid});
    // Takes the bytes by value, so each case damages its own copy and the good file stays as it
    // is.
    auto patched = [](Bytes bytes, size_t at, uint32_t value) {
        WriteBE32(bytes, at, value);
        return bytes;
    };
    // One above the newest accepted version. This case has a result of its own, so a caller can
    // tell a newer file from a broken one.
    cases.push_back({"version 16", patched(good, 8, 16), kSerializedFileTooNew});
    cases.push_back({"version 1", patched(good, 8, 1), kSerializedFileInvalid});
    cases.push_back({"version 0", patched(good, 8, 0), kSerializedFileInvalid});
    cases.push_back({"metadata size all ones", patched(good, 0, 0xFFFFFFFF), kSerializedFileInvalid});
    // A metadata size equal to the whole file's size cannot fit, because the metadata starts only
    // after the header.
    cases.push_back({"metadata beyond the file", patched(good, 0, ReadBE32(good, 4)), kSerializedFileInvalid});
    cases.push_back({"data offset beyond the file", patched(good, 12, ReadBE32(good, 4) + 1), kSerializedFileInvalid});
    // The header claims one byte more than the stream holds. The last case gets the same
    // disagreement from the other side, by dropping a byte and leaving the header as it is.
    cases.push_back({"file longer than the stream", patched(good, 4, ReadBE32(good, 4) + 1), kSerializedFileInvalid});
    // Old metadata starts at file size minus metadata size. Size 0 leaves no room even for its
    // endianness byte, and a size above the file's would put the start before byte 0.
    cases.push_back({"old file with metadata size 0", patched(old, 0, 0), kSerializedFileInvalid});
    cases.push_back({"old file with metadata larger than the file", patched(old, 0, ReadBE32(old, 4) + 1), kSerializedFileInvalid});
    Bytes endian = good;
    // The byte is 0 for little-endian and 1 for big-endian; 2 is neither.
    endian[16] = 2;
    cases.push_back({"endianness 2", endian, kSerializedFileInvalid});
    Bytes truncated(good.begin(), good.end() - 1);
    cases.push_back({"one byte short", truncated, kSerializedFileInvalid});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializeLogCapture log;
        OpenFile file(c.bytes);
        EXPECT_EQ(c.expected, file.result);
        EXPECT_TRUE(log.Messages().empty()) << "the caller reports a refused file";
        // A file too new gets its words from the caller.
        EXPECT_EQ(c.expected == kSerializedFileInvalid ? "Invalid serialized file header. File: \"none\"." : "",
                  std::string(file->GetOpenError().c_str()));
    }
}

TEST_F(SerializedFileTest, OldFilesKeepTheirMetadataAtTheEnd)
{
    // In this form the metadata is the last metadataSize bytes of the file, with the objects' data
    // between it and the header.
    Bytes bytes = MakeFile(8);
    uint32_t metadataSize = ReadBE32(bytes, 0);
    uint32_t fileSize = ReadBE32(bytes, 4);
    EXPECT_EQ(bytes.size(), fileSize);
    EXPECT_EQ(0, bytes[fileSize - metadataSize]) << "the endianness byte opens the metadata";
    OpenFile file(bytes);
    ASSERT_EQ(kSerializedFileSuccess, file.result);
    // byteStart counts from the start of the file, not from the start of the data, so it compares
    // directly with the metadata's position.
    for (const SerializedObjectInfo& info : file->GetObjects())
        EXPECT_LE(info.byteStart + info.byteSize, fileSize - metadataSize);

    // Moving the metadata start before the objects' end makes them overlap it.
    Bytes overlapping = bytes;
    uint32_t objectEnd = 0;
    for (const SerializedObjectInfo& info : file->GetObjects())
        objectEnd = std::max(objectEnd, info.byteStart + info.byteSize);
    // The gap between the last object and the metadata, plus one byte. With a file of 200 bytes,
    // 120 of metadata and objects ending at 78, it is 200 - 120 - 78 + 1 = 3. The metadata then
    // starts at 77, on the last object's final byte.
    uint32_t grow = fileSize - metadataSize - objectEnd + 1;
    // Prepend the growth as zero bytes of metadata: the endianness byte moves back.
    SerializeLogCapture log;
    WriteBE32(overlapping, 0, metadataSize + grow);
    // This is where the enlarged metadata now begins. A valid endianness byte keeps that byte from
    // being the reason for the refusal.
    overlapping[fileSize - metadataSize - grow] = 0;
    OpenFile bad(overlapping);
    EXPECT_EQ(kSerializedFileInvalid, bad.result);
}

TEST_F(SerializedFileTest, FilesWithoutTypeTreesMustComeFromThisEngineVersion)
{
    struct Case
    {
        const char* engineVersion;
        TransferOptions options;
        SerializedFileLoadResult expected;
    };
    // Without trees, data can only be read in the class's present layout, so the engine version
    // has to match. When the string has a newline, the number after it decides instead of the
    // text: "anything" with 2 passes, and the right version text with 3 does not.
    // HideReadObjectsOption lets another version through.
    const Case cases[] = {
        {"5.3.4v1", kNoTransferOptions, kSerializedFileSuccess},
        {"5.3.4v2", kNoTransferOptions, kSerializedFileInvalid},
        {"5.3.4v2", HideReadObjectsOption, kSerializedFileSuccess},
        {"anything\n2", kNoTransferOptions, kSerializedFileSuccess},
        {"5.3.4v1\n3", kNoTransferOptions, kSerializedFileInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.engineVersion);
        SerializedFileWriter writer(15);
        writer.SetTypeTreesEnabled(false);
        writer.SetEngineVersion(c.engineVersion);
        writer.AddObject(1, *MakeProbe(7, "seven", 0));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        SerializeLogCapture log;
        OpenFile file(bytes, c.options);
        EXPECT_EQ(c.expected, file.result);
        EXPECT_TRUE(log.Messages().empty());
        if (c.expected == kSerializedFileInvalid)
        {
            // The message quotes the stored string whole, so in the last case the newline and the
            // 3 appear in it too.
            EXPECT_EQ(std::string("Invalid serialized file version. File: \"none\". Expected version: 5.3.4v1. Actual version: ") +
                          c.engineVersion + ".",
                      file->GetOpenError().c_str());
        }
        else
        {
            EXPECT_TRUE(file->GetOpenError().empty());
            SerializeProbe* probe = NewProbe();
            // Starts as true, so the check shows that the read itself set it to false.
            bool usedTypeTree = true;
            file->ReadObject(1, true, nullptr, &usedTypeTree, *probe);
            EXPECT_FALSE(usedTypeTree);
            EXPECT_EQ(7, probe->m_Number);
            // The option given at opening also marks the objects: all six low hide-flag bits are
            // set on what is read.
            EXPECT_EQ((c.options & HideReadObjectsOption) ? 0x3F : 0, probe->GetHideFlags());
        }
    }
}

TEST_F(SerializedFileTest, AnotherBuildTargetIsRefused)
{
    SerializedFileWriter writer(15);
    // The writer stores any platform as it is; the comparison with the expected one is made when
    // the file is opened. The type trees this file carries do not save it.
    writer.SetTargetPlatform(13);
    writer.AddObject(1, *MakeProbe(1, "x", 0));
    Bytes bytes;
    writer.WriteToMemory(bytes);
    SerializeLogCapture log;
    OpenFile file(bytes);
    EXPECT_EQ(kSerializedFileInvalid, file.result);
    EXPECT_TRUE(log.Messages().empty());
    const std::string reason = file->GetOpenError().c_str();
    // A find result of 0 means the text starts with this sentence. The part with the file's own
    // target is checked separately, which leaves the wording between them open.
    EXPECT_EQ(0u, reason.find("The file can not be loaded because it was created for another build target")) << reason;
    EXPECT_NE(std::string::npos, reason.find("File's Build target is: 13\nFile: \"none\".")) << reason;
}

TEST_F(SerializedFileTest, PathIDsFromVersion14ArePaddedToAMultipleOf4)
{
    // Each byte differs, and the value needs more than 32 bits, so a truncated, swapped or shifted
    // ID cannot pass. Version 13 is given the lower half only.
    const LocalIdentifierInFileType pathID = 0x0102030405060708ll;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int version : {13, 14})
    {
        SCOPED_TRACE(version);
        SerializedFileWriter writer(version);
        writer.SetTypeTreesEnabled(false);
        writer.AddObjectData(version == 14 ? pathID : 0x05060708, 312, 312, data, sizeof(data));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        // Metadata: "5.3.4v1" (8), platform (4), tree flag (1), type count (4),
        // [reserved (4) below 14], object count (4), then the record.
        const size_t metadata = kSerializedFileHeaderSize;
        if (version == 14)
        {
            // The record would start 21 bytes into the metadata; (21 + 3) / 4 * 4 = 24, so bytes
            // 21 to 23 are padding and must be zero.
            size_t unaligned = 8 + 4 + 1 + 4 + 4; // 21
            EXPECT_EQ(0, bytes[metadata + 21]);
            EXPECT_EQ(0, bytes[metadata + 23]);
            int64_t stored;
            // Copied with memcpy because this position need not be aligned for a 64-bit read
            // through a pointer.
            std::memcpy(&stored, bytes.data() + metadata + (unaligned + 3) / 4 * 4, 8);
            EXPECT_EQ(pathID, stored) << "read at the next multiple of 4 counted from the metadata's start";
        }
        OpenFile file(bytes);
        ASSERT_EQ(kSerializedFileSuccess, file.result);
        ASSERT_EQ(1u, file->GetObjects().size());
        EXPECT_EQ(version == 14 ? pathID : 0x05060708, file->GetObjects()[0].pathID);
        EXPECT_EQ(8u, file->GetObjects()[0].byteSize);
    }
}

TEST_F(SerializedFileTest, ObjectsBeyondTheDataAreRefused)
{
    // A distinctive ID, so that the search below finds the object's record by its bytes and needs
    // no fixed offset.
    const LocalIdentifierInFileType pathID = 0x1122334455667788ll;
    const uint8_t data[12] = {};
    SerializedFileWriter writer(15);
    writer.SetTypeTreesEnabled(false);
    writer.AddObjectData(pathID, 312, 312, data, sizeof(data));
    Bytes bytes;
    writer.WriteToMemory(bytes);
    size_t at = 0;
    while (at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, &pathID, 8) != 0)
        ++at;
    // Without a match the loop ends less than 8 bytes before the end of the file, so this also
    // catches an ID that was not found. It keeps the write at bytes 12 to 15 of the record within
    // the file.
    ASSERT_LT(at + 16, bytes.size());
    // 13 is one byte more than is stored. 0xFFFFFFF0 is only 16 below the 32-bit limit, so adding
    // the data's position in the file wraps round to a small number, and a plain 32-bit sum would
    // look valid.
    for (uint32_t size : {13u, 0xFFFFFFF0u})
    {
        Bytes bad = bytes;
        std::memcpy(bad.data() + at + 12, &size, 4); // byte size after path ID and byte start
        SerializeLogCapture log;
        OpenFile file(bad);
        EXPECT_EQ(kSerializedFileInvalid, file.result) << size;
    }
}

// Every metadata section checks its own end: metadata that stops at a section
// boundary, or inside a section, is refused with the one corrupt-metadata error.
TEST_F(SerializedFileTest, MetadataCutShortIsRefusedInEverySection)
{
    const uint8_t data[4] = {};
    // Every section gets exactly one entry, so that each has bytes that can be cut.
    SerializedFileWriter writer(15);
    writer.SetTypeTreesEnabled(false);
    writer.SetUserInformation("user");
    writer.AddType(312, nullptr);
    writer.AddObjectData(9, 312, 312, data, sizeof(data));
    writer.AddScriptType(0, 77);
    FileIdentifier external;
    external.path = "library.assets";
    external.type = 3;
    writer.AddExternal(external);
    Bytes good;
    writer.WriteToMemory(good);
    // Little-endian version 15 metadata: engine version "5.3.4v1" [0, 8), build
    // target [8, 12), tree flag and type count [12, 17), one type [17, 37),
    // object count [37, 41), padding [41, 44), object [44, 69), script count
    // [69, 73), script [73, 88) with padding at 77, external count [88, 92),
    // external [92, 128) with its path at 113, user information [128, 133).
    ASSERT_EQ(133u, ReadBE32(good, 0));

    // The sizes below are offsets counted by hand from the layout above. A change to any earlier
    // string or record moves all later ones, which the check of the total, 133, brings to light
    // first.
    struct Case
    {
        const char* what;
        uint32_t metadataSize;
        int expected;
    };
    const Case cases[] = {
        {"empty", 0, kSerializedFileInvalid},
        {"inside the engine version", 4, kSerializedFileInvalid},
        {"before the build target", 8, kSerializedFileInvalid},
        {"inside the build target", 10, kSerializedFileInvalid},
        {"before the tree flag", 12, kSerializedFileInvalid},
        {"before the type records", 17, kSerializedFileInvalid},
        {"inside a type record", 27, kSerializedFileInvalid},
        {"before the object count", 37, kSerializedFileInvalid},
        {"inside the object padding", 42, kSerializedFileInvalid},
        {"inside an object record", 60, kSerializedFileInvalid},
        {"before the script count", 69, kSerializedFileInvalid},
        {"inside a script's padding", 78, kSerializedFileInvalid},
        {"inside a script's path ID", 84, kSerializedFileInvalid},
        {"before the external count", 88, kSerializedFileInvalid},
        {"inside an external's GUID", 100, kSerializedFileInvalid},
        {"inside an external's type", 111, kSerializedFileInvalid},
        // Strings may end with the metadata: the last path and the user
        // information are read up to it.
        {"inside an external's path", 120, kSerializedFileSuccess},
        {"before the user information", 128, kSerializedFileSuccess},
        {"whole", 133, kSerializedFileSuccess},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes cut = good;
        // Only the size in the header shrinks; the bytes behind it stay in the file. The reader
        // therefore has to stop at the stated size, since reading on would find perfectly good
        // data.
        WriteBE32(cut, 0, c.metadataSize);
        SerializeLogCapture log;
        OpenFile file(cut);
        EXPECT_EQ(c.expected, file.result);
        EXPECT_TRUE(log.Messages().empty());
        if (c.expected == kSerializedFileInvalid)
        {
            // Even the empty case is reported as bad metadata and not as a bad header, unlike an
            // old file with metadata size 0.
            EXPECT_STREQ("Invalid serialized file metadata. File: \"none\".", file->GetOpenError().c_str());
        }
        else
        {
            EXPECT_TRUE(file->GetOpenError().empty());
            // The external counts even when its path is cut: the path starts at 113, so a size of
            // 120 leaves "library", 7 of its 14 characters.
            EXPECT_EQ(1u, file->GetExternals().size());
        }
    }
}

TEST_F(SerializedFileTest, ClassIDsArePatched)
{
    const uint8_t data[4] = {};
    SerializedFileWriter writer(15);
    writer.SetTypeTreesEnabled(false);
    // Two ways for an external to be the default resources file: by its path, or by its GUID under
    // some other path. The third external is neither.
    FileIdentifier byPath;
    byPath.path = VELMO_DEFAULT_RESOURCES_PATH;
    FileIdentifier byGuid;
    byGuid.path = "elsewhere";
    byGuid.guid[2] = 14;
    FileIdentifier other;
    other.path = "library/other";
    writer.AddExternal(byPath);
    writer.AddExternal(byGuid);
    writer.AddExternal(other);
    // A script's file index counts externals from 1, with 0 for the file itself: 1 is byPath, 2 is
    // byGuid, 3 is other.
    int16_t builtinByPath = writer.AddScriptType(1, 12000);
    int16_t builtinByGuid = writer.AddScriptType(2, 12000);
    int16_t otherPathID = writer.AddScriptType(1, 12001);
    int16_t otherFile = writer.AddScriptType(3, 12000);
    int16_t local = writer.AddScriptType(0, 12000);
    struct Case
    {
        ClassID stored;
        int16_t script;
        ClassID expected;
    };
    // The first row holds plain replacements by class ID, with 242 as one that stays. In the
    // second, 114 becomes 218 only when its script is path ID 12000 in the default resources. A
    // different path ID, a different file or the file itself leaves it at 114.
    const Case cases[] = {
        {241, -1, 240}, {243, -1, 273}, {245, -1, 272}, {1012, -1, 1011}, {242, -1, 242},
        {114, builtinByPath, 218}, {114, builtinByGuid, 218}, {114, otherPathID, 114}, {114, otherFile, 114}, {114, local, 114},
    };
    LocalIdentifierInFileType pathID = 1;
    for (const Case& c : cases)
        writer.AddObjectData(pathID++, c.stored, c.stored, data, sizeof(data), c.script);
    Bytes bytes;
    writer.WriteToMemory(bytes);
    OpenFile file(bytes);
    ASSERT_EQ(kSerializedFileSuccess, file.result);
    // Path IDs were given out from 1 in the order of the cases, so counting again pairs each
    // object with its case.
    pathID = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " script " << c.script);
        EXPECT_EQ(c.expected, file->GetClassID(pathID));
        ClassID classID;
        SerializedScriptType script;
        MemoryLabel label;
        ASSERT_TRUE(file->GetObjectInfo(pathID, classID, script, label));
        // An object turned into 218 no longer reports a script, just like one stored without any.
        if (c.expected == 218 || c.script < 0)
        {
            EXPECT_EQ(-1, script.localFileIndex);
        }
        ++pathID;
    }
}

TEST_F(SerializedFileTest, OldFilesFindTheScriptInsideBehaviourData)
{
    // A behaviour tree: m_GameObject (12), m_Enabled (1, aligned), m_Script (12).
    TypeTree tree;
    tree.SetTypeName(0, "ScriptBehaviour");
    tree.SetFieldName(0, "Base");
    // Adds a field under the root. The root gets no other children, so the nodes are numbered 1, 2
    // and 3 in the order of the calls, and the spoiled trees below rely on that.
    auto add = [&](const char* type, const char* name, int32_t size, uint32_t flags) {
        int node = tree.AddChild(0);
        tree.SetTypeName(node, type);
        tree.SetFieldName(node, name);
        tree.NodeAt(node).m_ByteSize = size;
        tree.NodeAt(node).m_MetaFlag = flags;
    };
    add("PPtr<GameObject>", "m_GameObject", 12, 0);
    add("UInt8", "m_Enabled", 1, AlignAfterFlag);
    add("PPtr<ScriptAsset>", "m_Script", 12, 0);
    // The root's size is left open, and its flag records that a child aligns, in agreement with
    // m_Enabled.
    tree.NodeAt(0).m_ByteSize = -1;
    tree.NodeAt(0).m_MetaFlag = ChildAlignsFlag;

    // The script starts at 12 + 1 = 13, aligned to 16, and takes 12 bytes, which makes 28. Its
    // file index 1 lies at 16 and its path ID 12000 at 20; the zeros from 24 on are the upper half
    // of a 64-bit ID.
    uint8_t data[28] = {};
    int32_t script[2] = {1, 12000};
    std::memcpy(data + 16, script, sizeof(script));
    FileIdentifier defaults;
    defaults.path = VELMO_DEFAULT_RESOURCES_PATH;

    for (int version : {9, 10})
    {
        SCOPED_TRACE(version);
        SerializedFileWriter writer(version);
        writer.AddType(114, &tree);
        writer.AddExternal(defaults);
        writer.AddObjectData(3, 114, 114, data, sizeof(data));
        writer.AddObjectData(4, 114, 114, data, sizeof(data));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        OpenFile file(bytes);
        ASSERT_EQ(kSerializedFileSuccess, file.result);
        ASSERT_EQ(1u, file->GetScriptTypes().size()) << "both behaviours share one script type";
        EXPECT_EQ(1, file->GetScriptTypes()[0].localFileIndex);
        EXPECT_EQ(12000, file->GetScriptTypes()[0].pathID);
        // The script found in the data is path ID 12000 in the default resources, so the class
        // changes from 114 to 218 as it does for a script named in the object's record.
        EXPECT_EQ(218, file->GetClassID(3));
    }

    // Without "m_Script", or after a variable-sized field, extraction fails.
    for (int spoil = 0; spoil < 2; ++spoil)
    {
        // Each round spoils a fresh copy. Renaming node 3 removes the field that is searched for;
        // size -1 on node 1 means the offset of anything after it cannot be added up.
        TypeTree bad = tree;
        if (spoil == 0)
            bad.SetFieldName(3, "m_Other");
        else
            bad.NodeAt(1).m_ByteSize = -1;
        SerializedFileWriter writer(10);
        writer.AddType(114, &bad);
        writer.AddObjectData(3, 114, 114, data, sizeof(data));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        SerializeLogCapture log;
        OpenFile file(bytes);
        EXPECT_EQ(kSerializedFileInvalid, file.result);
        // Here the reason is logged as well, while the refused files in the header and metadata
        // tests leave the log empty.
        EXPECT_TRUE(log.Contains("Script extraction failure"));
    }
}

TEST_F(SerializedFileTest, LayoutMismatchesAreReported)
{
    // Native read: one stored byte more than the class reads.
    SerializeProbe* source = MakeProbe(3, "three", 0);
    // This first file serves only to obtain the probe's stored bytes, which are then cut out and
    // lengthened by one.
    SerializedFileWriter native(15);
    native.AddObject(1, *source);
    Bytes bytes;
    native.WriteToMemory(bytes);
    {
        OpenFile probeFile(bytes);
        ASSERT_EQ(kSerializedFileSuccess, probeFile.result);
        const SerializedObjectInfo& info = probeFile->GetObjects()[0];
        Bytes longer(bytes.begin() + info.byteStart, bytes.begin() + info.byteStart + info.byteSize);
        longer.push_back(0);
        SerializedFileWriter writer(15);
        writer.AddObject(2, *source); // puts the class's own tree in
        // The added bytes share type 312 with object 2. Its tree equals the class's, so this
        // object is read natively too, and the surplus byte is noticed only by comparing sizes
        // afterwards.
        writer.AddObjectData(1, 312, 312, longer.data(), static_cast<uint32_t>(longer.size()));
        Bytes file;
        writer.WriteToMemory(file);
        SerializeLogCapture log;
        OpenFile opened(file);
        ASSERT_EQ(kSerializedFileSuccess, opened.result);
        SerializeProbe* target = NewProbe();
        opened->ReadObject(1, true, nullptr, nullptr, *target);
        EXPECT_EQ(3, target->m_Number);
        // A surplus is reported but does not undo the read: the number is still 3, and the message
        // gives the true size as read and one more as expected.
        EXPECT_TRUE(log.Contains(std::string("Mismatched serialization in the builtin class 'SerializeProbe'. (Read ") +
                                 std::to_string(info.byteSize) + " bytes but expected " + std::to_string(info.byteSize + 1) + " bytes)"));
    }
}

TEST_F(SerializedFileTest, ChangedLayoutsAreReadByNameWithConversions)
{
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        OldProbe old;
        old.m_Number = -5;
        old.m_Name = "from an older build";
        TypeTree tree;
        BuildTypeTree(old, tree, "SerializeProbe");
        // AddObjectData stores bytes as they are, so they have to be in the writer's byte order
        // already; both follow bigEndian.
        std::vector<uint8_t> data = WriteFields(old, bigEndian ? SwappedByteOrderOption : 0u);
        SerializedFileWriter writer(15, bigEndian);
        writer.AddType(312, &tree);
        writer.AddObjectData(1, 312, 312, data.data(), static_cast<uint32_t>(data.size()));
        Bytes bytes;
        writer.WriteToMemory(bytes);
        SerializeLogCapture log;
        OpenFile file(bytes);
        ASSERT_EQ(kSerializedFileSuccess, file.result);
        SerializeProbe* probe = NewProbe();
        // Filled beforehand, so finding it empty after the read shows that the defaults were
        // applied, and not merely that the field was skipped.
        probe->m_Values = {9.0f};
        bool usedTypeTree = false;
        const TypeTree* stored = nullptr;
        file->ReadObject(1, false, &stored, &usedTypeTree, *probe);
        EXPECT_TRUE(usedTypeTree);
        EXPECT_NE(nullptr, stored);
        EXPECT_EQ(1, probe->resets) << "defaults are set before a type-checked read";
        EXPECT_EQ(-5, probe->m_Number) << "SInt16 converted to int";
        EXPECT_STREQ("from an older build", probe->m_Name.c_str());
        EXPECT_TRUE(probe->m_Values.empty()) << "absent fields keep their defaults";
        EXPECT_FALSE(probe->IsPersistent());
        EXPECT_TRUE(log.Messages().empty());
    }
}

TEST_F(SerializedFileTest, ReadsAFileThroughTheFileSystem)
{
    CreateFileSystem();
    // The process ID in the name keeps test processes running at the same time from sharing a
    // file.
    std::string path = testing::TempDir() + "serialized_file_test_" + std::to_string(getpid()) + ".assets";
    Bytes bytes = MakeFile(15);
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));
    {
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        // With blocks of 64 bytes the file is spread over several blocks, so the reads cannot be
        // served from a single one.
        ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(path.c_str(), ResourceImageGroup(), 64, kNoTransferOptions));
        ExpectProbe(*file, 5, 50, "fifth", 10000 + 2 * 9, false);
        ExpectProbe(*file, 2, 20, "second", 0, false);
    }
    DeleteFileOrDirectory(path.c_str());
    // The read manager goes before the file system. The file was released at the end of the block
    // above, before either of them.
    DestroyAsyncReadManager();
    DestroyFileSystem();
}

// Damaged files never make the reader leave its buffers: every single-byte
// change and every truncation either opens or is refused, and objects of an
// opened file read without running off.
TEST_F(SerializedFileTest, DamagedFilesAreRefusedOrReadSafely)
{
    // One version with its metadata at the end and one with it after the header.
    for (int version : {9, 15})
    {
        Bytes good = MakeFile(version);
        SerializeLogCapture log;
        auto tryFile = [&](const Bytes& bytes) {
            OpenFile file(bytes, kNoTransferOptions, 64);
            if (file.result != kSerializedFileSuccess)
                return;
            for (const SerializedObjectInfo& info : file->GetObjects())
            {
                // A changed byte may turn an object into another class, and its data is then not a
                // probe's to read.
                if (info.classID != SerializeProbe::kClassID)
                    continue;
                SerializeProbe* probe = NewProbe();
                file->ReadObject(info.pathID, true, nullptr, nullptr, *probe);
                // Loose bounds that hold for any honest read, since each character or value takes
                // at least one stored byte. A damaged count accepted without its data would exceed
                // them.
                EXPECT_LE(probe->m_Name.size(), bytes.size());
                EXPECT_LE(probe->m_Values.size(), bytes.size());
            }
        };
        for (size_t at = 0; at < good.size(); ++at)
        {
            // Tries the largest value, zero and the next value up, where 0xFF plus one wraps to 0.
            // The last one gives counts and offsets that are only slightly wrong.
            for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(good[at] + 1)})
            {
                Bytes bad = good;
                bad[at] = value;
                tryFile(bad);
            }
        }
        // Lengths go up in steps of 3 from 0, which includes the empty file.
        for (size_t size = 0; size < good.size(); size += 3)
            tryFile(Bytes(good.begin(), good.begin() + size));
    }
}

// A node of a reference graph: one strong and one weak pointer.
class GraphNode : public EditorExtension
{
    VELMO_OBJECT_CLASS(GraphNode, EditorExtension, 316, false);
    explicit GraphNode(MemoryLabel label) : EditorExtension(label) {}
    PPtr<Object> m_Strong;
    dynamic_array<PPtr<Object>> m_StrongList;
    PPtr<Object> m_Weak;
};

template<class TransferFunction>
void GraphNode::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The flag is what marks a reference as strong. m_Weak is transferred without it, and that is
    // the only difference the collector can go by.
    transfer.Transfer(m_Strong, "m_Strong", StrongReferenceFlag);
    transfer.Transfer(m_StrongList, "m_StrongList", StrongReferenceFlag);
    TRANSFER(m_Weak);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GraphNode)

#include "Runtime/BaseClasses/ReferenceCollector.h"

TEST_F(SerializedFileTest, CollectingReferencesFollowsStrongPointersOnceEach)
{
    // SetUp has already initialized the classes; a class registered later needs
    // InitializeAllClasses once more before objects of it are produced.
    RegisterClassCallbacks(GraphNode::kClassID, &RegisterObjectClass<GraphNode>, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    auto node = [&]() {
        Object* object = ProduceObject(GraphNode::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        m_Objects.push_back(object);
        return static_cast<GraphNode*>(object);
    };
    // a -> b -> c -> a (strong cycle), c -> d (list), a ~> e (weak only), d -> 12345 (gone).
    GraphNode* a = node();
    GraphNode* b = node();
    GraphNode* c = node();
    GraphNode* d = node();
    GraphNode* e = node();
    a->m_Strong = b;
    b->m_Strong = c;
    c->m_Strong = a;
    c->m_StrongList.push_back(PPtr<Object>(d));
    a->m_Weak = e;
    // No object has this ID, so the collector meets a strong reference that it cannot follow.
    d->m_Strong.SetInstanceID(-12345);

    InstanceIDSet set;
    CollectReferencedIDs(a, set);
    // The start belongs to the result, and the cycle ends because a is already in the set. Neither
    // e nor the ID without an object is in it.
    EXPECT_EQ((InstanceIDSet{a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID(), d->GetInstanceID()}), set);

    // A long chain does not recurse per object.
    std::vector<GraphNode*> chain;
    for (int i = 0; i < 2000; ++i)
    {
        chain.push_back(node());
        if (i > 0)
            chain[i - 1]->m_Strong = chain[i];
    }
    InstanceIDSet chainSet;
    CollectReferencedIDs(chain[0], chainSet);
    EXPECT_EQ(2000u, chainSet.size());
}

TEST_F(SerializedFileTest, WriterRefusesTypeTreesItsReaderWouldRefuse)
{
    // The root is the first level, so the loop adds levels - 1 nodes, each below the one before:
    // chain(50) makes 49 children.
    auto chain = [](int levels) {
        TypeTree tree;
        tree.SetTypeName(0, "Root");
        int node = 0;
        for (int i = 1; i < levels; ++i)
        {
            node = tree.AddChild(node);
            tree.SetTypeName(node, "int");
        }
        return tree;
    };
    auto wide = [](int children) {
        TypeTree tree;
        tree.SetTypeName(0, "Root");
        for (int i = 0; i < children; ++i)
            tree.SetTypeName(tree.AddChild(0), "int");
        return tree;
    };
    struct Case
    {
        const char* what;
        int version;
        bool noTree;
        TypeTree tree;
        bool written;
    };
    std::vector<Case> cases;
    // Trees are enabled by default, so a type without one is refused in both forms.
    for (int version : { 9, 15 })
        cases.push_back({ "no tree", version, true, TypeTree(), false });
    // The recursive form (version 9) stops at 50 levels and 5000 children;
    // the blob form (version 15) has no such limits.
    cases.push_back({ "50 levels", 9, false, chain(50), true });
    cases.push_back({ "51 levels", 9, false, chain(51), false });
    cases.push_back({ "51 levels as a blob", 15, false, chain(51), true });
    cases.push_back({ "5000 children", 9, false, wide(5000), true });
    cases.push_back({ "5001 children", 9, false, wide(5001), false });
    cases.push_back({ "5001 children as a blob", 15, false, wide(5001), true });

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializedFileWriter writer(c.version);
        writer.AddType(312, c.noTree ? nullptr : &c.tree);
        const uint8_t data[4] = {};
        writer.AddObjectData(1, 312, 312, data, sizeof(data));
        dynamic_array<uint8_t, kMemSerialization> out;
        SerializeLogCapture log;
        EXPECT_EQ(c.written, writer.WriteToMemory(out));
        if (c.written)
        {
            Bytes bytes(out.begin(), out.end());
            OpenFile file(bytes);
            EXPECT_EQ(kSerializedFileSuccess, file.result);
        }
        else
        {
            // A refused write leaves no partial file behind, and the error names the type.
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(log.Contains("the type tree of type 312 cannot be stored in a version")) << c.what;
        }
    }
}

// Objects read one after another keep the reader's block locked between
// them. Whatever the order, the block size, the cache and whatever else reads
// the same cache in between (type-checked reads, another file, a damaged
// object), every object reads its own bytes.
TEST_F(SerializedFileTest, NeighbouringObjectsReadThroughTheKeptBlockReadTheirOwnBytes)
{
    RegisterClassCallbacks(GraphNode::kClassID, &RegisterObjectClass<GraphNode>, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    CreateFileSystem();

    // File A: probes (native reads) at odd path IDs, graph nodes stored with
    // a tree one version off (type-checked reads) at even ones, and a probe
    // whose value count cannot fit at path ID 13.
    constexpr int kCount = 12;
    SerializedFileWriter writerA(15);
    for (int i = 1; i <= kCount; ++i)
    {
        // Names and lists of different lengths make the objects different sizes, so they begin at
        // varying positions within a block.
        if (i % 2 == 1)
            writerA.AddObject(i, *MakeProbe(i * 10, (std::string("probe ") + std::string(size_t(i), 'x')).c_str(), 0));
        else
        {
            Object* object = ProduceObject(GraphNode::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
            m_Objects.push_back(object);
            static_cast<GraphNode*>(object)->m_StrongList.resize(size_t(i % 5));
            writerA.AddObject(i, *object);
        }
    }
    // The last object produced is still the graph node for i = 12. Making another probe before
    // this point would put a different object at the back of the list.
    TypeTree nodeTree;
    GenerateTypeTree(*m_Objects.back(), nodeTree, kNoTransferOptions);
    // Only the root's version differs from the class's tree, so the data still fits while the read
    // has to go through the type tree. AddType replaces the record that AddObject made.
    nodeTree.NodeAt(0).m_Version = 2;
    writerA.AddType(GraphNode::kClassID, &nodeTree);
    {
        SerializedFileWriter single(15);
        single.AddObject(1, *MakeProbe(13, "damaged", 0));
        Bytes bytes;
        single.WriteToMemory(bytes);
        OpenFile opened(bytes);
        ASSERT_EQ(kSerializedFileSuccess, opened.result);
        const SerializedObjectInfo& info = opened->GetObjects()[0];
        Bytes data(bytes.begin() + info.byteStart, bytes.begin() + info.byteStart + info.byteSize);
        const int32_t tooMany = 0x7FFFFFFF;
        // The number takes 4 bytes, the name's length 4, "damaged" 7 and its padding 1, so the
        // value count is at 16. The bytes before it stay good.
        std::memcpy(data.data() + 16, &tooMany, 4); // after the number and the padded name
        writerA.AddObjectData(kCount + 1, SerializeProbe::kClassID, SerializeProbe::kClassID, data.data(), uint32_t(data.size()));
    }
    Bytes fileA;
    writerA.WriteToMemory(fileA);

    SerializedFileWriter writerB(15);
    for (int i = 1; i <= 4; ++i)
        writerB.AddObject(i, *MakeProbe(1000 + i, (std::string("other ") + std::string(size_t(i * 3), 'y')).c_str(), 0));
    Bytes fileB;
    writerB.WriteToMemory(fileB);

    const std::string pathA = testing::TempDir() + "kept_block_a_" + std::to_string(getpid()) + ".assets";
    const std::string pathB = testing::TempDir() + "kept_block_b_" + std::to_string(getpid()) + ".assets";
    ASSERT_TRUE(WriteBytesToFile(fileA.data(), fileA.size(), pathA.c_str()));
    ASSERT_TRUE(WriteBytesToFile(fileB.data(), fileB.size(), pathB.c_str()));

    // Odd path IDs forwards, even ones backwards, the damaged one in the middle.
    std::vector<LocalIdentifierInFileType> order;
    // Gives 1, 12, 3, 10, 5, 8, 7, 6, 13, 9, 4, 11, 2: long jumps in both directions, neighbours
    // in the middle, and native and type-checked reads in turn.
    for (int i = 0; i < kCount / 2; ++i)
    {
        order.push_back(2 * i + 1);
        order.push_back(kCount - 2 * i);
        if (i == kCount / 4)
            order.push_back(kCount + 1);
    }
    auto checkA = [&](SerializedFile& file, LocalIdentifierInFileType pathID) {
        SCOPED_TRACE(testing::Message() << "path ID " << pathID);
        if (pathID == kCount + 1)
        {
            SerializeLogCapture log;
            SerializeProbe* probe = NewProbe();
            file.ReadObject(pathID, true, nullptr, nullptr, *probe);
            // The number comes before the bad count, so it is still read, while the values stay
            // empty. The log capture is limited to this branch, the only one that expects an
            // error.
            EXPECT_EQ(13, probe->m_Number);
            EXPECT_TRUE(probe->m_Values.empty());
            EXPECT_TRUE(log.Contains("[Position out of bounds!]"));
        }
        else if (pathID % 2 == 1)
            ExpectProbe(file, pathID, int32_t(pathID * 10), (std::string("probe ") + std::string(size_t(pathID), 'x')).c_str(), 0, false);
        else
        {
            Object* object = ProduceObject(GraphNode::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
            m_Objects.push_back(object);
            bool usedTypeTree = false;
            file.ReadObject(pathID, true, nullptr, &usedTypeTree, *object);
            EXPECT_TRUE(usedTypeTree);
            // The list length was i % 5 when written, so for example path ID 8 has 3 entries and
            // 10 has none.
            EXPECT_EQ(size_t(pathID % 5), static_cast<GraphNode*>(object)->m_StrongList.size());
        }
    };
    auto checkB = [&](SerializedFile& file, int step) {
        const int i = step % 4 + 1;
        ExpectProbe(file, i, 1000 + i, (std::string("other ") + std::string(size_t(i * 3), 'y')).c_str(), 0, false);
    };

    struct Case
    {
        const char* what;
        bool fromDisk;
        uint64_t blockSize;
    };
    const Case cases[] = {
        {"memory, 16-byte blocks", false, 16},
        {"memory, 64-byte blocks", false, 64},
        {"memory, one block", false, 7168},
        {"disk, 16-byte blocks", true, 16},
        {"disk, 64-byte blocks", true, 64},
        {"disk, 128-byte blocks", true, 128},
        {"disk, one block", true, 7168},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both files are opened anew for each case and released at its end, before they are
        // deleted from the disk.
        auto open = [&](const std::string& path, const Bytes& bytes) {
            SerializedFileLoadResult result;
            RefPtr<SerializedFile> file = OpenThrough(c.fromDisk, path, bytes, c.blockSize, result);
            EXPECT_EQ(kSerializedFileSuccess, result);
            return file;
        };
        RefPtr<SerializedFile> a = open(pathA, fileA);
        RefPtr<SerializedFile> b = open(pathB, fileB);
        // A alone, then A and B in turn, then A again in the same order.
        for (LocalIdentifierInFileType pathID : order)
            checkA(*a, pathID);
        // Each read of A is followed by one of B, which runs through its own objects 1 to 4 over
        // and over.
        for (size_t step = 0; step < order.size(); ++step)
        {
            checkA(*a, order[step]);
            checkB(*b, int(step));
        }
        for (LocalIdentifierInFileType pathID : order)
            checkA(*a, pathID);
    }
    DeleteFileOrDirectory(pathA.c_str());
    DeleteFileOrDirectory(pathB.c_str());
    DestroyAsyncReadManager();
    DestroyFileSystem();
}

// Two threads read the objects of one file at once, in opposite orders,
// through the disk cache with small blocks and the kept native reader: each
// read takes its turn, and every object gets its own bytes.
TEST_F(SerializedFileTest, ObjectsOfOneFileReadOnTwoThreadsAtOnceReadTheirOwnBytes)
{
    CreateFileSystem();
    constexpr int kCount = 12;
    constexpr int kRounds = 30;
    SerializedFileWriter writer(15);
    // Length and letter both depend on the number, so bytes taken from another object would show:
    // 1 gives "probe bbb", 2 gives "probe cccccc".
    auto nameOf = [](int i) { return "probe " + std::string(size_t(i * 3), char('a' + i)); };
    for (int i = 1; i <= kCount; ++i)
        writer.AddObject(i, *MakeProbe(i * 10, nameOf(i).c_str(), 0));
    Bytes bytes;
    writer.WriteToMemory(bytes);
    const std::string path = testing::TempDir() + "two_readers_" + std::to_string(getpid()) + ".assets";
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(path.c_str(), ResourceImageGroup(), 16, kNoTransferOptions));

    // Objects are made here: only the reads run on the threads.
    std::vector<SerializeProbe*> targets[2];
    for (std::vector<SerializeProbe*>& list : targets)
        for (int n = 0; n < kRounds * kCount; ++n)
            list.push_back(NewProbe());
    auto readAll = [&](int reader) {
        for (int round = 0; round < kRounds; ++round)
            for (int k = 0; k < kCount; ++k)
            {
                // Reader 0 goes from 1 to 12 and reader 1 from 12 to 1, so both keep moving
                // between different blocks of the one file.
                const int pathID = reader == 0 ? k + 1 : kCount - k;
                // The slot depends on the round and the path ID, not on the order of reading, so
                // slot n holds path ID n % 12 + 1 for both readers. Each thread writes to its own
                // list of probes only, and just the file is shared.
                file->ReadObject(pathID, true, nullptr, nullptr, *targets[reader][size_t(round * kCount + pathID - 1)]);
            }
    };
    std::thread other(readAll, 1);
    readAll(0);
    // The checks below may leave the function early, and a std::thread destroyed while joinable
    // ends the program, so the join has to come first.
    other.join();

    for (int reader = 0; reader < 2; ++reader)
        for (int n = 0; n < kRounds * kCount; ++n)
        {
            const int pathID = n % kCount + 1;
            const SerializeProbe& probe = *targets[reader][size_t(n)];
            ASSERT_EQ(pathID * 10, probe.m_Number) << "reader " << reader << ", read " << n;
            ASSERT_EQ(nameOf(pathID), probe.m_Name.c_str()) << "reader " << reader << ", read " << n;
            ASSERT_EQ((dynamic_array<float>{1.0f, 2.5f, -3.0f}), probe.m_Values) << "reader " << reader << ", read " << n;
        }
    // The file lives in the function's own scope, so it is released by hand before the read
    // manager and the file system go.
    file.Reset();
    DeleteFileOrDirectory(path.c_str());
    DestroyAsyncReadManager();
    DestroyFileSystem();
}

// Reads another object of the same file halfway through its own read.
class NestingProbe : public EditorExtension
{
    VELMO_OBJECT_CLASS(NestingProbe, EditorExtension, 317, false);
    explicit NestingProbe(MemoryLabel label) : EditorExtension(label) {}
    int32_t m_Before = 0;
    int32_t m_After = 0;
    // Transfer has no parameter for passing in a file and a target, so the test hands them over in
    // these statics.
    static SerializedFile* s_File;
    static Object* s_Inner;
};
SerializedFile* NestingProbe::s_File = nullptr;
Object* NestingProbe::s_Inner = nullptr;

template<class TransferFunction>
void NestingProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Before);
    // Writing and tree building leave this branch out, so the stored layout is just the two
    // numbers.
    if constexpr (TransferFunction::IsReading())
    {
        // Null except during the one read that should nest. Path ID 3 is fixed here and has to
        // match the third object the test writes; s_Inner must be set whenever s_File is.
        if (s_File != nullptr)
            s_File->ReadObject(3, true, nullptr, nullptr, *s_Inner);
    }
    TRANSFER(m_After);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(NestingProbe)

// An object read inside another object's read of the same file reads its own
// bytes, and the outer object continues where it was: on disk, the block the
// outer reader holds is neither chosen nor read ahead into by the inner one.
TEST_F(SerializedFileTest, AnObjectReadInsideAnotherOfTheSameFileLeavesItsReaderAlone)
{
    RegisterClassCallbacks(NestingProbe::kClassID, &RegisterObjectClass<NestingProbe>, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    CreateFileSystem();
    NestingProbe* outer = static_cast<NestingProbe*>(ProduceObject(NestingProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Objects.push_back(outer);
    outer->m_Before = 11;
    outer->m_After = 22;
    SerializedFileWriter writer(15);
    writer.AddObject(1, *outer);
    writer.AddObject(2, *MakeProbe(20, "second", 0));
    // Stored last, behind object 2, so with small blocks the inner read has to leave the block
    // that the outer one is using.
    writer.AddObject(3, *MakeProbe(30, "third, further on", 0));
    Bytes bytes;
    writer.WriteToMemory(bytes);
    const std::string path = testing::TempDir() + "nested_read_" + std::to_string(getpid()) + ".assets";
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));

    struct Case
    {
        bool fromDisk;
        uint64_t blockSize;
    };
    // From blocks of 8 bytes, as large as the outer object's two numbers, to one that holds the
    // whole file. 24 is a size that is not a power of two.
    for (const Case c : {Case{false, 16}, Case{false, 7168}, Case{true, 8}, Case{true, 16}, Case{true, 24}, Case{true, 7168}})
    {
        SCOPED_TRACE(testing::Message() << (c.fromDisk ? "disk, " : "memory, ") << c.blockSize << "-byte blocks");
        SerializeLogCapture log;
        SerializedFileLoadResult result;
        RefPtr<SerializedFile> file = OpenThrough(c.fromDisk, path, bytes, c.blockSize, result);
        ASSERT_EQ(kSerializedFileSuccess, result);
        // Reading object 2 first leaves a reader that is already in use, so the nested reads do
        // not start on a fresh file. The same read afterwards shows that it still works.
        ExpectProbe(*file, 2, 20, "second", 0, false);
        NestingProbe* target = static_cast<NestingProbe*>(ProduceObject(NestingProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Objects.push_back(target);
        SerializeProbe* inner = NewProbe();
        NestingProbe::s_File = &*file;
        NestingProbe::s_Inner = inner;
        file->ReadObject(1, true, nullptr, nullptr, *target);
        // Cleared straight after the nested read, as the file is released at the end of the case
        // and the pointer does not keep it alive.
        NestingProbe::s_File = nullptr;
        EXPECT_EQ(11, target->m_Before);
        // The value that follows the nested read: it is 22 only if the outer reader resumed at its
        // own position.
        EXPECT_EQ(22, target->m_After);
        EXPECT_EQ(30, inner->m_Number);
        EXPECT_STREQ("third, further on", inner->m_Name.c_str());
        ExpectProbe(*file, 2, 20, "second", 0, false);
        EXPECT_TRUE(log.Messages().empty());
    }
    DeleteFileOrDirectory(path.c_str());
    DestroyAsyncReadManager();
    DestroyFileSystem();
}
