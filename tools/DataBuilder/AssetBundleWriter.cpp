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
    explicit BundleResolver(const dynamic_array<AssetBundleWriterObject>& objects) : m_Objects(objects) {}
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        for (const AssetBundleWriterObject& entry : m_Objects)
        {
            if (id != 0 && entry.object->GetInstanceID() == id)
                reference.pathID = entry.pathID;
        }
        return reference;
    }

private:
    const dynamic_array<AssetBundleWriterObject>& m_Objects;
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
    return writer.Create(path, false, false) && writer.BeginBlock(compression, 0, chunkSize) && writer.AddData(data, size) &&
           writer.AddNode(nodeName, NodeFlagSerializedFile, 0, size) && writer.Finish(outCrc);
}
