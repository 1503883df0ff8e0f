#pragma once
// What the run-time shader asks of the shader asset above it: shader lookup
// by name, the error shader, the queues of shaders to re-check, and the
// run-time form of an asset. The asset code installs the hooks; without them
// lookups find nothing and queueing does nothing.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"

class Shader;

namespace Prismal
{
class RuntimeShader;
}

struct ShaderAssetHooks
{
    Shader* (*findReferencedShader)(const char* name, dynamic_array<int32_t>& dependencies, bool baked);
    Shader* (*getErrorShader)();
    void (*queueShaderForErrorFallback)(Shader* shader);
    void (*queueShaderForSubShaderCheck)(Shader* shader);
    Prismal::RuntimeShader* (*getRuntimeShader)(Shader* shader);
};

VELMO_SERVICE_RECORD(ShaderAssetHooks,
                     VELMO_SLOT(ShaderAssetHooks, findReferencedShader, kSlotEngine),
                     VELMO_SLOT(ShaderAssetHooks, getErrorShader, kSlotEngine),
                     VELMO_SLOT(ShaderAssetHooks, queueShaderForErrorFallback, kSlotEngine),
                     VELMO_SLOT(ShaderAssetHooks, queueShaderForSubShaderCheck, kSlotEngine),
                     VELMO_SLOT(ShaderAssetHooks, getRuntimeShader, kSlotEngine));

// Null restores the empty hooks.
void SetShaderAssetHooks(const ShaderAssetHooks* hooks);
const ShaderAssetHooks& GetShaderAssetHooks();

// A shader named inside another shader's source: among the dependencies
// when baked, else through the script mapper (the found one is appended).
Shader* FindReferencedShader(const char* name, dynamic_array<int32_t>& dependencies, bool baked);
Shader* GetErrorShader();
void QueueShaderForErrorFallback(Shader* shader);
void QueueShaderForSubShaderCheck(Shader* shader);
// Null for a null shader or one without a run-time form.
Prismal::RuntimeShader* GetShaderRuntimeShader(Shader* shader);

// Names of the shaders whose source is being parsed and converted, innermost
// last. Lookups by name treat them as not found, so that two shaders naming
// each other (use pass, fallback, dependency) do not parse each other
// without end.
void PushShaderUnderParse(const char* name);
void PopShaderUnderParse();
bool IsShaderUnderParse(const char* name);
