/*
 * Finds shaders by name and translates names that shaders had formerly. The table from shader to
 * name is what gets stored; the index from name to instance ID is derived from it and rebuilt
 * after each read or added entry. FindShader tries the name as given, then its current form.
 * FindReferencedShaderAsset answers for names used inside another shader's source: a baked shader
 * searches only its own dependency list, while any other asks the mapper and records what it
 * found.
 */
#include "Runtime/Shaders/Asset/ScriptMapper.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ScriptMapper)

namespace
{
// Names older content uses; shaders moved under "Legacy Shaders/" keep their
// former name as the tail of the new one.
const char* const kMovedToLegacy[] = {
    "Diffuse", "Bumped Specular", "Bumped Diffuse", "VertexLit", "Parallax Specular", "Parallax Diffuse", "Specular",
    "Diffuse Detail", "Decal", "Reflective/Bumped Diffuse", "Reflective/VertexLit", "Reflective/Parallax Specular",
    "Reflective/Parallax Diffuse", "Reflective/Specular", "Reflective/Diffuse", "Reflective/Bumped VertexLit",
    "Reflective/Bumped Specular", "Reflective/Bumped Unlit", "Self-Illumin/Bumped Diffuse",
    "Self-Illumin/Parallax Specular", "Self-Illumin/Parallax Diffuse", "Self-Illumin/Specular", "Self-Illumin/Diffuse",
    "Self-Illumin/Bumped Specular", "Self-Illumin/VertexLit", "Transparent/Bumped Diffuse", "Transparent/VertexLit",
    "Transparent/Parallax Specular", "Transparent/Parallax Diffuse", "Transparent/Specular", "Transparent/Diffuse",
    "Transparent/Bumped Specular", "Transparent/Cutout/VertexLit", "Transparent/Cutout/Soft Edge Unlit",
    "Transparent/Cutout/Specular", "Transparent/Cutout/Diffuse", "Transparent/Cutout/Bumped Specular",
    "Transparent/Cutout/Bumped Diffuse", "Lightmapped/VertexLit", "Lightmapped/Diffuse", "Lightmapped/Specular",
    "Lightmapped/Bumped Diffuse", "Lightmapped/Bumped Specular", "Diffuse Fast",
};

// Former and current name, for shaders whose new name is not simply the old one behind the prefix.
// Names are compared exactly, so a leading space counts: " Diffuse" is found here, "Diffuse" in
// the table above.
const char* const kRenamed[][2] = {
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"},
    {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"},
    {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"},
    {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};

// The texts of the moved rows, "Legacy Shaders/" + former name, made once.
const core_string* LegacyNames()
{
    // Built on the first call and kept for the rest of the run, so the character pointers that
    // LookupLegacyShaderName hands out stay valid. Entry i belongs to entry i of kMovedToLegacy.
    static const core_string* const names = [] {
        const size_t count = sizeof(kMovedToLegacy) / sizeof(kMovedToLegacy[0]);
        core_string* made = new core_string[count];
        for (size_t i = 0; i < count; ++i)
            made[i] = core_string("Legacy Shaders/") + kMovedToLegacy[i];
        return made;
    }();
    return names;
}

// A shader counts as internal only when all of these bits are set; one with just some of them is
// treated as an ordinary shader.
constexpr int kHideFlagsInternal = 61;

// Keeps the shader runtime's current-shader name across parses of other shaders.
class CurrentShaderNameScope
{
public:
    CurrentShaderNameScope()
    {
        // The text is copied, because a parse within the scope sets another current name. Null is
        // saved, and later restored, as an empty name.
        const char* name = GetCurrentShaderName();
        m_Saved = name != nullptr ? name : "";
    }
    ~CurrentShaderNameScope() { SetCurrentShaderName(m_Saved.c_str()); }
    // A copy would put the name back a second time, at the end of its own life.
    CurrentShaderNameScope(const CurrentShaderNameScope&) = delete;
    CurrentShaderNameScope& operator=(const CurrentShaderNameScope&) = delete;

private:
    core_string m_Saved;
};

// Shader::ParseSource takes the declared name from the current name once its parse is done.
// Parsing a dependency in the middle of that would otherwise leave the dependency's name there.
void EnsureParsedKeepingName(Shader& shader)
{
    CurrentShaderNameScope scope;
    shader.EnsureParsed();
}
}

template<class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ObjectToName);
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Decided on the flag as it is before this read reaches it.
    const bool withShaders = (transfer.GetFlags() & kSkipShaderTableUnlessPreloadOption) == 0 || m_PreloadShaders;
    if (withShaders)
    {
        transfer.Transfer(m_Shaders, "m_Shaders");
        if constexpr (TransferFunction::IsReading())
            RebuildNameIndex();
    }
    // The flag follows the table in the stream, so a reader reaches it only after the table has
    // been read or skipped.
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

void ScriptMapper::RebuildNameIndex()
{
    m_Shaders.m_NameIndex.clear();
    // Inserted in the table's order, by rising instance ID, and a multimap keeps that order among
    // equal names. IDs instead of pointers let an entry whose shader is gone resolve to null.
    for (const auto& entry : m_Shaders.m_ObjectToName)
        m_Shaders.m_NameIndex.insert(std::make_pair(entry.second, entry.first.GetInstanceID()));
}

void ScriptMapper::AddShader(Shader* shader, const char* name)
{
    m_Shaders.m_ObjectToName[PPtr<Shader>(shader)] = name;
    // Rebuilding everything also removes the entry under a renamed shader's former name, which
    // inserting the new one alone would leave behind.
    RebuildNameIndex();
}

// With three shaders of one name, internal 10, ordinary 20 and internal 30, the first is taken,
// the second replaces it and the third does not, so 20 is returned. Among several ordinary ones
// the last wins; an internal one is returned only if no ordinary one exists.
Shader* ScriptMapper::FindShaderByExactName(const char* name) const
{
    Shader* candidate = nullptr;
    auto range = m_Shaders.m_NameIndex.equal_range(core_string(name));
    for (auto it = range.first; it != range.second; ++it)
    {
        Shader* shader = ObjectCast<Shader>(DereferenceInstanceID(it->second));
        if (shader == nullptr)
            continue;
        // Internal shaders give way to a later one of the same name.
        if (candidate == nullptr || (shader->GetHideFlags() & kHideFlagsInternal) != kHideFlagsInternal)
            candidate = shader;
    }
    return candidate;
}

Shader* ScriptMapper::FindShader(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (Shader* shader = FindShaderByExactName(name))
        return shader;
    // Translated only after the exact name has failed, so a shader that really bears a former name
    // is still found under it. "Diffuse" is then looked for as "Legacy Shaders/Diffuse".
    const char* current = LookupLegacyShaderName(name);
    return current != nullptr ? FindShaderByExactName(current) : nullptr;
}

ScriptMapper* GetScriptMapper()
{
    return ObjectCast<ScriptMapper>(GetManagerFromContext(kScriptMapperSlot));
}

const char* LookupLegacyShaderName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // "Alpha/Glossy" is not among the moved names and comes out of the second table as "Legacy
    // Shaders/Transparent/Specular". No current name is itself a former one, so a single lookup is
    // enough, and a name that is already current gives null.
    const size_t movedCount = sizeof(kMovedToLegacy) / sizeof(kMovedToLegacy[0]);
    for (size_t i = 0; i < movedCount; ++i)
    {
        if (std::strcmp(kMovedToLegacy[i], name) == 0)
            return LegacyNames()[i].c_str();
    }
    for (const auto& row : kRenamed)
    {
        if (std::strcmp(row[0], name) == 0)
            return row[1];
    }
    return nullptr;
}

Shader* FindReferencedShaderAsset(const char* name, dynamic_array<int32_t>& dependencies, bool baked)
{
    // Covers the lookups as well as the parses, so the caller's current shader name stands again
    // on return.
    CurrentShaderNameScope scope;
    Shader* found = nullptr;
    if (baked)
    {
        const char* current = LookupLegacyShaderName(name);
        for (size_t i = 0; i < dependencies.size() && found == nullptr; ++i)
        {
            Shader* shader = ObjectCast<Shader>(DereferenceInstanceID(dependencies[i]));
            if (shader == nullptr)
                continue;
            // The declared name is filled in by parsing, so the dependency has to be parsed before
            // it can be compared. Testing the translated name too lets a source that says
            // "Diffuse" match a dependency declared as "Legacy Shaders/Diffuse".
            EnsureParsedKeepingName(*shader);
            const core_string& declared = shader->GetDeclaredName();
            if (declared == name || (current != nullptr && declared == current))
                found = shader;
        }
    }
    else if (ScriptMapper* mapper = GetScriptMapper())
        found = mapper->FindShader(name);

    if (found != nullptr)
    {
        EnsureParsedKeepingName(*found);
        const int32_t id = found->GetInstanceID();
        // A baked list is only searched. Otherwise the ID is added once, however often the source
        // names the same shader.
        if (!baked && std::find(dependencies.begin(), dependencies.end(), id) == dependencies.end())
            dependencies.push_back(id);
    }
    return found;
}

void RegisterScriptMapperClassCallbacks()
{
    RegisterClassCallbacks(ScriptMapper::kClassID, &RegisterObjectClass<ScriptMapper>, nullptr, nullptr, nullptr);
}
