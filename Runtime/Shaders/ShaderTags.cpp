/*
 * Interns tag texts as integer IDs and turns render queue and light mode texts into numbers. The
 * tag map is created on first use and guarded by a mutex. An ID is the map's size when its text
 * was added, so InitShaderTags must meet an empty map for the fixed IDs to hold. The queue and
 * light mode parsers read constant tables and take no lock.
 */
#include "Runtime/Shaders/ShaderTags.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <mutex>
#include <string>

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
// Folds ASCII letters alone, whatever the locale; a text that is a prefix of another sorts first.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i)
        {
            const int ca = ToUpper(a[i]);
            const int cb = ToUpper(b[i]);
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
    static int ToUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : static_cast<unsigned char>(c); }
};

typedef std::map<std::string, ShaderTagID, CaseInsensitiveLess> TagMap;

// Tags are interned by the loading thread (material tags) as well.
std::mutex s_TagLock;
TagMap* s_Tags = nullptr;

// The order must match the kShaderTag enum, since a text's position becomes its ID.
const char* const kFixedTags[kShaderTagFixedCount] = {
    "LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM", "VertexLMRGBM",
    "true", "QUEUE", "REQUIREOPTIONS", "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT",
};

// The caller must hold s_TagLock, which is not recursive. The first spelling is kept: "LightMode"
// finds "LIGHTMODE" and returns 0.
ShaderTagID GetTagLocked(const char* text)
{
    if (s_Tags == nullptr)
        s_Tags = VELMO_NEW(TagMap, kMemShader)();
    auto it = s_Tags->find(text);
    if (it != s_Tags->end())
        return it->second;
    const ShaderTagID id = ShaderTagID(s_Tags->size());
    s_Tags->emplace(text, id);
    return id;
}

struct RenderQueueName
{
    const char* name;
    int queue;
};
const RenderQueueName kRenderQueues[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};
}

const char* const kShaderLightModeNames[kLightModeCount] = {
    "ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD",
    "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META",
};
// Indexed like the names above: FORWARDBASE is mode 4, whose path 2 is "Forward".
const int kShaderLightModeRenderPath[kLightModeCount] = {-1, 0, 1, 1, 2, 2, 3, 3, -1, -1, 4, -1};
const char* const kShaderRenderPathNames[kRenderPathCount] = {"Vertex", "VertexLM", "Forward", "Prepass", "Deferred"};

void InitShaderTags()
{
    std::lock_guard<std::mutex> lock(s_TagLock);
    for (const char* tag : kFixedTags)
        GetTagLocked(tag);
}

void CleanupShaderTags()
{
    std::lock_guard<std::mutex> lock(s_TagLock);
    if (s_Tags != nullptr)
        VELMO_DELETE(s_Tags, kMemShader);
    // Numbering restarts at 0 with the next text, so IDs handed out earlier no longer apply.
    s_Tags = nullptr;
}

ShaderTagID GetShaderTagID(const char* text)
{
    std::lock_guard<std::mutex> lock(s_TagLock);
    return GetTagLocked(text);
}

// The map is ordered by text, so finding an ID takes a full scan. The result is a copy and
// outlives the lock.
core_string GetShaderTagName(ShaderTagID id)
{
    std::lock_guard<std::mutex> lock(s_TagLock);
    if (s_Tags != nullptr)
    {
        for (const auto& entry : *s_Tags)
        {
            if (entry.second == id)
                return core_string(entry.first.c_str());
        }
    }
    return core_string("<unknown tag>");
}

// "Geometry" gives 2000 and "Geometry+5" gives 2005, while "Geometryx" fails because no number
// follows the name.
bool ParseRenderQueue(const char* text, int& queue)
{
    std::string upper(text);
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    for (const RenderQueueName& row : kRenderQueues)
    {
        const size_t nameLength = std::strlen(row.name);
        if (upper.size() < nameLength || upper.compare(0, nameLength, row.name) != 0)
            continue;
        if (upper.size() == nameLength)
        {
            queue = row.queue;
            return true;
        }
        const char* rest = upper.c_str() + nameLength;
        char* end = nullptr;
        errno = 0;
        // 64-bit arithmetic and a clamp: "Geometry+99999999999" must not wrap.
        const long long offset = std::strtoll(rest, &end, 10);
        if (end == rest)
            continue;
        // strtoll saturates at the long long limits, where adding the queue's base could overflow.
        // Cutting the offset to 2^40 first keeps the sum representable, yet still large enough to
        // reach the int clamp.
        const long long kLimit = 1LL << 40;
        long long sum = (offset > kLimit ? kLimit : offset < -kLimit ? -kLimit : offset) + row.queue;
        if (sum > INT_MAX)
            sum = INT_MAX;
        if (sum < INT_MIN)
            sum = INT_MIN;
        queue = int(sum);
        return true;
    }
    return false;
}

// The result indexes the light mode tables and is not a tag ID: "ShadowCaster" is mode 8 but tag
// 1.
int FindShaderLightMode(const char* text)
{
    for (int mode = 0; mode < kLightModeCount; ++mode)
    {
        if (strcasecmp(text, kShaderLightModeNames[mode]) == 0)
            return mode;
    }
    return -1;
}
