/*
 * Brings the object model up for a test and takes it down again in roughly the opposite order.
 * SetUp registers the classes, initializes them, makes the first manager and puts it in the
 * context. WriteFile and ReadFile form a pair that stores one manager in memory and loads it into
 * another. Managers from MakeManager are remembered, and TearDown deletes them.
 */
#include "Runtime/Input/Tests/InputTestSupport.h"

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

void InputTest::SetUp()
{
    InitializeObjectModelStatics();
    // The class callbacks are registered before the classes are initialized, and MakeManager comes
    // last because it produces its object by class ID.
    RegisterBaseClassesClassCallbacks();
    RegisterInputClassCallbacks();
    InitializeAllClasses();
    PostInitializeAllClasses();
    RegisterAllConversions();
    InitializeManagerContextClassIDs();
    m_Input = MakeManager();
    SetManagerInContext(kInputManagerSlot, m_Input);
}

void InputTest::TearDown()
{
    // The context lets go of the manager before it is deleted, so the slot doesn't hold a dangling
    // pointer.
    SetManagerInContext(kInputManagerSlot, nullptr);
    for (InputManager* manager : m_Managers)
        DeleteObject(manager);
    m_Managers.clear();
    ClearConversions();
    CleanupAllClasses();
    CleanupFieldRenames();
    ResetManagerContext();
    CleanupObjectModelStatics();
}

InputManager* InputTest::MakeManager()
{
    Object* object = ProduceObject(kClassInputManager, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_NE(object, nullptr);
    InputManager* manager = static_cast<InputManager*>(object);
    m_Managers.push_back(manager);
    return manager;
}

InputFileBytes InputTest::WriteFile(InputManager& manager, bool typeTrees)
{
    SerializedFileWriter writer(kCurrentSerializedFileVersion, false);
    writer.SetTypeTreesEnabled(typeTrees);
    // ReadFile looks for the same object ID, 1.
    writer.AddObject(1, manager, kNoTransferOptions);
    InputFileBytes bytes;
    EXPECT_TRUE(writer.WriteToMemory(bytes));
    return bytes;
}

bool InputTest::ReadFile(const InputFileBytes& bytes, InputManager& manager)
{
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
        bytes.data(), static_cast<int32_t>(bytes.size()), 7168);
    // The result tells whether the file could be opened; callers check the object's values
    // themselves.
    if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) != kSerializedFileSuccess)
        return false;
    bool usedTypeTree = false;
    const TypeTree* stored = nullptr;
    file->ReadObject(1, false, &stored, &usedTypeTree, manager);
    return true;
}
