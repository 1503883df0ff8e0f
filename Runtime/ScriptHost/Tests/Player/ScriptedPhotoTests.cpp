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
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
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
}

TEST(ScriptedPhoto, CamerasRenderedFromScriptComeBackAsAnUprightPNG)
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
        ASSERT_TRUE(PlayerCleanup(true));
        for (const LogCapture::Entry& entry : log.GetEntries())
            if (entry.logType == kLogTypeError || entry.logType == kLogTypeException || entry.logType == kLogTypeAssert)
                ADD_FAILURE() << "logged: " << entry.message.c_str();
    }
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
