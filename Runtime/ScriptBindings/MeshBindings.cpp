#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cstring>

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/VertexKernels.h"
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
    // The array classes are few and live as long as the runtime: looked up
    // by element name once per image (the look-up cost about a quarter of a
    // 10,000-vertex copy), and kept as array classes so a read skips the
    // runtime's array-class look-up too. The names are literals, so the
    // cache keeps them.
    struct Entry
    {
        ScriptingImage* image;
        const char* nameSpace;
        const char* className;
        ScriptingClass* arrayClass;
    };
    thread_local Entry cache[8] = {};
    thread_local unsigned next = 0;
    ScriptingClass* arrayClass = nullptr;
    for (const Entry& entry : cache)
        if (entry.image == image && entry.className != nullptr && std::strcmp(entry.className, className) == 0 &&
            std::strcmp(entry.nameSpace, nameSpace) == 0)
            arrayClass = entry.arrayClass;
    if (arrayClass == nullptr)
    {
        ScriptingClass* element = scripting::FindClassInImage(image, nameSpace, className);
        arrayClass = element != nullptr ? scripting::GetArrayClass(element, 1) : nullptr;
        if (arrayClass != nullptr)
            cache[next++ % 8] = Entry{image, nameSpace, className, arrayClass};
    }
    return arrayClass != nullptr ? scripting::NewManagedArrayOfClass(arrayClass, count) : nullptr;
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

void Mesh_SetVertices(ScriptingObject* self, ScriptingObject* vertices)
{
    if (Mesh* mesh = ReadableMesh(self, "access vertices"))
        mesh->SetVertices(Elements<Vector3f>(vertices), uint32_t(scripting::GetManagedArrayLength(vertices)));
}

// A script List<T>: its backing array and element count; a null list holds
// nothing. A count past the backing array is refused (ArgumentException).
struct ScriptList
{
    ScriptingObject* items = nullptr;
    uint32_t count = 0;
    bool valid = true;
};

ScriptList ReadList(ScriptingObject* list)
{
    ScriptList result;
    if (list == nullptr)
        return result;
    ScriptingClass* klass = scripting::GetObjectClass(list);
    ScriptingField* items = scripting::GetFieldByName(klass, "_items");
    ScriptingField* size = scripting::GetFieldByName(klass, "_size");
    if (items == nullptr || size == nullptr)
    {
        RaiseArgumentException("%s is not a list", scripting::GetClassName(klass));
        result.valid = false;
        return result;
    }
    const uint8_t* object = reinterpret_cast<const uint8_t*>(list);
    std::memcpy(&result.items, object + scripting::GetFieldOffset(items), sizeof(result.items));
    int32_t count = 0;
    std::memcpy(&count, object + scripting::GetFieldOffset(size), sizeof(count));
    const size_t capacity = result.items != nullptr ? scripting::GetManagedArrayLength(result.items) : 0;
    if (count < 0 || size_t(count) > capacity)
    {
        RaiseArgumentException("The list count %d does not fit its array of %d elements", count, int(capacity));
        result.valid = false;
        return result;
    }
    result.count = uint32_t(count);
    return result;
}

// A new array of one channel's values, vertex-count long; empty when the
// mesh is closed (logged) or lacks the channel.
template<class T>
ScriptingObject* ReadChannel(ScriptingObject* self, const char* refused, ShaderChannel channel, const char* elementClass,
                             void (Mesh::*read)(T*) const)
{
    Mesh* mesh = ReadableMesh(self, refused);
    const bool present = mesh != nullptr && mesh->HasChannel(channel);
    const size_t count = present ? mesh->GetVertexCount() : 0;
    ScriptingObject* array = NewArray(self, "VelmoEngine", elementClass, count);
    if (array != nullptr && count > 0)
        (mesh->*read)(static_cast<T*>(scripting::ManagedArrayElementAddress(array, 0, sizeof(T))));
    return array;
}

template<class T>
void WriteChannelFromList(ScriptingObject* self, const char* refused, ScriptingObject* list, void (Mesh::*write)(const T*, uint32_t))
{
    const ScriptList values = ReadList(list);
    if (!values.valid)
        return;
    if (Mesh* mesh = ReadableMesh(self, refused))
        (mesh->*write)(values.count > 0 ? Elements<T>(values.items) : nullptr, values.count);
}

ScriptingObject* Mesh_GetVertices(ScriptingObject* self)
{
    return ReadChannel<Vector3f>(self, "access vertices", ShaderChannel::Position, "Vector3", &Mesh::GetVertices);
}

void Mesh_SetVerticesInternal(ScriptingObject* self, ScriptingObject* list)
{
    WriteChannelFromList<Vector3f>(self, "access vertices", list, &Mesh::SetVertices);
}

ScriptingObject* Mesh_GetNormals(ScriptingObject* self)
{
    return ReadChannel<Vector3f>(self, "access normals", ShaderChannel::Normal, "Vector3", &Mesh::GetNormals);
}

void Mesh_SetNormalsInternal(ScriptingObject* self, ScriptingObject* list)
{
    WriteChannelFromList<Vector3f>(self, "access normals", list, &Mesh::SetNormals);
}

ScriptingObject* Mesh_GetTangents(ScriptingObject* self)
{
    return ReadChannel<Vector4f>(self, "access tangents", ShaderChannel::Tangent, "Vector4", &Mesh::GetTangents);
}

void Mesh_SetTangentsInternal(ScriptingObject* self, ScriptingObject* list)
{
    WriteChannelFromList<Vector4f>(self, "access tangents", list, &Mesh::SetTangents);
}

ScriptingObject* Mesh_GetColors32(ScriptingObject* self)
{
    return ReadChannel<ColorRGBA32>(self, "access colors", ShaderChannel::Color, "Color32", &Mesh::GetColors32);
}

void Mesh_SetColors32(ScriptingObject* self, ScriptingObject* colors)
{
    if (Mesh* mesh = ReadableMesh(self, "access colors"))
        mesh->SetColors32(Elements<ColorRGBA32>(colors), uint32_t(scripting::GetManagedArrayLength(colors)));
}

void Mesh_SetColors32Internal(ScriptingObject* self, ScriptingObject* list)
{
    WriteChannelFromList<ColorRGBA32>(self, "access colors", list, &Mesh::SetColors32);
}

ScriptingObject* Mesh_ExtractListData(ScriptingObject* list)
{
    return ReadList(list).items;
}

void Mesh_SetBoneWeights(ScriptingObject* self, ScriptingObject* weights)
{
    if (Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self))
        mesh->SetBoneWeights(Elements<BoneInfluence>(weights), uint32_t(scripting::GetManagedArrayLength(weights)));
}

void Mesh_SetBindposes(ScriptingObject* self, ScriptingObject* matrices)
{
    if (Mesh* mesh = GetNativeObjectOrThrow<Mesh>(self))
        mesh->SetBindposes(Elements<Matrix4x4f>(matrices), uint32_t(scripting::GetManagedArrayLength(matrices)));
}

void Mesh_Optimize(ScriptingObject* self)
{
    GetNativeObjectOrThrow<Mesh>(self);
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

void Mesh_SetTrianglesInternal(ScriptingObject* self, ScriptingObject* list, int32_t submesh)
{
    const ScriptList triangles = ReadList(list);
    if (!triangles.valid)
        return;
    Mesh* mesh = ReadableMesh(self, "call SetTriangles()");
    if (mesh == nullptr)
        return;
    if (submesh < 0 || uint32_t(submesh) >= mesh->GetSubMeshCount())
    {
        RaiseArgumentException("Failed setting triangles. Submesh index is out of bounds.");
        return;
    }
    mesh->SetIndices(triangles.count > 0 ? Elements<int32_t>(triangles.items) : nullptr, triangles.count, uint32_t(submesh),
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
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetVerticesInternal", Mesh_SetVerticesInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_normals", Mesh_GetNormals),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetNormalsInternal", Mesh_SetNormalsInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_tangents", Mesh_GetTangents),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetTangentsInternal", Mesh_SetTangentsInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::get_colors32", Mesh_GetColors32),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_colors32", Mesh_SetColors32),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetColors32Internal", Mesh_SetColors32Internal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::ExtractListData", Mesh_ExtractListData),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::SetTrianglesInternal", Mesh_SetTrianglesInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_boneWeights", Mesh_SetBoneWeights),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::set_bindposes", Mesh_SetBindposes),
    VELMO_SCRIPT_BINDING("VelmoEngine.Mesh::Optimize", Mesh_Optimize),
};
} // namespace

void RegisterMeshBindings()
{
    RegisterScriptBindingTable(kBindings);
}
