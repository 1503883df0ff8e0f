/*
 * Turns a list of objects into the bytes of one serialized file in memory, and wraps a block of
 * bytes as the one node of an archive on disk. The two functions share no state: a caller passes
 * the first one's output to the second as data and size. References between the objects go through
 * a resolver built from the same list.
 */
#include "tools/DataBuilder/AssetBundleWriter.h"

#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
// Pointers to written objects become (0, path ID); anything else (0, 0).
class BundleResolver : public PersistentReferenceResolver
{
public:
    explicit BundleResolver(const dynamic_array<AssetBundleWriterObject>& objects)
    {
        // Filled before the writer gets its first object, so list order doesn't matter: with path
        // IDs 1 and 2, a pointer from 1 to 2 becomes (0, 2).
        for (const AssetBundleWriterObject& entry : objects)
            m_PathIDs[entry.object->GetInstanceID()] = entry.pathID;
    }
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        auto found = m_PathIDs.find(id);
        if (id != 0 && found != m_PathIDs.end())
            reference.pathID = found->second;
        return reference;
    }

private:
    core_unordered_map<InstanceID, LocalIdentifierInFileType, kMemSerialization> m_PathIDs;
};
}

bool WriteBundleSerializedFile(const dynamic_array<AssetBundleWriterObject>& objects, dynamic_array<uint8_t, kMemSerialization>& out,
                               bool typeTrees)
{
    SerializedFileWriter writer;
    writer.SetTypeTreesEnabled(typeTrees);
    BundleResolver resolver(objects);
    writer.SetReferenceResolver(&resolver);
    for (const AssetBundleWriterObject& entry : objects)
        writer.AddObject(entry.pathID, *entry.object);
    return writer.WriteToMemory(out);
}

bool WriteBundleArchive(const char* path, const char* nodeName, const void* data, size_t size, uint32_t compression, uint32_t chunkSize,
                        uint32_t* outCrc)
{
    ArchiveStorageWriter writer;
    // Each step runs only if the one before succeeded; the node covers the added data from offset
    // 0 to size.
    return writer.Create(path, false, false) && writer.BeginBlock(compression, 0, chunkSize) && writer.AddData(data, size) &&
           writer.AddNode(nodeName, NodeFlagSerializedFile, 0, size) && writer.Finish(outCrc);
}
