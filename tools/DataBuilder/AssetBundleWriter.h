#pragma once
// Writes asset bundles the way the player reads them: the objects go into
// one serialized file (persistent pointers between them as (0, path ID)),
// which becomes the single serialized-file node of a "VelmoFS" archive.
// Used by the data builder (the sample bundle), tests and benchmarks.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Serialize/SerializeTypes.h"

class Object;

struct AssetBundleWriterObject
{
    LocalIdentifierInFileType pathID;
    Object* object; // not deleted
};

// False with nothing written when the writer refuses the file.
bool WriteBundleSerializedFile(const dynamic_array<AssetBundleWriterObject>& objects, dynamic_array<uint8_t, kMemSerialization>& out,
                               bool typeTrees = true);
// A one-node archive; compression is kCompressionNone or kCompressionLz4
// (chunks of chunkSize). outCrc receives the CRC-32 of the node's bytes.
bool WriteBundleArchive(const char* path, const char* nodeName, const void* data, size_t size, uint32_t compression,
                        uint32_t chunkSize = 131072, uint32_t* outCrc = nullptr);
