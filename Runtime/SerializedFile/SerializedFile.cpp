/*
 * Opens a serialized file and reads single objects out of it. InitializeRead takes over a cacher,
 * ReadHeader locates the metadata and the object data, and ReadMetadata fills the tables of types,
 * objects, scripts and externals; after that, script types and class IDs of older files are
 * brought to the current form. ReadObject finds an object's record and picks a reader by stored
 * type tree, layout comparison, byte order and nesting. The native reader keeps a block of the
 * cacher locked between objects, so other uses of the cacher must release it first.
 */
#include "Runtime/SerializedFile/SerializedFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Both hooks are null until the setters below are called, and their users test for that.
ScriptBehaviourClassNameQuery s_ScriptNameQuery = nullptr;
ResourceImageDestroyer s_ResourceImageDestroyer = nullptr;

uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    // The header's words are big-endian whatever byte order the rest of the file has: 00 00 00 0F
    // gives 15. Widening each byte before the shift keeps a top byte of 0x80 or more out of a
    // signed int's sign bit.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

enum : ClassID
{
    kClassBuiltinScriptBehaviour = 218, // a behaviour whose script is the default resources' built-in one
    kBuiltinScriptPathID = 12000,
};
}

void SetScriptBehaviourClassNameQuery(ScriptBehaviourClassNameQuery query)
{
    s_ScriptNameQuery = query;
}

void SetResourceImageDestroyer(ResourceImageDestroyer destroyer)
{
    s_ResourceImageDestroyer = destroyer;
}

// Reads the metadata copy: every read is checked against its end, and a
// failed read makes every later one fail too.
class SerializedFileMetadataReader
{
public:
    // Borrows the buffer, which must outlive the reader.
    SerializedFileMetadataReader(const uint8_t* data, size_t size, bool swap)
        : m_Begin(data), m_Cursor(data), m_End(data + size), m_Swap(swap) {}

    template<class T>
    bool Read(T& value)
    {
        // Compares with the bytes left instead of advancing the cursor first, so it never points
        // past the end. A failed read leaves value as it was, which is why callers start from 0 or
        // check the result.
        if (!m_Ok || static_cast<size_t>(m_End - m_Cursor) < sizeof(T))
            return m_Ok = false;
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        if (m_Swap)
            value = SwapBytes(value);
        return true;
    }
    bool Skip(size_t count)
    {
        if (!m_Ok || static_cast<size_t>(m_End - m_Cursor) < count)
            return m_Ok = false;
        m_Cursor += count;
        return true;
    }
    // Up to the zero byte or the end of the metadata.
    bool ReadString(core_string& out)
    {
        if (!m_Ok)
            return false;
        // A missing terminator is no failure: the string then takes all the remaining bytes and
        // the cursor stops at the end, where the next read of a value fails.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(m_Cursor, 0, static_cast<size_t>(m_End - m_Cursor)));
        const uint8_t* stop = zero != nullptr ? zero : m_End;
        out.assign(reinterpret_cast<const char*>(m_Cursor), static_cast<size_t>(stop - m_Cursor));
        m_Cursor = zero != nullptr ? zero + 1 : m_End;
        return true;
    }
    // Padding to a multiple of 4 counted from the metadata's first byte.
    bool Align4()
    {
        // At offset 5 it skips 3 bytes to reach 8; at offset 8 it skips none. It fails if the
        // padding itself runs past the end.
        size_t offset = static_cast<size_t>(m_Cursor - m_Begin);
        return Skip(((offset + 3) & ~size_t(3)) - offset);
    }
    // A path ID: from version 14 eight bytes at the next multiple of 4, before
    // that four bytes.
    bool ReadPathID(LocalIdentifierInFileType& out, int version)
    {
        if (version >= 14)
        {
            // The results of the two calls can be ignored because a failure sticks in m_Ok, which
            // is returned below. After a failure the output is 0.
            Align4();
            int64_t pathID = 0;
            Read(pathID);
            out = pathID;
        }
        else
        {
            int32_t pathID = 0;
            Read(pathID);
            out = pathID;
        }
        return m_Ok;
    }
    // A count of records of at least recordSize bytes each that the rest can hold.
    bool ReadCount(int32_t& count, size_t recordSize)
    {
        if (!Read(count))
            return false;
        // Rejects a false count before callers reserve memory for it: 1000 records of 20 bytes
        // need 20000 bytes left. The product is taken in 64 bits so that it cannot wrap to a small
        // number.
        if (count < 0 || static_cast<uint64_t>(count) * recordSize > static_cast<uint64_t>(m_End - m_Cursor))
            return m_Ok = false;
        return true;
    }
    bool ReadTree(TypeTree& tree, int version)
    {
        if (!m_Ok)
            return false;
        // The parser advances a copy, so m_Cursor moves only after a whole tree has been read.
        const uint8_t* cursor = m_Cursor;
        if (!ReadTypeTree(tree, &cursor, m_End, version, m_Swap))
            return m_Ok = false;
        m_Cursor = cursor;
        return true;
    }
    bool Ok() const { return m_Ok; }

private:
    const uint8_t* m_Begin;
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Swap;
    bool m_Ok = true;
};

namespace
{
// Reads a type's tree into the tree it has or a new one; a tree that does not
// read is freed.
bool ReadStoredTypeTree(SerializedFileMetadataReader& reader, SerializedType& type, int version)
{
    if (type.tree == nullptr)
        type.tree = VELMO_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
    // Answers about the tree it had are void.
    if (type.plan != nullptr)
        type.plan->Clear();
    if (reader.ReadTree(*type.tree, version))
        return true;
    VELMO_DELETE(type.tree, kMemTypeTree);
    // The entry stays in m_Types, so the pointer has to be null for the destructor not to free the
    // tree again.
    type.tree = nullptr;
    return false;
}
}

SerializedFile::SerializedFile()
{
}

SerializedFile::~SerializedFile()
{
    // Trees and plans belong to the file and are freed here, with the same labels they were
    // allocated under.
    for (auto& entry : m_Types)
    {
        VELMO_DELETE(entry.second.tree, kMemTypeTree);
        VELMO_DELETE(entry.second.plan, kMemSerialization);
    }
    // The order matters: the block is given back through the native reader, so that reader must
    // still exist, and both must be gone before the cacher that owns the block.
    ReleaseKeptBlock();
    VELMO_DELETE(m_NativeTransfer, kMemSerialization);
    m_Cacher.Reset();
    // The images handed in with the context belong to this object from InitializeRead on.
    for (ResourceImage*& image : m_ResourceContext.resourceImages)
    {
        if (image != nullptr && s_ResourceImageDestroyer != nullptr)
            s_ResourceImageDestroyer(image);
        image = nullptr;
    }
}

SerializedFileLoadResult SerializedFile::InitializeRead(const char* path, const ResourceImageGroup& context, uint64_t cacheBlockSize,
                                                        TransferOptions options, uint64_t startOffset, int64_t size)
{
    CacheReaderBase* cacher = VELMO_NEW(FileCacherRead, kMemFile)(path, cacheBlockSize);
    // The label passed on must be the one the cacher was allocated with, since the owning pointer
    // frees it under that label.
    return InitializeRead(cacher, context, options, startOffset, size, kMemFile);
}

SerializedFileLoadResult SerializedFile::InitializeRead(CacheReaderBase* ownedCacher, const ResourceImageGroup& context, TransferOptions options,
                                                        uint64_t startOffset, int64_t size, MemoryLabel cacherLabel)
{
    // A reader left from an earlier open still refers to the old cacher, so its block and the
    // reader go before m_Cacher is replaced.
    ReleaseKeptBlock();
    VELMO_DELETE(m_NativeTransfer, kMemSerialization);
    m_NativeTransfer = nullptr;
    m_Cacher = UniqueLabelledPtr<CacheReaderBase>(ownedCacher, cacherLabel);
    m_ResourceContext = context;
    m_StartOffset = startOffset;
    uint64_t length = m_Cacher->GetLength();
    // A negative size means up to the end of the stream: length 1000 and start 200 give 800. A
    // start beyond the end gives 0 instead of wrapping.
    if (size < 0)
        m_Size = length > startOffset ? length - startOffset : 0;
    else
        m_Size = static_cast<uint64_t>(size);
    m_Options = options | ReadFromSerializedFileOption;
    m_OpenError.clear();
    return ReadHeader();
}

// The position counts from the start of the stream, so callers add m_StartOffset themselves.
bool SerializedFile::ReadFileCache(void* buffer, uint64_t position, uint64_t size)
{
    // Succeeds without touching the cacher; metadata of zero bytes is read this way.
    if (size == 0)
        return true;
    // The local reader locks blocks of its own, so the one kept by the native reader is released
    // first.
    ReleaseKeptBlock();
    CachedReader reader;
    reader.Begin(*m_Cacher, position, size);
    reader.Read(buffer, static_cast<size_t>(size));
    reader.Finish();
    return !reader.HasError();
}

// Checks each size before it is used to compute a position. Most refusals leave a message in
// m_OpenError; a version that is too new is told only by the result, and a failure to derive
// script types is logged.
SerializedFileLoadResult SerializedFile::ReadHeader()
{
    const char* invalidHeader = "Invalid serialized file header. File: \"%s\".";
    uint8_t header[kSerializedFileHeaderSize];
    core_string path = m_Cacher->GetPath();
    // Records the message and yields the result, so a check can refuse the file in one statement.
    auto invalid = [&](const char* format) {
        m_OpenError = FormatString(format, path.c_str());
        return kSerializedFileInvalid;
    };

    // The caller may have given a size larger than the stream, so both the stated size and the
    // real length are tested.
    if (m_Size < kSerializedFileHeaderSize || m_Cacher->GetLength() < m_StartOffset + kSerializedFileHeaderSize)
        return invalid(invalidHeader);
    if (!ReadFileCache(header, m_StartOffset, kSerializedFileHeaderSize))
        return invalid(invalidHeader);

    uint32_t metadataSize = ReadBigEndian32(header + 0);
    // Sizes and offsets are widened to 64 bits here so that the sums below cannot wrap at 4 GB.
    uint64_t fileSize = ReadBigEndian32(header + 4);
    uint32_t version = ReadBigEndian32(header + 8);
    uint64_t dataOffset = ReadBigEndian32(header + 12);

    if (metadataSize == 0xFFFFFFFFu || version < kMinSerializedFileVersion)
        return invalid(invalidHeader);
    // Comes before the rest of the header is interpreted, because a newer version may lay it out
    // differently.
    if (version > kCurrentSerializedFileVersion)
        return kSerializedFileTooNew;
    m_Version = static_cast<int>(version);

    // The file must lie inside the stream it is read from.
    if (m_StartOffset + fileSize > m_Cacher->GetLength() || fileSize < kSerializedFileHeaderSize)
        return invalid(invalidHeader);

    uint8_t endianness;
    uint64_t metadataStart;
    uint64_t metadataBytes;
    if (version < 9)
    {
        // Before version 9 the metadata closes the file and begins with the byte order byte. With
        // a file of 1000 bytes and metadata of 100, that byte is at 900, the metadata proper fills
        // 901 to 999, and object data must end by 900. The size must not be 0, or the subtraction
        // of 1 below would wrap.
        if (metadataSize == 0 || metadataSize > fileSize)
            return invalid(invalidHeader);
        uint64_t tail = fileSize - metadataSize;
        if (!ReadFileCache(&endianness, m_StartOffset + tail, 1))
            return invalid(invalidHeader);
        metadataStart = tail + 1;
        metadataBytes = metadataSize - 1;
        m_DataOffset = 0;
        m_DataEnd = tail;
    }
    else
    {
        // From version 9 the metadata follows the header directly, and object positions count from
        // the data offset instead of the file's start.
        if (dataOffset > fileSize || kSerializedFileHeaderSize + uint64_t(metadataSize) > fileSize)
            return invalid(invalidHeader);
        // The byte after the four 32-bit words.
        endianness = header[16];
        metadataStart = kSerializedFileHeaderSize;
        metadataBytes = metadataSize;
        m_DataOffset = dataOffset;
        m_DataEnd = fileSize;
    }
    // Only 0 and 1 are defined: 0 means the platform's order, 1 means values must be swapped.
    if (endianness >= 2)
        return invalid(invalidHeader);
    m_Swapped = endianness != 0;

    // metadataBytes is bounded by the file's real size, checked above.
    uint8_t* metadata = static_cast<uint8_t*>(VELMO_MALLOC(kMemSerialization, static_cast<size_t>(metadataBytes) + 1));
    // Parsing starts only if the bytes were read. The buffer is freed on both outcomes, so nothing
    // kept in the tables may point into it. Its one extra byte keeps the allocation non-zero when
    // the metadata is empty.
    bool ok = ReadFileCache(metadata, m_StartOffset + metadataStart, metadataBytes) &&
              ReadMetadata(metadata, static_cast<size_t>(metadataBytes), m_Swapped);
    VELMO_FREE(kMemSerialization, metadata);
    if (!ok)
        return kSerializedFileInvalid;

    // Files before version 11 store no script table. It is rebuilt before the class IDs are
    // patched, because the patch looks scripts up by the index set here.
    if (m_Version < 11 && !DeriveScriptTypes())
        return kSerializedFileInvalid;
    PatchClassIDs();
    return kSerializedFileSuccess;
}

// Runs the sections in order over one shared reader; each begins where the last one stopped, so
// none can be moved or left out. CheckEngineVersion consumes no bytes, but needs the objects and
// the type tree flag from the two sections before it.
bool SerializedFile::ReadMetadata(const uint8_t* data, size_t size, bool swap)
{
    typedef bool (SerializedFile::*Section)(SerializedFileMetadataReader& reader);
    // In file order. A section that refuses the file has recorded why.
    static const Section kSections[] = {
        &SerializedFile::ReadTargetSection,
        &SerializedFile::ReadTypeSection,
        &SerializedFile::ReadObjectSection,
        &SerializedFile::CheckEngineVersion,
        &SerializedFile::ReadScriptSection,
        &SerializedFile::ReadExternalSection,
        &SerializedFile::ReadUserInformationSection,
    };
    SerializedFileMetadataReader reader(data, size, swap);
    for (Section section : kSections)
    {
        if (!(this->*section)(reader))
            return false;
    }
    return true;
}

// Always returns false, so a section can record the message and refuse the file in one return
// statement.
bool SerializedFile::RefuseCorruptMetadata()
{
    core_string path = m_Cacher->GetPath();
    m_OpenError = FormatString("Invalid serialized file metadata. File: \"%s\".", path.c_str());
    return false;
}

bool SerializedFile::ReadTargetSection(SerializedFileMetadataReader& reader)
{
    // Older files leave m_EngineVersion empty. A failed read shows up at the next checked one, as
    // the reader stays failed.
    if (m_Version >= 7)
        reader.ReadString(m_EngineVersion);
    if (m_Version >= 8)
    {
        uint32_t platform = 0;
        if (!reader.Read(platform))
            return RefuseCorruptMetadata();
        m_TargetPlatform = static_cast<int32_t>(platform);
        // Checked before types and objects are read, so a file for another target gets this
        // message and not one about corrupt metadata.
        if (m_TargetPlatform != kSerializedFileTargetPlatform)
        {
            core_string path = m_Cacher->GetPath();
            m_OpenError = FormatString("The file can not be loaded because it was created for another build target that is not compatible with this platform.\n"
                                       "Please make sure to build AssetBundles using the build target platform that it is used by.\n"
                                       "File's Build target is: %d\nFile: \"%s\".", m_TargetPlatform, path.c_str());
            return false;
        }
    }
    return true;
}

// From version 13 a flag says whether trees are stored, and each type has a hash. Before that each
// type is just a class ID and its tree.
bool SerializedFile::ReadTypeSection(SerializedFileMetadataReader& reader)
{
    int32_t typeCount = 0;
    if (m_Version >= 13)
    {
        uint8_t hasTypeTrees = 0;
        reader.Read(hasTypeTrees);
        m_HasTypeTrees = hasTypeTrees != 0;
        // The smallest record is a class ID and a hash, so three types need at least 60 bytes.
        // Script IDs and trees come on top and are checked as they are read.
        if (!reader.ReadCount(typeCount, 4 + 16))
            return RefuseCorruptMetadata();
        for (int32_t i = 0; i < typeCount; ++i)
        {
            int32_t classID = 0;
            if (!reader.Read(classID))
                return RefuseCorruptMetadata();
            // Creates the entry or finds the existing one; a repeated ID overwrites the hash and
            // reuses the tree.
            SerializedType& type = m_Types[classID];
            // Only negative IDs have a script ID, stored in front of the hash. Reading it for
            // others would shift everything that follows.
            if (classID < 0)
            {
                for (uint32_t& word : type.scriptID)
                    reader.Read(word);
            }
            for (uint32_t& word : type.hash)
                reader.Read(word);
            if (m_HasTypeTrees && !ReadStoredTypeTree(reader, type, m_Version))
                return RefuseCorruptMetadata();
            // Catches failed reads of the script ID and hash, which are not checked one by one
            // above.
            if (!reader.Ok())
                return RefuseCorruptMetadata();
        }
    }
    else
    {
        if (!reader.ReadCount(typeCount, 4 + 8))
            return RefuseCorruptMetadata();
        // These versions have no flag: each listed type brings its tree, so trees are missing only
        // when there are no types.
        m_HasTypeTrees = typeCount > 0;
        for (int32_t i = 0; i < typeCount; ++i)
        {
            int32_t classID = 0;
            if (!reader.Read(classID))
                return RefuseCorruptMetadata();
            if (!ReadStoredTypeTree(reader, m_Types[classID], m_Version))
                return RefuseCorruptMetadata();
        }
    }
    // Reserved; versions 7 to 13 close the section with 4 bytes.
    if (m_Version >= 7 && m_Version <= 13 && !reader.Skip(4))
        return RefuseCorruptMetadata();
    return true;
}

bool SerializedFile::ReadObjectSection(SerializedFileMetadataReader& reader)
{
    // Smallest stored object record: path ID, start, size, type, class, script index.
    size_t recordSize = (m_Version >= 14 ? 8 : 4) + 4 + 4 + 4 + 2 + 2 + (m_Version >= 15 ? 1 : 0);
    int32_t objectCount = 0;
    // The size is a lower bound, as alignment before path IDs is not counted: 4+4+4+4+2+2 = 20
    // bytes for version 9, and 8+4+4+4+2+2+1 = 25 for version 15.
    if (!reader.ReadCount(objectCount, recordSize))
        return RefuseCorruptMetadata();
    // The count has been checked against the remaining bytes, so a corrupt one cannot ask for a
    // huge reservation.
    m_Objects.reserve(static_cast<size_t>(objectCount));
    m_PathIDs.reserve(static_cast<size_t>(objectCount));
    for (int32_t i = 0; i < objectCount; ++i)
    {
        SerializedObjectInfo info;
        reader.ReadPathID(info.pathID, m_Version);
        uint32_t byteStart = 0;
        uint16_t classID = 0;
        reader.Read(byteStart);
        reader.Read(info.byteSize);
        reader.Read(info.typeID);
        reader.Read(classID);
        // Stored unsigned but meant as signed: 0xFFFF becomes -1.
        info.classID = static_cast<int16_t>(classID);
        // The same two bytes hold the script index from version 11 on. Before that they are
        // skipped, and -1 stands for no script until DeriveScriptTypes fills the index in.
        if (m_Version >= 11)
            reader.Read(info.scriptTypeIndex);
        else
        {
            reader.Skip(2);
            info.scriptTypeIndex = -1;
        }
        if (m_Version >= 15)
            reader.Read(info.flags);
        // One test covers all the reads of the record, since the first failure makes the rest
        // fail.
        if (!reader.Ok())
            return RefuseCorruptMetadata();
        // Makes the position relative to the file's start: a stored 16 with a data offset of 4096
        // becomes 4112. The sum is taken in 64 bits, so the test below sees a value that has not
        // wrapped.
        uint64_t start = uint64_t(byteStart) + m_DataOffset;
        uint64_t end = start + info.byteSize;
        // The end must also fit in 32 bits, because byteStart is kept in 32. An object that passes
        // lies wholly before m_DataEnd.
        if (end > 0xFFFFFFFFull || end > m_DataEnd)
            return RefuseCorruptMetadata();
        info.byteStart = static_cast<uint32_t>(start);
        // Both arrays grow together, so an index in one is valid for the same object in the other.
        // SearchObject depends on that, and on records in ascending path ID order.
        m_Objects.push_back(info);
        m_PathIDs.push_back(info.pathID);
    }
    return true;
}

bool SerializedFile::CheckEngineVersion(SerializedFileMetadataReader&)
{
    // Without type trees the objects can only be read by the layout they were
    // written with.
    if (m_Objects.empty() || m_HasTypeTrees || (m_Options & HideReadObjectsOption))
        return true;
    // Without a line feed the whole string must equal the expected version. With one, only the
    // part after it counts: a string ending in a line feed and "2" passes whatever precedes it,
    // and one ending in "3" is refused.
    bool matches = m_EngineVersion == VELMO_SERIALIZED_ENGINE_VERSION;
    size_t lineFeed = m_EngineVersion.find('\n');
    if (lineFeed != core_string::npos)
        matches = m_EngineVersion.compare(lineFeed + 1, core_string::npos, "2") == 0;
    if (!matches)
    {
        core_string path = m_Cacher->GetPath();
        m_OpenError = FormatString("Invalid serialized file version. File: \"%s\". Expected version: " VELMO_SERIALIZED_ENGINE_VERSION ". Actual version: %s.",
                                   path.c_str(), m_EngineVersion.c_str());
        return false;
    }
    return true;
}

bool SerializedFile::ReadScriptSection(SerializedFileMetadataReader& reader)
{
    if (m_Version < 11)
        return true;
    int32_t scriptCount = 0;
    // A file index of 4 bytes plus a path ID of 8 or, before version 14, 4. Alignment before the
    // path ID may add more.
    if (!reader.ReadCount(scriptCount, m_Version >= 14 ? 12 : 8))
        return RefuseCorruptMetadata();
    m_ScriptTypes.reserve(static_cast<size_t>(scriptCount));
    for (int32_t i = 0; i < scriptCount; ++i)
    {
        SerializedScriptType script;
        reader.Read(script.localFileIndex);
        // Also reports a failure of the index read just above, as the reader stays failed.
        if (!reader.ReadPathID(script.pathID, m_Version))
            return RefuseCorruptMetadata();
        m_ScriptTypes.push_back(script);
    }
    return true;
}

bool SerializedFile::ReadExternalSection(SerializedFileMetadataReader& reader)
{
    int32_t externalCount = 0;
    // From version 5 the least is 16 bytes of GUID, 4 of type and 1 for an empty path's
    // terminator. Older records hold just the path.
    if (!reader.ReadCount(externalCount, m_Version >= 5 ? 16 + 4 + 1 : 1))
        return RefuseCorruptMetadata();
    m_Externals.reserve(static_cast<size_t>(externalCount));
    for (int32_t i = 0; i < externalCount; ++i)
    {
        FileIdentifier identifier;
        if (m_Version >= 5)
        {
            if (m_Version >= 6)
            {
                core_string discarded;
                // The value is not used, but it has to be read to bring the cursor to the GUID.
                reader.ReadString(discarded);
            }
            for (uint32_t& word : identifier.guid)
                reader.Read(word);
            reader.Read(identifier.type);
        }
        reader.ReadString(identifier.path);
        if (!reader.Ok())
            return RefuseCorruptMetadata();
        m_Externals.push_back(identifier);
    }
    return true;
}

bool SerializedFile::ReadUserInformationSection(SerializedFileMetadataReader& reader)
{
    if (m_Version >= 5)
    {
        core_string userInformation;
        // Read and dropped. It is the last section, and any bytes after it are ignored.
        reader.ReadString(userInformation);
    }
    return reader.Ok() || RefuseCorruptMetadata();
}

// Finds each script behaviour's m_Script reference by adding up the stored sizes of the fields
// before it, reads the reference from the object's bytes and gives equal references one shared
// entry in m_ScriptTypes.
bool SerializedFile::DeriveScriptTypes()
{
    for (SerializedObjectInfo& info : m_Objects)
    {
        if (info.classID != kClassScriptBehaviour)
            continue;
        // Uses find so that an unknown type ID is refused here and does not create an empty entry.
        auto type = m_Types.find(info.typeID);
        if (type == m_Types.end() || type->second.tree == nullptr)
        {
            ErrorString("Script extraction failure");
            return false;
        }
        const TypeTree& tree = *type->second.tree;
        uint64_t offset = 0;
        bool found = false;
        // Walks the root's direct children in stored order, which is also the order of their
        // bytes.
        for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
        {
            if (std::strcmp(tree.FieldName(child), "m_Script") == 0)
            {
                found = true;
                break;
            }
            // After a field of variable size the offset can no longer be known from the tree
            // alone, so the search ends and the file is refused.
            int32_t byteSize = tree.NodeAt(child).m_ByteSize;
            if (byteSize < 0)
                break;
            offset += static_cast<uint64_t>(byteSize);
            // A 4-byte field followed by a flagged 1-byte field gives 4, then 5, then 8 for the
            // next one.
            if (tree.NodeAt(child).m_MetaFlag & AlignAfterFlag)
                offset = (offset + 3) & ~uint64_t(3);
        }
        // The reference must lie inside the object's own bytes.
        if (!found || offset + 8 > info.byteSize)
        {
            ErrorString("Script extraction failure");
            return false;
        }
        // In these versions the reference is two 32-bit values, file index and path ID, which is
        // why 8 bytes must fit inside the object.
        int32_t pair[2];
        if (!ReadFileCache(pair, m_StartOffset + info.byteStart + offset, sizeof(pair)))
        {
            ErrorString("Script extraction failure");
            return false;
        }
        // The bytes were read raw, so they are still in the file's order.
        if (m_Swapped)
        {
            pair[0] = SwapBytes(pair[0]);
            pair[1] = SwapBytes(pair[1]);
        }
        size_t index = 0;
        while (index < m_ScriptTypes.size() &&
               !(m_ScriptTypes[index].localFileIndex == pair[0] && m_ScriptTypes[index].pathID == pair[1]))
            ++index;
        // When the search finds no match, index equals the old size, which is the slot the new
        // entry takes.
        if (index == m_ScriptTypes.size())
            m_ScriptTypes.push_back(SerializedScriptType{pair[0], pair[1]});
        info.scriptTypeIndex = static_cast<int16_t>(index);
    }
    return true;
}

// Changes only classID; typeID stays as stored, because it is the key to the object's tree in
// m_Types. ReadObject compares layouts only when the two are equal, so a renumbered object does
// not start that comparison.
void SerializedFile::PatchClassIDs()
{
    for (SerializedObjectInfo& info : m_Objects)
    {
        if (info.classID == kClassScriptBehaviour && info.scriptTypeIndex >= 0 &&
            static_cast<size_t>(info.scriptTypeIndex) < m_ScriptTypes.size())
        {
            const SerializedScriptType& script = m_ScriptTypes[info.scriptTypeIndex];
            // File indices count from 1: index 1 is m_Externals[0]. Zero and negative values do
            // not name an external file and are left alone.
            if (script.localFileIndex > 0 && static_cast<size_t>(script.localFileIndex) <= m_Externals.size())
            {
                const FileIdentifier& external = m_Externals[script.localFileIndex - 1];
                // The default resources are recognised by path or by GUID; either is enough.
                bool defaultResources = external.path == VELMO_DEFAULT_RESOURCES_PATH ||
                                        (external.guid[0] == 0 && external.guid[1] == 0 && external.guid[2] == 14 && external.guid[3] == 0);
                if (defaultResources && script.pathID == kBuiltinScriptPathID)
                {
                    info.classID = kClassBuiltinScriptBehaviour;
                    // With -1, GetObjectInfo reports no script for the object.
                    info.scriptTypeIndex = -1;
                }
            }
        }
        // Maps retired IDs to current ones once at load, so later class lookups need not know the
        // old numbers.
        switch (info.classID)
        {
            case kClassLegacyAudioMixer: info.classID = kClassAudioMixer; break;
            case kClassLegacyAudioMixerGroup: info.classID = kClassAudioMixerGroup; break;
            case kClassLegacyAudioMixerSnapshot: info.classID = kClassAudioMixerSnapshot; break;
            case kClassLegacyID1012: info.classID = kClassRenumberedID1011; break;
            default: break;
        }
    }
}

const SerializedObjectInfo* SerializedFile::FindObject(LocalIdentifierInFileType pathID) const
{
    // Built files usually number their objects densely: try the direct slot
    // first, in the record itself (the reader needs that line anyway).
    const size_t count = m_Objects.size();
    if (count == 0)
        return nullptr;
    // With a first ID of 1, ID 5 guesses slot 4. The subtraction is unsigned, so an ID below the
    // first wraps to a huge number and fails the range test instead of giving a negative index.
    const uint64_t guess = static_cast<uint64_t>(pathID) - static_cast<uint64_t>(m_Objects[0].pathID);
    // Gaps make the guess wrong, so the record's own ID decides. With IDs 1, 2 and 4, looking for
    // 4 guesses slot 3, which is out of range, and the search takes over.
    if (guess < count && m_Objects[guess].pathID == pathID)
        return &m_Objects[guess];
    return SearchObject(pathID);
}

const SerializedObjectInfo* SerializedFile::SearchObject(LocalIdentifierInFileType pathID) const
{
    // The binary search needs ascending IDs. It runs over the array of bare IDs, and the position
    // found is then used in m_Objects. An ID that is not there gives null.
    auto found = std::lower_bound(m_PathIDs.begin(), m_PathIDs.end(), pathID);
    return found != m_PathIDs.end() && *found == pathID ? &m_Objects[static_cast<size_t>(found - m_PathIDs.begin())] : nullptr;
}

ClassID SerializedFile::GetClassID(LocalIdentifierInFileType pathID) const
{
    const SerializedObjectInfo* info = FindObject(pathID);
    return info != nullptr ? static_cast<ClassID>(info->classID) : static_cast<ClassID>(kNoClassID);
}

LocalIdentifierInFileType SerializedFile::GetHighestPathID() const
{
    // The last record has the highest ID because records are in ascending order; an empty file
    // gives 0.
    return m_Objects.empty() ? 0 : m_Objects.back().pathID;
}

bool SerializedFile::GetObjectInfo(LocalIdentifierInFileType pathID, ClassID& outClassID, SerializedScriptType& outScript,
                                   MemoryLabel& outLabel) const
{
    const SerializedObjectInfo* info = FindObject(pathID);
    if (info == nullptr)
        return false;
    outClassID = info->classID;
    // An index outside the table is treated like no script, giving file index -1 and path ID 0.
    // When the object itself is unknown, the function has returned before touching any output.
    if (info->scriptTypeIndex >= 0 && static_cast<size_t>(info->scriptTypeIndex) < m_ScriptTypes.size())
        outScript = m_ScriptTypes[info->scriptTypeIndex];
    else
        outScript = SerializedScriptType{-1, 0};
    outLabel = m_ObjectLabel;
    return true;
}

void SerializedFile::CollectObjectIDs(dynamic_array<LocalIdentifierInFileType>& outIDs) const
{
    for (const SerializedObjectInfo& info : m_Objects)
    {
        const RegisteredClass* record = LookupClassRecord(info.classID);
        // Lists just the objects whose class is registered and can be created. The IDs are
        // appended; what the array already holds stays.
        if (record != nullptr && record->factory != nullptr)
            outIDs.push_back(info.pathID);
    }
}

// Only logs: the object keeps whatever was read. The script's name comes from the hook, which may
// be unset or return null, and is worded as a guess.
void SerializedFile::ReportLayoutMismatch(Object& object, uint64_t bytesRead, uint32_t byteSize)
{
    if (object.GetClassID() == kClassScriptBehaviour)
    {
        const char* scriptName = s_ScriptNameQuery != nullptr ? s_ScriptNameQuery(object) : nullptr;
        core_string script = scriptName != nullptr ? core_string("probably ") + scriptName + "?" : core_string("script unknown or not yet loaded");
        ErrorStringFormat("A script behaviour (%s) has a different serialization layout when loading. (Read %d bytes but expected %d bytes)\n"
                          "Did you #ifdef VELMO_EDITOR a section of your serialized properties in any of your scripts?",
                          script.c_str(), static_cast<int>(bytesRead), static_cast<int>(byteSize));
    }
    else
    {
        ErrorStringFormat("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                          object.GetClassName(), static_cast<int>(bytesRead), static_cast<int>(byteSize));
    }
}

void SerializedFile::ReleaseKeptBlock()
{
    // While an object is being read its reader still reads the block.
    if (m_NativeTransfer != nullptr && !m_NativeTransferBusy)
        m_NativeTransfer->GetCachedReader().ReleaseBlock();
}

void SerializedFile::ReadObject(LocalIdentifierInFileType pathID, bool persistent, const TypeTree** outStoredTree,
                                bool* outUsedTypeTree, Object& object)
{
    // Held for the whole read. Reading one object can lead to another ReadObject on the same
    // thread, so the mutex has to allow its holder to lock it again. For the same reason, a call
    // that finds m_NativeTransferBusy set is a nested one.
    Mutex::AutoLock lock(m_ReadLock);
    // Both outputs are set before the lookup, so an unknown path ID returns with false and null.
    if (outUsedTypeTree != nullptr)
        *outUsedTypeTree = false;
    if (outStoredTree != nullptr)
        *outStoredTree = nullptr;
    const SerializedObjectInfo* info = FindObject(pathID);
    if (info == nullptr)
        return;

    // Eight slots chosen by the low three bits: type 114 uses slot 2, type -1 slot 7. Types that
    // share a slot replace each other, hence the check of the ID. The cached pointers require
    // m_Types to keep its entries in place.
    TypeCacheSlot& cached = m_ReadTypeCache[uint32_t(info->typeID) & 7];
    if (cached.type == nullptr || cached.typeID != info->typeID)
        cached = TypeCacheSlot{info->typeID, &m_Types[info->typeID]};
    SerializedType& type = *cached.type;
    // layoutState is -1 until compared, then 0 for equal and 1 for different. The comparison runs
    // once per type, on the first object read whose class ID equals its type ID.
    if (m_HasTypeTrees && info->classID == info->typeID && type.layoutState == -1)
    {
        // Describes the class as it is now, by running its transfer body over the object, and
        // compares that tree with the stored one from the root down.
        TypeTree current(kMemTypeTree);
        GenerateTypeTree(object, current, m_Options | LayoutCheckOption);
        type.layoutState = type.tree != nullptr && TypeTree::Equals(*type.tree, 0, current, 0) ? 0 : 1;
    }

    if (object.IsPersistent() != persistent)
        object.SetIsPersistent(persistent);
    TransferOptions options = m_Options | ResolveReferencesOption | ThreadedReadOption;
    if (m_Swapped)
        options |= SwappedByteOrderOption;
    // byteStart already includes the data offset, so only the file's own position in the stream is
    // added.
    uint64_t start = m_StartOffset + info->byteStart;

    // A layout that was never compared (-1) is also read by the stored tree. Only a proven match
    // or a missing tree allows the direct readers below, which rely on the bytes following the
    // current layout exactly.
    if (type.tree != nullptr && type.layoutState != 0)
    {
        // The type-checked reader locks blocks of its own.
        ReleaseKeptBlock();
        SafeReadTransfer transfer(options, object.GetMemoryLabel());
        transfer.Begin(*m_Cacher, *type.tree, start, info->byteSize);
        // The plan is made once and kept with the type, so later objects of that type share it.
        // ReadStoredTypeTree clears it when the tree changes.
        if (type.plan == nullptr)
            type.plan = VELMO_NEW(SafeReadPlan, kMemSerialization)();
        transfer.SetPlan(type.plan);
        // Done only on this path, since the stored layout may lack fields that the current class
        // has.
        object.ResetToDefaults();
        object.TransferSafeRead(transfer);
        uint64_t bytesRead = transfer.End() - start;
        if (outUsedTypeTree != nullptr)
            *outUsedTypeTree = true;
        // Reading less than the object's size is accepted here, because the stored layout may hold
        // data the class no longer reads. The direct readers below demand an exact match.
        if (bytesRead > info->byteSize)
            ReportLayoutMismatch(object, bytesRead, info->byteSize);
    }
    else if (m_Swapped)
    {
        // Byte order holds for the whole file, so a swapped file never creates the native reader
        // and there is no kept block to release.
        ReadSwappedTransfer transfer(options, object.GetMemoryLabel());
        transfer.Begin(*m_Cacher, start, info->byteSize);
        object.TransferReadSwapped(transfer);
        uint64_t bytesRead = transfer.End() - start;
        if (bytesRead != info->byteSize)
            ReportLayoutMismatch(object, bytesRead, info->byteSize);
    }
    else if (!m_NativeTransferBusy)
    {
        // Created at the first native read and then reused, so that its block can serve the next
        // object too.
        if (m_NativeTransfer == nullptr)
        {
            m_NativeTransfer = VELMO_NEW(ReadTransfer, kMemSerialization)(options, object.GetMemoryLabel());
            m_NativeTransfer->GetCachedReader().SetContext(m_ResourceContext);
        }
        ReadTransfer& transfer = *m_NativeTransfer;
        // The reader still has the previous object's settings; options, label, resolver and
        // allocator are set anew for each object.
        transfer.SetFlags(options);
        transfer.SetMemoryLabel(object.GetMemoryLabel());
        transfer.SetReferenceResolver(GetDefaultReferenceResolver());
        transfer.SetAllocator(nullptr);
        CachedReader& reader = transfer.GetCachedReader();
        reader.BeginNext(*m_Cacher, start, info->byteSize);
        // While this is set, a nested ReadObject takes a reader of its own and ReleaseKeptBlock
        // leaves the block alone. Without it a nested read would move this reader's position in
        // the middle of an object.
        m_NativeTransferBusy = true;
        object.TransferRead(transfer);
        m_NativeTransferBusy = false;
        // Ends the read but keeps the block locked for the next BeginNext. ReleaseKeptBlock gives
        // it up when something else needs the cacher.
        uint64_t bytesRead = reader.FinishKeepingBlock() - start;
        if (bytesRead != info->byteSize)
            ReportLayoutMismatch(object, bytesRead, info->byteSize);
    }
    else
    {
        // Inside another object's read: a reader of its own.
        ReadTransfer transfer(options, object.GetMemoryLabel());
        // A local reader starts without the file's resource images, so the context is set here as
        // it is for the shared one.
        transfer.GetCachedReader().SetContext(m_ResourceContext);
        transfer.Begin(*m_Cacher, start, info->byteSize);
        object.TransferRead(transfer);
        uint64_t bytesRead = transfer.End() - start;
        if (bytesRead != info->byteSize)
            ReportLayoutMismatch(object, bytesRead, info->byteSize);
    }

    // The tree still belongs to the file: the caller must not free it or use it after the file is
    // destroyed. It is null when the type has none.
    if (outStoredTree != nullptr)
        *outStoredTree = type.tree;
    if (m_Options & HideReadObjectsOption)
        object.SetHideFlags(kHideFlagsAll);
}

void GenerateTypeTree(Object& object, TypeTree& tree, TransferOptions options)
{
    const RegisteredClass* record = LookupClassRecord(object.GetClassID());
    // The size bounds which field addresses count as inside the object. For an unregistered class
    // it is 0, so no offset falls in range and the tree is built without offsets.
    GenerateTypeTree(object, record != nullptr ? record->size : 0, tree, options);
}
