// The sample scene's camera rendered into a 64x64 render texture in the
// running player (as a script's Camera.Render does), read back into an ARGB32
// texture and encoded as PNG: the decoded pixels show the checker sprite and
// the head, upright, over the clear colour. Runs the whole engine in a
// process of its own.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Classes/PlayerPrefs.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
int g_SamplePhotoFailures = 0;

void SamplePhotoCheck(bool condition, const std::string& what)
{
    if (!condition)
    {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_SamplePhotoFailures;
    }
}

const int kPhotoSize = 64;

template<class T>
T* NewSamplePhotoObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

// RGBA rows, top row first.
bool DecodeSamplePhoto(const dynamic_array<uint8_t>& png, std::vector<uint8_t>& rgba)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    if (int(image.width) != kPhotoSize || int(image.height) != kPhotoSize)
        return false;
    rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

struct SamplePhoto
{
    std::vector<uint8_t> rgba;
    int clear[3] = {};

    // The largest channel difference from the clear colour at (x, row from top).
    int OffClear(int x, int row) const
    {
        const uint8_t* p = &rgba[(size_t(row) * kPhotoSize + size_t(x)) * 4];
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(p[c]) - clear[c]));
        return largest;
    }
    int MostOffClearInRow(int row, int fromX, int toX) const
    {
        int largest = 0;
        for (int x = std::max(fromX, 0); x <= std::min(toX, kPhotoSize - 1); ++x)
            largest = std::max(largest, OffClear(x, row));
        return largest;
    }
};

// The photo pixel (column, row from top) where a world point lands.
void PhotoPixelOf(const Camera& camera, const Vector3f& world, int& x, int& row)
{
    const Vector3f viewport = camera.WorldToViewportPoint(world);
    x = int(viewport.x * kPhotoSize);
    row = kPhotoSize - 1 - int(viewport.y * kPhotoSize);
}

int TakeSamplePhoto()
{
    RuntimeInitialize();
    // The data holds audio clips: audio runs as in the player, on the null output.
    RegisterAudioModule();
    // The sample scene's title is a text mesh.
    RegisterTextRenderingModule();
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    // As in the player without a home folder: this run's preferences only
    // (the sample's services count the launch in them).
    InstallPlayerPrefs("");
    static ScriptPlatformServices preferences = {};
    preferences.prefsSetInt = &PlayerPrefsSetInt;
    preferences.prefsSetString = &PlayerPrefsSetString;
    preferences.prefsGetInt = &PlayerPrefsGetInt;
    preferences.prefsGetString = &PlayerPrefsGetString;
    preferences.prefsHasKey = &PlayerPrefsHasKey;
    preferences.prefsSave = &PlayerPrefsSave;
    SetScriptPlatformServices(&preferences);
    LogCapture log;
    // The sample data folder holds the built-in resources too: its parent is
    // the application folder.
    const std::filesystem::path data = SAMPLE_DATA_DIR;
    SamplePhotoCheck(PlayerInitEngineNoGraphics(data.c_str(), data.parent_path().c_str()), "start-up without graphics");
    SamplePhotoCheck(PlayerInitEngineGraphics(), "start-up with graphics");
    SamplePhotoCheck(PlayerLoadFirstScene() == nullptr, "the sample scene loads");
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop(false, true, nullptr);

    dynamic_array<Camera*, kMemRenderer> cameras;
    GetRenderManager().GetAllCameras(cameras);
    Transform* sprite = FindActiveTransformByPath("Checker Sprite");
    Transform* head = FindActiveTransformByPath("Head");
    SamplePhotoCheck(HasMainThreadGfxDevice(), "an OpenGL ES device");
    SamplePhotoCheck(cameras.size() == 1 && sprite != nullptr && head != nullptr, "the camera, sprite and head");
    if (HasMainThreadGfxDevice() && cameras.size() == 1 && sprite != nullptr && head != nullptr)
    {
        Camera& camera = *cameras[0];
        RenderTexture* target = NewSamplePhotoObject<RenderTexture>();
        target->SetWidth(kPhotoSize);
        target->SetHeight(kPhotoSize);
        target->SetDepthFormat(kDepthFormat24);
        target->InitializeAfterLoad(kAwakeCreated);
        camera.SetTargetTexture(target);
        // The flags of the script API's Camera.Render.
        camera.RenderFromScript(kRenderFlagSetTarget, nullptr, "");
        // Where the sprite's middle and the head's middle land, at the
        // photo's aspect.
        int spriteX = 0, spriteRow = 0, headX = 0, headRow = 0;
        PhotoPixelOf(camera, sprite->GetPosition(), spriteX, spriteRow);
        PhotoPixelOf(camera, head->GetPosition(), headX, headRow);
        camera.SetTargetTexture(nullptr);

        RenderTexture* previous = RenderTexture::GetActive(0);
        SamplePhotoCheck(RenderTexture::MakeCurrentTarget(target), "the photo becomes the target");
        Texture2D* copy = NewSamplePhotoObject<Texture2D>();
        SamplePhotoCheck(copy->InitTexture(kPhotoSize, kPhotoSize, kTexFormatARGB32, 0), "the ARGB32 texture");
        copy->ReadPixels(0, 0, 0, kPhotoSize, kPhotoSize, 0, 0, false, false);
        RenderTexture::MakeCurrentTarget(previous);
        dynamic_array<uint8_t> png;
        SamplePhotoCheck(copy->EncodeToPNG(png), "the copy encodes as PNG");
        SamplePhoto photo;
        SamplePhotoCheck(DecodeSamplePhoto(png, photo.rgba), "libpng decodes a 64x64 PNG");
        const ColorRGBAf clear = camera.GetBackgroundColor();
        photo.clear[0] = int(clear.r * 255.0f + 0.5f);
        photo.clear[1] = int(clear.g * 255.0f + 0.5f);
        photo.clear[2] = int(clear.b * 255.0f + 0.5f);
        if (!photo.rgba.empty())
        {
            SamplePhotoCheck(spriteRow > 16 && spriteRow < 48 && spriteX > 16 && spriteX < 48,
                             "the sprite lands in the photo's middle");
            // The checker is minified to a few pixels a cell: its middle is
            // far from the clear colour, and its cells differ among themselves.
            int darkest = 255, lightest = 0;
            for (int row = spriteRow - 3; row <= spriteRow + 3; ++row)
                for (int x = spriteX - 3; x <= spriteX + 3; ++x)
                {
                    const uint8_t* p = &photo.rgba[(size_t(row) * kPhotoSize + size_t(x)) * 4];
                    darkest = std::min(darkest, int(p[1]));
                    lightest = std::max(lightest, int(p[1]));
                }
            SamplePhotoCheck(photo.OffClear(spriteX, spriteRow) > 40,
                             "the sprite's middle differs from the clear colour by " +
                                 std::to_string(photo.OffClear(spriteX, spriteRow)));
            SamplePhotoCheck(lightest - darkest > 40, "the sprite shows its checker cells, green from " +
                                                          std::to_string(darkest) + " to " + std::to_string(lightest));
            SamplePhotoCheck(headX < spriteX - 8 && headRow < spriteRow, "the head stands up left of the sprite");
            SamplePhotoCheck(photo.OffClear(headX, headRow) > 20, "the head is drawn at its middle");
            // Nothing stands below the sprite's foot: a photo upside down
            // would have the head and its hair there.
            int belowFeet = 0;
            for (int row = spriteRow + 12; row < kPhotoSize; ++row)
                belowFeet = std::max(belowFeet, photo.MostOffClearInRow(row, 0, kPhotoSize - 1));
            SamplePhotoCheck(belowFeet <= 2, "the lower part is the clear colour, off by " + std::to_string(belowFeet));
        }
        DestroySingleObject(copy);
        DestroySingleObject(target);
    }
    SamplePhotoCheck(PlayerCleanup(true), "shutdown");
    for (const LogCapture::Entry& entry : log.GetEntries())
        if (entry.logType == kLogTypeError || entry.logType == kLogTypeException || entry.logType == kLogTypeAssert)
            SamplePhotoCheck(false, std::string("logged: ") + entry.message.c_str());
    RuntimeCleanup();
    std::fprintf(stderr, g_SamplePhotoFailures == 0 ? "PHOTO OK\n" : "PHOTO FAILED\n");
    return g_SamplePhotoFailures == 0 ? 0 : 1;
}
} // namespace

TEST(SamplePhoto, TheSampleCameraRendersTheSpriteAndTheHeadIntoA64x64PNG)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(TakeSamplePhoto()), testing::ExitedWithCode(0), "PHOTO OK");
}
