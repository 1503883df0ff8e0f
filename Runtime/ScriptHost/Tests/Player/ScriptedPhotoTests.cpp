// The photo road of the game: script code renders cameras into a temporary
// render texture, reads its pixels into a Texture2D and encodes a PNG; the
// bytes decode to what the cameras drew, the right way up; a script image
// filter on a camera runs in its render. The player runs
// on the OpenGL ES device (Mesa). One player per process: the script
// runtime cannot start twice.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Classes/NativeMessageQueue.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/ScriptMessageDelivery.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
const int kWidth = 64;
const int kHeight = 64;

Camera* NewPhotoCamera(const char* name, const ColorRGBAf& background, const Rectf& viewport)
{
    GameObject* gameObject = CreateGameObjectWithTransform(name);
    Camera* camera = static_cast<Camera*>(AddComponentByClassName(*gameObject, "Camera"));
    if (camera == nullptr)
        return nullptr;
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(background);
    camera->SetNormalizedViewportRect(viewport);
    return camera;
}

// RGBA rows, top row first.
bool DecodePNG(const uint8_t* bytes, size_t size, std::vector<uint8_t>& pixels, int& width, int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
        return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    width = int(image.width);
    height = int(image.height);
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// Runs body on the player (OpenGL ES on Mesa) with the sample assembly after
// its first frame; fails on any error logged, skips without a device.
void RunWithPhotoPlayer(const std::function<void()>& body)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedPhoto.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    {
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(1);
        roots[0].name = "Salon chair";
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
        options.scriptAssemblies.push_back(SCRIPTED_PLAYER_SAMPLE_ASSEMBLY);
        ASSERT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    }
    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        if (!HasMainThreadGfxDevice())
            GTEST_SKIP() << "no OpenGL ES device";
        PlayerLoadFirstScene();
        PlayerLoop(false, true, nullptr);
        body();
        ASSERT_TRUE(PlayerCleanup(true));
        for (const LogCapture::Entry& entry : log.GetEntries())
            if (entry.logType == kLogTypeError || entry.logType == kLogTypeException || entry.logType == kLogTypeAssert)
                ADD_FAILURE() << "logged: " << entry.message.c_str();
    }
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
}

TEST(ScriptedPhoto, CamerasRenderedFromScriptComeBackAsAnUprightPNG)
{
    RunWithPhotoPlayer([] {
        // The whole photo, then its left half, then its bottom quarter.
        Camera* cameras[] = {
            NewPhotoCamera("Whole", ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), Rectf(0.0f, 0.0f, 1.0f, 1.0f)),
            NewPhotoCamera("Left", ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), Rectf(0.0f, 0.0f, 0.5f, 1.0f)),
            NewPhotoCamera("Bottom", ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f), Rectf(0.0f, 0.0f, 1.0f, 0.25f)),
        };
        for (Camera* camera : cameras)
            ASSERT_NE(camera, nullptr);
        ScriptingClass* cameraClass = scripting::GetObjectClass(GetManagedWrapper(cameras[0]));
        ScriptingObject* list = scripting::NewManagedArray(cameraClass, 3);
        for (size_t i = 0; i < 3; ++i)
            scripting::SetManagedArrayReference(list, i, GetManagedWrapper(cameras[i]));
        ScriptingInvocation take("ScriptedPlayerSample.dll", "VelmoSample", "PhotoRoad", "Take");
        take.arguments.AddObject(list);
        take.arguments.AddInt(kWidth);
        take.arguments.AddInt(kHeight);
        take.logException = true;
        ScriptingObject* png = take.Invoke();
        ASSERT_EQ(take.exception, nullptr);
        ASSERT_NE(png, nullptr);
        const size_t size = scripting::GetManagedArrayLength(png);
        ASSERT_GT(size, 8u);
        const uint8_t* bytes = static_cast<const uint8_t*>(scripting::ManagedArrayElementAddress(png, 0, 1));

        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        ASSERT_TRUE(DecodePNG(bytes, size, pixels, width, height)) << "the bytes are a PNG";
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        auto at = [&](int x, int rowFromTop) {
            const uint8_t* p = &pixels[(size_t(rowFromTop) * kWidth + x) * 4];
            return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        };
        const struct
        {
            int x, rowFromTop;
            uint32_t rgb;
            const char* what;
        } cases[] = {
            {60, 4, 0xFF0000, "top right: the whole-photo camera"},
            {4, 4, 0x00FF00, "top left: the left-half camera"},
            {4, 60, 0x0000FF, "bottom left: the bottom-quarter camera, drawn last"},
            {60, 60, 0x0000FF, "bottom right: the bottom quarter"},
            {60, 40, 0xFF0000, "above the bottom quarter on the right"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(at(c.x, c.rowFromTop), c.rgb) << c.what;

        // A behaviour with "OnRenderImage" on a camera joins its image
        // effects while enabled: one run, from a temporary of the target's
        // size into the camera's target; none once it is gone.
        ScriptingInvocation probe("ScriptedPlayerSample.dll", "VelmoSample", "FilterProbe", "RenderOnce");
        probe.arguments.AddObject(GetManagedWrapper(cameras[0]));
        probe.arguments.AddInt(32);
        probe.arguments.AddInt(16);
        probe.logException = true;
        ScriptingObject* seen = probe.Invoke();
        ASSERT_EQ(probe.exception, nullptr);
        EXPECT_EQ(scripting::ManagedStringToString(seen), core_string("1 32x16 target 1"));
        EXPECT_TRUE(cameras[0]->GetImageFilters().IsEmpty());

        for (Camera* camera : cameras)
            DestroyObjectChecked(&camera->GetGameObject());
    });
}

namespace
{
core_string Triple(const Vector3f& v)
{
    return FormatString("%.3f,%.3f,%.3f", v.x, v.y, v.z);
}

ScriptingObject* CallSample(const char* method, std::initializer_list<ScriptingObject*> objects, void* value1 = nullptr,
                            void* value2 = nullptr)
{
    ScriptingInvocation call("ScriptedPlayerSample.dll", "VelmoSample", "SalonScreenPoints", method);
    for (ScriptingObject* object : objects)
        call.arguments.AddObject(object);
    if (value1 != nullptr)
        call.arguments.AddValuePointer(value1);
    if (value2 != nullptr)
        call.arguments.AddValuePointer(value2);
    call.logException = true;
    ScriptingObject* result = call.Invoke();
    EXPECT_EQ(call.exception, nullptr) << method;
    return result;
}
}

// A camera drawing to the screen converts touches the way the screen is
// sized; renderer settings, bounds and trail clearing set from script land
// on the native renderers, and the shell's display list reaches the script.
TEST(ScriptedPhoto, ScreenConversionsAndRendererSettingsFromScript)
{
    RunWithPhotoPlayer([] {
        // The device's screen manager over the main screen.
        SetScreenManagerFactory([]() -> ScreenManager* { return new ScreenManagerIPhone; });
        CreateScreenManager();
        VelmoUpdateSurfaceSize(320, 480, 1);
        Camera* camera = NewPhotoCamera("Eye", ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
        ASSERT_NE(camera, nullptr);
        ScreenManager* screen = GetScreenManagerPtr();
        ASSERT_NE(screen, nullptr);
        const float width = float(screen->GetWidth());
        const float height = float(screen->GetHeight());
        ASSERT_GT(width, 0.0f) << "a screen";
        ASSERT_GT(height, 0.0f);
        EXPECT_EQ(camera->GetPixelRect().width, width) << "the camera covers the screen";
        EXPECT_EQ(camera->GetPixelRect().height, height);

        // The camera sits at the origin looking along +z.
        Vector3f world(0.0f, 0.0f, 10.0f);
        Vector3f touch(16.0f, 48.0f, 0.0f);
        const CameraRay ray = camera->ScreenPointToRay(Vector2f(touch.x, touch.y));
        EXPECT_NEAR(Magnitude(ray.direction), 1.0f, 1e-4f);
        EXPECT_GT(ray.direction.z, 0.0f) << "the ray looks into the scene";
        const core_string expected = Triple(Vector3f(width / 2.0f, height / 2.0f, 10.0f)) + "|" + Triple(world) + "|" +
                                     Triple(Vector3f(16.0f / width, 48.0f / height, 0.0f)) + "|" + Triple(Vector3f(0.0f, 0.0f, 5.0f)) + "|" +
                                     Triple(ray.origin) + "|" + Triple(ray.direction);
        ScriptingObject* converted = CallSample("Convert", {GetManagedWrapper(camera)}, &world, &touch);
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(scripting::ManagedStringToString(converted), expected)
            << "screen point, back to the world, viewport, viewport centre, ray origin and direction";

        // A trail and a mesh renderer on one game object: the trail comes
        // first, so its bounds answer for the mesh renderer too.
        GameObject* comet = CreateGameObjectWithTransform("Comet");
        TrailRenderer* trail = static_cast<TrailRenderer*>(AddComponentByClassName(*comet, "TrailRenderer"));
        Renderer* meshRenderer = static_cast<Renderer*>(AddComponentByClassName(*comet, "MeshRenderer"));
        ASSERT_NE(trail, nullptr);
        ASSERT_NE(meshRenderer, nullptr);
        trail->SetStartWidth(1.0f);
        for (int frame = 0; frame < 4; ++frame)
        {
            comet->GetTransformComponent()->SetPosition(Vector3f(float(frame), 0.0f, 0.0f));
            PlayerLoop(false, true, nullptr);
        }
        ASSERT_GE(trail->GetPointCount(), 1) << "the trail recorded where it was";
        AABB trailBounds;
        trail->GetWorldAABB(trailBounds);
        EXPECT_GT(trailBounds.m_Extent.x, 0.0f);
        EXPECT_EQ(scripting::ManagedStringToString(CallSample("Bounds", {GetManagedWrapper(meshRenderer)})),
                  Triple(trailBounds.m_Center) + "|" + Triple(trailBounds.m_Extent));
        CallSample("ClearTrail", {GetManagedWrapper(trail)});
        EXPECT_EQ(trail->GetPointCount(), 0) << "cleared from script";

        // A lone renderer with nothing to draw has no extent: all zero, not
        // its position.
        GameObject* lamp = CreateGameObjectWithTransform("Lamp");
        lamp->GetTransformComponent()->SetPosition(Vector3f(3.0f, 4.0f, 5.0f));
        Renderer* lampRenderer = static_cast<Renderer*>(AddComponentByClassName(*lamp, "MeshRenderer"));
        ASSERT_NE(lampRenderer, nullptr);
        EXPECT_EQ(scripting::ManagedStringToString(CallSample("Bounds", {GetManagedWrapper(lampRenderer)})),
                  core_string("0.000,0.000,0.000|0.000,0.000,0.000"));

        lampRenderer->SetShadowCastingMode(1);
        lampRenderer->SetReceiveShadows(true);
        lampRenderer->SetLightProbeUsage(0);
        lampRenderer->SetReflectionProbeUsage(0);
        CallSample("Configure", {GetManagedWrapper(lampRenderer)});
        EXPECT_EQ(lampRenderer->GetShadowCastingMode(), 2) << "two-sided";
        EXPECT_FALSE(lampRenderer->GetReceiveShadows());
        EXPECT_EQ(lampRenderer->GetLightProbeUsage(), 1);
        EXPECT_EQ(lampRenderer->GetReflectionProbeUsage(), 3) << "simple";

        // The shell's display list reaches the script: the first display is
        // the main one; an empty list keeps the default display.
        void* const displays[] = {reinterpret_cast<void*>(0x40), reinterpret_cast<void*>(0x80)};
        GetScriptHostMessageReceiver().RecreateDisplayList(displays, 2);
        EXPECT_EQ(scripting::ManagedStringToString(CallSample("Displays", {})), core_string("2:64"));
        GetScriptHostMessageReceiver().RecreateDisplayList(displays, 0);
        EXPECT_EQ(scripting::ManagedStringToString(CallSample("Displays", {})), core_string("1:0"));

        for (GameObject* gameObject : {&camera->GetGameObject(), comet, lamp})
            DestroyObjectChecked(gameObject);
        DestroyScreenManager();
        SetScreenManagerFactory(nullptr);
    });
}
