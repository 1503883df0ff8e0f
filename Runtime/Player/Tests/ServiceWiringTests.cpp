// The player's start-up fills every upward slot its configuration needs, and
// the check names each empty one.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
void Check(bool condition, const char* what)
{
    ProcessCheck(condition, what);
}

// What the textures looked like while the tiles of a super-sized shot rendered.
Texture2D* gShotTexture = nullptr;
float gTileMipBias = 0.0f;
int gTileAnisoMin = 0, gTileAnisoMax = 0, gTiles = 0;
void RecordTileTextureState(int)
{
    gTileMipBias = gShotTexture->GetSettings().m_MipBias;
    GetGlobalAnisoLimits(gTileAnisoMin, gTileAnisoMax);
    ++gTiles;
}

// A shot at twice the screen size renders with the textures at full detail
// (mipmap bias lowered by 1 + log2 2, anisotropy 16) and puts them back after.
void CheckSuperSizedShotKeepsTexturesSharp(const std::string& folder)
{
    gShotTexture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    gShotTexture->ResetToDefaults();
    Check(gShotTexture->InitTexture(16, 16, kTexFormatARGB32, kTextureCreateMipChain), "a texture with mipmaps");
    gShotTexture->GetSettings().m_MipBias = 0.5f;
    int anisoMin = 0, anisoMax = 0;
    GetGlobalAnisoLimits(anisoMin, anisoMax);
    // A headless start-up has no platform screen; the shot takes the screen's size.
    const bool ownScreen = GetScreenManagerPtr() == nullptr;
    if (ownScreen)
    {
        SetScreenManagerFactory([]() -> ScreenManager* { return new ScreenManager; });
        CreateScreenManager();
    }
    GetScreenManager().SetSize(16, 16);
    PlayerServices& services = GetPlayerServices();
    const auto renderCameras = services.renderCameras;
    services.renderCameras = &RecordTileTextureState;
    RequestScreenshot((folder + "/shot.png").c_str(), 2);
    CaptureRequestedScreenshot();
    WaitForScreenshotStore();
    services.renderCameras = renderCameras;
    if (ownScreen)
    {
        DestroyScreenManager();
        SetScreenManagerFactory(nullptr);
    }
    Check(gTiles >= 1, "the shot rendered its tiles");
    Check(std::fabs(gTileMipBias - (0.5f - 2.0f)) < 1e-5f, "the tiles render with the bias lowered");
    Check(gTileAnisoMin == 16 && gTileAnisoMax == 16, "the tiles render at full anisotropy");
    int afterMin = 0, afterMax = 0;
    GetGlobalAnisoLimits(afterMin, afterMax);
    Check(afterMin == anisoMin && afterMax == anisoMax, "the anisotropy limits come back");
    Check(std::fabs(gShotTexture->GetSettings().m_MipBias - 0.5f) < 1e-5f, "the texture's bias comes back");
    DestroyObjectChecked(gShotTexture, true);
    gShotTexture = nullptr;
}

// The real start-up over builder data, headless: no slot the engine, or the
// device it made, needs is left empty, and the check says nothing.
int StartAndCheckEveryNeededSlot()
{
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
        {
            LogCapture capture;
            Check(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
            Check(PlayerInitEngineGraphics(), "start-up with graphics");
            Check(capture.CountContaining("Missing service") == 0, "start-up reports no missing slot");
        }
        {
            LogCapture capture;
            Check(CheckServiceSlots(kSlotEngine | kSlotDevice) == 0, "every engine and device slot is filled");
            Check(GetPlayerServices().isDeviceValid != nullptr, "the device slots are the device's");
            Check(capture.GetCount() == 0, "a full check logs nothing");
        }
        {
            // A rect transform added beside a sprite renderer fits the sprite: its
            // pixel size over pixels per unit, the pivot where the sprite's origin is.
            auto* sprite = static_cast<Sprite*>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
            sprite->SetRect(Rectf(0, 0, 64, 32));
            sprite->SetPixelsToUnits(100.0f);
            sprite->SetOffset(Vector2f(16.0f, 0.0f));
            GameObject* gameObject = CreateGameObject("Sprite", "Transform", "SpriteRenderer", nullptr);
            auto* renderer = static_cast<SpriteRenderer*>(gameObject->FindComponentExactClassID(kClassSpriteRenderer));
            renderer->SetSprite(sprite->GetInstanceID());
            const RectTransform* rect = CastToRectTransform(AddComponentByClassName(*gameObject, "RectTransform"));
            Check(rect != nullptr && std::fabs(rect->GetSizeDelta().x - 0.64f) < 1e-5f &&
                      std::fabs(rect->GetSizeDelta().y - 0.32f) < 1e-5f,
                  "the rect takes the sprite's size");
            Check(rect != nullptr && std::fabs(rect->GetPivot().x - 0.75f) < 1e-5f && std::fabs(rect->GetPivot().y - 0.5f) < 1e-5f,
                  "the pivot sits on the sprite's origin");
            DestroyObjectChecked(gameObject, true);
            DestroyObjectChecked(sprite, true);
        }
        CheckSuperSizedShotKeepsTexturesSharp(folder);
        // One required slot cleared: exactly one error, naming record and slot.
        RenderLoopServices& loop = GetRenderLoopServices();
        const RenderLoopServices saved = loop;
        loop.drawSkybox = nullptr;
        {
            LogCapture capture;
            Check(CheckServiceSlots(kSlotEngine | kSlotDevice) == 1, "the cleared slot is counted once");
            Check(capture.GetCount() == 1, "one error");
            Check(capture.CountMessage("Missing service: RenderLoopServices.drawSkybox") == 1,
                  "the error names record and slot");
        }
        loop = saved;
        Check(PlayerCleanup(true), "shutdown");
        // The device's slots go with the device.
        Check(GetPlayerServices().isDeviceValid == nullptr, "no device slots after shutdown");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}

class ServiceWiring : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ServiceWiring, StartUpFillsEveryNeededSlotAndTheCheckNamesAClearedOne)
{
    EXPECT_EXIT(std::exit(StartAndCheckEveryNeededSlot()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
} // namespace
