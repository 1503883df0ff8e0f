// Camera rendering on the recording device with the real render-texture
// class: clear masks and colours, re-entrant renders, the render-loop seam,
// image filters and blits, cube-map and stereo renders.
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Installed as the device's colour-space hook. With it returning 1, the clear test below expects
// colours converted from gamma to linear.
int LinearColorSpace()
{
    return 1;
}

class CameraRenderTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override { RegisterTexturesClassCallbacks(); }
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        CameraTest::SetUp();
        EnableRenderTextures();
        // Must follow the base SetUp. The clear test looks for a Clear call in the device's
        // record, so clears have to reach the device.
        GetGraphicsCapabilities().clearThroughDevice = true;
    }
    void TearDown() override
    {
        // Some tests install addresses of their own local variables here, and those are gone by
        // now, so these pointers are reset before the rest of the teardown runs.
        SetRenderLoopHooks(nullptr);
        SetStereoDisplayInterface(nullptr);
        GetGfxDeviceHooks().getActiveColorSpace = nullptr;
        GetCameraRenderingServices() = CameraRenderingServices{};
        ForgetBlitMaterial();
        CameraTest::TearDown();
        // The filter test checks the pool's created count as an absolute number (3), so the pool
        // must not live on into the next test.
        DestroyTempRenderTextureManager();
    }
    // Renders the camera with complete, empty culling results.
    void RenderEmpty(Camera& camera, int flags = kRenderFlagSetTarget)
    {
        CullResults results;
        results.isComplete = true;
        camera.Render(results, GetShaderPassContext(), flags);
    }
    // Size and dimension are set before InitializeAfterLoad, which completes the texture. The
    // default dimension 2 gives a target that RenderToCubemap refuses; the cube-map test passes 4
    // to get one it accepts.
    RenderTexture* MakeTarget(int width, int height, int dimension = 2)
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetDimension(dimension);
        texture->InitializeAfterLoad(kAwakeCreated);
        return texture;
    }
};

TEST_F(CameraRenderTest, ClearMasksFollowTheClearFlags)
{
    const struct
    {
        // Flag 3 loses the lowest bit of the full mask (7 - 1 = 6) and flag 4 clears nothing. 0
        // and 9 lie outside 1 to 4 and fall back to the full mask 7.
        uint32_t flags, mask;
    } cases[] = {{1, 7}, {2, 7}, {3, 6}, {4, 0}, {0, 7}, {9, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(Camera::GetClearMask(c.flags), c.mask) << c.flags;
}

TEST_F(CameraRenderTest, RenderClearsInLinearSpaceAndRunsTheLoopOnce)
{
    GetGfxDeviceHooks().getActiveColorSpace = &LinearColorSpace;
    Camera* camera = MakeCamera("main");
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    // Drops what set-up recorded, so the Clear found below can come from this render alone.
    m_Device->Get().ClearCalls();
    RenderEmpty(*camera);
    const FakeGfxCall* clear = m_Device->Get().FindLastCall("Clear");
    ASSERT_NE(clear, nullptr);
    // The recorded arguments are the clear mask, then red, green and blue, then alpha.
    EXPECT_EQ(clear->args[0], 7.0);
    // The sRGB curve takes 0.5 to ((0.5 + 0.055) / 1.055)^2.4, about 0.214. Alpha is not a colour
    // and stays 0.5, as the check after the loop expects.
    for (int channel = 1; channel <= 3; ++channel)
        EXPECT_NEAR(clear->args[size_t(channel)], 0.214, 0.002) << channel;
    EXPECT_NEAR(clear->args[4], 0.5, 1e-6);
    EXPECT_FALSE(camera->IsRendering());
    // The camera stays current after its render has ended, even though it no longer counts as
    // rendering.
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), camera);
}

// A render loop that renders its own camera again from inside the loop.
Camera* g_Nested = nullptr;
int g_LoopRuns = 0;
void NestedDoRenderLoop(RenderLoop& loop, int path, CullResults& results, CameraShadowMapCache* cache, bool skip)
{
    ++g_LoopRuns;
    GetStandInRenderLoopHooks().doRenderLoop(loop, path, results, cache, skip);
    CullResults inner;
    // Marked complete as in RenderEmpty, so unfinished culling cannot be the reason the inner
    // render draws nothing.
    inner.isComplete = true;
    g_Nested->Render(inner, GetShaderPassContext(), kRenderFlagSetTarget);
}

TEST_F(CameraRenderTest, RenderingACameraInsideItsRenderWarnsAndDrawsNothing)
{
    RenderLoopHooks hooks = GetStandInRenderLoopHooks();
    hooks.doRenderLoop = &NestedDoRenderLoop;
    SetRenderLoopHooks(&hooks);
    g_LoopRuns = 0;
    g_Nested = MakeCamera("main");
    LogCapture log;
    RenderEmpty(*g_Nested);
    EXPECT_EQ(g_LoopRuns, 1);
    EXPECT_EQ(log.CountMessage("Attempting to render from a camera that is currently rendering. Create a copy of the "
                               "camera (Camera.CopyFrom) if you wish to do this."),
              1u);
    // The refused inner render must not upset the outer one's state: once the outer render
    // returns, the flag is down.
    EXPECT_FALSE(g_Nested->IsRendering());
}

// A minimal component type registered under the script class ID, so that a filter can have an
// owner without any scripting.
typedef StandIn<kClassScriptBehaviour, Component> FilterOwner;

// Filters record the order they ran in and the textures they saw.
std::vector<std::string> g_FilterLog;
// The filter callback receives just its target object, so the readable name is looked up by that
// pointer.
std::map<Object*, std::string> g_FilterNames;
// Writes entries such as "f2:rt>rt". A null destination is logged as "back", which is how the last
// filter of the chain shows up.
void RecordFilter(Object* target, RenderTexture* source, RenderTexture* destination)
{
    g_FilterLog.push_back(g_FilterNames[target] + ":" +
                          (source != nullptr ? "rt" : "null") + ">" + (destination != nullptr ? "rt" : "back"));
}

TEST_F(CameraRenderTest, FiltersRunInComponentOrderAndThreeFiltersReturnTheSpare)
{
    Camera* camera = MakeCamera("main");
    GameObject& gameObject = *camera->GetGameObjectPtr();
    // Component indices: 0 transform, 1 camera, then three more cameras as
    // filter owners at indices 2, 3 and 4.
    std::vector<Component*> owners;
    // The class has to be registered and initialised before the loop below can produce objects of
    // it.
    RegisterClass(kClassScriptBehaviour, kClassComponent, "MonoBehaviour", int32_t(sizeof(FilterOwner)),
                  &ProduceObjectOfClass<FilterOwner>, false);
    InitializeAllClasses();
    for (int i = 0; i < 3; ++i)
    {
        Component* owner = static_cast<Component*>(
            ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject.AddComponentRaw(owner);
        owners.push_back(owner);
        // The owner just added has the highest index, count - 1. With the transform and camera
        // already there, the first owner makes the count 3 and is named "f2".
        g_FilterNames[owner] = "f" + std::to_string(gameObject.GetComponentCount() - 1);
    }
    ImageFilters& filters = camera->GetImageFilters();
    // Added in reverse, index 3 before index 2, so the checks below fail if the list merely keeps
    // the order of insertion.
    filters.AddImageFilter(ImageFilter{owners[1], &RecordFilter, false, false}); // index 3
    filters.AddImageFilter(ImageFilter{owners[0], &RecordFilter, false, false}); // index 2
    ASSERT_EQ(filters.GetFilters().size(), 2u);
    ASSERT_NE(owners[0], owners[1]);
    ASSERT_EQ(gameObject.GetComponentIndex(owners[0]), 2);
    EXPECT_EQ(filters.GetFilters()[0].target, owners[0]);
    EXPECT_EQ(filters.GetFilters()[1].target, owners[1]);
    filters.AddImageFilter(ImageFilter{owners[2], &RecordFilter, false, false}); // index 4

    g_FilterLog.clear();
    camera->SetClearFlags(kCameraClearSolidColor);
    RenderEmpty(*camera);
    // Each filter but the last writes to a texture that can feed the next one; the last has no
    // destination texture and writes to the back buffer.
    const std::vector<std::string> expected = {"f2:rt>rt", "f3:rt>rt", "f4:rt>back"};
    EXPECT_EQ(g_FilterLog, expected);
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    EXPECT_EQ(pool.GetTakenCount(), 0u) << "both temporaries and the spare went back";
    EXPECT_EQ(pool.GetCreatedCount(), 3);
    // The filter is built anew here, so removal has to match by content and not by address.
    filters.RemoveImageFilter(ImageFilter{owners[1], &RecordFilter, false, false});
    EXPECT_EQ(filters.GetFilters().size(), 2u);
}

// Materials of the blit tests: instance ID -> pass count.
int g_PassCount = 1;
std::vector<int> g_DrawnPasses;
// Accepts any pass and notes its number, so g_DrawnPasses shows which passes a blit used and in
// what order.
bool FakeSetPass(InstanceID, int pass, ShaderPassContext&, ChannelAssigns&)
{
    g_DrawnPasses.push_back(pass);
    return true;
}
int FakePassCount(Object&)
{
    return g_PassCount;
}

TEST_F(CameraRenderTest, BlitChecksThePassNumberAndTargetsTheDestination)
{
    GetCameraRenderingServices().setPass = &FakeSetPass;
    GetCameraRenderingServices().getPassCount = &FakePassCount;
    // Any named object can serve as the material, because both fakes ignore the object they are
    // given. Its name appears in the expected message.
    Object* material = MakeRenderTexture();
    static_cast<NamedObject*>(material)->SetName("BlitMat");
    RenderTexture* source = MakeTarget(16, 16);
    RenderTexture* destination = MakeTarget(16, 16);
    LogCapture log;
    g_PassCount = 1;
    g_DrawnPasses.clear();
    // With one pass, 0 is the sole valid number, so 5 is logged and refused before any pass is
    // set.
    Graphics::Blit(source, destination, material, 5, true, -1, Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_EQ(log.CountMessage("Invalid pass number (5) for Graphics.Blit. Material=BlitMat, npasses=1"), 1u);
    EXPECT_TRUE(g_DrawnPasses.empty());

    g_PassCount = 2;
    // Pass -1 stands for all passes: with a count of 2 the blit draws 0, then 1.
    Graphics::Blit(source, destination, material, -1, true, -1, Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_EQ(g_DrawnPasses, (std::vector<int>{0, 1}));
    EXPECT_EQ(RenderTexture::GetActive(0), destination);

}

TEST_F(CameraRenderTest, CubemapRendersRefuseTwoDimensionalTargetsAndRestoreTheCamera)
{
    Camera* camera = MakeCamera("probe");
    LogCapture log;
    RenderTexture* flat = MakeTarget(64, 64);
    EXPECT_FALSE(camera->RenderToCubemap(flat, 0x3F));
    EXPECT_EQ(log.CountMessage("Render texture must be a cubemap"), 1u);

    // A deferred camera renders its faces forward and gets its path back.
    GetGraphicsCapabilities().supportsRenderingPath2 = true;
    GetGraphicsCapabilities().supportsRenderTextureFormat[1] = true;
    camera->SetRenderingPath(kRenderPathLegacyDeferred);
    std::vector<int> paths;
    // A lambda used as a plain function pointer cannot capture, so it reaches the local vector
    // through this static pointer, which must be set before the render starts.
    static std::vector<int>* s_Paths;
    s_Paths = &paths;
    RenderLoopHooks hooks = GetStandInRenderLoopHooks();
    hooks.doRenderLoop = [](RenderLoop& loop, int path, CullResults& results, CameraShadowMapCache* cache, bool skip) {
        s_Paths->push_back(path);
        GetStandInRenderLoopHooks().doRenderLoop(loop, path, results, cache, skip);
    };
    SetRenderLoopHooks(&hooks);
    RenderTexture* cube = MakeTarget(32, 32, 4);
    const float fov = camera->GetFov();
    // 0x05 is binary 101: bits 0 and 2 select faces 0 and 2, so the loop runs twice.
    ASSERT_TRUE(camera->RenderToCubemap(cube, 0x05));
    EXPECT_EQ(paths, (std::vector<int>{1, 1})) << "faces 0 and 2 only, forward";
    EXPECT_EQ(camera->GetStoredRenderingPath(), kRenderPathLegacyDeferred);
    EXPECT_EQ(camera->GetFov(), fov);
    EXPECT_EQ(camera->GetTargetTexture(), nullptr);
    // The view is implicit again: it follows the transform, not the last face.
    const Matrix4x4f& view = camera->GetWorldToViewMatrix();
    EXPECT_NEAR(view.Get(1, 1), 1.0f, 1e-5f) << "face 2's view has 0 here";
    // An unrotated camera looks along world +z while camera space looks along -z, hence the -1.
    EXPECT_NEAR(view.Get(2, 2), -1.0f, 1e-5f);
    EXPECT_EQ(GetTempRenderTextureManager().GetTakenCount(), 0u);
}

TEST_F(CameraRenderTest, CubeFaceViewsLookAlongTheirAxes)
{
    // Camera space looks along -z: the face's forward axis maps to (0, 0, -1).
    const Vector3f forward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face)
    {
        // The eye sits away from the origin so that the translation is tested along with the
        // rotation. For face 2 the point (1, 3, 3) must land on (0, 0, -1).
        const Matrix4x4f view = GetCubemapFaceViewMatrix(face, Vector3f(1, 2, 3));
        const Vector3f p = view.MultiplyPoint3(Vector3f(1, 2, 3) + forward[face]);
        EXPECT_NEAR(p.x, 0.0f, 1e-5f) << face;
        EXPECT_NEAR(p.y, 0.0f, 1e-5f) << face;
        EXPECT_NEAR(p.z, -1.0f, 1e-5f) << face;
    }
}

std::vector<int> g_Eyes;
void SelectEye(int eye)
{
    g_Eyes.push_back(eye);
}

TEST_F(CameraRenderTest, StereoRendersTheTargetEyesOfTheDisplayOnly)
{
    Camera* camera = MakeCamera("eyes");
    CullResults unused;
    g_Eyes.clear();
    camera->StereoRender(unused, GetShaderPassContext(), kRenderFlagSetTarget);
    EXPECT_EQ(camera->GetRenderCallCount(), 0) << "no display: nothing";

    StereoDisplayInterface display = {};
    display.selectEye = &SelectEye;
    SetStereoDisplayInterface(&display);
    std::vector<int> runs;
    static std::vector<int>* s_Runs;
    s_Runs = &runs;
    RenderLoopHooks hooks = GetStandInRenderLoopHooks();
    // Counts the run and draws nothing, so the size of the vector is the number of eyes rendered.
    hooks.doRenderLoop = [](RenderLoop&, int, CullResults&, CameraShadowMapCache*, bool) { s_Runs->push_back(1); };
    SetRenderLoopHooks(&hooks);
    // The target eye is a bit mask: 2 is bit 1, so eye 1 alone is rendered.
    camera->SetTargetEye(2);
    camera->StereoRender(unused, GetShaderPassContext(), kRenderFlagSetTarget);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(g_Eyes, (std::vector<int>{1, 0})) << "eye 1 rendered, then eye 0 selected again";
    camera->SetTargetEye(3);
    g_Eyes.clear();
    camera->StereoRender(unused, GetShaderPassContext(), kRenderFlagSetTarget);
    // The runs were not cleared in between: one from the first render plus two for mask 3, both
    // eyes, makes 3.
    EXPECT_EQ(runs.size(), 3u);
}
}

namespace
{
int g_GUILayerDraws = 0;
void CountGUILayerDraw(Camera&)
{
    ++g_GUILayerDraws;
}

TEST_F(CameraRenderTest, GUIStepRunsUnlessTheRenderIsAReplacementRender)
{
    GetCameraRenderingServices().renderGUILayer = &CountGUILayerDraw;
    Camera* camera = MakeCamera("main");
    g_GUILayerDraws = 0;
    RenderEmpty(*camera);
    EXPECT_EQ(g_GUILayerDraws, 1);
    // The replacement flag is the one difference from the first render, so it alone accounts for
    // the count staying at 1.
    RenderEmpty(*camera, kRenderFlagSetTarget | kRenderFlagReplacement);
    EXPECT_EQ(g_GUILayerDraws, 1);
}
}
