#pragma once
// The sample asset bundle of the player's data folder.
#include "Runtime/Allocator/StlAllocator.h"

// The sample bundle the player loads: "CAB-sample" holding the bundle
// "sample" (path ID 1) with the text asset "Assets/Sample/Greeting.txt"
// (path ID 2, kSampleBundleText) as its main and only asset.
extern const char* const kSampleBundleText;
extern const char* const kSampleBundleFile; // "Raw/sample.bundle" below the data folder
// Needs the asset bundle and text asset classes registered. False with a
// message on failure.
bool WriteSampleAssetBundle(const char* path, core_string& error);
