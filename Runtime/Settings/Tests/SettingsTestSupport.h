#pragma once
// Shared set-up of the settings tests: the object model with the settings
// classes, their class initialisation (field renames, scene hooks), and files
// written with the engine's serialized-file writer and read back.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

typedef dynamic_array<uint8_t, kMemSerialization> FileBytes;

class SettingsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh object of the class, deleted at tear-down.
    template<class T>
    T* Make()
    {
        return static_cast<T*>(MakeObject(T::kClassID));
    }
    Object* MakeObject(ClassID classID);

    // A file holding the object at path ID 1.
    FileBytes WriteFile(Object& object, bool typeTrees, bool bigEndian = false);
    // Reads path ID 1 of the file into object; false when the file is refused.
    bool ReadFile(const FileBytes& bytes, Object& object, bool* outUsedTypeTree = nullptr);
    // Writes, reads into a fresh object of the same class and wakes it as
    // the loader does.
    template<class T>
    T* RoundTrip(T& object, bool typeTrees, bool bigEndian = false)
    {
        T* read = Make<T>();
        EXPECT_TRUE(ReadFile(WriteFile(object, typeTrees, bigEndian), *read));
        read->InitializeAfterLoad(kAwakeFromLoad);
        return read;
    }

    // A file whose object at path ID 1 has an older layout: the stored tree
    // and data of `old`, rooted at className (the body sets the version).
    template<class Old>
    FileBytes WriteOldLayout(Old& old, const char* className, ClassID classID)
    {
        TypeTree tree;
        {
            TypeTreeTransfer transfer(tree, kNoTransferOptions);
            transfer.BeginField("Base", className, nullptr, kNoFieldFlags);
            old.Transfer(transfer);
            transfer.EndField();
        }
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer transfer(kNoTransferOptions);
        transfer.Begin(cache);
        old.Transfer(transfer);
        transfer.End();
        std::vector<uint8_t> data(static_cast<size_t>(cache.GetLength()));
        if (!data.empty())
            cache.CopyTo(data.data());
        SerializedFileWriter writer;
        writer.AddType(classID, &tree);
        writer.AddObjectData(1, classID, classID, data.data(), static_cast<uint32_t>(data.size()));
        FileBytes bytes;
        writer.WriteToMemory(bytes);
        return bytes;
    }

private:
    dynamic_array<Object*> m_Objects;
};
