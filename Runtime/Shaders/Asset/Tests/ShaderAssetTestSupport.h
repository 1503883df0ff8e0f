/*
 * Gives tests a fixture that creates engine objects by class ID, remembers them by instance ID and
 * deletes them newest first when a test ends. Source builders feed MakeShader, and two kinds of
 * round trip carry objects through storage: whole serialized files with WriteFile or WriteStored
 * and then ReadFile, and bare binary streams with WriteStream and ReadStream. A counting device
 * hands out counting dynamic geometry, so a test can read back how many chunks were drawn. The
 * scoped device object has to stay alive for as long as the test draws.
 */
#pragma once
// Shared by the shader-asset and material tests: the object model with the
// shader classes, shaders made from source, stored files written and read
// with the engine's serialized-file writer, and a fake device whose dynamic
// geometry counts the chunks drawn.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetClasses.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"

typedef dynamic_array<uint8_t, kMemSerialization> StoredFileBytes;

// A pass with the two programs every supported pass needs, plus body.
inline std::string TestPass(const std::string& body = "")
{
    // The body lands after both programs but inside the pass braces, so it can hold tags or state
    // such as Blend SrcColor Zero.
    return "Pass { Program \"vp\" { SubProgram { \"v\" } } Program \"fp\" { SubProgram { \"f\" } } " + body + " } ";
}

// The sub-shader body may be several TestPass results joined together; rest goes after the
// SubShader block, at shader level.
inline std::string TestShaderSource(const std::string& name, const std::string& subShaderBody = TestPass(),
                                    const std::string& rest = "")
{
    return "Shader \"" + name + "\" { SubShader { " + subShaderBody + "} " + rest + "}";
}

// Objects a test made, deleted at its end.
class ShaderAssetTest : public testing::Test
{
protected:
    // Later suites in the same process pass straight through, because the preparation is guarded
    // by a static flag.
    static void SetUpTestSuite() { PrepareShaderAssetClasses(nullptr); }

    void SetUp() override { InstallShaderAssetHooks(); }
    void TearDown() override
    {
        // Queued checks are worked off first, while the objects of the test still exist.
        ProcessPendingShaderFallbacks();
        // Objects are looked up by ID again, so one that the test has already deleted is skipped
        // and not deleted twice.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        {
            if (Object* object = FindObjectInMap(*it))
                DeleteObject(object);
        }
        m_Objects.clear();
        // A shader from MakeErrorShader went away in the loop above, so its installation is
        // dropped before the default shader is released.
        InstallErrorShader(nullptr);
        ReleaseDefaultShader();
        SetManagerInContext(kScriptMapperSlot, nullptr);
        SetShaderAssetHooks(nullptr);
    }

    template<class T>
    T* Make()
    {
        // The cast relies on T declaring its own kClassID; a class that only inherited the
        // constant would be produced as its base.
        T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_NE(nullptr, object);
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    Shader* MakeShader(const std::string& source, const char* name = "")
    {
        Shader* shader = Make<Shader>();
        // This object name is separate from the name declared in the source, which GetDeclaredName
        // returns after a parse.
        shader->SetName(name);
        shader->UpdateScriptText(source.c_str());
        return shader;
    }

    // The error shader the default run-time shader comes from.
    Shader* MakeErrorShader()
    {
        Shader* shader = MakeShader(TestShaderSource("Hidden/TestError"), "Error");
        InstallErrorShader(shader);
        return shader;
    }

    StoredFileBytes WriteFile(Object& object, TransferOptions options = kNoTransferOptions)
    {
        SerializedFileWriter writer(kCurrentSerializedFileVersion, false);
        // The object is stored under ID 1, the ID that ReadFile asks for.
        writer.AddObject(1, object, options);
        StoredFileBytes bytes;
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        return bytes;
    }

    // An object's stored bytes under the class's own type tree.
    StoredFileBytes WriteStored(int32_t classID, const void* data, size_t size, Object& typeSource)
    {
        SerializedFileWriter writer(kCurrentSerializedFileVersion, false);
        TypeTree tree;
        // The tree comes from a live object while the data comes from the caller, so a test can
        // store field values that the class would not write itself.
        GenerateTypeTree(typeSource, tree, kNoTransferOptions);
        writer.AddType(classID, &tree);
        writer.AddObjectData(1, classID, classID, data, uint32_t(size));
        StoredFileBytes bytes;
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        return bytes;
    }

    // Fills an object that the caller has already made from the one stored under ID 1. A false
    // result means the file could not be opened, and nothing has been read into the object.
    bool ReadFile(const StoredFileBytes& bytes, Object& object, TransferOptions options = kNoTransferOptions)
    {
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache =
            VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), int32_t(bytes.size()), 7168);
        if (file->InitializeRead(cache, ResourceImageGroup(), options) != kSerializedFileSuccess)
            return false;
        bool usedTypeTree = false;
        const TypeTree* stored = nullptr;
        file->ReadObject(1, false, &stored, &usedTypeTree, object);
        return true;
    }

    // The binary back ends over memory: references stay instance IDs.
    template<class T>
    static std::vector<uint8_t> WriteStream(T& from)
    {
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer writer;
        writer.Begin(cache);
        // Engine objects go through TransferWrite, while a plain struct needs only a Transfer
        // template. The branch not taken is never instantiated, so the struct can lack
        // TransferWrite.
        if constexpr (std::is_base_of_v<Object, T>)
            from.TransferWrite(writer);
        else
            from.Transfer(writer);
        writer.End();
        std::vector<uint8_t> bytes(size_t(cache.GetLength()));
        cache.CopyTo(bytes.data());
        return bytes;
    }
    // Nothing but the bytes passes from WriteStream to here, so both sides must transfer matching
    // fields in the same order.
    template<class T>
    static void ReadStream(const std::vector<uint8_t>& bytes, T& to)
    {
        MemoryCacherReadContiguous reader(bytes.data(), int32_t(bytes.size()));
        ReadTransfer read;
        read.Begin(reader, 0, bytes.size());
        if constexpr (std::is_base_of_v<Object, T>)
            to.TransferRead(read);
        else
            to.Transfer(read);
        read.End();
    }
    static void CopyThroughStream(Object& from, Object& to) { ReadStream(WriteStream(from), to); }

    // Only Make adds to this list, so an object obtained directly from ProduceObject has to be
    // deleted by its test.
    std::vector<InstanceID> m_Objects;
};

// Dynamic geometry with storage that counts the chunks drawn.
class CountingDynamicVBO : public DynamicVBO
{
public:
    int draws = 0;
    // One chunk is enough for the callers under test.
    DynamicVBOChunk* FindChunk(DynamicVBOChunkHandle& handle, bool create) override
    {
        // An ID of -1 means no chunk. Every other handle shares the one chunk below, which is
        // reset when create is set.
        if (handle.id == -1)
            return nullptr;
        if (create)
            chunk = DynamicVBOChunk();
        return &chunk;
    }
    DynamicVBOChunk chunk;

protected:
    void* MapVertexStorage(uint32_t bytes, DynamicVBOChunk&) override
    {
        // Bytes that were never written stay 0xCD and so differ from a written zero. The assign
        // may move the storage, so a pointer from an earlier map must not be kept.
        storage.assign(bytes, 0xCD);
        return storage.data();
    }
    void* MapIndexStorage(uint32_t bytes, DynamicVBOChunk&) override
    {
        indices.assign(bytes, 0);
        return indices.data();
    }
    void DrawChunkBuffers(DynamicVBOChunk&, const ChannelAssigns&, uint32_t, VertexDeclaration*, DrawBuffersRange&,
                          uint32_t) override
    {
        // One call counts as one draw, whatever its vertex count and ranges are.
        ++draws;
    }
    void CommitChunk(DynamicVBOChunk&, uint32_t, uint32_t) override {}

public:
    std::vector<uint8_t> storage;
    std::vector<uint8_t> indices;
};

class CountingGfxDevice : public FakeGfxDevice
{
public:
    // The last geometry created is remembered for its draw count; a further call replaces it, and
    // the count starts at 0 again.
    DynamicVBO* CreateDynamicVBO() override { return vbo = VELMO_NEW(CountingDynamicVBO, kMemGfxDevice)(); }
    CountingDynamicVBO* vbo = nullptr;
};

class ScopedCountingGfxDevice
{
public:
    ScopedCountingGfxDevice() : m_Device(VELMO_NEW(CountingGfxDevice, kMemGfxDevice)())
    {
        ResetGraphicsCapabilities();
        FillFakeGraphicsCapabilities(GetGraphicsCapabilities(), 3, 3, 1);
        // From here the device is ended through DestroyMainThreadGfxDevice in the destructor;
        // m_Device is never deleted directly.
        SetMainThreadGfxDevice(m_Device);
        CreateTextureIDMap();
    }
    ~ScopedCountingGfxDevice()
    {
        DestroyMainThreadGfxDevice();
        ResetGraphicsCapabilities();
    }
    CountingGfxDevice* operator->() { return m_Device; }
    // Gives 0 when no dynamic geometry was ever requested, so a test can also check that nothing
    // was drawn.
    int Draws() { return m_Device->vbo != nullptr ? m_Device->vbo->draws : 0; }

private:
    CountingGfxDevice* m_Device;
};
