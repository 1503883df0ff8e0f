/*
 * Builds and takes down the small runtime that the loading tests run in, and writes the serialized
 * files they load. SetUp registers the classes, starts the file system and persistent manager and
 * makes a temporary folder; TearDown undoes this, mostly in reverse. MakeProbe and WriteFile work
 * as a pair: the first builds objects in memory, the second serializes and destroys them, so a
 * test afterwards has only the file to load from.
 */
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PreloadData.h"

std::atomic<int> LoadProbe::s_Reads{0};
bool LoadProbe::s_DereferenceWhileReading = false;

std::vector<InitRecord>& InitLog()
{
    // A function-local static, so all callers share one log; it keeps its records until the next
    // SetUp clears it.
    static std::vector<InitRecord> log;
    return log;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestManager)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestTexture)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestTexture2D)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestMesh)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestGameObject)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestComponent)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestTransform)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestRectTransform)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestBehaviour)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestCanvas)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestRigidbody)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestCollider2D)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestBoxCollider2D)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestAnimator)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestScriptBehaviour)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestDerivedScript)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestScriptAsset)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(LoadProbe)

namespace
{
template<class T>
void Register()
{
    RegisterClassCallbacks(T::kClassID, &RegisterObjectClass<T>, nullptr, nullptr, nullptr);
}
}

void LoadingTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterLoadingClassCallbacks();
    Register<TestManager>();
    Register<TestTexture>();
    Register<TestTexture2D>();
    Register<TestMesh>();
    Register<TestGameObject>();
    Register<TestComponent>();
    Register<TestTransform>();
    Register<TestRectTransform>();
    Register<TestBehaviour>();
    Register<TestCanvas>();
    Register<TestRigidbody>();
    Register<TestCollider2D>();
    Register<TestBoxCollider2D>();
    Register<TestAnimator>();
    Register<TestScriptBehaviour>();
    Register<TestDerivedScript>();
    Register<TestScriptAsset>();
    Register<LoadProbe>();
    // Runs after all the registrations above, so that it covers the test classes too.
    InitializeAllClasses();
    CreateFileSystem();
    InitPersistentManager();
    InitLog().clear();
    LoadProbe::s_Reads = 0;
    LoadProbe::s_DereferenceWhileReading = false;

    // A writable array is needed because mkdtemp replaces the X characters in place. The pointer
    // it returns refers to this local array, hence the copy into m_Folder.
    char folderTemplate[] = "/tmp/velmo_loading_XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    ASSERT_NE(folder, nullptr);
    m_Folder = folder;
}

void LoadingTest::TearDown()
{
    // Objects are gathered first and deleted afterwards, so the ID map is not changed while
    // ForEach walks it.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    CleanupPersistentManager();
    DestroyFileSystem();
    // Drops hooks set by the test, so its functions are not called in the next one.
    GetLoadingHooks() = LoadingHooks{};
    CleanupAllClasses();
    CleanupObjectModelStatics();
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(m_Folder, ignored);
}

// A non-zero immediate creates a second object that only the probe points to. WriteFile destroys
// it, so such a probe has to be passed there.
LoadProbe* LoadingTest::MakeProbe(int32_t value, const char* name, InstanceID ref, InstanceID immediate)
{
    LoadProbe* probe = Make<LoadProbe>();
    probe->m_Value = value;
    probe->SetName(name);
    probe->m_Ref.SetInstanceID(ref);
    // The immediate pointer is written from its object's ID: a stand-in
    // object carries the encoded reference.
    if (immediate != 0)
    {
        Object* standIn = ProduceObject(kClassTexture2D, immediate, kMemBaseObject, kCreateObjectFromNonMainThread);
        probe->m_Immediate = ImmediatePtr<Object>(standIn);
    }
    return probe;
}

std::string LoadingTest::WriteFile(const std::string& name, const std::vector<FileObject>& objects,
                                   const std::vector<std::string>& externals, SerializedFileWriter* writer)
{
    SerializedFileWriter ownWriter;
    // A caller can pass its own writer to prepare it beforehand or inspect it afterwards;
    // otherwise a local one serves this file only.
    SerializedFileWriter& out = writer != nullptr ? *writer : ownWriter;
    EncodedRefResolver resolver;
    out.SetReferenceResolver(&resolver);
    for (const std::string& external : externals)
    {
        FileIdentifier identifier;
        identifier.path = external.c_str();
        out.AddExternal(identifier);
    }
    for (const FileObject& entry : objects)
    {
        // Each object is destroyed right after it is added, before WriteToFile runs, so the
        // pointers in objects are dead when this function returns.
        out.AddObject(entry.pathID, *entry.object);
        // The object behind the immediate pointer must go first, since deleting the probe would
        // lose the only pointer to it.
        if (LoadProbe* probe = dynamic_cast<LoadProbe*>(entry.object); probe != nullptr && probe->m_Immediate.Get() != nullptr)
            DestroyObjectMemory(probe->m_Immediate.Get());
        DeleteObject(entry.object);
    }
    const std::string path = PathOf(name);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(out.WriteToFile(path.c_str()));
    return path;
}
