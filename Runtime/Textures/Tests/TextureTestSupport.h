/*
 * Gives texture tests a common start and end, with New to create textures and Device or Calls to
 * see what reached the device. The device is in place before any texture is created and outlives
 * the object model's teardown.
 */
#pragma once
// A fixture with the object model, the texture classes and a recording fake
// device installed as the main-thread device.
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/AsyncTextureUpload.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"

class TextureObjectTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // Texture constructors take their ID from the main-thread device and get 0 without one.
        m_Device = std::make_unique<ScopedFakeGfxDevice>();
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.maxTextureSize = 4096;
        caps.npotSupport = 2;
        RegisterTexturesClassCallbacks();
        InitializeAllClasses();
        // A message logged once in an earlier test would otherwise stay silent here.
        ClearLogMessageOnceHistory();
    }
    void TearDown() override
    {
        // The device goes last because destroying a texture frees its ID there.
        ResetBuiltinTextures();
        ObjectModelTest::TearDown();
        m_Device.reset();
    }
    template<class T>
    T* New()
    {
        T* texture = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        texture->ResetToDefaults();
        return texture;
    }
    FakeGfxDevice& Device() { return m_Device->Get(); }
    // Returns copies in recorded order, which stay valid after ClearCalls.
    std::vector<FakeGfxCall> Calls(const char* name) const
    {
        std::vector<FakeGfxCall> out;
        for (const FakeGfxCall& call : m_Device->Get().GetCalls())
            if (call.name == name)
                out.push_back(call);
        return out;
    }

    std::unique_ptr<ScopedFakeGfxDevice> m_Device;
};
