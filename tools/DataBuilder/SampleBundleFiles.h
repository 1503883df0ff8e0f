#pragma once
// The sample app bundle's property lists beside its data folder: the
// Info.plist (identifier, versions, names; no service addresses, so the
// analytics and attribution clients keep what they would send in their
// outbox files) and the attribution configuration "AdjustConfig.plist".
#include "Runtime/Allocator/StlAllocator.h"

// The sample app's bundle identifier, the key of its plug-in configuration.
inline constexpr char kSampleBundleIdentifier[] = "com.velmo.salon.sample";

bool WriteSampleBundleFiles(const char* dataFolder, core_string& error);
