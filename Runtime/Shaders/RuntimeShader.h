#pragma once
// The run-time form of a shader: an ordered list of subshaders, each an
// ordered list of counted passes (shared between subshaders through UsePass
// and fallbacks). Settles the active subshader, the subshader of each render
// path, the queue and flags; resolves fallbacks and dependencies and removes
// what the device cannot run.
#include <cstdint>
#include <map>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/ShaderTags.h"

class Shader;
class ShaderPropertySheet;

namespace Prismal
{
class ShaderErrors;

typedef std::map<ShaderTagID, ShaderTagID> ShaderTagMap;

// The value of a tag, or -1.
ShaderTagID FindShaderTag(const ShaderTagMap& tags, ShaderTagID tag);

class Pass
{
public:
    enum Type
    {
        kPassNormal = 0,
        kPassGrab = 2,
    };

    // Count 1: the creator's reference. Made with VELMO_NEW under kMemShader
    // and ended by Release, never deleted directly.
    explicit Pass(int type = kPassNormal);
    ~Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void AddRef() { ++m_RefCount; }
    // The last reference destroys and frees the pass.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    // Light mode from the "LIGHTMODE" tag, soft vegetation from
    // "REQUIREOPTIONS".
    void ParseLightMode();
    bool IsSupported() const;

    // Normal pass: PassState::Apply; grab pass: the grab; null returned for
    // both but a normal pass with a vertex variant.
    const ProgramVertexInputs* ApplyPass(int32_t key, const ShaderPropertySheet* material, ShaderPassContext& context,
                                         Shader* shaderAsset);

    PassState& GetState() { return m_State; }
    const PassState& GetState() const { return m_State; }
    int GetType() const { return m_Type; }
    int GetLightMode() const { return m_State.lightMode; }
    const core_string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    void SetTag(ShaderTagID tag, ShaderTagID value) { m_Tags[tag] = value; }
    bool RequiresSoftVegetation() const { return m_RequiresSoftVegetation; }
    FastPropertyName GetGrabTextureName() const { return m_GrabTextureName; }
    void SetGrabTextureName(FastPropertyName name) { m_GrabTextureName = name; }
    UsedPropertyNames& GetUsedPropertyNames() { return m_UsedNames; }
    const UsedPropertyNames& GetUsedPropertyNames() const { return m_UsedNames; }

private:
    PassState m_State;
    core_string m_Name;
    int32_t m_Type;
    int32_t m_RefCount = 1;
    bool m_RequiresSoftVegetation = false;
    ShaderTagMap m_Tags;
    FastPropertyName m_GrabTextureName;
    UsedPropertyNames m_UsedNames;
};

// Made with VELMO_NEW under kMemShader; the run-time shader owns it.
class SubShader
{
public:
    SubShader() = default;
    ~SubShader();
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;

    // Takes over the caller's reference.
    void AddPass(Pass* pass);
    int GetPassCount() const { return m_PassCount; }
    Pass* GetPass(int index) const { return m_Passes[size_t(index)]; }

    void PostLoad();
    // Removes unsupported passes; false when the subshader cannot stay.
    bool IsSupported();
    int FindShadowCasterPass() const;
    // Appends (with a reference each) the passes named exactly name.
    void CollectPassesByName(const char* name, dynamic_array<Pass*>& out) const;
    // Passes (shared), tags, LOD, shadow fields; the rest as PostLoad left
    // nothing.
    void CopyFrom(const SubShader& other);

    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    void SetTag(ShaderTagID tag, ShaderTagID value) { m_Tags[tag] = value; }
    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    uint32_t GetRenderPathMask() const { return m_RenderPathMask; }
    bool HasForwardAddPass() const { return m_HasForwardAddPass; }
    bool ForwardAddSupportsShadows() const { return m_ForwardAddShadows; }
    bool ServesLitPaths() const { return m_ServesLitPaths; }
    bool CastsShadows() const { return m_CastsShadows; }
    int GetShadowCasterPass() const { return m_ShadowCasterPass; }
    void SetShadowCasterPass(int index) { m_ShadowCasterPass = index; }
    int GetQueue() const { return m_Queue; }

private:
    void RemovePassAt(size_t index);

    dynamic_array<Pass*> m_Passes;
    int32_t m_PassCount = 0;
    ShaderTagMap m_Tags;
    int32_t m_LOD = 0;
    uint32_t m_RenderPathMask = 0;
    bool m_HasForwardAddPass = false;
    bool m_ForwardAddShadows = false;
    bool m_ServesLitPaths = false;
    bool m_CastsShadows = true;
    int32_t m_ShadowCasterPass = -1;
    int32_t m_Queue = -1;
};

enum ShaderBatchingMode
{
    kShaderBatchingAllowed = 0,
    kShaderBatchingDisabled = 1,
    kShaderBatchingDisabledForLODFading = 2,
};

// Made with VELMO_NEW under kMemShader. Its default sheet, subshaders and
// their passes are released with it.
class RuntimeShader
{
public:
    typedef std::pair<core_string, core_string> Dependency; // (dependency name, shader name)

    RuntimeShader();
    ~RuntimeShader();
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    // Takes ownership.
    void AddSubShader(SubShader* subShader);
    int GetSubShaderCount() const { return int(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[size_t(index)]; }
    int GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
    SubShader& GetActiveSubShader() const { return *m_SubShaders[size_t(m_ActiveSubShader)]; }
    // -1 when no subshader serves the path.
    int GetRenderPathSubShader(int path) const { return m_RenderPathSubShader[path]; }

    void PostLoad();
    void ResolveFallback(dynamic_array<int32_t>& dependencies, bool searchDependencies);
    void ResolveDependencies(dynamic_array<int32_t>& dependencies, bool searchDependencies, ShaderErrors& errors);
    void RemoveUnsupportedSubShaders();
    ShaderTagID GetTag(ShaderTagID tag, bool activeOnly) const;
    int GetSubShaderQueue(int index) const;
    void EnsureDeviceStates(int32_t key, const ShaderPropertySheet* a, const ShaderPropertySheet* b);

    int GetQueue() const { return m_Queue; }
    void SetMaximumLOD(int lod) { m_MaximumLOD = lod; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    int GetBatchingMode() const { return m_BatchingMode; }
    bool ServesLitPaths() const { return m_ServesLitPaths; }
    dynamic_array<FastPropertyName>& GetStatePropertyNames() { return m_StatePropertyNames; }
    // Takes a reference to the sheet (made under kMemShader; null allowed).
    void SetDefaultProperties(ShaderPropertySheet* sheet);
    ShaderPropertySheet* GetDefaultProperties() const { return m_DefaultProperties; }
    const core_string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name; }
    const core_string& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const char* name) { m_FallbackName = name; }
    dynamic_array<Dependency>& GetDependencies() { return m_Dependencies; }
    void AddDependency(const char* dependencyName, const char* shaderName)
    {
        m_Dependencies.push_back(Dependency(dependencyName, shaderName));
    }

private:
    dynamic_array<SubShader*> m_SubShaders;
    int32_t m_RenderPathSubShader[kRenderPathCount];
    int32_t m_ActiveSubShader = 0;
    int32_t m_Queue = 2000;
    int32_t m_MaximumLOD = -1;
    bool m_IgnoreProjector = false;
    int32_t m_BatchingMode = kShaderBatchingAllowed;
    bool m_ServesLitPaths = false;
    dynamic_array<FastPropertyName> m_StatePropertyNames;
    ShaderPropertySheet* m_DefaultProperties = nullptr;
    core_string m_Name;
    core_string m_FallbackName;
    dynamic_array<Dependency> m_Dependencies;
};
}
