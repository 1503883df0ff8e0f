/*
 * Hands camera frames to a texture record and checks that the record takes the native pointer and
 * raises its new-frame flag, and that a main-thread graphics device, once set, is told to bind the
 * frame to the record's texture ID. A recording device stands in for that second hand-over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Audio/AudioModule.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
// Records the native textures bound to texture IDs.
class BindingDevice : public FakeGfxDevice
{
public:
    struct Binding
    {
        TextureID texture;
        intptr_t native;
        int kind;
    };
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int kind) override
    {
        bindings.push_back({texture, nativeTexture, kind});
    }
    std::vector<Binding> bindings;
};
}

TEST(AudioModuleCameraFrames, AFrameMarksTheTextureAndBindsItOnTheMainThreadDevice)
{
    CameraFrameTexture target;
    target.textureID = 77;
    // No graphics device yet: the record still takes the frame.
    if (!HasMainThreadGfxDevice())
    {
        HandOverCameraFrame(intptr_t(0x5150), target);
        EXPECT_EQ(target.nativeTexture, 0x5150);
        EXPECT_EQ(target.newFrame, 1);
    }
    BindingDevice device;
    GfxDevice* previous = HasMainThreadGfxDevice() ? &GraphicsDeviceForMainThread() : nullptr;
    SetMainThreadGfxDevice(&device);
    // Cleared so that the 1 expected below can come only from the second hand-over.
    target.newFrame = 0;
    HandOverCameraFrame(intptr_t(0xBEEF), target);
    // The earlier device goes back before any check, because device is a local and ASSERT_EQ may
    // leave the test early.
    SetMainThreadGfxDevice(previous);
    EXPECT_EQ(target.nativeTexture, 0xBEEF);
    EXPECT_EQ(target.newFrame, 1);
    ASSERT_EQ(device.bindings.size(), 1u);
    EXPECT_EQ(device.bindings[0].texture, 77u);
    EXPECT_EQ(device.bindings[0].native, intptr_t(0xBEEF));
    EXPECT_EQ(device.bindings[0].kind, 2);
}
