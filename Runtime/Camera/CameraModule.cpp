#include "Runtime/Camera/CameraModule.h"

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
void InitializeCameraClass()
{
    RegisterObjectClass<Camera>();
    RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    // Keywords and property names camera rendering sets; made once here so
    // their numbers are fixed before any shader asks.
    GetOrCreateShaderKeyword("SOFTPARTICLES_ON");
    GetOrCreateShaderKeyword("VELMO_HDR_ON");
    GetOrCreateShaderKeyword("VELMO_COLORSPACE_GAMMA");
    if (IsFastPropertyNameRegistryCreated())
    {
        for (const char* name : {"_CameraDepthTexture", "_CameraDepthNormalsTexture", "_LastCameraDepthTexture",
                                 "_LastCameraDepthNormalsTexture", "_Reflection"})
            FastPropertyName::IndexOf(name);
    }
    InitializeRenderManager();
}

// Messages are registered once the message registry exists.
void PostInitializeCameraClass()
{
    RegisterMessageHandler(kClassCamera, kOnTransformChanged, &Camera::OnTransformChanged, kMessageParamInt);
}
}

void RegisterCameraClassCallbacks()
{
    RegisterClassCallbacks(Camera::kClassID, &InitializeCameraClass, &PostInitializeCameraClass, nullptr, nullptr);
}
