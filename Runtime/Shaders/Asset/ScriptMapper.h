#pragma once
// The global manager that finds shaders by name (class 94, context slot 4):
// a table from shader to name, with a name index built from it, and the
// translation of former shader names to current ones.
#include <cstdint>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTypes.h"

class Shader;

// Transfer option: managers are read for preloading only; the shader table
// is skipped unless shaders are preloaded.
enum : TransferOptions
{
    kSkipShaderTableUnlessPreloadOption = 1u << 25,
};

struct ShaderReferenceLess
{
    bool operator()(const PPtr<Shader>& a, const PPtr<Shader>& b) const { return a.GetInstanceID() < b.GetInstanceID(); }
};

struct NameToObjectMap
{
    typedef std::map<PPtr<Shader>, core_string, ShaderReferenceLess, stl_allocator<std::pair<const PPtr<Shader>, core_string>, kMemManager>> ObjectToName;
    typedef std::multimap<core_string, int32_t, std::less<core_string>, stl_allocator<std::pair<const core_string, int32_t>, kMemManager>> NameIndex;

    ObjectToName m_ObjectToName;
    NameIndex m_NameIndex;

    DECLARE_SERIALIZE(NameToObjectMap)
};

class ScriptMapper : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(ScriptMapper, GlobalGameManager, kClassScriptMapper, false);

    explicit ScriptMapper(MemoryLabel label) : GlobalGameManager(label) {}

    Shader* FindShader(const char* name) const;
    // Adds (or renames) one entry and rebuilds the index; for code that makes
    // the table itself (builders, tests).
    void AddShader(Shader* shader, const char* name);
    void RebuildNameIndex();
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool preload) { m_PreloadShaders = preload; }
    const NameToObjectMap::ObjectToName& GetShaderNames() const { return m_Shaders.m_ObjectToName; }

private:
    Shader* FindShaderByExactName(const char* name) const;

    bool m_PreloadShaders = false;
    NameToObjectMap m_Shaders;
};

ScriptMapper* GetScriptMapper();
// The current name of a former shader name, or null.
const char* LookupLegacyShaderName(const char* name);
// A shader named inside another shader's source (see ShaderAssetLookup.h).
Shader* FindReferencedShaderAsset(const char* name, dynamic_array<int32_t>& dependencies, bool baked);

void RegisterScriptMapperClassCallbacks();
