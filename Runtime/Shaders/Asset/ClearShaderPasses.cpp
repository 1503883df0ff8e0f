/*
 * Connects target clearing with the builtin clear shader. Loading registers one static adapter if
 * the shader has a run-time form of its own, and the adapter looks the shader up again on each
 * call instead of keeping a pointer to it.
 */
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/TargetClearing.h"

namespace
{
// The passes of the builtin clear shader's active subshader as target
// clearing applies them.
class BuiltinClearShaderPasses final : public ClearShaderPasses
{
public:
    int GetActivePassCount() const override
    {
        const Prismal::RuntimeShader* runtime = Runtime();
        // The subshader count is tested before the active subshader is fetched, since a shader can
        // have none left.
        return runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetActiveSubShader().GetPassCount() : 0;
    }

    const ProgramVertexInputs* ApplyPass(int pass, const ShaderPropertySheet* properties) override
    {
        Shader* shader = GetClearShader();
        Prismal::RuntimeShader* runtime = Runtime();
        if (runtime == nullptr || pass < 0 || pass >= GetActivePassCount())
            return nullptr;
        return runtime->GetActiveSubShader().GetPass(pass)->ApplyPass(0, properties, GetShaderPassContext(), shader);
    }

private:
    static Prismal::RuntimeShader* Runtime()
    {
        Shader* shader = GetClearShader();
        if (shader == nullptr || !shader->IsSupported())
            return nullptr;
        return shader->GetRuntimeShader();
    }
};

BuiltinClearShaderPasses s_ClearPasses;
}

bool LoadBuiltinShadersForGraphics()
{
    Shader* error = GetErrorShader();
    if (Shader* clear = GetClearShader())
    {
        clear->EnsureParsed();
        if (clear->IsSupported())
            SetClearShaderPasses(&s_ClearPasses);
    }
    // Only the error shader decides the result; without a usable clear shader the registered
    // passes stay as they were.
    return error != nullptr;
}

void ReleaseBuiltinShadersForGraphics()
{
    // Passes that another implementation has registered are left in place.
    if (GetClearShaderPasses() == &s_ClearPasses)
        SetClearShaderPasses(nullptr);
    ReleaseDefaultShader();
}
