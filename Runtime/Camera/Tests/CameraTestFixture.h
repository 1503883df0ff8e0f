#pragma once
// A fresh object model per test with the camera class, a render-texture
// stand-in, a fake screen of 800x600, the recording graphics device and the
// shader property names; cameras are made on active game objects.
#include <memory>

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

class CameraTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Class callbacks of further classes, registered before the classes are
    // initialised.
    virtual void RegisterMoreClassCallbacks() {}
    // False: the real render-texture class is registered by the test.
    virtual bool UsesRenderTextureStandIn() const { return true; }

    // A camera on a new active game object (reset to its defaults first).
    Camera* MakeCamera(const char* name, float depth = 0.0f, bool enabled = true);
    // A render-texture object; persistent marks it as an asset.
    Object* MakeRenderTexture(bool persistent = false);
    void SetScreenSize(int width, int height);
    // Real render textures: ARGB32 targets up to 4096 of any size, cube
    // targets and the temporary pool.
    void EnableRenderTextures();

    FakeScene m_Scene;
    FakeSceneServices m_SceneServices;
    std::unique_ptr<ScopedFakeGfxDevice> m_Device;
};
