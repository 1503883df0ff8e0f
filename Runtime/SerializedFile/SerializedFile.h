#pragma once
// Reads one serialized file: validates the header and metadata when opened,
// then reads single objects on demand with the fastest back end that fits
// (the native reader when the stored layout equals the class's, the swapped
// reader for the other byte order, the type-checked reader otherwise).
//
// Everything the file says about itself (counts, offsets, lengths, tree
// shapes) is checked against the bytes that hold it: a bad file fails to open
// with -1 and never makes the reader leave its buffers. Why it failed is kept
// for the caller, who reports it: the reader logs nothing about an opening.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"

class CacheReaderBase;
class Object;
class ReadTransfer;
class SafeReadPlan;
class SerializedFileMetadataReader;

struct SerializedObjectInfo
{
    LocalIdentifierInFileType pathID = 0;
    uint32_t byteStart = 0; // from the file's start (data offset added)
    uint32_t byteSize = 0;
    int32_t typeID = 0;
    int16_t classID = 0;
    int16_t scriptTypeIndex = -1;
    uint8_t flags = 0;
};

struct SerializedScriptType
{
    int32_t localFileIndex = 0; // 0 this file, n the n-th external
    LocalIdentifierInFileType pathID = 0;
};

struct FileIdentifier
{
    core_string path;
    int32_t type = 0;
    uint32_t guid[4] = {0, 0, 0, 0};
};

struct SerializedType
{
    uint32_t scriptID[4] = {0, 0, 0, 0};
    uint32_t hash[4] = {0, 0, 0, 0};
    TypeTree* tree = nullptr; // owned; may be none
    int32_t layoutState = -1; // -1 not compared, 0 equal to the class's layout, 1 different
    SafeReadPlan* plan = nullptr; // owned; made at the first type-checked read of the tree
};

// Reference counted: create with MakeRefCounted<SerializedFile>(kMemSerialization).
class SerializedFile : public RefCounted
{
public:
    SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens path through a FileCacherRead of cacheBlockSize. size -1 takes the
    // cache's length. Answers kSerializedFileSuccess, kSerializedFileTooNew or
    // kSerializedFileInvalid.
    SerializedFileLoadResult InitializeRead(const char* path, const ResourceImageGroup& context, uint64_t cacheBlockSize,
                       TransferOptions options, uint64_t startOffset = 0, int64_t size = -1);
    // The same over a cache the file takes over (freed under cacherLabel).
    SerializedFileLoadResult InitializeRead(CacheReaderBase* ownedCacher, const ResourceImageGroup& context, TransferOptions options,
                       uint64_t startOffset = 0, int64_t size = -1, MemoryLabel cacherLabel = kMemSerialization);
    // Why the last InitializeRead refused the file, naming it; empty after a
    // success, for a file too new (the caller words that) and when the script
    // types could not be extracted (logged here).
    const core_string& GetOpenError() const { return m_OpenError; }

    // Reads the object's data into an object of the right class. A path ID not
    // in the table reads nothing; byte-count differences are reported. Reads
    // of one file from several threads take turns; a read inside another's
    // read on the same thread goes on.
    void ReadObject(LocalIdentifierInFileType pathID, bool persistent, const TypeTree** outStoredTree,
                    bool* outUsedTypeTree, Object& object);

    bool HasObject(LocalIdentifierInFileType pathID) const { return FindObject(pathID) != nullptr; }
    // The class of an object that must exist.
    ClassID GetClassID(LocalIdentifierInFileType pathID) const;
    LocalIdentifierInFileType GetHighestPathID() const;
    // False for a path ID not in the table; the script reference is (-1, 0) without a script type.
    bool GetObjectInfo(LocalIdentifierInFileType pathID, ClassID& outClassID, SerializedScriptType& outScript,
                       MemoryLabel& outLabel) const;
    // Appends the path IDs of every object whose class has a factory, in table order.
    void CollectObjectIDs(dynamic_array<LocalIdentifierInFileType>& outIDs) const;
    void AddExternal(const FileIdentifier& identifier) { m_Externals.push_back(identifier); }

    int GetVersion() const { return m_Version; }
    bool IsSwapped() const { return m_Swapped; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    const dynamic_array<SerializedObjectInfo, kMemSerialization>& GetObjects() const { return m_Objects; }
    const dynamic_array<SerializedScriptType, kMemSerialization>& GetScriptTypes() const { return m_ScriptTypes; }
    const dynamic_array<FileIdentifier, kMemSerialization>& GetExternals() const { return m_Externals; }
    const core_map<int32_t, SerializedType, kMemSerialization>& GetTypes() const { return m_Types; }
    bool IsExternalStream() const { return m_ExternalStream; }
    void SetExternalStream(bool value) { m_ExternalStream = value; }

private:
    ~SerializedFile() override;
    SerializedFileLoadResult ReadHeader();
    bool ReadMetadata(const uint8_t* data, size_t size, bool swap);
    // The metadata sections in file order. Each checks what it reads against
    // the metadata's end and records why it refuses the file.
    bool ReadTargetSection(SerializedFileMetadataReader& reader);
    bool ReadTypeSection(SerializedFileMetadataReader& reader);
    bool ReadObjectSection(SerializedFileMetadataReader& reader);
    // Objects without type trees must come from this engine version.
    bool CheckEngineVersion(SerializedFileMetadataReader& reader);
    bool ReadScriptSection(SerializedFileMetadataReader& reader);
    bool ReadExternalSection(SerializedFileMetadataReader& reader);
    bool ReadUserInformationSection(SerializedFileMetadataReader& reader);
    // Records the corrupt-metadata error; always false.
    bool RefuseCorruptMetadata();
    bool DeriveScriptTypes();
    void PatchClassIDs();
    bool ReadFileCache(void* buffer, uint64_t position, uint64_t size);
    const SerializedObjectInfo* FindObject(LocalIdentifierInFileType pathID) const;
    // The binary search behind FindObject's direct slot.
    const SerializedObjectInfo* SearchObject(LocalIdentifierInFileType pathID) const;
    void ReportLayoutMismatch(Object& object, uint64_t bytesRead, uint32_t byteSize);

    // Held through a whole object read: the type cache, the layout states,
    // the plans, the kept native reader and the block cache all change as
    // objects are read (recursive, for a read nested in another).
    Mutex m_ReadLock;
    UniqueLabelledPtr<CacheReaderBase> m_Cacher;
    // The native reader, kept across objects: the block its last object
    // stopped in stays locked, as the next object mostly starts there. Made
    // at the first native read; its block is released before the cache is
    // read any other way, replaced or freed. Busy while an object is read, so
    // a read started inside another takes a reader of its own.
    ReadTransfer* m_NativeTransfer = nullptr;
    bool m_NativeTransferBusy = false;
    void ReleaseKeptBlock();
    uint64_t m_StartOffset = 0;
    uint64_t m_Size = 0;
    TransferOptions m_Options = 0;
    bool m_Swapped = false;
    bool m_HasTypeTrees = false;
    int32_t m_TargetPlatform = -2;
    int m_Version = 0;
    uint64_t m_DataOffset = 0;
    uint64_t m_DataEnd = 0;
    core_string m_EngineVersion;
    core_string m_OpenError;
    core_map<int32_t, SerializedType, kMemSerialization> m_Types;
    // Types of recent reads by the low bits of their IDs: a file's objects
    // mostly cycle through a few types, and map entries never move.
    struct TypeCacheSlot
    {
        int32_t typeID = 0;
        SerializedType* type = nullptr;
    };
    TypeCacheSlot m_ReadTypeCache[8];
    dynamic_array<SerializedObjectInfo, kMemSerialization> m_Objects;
    // The path IDs alone, searched instead of the records: 8 bytes a step.
    dynamic_array<LocalIdentifierInFileType, kMemSerialization> m_PathIDs;
    dynamic_array<SerializedScriptType, kMemSerialization> m_ScriptTypes;
    dynamic_array<FileIdentifier, kMemSerialization> m_Externals;
    ResourceImageGroup m_ResourceContext;
    MemoryLabel m_ObjectLabel = kMemBaseObject;
    bool m_ExternalStream = false;
};

// Builds the tree of the object's current layout (its class's registered
// size gives the field offsets).
void GenerateTypeTree(Object& object, TypeTree& tree, TransferOptions options);

// The script class name of a loaded script behaviour for the layout-mismatch
// message, or null when its script is not loaded; the script host installs it.
typedef const char* (*ScriptBehaviourClassNameQuery)(Object& behaviour);
void SetScriptBehaviourClassNameQuery(ScriptBehaviourClassNameQuery query);

// Destroys the resource images of a file's context; the persistent manager
// installs it (the images belong to the object model).
typedef void (*ResourceImageDestroyer)(ResourceImage* image);
void SetResourceImageDestroyer(ResourceImageDestroyer destroyer);
