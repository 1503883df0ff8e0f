#include "Runtime/Shaders/FastPropertyName.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Hashes.h"

#include "Runtime/Shaders/BuiltinParamNames.inc"

static_assert(sizeof(kBuiltinVectorNames) / sizeof(kBuiltinVectorNames[0]) == kBuiltinVectorCount, "vector table");
static_assert(sizeof(kBuiltinMatrixNames) / sizeof(kBuiltinMatrixNames[0]) == kBuiltinMatrixCount, "matrix table");
static_assert(sizeof(kBuiltinTexEnvNames) / sizeof(kBuiltinTexEnvNames[0]) == kBuiltinTexEnvCount, "texenv table");

namespace
{
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// One built-in table with its aliases, looked up by exact text.
class BuiltinTable
{
public:
    BuiltinTable(const char* const* names, int count, const BuiltinParamAlias* aliases, int aliasCount)
        : m_Names(names), m_Count(count)
    {
        for (int i = 0; i < count; ++i)
            m_Lookup.emplace(names[i], i);
        for (int i = 0; i < aliasCount; ++i)
            m_Lookup.emplace(aliases[i].name, aliases[i].index);
    }
    bool Find(const char* text, int& index) const
    {
        auto it = m_Lookup.find(std::string_view(text));
        if (it == m_Lookup.end())
            return false;
        index = it->second;
        return true;
    }
    const char* Name(int index) const { return index >= 0 && index < m_Count ? m_Names[index] : "<noninit>"; }

private:
    const char* const* m_Names;
    int m_Count;
    std::unordered_map<std::string_view, int> m_Lookup;
};

const BuiltinTable& VectorTable()
{
    static const BuiltinTable table(kBuiltinVectorNames, kBuiltinVectorCount, kBuiltinVectorAliases,
                                    int(sizeof(kBuiltinVectorAliases) / sizeof(kBuiltinVectorAliases[0])));
    return table;
}
const BuiltinTable& MatrixTable()
{
    static const BuiltinTable table(kBuiltinMatrixNames, kBuiltinMatrixCount, kBuiltinMatrixAliases,
                                    int(sizeof(kBuiltinMatrixAliases) / sizeof(kBuiltinMatrixAliases[0])));
    return table;
}
const BuiltinTable& TexEnvTable()
{
    static const BuiltinTable table(kBuiltinTexEnvNames, kBuiltinTexEnvCount, nullptr, 0);
    return table;
}
const BuiltinTable& PerObjectMatrixTable()
{
    static const BuiltinTable table(kBuiltinPerObjectMatrixNames, kBuiltinPerObjectMatrixCount, nullptr, 0);
    return table;
}

// The name registry. The ordered map gives the name order hash lookups walk;
// the hashed index answers lookups. Both point at the registry's own copies.
struct NameRegistry
{
    std::map<const char*, int32_t, CStringLess> byName;
    std::unordered_map<std::string_view, int32_t> index;
    std::vector<const char*> names; // interned index -> text
};

struct PendingRequest
{
    FastPropertyName* destination;
    const char* text;
};

// The loading thread interns material property names while the main thread
// does too: every registry access holds the lock.
std::mutex s_Lock;
NameRegistry* s_Registry = nullptr;
int32_t s_NextIndex = 0; // never reset, so values stay unique for the run
PendingRequest s_Pending[kFastPropertyNamePendingCapacity];
int s_PendingCount = 0; // of kFastPropertyNamePendingCapacity

int32_t InternLocked(const char* text)
{
    auto found = s_Registry->index.find(std::string_view(text));
    if (found != s_Registry->index.end())
        return found->second;

    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(VELMO_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length + 1);

    int index = 0;
    int32_t value;
    if (VectorTable().Find(text, index))
        value = int32_t(kFastPropertyNameVectorTag | uint32_t(index));
    else if (MatrixTable().Find(text, index))
        value = int32_t(kFastPropertyNameMatrixTag | uint32_t(index));
    else if (TexEnvTable().Find(text, index))
        value = int32_t(kFastPropertyNameTexEnvTag | uint32_t(index));
    else
    {
        value = s_NextIndex++;
        if (size_t(value) >= s_Registry->names.size())
            s_Registry->names.resize(size_t(value) + 1, nullptr);
        s_Registry->names[size_t(value)] = copy;
    }
    s_Registry->byName.emplace(copy, value);
    s_Registry->index.emplace(std::string_view(copy, length), value);
    return value;
}

void InitRegistry(void*)
{
    InitializeFastPropertyNameRegistry();
}

void CleanupRegistry(void*)
{
    CleanupFastPropertyNameRegistry();
}

const int s_Registered = (RegisterStaticInitCleanup(&InitRegistry, &CleanupRegistry, 0), 0);
}

void InitializeFastPropertyNameRegistry()
{
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        if (s_Registry != nullptr)
            return;
        VectorTable();
        MatrixTable();
        TexEnvTable();
        PerObjectMatrixTable();
        s_Registry = VELMO_NEW(NameRegistry, kMemShader)();
    }
    // The queue is replayed in order and kept.
    for (int i = 0; i < s_PendingCount; ++i)
        s_Pending[i].destination->SetFromString(s_Pending[i].text);
}

void CleanupFastPropertyNameRegistry()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return;
    for (auto& entry : s_Registry->byName)
        VELMO_FREE(kMemShader, const_cast<char*>(entry.first));
    VELMO_DELETE(s_Registry, kMemShader);
    s_Registry = nullptr;
}

bool IsFastPropertyNameRegistryCreated()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    return s_Registry != nullptr;
}

void FastPropertyName::SetFromString(const char* text)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
    {
        if (s_PendingCount >= int(kFastPropertyNamePendingCapacity))
        {
            FatalErrorString("Too many shader property names requested before the name registry exists");
            return;
        }
        s_Pending[s_PendingCount++] = {this, text};
        return;
    }
    index = InternLocked(text);
}

int32_t FastPropertyName::IndexOf(const char* text)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return -1;
    return InternLocked(text);
}

const char* FastPropertyName::GetName(int32_t value)
{
    if (value == -1)
        return "<noninit>";
    const uint32_t tag = uint32_t(value) & kFastPropertyNameTagMask;
    const int index = int(uint32_t(value) & kFastPropertyNameIndexMask);
    if (tag == kFastPropertyNameMatrixTag)
        return MatrixTable().Name(index);
    if (tag == kFastPropertyNameTexEnvTag)
        return TexEnvTable().Name(index);
    if (tag == kFastPropertyNameVectorTag)
        return VectorTable().Name(index);
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr || size_t(index) >= s_Registry->names.size() || s_Registry->names[size_t(index)] == nullptr)
        return "<noninit>";
    return s_Registry->names[size_t(index)];
}

uint32_t ComputePropertyNameHash(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text))) & 0x0FFFFFFFu;
}

void FindPropertyByNameHash(uint32_t hash, int32_t& destination)
{
    destination = -1;
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return;
    for (const auto& entry : s_Registry->byName)
    {
        if (ComputePropertyNameHash(entry.first) == hash)
            destination = entry.second;
    }
}

bool FindBuiltinVectorParam(const char* text, int& index) { return VectorTable().Find(text, index); }
bool FindBuiltinMatrixParam(const char* text, int& index) { return MatrixTable().Find(text, index); }
bool FindBuiltinTexEnvParam(const char* text, int& index) { return TexEnvTable().Find(text, index); }
bool FindBuiltinPerObjectMatrixParam(const char* text, int& index) { return PerObjectMatrixTable().Find(text, index); }
const char* GetBuiltinVectorParamName(int index) { return VectorTable().Name(index); }
const char* GetBuiltinMatrixParamName(int index) { return MatrixTable().Name(index); }
const char* GetBuiltinTexEnvParamName(int index) { return TexEnvTable().Name(index); }
const char* GetBuiltinPerObjectMatrixParamName(int index) { return PerObjectMatrixTable().Name(index); }
