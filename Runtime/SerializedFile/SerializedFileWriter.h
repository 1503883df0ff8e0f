#pragma once
// Writes serialized files in any format version the reader accepts (2 to 15)
// and either byte order: header, metadata with type records and trees, the
// object table, script types and externals, then the objects' data. Tests,
// tools and the sample-data builder make their files with it.
//
// Version 3 trees store no meta flags, so they cannot mark alignment: data
// with padding (strings, byte arrays) is only described right from version 4.
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/Serialize/TypeTree.h"

class Object;
class PersistentReferenceResolver;

class SerializedFileWriter
{
public:
    explicit SerializedFileWriter(int version = kCurrentSerializedFileVersion, bool bigEndian = false);
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    int GetVersion() const { return m_Version; }
    void SetEngineVersion(const char* version) { m_EngineVersion = version; }
    void SetTargetPlatform(int32_t platform) { m_TargetPlatform = platform; }
    void SetUserInformation(const char* text) { m_UserInformation = text; }
    // Without type trees (the default is with) no tree is stored; below
    // version 13 no type record is stored at all.
    void SetTypeTreesEnabled(bool enabled) { m_TypeTrees = enabled; }
    // Resolver for persistent pointers of objects added with AddObject.
    void SetReferenceResolver(PersistentReferenceResolver* resolver) { m_Resolver = resolver; }

    // A type record (typeID: the class ID, negative for script types); the
    // tree is copied. A later call for the same ID replaces the record.
    void AddType(int32_t typeID, const TypeTree* tree, const uint32_t* scriptID = nullptr, const uint32_t* hash = nullptr);
    bool HasType(int32_t typeID) const;
    // An object's stored bytes as they are (already in the file's byte order).
    void AddObjectData(LocalIdentifierInFileType pathID, int32_t typeID, ClassID classID, const void* data, uint32_t size,
                       int16_t scriptTypeIndex = -1, uint8_t flags = 0);
    // Writes the object with its TransferWrite (references as file references
    // under `options`); adds its class's type, built with TransferTypeTree,
    // when the class has none yet.
    void AddObject(LocalIdentifierInFileType pathID, Object& object, TransferOptions options = ResolveReferencesOption);
    // Answers the new script type's index.
    int16_t AddScriptType(int32_t localFileIndex, LocalIdentifierInFileType pathID);
    void AddExternal(const FileIdentifier& identifier) { m_Externals.push_back(identifier); }

    // The whole file; objects are stored in ascending path-ID order. False
    // (with an error, out empty) when the file would not fit the format's
    // 32-bit sizes and offsets.
    bool WriteToMemory(dynamic_array<uint8_t, kMemSerialization>& out) const;
    // Writes the file through the file system; false when the write failed.
    bool WriteToFile(const char* path) const;

private:
    struct TypeEntry
    {
        int32_t typeID;
        UniqueLabelledPtr<TypeTree> tree; // a copy; empty for none
        uint32_t scriptID[4];
        uint32_t hash[4];
    };
    struct ObjectEntry
    {
        SerializedObjectInfo info;
        size_t dataOffset; // into m_Data
    };

    // The type of a script behaviour's layout: the class's own for the first,
    // a new script type (negative ID) for each further one.
    int32_t FindOrAddScriptLayoutType(const TypeTree& tree);
    void WriteMetadata(dynamic_array<uint8_t, kMemSerialization>& out, const dynamic_array<ObjectEntry, kMemSerialization>& objects,
                       const dynamic_array<uint32_t, kMemSerialization>& objectStarts) const;

    int m_Version;
    bool m_BigEndian;
    bool m_TypeTrees = true;
    int32_t m_TargetPlatform = kSerializedFileTargetPlatform;
    core_string m_EngineVersion = VELMO_SERIALIZED_ENGINE_VERSION;
    core_string m_UserInformation;
    PersistentReferenceResolver* m_Resolver = nullptr;
    dynamic_array<TypeEntry, kMemSerialization> m_Types;
    dynamic_array<ObjectEntry, kMemSerialization> m_Objects;
    dynamic_array<uint8_t, kMemSerialization> m_Data;
    dynamic_array<SerializedScriptType, kMemSerialization> m_ScriptTypes;
    dynamic_array<FileIdentifier, kMemSerialization> m_Externals;
};
