#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
// Names of the stand-ins in the order they finished loading.
std::vector<std::string> gLoaded;

#define RESOURCE_STAND_IN(Name, ID)                                                   \
    class Name : public NamedObject                                                   \
    {                                                                                 \
        VELMO_OBJECT_CLASS(Name, NamedObject, ID, false);                             \
        explicit Name(MemoryLabel label) : NamedObject(label) {}                      \
        void InitializeAfterLoad(AwakeFromLoadMode) override { gLoaded.push_back(GetName()); } \
    };                                                                                \
    template<class TransferFunction>                                                  \
    void Name::Transfer(TransferFunction& transfer)                                   \
    {                                                                                 \
        Super::Transfer(transfer);                                                    \
    }                                                                                 \
    VELMO_IMPLEMENT_OBJECT_TRANSFERS(Name)

RESOURCE_STAND_IN(StandInTexture, kClassTexture2D)
RESOURCE_STAND_IN(StandInMaterial, kClassMaterial)
RESOURCE_STAND_IN(StandInFont, kClassFont)
RESOURCE_STAND_IN(StandInShader, kClassShader)
RESOURCE_STAND_IN(StandInScript, kClassScriptAsset)

template<class T>
void Register()
{
    RegisterClassCallbacks(T::kClassID, &RegisterObjectClass<T>, nullptr, nullptr, nullptr);
}

// Objects of the file being written refer to each other by path ID.
class PathIDs : public PersistentReferenceResolver
{
public:
    std::map<InstanceID, int64_t> pathIDs;
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference = {};
        auto found = pathIDs.find(id);
        if (found != pathIDs.end())
            reference.pathID = found->second;
        return reference;
    }
};

std::string NotFound(const char* name)
{
    return std::string("The resource ") + name + " could not be loaded from the resource file!";
}

class ResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterResourcesClassCallbacks();
        Register<StandInTexture>();
        Register<StandInMaterial>();
        Register<StandInFont>();
        Register<StandInShader>();
        Register<StandInScript>();
        InitializeAllClasses();
        CreateFileSystem();
        InitPersistentManager();
        BuiltinResourceManager& builtins = GetBuiltinResourceManager();
        builtins.UnloadAll();
        builtins.SetNamesUnrestricted(false);
        gLoaded.clear();
        char folderTemplate[] = "/tmp/velmo_resources_XXXXXX";
        const char* folder = mkdtemp(folderTemplate);
        ASSERT_NE(folder, nullptr);
        m_Folder = folder;
    }

    void TearDown() override
    {
        GetBuiltinResourceManager().UnloadAll();
        GetBuiltinResourceManager().SetNamesUnrestricted(false);
        ResetManagerContext();
        dynamic_array<Object*> remaining;
        GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
        for (Object* object : remaining)
            DeleteObject(object);
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupAllClasses();
        CleanupObjectModelStatics();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    template<class T>
    T* Make(const char* name)
    {
        T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        object->SetName(name);
        return object;
    }

    // Writes the objects at their path IDs (deleting them) and answers the file.
    std::string Write(const char* name, const std::vector<std::pair<int64_t, Object*>>& objects)
    {
        SerializedFileWriter writer;
        PathIDs resolver;
        for (const auto& [pathID, object] : objects)
            resolver.pathIDs[object->GetInstanceID()] = pathID;
        writer.SetReferenceResolver(&resolver);
        for (const auto& [pathID, object] : objects)
            writer.AddObject(pathID, *object);
        for (const auto& entry : objects)
            DeleteObject(entry.second);
        const std::string path = m_Folder + "/" + name;
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        return path;
    }

    // A built-in resources file holding the rows of the table whose class has
    // a stand-in, except the skipped file IDs; made known under the
    // lower-case path the player maps.
    void WriteBuiltinResources(std::vector<int64_t> skipped = {})
    {
        std::vector<std::pair<int64_t, Object*>> objects;
        size_t count = 0;
        const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
        for (size_t i = 0; i < count; ++i)
        {
            if (std::find(skipped.begin(), skipped.end(), table[i].fileID) != skipped.end())
                continue;
            const RegisteredClass* record = LookupClassRecord(table[i].classID);
            if (record == nullptr || record->factory == nullptr)
                continue;
            Object* object = ProduceObject(table[i].classID, 0, kMemBaseObject, kCreateObjectDefault);
            object->SetName(table[i].name);
            objects.emplace_back(table[i].fileID, object);
        }
        const std::string path = Write("velmo default resources", objects);
        GetPersistentManager().SetPathRemap(VELMO_DEFAULT_RESOURCES_PATH, path.c_str());
    }

    std::string m_Folder;
};

TEST_F(ResourcesTest, BeforeTheTableIsFilledOnlyTheEarlyNamesAreLookedUp)
{
    struct Case
    {
        const char* name;
        ClassID classID;
        bool logs;
    };
    const Case cases[] = {
        {"Cube.fbx", kClassMesh, false},
        {"Arial.ttf", kClassFont, false},
        {"Internal-ErrorShader.shader", kClassShader, false},
        {"Soft.psd", kClassTexture2D, true},
        {"Internal-Halo.shader", kClassShader, true},
        {"Internal-GUITexture.shader", kClassShader, true},
        {"UI/UI-Default.shader", kClassShader, true},
        {"UI/UI-DefaultFont.shader", kClassShader, true},
        {"Normal-Diffuse.shader", kClassShader, true},
    };
    WriteBuiltinResources();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_EQ(GetBuiltinResource(c.classID, c.name), nullptr);
        EXPECT_EQ(capture.CountMessage(NotFound(c.name).c_str()), c.logs ? 1u : 0u);
        EXPECT_EQ(capture.GetCount(), c.logs ? 1u : 0u);
    }
    EXPECT_TRUE(gLoaded.empty()) << "nothing is loaded before the table exists";
}

TEST_F(ResourcesTest, ArialResolvesToThreeObjectsOfItsThreeClasses)
{
    WriteBuiltinResources();
    InitializeBuiltinResources();
    LogCapture capture;
    Object* font = GetBuiltinResource(kClassFont, "Arial.ttf");
    Object* material = GetBuiltinResource(kClassMaterial, "Arial.ttf");
    Object* texture = GetBuiltinResource(kClassTexture2D, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(capture.GetCount(), 0u);
    EXPECT_EQ(font->GetClassID(), kClassFont);
    EXPECT_EQ(material->GetClassID(), kClassMaterial);
    EXPECT_EQ(texture->GetClassID(), kClassTexture2D);
    EXPECT_NE(font, material);
    EXPECT_NE(material, texture);
    // Each is its own object of the file, by the table's file IDs.
    PersistentManager& persistent = GetPersistentManager();
    EXPECT_EQ(font->GetInstanceID(), persistent.GetInstanceIDForPath(kBuiltinResourcesPath, 10102));
    EXPECT_EQ(material->GetInstanceID(), persistent.GetInstanceIDForPath(kBuiltinResourcesPath, 10100));
    EXPECT_EQ(texture->GetInstanceID(), persistent.GetInstanceIDForPath(kBuiltinResourcesPath, 10103));
    // Loaded once: asking again answers the same object without reading.
    gLoaded.clear();
    EXPECT_EQ(GetBuiltinResource(kClassFont, "Arial.ttf"), font);
    EXPECT_TRUE(gLoaded.empty());
    EXPECT_NE(font->GetHideFlags() & kHideDontUnloadUnused, 0) << "read from the built-in file: never unloaded as unused";
}

TEST_F(ResourcesTest, MissingOrWrongClassLogsTheNotFoundMessage)
{
    struct Case
    {
        const char* name;
        ClassID classID;
    };
    // Soft.psd is left out of the file; the others exist with another class
    // or not at all, or their class has no factory in this program.
    const Case cases[] = {
        {"Soft.psd", kClassTexture2D},
        {"Internal-ErrorShader.shader", kClassTexture2D},
        {"Arial.ttf", kClassTexture},
        {"No Such Thing.png", kClassTexture2D},
        {"Cube.fbx", kClassMesh},
        {"arial.ttf", kClassFont},
    };
    WriteBuiltinResources({10001});
    InitializeBuiltinResources();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        // Asked for at every draw, a missing resource is reported once.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GetBuiltinResource(c.classID, c.name), nullptr);
        EXPECT_EQ(capture.CountMessage(NotFound(c.name).c_str()), 1u);
        EXPECT_EQ(capture.GetCount(), 1u);
    }
}

// A damaged resource file: its failure and each resource asked for are
// reported once, and the file is not read again.
TEST_F(ResourcesTest, ADamagedResourceFileIsReportedOncePerResource)
{
    WriteBuiltinResources();
    const std::string path = m_Folder + "/velmo default resources";
    std::filesystem::resize_file(path, 19);
    InitializeBuiltinResources();
    LogCapture capture;
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(GetBuiltinResource(kClassShader, "Internal-ErrorShader.shader"), nullptr);
        EXPECT_EQ(GetBuiltinResource(kClassFont, "Arial.ttf"), nullptr);
    }
    EXPECT_EQ(capture.CountMessage(NotFound("Internal-ErrorShader.shader").c_str()), 1u);
    EXPECT_EQ(capture.CountMessage(NotFound("Arial.ttf").c_str()), 1u);
    EXPECT_EQ(capture.CountContaining(path.c_str()), 1u) << "the file's own failure";
    EXPECT_EQ(capture.GetCount(), 3u);
    EXPECT_TRUE(gLoaded.empty());

    // Filling the table anew forgets the failures: a mended file loads.
    GetBuiltinResourceManager().UnloadAll();
    GetPersistentManager().CloseStream(VELMO_DEFAULT_RESOURCES_PATH, true);
    WriteBuiltinResources();
    InitializeBuiltinResources();
    EXPECT_NE(GetBuiltinResource(kClassShader, "Internal-ErrorShader.shader"), nullptr);
    EXPECT_EQ(capture.GetCount(), 3u);
}

TEST_F(ResourcesTest, EntriesAreSortedByNameBytesThenClass)
{
    InitializeBuiltinResources();
    const BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    size_t count = 0;
    GetBuiltinResourceTable(&count);
    ASSERT_EQ(builtins.GetEntryCount(), count);
    ASSERT_EQ(count, 81u);
    for (size_t i = 1; i < count; ++i)
    {
        const BuiltinResourceManager::Entry& a = builtins.GetEntry(i - 1);
        const BuiltinResourceManager::Entry& b = builtins.GetEntry(i);
        const int order = std::strcmp(a.name, b.name);
        EXPECT_TRUE(order < 0 || (order == 0 && a.classID < b.classID)) << a.name << " / " << b.name;
    }
    // Capital letters sort before small ones byte by byte.
    EXPECT_STREQ(builtins.GetEntry(0).name, "Arial.ttf");
    EXPECT_STREQ(builtins.GetEntry(count - 1).name, "pyramid.fbx");
    EXPECT_EQ(builtins.GetEntry(0).classID, kClassMaterial);
    EXPECT_EQ(builtins.GetEntry(1).classID, kClassTexture2D);
    EXPECT_EQ(builtins.GetEntry(2).classID, kClassFont);
}

TEST_F(ResourcesTest, UnloadAllDestroysLoadedEntriesAndEmptiesTheList)
{
    WriteBuiltinResources();
    InitializeBuiltinResources();
    const InstanceID soft = GetBuiltinResource(kClassTexture2D, "Soft.psd")->GetInstanceID();
    GetBuiltinResourceManager().UnloadAll();
    EXPECT_EQ(FindObjectInMap(soft), nullptr);
    EXPECT_EQ(GetBuiltinResourceManager().GetEntryCount(), 0u);
}

TEST_F(ResourcesTest, PathRangeFoldsASCIICaseOnlyAndKeepsInsertionOrder)
{
    ResourceManager* manager = Make<ResourceManager>("");
    ResourceManager::Container& container = manager->GetContainer();
    Object* first = Make<StandInTexture>("first");
    Object* second = Make<StandInMaterial>("second");
    Object* umlaut = Make<StandInTexture>("umlaut");
    container.emplace("textures/hair", PPtr<Object>(first));
    container.emplace("textures/hair", PPtr<Object>(second));
    container.emplace("\xc3\xa4rger", PPtr<Object>(umlaut)); // "ärger"

    struct Case
    {
        const char* path;
        std::vector<Object*> expected;
    };
    const Case cases[] = {
        {"textures/hair", {first, second}},
        {"Textures/HAIR", {first, second}},
        {"textures/hair ", {}},
        {"\xc3\xa4rger", {umlaut}},
        {"\xc3\x84RGER", {}}, // "ÄRGER": only A-Z are folded
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::vector<Object*> found;
        const ResourceManager::Range range = manager->GetPathRange(c.path);
        for (auto entry = range.first; entry != range.second; ++entry)
            found.push_back(entry->second.GetObjectUnchecked());
        EXPECT_EQ(found, c.expected);
    }
}

// A resources file: the manager at path ID 1 and its assets after it.
struct ResourcesFile
{
    std::string path;
    InstanceID Id(int64_t pathID) const { return GetPersistentManager().GetInstanceIDForPath(path.c_str(), pathID); }
};

TEST_F(ResourcesTest, StoredManagerKeepsOrderAndSortsItsDependencies)
{
    ResourceManager* manager = Make<ResourceManager>("");
    StandInTexture* a = Make<StandInTexture>("a");
    StandInTexture* b = Make<StandInTexture>("b");
    StandInScript* script = Make<StandInScript>("script");
    // Stored keys are lower case; equal keys keep their order.
    manager->GetContainer().emplace("hair", PPtr<Object>(b));
    manager->GetContainer().emplace("hair", PPtr<Object>(a));
    ResourceManagerDependency onB;
    onB.m_Object = b;
    onB.m_Dependencies.push_back(PPtr<Object>(script));
    ResourceManagerDependency onA;
    onA.m_Object = a;
    onA.m_Dependencies.push_back(PPtr<Object>(script));
    // Stored unsorted; reading sorts by the IDs the references got.
    manager->GetDependentAssets().push_back(onB);
    manager->GetDependentAssets().push_back(onA);
    ResourcesFile file{Write("resources.assets", {{1, manager}, {2, a}, {3, b}, {4, script}})};

    Object* loaded = DereferenceInstanceID(file.Id(1));
    ASSERT_NE(loaded, nullptr);
    ResourceManager* read = ObjectCast<ResourceManager>(loaded);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->ClassTrait());
    std::vector<InstanceID> order;
    const ResourceManager::Range range = read->GetPathRange("HAIR");
    for (auto entry = range.first; entry != range.second; ++entry)
        order.push_back(entry->second.GetInstanceID());
    EXPECT_EQ(order, (std::vector<InstanceID>{file.Id(3), file.Id(2)}));
    ASSERT_EQ(read->GetDependentAssets().size(), 2u);
    EXPECT_LT(read->GetDependentAssets()[0].m_Object.GetInstanceID(), read->GetDependentAssets()[1].m_Object.GetInstanceID());
    EXPECT_EQ(read->GetDependentAssets()[0].m_Dependencies[0].GetInstanceID(), file.Id(4));
}

// Dependencies: asset A needs texture T and material M; M needs A again (a
// cycle) and, deep down, script S through texture U.
TEST_F(ResourcesTest, PreloadingLoadsScriptsOfTheWholeTreeFirstAndEndsOnCycles)
{
    ResourceManager* manager = Make<ResourceManager>("");
    StandInMaterial* a = Make<StandInMaterial>("A");
    StandInTexture* t = Make<StandInTexture>("T");
    StandInMaterial* m = Make<StandInMaterial>("M");
    StandInTexture* u = Make<StandInTexture>("U");
    StandInScript* s = Make<StandInScript>("S");
    auto depend = [&](Object* object, std::vector<Object*> on) {
        ResourceManagerDependency dependency;
        dependency.m_Object = object;
        for (Object* d : on)
            dependency.m_Dependencies.push_back(PPtr<Object>(d));
        manager->GetDependentAssets().push_back(dependency);
    };
    depend(a, {t, m});
    depend(m, {a, u});
    depend(u, {s});
    manager->GetContainer().emplace("a", PPtr<Object>(a));
    ResourcesFile file{Write("resources.assets", {{1, manager}, {2, a}, {3, t}, {4, m}, {5, u}, {6, s}})};
    ResourceManager* read = ObjectCast<ResourceManager>(DereferenceInstanceID(file.Id(1)));
    ASSERT_NE(read, nullptr);
    SetManagerInContext(kResourceManagerSlot, read);
    ASSERT_EQ(GetResourceManagerPtr(), read);

    gLoaded.clear();
    Object* found = FindResourceByPath("A", [](Object& candidate, void*) -> Object* {
        return candidate.GetClassID() == kClassMaterial ? &candidate : nullptr;
    }, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetInstanceID(), file.Id(2));
    EXPECT_EQ(gLoaded, (std::vector<std::string>{"A", "S", "T", "M", "U"}))
        << "A itself, then the deep script in the first pass, then the rest in stored order";
}

TEST_F(ResourcesTest, FindResourceByPathTriesEqualKeysInOrderAndSkipsWhatCannotLoad)
{
    ResourceManager* manager = Make<ResourceManager>("");
    StandInTexture* texture = Make<StandInTexture>("texture");
    StandInMaterial* material = Make<StandInMaterial>("material");
    manager->GetContainer().emplace("hair", PPtr<Object>::FromInstanceID(987654)); // no such object
    manager->GetContainer().emplace("hair", PPtr<Object>(texture));
    manager->GetContainer().emplace("hair", PPtr<Object>(material));
    SetManagerInContext(kResourceManagerSlot, manager);
    auto materialOnly = [](Object& candidate, void*) -> Object* {
        return candidate.GetClassID() == kClassMaterial ? &candidate : nullptr;
    };
    auto anything = [](Object& candidate, void*) -> Object* { return &candidate; };
    EXPECT_EQ(FindResourceByPath("Hair", materialOnly, nullptr), material);
    EXPECT_EQ(FindResourceByPath("hair", anything, nullptr), texture);
    EXPECT_EQ(FindResourceByPath("beard", anything, nullptr), nullptr);
}
}
