#include "Runtime/ScriptHost/ScriptMeshBindings.h"

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

namespace
{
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

ScriptingObject* MeshFilter_GetSharedMesh(ScriptingObject* self)
{
    MeshFilter* filter = SelfFilter(self);
    Mesh* mesh = filter != nullptr ? filter->GetSharedMesh() : nullptr;
    return mesh != nullptr ? GetManagedWrapper(mesh) : nullptr;
}
} // namespace

void RegisterMeshFilterInternalCalls()
{
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::set_mesh", reinterpret_cast<const void*>(&MeshFilter_SetSharedMesh));
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::get_sharedMesh",
                                    reinterpret_cast<const void*>(&MeshFilter_GetSharedMesh));
    scripting::RegisterInternalCall("VelmoEngine.MeshFilter::set_sharedMesh",
                                    reinterpret_cast<const void*>(&MeshFilter_SetSharedMesh));
}
