#pragma once
// The salon's precomputed GI data: a floor and a back wall sharing one
// system, and a probe set above the floor, written into the GI folder.
#include "Runtime/Allocator/StlAllocator.h"

// The GI folder under the data folder and the GUIDs written into it.
extern const char* const kSampleGIFolder;
extern const uint64_t kSampleGISystemGuid[2];
extern const uint64_t kSampleGIProbeSetGuid[2];

bool WriteSampleGIData(const char* dataFolder, core_string& error);
