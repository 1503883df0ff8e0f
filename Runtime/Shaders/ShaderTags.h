#pragma once
// Shader tag names and values interned case-insensitively into dense IDs;
// IDs 0-11 are fixed. Render queue names and pass light modes.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

typedef int32_t ShaderTagID;

enum
{
    kShaderTagLightMode = 0,
    kShaderTagShadowCaster = 1,
    kShaderTagShadowCollector = 2,
    kShaderTagVertex = 3,
    kShaderTagVertexLM = 4,
    kShaderTagVertexLMRGBM = 5,
    kShaderTagTrue = 6,
    kShaderTagQueue = 7,
    kShaderTagRequireOptions = 8,
    kShaderTagForceNoShadowCasting = 9,
    kShaderTagIgnoreProjector = 10,
    kShaderTagShadowSupport = 11,
    kShaderTagFixedCount = 12,
};

// Creates the registry with the twelve fixed tags; clean-up frees it.
void InitShaderTags();
void CleanupShaderTags();

ShaderTagID GetShaderTagID(const char* text);
// "<unknown tag>" for an ID no text has.
core_string GetShaderTagName(ShaderTagID id);

// "Geometry+5" style texts; false leaves queue untouched. Sums are clamped
// to the int range.
bool ParseRenderQueue(const char* text, int& queue);

enum
{
    kLightModeCount = 12,
    kRenderPathCount = 5,
};
// Light mode names (upper case) and the render path each serves (-1 none).
extern const char* const kShaderLightModeNames[kLightModeCount];
extern const int kShaderLightModeRenderPath[kLightModeCount];
extern const char* const kShaderRenderPathNames[kRenderPathCount];
// The light mode of a "LIGHTMODE" value (case-insensitive), -1 when none.
int FindShaderLightMode(const char* text);
