#pragma once
// The shader asset (class 48): the source text, the precompiled variant blob
// while it is being parsed, and the shaders the source names. Parsing builds
// the run-time shader; a shader that cannot be built, or whose subshaders all
// fail later, shares the error shader's run-time shader instead.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

namespace Prismal
{
class Pass;
class RuntimeShader;
}

class Shader : public TextAsset
{
    VELMO_OBJECT_CLASS(Shader, TextAsset, kClassShader, false);

    explicit Shader(MemoryLabel label);
    ~Shader() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void InitializeAfterLoadThreaded() override;
    // Parses the new text at once; true when the result is supported.
    bool UpdateScriptText(const core_string& text) override;
    const core_string& GetDeclaredName() const override { return m_DeclaredName; }

    void EnsureParsed();
    void ParseSource();
    void PostParse();

    bool IsSupported() const;
    Prismal::RuntimeShader* GetRuntimeShader() const { return m_RuntimeShader; }
    int GetActiveSubShaderIndex() const;
    Prismal::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    int GetShadowCasterPassIndex() const { return m_ShadowCasterPassIndex; }
    Prismal::Pass* GetShadowCasterPassForSubShader(int subShader, int& passIndex) const;

    dynamic_array<int32_t>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }
    bool NeedsParse() const { return m_NeedsParse; }
    // The inflated blob (empty once parsed).
    Prismal::SubProgramBlobView GetSubProgramBlob() const;

    // The first pass, over all subshaders, whose light mode names
    // "SHADOWCASTER" in any case; null (index 0) when none.
    static Prismal::Pass* FindShadowCasterPass(const Prismal::RuntimeShader& runtime, int& passIndex);

    // Switches to the default run-time shader (the pending fallback step).
    void SwitchToDefaultRuntimeShader();
    // After subshaders were removed: finds the shadow caster again when there was one.
    void RefreshShadowCasterPass();

private:
    void ClearShadowCaster();
    void InflateBlob(const dynamic_array<uint8_t, kMemTempAlloc>& compressed, uint32_t decompressedSize);

    Prismal::RuntimeShader* m_RuntimeShader = nullptr;
    Prismal::Pass* m_ShadowCasterPass = nullptr;
    int32_t m_ShadowCasterPassIndex = 0;
    core_string m_DeclaredName;
    // A byte left uninitialised on resize: the inflate step writes every byte.
    struct BlobByte
    {
        uint8_t value;
        BlobByte() {}
    };
    dynamic_array<BlobByte> m_SubProgramBlob;
    dynamic_array<int32_t> m_Dependencies;
    bool m_ShaderIsBaked = false;
    bool m_NeedsParse = false;
};

// The run-time shader of the error shader, shared by every unsupported shader;
// null until the error shader loaded.
Prismal::RuntimeShader* GetDefaultRuntimeShader();
// For hosts that make the error shader themselves instead of loading the
// builtin one (tools, tests): it becomes the error shader and its run-time
// shader the default. Null forgets it (the default stays until released).
void InstallErrorShader(Shader* shader);
// The builtin "Internal-Clear.shader", kept after the first success.
Shader* GetClearShader();
void QueueShaderForErrorFallbackAsset(Shader* shader);
void QueueShaderForSubShaderCheckAsset(Shader* shader);
// Re-checks, then switches, the shaders queued since the last call.
void ProcessPendingShaderFallbacks();
// Graphics shutdown: the default run-time shader goes, and the shader
// runtime's globals are reset.
void ReleaseDefaultShader();

// The stored fields of a shader as builders write them: the text-asset
// fields, the compressed blob with its inflated size, the dependencies (as
// stored file references) and the baked flag. Native byte order.
struct StoredShaderFields
{
    core_string name;
    core_string script;
    core_string pathName;
    uint32_t decompressedSize = 0;
    dynamic_array<uint8_t> compressedBlob;
    dynamic_array<int32_t> dependencyFileIDs;
    dynamic_array<int64_t> dependencyPathIDs;
    bool baked = true;
};
void WriteStoredShaderFields(const StoredShaderFields& fields, dynamic_array<uint8_t, kMemSerialization>& out);

// Registers the class (with text assets first) and the shader-asset hooks of
// the shader runtime.
void RegisterShaderAssetClassCallbacks();
void InstallShaderAssetHooks();

// Graphics start: loads the error shader (the default run-time shader) and
// the clear shader, whose passes the target clearing then applies. False
// when the error shader is missing.
bool LoadBuiltinShadersForGraphics();
// Graphics shutdown: the clear passes are taken back and the default run-time
// shader released.
void ReleaseBuiltinShadersForGraphics();
