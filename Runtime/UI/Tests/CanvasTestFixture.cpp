/*
 * Sets up and takes down the world that the canvas tests run in and builds their UI objects. SetUp
 * installs the recording manager, the helpers create objects that register with it, and Batch
 * updates whatever canvases it then lists. TearDown undoes this in reverse, taking the manager out
 * before the objects are destroyed.
 */
#include "Runtime/UI/Tests/CanvasTestFixture.h"

#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/UI/UIModule.h"

void CanvasTest::RegisterMoreClassCallbacks()
{
    RenderLoopTest::RegisterMoreClassCallbacks();
    RegisterMeshesClassCallbacks();
    RegisterTexturesClassCallbacks();
    RegisterUIClassCallbacks();
}

void CanvasTest::SetUp()
{
    // Installed before the base set-up creates its objects, so a manager is in place from the
    // start.
    SetCanvasManager(&m_Manager);
    RenderLoopTest::SetUp();
}

void CanvasTest::TearDown()
{
    // Objects go in map order: a canvas may die before its renderers.
    SetCanvasManager(nullptr);
    RenderLoopTest::TearDown();
    // The batch services are global. Resetting them keeps functions that one test put in from
    // being used by the next.
    UI::GetCanvasBatchServices() = UI::CanvasBatchServices{};
}

GameObject* CanvasTest::MakeUI(const char* name, GameObject* parent, std::initializer_list<const char*> components)
{
    GameObject* gameObject = CreateGameObject(name, "RectTransform", nullptr);
    // Parenting comes before the components are added, so a component joins an object that already
    // has its place in the hierarchy.
    if (parent != nullptr)
        gameObject->GetTransformComponent()->SetParent(parent->GetTransformComponent(), kLocalPositionStays);
    for (const char* component : components)
        AddComponentByClassName(*gameObject, component);
    return gameObject;
}

// A new canvas starts in world mode. The object is switched off while the mode is stored, so the
// canvas first becomes active in the requested mode and not in the default one.
UI::Canvas* CanvasTest::MakeCanvas(const char* name, GameObject* parent, int mode)
{
    GameObject* gameObject = MakeUI(name, parent);
    gameObject->SetActive(false);
    UI::Canvas* canvas = static_cast<UI::Canvas*>(AddComponentByClassName(*gameObject, "Canvas"));
    canvas->SetStoredRenderMode(mode);
    gameObject->SetActive(true);
    return canvas;
}

// A square of 10 by 10 with one corner at the origin. The submeshes share its 4 vertices and
// repeat its 6 indices; the sizes and totals expected in the tests follow from these numbers.
Mesh* CanvasTest::MakeQuadMesh(int submeshes)
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    const Vector3f positions[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
    mesh->SetVertices(positions, 4);
    mesh->SetSubMeshCount(uint32_t(submeshes), false);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < submeshes; ++i)
        mesh->SetIndices(indices, 6, uint32_t(i), 0, true);
    // Run last, when vertices and indices are in place, so the bounds cover 0 to 10 in x and y.
    mesh->RecalculateBounds();
    return mesh;
}

// The setters leave the renderer dirty; its data reaches the canvas at the next Batch.
UI::CanvasRenderer* CanvasTest::MakeRenderer(const char* name, GameObject* parent, int submeshes)
{
    GameObject* gameObject = MakeUI(name, parent, {"CanvasRenderer"});
    UI::CanvasRenderer* renderer = RendererOf(gameObject);
    renderer->SetMesh(MakeQuadMesh(submeshes));
    renderer->SetMaterialCount(submeshes);
    return renderer;
}

UI::Canvas* CanvasTest::CanvasOf(GameObject* gameObject)
{
    return static_cast<UI::Canvas*>(gameObject->FindComponentExactClassID(kClassCanvas));
}

UI::CanvasRenderer* CanvasTest::RendererOf(GameObject* gameObject)
{
    return static_cast<UI::CanvasRenderer*>(gameObject->FindComponentExactClassID(kClassCanvasRenderer));
}

RectTransform* CanvasTest::RectOf(GameObject* gameObject)
{
    return CastToRectTransform(gameObject->GetTransformComponent());
}

void CanvasTest::Batch()
{
    // Iterates over a copy, because an update that adds or removes a listed canvas would
    // invalidate a loop over the manager's own vector. Nested canvases that do not override
    // sorting are not listed and are reached through their parents.
    std::vector<UI::Canvas*> listed = m_Manager.canvases;
    for (UI::Canvas* canvas : listed)
        canvas->UpdateBatches(false);
}
