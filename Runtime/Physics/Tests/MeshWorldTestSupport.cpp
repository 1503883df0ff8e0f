/*
 * Builds meshes and mesh colliders for the physics tests and takes them down in an order the kit
 * accepts. A mesh made here goes into the meshes list, which TearDown empties after the colliders
 * are deleted and before the base fixture stops the physics.
 */
#include "Runtime/Physics/Tests/MeshWorldTestSupport.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/MeshesModule.h"

void MeshWorldTest::BeforeStartUp()
{
    BodyWorldTest::BeforeStartUp();
    RegisterMeshesClassCallbacks();
}

void MeshWorldTest::SetUp()
{
    // The physics start-up has put its module object in the mesh's slot.
    BodyWorldTest::SetUp();
}

void MeshWorldTest::TearDown()
{
    // Colliders let go of their shapes first, then the meshes their kit meshes.
    dynamic_array<Object*> colliders;
    // Only collects here: deleting inside ForEach would change the map while it is being walked.
    GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) {
        if (ObjectCast<Collider>(object) != nullptr)
            colliders.push_back(object);
    });
    for (Object* object : colliders)
        DeleteObject(object);
    for (Mesh* mesh : meshes)
        DestroyObjectChecked(mesh);
    meshes.clear();
    BodyWorldTest::TearDown();
}

Mesh* MeshWorldTest::NewEmptyMesh(const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName(name);
    // Puts the mesh in the fixture's care. One destroyed early has to go through DestroyMesh, or
    // TearDown would destroy it a second time.
    meshes.push_back(mesh);
    return mesh;
}

Mesh* MeshWorldTest::NewMesh(const char* name, const std::vector<Vector3f>& positions,
                             const std::vector<uint32_t>& indices, int topology)
{
    Mesh* mesh = NewEmptyMesh(name);
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    mesh->SetSubMeshCount(1, false);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, topology, false);
    mesh->RecalculateBounds();
    return mesh;
}

MeshCollider* MeshWorldTest::MakeMeshCollider(const char* name, const Vector3f& position, Mesh* mesh, bool convex,
                                              const Vector3f& scale)
{
    GameObject* gameObject = MakeObject(name, position);
    // Scale and convexity are in place before the mesh is assigned, so its first shape is built
    // from the final settings.
    gameObject->GetTransformComponent()->SetLocalScale(scale);
    AddComponentsByName(gameObject, "MeshCollider", nullptr);
    MeshCollider* collider = MeshColliderOf(gameObject);
    collider->SetConvex(convex);
    // A null mesh becomes ID 0, which leaves the collider without a mesh.
    collider->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
    return collider;
}

void MeshWorldTest::DestroyMesh(Mesh* mesh)
{
    meshes.erase(std::remove(meshes.begin(), meshes.end(), mesh), meshes.end());
    DestroyObjectChecked(mesh);
}

MeshCollider* MeshColliderOf(GameObject* gameObject)
{
    // The lookup is by exact class ID, which is what makes the static cast valid.
    return static_cast<MeshCollider*>(gameObject->FindComponentExactClassID(kClassMeshCollider));
}
