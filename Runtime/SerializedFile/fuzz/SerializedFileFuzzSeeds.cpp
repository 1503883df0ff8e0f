// Writes a seed corpus for the serialized-file fuzzer: files of every format
// version in both byte orders, with and without type trees, and one whose
// stored layout differs from the class's so the type-checked reader runs;
// each also holds a skinned mesh plain and at compression level 1.
//   SerializedFileFuzzSeeds <folder>
#include <cstdio>
#include <string>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/SerializedFile/fuzz/FuzzProbe.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
bool Save(const std::string& path, const dynamic_array<uint8_t, kMemSerialization>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    InitializeFuzzObjectModel();
    FuzzProbe* probe = static_cast<FuzzProbe*>(ProduceObject(FuzzProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    probe->m_Number = 12;
    probe->m_Name = "probe";
    probe->m_Values = {1.0f, 2.0f};
    probe->m_Names = {"a", "bc", ""};
    probe->m_Flag = 1;
    probe->m_Stream.size = 64;
    probe->m_Stream.path = "side.resS";
    probe->m_Blob = {1, 2, 3, 4, 5};
    Mesh* plainMesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    BuildStrandMesh(*plainMesh, 2);
    Mesh* compressedMesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    BuildStrandMesh(*compressedMesh, 2);
    compressedMesh->SetMeshCompression(1);

    int written = 0;
    for (int version = kMinSerializedFileVersion; version <= kCurrentSerializedFileVersion; ++version)
    {
        for (bool bigEndian : {false, true})
        {
            for (bool trees : {true, false})
            {
                SerializedFileWriter writer(version, bigEndian);
                writer.SetTypeTreesEnabled(trees);
                writer.AddObject(1, *probe, kNoTransferOptions);
                writer.AddObject(2, *probe, kNoTransferOptions);
                writer.AddObject(3, *plainMesh, kNoTransferOptions);
                writer.AddObject(4, *compressedMesh, kNoTransferOptions);
                if (!trees)
                {
                    // A layout one version off: the type-checked reader runs.
                    TypeTree tree;
                    GenerateTypeTree(*probe, int32_t(sizeof(FuzzProbe)), tree, kNoTransferOptions);
                    tree.NodeAt(0).m_Version = 2;
                    writer.SetTypeTreesEnabled(true);
                    writer.AddType(FuzzProbe::kClassID, &tree);
                    // A mesh record of version 5: the older vertex arrays are looked up.
                    GenerateTypeTree(*plainMesh, int32_t(sizeof(Mesh)), tree, kNoTransferOptions);
                    tree.NodeAt(0).m_Version = 5;
                    writer.AddType(kClassMesh, &tree);
                }
                dynamic_array<uint8_t, kMemSerialization> bytes;
                writer.WriteToMemory(bytes);
                std::string name = std::string(argv[1]) + "/v" + std::to_string(version) + (bigEndian ? "-be" : "-le") +
                                   (trees ? "" : "-changed");
                if (!Save(name, bytes))
                {
                    std::fprintf(stderr, "cannot write %s\n", name.c_str());
                    return 1;
                }
                ++written;
            }
        }
    }
    DeleteObject(probe);
    DeleteObject(plainMesh);
    DeleteObject(compressedMesh);
    std::printf("%d seeds written\n", written);
    return 0;
}
