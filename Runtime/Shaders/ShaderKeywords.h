#pragma once
// Shader keywords: names interned into numbers 0-127 by one process-wide
// registry (32 built-ins first), and the 128-bit keyword set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Runtime/Allocator/StlAllocator.h"

enum
{
    kMaxShaderKeywords = 128,
    kBuiltinShaderKeywordCount = 32,
};

// The fixed numbers of the built-in keywords the render set-up switches.
enum BuiltinShaderKeyword
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordLightmapOff = 13,
    kKeywordLightmapOn = 14,
    kKeywordDirLightmapOff = 15,
    kKeywordDirLightmapCombined = 16,
    kKeywordDirLightmapSeparate = 17,
    kKeywordDynamicLightmapOff = 18,
    kKeywordDynamicLightmapOn = 19,
    kKeywordVertexLightOn = 24,
};

struct ShaderKeywordSet
{
    uint64_t words[2] = {0, 0};

    void Enable(int keyword) { words[keyword >> 6] |= uint64_t(1) << (keyword & 63); }
    void Disable(int keyword) { words[keyword >> 6] &= ~(uint64_t(1) << (keyword & 63)); }
    bool IsEnabled(int keyword) const { return (words[keyword >> 6] >> (keyword & 63)) & 1; }
    bool IsEmpty() const { return words[0] == 0 && words[1] == 0; }
    void Reset() { words[0] = words[1] = 0; }
    ShaderKeywordSet& operator|=(const ShaderKeywordSet& other)
    {
        words[0] |= other.words[0];
        words[1] |= other.words[1];
        return *this;
    }
    bool operator==(const ShaderKeywordSet& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }
    bool operator!=(const ShaderKeywordSet& other) const { return !(*this == other); }
};

void CreateShaderKeywordRegistry();
void DestroyShaderKeywordRegistry();

// The keyword's number; a name beyond the 128th logs the "Maximum number"
// error once and answers -1 (callers set no bit).
int GetOrCreateShaderKeyword(const char* name);
// The numbers of count names in one visit of the registry (one lock), as
// GetOrCreateShaderKeyword gives them, each name ending at its first NUL.
void GetOrCreateShaderKeywords(const std::string_view* names, size_t count, int* numbers);
// "" when no keyword has the number.
const char* GetShaderKeywordName(int keyword);

// Splits at spaces; every non-empty piece sets its keyword's bit.
void ParseShaderKeywordList(const char* text, ShaderKeywordSet& set);
// Names of the set bits, sorted by byte-wise comparison.
void GetShaderKeywordNames(const ShaderKeywordSet& set, dynamic_array<core_string>& names);
// The sorted names joined with single spaces.
void ShaderKeywordSetToString(const ShaderKeywordSet& set, core_string& text);
int CountShaderKeywords(const ShaderKeywordSet& set);
