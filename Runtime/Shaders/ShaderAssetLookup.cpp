#include "Runtime/Shaders/ShaderAssetLookup.h"

namespace
{
ShaderAssetHooks s_Hooks = {};
}

void SetShaderAssetHooks(const ShaderAssetHooks* hooks)
{
    s_Hooks = hooks != nullptr ? *hooks : ShaderAssetHooks{};
}

Shader* FindReferencedShader(const char* name, dynamic_array<int32_t>& dependencies, bool baked)
{
    return s_Hooks.findReferencedShader != nullptr ? s_Hooks.findReferencedShader(name, dependencies, baked) : nullptr;
}

Shader* GetErrorShader()
{
    return s_Hooks.getErrorShader != nullptr ? s_Hooks.getErrorShader() : nullptr;
}

void QueueShaderForErrorFallback(Shader* shader)
{
    if (s_Hooks.queueShaderForErrorFallback != nullptr)
        s_Hooks.queueShaderForErrorFallback(shader);
}

void QueueShaderForSubShaderCheck(Shader* shader)
{
    if (s_Hooks.queueShaderForSubShaderCheck != nullptr)
        s_Hooks.queueShaderForSubShaderCheck(shader);
}

Prismal::RuntimeShader* GetShaderRuntimeShader(Shader* shader)
{
    return shader != nullptr && s_Hooks.getRuntimeShader != nullptr ? s_Hooks.getRuntimeShader(shader) : nullptr;
}
