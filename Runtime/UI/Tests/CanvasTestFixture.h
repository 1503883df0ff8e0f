#pragma once
// The canvas tests' set-up: the render-loop fixture (object model with the
// camera, shader and material classes, a fake 800x600 screen, a "Main
// Camera") plus meshes, textures and the canvas classes, with the recording
// canvas manager installed. UI objects are game objects with a rect transform.
#include <initializer_list>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasRenderer.h"
#include "Runtime/UI/Tests/Support/RecordingCanvasManager.h"

class Mesh;

class CanvasTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override;
    void SetUp() override;
    void TearDown() override;

    // An active game object with a rect transform and the named further
    // components, under parent (null: a root).
    GameObject* MakeUI(const char* name, GameObject* parent, std::initializer_list<const char*> components = {});
    UI::Canvas* MakeCanvas(const char* name, GameObject* parent = nullptr, int mode = UI::kRenderModeOverlay);
    // A renderer on a new child of parent, with a quad mesh of submeshes
    // submeshes and one material slot per submesh.
    UI::CanvasRenderer* MakeRenderer(const char* name, GameObject* parent, int submeshes = 1);
    Mesh* MakeQuadMesh(int submeshes);
    static UI::Canvas* CanvasOf(GameObject* gameObject);
    static UI::CanvasRenderer* RendererOf(GameObject* gameObject);
    static RectTransform* RectOf(GameObject* gameObject);
    static GameObject* ObjectOf(Component* component) { return &component->GetGameObject(); }
    // Rebuild, sync and (stand-in) batching of every listed canvas.
    void Batch();

    RecordingCanvasManager m_Manager;
};
