// Reflection probes, halos and flares made and destroyed for the player (the
// render settings' light systems), and the hidden shaders they draw with.
#include <cstring>

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Meshes/Billboard.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/RenderLoops/RenderSettings.h"

// Has no step for flares, though DestroyViewEffects cleans up their manager; the two steps here
// are undone in reverse order.
void CreateViewEffects()
{
    InitializeReflectionProbes();
    InitializeHaloManager();
}

void DestroyViewEffects()
{
    CleanupHaloManager();
    CleanupFlareManager();
    CleanupReflectionProbes();
}

// The billboard parameters are set here and not in CreateViewEffects, so remaking the light
// systems leaves them as they are.
void StartViewEffects()
{
    InitializeBillboardParams();
    CreateViewEffects();
}

namespace
{
struct BuiltinShaderRow
{
    const char* shader;
    const char* file;
};
const BuiltinShaderRow kBuiltinShaderRows[] = {
    {"Hidden/CubeBlend", "Internal-CubeBlend.shader"},     {"Hidden/CubeCopy", "Internal-CubeCopy.shader"},
    {"Hidden/CubeBlur", "Internal-CubeBlur.shader"},       {"Hidden/Internal-Halo", "Internal-Halo.shader"},
    {"Hidden/Internal-Flare", "Internal-Flare.shader"},
};
} // namespace

// Matches the whole name, case included: "Hidden/CubeCopy" loads Internal-CubeCopy.shader, while
// an unlisted name gives null. shaderName must not be null, as strcmp reads it.
// CreateMaterialForShader falls back on this after its own lookups.
Shader* FindViewEffectBuiltinShader(const char* shaderName)
{
    for (const BuiltinShaderRow& row : kBuiltinShaderRows)
        if (std::strcmp(row.shader, shaderName) == 0)
            return ObjectCast<Shader>(GetBuiltinResource(kClassShader, row.file));
    return nullptr;
}
