#include "Runtime/Settings/BuildSettings.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const int kBuildSettingsVersion = 2;

template<class Key>
Hash128 FindHash(const SortedHashMap<Key>& map, const Key& key)
{
    auto found = std::lower_bound(map.entries.begin(), map.entries.end(), key,
                                  [](const typename SortedHashMap<Key>::Entry& entry, const Key& k) { return entry.first < k; });
    if (found != map.entries.end() && found->first == key)
        return found->second;
    return Hash128();
}

// The last path component without its extension.
std::string_view FileNameWithoutExtension(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The path without its extension and without everything up to and
// including its first '/'; empty without a '/'.
std::string_view PathBelowFirstFolder(std::string_view path)
{
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::string_view();
    std::string_view rest = path.substr(slash + 1);
    const size_t lastSlash = rest.rfind('/');
    const size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos && (lastSlash == std::string_view::npos || dot > lastSlash))
        rest = rest.substr(0, dot);
    return rest;
}

bool EqualsIgnoringAsciiCase(std::string_view a, const char* b)
{
    return StrICmp(core_string(a).c_str(), b) == 0;
}
}

BuildSettings::BuildSettings(MemoryLabel label)
    : GlobalGameManager(label)
{
    RebuildDerivedData();
}

void BuildSettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    RebuildDerivedData();
}

void BuildSettings::RebuildDerivedData()
{
    m_LevelFileNames.clear();
    for (size_t i = 0; i < scenes.size(); ++i)
        m_LevelFileNames.push_back(FormatString("level%d", static_cast<int>(i)));
    m_ContentVersionNumber = VersionStringToNumber(m_Version.c_str());
}

core_string BuildSettings::GetLevelFileName(int buildIndex) const
{
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= m_LevelFileNames.size())
        return core_string();
    return m_LevelFileNames[static_cast<size_t>(buildIndex)];
}

core_string BuildSettings::GetScenePath(int buildIndex) const
{
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= scenes.size())
        return core_string();
    return scenes[static_cast<size_t>(buildIndex)];
}

int BuildSettings::GetSceneBuildIndex(const char* name) const
{
    const char* text = name != nullptr ? name : "";
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        const std::string_view path(scenes[i].c_str(), scenes[i].size());
        // A path without '/' has no second form: an empty name must not match it.
        const bool hasFolder = path.find('/') != std::string_view::npos;
        if (EqualsIgnoringAsciiCase(FileNameWithoutExtension(path), text) ||
            (hasFolder && EqualsIgnoringAsciiCase(PathBelowFirstFolder(path), text)))
            return static_cast<int>(i);
    }
    return -1;
}

Hash128 BuildSettings::GetRuntimeClassHash(ClassID classID) const
{
    return FindHash(runtimeClassHashes, static_cast<int>(classID));
}

Hash128 BuildSettings::GetScriptHash(const Hash128& scriptTypeHash) const
{
    return FindHash(scriptHashes, scriptTypeHash);
}

template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kBuildSettingsVersion);
    TRANSFER(scenes);
    TRANSFER(preloadedPlugins);
    TRANSFER(isEmbedded);
    TRANSFER(hasShadows);
    TRANSFER(hasSoftShadows);
    TRANSFER(hasLocalLightShadows);
    TRANSFER(enableDynamicBatching);
    TRANSFER(isDebugBuild);
    TRANSFER(usesOnMouseEvents);
    TRANSFER(hasClusterRendering);
    transfer.Align();
    TRANSFER(m_Version);
    TRANSFER(m_AuthToken);
    TRANSFER(runtimeClassHashes);
    TRANSFER(scriptHashes);
    TRANSFER(m_GraphicsAPIs);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(BuildSettings)

BuildSettings& GetBuildSettings()
{
    return *GetBuildSettingsPtr();
}

BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerFromContext(kBuildSettingsSlot));
}
