// The mesh bodies on a live mesh, on the runtime this binary shares.
#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
class ScriptMeshBindingsTest : public ScriptSceneTest
{
};

// Finds the body registered under the name and casts the untyped pointer to F. Nothing checks the
// cast, so F must match the signature of the registered function. A missing name is recorded with
// EXPECT, since ASSERT needs a function returning void.
template<class F>
F* MeshBody(const char* name)
{
    const void* body = scripting::ResolveInternalCall(name);
    EXPECT_NE(body, nullptr) << name;
    return reinterpret_cast<F*>(const_cast<void*>(body));
}
} // namespace

TEST_F(ScriptMeshBindingsTest, AClosedMeshRefusesItsGeometryCalls)
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(mesh, nullptr);
    mesh->Reset();
    mesh->SetName("Closed");
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    // Closed last, once the name and three vertices are in place, so the refusals below hang on
    // this flag alone.
    mesh->SetIsReadable(false);
    ScriptingObject* wrapper = GetManagedWrapper(mesh);

    auto* vertices = MeshBody<ScriptingObject*(ScriptingObject*)>("VelmoEngine.Mesh::get_vertices");
    auto* setTriangles = MeshBody<void(ScriptingObject*, ScriptingObject*, int32_t)>("VelmoEngine.Mesh::SetTrianglesArray");
    auto* markDynamic = MeshBody<void(ScriptingObject*)>("VelmoEngine.Mesh::MarkDynamic");
    LogCapture log;
    ScriptingObject* read = vertices(wrapper);
    // The refused getter still hands back an array, so a script can loop over the result without a
    // null test.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(scripting::GetManagedArrayLength(read), 0u) << "an empty array";
    setTriangles(wrapper, nullptr, 0);
    markDynamic(wrapper);
    // One entry from the getter, one from SetTrianglesArray. ASSERT guards the two indexed reads
    // that follow.
    ASSERT_EQ(log.GetEntries().size(), 2u) << "MarkDynamic is silent";
    EXPECT_EQ(log.GetEntries()[0].message, core_string("Not allowed to access vertices on mesh 'Closed'"));
    EXPECT_EQ(log.GetEntries()[1].message, core_string("Not allowed to call SetTriangles() on mesh 'Closed'"));
    // Refusal stops at the script boundary: the native mesh keeps its three vertices.
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    DestroySingleObject(mesh);
}
