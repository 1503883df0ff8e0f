#include "Runtime/UI/DefaultUIMaterial.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"

namespace UI
{
namespace
{
// Hidden, not saved and never unloaded.
constexpr int kDefaultUIMaterialHideFlags = 61;

// By instance ID: should the object model be torn down (tests), the next
// request makes a new one instead of using a dangling pointer.
PPtr<Material> g_DefaultUIMaterial;
}

Material* GetDefaultUIMaterial()
{
    if (Material* material = g_DefaultUIMaterial.Get())
        return material;
    const ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("UI/Default") : nullptr;
    // Our player data lists no shaders with the mapper: the built-in copy
    // stands in for its always-included entry.
    if (shader == nullptr)
        shader = ObjectCast<Shader>(GetBuiltinResource(kClassShader, "UI/UI-Default.shader"));
    if (shader == nullptr)
        shader = GetErrorShader();
    Material* material = Material::CreateMaterial(shader, kDefaultUIMaterialHideFlags);
    if (material == nullptr)
        return nullptr;
    material->SetName("Default UI Material");
    g_DefaultUIMaterial = PPtr<Material>(material);
    return material;
}

void ReleaseDefaultUIMaterial()
{
    if (Material* material = g_DefaultUIMaterial.Get())
        DeleteObject(material);
    g_DefaultUIMaterial = PPtr<Material>();
}
}
