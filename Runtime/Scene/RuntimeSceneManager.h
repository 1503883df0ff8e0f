#pragma once
// The runtime scene manager: the scenes of the running game (loading,
// loaded, the active one), the root transforms of each, each scene's
// per-scene managers (render and lightmap settings), and the game objects
// kept across full scene changes (DontDestroyOnLoad).
//
// It makes scene records and starts scene loads; reading scene files,
// integrating their objects and destroying the objects of replaced scenes
// belong to the scene-loading operation, which calls back here in this
// order: PushLoadingScene; for replacing loads CollectKeptObjects, then
// (after destroying the old objects) UnloadAllScenes; AssignSceneManagers;
// InstallSceneManagers unless the load is additive; PopLoadingScene.
// Main thread only.
#include <cstddef>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/BaseClasses/ReferenceCollector.h"

struct Hash128;
struct SceneRecord;
class AsyncOperation;
class PreloadManagerOperation;

// Load modes of a scene-loading operation.
enum SceneLoadMode : int
{
    kSceneLoadReplace = 0,       // replaces every scene
    kSceneLoadAdditive = 1,
    kSceneLoadFirstScene = 2,    // the first scene at player start (replacing)
    kSceneLoadReplaceOther = 3,  // replacing, known to the loading operation
    kSceneLoadAdditiveOther = 5, // additive, known to the loading operation
};

// What scene management needs from neighbours that are built elsewhere: the
// scene-loading operation, the build settings' scene lists and the asset
// bundles. The owners install an implementation; without one no scene can be
// resolved or loaded (errors are logged).
class SceneLoadingServices
{
public:
    virtual ~SceneLoadingServices() {}
    // A new, not yet queued scene-loading operation with one reference for
    // the caller; null when it cannot be made.
    virtual PreloadManagerOperation* CreateLoadSceneOperation(SceneRecord& record, const char* sceneFile, int loadMode,
                                                              bool mustCompleteNextFrame) = 0;
    // The build settings: parallel lists of scene paths and scene files.
    virtual int GetBuildSceneCount() = 0;
    virtual core_string GetBuildScenePath(int index) = 0;
    virtual core_string GetBuildSceneFile(int index) = 0;
    // Index of the scene with that name (ASCII case ignored), or -1.
    virtual int GetBuildSceneIndexByName(const char* name) = 0;
    // The path of "BuildPlayer-<name>" in a loaded asset bundle, or empty.
    virtual core_string FindAssetBundleScenePath(const char* name) = 0;
    virtual bool CanOpenFile(const char* path) = 0;
};
void SetSceneLoadingServices(SceneLoadingServices* services); // not owned; null removes
SceneLoadingServices* GetSceneLoadingServices();

// An object of a loaded scene file, as the loading operation lists them.
struct LoadedSceneObject
{
    InstanceID instanceID;
    ClassID classID;
};

class RuntimeSceneManager : public TransformSceneServices
{
public:
    // Becomes the transforms' scene services.
    RuntimeSceneManager();
    // Frees every record (their roots are unlinked, not destroyed).
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    virtual SceneRecord* FindSceneByHandle(int handle) const;

    // --- Loading ---
    // Makes a record, creates the scene-loading operation, marks the record
    // loading and queues the operation (modes 0 and 3 also queue an
    // unload-unused-assets operation). Returns the operation with the
    // caller's reference, or null (nothing is left behind then).
    PreloadManagerOperation* LoadScene(const char* path, const char* sceneFile, const char* sharedAssetsFile,
                                       const Hash128& identifier, int buildIndex, int loadMode, bool mustCompleteNextFrame,
                                       SceneRecord** outRecord = nullptr);
    // LoadScene, then waits until the loading thread has completed every
    // queued operation. False when the load could not be started.
    bool LoadSceneSynchronously(const char* path, const char* sceneFile, const char* sharedAssetsFile,
                                const Hash128& identifier, int buildIndex, int loadMode);
    // The scene name or path (build index -1) or the build index resolved
    // to the files to load; false, with an error when nothing matches.
    bool ResolveScenePath(const char* nameOrPath, int buildIndex, core_string& outPath, core_string& outSceneFile,
                          core_string& outSharedAssetsFile, int& outBuildIndex);

    // --- Scenes ---
    // An empty loaded scene with its per-scene managers.
    SceneRecord* CreateEmptyScene();
    SceneRecord* CreateAndActivateEmptyScene();
    // Only a loaded scene that is not active yet becomes active.
    bool SetActiveScene(SceneRecord* record);
    SceneRecord* GetActiveScene() const { return m_ActiveScene; }
    // Refused (false) for a scene not listed, one that is loading and the
    // only loaded scene (with a warning). Destroys its root game objects and
    // managers and frees the record.
    bool UnloadScene(SceneRecord* record);
    // After a replacing load destroyed the old scenes' objects: loaded
    // records are freed, loading ones kept; no scene is active afterwards.
    void UnloadAllScenes();
    // A scene-loading operation destroyed before its scene was loaded.
    void RemoveLoadingScene(SceneRecord* record);
    // Engine shutdown, after every object was destroyed: frees every record
    // and the storage of the manager's lists; no scene is active afterwards.
    void ReleaseAllScenes();
    int GetSceneCount() const { return static_cast<int>(m_Scenes.size()); }
    SceneRecord* GetSceneAt(int index) const { return m_Scenes[static_cast<size_t>(index)]; }

    // --- Integration (called by the scene-loading operation) ---
    void PushLoadingScene(SceneRecord* record);
    // The innermost loading scene becomes loaded, and active when none is.
    void PopLoadingScene();
    // Finds the scene's per-scene managers among its loaded objects and makes
    // the missing ones (render and lightmap settings in this program).
    void AssignSceneManagers(SceneRecord& record, const LoadedSceneObject* objects, size_t count);
    // Writes the record's existing managers into context slots 23-26.
    void InstallSceneManagers(SceneRecord& record);

    // --- Objects kept across loads ---
    // Marks a root game object (or the game object of a component on one);
    // it leaves its scene. False, with a warning, for anything else.
    bool DontDestroyOnLoad(Object* object);
    // The kept objects and everything they reference; IDs of destroyed
    // objects are dropped from the list.
    void CollectKeptObjects(InstanceIDSet& out);
    void ClearKeptObjects() { m_KeptObjects.clear(); }
    const dynamic_array<InstanceID, kMemSceneManager>& GetKeptObjects() const { return m_KeptObjects; }

    // --- Root transforms ---
    SceneRecord* GetActiveOrLoadingScene() override;
    SceneRecord* GetLoadingOrActiveScene() override;
    TransformRootList* GetRootList(SceneRecord* record) override;
    static void RemoveAllRootTransforms(SceneRecord& record);

    // Every scene's per-scene manager IDs (roots of the unused-asset collection).
    void CollectSceneManagerIDs(dynamic_array<InstanceID, kMemTempAlloc>& out) const;

private:
    SceneRecord* MakeRecord(const char* path, const char* sharedAssetsFile, const Hash128& identifier, int buildIndex);
    void FreeRecord(SceneRecord* record);
    bool CanUnloadAndDestroyContents(SceneRecord& record);
    void DestroySceneManagers(SceneRecord& record);
    void RemoveFromList(SceneRecord* record);
    int IndexOf(const SceneRecord* record) const;

    dynamic_array<SceneRecord*, kMemDynamicArray> m_Scenes;
    SceneRecord* m_ActiveScene = nullptr;
    dynamic_array<SceneRecord*, kMemDynamicArray> m_LoadingStack;
    dynamic_array<InstanceID, kMemSceneManager> m_KeptObjects;
};

// The process-wide manager, made by the static initialisers; null outside.
RuntimeSceneManager* GetRuntimeSceneManagerPtr();
RuntimeSceneManager& GetRuntimeSceneManager();
void CreateRuntimeSceneManager();
void DestroyRuntimeSceneManager();

// Script entry points. The handle of the active (else loading) scene, or 0.
int GetActiveSceneHandle();
// Resolves and starts a load (mode 1 additive, else 0); a scene given by
// name takes that name. Null when the scene could not be resolved or loaded.
AsyncOperation* LoadSceneAsyncNameIndexInternal(const char* sceneName, int buildIndex, bool additive,
                                                bool mustCompleteNextFrame);
// The build index of the scene with that handle, or -1.
int GetSceneBuildIndex(int handle);
