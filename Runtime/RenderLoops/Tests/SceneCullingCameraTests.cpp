// Cameras culling a renderer scene through the steps the player installs.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Tests/RendererTestSupport.h"
#include "Runtime/RenderLoops/LODGroupManager.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Settings/SettingsServices.h"

namespace
{
const Vector3f kSeen(0.0f, 0.0f, 10.0f);
const Vector3f kBehind(0.0f, 0.0f, -10.0f);

// Stays 0 in these tests. Being a static, it can be read by the capture-free lambda handed to
// InstallSceneCulling.
float s_DeltaTime = 0.0f;

class SceneCullingCameraTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        CreateLODGroupManager();
        InstallSceneCulling([]() { return s_DeltaTime; });
    }
    void TearDown() override
    {
        // The hooks go first, so no cull can run through them during teardown, and the LOD manager
        // goes last, after the base fixture has torn down what it made.
        GetSceneCullingHooks() = SceneCullingHooks{};
        RendererTest::TearDown();
        DestroyLODGroupManager();
    }

    // Renderer names of the visible nodes, in order.
    static std::vector<std::string> VisibleNames(const CullResults& results)
    {
        std::vector<std::string> names;
        // The casts hold only because every renderer in these scenes comes from MakeRenderer and
        // so is a TestRenderer.
        for (const VisibleNode& node : results.nodes)
            names.push_back(static_cast<TestRenderer*>(static_cast<Renderer*>(node.renderer))->GetGameObject().GetName());
        return names;
    }
};
}

// The renderer behind the camera is made between the two visible ones, so the result shows both
// the frustum test and that survivors keep their order. The LOD array is there even though the
// test adds no group, and the cull parameters point into the results' own vector.
TEST_F(SceneCullingCameraTest, CameraSeesWhatIsInFrontInSceneOrder)
{
    Camera* camera = MakeCamera("Cam");
    MakeRenderer("A", kSeen);
    MakeRenderer("Behind", kBehind);
    MakeRenderer("B", kSeen + Vector3f(1.0f, 0.0f, 0.0f));
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), VisibleNames(results));
    EXPECT_EQ(2u, results.visible[kCullListDynamic].count);
    ASSERT_EQ(1u, results.lodArrays.size()) << "the LOD manager's arrays";
    EXPECT_EQ(results.lodArrays.data(), results.sceneCullParameters.lodArrays);
}

// Culls the same scene twice. At first the fade words are zero, so the group switches hard and
// level 0 shows alone. Once a fade width is set, both levels show and their fades add up to 1.
TEST_F(SceneCullingCameraTest, LODGroupsHideLevelsAndFadeCrossingRenderers)
{
    Camera* camera = MakeCamera("Cam");
    TestRenderer* fine = MakeRenderer("Fine", kSeen);
    TestRenderer* coarse = MakeRenderer("Coarse", kSeen);
    MakeRenderer("Plain", kSeen);
    // One group at the renderers, level 0 up to a measure of 100 with a
    // cross-fade band of 1000 (always fading), level 1 up to 1000.
    LODGroupData group;
    memset(&group, 0, sizeof(group));
    group.worldReferencePoint = kSeen;
    group.cullValue = 1000.0f;
    group.levelCount = 2;
    group.switchValues[0] = 100.0f;
    group.switchValues[1] = 1000.0f;
    const uint32_t groupIndex = GetLODGroupManagerPtr()->AddGroup(group);
    RendererScene& scene = GetRendererScene();
    for (TestRenderer* renderer : {fine, coarse})
    {
        SceneNode& node = scene.GetNode(renderer->GetSceneHandle());
        node.lodGroupIndex = uint16_t(groupIndex);
        // One bit per level: 0x01 puts Fine in level 0 and 0x02 puts Coarse in level 1.
        node.lodMask = renderer == fine ? 0x01u : 0x02u;
    }
    {
        CullResults results;
        camera->Cull(results);
        EXPECT_EQ((std::vector<std::string>{"Fine", "Plain"}), VisibleNames(results)) << "level 1 is hidden";
        EXPECT_EQ(0.0f, results.nodes[0].lodFade);
    }
    // Move the group's level-0 band so the camera sits in the fade.
    float width = 95.0f;
    // The float's bits are copied into the word without conversion. The camera's stored LOD data
    // is dropped next, so the second cull works it out anew from the changed group.
    memcpy(&GetLODGroupManagerPtr()->GetGroup(groupIndex).fadeWords[0], &width, sizeof(width));
    GetLODGroupManagerPtr()->RemoveCameraLOD(camera);
    {
        CullResults results;
        camera->Cull(results);
        ASSERT_EQ((std::vector<std::string>{"Fine", "Coarse", "Plain"}), VisibleNames(results));
        EXPECT_GT(results.nodes[0].lodFade, 0.0f);
        EXPECT_LT(results.nodes[0].lodFade, 1.0f);
        EXPECT_NEAR(1.0f, results.nodes[0].lodFade + results.nodes[1].lodFade, 0.0003f);
        EXPECT_EQ(0.0f, results.nodes[2].lodFade) << "outside any group";
    }
    EXPECT_EQ(1u, GetLODGroupManagerPtr()->GetCameraDataCount());
    camera->CleanupBeforeDestroy();
    EXPECT_EQ(0u, GetLODGroupManagerPtr()->GetCameraDataCount()) << "a destroyed camera's data goes with it";
}

TEST_F(SceneCullingCameraTest, QualityLevelsSetTheLODBiasAndMaximumLevel)
{
    ASSERT_NE(nullptr, GetSettingsServices().setLODBias);
    GetSettingsServices().setLODBias(2.5f);
    GetSettingsServices().setMaximumLODLevel(3);
    EXPECT_EQ(2.5f, GetLODGroupManagerPtr()->GetLODBias());
    EXPECT_EQ(3, GetLODGroupManagerPtr()->GetMaximumLODLevel());
}

// The lamp is 1 unit from Near and about 8 from Far, so a range of 3 reaches only the first. There
// is one more offset than there are renderers: the lights of renderer i run from offset i up to
// offset i + 1, and the last offset is the length of the light list.
TEST_F(SceneCullingCameraTest, LitCamerasGetPerRendererLightLists)
{
    Camera* camera = MakeCamera("Cam");
    MakeRenderer("Near", kSeen);
    MakeRenderer("Far", kSeen + Vector3f(8.0f, 0.0f, 0.0f));
    GameObject* holder = CreateGameObject("Lamp", "Transform", nullptr);
    holder->GetTransformComponent()->SetPosition(kSeen + Vector3f(0.0f, 1.0f, 0.0f));
    AddComponentsByName(holder, "Light", nullptr);
    Light* lamp = static_cast<Light*>(holder->FindComponentExactClassID(kClassLight));
    lamp->ResetToDefaults();
    lamp->SetType(kLightPoint);
    lamp->SetRange(3.0f);
    // Switched off and on so that enabling runs again with the final type and range.
    lamp->SetEnabled(false);
    lamp->SetEnabled(true);

    CullResults results;
    camera->Cull(results);
    // The results must not be read before the culling jobs have finished.
    results.WaitForJobs();
    ASSERT_EQ((std::vector<std::string>{"Near", "Far"}), VisibleNames(results));
    ASSERT_EQ(1, results.activeLights.GetLocalLightCount()) << "the light culling of the lighting code ran";
    ASSERT_EQ(3u, results.rendererLightOffsets.size());
    EXPECT_EQ(1, results.rendererLightOffsets[1] - results.rendererLightOffsets[0]) << "the lamp reaches Near";
    EXPECT_EQ(results.rendererLightOffsets[1], results.rendererLightOffsets[2]) << "but not Far";
    EXPECT_EQ(results.rendererLightOffsets[2], int32_t(results.rendererLights.size()));
}
