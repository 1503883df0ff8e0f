#pragma once
// The render-loop scene kit on Mesa's OpenGL ES instead of the recording
// device: the OpenGL ES device made the main-thread device for a fixture's
// lifetime, render-texture targets and their read-back. Header only: the
// includer links the OpenGL ES back end.
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/Textures/RenderTexture.h"

class RenderLoopMesaDevice
{
public:
    // Makes an OpenGL ES 3 device on a size x size display the main-thread
    // device, inside a frame; false (nothing changed) without a context.
    bool Open(int size)
    {
        m_Previous = &GetGfxDevice();
        GfxHostServices services = {};
        services.getSelectedRenderingAPI = &SelectES3;
        SetGfxHostServices(&services);
        ResetGraphicsCapabilities();
        GetGLESOptions() = GLESOptions();
        SetGLESDisplaySize(size, size);
        gles = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        if (gles == nullptr)
        {
            SetGfxHostServices(nullptr);
            return false;
        }
        SetMainThreadGfxDevice(gles);
        gles->BeginFrame();
        InstallRenderNodeMaterialServices();
        return true;
    }
    // Objects whose programs the device made must be gone first.
    void Close()
    {
        if (gles != nullptr)
        {
            RenderTexture::MakeCurrentTarget(nullptr);
            GetRendererMaterialServices() = RendererMaterialServices{};
            SetMainThreadGfxDevice(m_Previous);
            VELMO_DELETE(gles, kMemGfxDevice);
            gles = nullptr;
        }
        SetGfxHostServices(nullptr);
        GetGLESOptions() = GLESOptions();
    }

    // A size x size ARGB32 render texture, point-filtered.
    static RenderTexture* MakeTarget(int size)
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetColorFormat(kRTFormatARGB32);
        texture->InitializeAfterLoad(kAwakeCreated);
        texture->Create();
        texture->SetFilterMode(0);
        return texture;
    }
    // RGBA of the texture's pixels, bottom row first.
    std::vector<uint8_t> ReadPixels(RenderTexture* texture)
    {
        RenderTexture::MakeCurrentTarget(texture);
        gles->RenderTargets().ApplyPendingRenderTarget();
        gles->Api().BindFramebufferGL(1, gles->RenderTargets().ActiveFramebuffer());
        std::vector<uint8_t> pixels(size_t(texture->GetWidth()) * size_t(texture->GetHeight()) * 4);
        gles->Api().ReadPixelsGL(0, 0, texture->GetWidth(), texture->GetHeight(), pixels.data());
        return pixels;
    }

    GfxDeviceGLES* gles = nullptr;

private:
    static int SelectES3() { return 3; }
    GfxDevice* m_Previous = nullptr;
};
