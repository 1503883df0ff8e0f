#pragma once
// The app bundles' property lists beside their data folders: the Info.plist
// (identifier, versions, names; no service addresses, so the analytics and
// attribution clients keep what they would send in their outbox files) and,
// for the sample, the attribution configuration "AdjustConfig.plist".
#include "Runtime/Allocator/StlAllocator.h"

// The sample app's bundle identifier, the key of its plug-in configuration.
inline constexpr char kSampleBundleIdentifier[] = "com.velmo.salon.sample";

bool WriteSampleBundleFiles(const char* dataFolder, core_string& error);
// The game's Info.plist, with the identifier its plug-in configuration is found by.
bool WriteGameBundleFiles(const char* dataFolder, core_string& error);
