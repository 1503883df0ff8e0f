// Lights, their list, light culling and the forward light selection.
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
class LightTest : public CameraTest
{
protected:
    Light* MakeLight(int type, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f), float intensity = 1.0f)
    {
        GameObject* gameObject = CreateGameObject("Light", nullptr);
        // The object stays inactive while it is built, so the light is listed only at the final
        // SetActive(true), with its type, intensity and position already set. This also makes the
        // list order equal to the order of the MakeLight calls.
        gameObject->SetActive(false);
        AddComponentsByName(gameObject, "Transform", "Light", nullptr);
        Light* light = static_cast<Light*>(gameObject->FindComponentExactClassID(kClassLight));
        light->ResetToDefaults();
        light->SetType(type);
        light->SetIntensity(intensity);
        gameObject->GetTransformComponent()->SetPosition(position);
        gameObject->SetActive(true);
        return light;
    }

    // A camera at the origin looking down -Z with a 90 degree frustum.
    static CameraLightCullingData MakeCameraData()
    {
        CameraLightCullingData camera;
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
        Matrix4x4f view;
        // The scale turns the world's -Z into +Z before the projection is applied, which makes the
        // camera look down -Z.
        view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        camera.worldToClip = projection * view;
        const float s = std::sqrt(0.5f);
        // Normals point into the frustum and have unit length, so a plane's value is a signed
        // distance that can be compared with a radius. The point (0, 0, -10) gives about 7.07 on
        // the left plane and 10 - 0.3 = 9.7 on the near plane.
        camera.planes[0] = Plane(s, 0.0f, -s, 0.0f);  // left
        camera.planes[1] = Plane(-s, 0.0f, -s, 0.0f); // right
        camera.planes[2] = Plane(0.0f, s, -s, 0.0f);  // bottom
        camera.planes[3] = Plane(0.0f, -s, -s, 0.0f); // top
        camera.planes[4] = Plane(0.0f, 0.0f, -1.0f, -0.3f); // near
        camera.planes[5] = Plane(0.0f, 0.0f, 1.0f, 100.0f); // far
        camera.planeCount = 6;
        camera.forward = Vector3f(0.0f, 0.0f, -1.0f);
        camera.nearDistance = 0.3f;
        camera.farDistance = 100.0f;
        return camera;
    }
};

TEST_F(LightTest, EnabledLightsOnActiveObjectsAreListedInRegistrationOrder)
{
    Light* a = MakeLight(kLightPoint);
    Light* b = MakeLight(kLightSpot);
    ASSERT_EQ(GetLightList().GetCount(), 2u);
    EXPECT_EQ(*GetLightList().begin(), a);
    // Either condition takes a light off the list: here a is disabled on an active object, and
    // further down b stays enabled while its object goes inactive.
    a->SetEnabled(false);
    EXPECT_EQ(GetLightList().GetCount(), 1u);
    EXPECT_EQ(*GetLightList().begin(), b);
    a->SetEnabled(true);
    b->GetGameObject().SetActive(false);
    ASSERT_EQ(GetLightList().GetCount(), 1u);
    EXPECT_EQ(*GetLightList().begin(), a);
    a->SetEnabled(false);
    EXPECT_TRUE(GetLightList().IsEmpty());
}

// Light data is shared by reference count and copied on write. The reference held here makes
// SetRange(7) write to a new block, so the holder keeps seeing 5. A reference from GetLightData
// may therefore name an old block after a setter has run, and each AcquireLightData needs its
// Release.
TEST_F(LightTest, BlockHeldByARecordIsCopiedBeforeAWrite)
{
    Light* light = MakeLight(kLightPoint);
    light->SetRange(5.0f);
    SharedLightData* held = light->AcquireLightData();
    light->SetRange(7.0f);
    EXPECT_EQ(held->range, 5.0f);
    EXPECT_EQ(light->GetLightData().range, 7.0f);
    held->Release();
}

TEST_F(LightTest, PreparedValuesFollowTheTransform)
{
    Light* light = MakeLight(kLightSpot, Vector3f(1.0f, 2.0f, 3.0f));
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->SetIntensity(2.0f);
    light->SetSpotAngle(90.0f);
    const SharedLightData& data = light->GetLightData();
    EXPECT_EQ(data.position, Vector3f(1.0f, 2.0f, 3.0f));
    // Half of 90 degrees is 45, whose cotangent is 1.
    EXPECT_NEAR(data.cotanHalfSpotAngle, 1.0f, 1e-5f);
    // Brightness is the intensity times the weighted colour: red adds 0.3 * 1, green 0.59 * 0.5 =
    // 0.295 and blue nothing, so the result is 2 * 0.595 = 1.19.
    EXPECT_NEAR(data.GetBrightness(), 2.0f * (0.3f + 0.295f), 1e-5f);
    EXPECT_EQ(data.shaderColor.r, 2.0f);
    EXPECT_NEAR(data.worldToLight.MultiplyPoint3(Vector3f(1.0f, 2.0f, 3.0f)).x, 0.0f, 1e-5f);
    light->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(4.0f, 0.0f, 0.0f));
    // GetLightData is called again after the move instead of using the earlier reference, and must
    // already give the new position.
    EXPECT_EQ(light->GetLightData().position, Vector3f(4.0f, 0.0f, 0.0f));
}

// The bake type counts only for a lightmapped light: type 1 then gives mixed and type 2 baked
// only, while the same type 1 without the flag stays realtime. The area light is baked only even
// without the flag. A light is irrelevant when it is baked only, when its mask shares no bit with
// the camera's, or when it is as dim as 0.0005.
TEST_F(LightTest, BakeStateAndRelevance)
{
    struct Case
    {
        int type;
        bool lightmapped;
        int bakeType;
        uint32_t cullingMask;
        float intensity;
        int bakeState;
        bool relevant;
    } cases[] = {
        {kLightPoint, false, 1, ~0u, 1.0f, kLightBakeRealtimeOnly, true},
        {kLightPoint, true, 1, ~0u, 1.0f, kLightBakeMixed, true},
        {kLightPoint, true, 2, ~0u, 1.0f, kLightBakeBakedOnly, false},
        {kLightArea, false, 1, ~0u, 1.0f, kLightBakeBakedOnly, false},
        {kLightPoint, false, 1, 0x2u, 1.0f, kLightBakeRealtimeOnly, false}, // camera sees layer 0 only
        {kLightPoint, false, 1, ~0u, 0.0005f, kLightBakeRealtimeOnly, false},
    };
    for (const Case& c : cases)
    {
        Light* light = MakeLight(c.type, Vector3f(0.0f, 0.0f, 0.0f), c.intensity);
        light->SetLightmapped(c.lightmapped);
        light->SetBakeType(c.bakeType);
        light->SetCullingMask(c.cullingMask);
        EXPECT_EQ(light->GetLightData().GetBakeState(), c.bakeState) << c.type << c.lightmapped << c.bakeType;
        EXPECT_EQ(IsLightRelevant(*light, 0x1u), c.relevant) << c.type << c.lightmapped << c.bakeType << c.cullingMask;
    }
}

TEST_F(LightTest, BrightestLightWeighsShadowsSixteenfoldAndKeepsTheFirstOfEqualWeights)
{
    // Soft shadows raise the dim light's weight from 1 to 16. It stands second in the array, so
    // winning proves that the weight decides and not the position.
    Light* dim = MakeLight(kLightDirectional, Vector3f(0.0f, 0.0f, 0.0f), 1.0f);
    dim->SetShadowType(kLightShadowsSoft);
    Light* bright = MakeLight(kLightDirectional, Vector3f(0.0f, 0.0f, 0.0f), 10.0f);
    Light* lights[] = {bright, dim};
    EXPECT_EQ(FindBrightestLight(lights, 2), 1); // 16 beats 10
    dim->SetShadowType(kLightShadowsNone);
    dim->SetIntensity(10.0f);
    EXPECT_EQ(FindBrightestLight(lights, 2), 0); // equal: the first
    bright->SetRenderMode(kLightRenderModeNotImportant);
    // A light marked not important is no candidate at all, so the other one wins; with both marked
    // there is no result, and the main light search over the list finds none either.
    EXPECT_EQ(FindBrightestLight(lights, 2), 1);
    dim->SetRenderMode(kLightRenderModeNotImportant);
    EXPECT_EQ(FindBrightestLight(lights, 2), -1);
    EXPECT_EQ(FindMainDirectionalLight(false), nullptr);
}

TEST_F(LightTest, DirectionalRecordsComeFirstWithTheMainLightAtIndexZero)
{
    Light* first = MakeLight(kLightDirectional, Vector3f(0.0f, 0.0f, 0.0f), 1.0f);
    MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, -10.0f));
    Light* main = MakeLight(kLightDirectional, Vector3f(0.0f, 0.0f, 0.0f), 2.0f);
    first->SetShadowType(kLightShadowsHard);
    // With hard shadows the weight is 0.1 * 16 = 1.6, below the 2 of the other light. The later
    // light thus becomes the main light and must move ahead of one that was listed before it.
    first->SetIntensity(0.1f);
    ActiveLights active;
    CullLights(MakeCameraData(), active);
    ASSERT_EQ(active.lights.size(), 3u);
    EXPECT_TRUE(active.hasMainLight);
    EXPECT_EQ(active.numDirLights, 2);
    // The flag comes from the second record: the main light itself casts no shadow.
    EXPECT_TRUE(active.hasDirectionalShadowType);
    EXPECT_EQ(active.lights[0].lightData, &main->GetLightData());
    EXPECT_EQ(active.lights[1].lightData, &first->GetLightData());
    EXPECT_EQ(active.lights[0].screenRect, Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(active.numPointLights, 1);
    EXPECT_EQ(active.lights[2].type, kLightPoint);
    // Records hold a reference until they are cleared.
    EXPECT_EQ(main->GetLightData().GetRefCount(), 2);
    active.Clear();
    EXPECT_EQ(main->GetLightData().GetRefCount(), 1);
}

TEST_F(LightTest, LocalLightsAreVisibleNearButOutsideOrCulled)
{
    // The left plane passes through the origin; a light centred 1.5 r past
    // it fades to 0.5, one 2 r past it is culled.
    const float s = std::sqrt(0.5f);
    const Vector3f outward(-s, 0.0f, s); // the left plane's outside
    const Vector3f onPlane(-5.0f, 0.0f, -5.0f);
    // The offset is 3 past the plane with a range of 2, so 1.5 r and a fade of 2 - 1.5 = 0.5. The
    // next light is 4.5 past it, 2.25 r, which is out of reach. The point (-5, 0, -5) lies on the
    // left plane because its x and z terms cancel.
    Light* nearby = MakeLight(kLightPoint, onPlane + outward * 3.0f);
    nearby->SetRange(2.0f);
    Light* culled = MakeLight(kLightPoint, onPlane + outward * 4.5f);
    culled->SetRange(2.0f);
    Light* visible = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, -10.0f));
    visible->SetRange(2.0f);
    Light* spot = MakeLight(kLightSpot, Vector3f(0.0f, 0.0f, -5.0f));
    spot->SetRange(3.0f);

    ActiveLights active;
    CullLights(MakeCameraData(), active);
    ASSERT_EQ(active.lights.size(), 3u);
    EXPECT_EQ(active.numSpotLights, 1);
    EXPECT_EQ(active.numPointLights, 1);
    EXPECT_EQ(active.numOffScreenPointLights, 1);
    // Records are grouped, not kept in creation order: the visible spot, then the visible point,
    // then the off-screen point, although the last of these was created first.
    EXPECT_EQ(active.lights[0].type, kLightSpot);
    const ActiveLight& point = active.lights[1];
    EXPECT_EQ(point.lightData, &visible->GetLightData());
    EXPECT_TRUE(point.isVisibleInPrepass);
    EXPECT_GT(point.screenRect.width, 0.0f);
    // The light sits on the camera's axis, so its rectangle must be centred on the screen.
    EXPECT_NEAR(point.screenRect.x + point.screenRect.width * 0.5f, 0.5f, 1e-4f);
    const ActiveLight& offscreen = active.lights[2];
    EXPECT_EQ(offscreen.lightData, &nearby->GetLightData());
    EXPECT_TRUE(offscreen.isOffscreen);
    EXPECT_FALSE(offscreen.isVisibleInPrepass);
    EXPECT_NEAR(offscreen.fade, 0.5f, 1e-4f);
    EXPECT_EQ(offscreen.screenRect, Rectf(0.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(LightTest, ManyLocalLightsCullInSeveralJobsInListOrder)
{
    for (int i = 0; i < 40; ++i)
    {
        // Depth grows with i and no two lights share it, so the strict comparison below catches
        // both a swapped and a repeated record. Sideways offsets of at most 2 at depth 5 or more
        // keep the lights inside the frustum.
        Light* light = MakeLight(kLightPoint, Vector3f(float(i % 5) - 2.0f, 0.0f, -5.0f - float(i)));
        light->SetRange(1.0f);
    }
    ActiveLights active;
    CullLights(MakeCameraData(), active);
    ASSERT_EQ(active.numPointLights, 40);
    for (int i = 1; i < 40; ++i)
        EXPECT_GT(active.lights[i - 1].position.z, active.lights[i].position.z);
}

TEST_F(LightTest, CullingInSeveralJobsKeepsListOrderOfVisibleAndNearLights)
{
    // Every third light visible, every third near the left plane (fades
    // falling in list order), the rest beyond the far plane; three ranges of
    // 16 on two workers, one range without them.
    const float s = std::sqrt(0.5f);
    const Vector3f outward(-s, 0.0f, s);
    for (int i = 0; i < 48; ++i)
    {
        const int k = i / 3;
        Vector3f position(0.0f, 0.0f, -5.0f - float(k));
        // With a range of 1 the distances run from 1.2 to 1.8, between one and two radii, so the
        // lights count as near and none is culled. The fade is 2 - distance: 0.8 for k = 0 and 0.2
        // for k = 15. Because it falls with k, ordering by fade and ordering by list give the same
        // sequence.
        if (i % 3 == 1)
            position = Vector3f(-5.0f, 0.0f, -5.0f) + outward * (1.2f + 0.04f * float(k));
        else if (i % 3 == 2)
            position = Vector3f(0.0f, 0.0f, -200.0f - float(k));
        // The third group starts 100 beyond the far plane, well past two radii, so 32 of the 48
        // lights remain.
        MakeLight(kLightPoint, position)->SetRange(1.0f);
    }
    for (int processors : {0, 3})
    {
        SCOPED_TRACE(processors);
        if (processors != 0)
        {
            // The processor count is forced before the queue is created, so that the queue has its
            // two workers.
            SetForcedProcessorCount(processors);
            CreateJobQueue("Light Test Jobs", "Light Test Worker");
        }
        ActiveLights active;
        CullLights(MakeCameraData(), active);
        // The queue goes away and the forced count is reset before the checks: an ASSERT returns
        // from the test at once and would otherwise leave both in place for later tests.
        if (processors != 0)
        {
            DestroyJobQueue();
            SetForcedProcessorCount(0);
        }
        ASSERT_EQ(active.numPointLights, 16);
        ASSERT_EQ(active.numOffScreenPointLights, 16);
        ASSERT_EQ(active.lights.size(), 32u);
        for (int k = 0; k < 16; ++k)
        {
            const ActiveLight& visible = active.lights[size_t(k)];
            // The index refers to the light's place in the list of 48, so visible lights are 0, 3,
            // 6 and so on, and the near ones 1, 4, 7.
            EXPECT_EQ(visible.lightIndex, 3 * k);
            EXPECT_EQ(visible.position.z, -5.0f - float(k));
            EXPECT_TRUE(visible.isVisibleInPrepass);
            const ActiveLight& nearby = active.lights[size_t(16 + k)];
            EXPECT_EQ(nearby.lightIndex, 3 * k + 1);
            EXPECT_NEAR(nearby.fade, 0.8f - 0.04f * float(k), 1e-4f);
            EXPECT_TRUE(nearby.isOffscreen);
        }
    }
}

// The sphere tests take four lights at a time and the rest one by one: a
// light gives the same answer, to the bit, in either place.
TEST_F(LightTest, SphereTestsAnswerAlikeInGroupsOfFourAndAlone)
{
    const float s = std::sqrt(0.5f);
    const Vector3f outward(-s, 0.0f, s); // past the left plane, which passes the origin
    const Vector3f onPlane(-5.0f, 0.0f, -5.0f);
    const float r = 2.0f;
    // A sphere less than one radius past a plane still reaches into the frustum and is visible.
    // Between one and two radii it is near, with a fade of 2 minus the distance in radii, so 1.9 r
    // gives 0.1.
    const struct
    {
        const char* name;
        Vector3f centre;
        bool visible, nearby;
        float fade;
    } cases[] = {
        {"on the left plane", onPlane, true, false, 0.0f},
        {"0.5 r past it", onPlane + outward * (0.5f * r), true, false, 0.0f},
        {"1.5 r past it", onPlane + outward * (1.5f * r), false, true, 0.5f},
        {"1.9 r past it", onPlane + outward * (1.9f * r), false, true, 0.1f},
        {"2.5 r past it", onPlane + outward * (2.5f * r), false, false, 0.0f},
        // Half a radius behind the near plane but three radii past the left
        // one: the plane violated most decides, so the light is out of reach.
        {"3 r past the left plane, 0.5 r behind the near plane",
         Vector3f(-3.0f * r / s + 0.7f, 0.0f, 0.7f), false, false, 0.0f},
    };
    const CameraLightCullingData camera = MakeCameraData();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vector3f& centre = c.centre;
        // The pass with a count of 1 runs first and stores the fade here for the later passes.
        float alone = -1.0f;
        // The light last of 1..8: alone at 1-3 and 5-7, in a group at 4 and 8.
        for (size_t count = 1; count <= 8; ++count)
        {
            SCOPED_TRACE(count);
            LocalLightCullInput input;
            // The fillers are 400 beyond the far plane with a radius of 1, so they appear in
            // neither output list and the tested light is the only possible entry.
            for (size_t k = 0; k + 1 < count; ++k)
                input.spheres.push_back(Vector4f(0.0f, 0.0f, -500.0f, 1.0f)); // beyond the far plane
            input.spheres.push_back(Vector4f(centre.x, centre.y, centre.z, r));
            LocalLightCullOutput output;
            CullLocalLightSpheres(camera, input, output);
            const int last = int(count) - 1;
            ASSERT_EQ(output.visible.size(), c.visible ? 1u : 0u);
            if (c.visible)
            {
                EXPECT_EQ(output.visible[0], last);
            }
            ASSERT_EQ(output.nearby.size(), c.nearby ? 1u : 0u);
            ASSERT_EQ(output.nearbyFades.size(), output.nearby.size());
            if (!c.nearby)
                continue;
            EXPECT_EQ(output.nearby[0], last);
            EXPECT_NEAR(output.nearbyFades[0], c.fade, 1e-5f);
            if (count == 1)
                alone = output.nearbyFades[0];
            // The comparison is exact on purpose: the tolerance above checks the value, this line
            // checks that single and grouped lights are computed identically.
            EXPECT_EQ(output.nearbyFades[0], alone);
        }
    }
}

TEST_F(LightTest, ScreenRectangleOfVolumesInFrontAndAcrossTheNearPlane)
{
    // The 90 degree camera maps x / -z to [-1, 1].
    const float tan15 = std::tan(3.14159265f / 12.0f);
    struct Case
    {
        const char* name;
        int type;
        Vector3f position;
        float range;
        bool facingCamera; // a spot's forward axis: -Z, else +Z
        bool onScreen;
        Rectf rect;
    } cases[] = {
        {"cube in front", kLightPoint, Vector3f(0, 0, -10), 1.0f, false, true,
         Rectf(4.0f / 9.0f, 4.0f / 9.0f, 1.0f / 9.0f, 1.0f / 9.0f)},
        {"cube around the near plane", kLightPoint, Vector3f(0, 0, -1), 2.0f, false, true, Rectf(0, 0, 1, 1)},
        // The apex sits at the camera: the sides cut at the near plane keep the base's slope.
        {"spot from the camera", kLightSpot, Vector3f(0, 0, 0), 10.0f, true, true,
         Rectf((1.0f - tan15) * 0.5f, (1.0f - tan15) * 0.5f, tan15, tan15)},
        {"spot behind the camera", kLightSpot, Vector3f(0, 0, -0.1f), 10.0f, false, false, Rectf()},
    };
    const CameraLightCullingData camera = MakeCameraData();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RefPtr<SharedLightData> light = MakeRefCounted<SharedLightData>(kMemRenderer);
        light->type = c.type;
        light->range = c.range;
        light->spotAngle = 30.0f;
        Matrix4x4f matrix;
        // The unscaled forward axis is +Z; the negative scale turns it to -Z, the way the camera
        // looks.
        matrix.SetScale(Vector3f(1.0f, 1.0f, c.facingCamera ? -1.0f : 1.0f));
        matrix.SetPosition(c.position);
        // Precalc derives values from the range, the angle and the matrix, so it comes after those
        // fields are set. The block is built directly, with no game object or light behind it.
        light->Precalc(matrix);
        const LightScreenRect result = CalculateLightScreenRect(camera, *light);
        ASSERT_EQ(result.onScreen, c.onScreen);
        if (!c.onScreen)
            continue;
        EXPECT_NEAR(result.rect.x, c.rect.x, 1e-5f);
        EXPECT_NEAR(result.rect.y, c.rect.y, 1e-5f);
        EXPECT_NEAR(result.rect.width, c.rect.width, 1e-5f);
        EXPECT_NEAR(result.rect.height, c.rect.height, 1e-5f);
    }
}

TEST_F(LightTest, OffscreenRecordsTakeNearLightsBeforeVisibleOnesWithoutRectanglePerType)
{
    // Lights 0 (point) and 1 (spot) passed the sphere test without a screen
    // rectangle; 2 (point) and 3 (spot) are near with their fades.
    RefPtr<SharedLightData> data[4];
    LocalLightCullInput input;
    const int types[4] = {kLightPoint, kLightSpot, kLightPoint, kLightSpot};
    for (int i = 0; i < 4; ++i)
    {
        data[i] = MakeRefCounted<SharedLightData>(kMemRenderer);
        data[i]->type = types[i];
        Matrix4x4f matrix;
        matrix.SetTranslate(Vector3f(0.0f, 0.0f, -10.0f - float(i)));
        data[i]->Precalc(matrix);
        // The arrays of the input run in parallel: entry i of each describes the same light, and
        // the output lists hold these indices.
        input.data.push_back(data[i].Get());
        input.lights.push_back(nullptr);
        input.spheres.push_back(Vector4f(0.0f, 0.0f, -10.0f - float(i), 1.0f));
        input.shadowFlags.push_back(0);
    }
    LocalLightCullOutput output;
    output.visible = {0, 1};
    output.nearby = {2, 3};
    output.nearbyFades = {0.3f, 0.6f};
    // The rectangles keep their initial state, which stands for lights that are not on screen.
    output.rects.resize(4);
    ActiveLights active;
    SetupLocalActiveLights(MakeCameraData(), input, output, active);
    EXPECT_EQ(active.numSpotLights + active.numPointLights, 0);
    EXPECT_EQ(active.numOffScreenSpotLights, 2);
    EXPECT_EQ(active.numOffScreenPointLights, 2);
    // Spots come before points, and within a type the near light comes before the one that passed
    // the sphere test: 3 and 1, then 2 and 0. The lights that passed keep a full fade of 1, though
    // their records are marked off-screen too.
    const int expectedOrder[4] = {3, 1, 2, 0};
    const float expectedFades[4] = {0.6f, 1.0f, 0.3f, 1.0f};
    ASSERT_EQ(active.lights.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(active.lights[size_t(k)].lightIndex, expectedOrder[k]);
        EXPECT_EQ(active.lights[size_t(k)].fade, expectedFades[k]);
        EXPECT_TRUE(active.lights[size_t(k)].isOffscreen);
    }
}

TEST_F(LightTest, UnsupportedTypeIsReportedAndSkipped)
{
    // The light is created before the capture starts, so the single entry allowed below must come
    // from the culling.
    Light* light = MakeLight(7);
    LogCapture log;
    ActiveLights active;
    CullLights(MakeCameraData(), active);
    EXPECT_EQ(log.CountMessage("Unsupported light type"), 1u);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    // The entry carries the light's instance ID, which lets the message be traced to its object.
    EXPECT_EQ(log.GetEntries()[0].instanceID, light->GetInstanceID());
    EXPECT_TRUE(active.lights.empty());
}

TEST_F(LightTest, MixedLightWithoutShadowsIsNotVisibleButStaysForLighting)
{
    Light* light = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, -10.0f));
    light->SetLightmapped(true);
    light->SetBakeType(1);
    CameraLightCullingData camera = MakeCameraData();
    // With no shadow distance the mixed light has no shadow to cast in realtime, so it loses its
    // rectangle and visibility. Its record remains, because lighting still has to know about it.
    camera.shadowDistance = 0.0f;
    ActiveLights active;
    CullLights(camera, active);
    ASSERT_EQ(active.lights.size(), 1u);
    EXPECT_FALSE(active.lights[0].isVisibleInPrepass);
    EXPECT_FALSE(active.lights[0].isShadowCapable);
    EXPECT_EQ(active.lights[0].screenRect, Rectf(0.0f, 0.0f, 0.0f, 0.0f));
    camera.shadowDistance = 50.0f;
    // The distance of 50 covers the light at depth 10 and is the only setting changed. The same
    // ActiveLights is passed again without a Clear, and its first record must be the new one.
    CullLights(camera, active);
    EXPECT_TRUE(active.lights[0].isVisibleInPrepass);
    EXPECT_TRUE(active.lights[0].isShadowCapable);
}

// --- Forward selection.

TEST(ForwardLightUtilities, AttenuationCurveAndScores)
{
    // The curve takes the squared distance divided by the squared range: 1 / (1 + 25 * 0.64) = 1 /
    // 17. From there to 1 it must drop below that formula, as the checks at 0.8 show, so that it
    // ends at zero where the range ends.
    EXPECT_FLOAT_EQ(LightAttenuationCurve(0.64f), 1.0f / 17.0f);
    EXPECT_NEAR(LightAttenuationCurve(1.0f), 0.0f, 1e-6f);
    EXPECT_EQ(LightAttenuationCurve(1.5f), 0.0f);
    EXPECT_GT(LightAttenuationCurve(0.8f), 0.0f);
    EXPECT_LT(LightAttenuationCurve(0.8f), 1.0f / (1.0f + 25.0f * 0.8f));
    // The first argument is already squared: 4 / (10 * 10) = 0.04, and 1 / (1 + 25 * 0.04) = 1 /
    // 2.
    EXPECT_FLOAT_EQ(LightAttenuationAtDistance(4.0f, 10.0f), 1.0f / 2.0f);
    EXPECT_EQ(GetLightRenderModeScoreOffset(kLightRenderModeImportant), 1000.0f);
    EXPECT_EQ(GetLightRenderModeScoreOffset(kLightRenderModeNotImportant), -1000.0f);
    // Detach hands the reference over to the raw pointer, so the Release at the end is what frees
    // the block.
    SharedLightData* light = MakeRefCounted<SharedLightData>(kMemRenderer).Detach();
    light->type = kLightSpot;
    light->range = 1.0f;
    light->spotAngle = 0.0005f;
    EXPECT_FALSE(IsLightVolumeValid(*light));
    // The same narrow angle is accepted for a point light, as the angle matters only to a spot. A
    // range of zero makes the volume invalid.
    light->type = kLightPoint;
    EXPECT_TRUE(IsLightVolumeValid(*light));
    light->range = 0.0f;
    EXPECT_FALSE(IsLightVolumeValid(*light));
    light->Release();
}

class ForwardSelectionTest : public LightTest
{
protected:
    // One active record per light (no main directional light), with scores.
    void AddLight(int type, float score, int renderMode = kLightRenderModeAuto, int bakeState = 0)
    {
        // The number of earlier records becomes the light's z, so light i stands at z = i and can
        // be recognised in the shader constants.
        Light* light = MakeLight(type, Vector3f(0.0f, 0.0f, float(m_Active.lights.size())));
        ActiveLight& record = m_Active.lights.emplace_back();
        record.lightData = light->AcquireLightData();
        record.type = type;
        record.renderMode = renderMode;
        record.bakeState = bakeState;
        record.cullingMask = ~0u;
        // The entry refers to the record by index. The tests add their lights by falling score,
        // and Select passes the entries on in that order.
        m_Entries.push_back({uint32_t(m_Active.lights.size() - 1), score});
    }
    const ForwardLightsBlock& Select(const ForwardLightParameters& parameters)
    {
        // The returned block lives inside m_Buffer, so the next Select makes the previous
        // reference stale. Its light pointers lead into m_Active.lights, so no light may be added
        // while a block is in use.
        m_Buffer.clear();
        ComputeForwardLightsForObject(m_Buffer, m_Entries.data(), int(m_Entries.size()), m_Active, m_Object, parameters);
        return *reinterpret_cast<const ForwardLightsBlock*>(m_Buffer.data());
    }
    ActiveLights m_Active;
    dynamic_array<ForwardLightEntry, kMemTempAlloc> m_Entries;
    dynamic_array<uint8_t, kMemTempAlloc> m_Buffer;
    ForwardLightObject m_Object;
};

TEST_F(ForwardSelectionTest, LightFillingTheLastPixelSlotIsFadedAndReusedAsFirstVertexLight)
{
    AddLight(kLightPoint, 10.0f);
    AddLight(kLightPoint, 8.0f);
    AddLight(kLightPoint, 6.0f);
    AddLight(kLightPoint, 1.0f);
    ForwardLightParameters parameters;
    parameters.pixelLightCount = 2;
    const ForwardLightsBlock& block = Select(parameters);
    ASSERT_EQ(block.addLightCount, 2);
    // Lights 0 and 1 take the two pixel slots. Light 1 is only half faded in, so it appears once
    // more ahead of the two leftover lights.
    ASSERT_EQ(block.vertexLightCount, 3);
    // hasMainLight was not set, so there is no candidate for the main light.
    EXPECT_EQ(block.mainLight, nullptr);
    // (8 - 6) / (10 - 6 + 0.001)
    EXPECT_NEAR(block.lastAddLightBlend, 2.0f / 4.001f, 1e-5f);
    EXPECT_EQ(block.GetVertexLights()[0], &m_Active.lights[1]);
    EXPECT_EQ(block.GetVertexLights()[1], &m_Active.lights[2]);
    EXPECT_EQ(block.GetVertexLights()[2], &m_Active.lights[3]);
    EXPECT_EQ(block.lastVertexLightBlend, 1.0f); // the last vertex light has no successor

    // Base-pass constants: the reused light gets the complementary weight.
    ShaderPassContext context;
    SetupForwardBaseLights(block, context);
    const BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
    // The pixel pass takes the blend and the vertex pass takes one minus it, so the two shares of
    // the light add up to its full colour while it moves between the paths.
    const float reusedRed = m_Active.lights[1].lightData->shaderColor.r * (1.0f - block.lastAddLightBlend);
    EXPECT_NEAR(values.vectors[kBuiltinVectorLightColor0].x, reusedRed, 1e-5f);
    // Lane y belongs to the second vertex light, which is light 2 and therefore stands at z = 2.
    EXPECT_EQ(values.vectors[kBuiltinVector4LightPosZ0].y, 2.0f);
    EXPECT_EQ(values.vectors[kBuiltinVector4LightAtten0].w, 1.0f); // lane past the count
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordVertexLightOn));
    EXPECT_EQ(values.vectors[kBuiltinVectorMainLightColor], Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
}

// The important light's score contains the offset of 1000. The usual formula would give (8 - 6) /
// (1010 - 6 + 0.001), about 0.002, and nearly switch off the light in the last slot. With a blend
// of 1 that light is not reused, which leaves one vertex light.
TEST_F(ForwardSelectionTest, ImportantNeighbourLeavesNoFade)
{
    AddLight(kLightPoint, 1010.0f, kLightRenderModeImportant);
    AddLight(kLightPoint, 8.0f);
    AddLight(kLightPoint, 6.0f);
    ForwardLightParameters parameters;
    parameters.pixelLightCount = 2;
    const ForwardLightsBlock& block = Select(parameters);
    EXPECT_EQ(block.addLightCount, 2);
    EXPECT_EQ(block.lastAddLightBlend, 1.0f);
    EXPECT_EQ(block.vertexLightCount, 1);
}

TEST_F(ForwardSelectionTest, LightmappedObjectGetsNoVertexOrSphericalHarmonicsLights)
{
    AddLight(kLightPoint, 10.0f);
    AddLight(kLightPoint, 8.0f);
    AddLight(kLightDirectional, 6.0f, kLightRenderModeNotImportant);
    AddLight(kLightPoint, 1.0f);
    ForwardLightParameters parameters;
    parameters.pixelLightCount = 1;
    parameters.flags = kForwardLightLightmapped;
    // The ambient part is zeroed so that anything in the harmonics must come from a light.
    parameters.ambientSH.SetZero();
    const ForwardLightsBlock& block = Select(parameters);
    // The lightmapped object keeps its one pixel light; the lights scored 8 and 1 and the
    // directional light are dropped instead of moving to cheaper paths.
    EXPECT_EQ(block.addLightCount, 1);
    EXPECT_EQ(block.vertexLightCount, 0);
    SphericalHarmonicsL2 zero;
    zero.SetZero();
    EXPECT_EQ(block.sh, zero);

    parameters.flags = 0;
    const ForwardLightsBlock& lit = Select(parameters);
    EXPECT_EQ(lit.vertexLightCount, 2); // 8 and 1 (the light of the last slot is the first: no fade)
    EXPECT_NE(lit.sh, zero);            // the not-important directional light
}

// With no pixel slots the first four lights become vertex lights and the remaining five go into
// the harmonics. The vertex-lit path takes eight instead and drops the ninth, so its harmonics
// stay at the zero ambient value.
TEST_F(ForwardSelectionTest, FifthVertexCandidateGoesIntoHarmonicsAndVertexLitPathTakesEight)
{
    for (int i = 0; i < 9; ++i)
        AddLight(kLightPoint, 20.0f - float(i));
    ForwardLightParameters parameters;
    parameters.pixelLightCount = 0;
    parameters.ambientSH.SetZero();
    const ForwardLightsBlock& block = Select(parameters);
    EXPECT_EQ(block.addLightCount, 0);
    EXPECT_EQ(block.vertexLightCount, 4);
    SphericalHarmonicsL2 zero;
    zero.SetZero();
    EXPECT_NE(block.sh, zero);

    parameters.flags = kForwardLightVertexLitOnly;
    const ForwardLightsBlock& vertexLit = Select(parameters);
    EXPECT_EQ(vertexLit.vertexLightCount, 8);
    EXPECT_EQ(vertexLit.sh, zero);
}

TEST_F(ForwardSelectionTest, MainLightRules)
{
    // The candidate alone (the object's own list is empty).
    AddLight(kLightDirectional, 5.0f);
    // With the entries removed, the light can reach the block only as the main light candidate,
    // record 0.
    m_Entries.clear();
    m_Active.hasMainLight = true;
    ForwardLightParameters parameters;
    EXPECT_EQ(Select(parameters).mainLight, &m_Active.lights[0]);
    // A probe-lit object does not take a mixed light as its main light.
    m_Active.lights[0].bakeState = kLightBakeMixed;
    m_Object.lightProbeUsage = 1;
    parameters.flags = kForwardLightProbesAndCells;
    EXPECT_EQ(Select(parameters).mainLight, nullptr);
    // A layer outside the light's mask, or a cookie, keeps it out as well.
    m_Active.lights[0].bakeState = 0;
    m_Active.lights[0].cullingMask = 0x2u;
    EXPECT_EQ(Select(parameters).mainLight, nullptr);
    m_Active.lights[0].cullingMask = ~0u;
    m_Active.lights[0].hasCookie = true;
    EXPECT_EQ(Select(parameters).mainLight, nullptr);
}

TEST_F(LightTest, AdditiveAndVertexLitConstants)
{
    Light* spot = MakeLight(kLightSpot, Vector3f(1.0f, 2.0f, 3.0f));
    spot->SetSpotAngle(60.0f);
    spot->SetRange(4.0f);
    ShaderPassContext context;
    // The point keyword is switched on beforehand to show that setting up a spot also switches it
    // off.
    context.keywords.Enable(kKeywordPoint);
    SetupForwardAddLight(spot->GetLightData(), context, 0.5f);
    const BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
    EXPECT_EQ(values.vectors[kBuiltinVectorWorldSpaceLightPos0], Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    // The light is white with an intensity of 1, so the blend of 0.5 shows up directly as the
    // colour.
    EXPECT_EQ(values.vectors[kBuiltinVectorMainLightColor].x, 0.5f);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordSpot));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordPoint));
    // The light matrix maps the light's position to the origin.
    const Vector4f origin = values.matrices[kBuiltinMatrixLightMatrix0].MultiplyVector4(Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    // An affine matrix would leave w at 1; a spot's light matrix is projective and gives 0 at the
    // light's own position.
    EXPECT_NEAR(origin.w, 0.0f, 1e-5f);

    Light* point = MakeLight(kLightPoint);
    SetupForwardAddLight(point->GetLightData(), context, 1.0f);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordPoint));

    ActiveLight records[2];
    // The records borrow the blocks without taking a reference. Their pointers are set to null at
    // the end of the test, so that no reference is given back that was never taken.
    records[0].lightData = const_cast<SharedLightData*>(&spot->GetLightData());
    records[0].fade = 0.5f;
    records[1].lightData = const_cast<SharedLightData*>(&point->GetLightData());
    records[1].fade = 1.0f;
    const ActiveLight* pointers[] = {&records[0], &records[1]};
    SetupVertexLightsFromActiveLights(2, pointers, context);
    EXPECT_EQ(values.vectors[kBuiltinVectorVertexLightParams], Vector4f(2.0f, 0.0f, 1.0f, 0.0f));
    // The fade of 0.5 dims the colour but leaves w at 1.
    EXPECT_EQ(values.vectors[kBuiltinVectorLightColor0].w, 1.0f);
    EXPECT_NEAR(values.vectors[kBuiltinVectorLightColor0].x, 0.5f, 1e-6f);
    // x holds the cosine of half the spot angle, here cos 30. The point light gets -1, the cosine
    // of 180 degrees, so no direction falls outside it.
    EXPECT_NEAR(values.vectors[kBuiltinVectorLightAtten0].x, std::cos(30.0f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_EQ(values.vectors[kBuiltinVectorLightAtten0 + 1].x, -1.0f);
    // Per-light vectors lie one after another, so + 2 is the first slot past the two lights. It
    // gets a fixed filler and not a leftover value.
    EXPECT_EQ(values.vectors[kBuiltinVectorLightPosition0 + 2], Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
    // One spot among the lights is enough for the spot keyword.
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordSpot));
    records[0].lightData = nullptr;
    records[1].lightData = nullptr;
}

TEST(ForwardLightConstants, BuiltinIndicesMatchTheirNames)
{
    // The shader names and the index constants are kept apart, so a shifted constant would make
    // the engine write one vector while shaders read another. The lookup by name ties the two
    // together.
    struct Case
    {
        const char* name;
        int index;
    } cases[] = {
        {"velmo_LightColor0", kBuiltinVectorLightColor0},     {"velmo_LightPosition0", kBuiltinVectorLightPosition0},
        {"velmo_SpotDirection0", kBuiltinVectorSpotDirection0}, {"velmo_LightAtten0", kBuiltinVectorLightAtten0},
        {"velmo_VertexLightParams", kBuiltinVectorVertexLightParams},
        {"_WorldSpaceLightPos0", kBuiltinVectorWorldSpaceLightPos0}, {"_LightColor0", kBuiltinVectorMainLightColor},
        {"velmo_4LightPosX0", kBuiltinVector4LightPosX0},     {"velmo_4LightPosY0", kBuiltinVector4LightPosY0},
        {"velmo_4LightPosZ0", kBuiltinVector4LightPosZ0},     {"velmo_4LightAtten0", kBuiltinVector4LightAtten0},
    };
    for (const Case& c : cases)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVectorParam(c.name, index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}
}
