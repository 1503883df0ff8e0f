/*
 * Collects types, object bytes, script references and external files in memory, then lays them out
 * as one serialized file of the chosen version and byte order. AddObject serializes an object at
 * once and registers the type it needs, while AddObjectData takes bytes already in the file's byte
 * order. Offsets are assigned only in WriteToMemory, which checks sizes and type trees, sorts the
 * objects, has WriteMetadata build the tables and completes the header last. The type-tree switch
 * and the reference resolver are consulted while an object is added, so both belong before the
 * first AddObject.
 */
#include "Runtime/SerializedFile/SerializedFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"

namespace
{
// Appends values in the file's byte order.
class MetadataWriter
{
public:
    // Remembers where the metadata begins in out, so alignment stays relative to it even if out
    // already holds bytes. No write position is kept, so other code may append to out between
    // calls.
    MetadataWriter(dynamic_array<uint8_t, kMemSerialization>& out, bool swap) : m_Out(out), m_Begin(out.size()), m_Swap(swap) {}

    // sizeof(T) is the width in the file, which is why callers name T explicitly.
    template<class T>
    void Write(T value)
    {
        // Swapping is requested for big-endian files, which presumes a little-endian host.
        if (m_Swap)
            value = SwapBytes(value);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        m_Out.insert(m_Out.end(), bytes, bytes + sizeof(T));
    }
    // The ending zero is not followed by padding, so whatever comes next may start unaligned.
    void WriteString(const core_string& text)
    {
        m_Out.insert(m_Out.end(), text.begin(), text.end());
        m_Out.push_back(0);
    }
    // Padding to a multiple of 4 counted from the metadata's first byte.
    void Align4()
    {
        // With 13 bytes written since m_Begin this adds three zeros; with 16 it adds none.
        while ((m_Out.size() - m_Begin) % 4 != 0)
            m_Out.push_back(0);
    }

private:
    dynamic_array<uint8_t, kMemSerialization>& m_Out;
    size_t m_Begin;
    bool m_Swap;
};

// The header's numbers are big-endian whatever the byte order of the rest. Shifts give that order
// on any host.
void PutBigEndian32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Rounds up to the next multiple: 13 with alignment 8 gives 20 / 8 * 8 = 16, and 16 stays 16. The
// alignment must not be zero.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Objects start at multiples of 8 so the 4-byte alignment inside each object
// is the same as in the stream.
constexpr size_t kObjectAlignment = 8;
// Must remain a multiple of kObjectAlignment: object starts are aligned relative to the data
// offset, and only then are they aligned in the file too.
constexpr size_t kDataAlignment = 16;
}

SerializedFileWriter::SerializedFileWriter(int version, bool bigEndian)
    : m_Version(version), m_BigEndian(bigEndian)
{
}

SerializedFileWriter::~SerializedFileWriter() = default;

bool SerializedFileWriter::HasType(int32_t typeID) const
{
    return std::any_of(m_Types.begin(), m_Types.end(), [typeID](const TypeEntry& entry) { return entry.typeID == typeID; });
}

// Adding a type ID again replaces its tree, script ID and hash in place, so IDs stay unique and
// the entry keeps its position.
void SerializedFileWriter::AddType(int32_t typeID, const TypeTree* tree, const uint32_t* scriptID, const uint32_t* hash)
{
    auto existing = std::find_if(m_Types.begin(), m_Types.end(), [typeID](const TypeEntry& entry) { return entry.typeID == typeID; });
    TypeEntry* entry;
    if (existing != m_Types.end())
    {
        entry = &*existing;
    }
    else
    {
        m_Types.push_back(TypeEntry{});
        entry = &m_Types.back();
    }
    entry->typeID = typeID;
    // The entry owns a copy, so the caller's tree may be a local one, as in AddObject.
    entry->tree = tree != nullptr ? MakeUniqueLabelled<TypeTree>(kMemTypeTree, *tree) : nullptr;
    for (int i = 0; i < 4; ++i)
    {
        entry->scriptID[i] = scriptID != nullptr ? scriptID[i] : 0;
        entry->hash[i] = hash != nullptr ? hash[i] : 0;
    }
}

// The bytes are copied as they are, without swapping. A size of zero is allowed and still makes an
// object entry.
void SerializedFileWriter::AddObjectData(LocalIdentifierInFileType pathID, int32_t typeID, ClassID classID, const void* data,
                                         uint32_t size, int16_t scriptTypeIndex, uint8_t flags)
{
    ObjectEntry entry;
    entry.info.pathID = pathID;
    entry.info.byteSize = size;
    entry.info.typeID = typeID;
    entry.info.classID = static_cast<int16_t>(classID);
    entry.info.scriptTypeIndex = scriptTypeIndex;
    entry.info.flags = flags;
    // Position in m_Data, in order of adding. It is unrelated to the place in the file, which
    // WriteToMemory chooses after sorting.
    entry.dataOffset = m_Data.size();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_Data.insert(m_Data.end(), bytes, bytes + size);
    m_Objects.push_back(entry);
}

// Without type trees the type ID is simply the class ID and no type entry is made here.
void SerializedFileWriter::AddObject(LocalIdentifierInFileType pathID, Object& object, TransferOptions options)
{
    ClassID classID = object.GetClassID();
    int32_t typeID = classID;
    if (m_TypeTrees && classID == kClassScriptBehaviour)
    {
        // Script behaviours store their script's fields: one type per layout.
        TypeTree tree(kMemTypeTree);
        GenerateTypeTree(object, tree, kNoTransferOptions);
        typeID = FindOrAddScriptLayoutType(tree);
    }
    else if (m_TypeTrees && !HasType(classID))
    {
        // One tree serves the whole class, generated from the first object added; an entry that is
        // already there is kept.
        TypeTree tree(kMemTypeTree);
        GenerateTypeTree(object, tree, kNoTransferOptions);
        AddType(classID, &tree);
    }

    BlockMemoryCacheWriter cache(kMemTempAlloc);
    // The object's bytes must have the same byte order as the metadata, since the file carries a
    // single endianness byte for both.
    WriteTransfer transfer(options | (m_BigEndian ? SwappedByteOrderOption : 0u));
    if (m_Resolver != nullptr)
        transfer.SetReferenceResolver(m_Resolver);
    transfer.Begin(cache);
    object.TransferWrite(transfer);
    transfer.End();

    dynamic_array<uint8_t, kMemSerialization> bytes(static_cast<size_t>(cache.GetLength()));
    cache.CopyTo(bytes.data());
    AddObjectData(pathID, typeID, classID, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Answers the type ID of an equal layout, or registers a new one. Three different layouts in a row
// get the class's own ID, then -1, then -2.
int32_t SerializedFileWriter::FindOrAddScriptLayoutType(const TypeTree& tree)
{
    int32_t scriptTypes = 0;
    for (const TypeEntry& entry : m_Types)
    {
        // Types of other classes can't match; negative IDs are further script layouts.
        if (entry.typeID != kClassScriptBehaviour && entry.typeID >= 0)
            continue;
        if (entry.tree != nullptr && TypeTree::Equals(*entry.tree, 0, tree, 0))
            return entry.typeID;
        // Counts the negative IDs in use, from which the next one is derived.
        scriptTypes += entry.typeID < 0 ? 1 : 0;
    }
    // The first layout keeps the class's own type; further ones are script types.
    const int32_t typeID = HasType(kClassScriptBehaviour) ? -(scriptTypes + 1) : static_cast<int32_t>(kClassScriptBehaviour);
    AddType(typeID, &tree);
    return typeID;
}

// The answer is the entry's position in the stored script table, the value an object's
// scriptTypeIndex refers to. Equal references are not merged.
int16_t SerializedFileWriter::AddScriptType(int32_t localFileIndex, LocalIdentifierInFileType pathID)
{
    m_ScriptTypes.push_back(SerializedScriptType{localFileIndex, pathID});
    return static_cast<int16_t>(m_ScriptTypes.size() - 1);
}

// objects and objectStarts run in parallel: entry i of one belongs to entry i of the other. Each
// version test decides whether bytes exist at all, so a wrong one shifts everything behind it.
void SerializedFileWriter::WriteMetadata(dynamic_array<uint8_t, kMemSerialization>& out,
                                         const dynamic_array<ObjectEntry, kMemSerialization>& objects,
                                         const dynamic_array<uint32_t, kMemSerialization>& objectStarts) const
{
    MetadataWriter writer(out, m_BigEndian);
    if (m_Version >= 7)
        writer.WriteString(m_EngineVersion);
    if (m_Version >= 8)
        writer.Write<uint32_t>(static_cast<uint32_t>(m_TargetPlatform));

    if (m_Version >= 13)
    {
        out.push_back(m_TypeTrees ? 1 : 0);
        writer.Write<int32_t>(static_cast<int32_t>(m_Types.size()));
        for (const TypeEntry& type : m_Types)
        {
            writer.Write<int32_t>(type.typeID);
            // Only negative type IDs are followed by a script ID, so the sign of the ID tells how
            // long the record is.
            if (type.typeID < 0)
            {
                for (uint32_t word : type.scriptID)
                    writer.Write<uint32_t>(word);
            }
            for (uint32_t word : type.hash)
                writer.Write<uint32_t>(word);
            if (m_TypeTrees)
                WriteTypeTree(type.tree != nullptr ? *type.tree : TypeTree(kMemTypeTree), out, m_Version, m_BigEndian);
        }
    }
    else
    {
        // Below version 13 a file has type trees exactly when it has type records.
        int32_t count = m_TypeTrees ? static_cast<int32_t>(m_Types.size()) : 0;
        // Without type trees the count is zero and registered types are left out; script IDs and
        // hashes have no place in these versions.
        writer.Write<int32_t>(count);
        for (int32_t i = 0; i < count; ++i)
        {
            writer.Write<int32_t>(m_Types[i].typeID);
            WriteTypeTree(m_Types[i].tree != nullptr ? *m_Types[i].tree : TypeTree(kMemTypeTree), out, m_Version, m_BigEndian);
        }
    }

    if (m_Version >= 7 && m_Version <= 13)
        writer.Write<int32_t>(0);

    writer.Write<int32_t>(static_cast<int32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const SerializedObjectInfo& info = objects[i].info;
        if (m_Version >= 14)
        {
            // Needed before every record: in version 15 the flags byte makes it 8 + 4 + 4 + 4 + 2
            // + 2 + 1 = 25 bytes, so three zeros precede the next path ID. The strings and single
            // bytes before the table can also leave it unaligned.
            writer.Align4();
            writer.Write<int64_t>(info.pathID);
        }
        else
            writer.Write<int32_t>(static_cast<int32_t>(info.pathID));
        // Relative to the data offset; the reader adds that offset when it loads the table.
        writer.Write<uint32_t>(objectStarts[i]);
        writer.Write<uint32_t>(info.byteSize);
        writer.Write<int32_t>(info.typeID);
        writer.Write<uint16_t>(static_cast<uint16_t>(info.classID));
        // The field exists in older versions too, but they have no script table to index, so it is
        // zero there.
        writer.Write<int16_t>(m_Version >= 11 ? info.scriptTypeIndex : int16_t(0));
        if (m_Version >= 15)
            out.push_back(info.flags);
    }

    if (m_Version >= 11)
    {
        writer.Write<int32_t>(static_cast<int32_t>(m_ScriptTypes.size()));
        for (const SerializedScriptType& script : m_ScriptTypes)
        {
            writer.Write<int32_t>(script.localFileIndex);
            if (m_Version >= 14)
            {
                writer.Align4();
                writer.Write<int64_t>(script.pathID);
            }
            else
                writer.Write<int32_t>(static_cast<int32_t>(script.pathID));
        }
    }

    writer.Write<int32_t>(static_cast<int32_t>(m_Externals.size()));
    for (const FileIdentifier& external : m_Externals)
    {
        if (m_Version >= 5)
        {
            if (m_Version >= 6)
                writer.WriteString(core_string());
            for (uint32_t word : external.guid)
                writer.Write<uint32_t>(word);
            writer.Write<int32_t>(external.type);
        }
        writer.WriteString(external.path);
    }

    if (m_Version >= 5)
        writer.WriteString(m_UserInformation);
}

// Leaves out empty whenever it answers false. The collected entries are not changed, so it can be
// called again after more objects are added.
bool SerializedFileWriter::WriteToMemory(dynamic_array<uint8_t, kMemSerialization>& out) const
{
    out.clear();
    uint64_t total = kSerializedFileHeaderSize;
    for (const ObjectEntry& entry : m_Objects)
        total += entry.info.byteSize + kObjectAlignment;
    // An upper estimate made before anything is built: alignment costs at most 7 bytes an object
    // and 8 are counted. The extra 1 MiB leaves room for metadata, and the finished size is
    // checked again at the end.
    if (total + (uint64_t(1) << 20) > 0xFFFFFFFFull)
    {
        ErrorString("SerializedFileWriter: the objects do not fit a serialized file (sizes are 32-bit)");
        return false;
    }
    // A tree the reader would refuse makes the whole file unreadable.
    for (const TypeEntry& type : m_Types)
    {
        if (m_TypeTrees && (type.tree == nullptr || !CanStoreTypeTree(*type.tree, m_Version)))
        {
            char message[160];
            std::snprintf(message, sizeof(message),
                          "SerializedFileWriter: the type tree of type %d cannot be stored in a version %d file (missing, empty, malformed, or deeper or wider than the format allows)",
                          int(type.typeID), m_Version);
            ErrorString(message);
            return false;
        }
    }

    // The reader looks objects up by binary search on the path ID.
    dynamic_array<ObjectEntry, kMemSerialization> objects(m_Objects);
    // Sorts a copy; each entry carries its dataOffset along, so its bytes are still found in
    // m_Data.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const ObjectEntry& a, const ObjectEntry& b) { return a.info.pathID < b.info.pathID; });

    // Data layout relative to the data offset.
    dynamic_array<uint32_t, kMemSerialization> starts;
    size_t dataSize = 0;
    size_t firstObject = m_Version < 9 ? kSerializedFileHeaderSize : 0; // old files keep their data after the header
    for (const ObjectEntry& entry : objects)
    {
        // In version 9 and later, a first object of 13 bytes starts at 0 and the next at 16. In
        // older files the first starts at 24, the first multiple of 8 past the 20-byte header.
        size_t start = AlignUp(std::max(dataSize, firstObject), kObjectAlignment);
        starts.push_back(static_cast<uint32_t>(start));
        dataSize = start + entry.info.byteSize;
    }

    dynamic_array<uint8_t, kMemSerialization> metadata;
    // Possible before the metadata's size is known because the starts don't depend on the data
    // offset.
    WriteMetadata(metadata, objects, starts);

    out.clear();
    out.resize(kSerializedFileHeaderSize, 0);
    size_t dataOffset;
    if (m_Version >= 9)
    {
        out.insert(out.end(), metadata.begin(), metadata.end());
        // With 100 bytes of metadata the data begins at 128, as 20 + 100 = 120 is rounded up to a
        // multiple of 16. The resize below fills the gaps with zeros.
        dataOffset = AlignUp(out.size(), kDataAlignment);
        out.resize(dataOffset + dataSize, 0);
        for (size_t i = 0; i < objects.size(); ++i)
        {
            // Empty objects may have no bytes at all to copy from.
            if (objects[i].info.byteSize != 0)
                std::memcpy(out.data() + dataOffset + starts[i], m_Data.data() + objects[i].dataOffset, objects[i].info.byteSize);
        }
        PutBigEndian32(out.data() + 0, static_cast<uint32_t>(metadata.size()));
        PutBigEndian32(out.data() + 12, static_cast<uint32_t>(dataOffset));
        out[16] = m_BigEndian ? 1 : 0;
    }
    else
    {
        // Data from the file's start, then the endianness byte and the metadata at the end.
        dataOffset = 0;
        // Without objects dataSize is zero, yet the header needs its 20 bytes.
        out.resize(std::max(dataSize, size_t(kSerializedFileHeaderSize)), 0);
        for (size_t i = 0; i < objects.size(); ++i)
        {
            if (objects[i].info.byteSize != 0)
                std::memcpy(out.data() + starts[i], m_Data.data() + objects[i].dataOffset, objects[i].info.byteSize);
        }
        out.push_back(m_BigEndian ? 1 : 0);
        out.insert(out.end(), metadata.begin(), metadata.end());
        // Counts the endianness byte as well, so file size minus this value is that byte's
        // position. One object of 10 bytes occupies 24 to 33, which puts the byte at 34 and the
        // metadata at 35.
        PutBigEndian32(out.data() + 0, static_cast<uint32_t>(metadata.size() + 1));
        PutBigEndian32(out.data() + 12, 0);
    }
    // Written last, as only now is the size final.
    PutBigEndian32(out.data() + 4, static_cast<uint32_t>(out.size()));
    PutBigEndian32(out.data() + 8, static_cast<uint32_t>(m_Version));
    // Catches metadata that outgrew the room left by the first estimate; the header's narrowed
    // sizes are discarded with the buffer.
    if (out.size() > 0xFFFFFFFFull)
    {
        ErrorString("SerializedFileWriter: the file does not fit the format's 32-bit sizes");
        out.clear();
        return false;
    }
    return true;
}

// The whole file is built in memory first, so a refused one returns before path is touched.
bool SerializedFileWriter::WriteToFile(const char* path) const
{
    dynamic_array<uint8_t, kMemSerialization> bytes;
    if (!WriteToMemory(bytes))
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), path);
}
