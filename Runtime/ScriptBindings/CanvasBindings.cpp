// The internal calls through which script graphics hand a canvas renderer
// its colour, mesh, materials and texture, and the default UI material.
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/UI/CanvasRenderer.h"
#include "Runtime/UI/DefaultUIMaterial.h"

namespace
{
// An engine-object argument: null for a null or dead script object.
template<class T>
T* ArgumentObject(ScriptingObject* object)
{
    // The null test comes first so that the pointer lookup is never made on a null script object.
    // An object of another kind than T also ends up as null, so callers cannot tell it from a
    // missing argument.
    return object != nullptr ? ObjectCast<T>(GetCachedPtrFromScriptingObject(object)) : nullptr;
}

void CanvasRenderer_SetColor(ScriptingObject* self, const ColorRGBAf* color)
{
    // The colour is read through the pointer only once a renderer has been found.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetColor(*color);
}

void CanvasRenderer_GetColor(ScriptingObject* self, ColorRGBAf* color)
{
    // Without a renderer the caller's colour is left as it was.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        *color = renderer->GetColor();
}

int32_t CanvasRenderer_GetMaterialCount(ScriptingObject* self)
{
    UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self);
    // Zero stands both for a renderer with no materials and for a missing renderer.
    return renderer != nullptr ? renderer->GetMaterialCount() : 0;
}

void CanvasRenderer_SetMaterialCount(ScriptingObject* self, int32_t count)
{
    // The count is forwarded as given, with no range check at this level, so any limit is up to
    // the renderer.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMaterialCount(count);
}

void CanvasRenderer_SetMaterial(ScriptingObject* self, ScriptingObject* material, int32_t index)
{
    // A null material is passed on and not filtered out, so script can use it to empty a slot. The
    // index also goes through unchanged.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMaterial(ArgumentObject<Material>(material), index);
}

void CanvasRenderer_SetTexture(ScriptingObject* self, ScriptingObject* texture)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetTexture(ArgumentObject<Texture>(texture));
}

void CanvasRenderer_SetMesh(ScriptingObject* self, ScriptingObject* mesh)
{
    // As with materials and textures, a null or dead mesh reaches the renderer as null instead of
    // being ignored.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMesh(ArgumentObject<Mesh>(mesh));
}

void CanvasRenderer_Clear(ScriptingObject* self)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->Clear();
}

ScriptingObject* Canvas_GetDefaultCanvasMaterial()
{
    // Belongs to the class and not to one canvas, so there is no self to resolve. The material may
    // be missing, and script then gets null.
    Material* material = UI::GetDefaultUIMaterial();
    return material != nullptr ? GetManagedWrapper(material) : nullptr;
}

// Only the two colour calls pass a structure by pointer, and they carry the INTERNAL_CALL_ prefix.
// Each function's parameters must match its script declaration.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::INTERNAL_CALL_SetColor", CanvasRenderer_SetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::INTERNAL_CALL_GetColor", CanvasRenderer_GetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::get_materialCount", CanvasRenderer_GetMaterialCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::set_materialCount", CanvasRenderer_SetMaterialCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetMaterial", CanvasRenderer_SetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetTexture", CanvasRenderer_SetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetMesh", CanvasRenderer_SetMesh),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::Clear", CanvasRenderer_Clear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Canvas::GetDefaultCanvasMaterial", Canvas_GetDefaultCanvasMaterial),
};
} // namespace

void RegisterCanvasBindings()
{
    RegisterScriptBindingTable(kBindings);
}
