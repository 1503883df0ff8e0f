/*
 * Builds, in memory, the prefab that holds the plug-in's configuration: a root, three platform
 * children and one app entry. Objects are linked by text references of the form object name,
 * slash, class name, so a renamed object or class needs its references renamed too. Fields are set
 * on the script pushed last, which is why each push comes before its fields.
 */
#include "tools/DataBuilder/PluginConfigSet.h"

#include <string>

#include "tools/DataBuilder/GameRecipeValues.h"

namespace
{
using namespace GameRecipe;

// A behaviour of the plug-in's assembly.
PlayerDataScript PluginScript(const char* className)
{
    return Script(className, "KavoGrowTool", "KavoGrowTool.dll");
}
} // namespace

PlayerDataResourcePrefab PluginConfigSetPrefab(const char* entryName, const char* bundleIdentifier)
{
    PlayerDataResourcePrefab prefab;
    prefab.path = "KavoGrowTool/AppConfigSet";
    prefab.root.name = "AppConfigSet";
    const char* const platforms[] = {"Android Config", "iOS Config", "Amazon Config"};
    std::vector<std::string> platformReferences;
    for (const char* platform : platforms)
    {
        prefab.root.children.push_back(PlayerDataChild{platform, -1, Vector3f(0, 0, 0)});
        prefab.root.children.back().scripts.push_back(PluginScript("PlatformConfig"));
        // Collected in the same loop as the children, so the set's list keeps their order.
        platformReferences.push_back(std::string(platform) + "/PlatformConfig");
    }
    // Index 1 is "iOS Config" in the platforms array above; the entry's own 1 below names the same
    // child as its parent, while -1 put the platforms directly under the root. Reordering the
    // array means changing both.
    prefab.root.children[1].scripts.back().fields = {{"components", References({std::string(entryName) + "/AppConfigEntry"})}};
    PlayerDataChild entry{entryName, 1, Vector3f(0, 0, 0)};
    entry.scripts.push_back(PluginScript("AppConfigEntry"));
    entry.scripts.back().fields = {{"bundleId", Text(PlayerDataValueKind::kString, bundleIdentifier)},
                                   {"analyticsMode", Number(PlayerDataValueKind::kInt, 1)},
                                   {"parentsTileEnabled", Number(PlayerDataValueKind::kBool, 1)},
                                   {"parentsUrl", Text(PlayerDataValueKind::kString, "Data/Raw/parents.html")},
                                   {"promoTileEnabled", Number(PlayerDataValueKind::kBool, 1)},
                                   {"serviceEnvironment", Number(PlayerDataValueKind::kEnum, 1)}};
    prefab.root.children.push_back(entry);
    prefab.root.scripts.push_back(PluginScript("AppConfigSet"));
    prefab.root.scripts.back().fields = {{"platforms", References(platformReferences)}};
    return prefab;
}
