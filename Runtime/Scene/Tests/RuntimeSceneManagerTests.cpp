/*
 * Drives the scene manager through queued preload operations while fakes supply the scene files,
 * the build list and the bundles. FakeLoading hands out a FakeSceneLoad for a requested load; on
 * integration that operation makes the file's objects and calls the manager back, so the tests see
 * records, roots, context slots and events as a load leaves them. Global callbacks append to
 * gEvents, which tests clear just before the step whose order they check. Teardown destroys the
 * preload manager first, because a dying operation calls back into the scene manager.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
typedef std::vector<std::string> Lines;
typedef StandIn<kClassLightmapSettings, LevelGameManager> LightmapSettingsStandIn;

// What a scene file holds in these tests: root game objects by name, and
// optionally loaded render settings.
struct FakeSceneFile
{
    Lines roots;
    // With 0 the scene manager has to make the render settings itself; 2 gives it a duplicate to
    // refuse.
    int renderSettingsCount = 0;
};

class FakeLoading;

// Stands in for the scene-loading operation: it reads nothing, and on
// integration makes the file's objects and calls back into the scene
// manager in the order the loading operation does.
class FakeSceneLoad : public PreloadManagerOperation
{
public:
    // The record stays owned by the scene manager. The file is a copy, so edits to the fake's
    // table after this point do not reach an operation already made.
    FakeSceneLoad(SceneRecord& record, FakeSceneFile file, int mode, bool mustComplete)
        : PreloadManagerOperation(kMemManager), m_Record(&record), m_File(std::move(file)), m_Mode(mode), m_MustComplete(mustComplete)
    {
    }
    // Uses the pointer accessor because the manager may be gone when an operation dies. The call
    // is made whether or not the load ran, so it is the manager that has to tell an abandoned
    // record from a loaded one.
    ~FakeSceneLoad() override
    {
        if (RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr())
            manager->RemoveLoadingScene(m_Record);
    }
    void Perform() override {}
    bool MustCompleteNextFrame() const override { return m_MustComplete; }
    void IntegrateMainThread() override
    {
        RuntimeSceneManager& manager = GetRuntimeSceneManager();
        // Must come before any object is made: the new roots are to join this record, not the
        // scene that stays active during an additive load.
        manager.PushLoadingScene(m_Record);
        // Modes 0, 2 and 3 all replace, so a first-scene load takes the destroying path too, even
        // with nothing to destroy.
        const bool replacing = m_Mode != kSceneLoadAdditive && m_Mode != kSceneLoadAdditiveOther;
        if (replacing)
        {
            InstanceIDSet kept;
            // Collected before the destruction below, which consults the set. The call also drops
            // the IDs of destroyed objects from the manager's own list.
            manager.CollectKeptObjects(kept);
            for (int i = 0; i < manager.GetSceneCount(); ++i)
            {
                SceneRecord* other = manager.GetSceneAt(i);
                // The record being loaded is already listed among the scenes and must not be
                // emptied.
                if (other == m_Record)
                    continue;
                // Takes the first root afresh on each pass because both branches remove it from
                // the list; an iterator would be left on a dead or unlinked transform.
                while (Transform* root = other->roots.GetFirst())
                {
                    GameObject& gameObject = root->GetGameObject();
                    // Objects marked by DontDestroyOnLoad have already left their scene, so a kept
                    // root found here is one that a marked object references. It only loses its
                    // place in the old scene.
                    if (kept.count(gameObject.GetInstanceID()) != 0)
                        TransformRootList::Unlink(*root);
                    else
                        DestroyObjectChecked(&gameObject);
                }
            }
            // Has to follow the destruction, since it frees records and merely unlinks any roots
            // still there. It also leaves no scene active, which lets PopLoadingScene below
            // activate the new one.
            manager.UnloadAllScenes();
        }
        // Lightmap settings are never put in this list, so AssignSceneManagers has to make them
        // for every fake load.
        std::vector<LoadedSceneObject> loaded;
        for (const std::string& name : m_File.roots)
        {
            GameObject* gameObject = CreateGameObject(name.c_str(), "Transform", nullptr);
            loaded.push_back({gameObject->GetInstanceID(), kClassGameObject});
        }
        for (int i = 0; i < m_File.renderSettingsCount; ++i)
        {
            // Listed in the order made, which decides the one the manager uses when there are two.
            Object* settings = ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault);
            loaded.push_back({settings->GetInstanceID(), kClassRenderSettings});
        }
        // Needs the finished object list, and must run before InstallSceneManagers, which writes
        // only the managers the record already has.
        manager.AssignSceneManagers(*m_Record, loaded.data(), loaded.size());
        if (replacing)
            manager.InstallSceneManagers(*m_Record);
        // Comes last, so the scene turns loaded, and perhaps active, only once its roots and
        // managers are in place.
        manager.PopLoadingScene();
        SetProgress(1.0f);
    }

private:
    SceneRecord* m_Record;
    FakeSceneFile m_File;
    int m_Mode;
    bool m_MustComplete;
};

// Answers the manager from tables that a test may edit before it loads or resolves. A bundle scene
// takes two entries: its path in bundleScenes, and that same path in openable for CanOpenFile to
// accept it.
class FakeLoading : public SceneLoadingServices
{
public:
    struct BuildScene
    {
        std::string path;
        std::string file;
    };
    std::vector<BuildScene> build;
    std::map<std::string, std::string> bundleScenes; // name -> path inside the bundle
    std::set<std::string> openable;
    std::map<std::string, FakeSceneFile> files;

    PreloadManagerOperation* CreateLoadSceneOperation(SceneRecord& record, const char* sceneFile, int loadMode,
                                                      bool mustComplete) override
    {
        // Indexing the map adds an empty entry for an unknown file name, so such a load succeeds
        // and yields no roots.
        return VELMO_NEW(FakeSceneLoad, kMemManager)(record, files[sceneFile], loadMode, mustComplete);
    }
    int GetBuildSceneCount() override { return static_cast<int>(build.size()); }
    // The index is not checked here or in GetBuildSceneFile, so the caller must first compare it
    // with GetBuildSceneCount, as the case with index 3 of 3 scenes exercises.
    core_string GetBuildScenePath(int index) override { return core_string(build[static_cast<size_t>(index)].path.c_str()); }
    core_string GetBuildSceneFile(int index) override { return core_string(build[static_cast<size_t>(index)].file.c_str()); }
    int GetBuildSceneIndexByName(const char* name) override
    {
        for (size_t i = 0; i < build.size(); ++i)
        {
            // Reduces "Assets/Scenes/Salon.velmo" to "Salon" before comparing, so "salon" and
            // "SALON" both give 1. With equal names the lowest index wins.
            if (StrICmp(DeletePathNameExtension(GetLastPathNameComponent(build[i].path.c_str())).c_str(), name) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
    core_string FindAssetBundleScenePath(const char* name) override
    {
        // Unlike the build list, this lookup is case-sensitive. A missing name gives an empty
        // path, which means no bundle has the scene.
        auto found = bundleScenes.find(name);
        return core_string(found != bundleScenes.end() ? found->second.c_str() : "");
    }
    bool CanOpenFile(const char* path) override { return openable.count(path) != 0; }
};

// One log shared by both callbacks and by a test's deactivation hook, so that the order of events
// across them can be compared. It is global because the callbacks are plain functions without
// access to the fixture.
Lines gEvents;
void OnActiveSceneChanged(int previous, int next)
{
    gEvents.push_back("active " + std::to_string(previous) + " -> " + std::to_string(next));
}
void OnSceneUnloaded(int handle)
{
    gEvents.push_back("unloaded " + std::to_string(handle));
}

// Each test starts with a new manager that holds no scenes, and with three build scenes whose
// index matches their file: 0 is Intro with one root, 1 is Salon with two, 2 is Street with one. A
// test makes or loads its first scene itself.
class RuntimeSceneManagerTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        RegisterObjectClass<RenderSettings>();
        // The lightmap settings' identity is all the scene manager needs.
        RegisterClass(kClassLightmapSettings, kClassLevelGameManager, "LightmapSettings",
                      int32_t(sizeof(LightmapSettingsStandIn)), &ProduceObjectOfClass<LightmapSettingsStandIn>, false);
        // Runs after both registrations and before the manager exists, so the render and lightmap
        // settings classes are known by the time a scene needs its managers.
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        CreateRuntimeSceneManager();
        m_Manager = GetRuntimeSceneManagerPtr();

        m_Loading.build = {{"Assets/Scenes/Intro.velmo", "level0"}, {"Assets/Scenes/Salon.velmo", "level1"}, {"Assets/Scenes/Street.velmo", "level2"}};
        m_Loading.files["level0"].roots = {"IntroCamera"};
        m_Loading.files["level1"].roots = {"Chair", "Mirror"};
        m_Loading.files["level2"].roots = {"Lamp"};
        // The manager's side only borrows this pointer, so TearDown has to remove it before the
        // fixture and its m_Loading are gone.
        SetSceneLoadingServices(&m_Loading);
        GetGlobalEventCallbacks().activeSceneChanged.Register(&OnActiveSceneChanged);
        GetGlobalEventCallbacks().sceneUnloaded.Register(&OnSceneUnloaded);
        gEvents.clear();
    }
    void TearDown() override
    {
        // First, while the manager and the services still exist: an operation destroyed here calls
        // RemoveLoadingScene.
        DestroyPreloadManager();
        // Both callbacks go before the manager does, so nothing that happens while it is destroyed
        // reaches gEvents.
        GetGlobalEventCallbacks().activeSceneChanged.Unregister(&OnActiveSceneChanged);
        GetGlobalEventCallbacks().sceneUnloaded.Unregister(&OnSceneUnloaded);
        SetSceneLoadingServices(nullptr);
        DestroyRuntimeSceneManager();
        gEvents.clear();
        SceneTest::TearDown();
    }

    // Loads a build scene to completion and finds its record by path, not by position, because a
    // replacing load frees the other records and shifts the list. Gives null when no scene has the
    // path; if the same scene is loaded twice, the earlier record is returned.
    SceneRecord* LoadSync(int buildIndex, int mode)
    {
        const FakeLoading::BuildScene& scene = m_Loading.build[static_cast<size_t>(buildIndex)];
        const int before = m_Manager->GetSceneCount();
        // The shared assets name follows the build index, so index 1 gives "sharedassets1.assets",
        // the same form ResolveScenePath is expected to produce.
        EXPECT_TRUE(m_Manager->LoadSceneSynchronously(scene.path.c_str(), scene.file.c_str(),
                                                       FormatString("sharedassets%d.assets", buildIndex).c_str(), Hash128(),
                                                       buildIndex, mode));
        (void)before;
        for (int i = 0; i < m_Manager->GetSceneCount(); ++i)
        {
            if (m_Manager->GetSceneAt(i)->path == scene.path.c_str())
                return m_Manager->GetSceneAt(i);
        }
        return nullptr;
    }

    // Names come in list order, so comparing the result checks the order of the roots as well as
    // which ones are there.
    static Lines RootNames(SceneRecord* record)
    {
        Lines names;
        record->roots.ForEach([&](Transform& transform) { names.push_back(transform.GetName()); });
        return names;
    }

    RuntimeSceneManager* m_Manager = nullptr;
    FakeLoading m_Loading;
};

TEST_F(RuntimeSceneManagerTest, EverySceneGetsItsSettingsManagersAndAFreshHandle)
{
    // The empty scene is active before the additive load, so the context check at the end has two
    // sets of managers to tell apart.
    SceneRecord* empty = m_Manager->CreateAndActivateEmptyScene();
    ASSERT_EQ(m_Manager->GetActiveScene(), empty);
    EXPECT_EQ(empty->loadState, SceneRecord::kLoaded);
    EXPECT_EQ(empty->buildIndex, -1);
    EXPECT_TRUE(empty->path.empty() && empty->name.empty() && empty->sharedAssetsFile.empty());

    SceneRecord* salon = LoadSync(1, kSceneLoadAdditive);
    ASSERT_NE(salon, nullptr);
    EXPECT_EQ(salon->name, "Salon");
    EXPECT_EQ(salon->sharedAssetsFile, "sharedassets1.assets");

    std::set<int> handles;
    for (SceneRecord* record : {empty, salon})
    {
        SCOPED_TRACE(record->path.c_str());
        EXPECT_LT(record->handle, 0);
        EXPECT_EQ(record->handle % 2, 0);
        // Handles and run-time instance IDs come from one counter, so a handle must not also lead
        // to an object.
        EXPECT_EQ(FindObjectInMap(record->handle), nullptr) << "never a live object's ID";
        handles.insert(record->handle);
        EXPECT_EQ(m_Manager->FindSceneByHandle(record->handle), record);
        EXPECT_EQ(GetSceneBuildIndex(record->handle), record->buildIndex);

        // Slots 23 and 26 hold classes this program does not have.
        EXPECT_EQ(record->managers[0], 0);
        EXPECT_EQ(record->managers[3], 0);
        // Entry i belongs to context slot 23 + i: index 1 is slot 24, the render settings, and
        // index 2 is slot 25, the lightmap settings.
        Object* render = DereferenceInstanceID(record->managers[1]);
        Object* lightmap = DereferenceInstanceID(record->managers[2]);
        ASSERT_NE(render, nullptr);
        ASSERT_NE(lightmap, nullptr);
        EXPECT_EQ(render->GetClassID(), kClassRenderSettings);
        EXPECT_EQ(lightmap->GetClassID(), kClassLightmapSettings);
        EXPECT_STREQ(render->GetName(), "RenderSettings");
    }
    EXPECT_EQ(handles.size(), 2u);
    EXPECT_EQ(GetManagerFromContext(kRenderSettingsSlot), DereferenceInstanceID(empty->managers[1]))
        << "an additive load leaves the context to the active scene";
    // 12345 is positive and odd, while handles are negative and even, so no scene can have it.
    EXPECT_EQ(GetSceneBuildIndex(12345), -1);
}

TEST_F(RuntimeSceneManagerTest, RootsJoinTheActiveSceneAndLeaveItWithAParent)
{
    SceneRecord* scene = m_Manager->CreateAndActivateEmptyScene();
    GameObject* first = Make("First");
    GameObject* second = Make("Second");
    EXPECT_EQ(RootNames(scene), (Lines{"First", "Second"}));
    second->GetTransformComponent()->SetParent(first->GetTransformComponent(), kWorldPositionStays);
    EXPECT_EQ(RootNames(scene), (Lines{"First"}));
    second->GetTransformComponent()->SetParent(nullptr, kWorldPositionStays);
    // Losing its parent puts Second back at the end of the list, behind First, hence the same
    // order as before.
    EXPECT_EQ(RootNames(scene), (Lines{"First", "Second"}));
    EXPECT_EQ(first->GetTransformComponent()->GetScene(), scene);
    EXPECT_EQ(GetActiveSceneHandle(), scene->handle);
}

TEST_F(RuntimeSceneManagerTest, TheLastLoadedSceneCannotBeUnloaded)
{
    SceneRecord* salon = LoadSync(1, kSceneLoadFirstScene);
    ASSERT_NE(salon, nullptr);
    EXPECT_EQ(m_Manager->GetActiveScene(), salon) << "the first popped scene becomes active";
    // Opened after the load, so that entry 0 below can only come from the refused unload.
    LogCapture capture;
    EXPECT_FALSE(m_Manager->UnloadScene(salon));
    EXPECT_EQ(capture.CountMessage("Unloading the last scene Assets/Scenes/Salon.velmo(build index: 1), is not supported. "
                                   "Please use SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to "
                                   "another scene."),
              1u);
    EXPECT_EQ(capture.GetEntries()[0].logType, kLogTypeWarning);
    // A refusal must leave the scene as it was: still loaded and with both roots in order.
    EXPECT_EQ(salon->loadState, SceneRecord::kLoaded);
    EXPECT_EQ(RootNames(salon), (Lines{"Chair", "Mirror"}));
}

TEST_F(RuntimeSceneManagerTest, UnloadingTheActiveSceneActivatesAnotherBeforeDestroyingItsObjects)
{
    SceneRecord* salon = LoadSync(1, kSceneLoadFirstScene);
    SceneRecord* street = LoadSync(2, kSceneLoadAdditive);
    GameObject* chair = &salon->roots.GetFirst()->GetGameObject();
    // Only Chair gets a component that reports its deactivation, so the log shows a single
    // "destroying" line although Mirror is destroyed as well.
    AddComponentsByName(chair, "MeshFilter", nullptr);
    // The IDs and the handle are copied out now, because the unload frees the record and destroys
    // the objects they would be read from.
    const InstanceID chairID = chair->GetInstanceID();
    const InstanceID renderID = salon->managers[1];
    const int salonHandle = salon->handle;
    // Drops the lines logged by the two loads, leaving only what the unload adds.
    gEvents.clear();
    Journal().clear();
    // Writes into the same log as the scene callbacks, which is how the test can place the
    // destruction between activation and the unloaded event. The component answers with its game
    // object's name.
    OnDeactivateHook() = [](Component& component, int) { gEvents.push_back(std::string("destroying ") + component.GetName()); };

    EXPECT_TRUE(m_Manager->UnloadScene(salon));
    // Removed at once, so that objects destroyed later in the test or in teardown add no lines.
    OnDeactivateHook() = nullptr;
    // Street has to be active before Chair goes, so code run by the destruction never finds the
    // dying scene active. The unloaded event comes last.
    EXPECT_EQ(gEvents, (Lines{"active " + std::to_string(salonHandle) + " -> " + std::to_string(street->handle),
                              "destroying Chair", "unloaded " + std::to_string(salonHandle)}));
    EXPECT_EQ(FindObjectInMap(chairID), nullptr);
    EXPECT_EQ(FindObjectInMap(renderID), nullptr) << "its managers go with it";
    EXPECT_EQ(m_Manager->FindSceneByHandle(salonHandle), nullptr);
    EXPECT_EQ(m_Manager->GetSceneCount(), 1);
    // Activating Street has to move the context to its managers too, or the slot would refer to
    // Salon's destroyed settings.
    EXPECT_EQ(GetManagerFromContext(kRenderSettingsSlot), DereferenceInstanceID(street->managers[1]));
}

TEST_F(RuntimeSceneManagerTest, KeptObjectsSurviveAReplacingLoad)
{
    SceneRecord* salon = LoadSync(1, kSceneLoadFirstScene);
    GameObject* music = Make("Music", {"Transform", "AudioSource"});
    GameObject* child = Make("Note");
    // Note was made as a root of Salon and leaves the root list here, so from now on it can
    // survive only through Music.
    child->GetTransformComponent()->SetParent(music->GetTransformComponent(), kLocalPositionStays);
    GameObject* doomedKeeper = Make("Doomed");
    const InstanceID chairID = salon->roots.GetFirst()->GetGameObject().GetInstanceID();

    LogCapture capture;
    EXPECT_TRUE(m_Manager->DontDestroyOnLoad(music->FindComponentExactClassID(kClassAudioSource)))
        << "a component on a root marks its game object";
    // Note is refused for having a parent and null for being no object. Each logs the warning,
    // which makes the count of 2 below.
    EXPECT_FALSE(m_Manager->DontDestroyOnLoad(child));
    EXPECT_FALSE(m_Manager->DontDestroyOnLoad(nullptr));
    EXPECT_EQ(capture.CountMessage("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects."), 2u);
    EXPECT_TRUE(m_Manager->DontDestroyOnLoad(doomedKeeper));
    EXPECT_EQ(RootNames(salon), (Lines{"Chair", "Mirror"})) << "kept objects leave their scene";
    // Destroyed after being marked, so its ID stays in the kept list until the next load collects
    // it.
    DestroyObjectChecked(doomedKeeper);

    const InstanceID salonRender = salon->managers[1];
    // The replacing load destroys Chair and Mirror and frees Salon's record, so the salon pointer
    // must not be used after this line; the IDs compared below were saved beforehand.
    SceneRecord* street = LoadSync(2, kSceneLoadReplace);
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(m_Manager->GetSceneCount(), 1);
    EXPECT_EQ(m_Manager->GetActiveScene(), street);
    EXPECT_EQ(RootNames(street), (Lines{"Lamp"}));
    EXPECT_EQ(FindObjectInMap(chairID), nullptr);
    EXPECT_EQ(FindObjectInMap(salonRender), nullptr);
    EXPECT_NE(FindObjectInMap(music->GetInstanceID()), nullptr);
    EXPECT_NE(FindObjectInMap(child->GetInstanceID()), nullptr) << "with its children";
    EXPECT_EQ(m_Manager->GetKeptObjects().size(), 1u) << "the destroyed keeper was dropped when collected";
    EXPECT_EQ(GetManagerFromContext(kRenderSettingsSlot), DereferenceInstanceID(street->managers[1]));
    EXPECT_EQ(GetManagerFromContext(kLightmapSettingsSlot), DereferenceInstanceID(street->managers[2]));
}

TEST_F(RuntimeSceneManagerTest, ALoadedManagerIsUsedAndASecondOneIsRefused)
{
    // Has to be set before the load, because the operation copies the file entry when it is
    // created.
    m_Loading.files["level2"].renderSettingsCount = 2;
    LogCapture capture;
    SceneRecord* street = LoadSync(2, kSceneLoadFirstScene);
    // The first settings object fills the record's entry without a message; only the second is
    // reported.
    EXPECT_EQ(capture.CountMessage("Multiple managers are loaded of type: RenderSettings"), 1u);
    Object* render = DereferenceInstanceID(street->managers[1]);
    ASSERT_NE(render, nullptr);
    // The first loaded one: made before the second, so its ID is the larger.
    dynamic_array<InstanceID> all;
    FindObjectsOfClassID(kClassRenderSettings, all, true);
    ASSERT_EQ(all.size(), 2u);
    // Run-time IDs count downwards, so with -10 made first and -12 second, ascending order puts
    // the first one at index 1.
    EXPECT_EQ(render->GetInstanceID(), all[1]);
}

TEST_F(RuntimeSceneManagerTest, ScenePathsResolveFromNamesIndicesAndBundles)
{
    m_Loading.bundleScenes["Bonus"] = "archive:/CAB-1/BuildPlayer-Bonus";
    m_Loading.openable.insert("archive:/CAB-1/BuildPlayer-Bonus");
    // Listed in a bundle but left out of openable, so it must fail just like an unknown name.
    m_Loading.bundleScenes["Closed"] = "archive:/CAB-2/BuildPlayer-Closed";

    struct Case
    {
        const char* text;
        int buildIndex;
        bool result;
        const char* path;
        const char* sceneFile;
        const char* shared;
        int outIndex;
        // Kept apart from result, because one failing case is expected to log nothing.
        bool logs;
    };
    // A name is tried with index -1: "salon" is found in the build list, "Bonus" only in a bundle,
    // where the path doubles as the scene file and the index stays -1. Index 3, one past the last
    // scene, fails silently, whereas -5 fails with the error.
    const Case cases[] = {
        {"salon", -1, true, "Assets/Scenes/Salon.velmo", "level1", "sharedassets1.assets", 1, false},
        {"", 2, true, "Assets/Scenes/Street.velmo", "level2", "sharedassets2.assets", 2, false},
        {"Bonus", -1, true, "archive:/CAB-1/BuildPlayer-Bonus", "archive:/CAB-1/BuildPlayer-Bonus",
         "archive:/CAB-1/BuildPlayer-Bonus.sharedAssets", -1, false},
        {"", 3, false, "", "", "", -1, false},
        {"Closed", -1, false, "", "", "", -1, true},
        {"Nowhere", -1, false, "", "", "", -1, true},
        {"", -5, false, "", "", "", -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.buildIndex));
        LogCapture capture;
        // Filled with leftovers on purpose: a failing case must reset every output, giving empty
        // strings and -1 in place of "stale" and 99.
        core_string path = "stale", file = "stale", shared = "stale";
        int index = 99;
        EXPECT_EQ(m_Manager->ResolveScenePath(c.text, c.buildIndex, path, file, shared, index), c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(file, c.sceneFile);
        EXPECT_EQ(shared, c.shared);
        EXPECT_EQ(index, c.outIndex);
        // Holds the name and index as they were asked for, so the "Nowhere" case expects "Scene
        // 'Nowhere' (-1)" at the start.
        const core_string message = FormatString(
            "Scene '%s' (%d) couldn't be loaded because it has not been added to the build settings or the AssetBundle "
            "has not been loaded.\nTo add a scene to the build settings use the menu File->Build Settings...",
            c.text, c.buildIndex);
        EXPECT_EQ(capture.CountMessage(message.c_str()), c.logs ? 1u : 0u);
        // Counting all entries also rules out any message besides the expected one.
        EXPECT_EQ(capture.GetCount(), c.logs ? 1u : 0u);
    }
}

TEST_F(RuntimeSceneManagerTest, ScriptLoadsNameTheSceneAsGivenAndRefuseUnknownOnes)
{
    SceneRecord* first = LoadSync(0, kSceneLoadFirstScene);
    ASSERT_NE(first, nullptr);
    // The lookup ignores case and finds index 1, but the record keeps the caller's spelling
    // "SALON", not "Salon" from the path.
    AsyncOperation* operation = LoadSceneAsyncNameIndexInternal("SALON", -1, true, false);
    ASSERT_NE(operation, nullptr);
    // The record is listed as soon as the load is queued, before integration, and stands behind
    // the first scene at index 1.
    SceneRecord* loading = m_Manager->GetSceneAt(1);
    EXPECT_EQ(loading->name, "SALON");
    EXPECT_EQ(loading->buildIndex, 1);
    GetPreloadManager().CompleteAll();
    EXPECT_EQ(loading->loadState, SceneRecord::kLoaded);
    EXPECT_EQ(m_Manager->GetActiveScene(), first) << "an additive load does not change the active scene";
    // Gives back the caller's reference. The loaded scene must outlive its operation, which the
    // scene count of 2 below confirms.
    ReleaseAsyncOperation(operation);

    LogCapture capture;
    // Resolving fails before any record is made, so the list does not grow.
    EXPECT_EQ(LoadSceneAsyncNameIndexInternal("Nowhere", -1, false, false), nullptr);
    EXPECT_EQ(m_Manager->GetSceneCount(), 2);
}

TEST_F(RuntimeSceneManagerTest, RecordsOfAbandonedOrImpossibleLoadsAreRemoved)
{
    m_Manager->CreateAndActivateEmptyScene();
    SceneRecord* record = nullptr;
    // Without services nothing can be loaded, and nothing is left behind.
    SetSceneLoadingServices(nullptr);
    {
        LogCapture capture;
        EXPECT_EQ(m_Manager->LoadScene("Assets/Scenes/Salon.velmo", "level1", "sharedassets1.assets", Hash128(), 1,
                                       kSceneLoadAdditive, false, &record),
                  nullptr);
        EXPECT_EQ(capture.GetCount(), 1u);
    }
    // The out parameter must not point to a record that was dropped again.
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(m_Manager->GetSceneCount(), 1);

    // A record whose load never ran is removed when its operation goes.
    SceneRecord* loading = m_Manager->GetSceneAt(0);
    // Relabels the empty scene as loading to imitate a load that never ran, since the record's
    // state is what marks it as abandoned.
    loading->loadState = SceneRecord::kLoading;
    m_Manager->RemoveLoadingScene(loading);
    EXPECT_EQ(m_Manager->GetSceneCount(), 0);
}

TEST_F(RuntimeSceneManagerTest, UnloadingAllScenesKeepsOnlyLoadingOnes)
{
    SceneRecord* salon = LoadSync(1, kSceneLoadFirstScene);
    SceneRecord* street = LoadSync(2, kSceneLoadAdditive);
    SceneRecord* pending = nullptr;
    // Queued but not completed, so this record is still loading while the other two are loaded.
    PreloadManagerOperation* operation = m_Manager->LoadScene("Assets/Scenes/Intro.velmo", "level0", "sharedassets0.assets",
                                                              Hash128(), 0, kSceneLoadAdditive, false, &pending);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(pending->loadState, SceneRecord::kLoading);
    // Built before the call, because both records are freed by it and their handles could no
    // longer be read.
    const Lines expectedUnloads = {"unloaded " + std::to_string(salon->handle), "unloaded " + std::to_string(street->handle)};
    const InstanceID chairID = salon->roots.GetFirst()->GetGameObject().GetInstanceID();
    gEvents.clear();

    // Called directly, without destroying the old objects first as a replacing load does, to show
    // what happens to roots that are still there.
    m_Manager->UnloadAllScenes();
    EXPECT_EQ(gEvents, expectedUnloads);
    ASSERT_EQ(m_Manager->GetSceneCount(), 1);
    EXPECT_EQ(m_Manager->GetSceneAt(0), pending);
    EXPECT_EQ(m_Manager->GetActiveScene(), nullptr);
    EXPECT_NE(FindObjectInMap(chairID), nullptr) << "roots are unlinked, not destroyed";
    // Integrates the pending load. It is additive, yet its scene becomes active because the unload
    // left none active.
    GetPreloadManager().CompleteAll();
    ReleaseAsyncOperation(operation);
    EXPECT_EQ(m_Manager->GetActiveScene(), pending) << "the next popped scene becomes active";
}
}
