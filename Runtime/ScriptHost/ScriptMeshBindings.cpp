/*
 * Lets scripts read and set the mesh references of mesh filters and skinned renderers, along with
 * a renderer's bones, quality and offscreen updating. A call arrives with a script object, which
 * SelfFilter or SelfSkinned turns into the engine component, raising the null-object exception
 * when there is none. Meshes go in through their cached engine pointer and come out as script
 * wrappers. The two register functions tie the script method names to these functions and hold no
 * state.
 */
#include "Runtime/ScriptHost/ScriptMeshBindings.h"

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

namespace
{
// The null test covers a destroyed component as well as an object of another class. The callers in
// this group test the result too, so nothing is forwarded through a null filter after the raise.
MeshFilter* SelfFilter(ScriptingObject* self)
{
    MeshFilter* filter = ObjectCast<MeshFilter>(GetCachedPtrFromScriptingObject(self));
    if (filter == nullptr)
        RaiseNullObjectException(self);
    return filter;
}

// A null script object, or one whose mesh is gone, clears the reference.
void MeshFilter_SetSharedMesh(ScriptingObject* self, ScriptingObject* mesh)
{
    if (MeshFilter* filter = SelfFilter(self))
        filter->SetSharedMesh(mesh != nullptr ? ObjectCast<Mesh>(GetCachedPtrFromScriptingObject(mesh)) : nullptr);
}

// Both a failed lookup and a filter without a mesh return null to the script.
ScriptingObject* MeshFilter_GetSharedMesh(ScriptingObject* self)
{
    MeshFilter* filter = SelfFilter(self);
    Mesh* mesh = filter != nullptr ? filter->GetSharedMesh() : nullptr;
    return mesh != nullptr ? GetManagedWrapper(mesh) : nullptr;
}
SkinnedMeshRenderer* SelfSkinned(ScriptingObject* self)
{
    SkinnedMeshRenderer* renderer = ObjectCast<SkinnedMeshRenderer>(GetCachedPtrFromScriptingObject(self));
    if (renderer == nullptr)
        RaiseNullObjectException(self);
    return renderer;
}

// A null array gives no bones; null (or destroyed) transforms give 0.
void SkinnedMeshRenderer_SetBones(ScriptingObject* self, ScriptingObject* bones)
{
    SkinnedMeshRenderer* renderer = SelfSkinned(self);
    if (renderer == nullptr)
        return;
    const size_t count = scripting::GetManagedArrayLength(bones);
    // The list is sized up front and filled by index, so a missing transform keeps its slot and
    // later bones do not shift: {A, null, C} becomes {ID of A, 0, ID of C}.
    dynamic_array<InstanceID> ids(count, InstanceID(0));
    for (size_t i = 0; i < count; ++i)
    {
        ScriptingObject* element = scripting::GetManagedArrayReference(bones, i);
        Object* bone = element != nullptr ? GetCachedPtrFromScriptingObject(element) : nullptr;
        ids[i] = bone != nullptr ? bone->GetInstanceID() : 0;
    }
    renderer->SetBones(ids);
}

void SkinnedMeshRenderer_SetQuality(ScriptingObject* self, int quality)
{
    if (SkinnedMeshRenderer* renderer = SelfSkinned(self))
        renderer->SetQuality(quality);
}

ScriptingObject* SkinnedMeshRenderer_GetSharedMesh(ScriptingObject* self)
{
    SkinnedMeshRenderer* renderer = SelfSkinned(self);
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    return mesh != nullptr ? GetManagedWrapper(mesh) : nullptr;
}

void SkinnedMeshRenderer_SetSharedMesh(ScriptingObject* self, ScriptingObject* mesh)
{
    if (SkinnedMeshRenderer* renderer = SelfSkinned(self))
        renderer->SetMesh(mesh != nullptr ? ObjectCast<Mesh>(GetCachedPtrFromScriptingObject(mesh)) : nullptr);
}

// The flag arrives as a 32-bit integer, and a value other than 0 counts as true.
void SkinnedMeshRenderer_SetUpdateWhenOffscreen(ScriptingObject* self, int32_t update)
{
    if (SkinnedMeshRenderer* renderer = SelfSkinned(self))
        renderer->SetUpdateWhenOffscreen(update != 0);
}
} // namespace

void RegisterSkinnedMeshRendererInternalCalls()
{
    // The cast to a plain pointer drops the signature, so the compiler cannot check a function
    // against its script declaration. Change parameters on both sides together.
    const struct
    {
        const char* name;
        const void* function;
    } calls[] = {
        {"VelmoEngine.SkinnedMeshRenderer::set_bones", reinterpret_cast<const void*>(&SkinnedMeshRenderer_SetBones)},
        {"VelmoEngine.SkinnedMeshRenderer::set_quality", reinterpret_cast<const void*>(&SkinnedMeshRenderer_SetQuality)},
        {"VelmoEngine.SkinnedMeshRenderer::get_sharedMesh", reinterpret_cast<const void*>(&SkinnedMeshRenderer_GetSharedMesh)},
        {"VelmoEngine.SkinnedMeshRenderer::set_sharedMesh", reinterpret_cast<const void*>(&SkinnedMeshRenderer_SetSharedMesh)},
        {"VelmoEngine.SkinnedMeshRenderer::set_updateWhenOffscreen",
         reinterpret_cast<const void*>(&SkinnedMeshRenderer_SetUpdateWhenOffscreen)},
    };
    for (const auto& call : calls)
        scripting::RegisterInternalCall(call.name, call.function);
}

void RegisterMeshFilterInternalCalls()
{
    // "set_mesh" and "set_sharedMesh" share one function, so assigning either replaces the
    // filter's mesh reference.
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::set_mesh", reinterpret_cast<const void*>(&MeshFilter_SetSharedMesh));
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::get_sharedMesh",
                                    reinterpret_cast<const void*>(&MeshFilter_GetSharedMesh));
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::set_sharedMesh",
                                    reinterpret_cast<const void*>(&MeshFilter_SetSharedMesh));
}
