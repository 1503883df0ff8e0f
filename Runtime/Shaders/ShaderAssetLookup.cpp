/*
 * Forwards each request to an installed function pointer, or gives null or does nothing when that
 * pointer is not set. It also keeps a stack of shader names, which FindReferencedShader checks
 * before it calls its hook.
 */
#include "Runtime/Shaders/ShaderAssetLookup.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
ShaderAssetHooks s_Hooks = {};
// Main thread only, like every parse.
dynamic_array<core_string>* s_UnderParse = nullptr;
}

void SetShaderAssetHooks(const ShaderAssetHooks* hooks)
{
    // The table is copied, so the caller's struct need not outlive the call.
    s_Hooks = hooks != nullptr ? *hooks : ShaderAssetHooks{};
}

const ShaderAssetHooks& GetShaderAssetHooks()
{
    return s_Hooks;
}

Shader* FindReferencedShader(const char* name, dynamic_array<int32_t>& dependencies, bool baked)
{
    if (s_Hooks.findReferencedShader == nullptr || IsShaderUnderParse(name))
        return nullptr;
    return s_Hooks.findReferencedShader(name, dependencies, baked);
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

void PushShaderUnderParse(const char* name)
{
    if (s_UnderParse == nullptr)
        s_UnderParse = VELMO_NEW(dynamic_array<core_string>, kMemShader)();
    // A null name is stored as an empty one, so each push still has an entry for its pop to
    // remove.
    s_UnderParse->push_back(core_string(name != nullptr ? name : ""));
}

void PopShaderUnderParse()
{
    if (s_UnderParse == nullptr || s_UnderParse->empty())
        return;
    s_UnderParse->pop_back();
    // The list is freed with its last name and made anew by the next push, so nothing stays
    // allocated between parses.
    if (s_UnderParse->empty())
    {
        VELMO_DELETE(s_UnderParse, kMemShader);
        s_UnderParse = nullptr;
    }
}

bool IsShaderUnderParse(const char* name)
{
    if (s_UnderParse == nullptr || name == nullptr)
        return false;
    // Names are matched exactly, including case.
    for (const core_string& entry : *s_UnderParse)
    {
        if (std::strcmp(entry.c_str(), name) == 0)
            return true;
    }
    return false;
}
