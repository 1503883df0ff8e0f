#include "artifacts/generated/common/runtime/ScriptBindings.h"

#include <cstring>

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const int kTriangleTopology = 0;

// The readable gate: a closed mesh logs what was refused and the call gives
// its empty result.
Mesh* ReadableMesh(ScriptingObject* self, const char* refused)
{
    Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self);
    if (mesh != nullptr && !mesh->IsReadable())
    {
        ErrorStringObject(FormatString("Not allowed to %s on mesh '%s'", refused, mesh->GetName()).c_str(), mesh->GetInstanceID());
        return nullptr;
    }
    return mesh;
}

ScriptingObject* NewArray(ScriptingObject* self, const char* nameSpace, const char* className, size_t count)
{
    ScriptingImage* image = std::strcmp(nameSpace, "System") == 0 ? scripting::GetCoreLibraryImage()
                                                                   : scripting::GetClassImage(scripting::GetObjectClass(self));
    return scripting::NewManagedArray(scripting::FindClassInImage(image, nameSpace, className), count);
}

template<class T>
const T* Elements(ScriptingObject* array)
{
    return scripting::GetManagedArrayLength(array) > 0
               ? static_cast<const T*>(scripting::ManagedArrayElementAddress(array, 0, sizeof(T)))
               : nullptr;
}

void Mesh_Create(ScriptingObject* self)
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return;
    mesh->Reset();
    BindManagedWrapper(self, mesh);
    mesh->InitializeAfterLoad(kAwakeCreated);
}

void Mesh_Clear(ScriptingObject* self, ScriptingBool keepVertexLayout)
{
    if (Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self))
        mesh->Clear(IsScriptingTrue(keepVertexLayout));
}

int32_t Mesh_GetVertexCount(ScriptingObject* self)
{
    Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self);
    return mesh != nullptr ? int32_t(mesh->GetVertexCount()) : 0;
}

int32_t Mesh_GetSubMeshCount(ScriptingObject* self)
{
    Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self);
    return mesh != nullptr ? int32_t(mesh->GetSubMeshCount()) : 0;
}

ScriptingObject* Mesh_GetVertices(ScriptingObject* self)
{
    Mesh* mesh = ReadableMesh(self, "access vertices");
    const bool present = mesh != nullptr && mesh->HasChannel(ShaderChannel::Position);
    const size_t count = present ? mesh->GetVertexCount() : 0;
    ScriptingObject* array = NewArray(self, "VelmoEngine", "Vector3", count);
    if (array != nullptr && count > 0)
        mesh->GetVertices(static_cast<Vector3f*>(scripting::ManagedArrayElementAddress(array, 0, sizeof(Vector3f))));
    return array;
}

void Mesh_SetVertices(ScriptingObject* self, ScriptingObject* vertices)
{
    if (Mesh* mesh = ReadableMesh(self, "access vertices"))
        mesh->SetVertices(Elements<Vector3f>(vertices), uint32_t(scripting::GetManagedArrayLength(vertices)));
}

ScriptingObject* GetUVs(ScriptingObject* self, int channel)
{
    Mesh* mesh = ReadableMesh(self, "access uv");
    const bool present = mesh != nullptr && mesh->HasChannel(ShaderChannel(int(ShaderChannel::TexCoord0) + channel));
    const size_t count = present ? mesh->GetVertexCount() : 0;
    ScriptingObject* array = NewArray(self, "VelmoEngine", "Vector2", count);
    if (array != nullptr && count > 0)
        mesh->GetUVs(channel, static_cast<float*>(scripting::ManagedArrayElementAddress(array, 0, 2 * sizeof(float))), 2);
    return array;
}

// A null array removes the channel.
void SetUVs(ScriptingObject* self, int channel, ScriptingObject* values, int dimension, size_t count)
{
    Mesh* mesh = ReadableMesh(self, "access uv");
    if (mesh == nullptr)
        return;
    if (values == nullptr)
    {
        mesh->RemoveChannel(ShaderChannel(int(ShaderChannel::TexCoord0) + channel));
        return;
    }
    mesh->SetUVs(channel, Elements<float>(values), dimension, uint32_t(count));
}

ScriptingObject* Mesh_GetUV(ScriptingObject* self) { return GetUVs(self, 0); }
ScriptingObject* Mesh_GetUV2(ScriptingObject* self) { return GetUVs(self, 1); }
void Mesh_SetUV(ScriptingObject* self, ScriptingObject* values) { SetUVs(self, 0, values, 2, scripting::GetManagedArrayLength(values)); }
void Mesh_SetUV2(ScriptingObject* self, ScriptingObject* values) { SetUVs(self, 1, values, 2, scripting::GetManagedArrayLength(values)); }

// Dimensions other than 2, 3 and 4 do nothing. A count beyond the array is
// refused before anything is written.
void Mesh_SetUVsInternal(ScriptingObject* self, ScriptingObject* values, int32_t channel, int32_t dimension, int32_t count)
{
    if (dimension < 2 || dimension > 4 || channel < 0 || channel > 3)
        return;
    if (values != nullptr && (count < 0 || size_t(count) > scripting::GetManagedArrayLength(values)))
    {
        RaiseArgumentException("The element count %d does not fit the array of %d elements", count,
                               int(scripting::GetManagedArrayLength(values)));
        return;
    }
    SetUVs(self, channel, values, dimension, size_t(count));
}

ScriptingObject* IndexArray(ScriptingObject* self, const dynamic_array<uint32_t>& indices)
{
    ScriptingObject* array = NewArray(self, "System", "Int32", indices.size());
    if (array != nullptr && !indices.empty())
        std::memcpy(scripting::ManagedArrayElementAddress(array, 0, 4), indices.data(), indices.size() * 4);
    return array;
}

ScriptingObject* Mesh_GetTriangles(ScriptingObject* self)
{
    dynamic_array<uint32_t> indices;
    if (Mesh* mesh = ReadableMesh(self, "access triangles"))
        mesh->GetTriangles(indices);
    return IndexArray(self, indices);
}

// One submesh remains, holding the new triangles.
void Mesh_SetTriangles(ScriptingObject* self, ScriptingObject* triangles)
{
    Mesh* mesh = ReadableMesh(self, "access triangles");
    if (mesh == nullptr)
        return;
    mesh->SetSubMeshCount(1, true);
    mesh->SetIndices(Elements<int32_t>(triangles), uint32_t(scripting::GetManagedArrayLength(triangles)), 0, kTriangleTopology, false);
}

void Mesh_SetTrianglesArray(ScriptingObject* self, ScriptingObject* triangles, int32_t submesh)
{
    Mesh* mesh = ReadableMesh(self, "call SetTriangles()");
    if (mesh == nullptr)
        return;
    if (submesh < 0 || uint32_t(submesh) >= mesh->GetSubMeshCount())
    {
        RaiseArgumentException("Failed setting triangles. Submesh index is out of bounds.");
        return;
    }
    mesh->SetIndices(Elements<int32_t>(triangles), uint32_t(scripting::GetManagedArrayLength(triangles)), uint32_t(submesh),
                     kTriangleTopology, false);
}

ScriptingObject* Mesh_GetIndices(ScriptingObject* self, int32_t submesh)
{
    dynamic_array<uint32_t> indices;
    Mesh* mesh = ReadableMesh(self, "call GetIndices()");
    if (mesh != nullptr && submesh >= 0 && uint32_t(submesh) < mesh->GetSubMeshCount())
        mesh->GetIndices(indices, uint32_t(submesh));
    return IndexArray(self, indices);
}

void Mesh_RecalculateBounds(ScriptingObject* self)
{
    if (Mesh* mesh = ReadableMesh(self, "call RecalculateBounds()"))
        mesh->RecalculateBounds();
}

void Mesh_RecalculateNormals(ScriptingObject* self)
{
    if (Mesh* mesh = ReadableMesh(self, "call RecalculateNormals()"))
        mesh->RecalculateNormals();
}

// Silent on a closed mesh.
void Mesh_MarkDynamic(ScriptingObject* self)
{
    Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self);
    if (mesh != nullptr && mesh->IsReadable())
        mesh->MarkDynamic();
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::Internal_Create", Mesh_Create),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::Clear", Mesh_Clear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_vertexCount", Mesh_GetVertexCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_subMeshCount", Mesh_GetSubMeshCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_vertices", Mesh_GetVertices),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_vertices", Mesh_SetVertices),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_uv", Mesh_GetUV),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_uv2", Mesh_GetUV2),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_uv", Mesh_SetUV),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_uv2", Mesh_SetUV2),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetUVsInternal", Mesh_SetUVsInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_triangles", Mesh_GetTriangles),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_triangles", Mesh_SetTriangles),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetTrianglesArray", Mesh_SetTrianglesArray),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::GetIndices", Mesh_GetIndices),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::RecalculateBounds", Mesh_RecalculateBounds),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::RecalculateNormals", Mesh_RecalculateNormals),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::MarkDynamic", Mesh_MarkDynamic),
};
} // namespace

void RegisterMeshBindings()
{
    RegisterScriptBindingTable(kBindings);
}
