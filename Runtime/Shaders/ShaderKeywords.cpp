#include "Runtime/Shaders/ShaderKeywords.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Sorted names (the error message lists them in this order).
typedef std::map<const char*, int, CStringLess> KeywordMap;

// The loading thread parses variant keywords while the main thread switches
// material keywords: every access holds the lock.
std::recursive_mutex s_KeywordLock;
KeywordMap* s_Keywords = nullptr;

// A hash index over the same names for look-ups: open addressing, twice as
// many slots as names can exist, each slot a keyword number or -1. Names
// only ever join while the registry lives, each written before the slot that
// publishes it, so finding a registered name needs no lock.
struct KeywordIndex
{
    enum { kSlots = 2 * kMaxShaderKeywords };
    std::atomic<int16_t> slots[kSlots];
    std::string_view names[kMaxShaderKeywords];
    std::atomic<bool> ready{false};

    void Clear()
    {
        for (auto& slot : slots)
            slot.store(-1, std::memory_order_relaxed);
    }
};
KeywordIndex s_Index;

// Eight bytes a step: every variant read looks its keywords up here.
uint32_t HashKeywordName(std::string_view name)
{
    const uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = name.size() * kMultiplier;
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8)
    {
        uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    for (; at < name.size(); ++at)
        tail = (tail << 8) | uint8_t(name[at]);
    hash = (hash ^ tail) * kMultiplier;
    return uint32_t(hash >> 32);
}

const char* const kBuiltinKeywords[kBuiltinShaderKeywordCount] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF", "SHADOWS_DEPTH",
    "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
    "SHADOWS_SINGLE_CASCADE", "LIGHTMAP_OFF", "LIGHTMAP_ON", "DIRLIGHTMAP_OFF", "DIRLIGHTMAP_COMBINED",
    "DIRLIGHTMAP_SEPARATE", "DYNAMICLIGHTMAP_OFF", "DYNAMICLIGHTMAP_ON", "FOG_LINEAR", "FOG_EXP", "FOG_EXP2",
    "_EMISSION", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "HDR_LIGHT_PREPASS_ON", "ENABLE_LOD_FADE", "VELMO_HDR_ON",
    "LOD_FADE_PERCENTAGE", "LOD_FADE_CROSSFADE", "ETC1_EXTERNAL_ALPHA",
};

// Keyword names are short: compared a word at a time in place of a call.
bool SameKeywordName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    size_t at = 0;
    for (; at + 8 <= a.size(); at += 8)
    {
        uint64_t x, y;
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y)
            return false;
    }
    for (; at < a.size(); ++at)
    {
        if (a[at] != b[at])
            return false;
    }
    return true;
}

// The number of a registered name, else -1 with `slot` at the free slot
// where it would go.
int FindKeyword(std::string_view name, uint32_t& slot)
{
    slot = HashKeywordName(name) % KeywordIndex::kSlots;
    for (;; slot = (slot + 1) % KeywordIndex::kSlots)
    {
        const int number = s_Index.slots[slot].load(std::memory_order_acquire);
        if (number < 0)
            return -1;
        if (SameKeywordName(s_Index.names[number], name))
            return number;
    }
}

int GetOrCreateLocked(std::string_view name)
{
    uint32_t slot;
    const int found = FindKeyword(name, slot);
    if (found >= 0)
        return found;
    if (s_Keywords->size() < kMaxShaderKeywords)
    {
        const size_t length = name.size();
        char* copy = static_cast<char*>(VELMO_MALLOC_ALIGNED(kMemShader, length + 1, 16));
        std::memcpy(copy, name.data(), length);
        copy[length] = '\0';
        const int number = int(s_Keywords->size());
        s_Keywords->emplace(copy, number);
        s_Index.names[number] = std::string_view(copy, length);
        s_Index.slots[slot].store(int16_t(number), std::memory_order_release);
        return number;
    }
    core_string message = FormatString(
        "Maximum number (%i) of shader keywords exceeded, keyword %.*s will be ignored.\nYou will have to delete some "
        "shaders or make them use less keywords.\nKeywords used in project now:",
        int(kMaxShaderKeywords), int(name.size()), name.data());
    for (const auto& entry : *s_Keywords)
    {
        message += ' ';
        message += entry.first;
    }
    LogMessageOnce(message.c_str(), kLogModeScriptingError);
    // Not number 127: that would share another keyword's bit.
    return -1;
}
}

void CreateShaderKeywordRegistry()
{
    std::lock_guard<std::recursive_mutex> lock(s_KeywordLock);
    if (s_Keywords != nullptr)
        return;
    s_Keywords = VELMO_NEW(KeywordMap, kMemShader)();
    s_Index.Clear();
    for (const char* name : kBuiltinKeywords)
        GetOrCreateLocked(name);
    s_Index.ready.store(true, std::memory_order_release);
}

void DestroyShaderKeywordRegistry()
{
    std::lock_guard<std::recursive_mutex> lock(s_KeywordLock);
    if (s_Keywords == nullptr)
        return;
    s_Index.ready.store(false, std::memory_order_relaxed);
    for (auto& entry : *s_Keywords)
        VELMO_FREE(kMemShader, const_cast<char*>(entry.first));
    VELMO_DELETE(s_Keywords, kMemShader);
    s_Keywords = nullptr;
    s_Index.Clear();
}

int GetOrCreateShaderKeyword(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(s_KeywordLock);
    if (s_Keywords == nullptr)
        CreateShaderKeywordRegistry();
    return GetOrCreateLocked(name);
}

void GetOrCreateShaderKeywords(const std::string_view* names, size_t count, int* numbers)
{
    // Mostly every name is registered already: then no lock is taken.
    size_t known = 0;
    if (s_Index.ready.load(std::memory_order_acquire))
    {
        for (uint32_t slot; known < count; ++known)
        {
            numbers[known] = FindKeyword(names[known].substr(0, names[known].find('\0')), slot);
            if (numbers[known] < 0)
                break;
        }
    }
    if (known == count)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_KeywordLock);
    if (s_Keywords == nullptr)
        CreateShaderKeywordRegistry();
    for (size_t i = known; i < count; ++i)
    {
        // A name ends at its first NUL, as a C string would.
        const std::string_view name = names[i].substr(0, names[i].find('\0'));
        numbers[i] = GetOrCreateLocked(name);
    }
}

const char* GetShaderKeywordName(int keyword)
{
    std::lock_guard<std::recursive_mutex> lock(s_KeywordLock);
    if (s_Keywords == nullptr)
        CreateShaderKeywordRegistry();
    for (const auto& entry : *s_Keywords)
    {
        if (entry.second == keyword)
            return entry.first;
    }
    return "";
}

void ParseShaderKeywordList(const char* text, ShaderKeywordSet& set)
{
    set.Reset();
    core_string piece;
    const char* p = text;
    while (*p != '\0')
    {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        if (p == start)
            continue;
        piece.assign(start, size_t(p - start));
        const int keyword = GetOrCreateShaderKeyword(piece.c_str());
        if (keyword >= 0)
            set.Enable(keyword);
    }
}

void GetShaderKeywordNames(const ShaderKeywordSet& set, dynamic_array<core_string>& names)
{
    names.clear();
    names.reserve(size_t(CountShaderKeywords(set)));
    for (int k = 0; k < kMaxShaderKeywords; ++k)
    {
        if (set.IsEnabled(k))
            names.emplace_back(GetShaderKeywordName(k));
    }
    std::sort(names.begin(), names.end());
}

void ShaderKeywordSetToString(const ShaderKeywordSet& set, core_string& text)
{
    dynamic_array<core_string> names;
    GetShaderKeywordNames(set, names);
    size_t total = 0;
    for (const core_string& name : names)
        total += name.size() + 1;
    text.clear();
    text.reserve(total);
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i != 0)
            text += ' ';
        text += names[i];
    }
}

int CountShaderKeywords(const ShaderKeywordSet& set)
{
    return std::popcount(set.words[0]) + std::popcount(set.words[1]);
}
