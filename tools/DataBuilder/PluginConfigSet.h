#pragma once
// The maker's plug-in's configuration set, the resource "KavoGrowTool/AppConfigSet"
// of the sample's and the game's data: a root with the set, a child per platform
// kind (Android, iOS, Amazon) with its configuration, and under the running
// platform's (iOS) the one app's entry, found by the app's bundle identifier:
// analytics on the first project (kept in the local outbox, as no service address
// is configured), the parents' area page from the data's raw folder, the promo tile
// on, the staging servers (the download's base address comes from the preferences).
#include "tools/DataBuilder/PlayerDataWriter.h"

// The game's bundle identifier (its Info.plist beside the data folder).
inline constexpr char kGameBundleIdentifier[] = "com.velmo.salon";

// entryName names the entry's object; bundleIdentifier is its key.
PlayerDataResourcePrefab PluginConfigSetPrefab(const char* entryName, const char* bundleIdentifier);
