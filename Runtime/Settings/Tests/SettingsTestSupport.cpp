/*
 * Brings the object model up before each test and takes it down afterwards, and moves single
 * objects through a serialized file held in memory. Objects produced by MakeObject are remembered
 * and deleted at tear-down. WriteFile and ReadFile agree on path ID 1, so the bytes of one can go
 * straight into the other.
 */
#include "Runtime/Settings/Tests/SettingsTestSupport.h"

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/Settings/SettingsServices.h"

void SettingsTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterSettingsClassCallbacks();
    InitializeAllClasses();
    PostInitializeAllClasses();
    RegisterAllConversions();
    InitializeManagerContextClassIDs();
    // The services are one global value: starting from a default set here and putting one back in
    // TearDown keeps a test's changes from reaching the next.
    GetSettingsServices() = SettingsServices{};
}

void SettingsTest::TearDown()
{
    // Objects go first, while their classes are still registered.
    for (Object* object : m_Objects)
        DeleteObject(object);
    m_Objects.clear();
    GetSettingsServices() = SettingsServices{};
    ClearConversions();
    CleanupAllClasses();
    CleanupFieldRenames();
    ResetManagerContext();
    CleanupObjectModelStatics();
}

Object* SettingsTest::MakeObject(ClassID classID)
{
    Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    // A failed EXPECT_NE lets the test run on, so the null check below is still needed and the
    // caller can receive null.
    EXPECT_NE(object, nullptr) << classID;
    if (object != nullptr)
    {
        object->ResetToDefaults();
        m_Objects.push_back(object);
    }
    return object;
}

FileBytes SettingsTest::WriteFile(Object& object, bool typeTrees, bool bigEndian)
{
    SerializedFileWriter writer(kCurrentSerializedFileVersion, bigEndian);
    writer.SetTypeTreesEnabled(typeTrees);
    writer.AddObject(1, object, kNoTransferOptions);
    FileBytes bytes;
    EXPECT_TRUE(writer.WriteToMemory(bytes));
    return bytes;
}

bool SettingsTest::ReadFile(const FileBytes& bytes, Object& object, bool* outUsedTypeTree)
{
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
        bytes.data(), static_cast<int32_t>(bytes.size()), 7168);
    // A refused file returns before outUsedTypeTree is written, so the caller's value stays as it
    // was.
    if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) != kSerializedFileSuccess)
        return false;
    bool usedTypeTree = false;
    const TypeTree* stored = nullptr;
    file->ReadObject(1, false, &stored, &usedTypeTree, object);
    if (outUsedTypeTree != nullptr)
        *outUsedTypeTree = usedTypeTree;
    return true;
}
