/*
 * Ties the camera, light, lightmap, light probe and graphics settings classes to the engine's
 * start-up and shutdown. RegisterCameraClassCallbacks hands the object model a set of functions
 * for each class, which register the type, install its hooks and later take down what they own.
 * Two file-scope constants separately register start-up work that belongs to no single class:
 * shader names, and the renderer scene with its pools. Where one step relies on another, cleanup
 * runs in the opposite order to initialisation.
 */
#include "Runtime/Camera/CameraModule.h"

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
void InitializeCameraClass()
{
    RegisterObjectClass<Camera>();
    InitializeRenderManager();
    // Fills only hook slots that are still empty, so a hook installed earlier stays in force.
    InstallCameraRenderTextureHooks();
}

// Messages are registered once the message registry exists; the renamed
// field with the other renames of the player's start-up.
void PostInitializeCameraClass()
{
    RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    RegisterMessageHandler(kClassCamera, kOnTransformChanged, &Camera::OnTransformChanged, kMessageParamInt);
}

// Keywords and property names camera rendering sets, made at start-up after
// the shader registries (order 0), so their numbers are fixed before any
// shader asks.
void InitializeCameraStatics(void*)
{
    // The returned numbers are ignored; the calls are made for their side effect of creating the
    // keywords.
    GetOrCreateShaderKeyword("SOFTPARTICLES_ON");
    GetOrCreateShaderKeyword("VELMO_HDR_ON");
    GetOrCreateShaderKeyword("VELMO_COLORSPACE_GAMMA");
    // Property names can be indexed only once their registry exists; without it they are skipped
    // and the keywords are still made.
    if (IsFastPropertyNameRegistryCreated())
    {
        for (const char* name : {"_CameraDepthTexture", "_CameraDepthNormalsTexture", "_LastCameraDepthTexture",
                                 "_LastCameraDepthNormalsTexture", "_Reflection"})
            FastPropertyName::IndexOf(name);
    }
}

// The comma expression runs the registration while file-scope objects are initialised and yields
// 0. The constant exists only to trigger the call; there is no cleanup function.
const int g_CameraStaticsRegistered = (RegisterStaticInitCleanup(&InitializeCameraStatics, nullptr, 1), 0);

// The renderer scene and the one-frame renderer pools live from start-up to
// shutdown.
void InitializeRendererSceneStatics(void*)
{
    // The pools come first and are cleaned up last, because the scene owns a list of intermediate
    // renderers and must not outlive them.
    InitializeIntermediateRendererPools();
    InitializeRendererScene();
}

void CleanupRendererSceneStatics(void*)
{
    CleanupRendererScene();
    CleanupIntermediateRendererPools();
}

const int g_RendererSceneRegistered =
    (RegisterStaticInitCleanup(&InitializeRendererSceneStatics, &CleanupRendererSceneStatics, 1), 0);

void CleanupCameraClass()
{
    CleanupRenderManager();
}

void InitializeLightClass()
{
    RegisterObjectClass<Light>();
    InitializeLightList();
    // Culling reaches the lights through this slot, so it is set only after the light list exists.
    GetCullingLightServices().cullLights = &CullLightsForCamera;
}

void PostInitializeLightClass()
{
    RegisterMessageHandler(kClassLight, kOnTransformChanged, &Light::OnTransformChanged, kMessageParamInt);
}

void InitializeLightmapSettingsClass()
{
    RegisterObjectClass<LightmapSettings>();
    RegisterLightmapSettingsHooks();
    InstallSceneMappingOperations(true);
}

void CleanupLightmapSettingsClass()
{
    UnregisterLightmapSettingsHooks();
    InstallSceneMappingOperations(false);
}

void CleanupLightClass()
{
    // The slot is emptied before the list goes, so that no cull can reach lights through it during
    // the clean-up.
    GetCullingLightServices().cullLights = nullptr;
    CleanupLightList();
}
}

void RegisterCameraClassCallbacks()
{
    // The function arguments are the initialise step, the post-initialise step, a stage left
    // unused here, and the cleanup; null means the class has nothing to do at that stage.
    RegisterClassCallbacks(Camera::kClassID, &InitializeCameraClass, &PostInitializeCameraClass, nullptr, &CleanupCameraClass);
    RegisterClassCallbacks(Light::kClassID, &InitializeLightClass, &PostInitializeLightClass, nullptr, &CleanupLightClass);
    RegisterClassCallbacks(LightmapSettings::kClassID, &InitializeLightmapSettingsClass, nullptr, nullptr,
                           &CleanupLightmapSettingsClass);
    // These two classes need no more than type registration, so the registration template itself
    // serves as their initialise step.
    RegisterClassCallbacks(LightProbes::kClassID, &RegisterObjectClass<LightProbes>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GraphicsSettings::kClassID, &RegisterObjectClass<GraphicsSettings>, nullptr, nullptr, nullptr);
}
