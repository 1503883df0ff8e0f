#pragma once
// The script API's constant platform queries (Application.platform,
// SystemInfo.supportsAccelerometer and supportsLocationService).
#include <cstdint>

// The platform number scripts and the hardware report see.
constexpr int32_t kScriptRuntimePlatform = 8;

// At script host start-up.
void RegisterScriptPlatformInternalCalls();
