#pragma once
// Shared set-up of the loading tests: the object model with small probe
// classes that stand in for the engine's kinds, a file system, a fresh
// path-name persistent manager, and files made with the serialized-file
// writer in a temporary folder.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

// Every InitializeAfterLoad of a probe, in call order.
struct InitRecord
{
    InstanceID id;
    int mode;
    bool consistencyChecked;
};
std::vector<InitRecord>& InitLog();

// Test doubles of the engine's kinds. Each records its after-load calls.
#define LOADING_TEST_CLASS(Name, BaseName, ID, Abstract)                                  \
    class Name : public BaseName                                                          \
    {                                                                                     \
        VELMO_OBJECT_CLASS(Name, BaseName, ID, Abstract);                                 \
        explicit Name(MemoryLabel label) : BaseName(label) {}                             \
        void InitializeAfterLoad(AwakeFromLoadMode mode) override                                       \
        {                                                                                 \
            InitLog().push_back(InitRecord{GetInstanceID(), mode, m_Checked});            \
        }                                                                                 \
        void CheckConsistency() override { m_Checked = true; }                            \
        bool m_Checked = false;                                                           \
    };                                                                                    \
    template<class TransferFunction>                                                      \
    void Name::Transfer(TransferFunction& transfer)                                       \
    {                                                                                     \
        Super::Transfer(transfer);                                                        \
    }

LOADING_TEST_CLASS(TestManager, GlobalGameManager, kClassTimeManager, false)
LOADING_TEST_CLASS(TestTexture, NamedObject, kClassTexture, true)
LOADING_TEST_CLASS(TestTexture2D, TestTexture, kClassTexture2D, false)
LOADING_TEST_CLASS(TestMesh, NamedObject, kClassMesh, false)
LOADING_TEST_CLASS(TestGameObject, EditorExtension, kClassGameObject, false)
LOADING_TEST_CLASS(TestComponent, EditorExtension, kClassComponent, false)
LOADING_TEST_CLASS(TestTransform, TestComponent, kClassTransform, false)
LOADING_TEST_CLASS(TestRectTransform, TestTransform, kClassRectTransform, false)
LOADING_TEST_CLASS(TestBehaviour, TestComponent, kClassBehaviour, true)
LOADING_TEST_CLASS(TestCanvas, TestBehaviour, kClassCanvas, false)
LOADING_TEST_CLASS(TestRigidbody, TestComponent, kClassRigidbody, false)
LOADING_TEST_CLASS(TestCollider2D, TestBehaviour, kClassCollider2D, true)
LOADING_TEST_CLASS(TestBoxCollider2D, TestCollider2D, 61, false)
LOADING_TEST_CLASS(TestAnimator, TestBehaviour, kClassAnimator, false)
LOADING_TEST_CLASS(TestScriptBehaviour, TestBehaviour, kClassScriptBehaviour, false)
LOADING_TEST_CLASS(TestDerivedScript, TestScriptBehaviour, 318, false)
LOADING_TEST_CLASS(TestScriptAsset, NamedObject, kClassScriptAsset, false)

// A named asset with a value, a persistent pointer and an immediate pointer;
// counts its reads and can dereference its pointer while it is read (which
// the manager must refuse).
class LoadProbe : public NamedObject
{
    VELMO_OBJECT_CLASS(LoadProbe, NamedObject, 311, false);

    explicit LoadProbe(MemoryLabel label) : NamedObject(label) {}
    void InitializeAfterLoad(AwakeFromLoadMode mode) override { InitLog().push_back(InitRecord{GetInstanceID(), mode, false}); }
    void InitializeAfterLoadThreaded() override { ++threadedInits; }

    int32_t m_Value = 0;
    PPtr<Object> m_Ref;
    ImmediatePtr<Object> m_Immediate;

    int threadedInits = 0;
    // The resource context the native reader carried, slot by slot.
    bool contextSlots[3] = {false, false, false};
    size_t contextSizes[3] = {0, 0, 0};

    static std::atomic<int> s_Reads;
    static bool s_DereferenceWhileReading;
};

template<class TransferFunction>
void LoadProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Value);
    TRANSFER(m_Ref);
    TRANSFER(m_Immediate);
    if constexpr (TransferFunction::IsReading())
    {
        ++s_Reads;
        if (s_DereferenceWhileReading)
            m_Ref.GetObjectUnchecked();
    }
}

// Encodes references of objects written to files: the ID a test puts into a
// pointer field is fileID * 1000000 + pathID.
inline InstanceID EncodeRef(int32_t fileID, int64_t pathID)
{
    return static_cast<InstanceID>(fileID * 1000000 + pathID);
}
class EncodedRefResolver : public PersistentReferenceResolver
{
public:
    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        return EncodeRef(fileID, pathID);
    }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        reference.fileID = id / 1000000;
        reference.pathID = id % 1000000;
        return reference;
    }
};

// One object of a file to write.
struct FileObject
{
    int64_t pathID;
    Object* object; // deleted after writing
};

class LoadingTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of T for writing (run-time ID, registered).
    template<class T>
    T* Make()
    {
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    LoadProbe* MakeProbe(int32_t value, const char* name, InstanceID ref = 0, InstanceID immediate = 0);
    // Writes the objects (deleting them) with the externals; answers the path.
    std::string WriteFile(const std::string& name, const std::vector<FileObject>& objects,
                          const std::vector<std::string>& externals = {}, SerializedFileWriter* writer = nullptr);
    std::string PathOf(const std::string& name) const { return m_Folder + "/" + name; }

    PersistentManager& Manager() { return GetPersistentManager(); }

    std::string m_Folder;
};
