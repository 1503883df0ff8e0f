/*
 * Builds a whole object model around each test, so that tests can use game objects with real mesh
 * components. SetUp registers the classes, initialises them, builds the message tables and
 * installs a fake scene; TearDown deletes the objects still in the instance map and then takes the
 * model down again. The helpers create objects and meshes that a test may leave behind, since that
 * sweep collects them.
 */
#pragma once
// Game objects with the mesh components for the mesh tests: the object model
// with the game-object, transform, mesh and mesh-component classes (the
// skinned renderer among them), and a scene for root transforms.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

class MeshSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each module registers its classes before InitializeAllClasses runs, and the message
        // registry is set up before the handler tables are built.
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        m_SceneServices.active = &m_Scene;
        SetTransformSceneServices(&m_SceneServices);
    }
    void TearDown() override
    {
        // The pointers are copied out first, so no object is deleted while the map is being
        // walked. A null map leaves nothing to delete.
        dynamic_array<Object*> remaining;
        if (InstanceIDMap* map = GetInstanceIDMap())
            map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
        for (Object* object : remaining)
            DeleteObject(object);
        AfterObjectsDeleted();
        SetTransformSceneServices(nullptr);
        DestroyMessageRegistry();
        CleanupAllClasses();
        CleanupObjectModelStatics();
        CleanupFieldRenames();
    }

    // The Transform is added before the listed components, so callers leave it out of the list; an
    // empty list still gives a Transform.
    GameObject* Make(std::initializer_list<const char*> components)
    {
        GameObject* gameObject = CreateGameObject("thing", nullptr);
        AddComponentsByName(gameObject, "Transform", nullptr);
        for (const char* component : components)
            AddComponentsByName(gameObject, component, nullptr);
        return gameObject;
    }
    template<class T>
    static T* Find(GameObject* gameObject, ClassID id)
    {
        // The first component with this class ID wins. The cast is unchecked, so T must be the
        // class that id stands for.
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            if (gameObject->GetComponentClassIDAtIndex(i) == id)
                return static_cast<T*>(gameObject->GetComponentPtrAtIndex(i));
        return nullptr;
    }
    static Mesh* NewMesh(uint32_t submeshes = 1)
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        const std::vector<Vector3f> positions = RowOfVertices(6);
        mesh->SetVertices(positions.data(), 6);
        mesh->SetSubMeshCount(submeshes, false);
        for (uint32_t s = 0; s < submeshes; ++s)
        {
            // Submesh s uses vertices s to s + 2. Submesh 3 takes 3, 4 and 5, the last of the six
            // vertices, so four submeshes are the most that keep their indices in range.
            const uint16_t triangle[] = {uint16_t(s), uint16_t(s + 1), uint16_t(s + 2)};
            mesh->SetIndices(triangle, 3, s, 0, true);
        }
        return mesh;
    }

    // Runs after the test's objects are gone, before the object model is.
    virtual void AfterObjectsDeleted() {}

    FakeScene m_Scene;
    FakeSceneServices m_SceneServices;
};

