#pragma once
// The build the player runs (context slot 10): the scenes in build-index
// order, feature flags the renderer and the player loop consult, the content
// version, the graphics interfaces to try, and the hashes of the engine
// classes and script types the build was made with. Read once at start-up,
// never written at run time. Main thread only.
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/Hash128.h"

// A map stored as an array sorted by key and searched by halving. The stored
// order is kept as read: writers must store keys ascending.
template<class Key>
struct SortedHashMap
{
    typedef std::pair<Key, Hash128> Entry;
    dynamic_array<Entry, kMemBaseObject> entries;
};

class BuildSettings : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(BuildSettings, GlobalGameManager, kClassBuildSettings, false);

    typedef dynamic_array<core_string, kMemBaseObject> StringList;

    explicit BuildSettings(MemoryLabel label);

    // Rebuilds the level file names and the content version number.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // "level<index>"; "" outside the scene list.
    core_string GetLevelFileName(int buildIndex) const;
    // The first scene whose file name without extension, or whose path
    // without extension and first folder, equals the name (ASCII case
    // ignored); -1 when none does.
    int GetSceneBuildIndex(const char* name) const;
    // The recorded hash, or the all-zero hash.
    Hash128 GetRuntimeClassHash(ClassID classID) const;
    Hash128 GetScriptHash(const Hash128& scriptTypeHash) const;

    int GetSceneCount() const { return static_cast<int>(scenes.size()); }
    // "" outside the scene list.
    core_string GetScenePath(int buildIndex) const;
    uint32_t GetContentVersionNumber() const { return m_ContentVersionNumber; }
    const core_string& GetVersion() const { return m_Version; }
    const dynamic_array<int, kMemBaseObject>& GetGraphicsAPIs() const { return m_GraphicsAPIs; }

    // Data the build records; read directly by their users.
    StringList scenes;
    StringList preloadedPlugins;
    bool isEmbedded = false;
    bool hasShadows = true;
    bool hasSoftShadows = true;
    bool hasLocalLightShadows = true;
    bool enableDynamicBatching = true;
    bool isDebugBuild = true;
    bool usesOnMouseEvents = true;
    bool hasClusterRendering = false;
    core_string m_Version = "1.6.0";
    core_string m_AuthToken;
    SortedHashMap<int> runtimeClassHashes;
    SortedHashMap<Hash128> scriptHashes;
    dynamic_array<int, kMemBaseObject> m_GraphicsAPIs;

private:
    void RebuildDerivedData();

    StringList m_LevelFileNames;
    uint32_t m_ContentVersionNumber = 0;
};

// The manager in context slot 10; the Ptr form answers null when none is loaded.
BuildSettings& GetBuildSettings();
BuildSettings* GetBuildSettingsPtr();
