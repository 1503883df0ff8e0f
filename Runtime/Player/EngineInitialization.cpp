#include "Runtime/Player/EngineInitialization.h"

#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/HardwareStats/HardwareStats.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/RenderLoopSceneServices.h"
#include "Runtime/Meshes/SpeedTreeWind.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Player/LoadSceneOperation.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerAccessors.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/GUILayer.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Utilities/Hash128.h"

#ifndef VELMO_BUILD_REVISION
#define VELMO_BUILD_REVISION "000000000000"
#endif

namespace
{
bool s_GraphicsInitialized = false;
void CallService(void (*service)())
{
    if (service != nullptr)
        service();
}

bool HasDontSaveFlag(const Object& object)
{
    return (object.GetHideFlags() & kHideDontSave) != 0;
}

// Destroys, through the checked path, every live game object that is not
// persistent (and, when skipDontSave, has no hide flag 4).
void DestroySceneGameObjects(bool skipDontSave)
{
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameObject, ids, false);
    for (InstanceID id : ids)
    {
        // An earlier destruction may have taken this one with it.
        Object* object = FindObjectInMap(id);
        if (object == nullptr || object->IsPersistent() || (skipDontSave && HasDontSaveFlag(*object)))
            continue;
        if (GetPlayerServices().destroyObjectChecked != nullptr)
            GetPlayerServices().destroyObjectChecked(object);
        else
            DestroySingleObject(object);
    }
}

const char* const kFirstSceneFile = "level0";
const char* const kFirstSceneSharedAssetsFile = "sharedassets0.assets";

void DestroyObjectCheckedService(Object* object)
{
    DestroyObjectChecked(object);
}

void ClearLoadedScenes()
{
    if (RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr())
        manager->UnloadAllScenes();
}

// Build index 0 with load mode 2, from an empty active scene.
AsyncOperation* LoadFirstScene(const char* scenePath, bool asynchronous)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    if (manager == nullptr)
        return nullptr;
    manager->CreateAndActivateEmptyScene();
    manager->ClearKeptObjects();
    if (asynchronous)
        return manager->LoadScene(scenePath, kFirstSceneFile, kFirstSceneSharedAssetsFile, Hash128(), 0,
                                  kSceneLoadFirstScene, false);
    manager->LoadSceneSynchronously(scenePath, kFirstSceneFile, kFirstSceneSharedAssetsFile, Hash128(), 0,
                                    kSceneLoadFirstScene);
    return nullptr;
}

void SendApplicationMessage(const char* messageName, bool hasBool, bool value)
{
    MessageRegistry& registry = GetMessageRegistry();
    const int index = registry.FindMessageIndex(messageName);
    if (index < 0)
        return;
    MessageData data = hasBool ? MessageData::FromBool(value) : MessageData();
    SendMessageToAllActiveGameObjects(registry.GetMessageEntry(index), data);
}

// Answers of the loaded settings managers; neutral while one is missing.
int GetCurrentVSyncCount()
{
    QualitySettings* settings = GetQualitySettingsPtr();
    return settings != nullptr ? settings->GetCurrent().vSyncCount : 0;
}

uint32_t GetBuildSettingsEngineVersion()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->GetContentVersionNumber() : 0;
}

int GetDesiredColorSpace()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetDesiredColorSpace() : -1;
}

// The time manager and colour space as the shader code reads them.
// Material access for sprite renderers and the material-property animation
// binding (materials lie above the renderer module).
void SetSpriteMaterialKeyword(InstanceID id, const char* keyword, bool enable)
{
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(id)))
    {
        if (enable)
            material->EnableKeyword(keyword);
        else
            material->DisableKeyword(keyword);
    }
}

bool MaterialHasProperty(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    return material != nullptr && material->HasProperty(name);
}

float MaterialGetFloat(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    return material != nullptr ? material->GetFloat(name) : 0.0f;
}

Vector4f MaterialGetVector(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return Vector4f(0, 0, 0, 0);
    const ColorRGBAf color = material->GetColor(name);
    return Vector4f(color.r, color.g, color.b, color.a);
}

double GetShaderTime()
{
    TimeManager* timeManager = GetTimeManagerPtr();
    return timeManager != nullptr ? timeManager->GetCurTime() : 0.0;
}

float GetShaderDeltaTime()
{
    TimeManager* timeManager = GetTimeManagerPtr();
    return timeManager != nullptr ? timeManager->GetDeltaTime() : 0.0f;
}

float GetShaderSmoothDeltaTime()
{
    TimeManager* timeManager = GetTimeManagerPtr();
    return timeManager != nullptr ? timeManager->GetSmoothDeltaTime() : 0.0f;
}

// Build index 0; the text lives as long as the build settings.
const char* GetFirstScenePath()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && !settings->scenes.empty() ? settings->scenes[0].c_str() : "";
}

bool BuildUsesOnMouseEvents()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && settings->usesOnMouseEvents;
}

void CollectAllScriptGarbage()
{
    if (IsScriptHostRunning())
        scripting::CollectScriptGarbage(scripting::GetMaxScriptGCGeneration());
}

float ReadInputDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

void ClearGUIInputEvents()
{
    GetGUIEventQueue().Clear();
}

// The render step's camera passes.
void RenderOffscreenCameras()
{
    GetRenderManager().RenderOffscreenCameras();
}

void RenderCameras(int display)
{
    GetRenderManager().RenderCameras(display);
}

void ClearCameraIntermediateRenderers()
{
    GetRenderManager().ClearIntermediateRenderers();
}

template<class Function>
void InstallIfEmpty(Function& slot, Function service)
{
    if (slot == nullptr)
        slot = service;
}

// The renderer scene's parts of the frame.
void UpdatePendingRenderers(bool includeDeferred)
{
    Renderer::UpdatePendingRenderers(includeDeferred);
}

void ApplyPendingOcclusionData()
{
    if (HasRendererScene())
        GetRendererScene().ApplyPendingOcclusionData();
}

void ApplyPendingRendererRemovals()
{
    if (HasRendererScene())
        GetRendererScene().ApplyPendingRemovals();
}

void UpdateRendererSceneBounds()
{
    if (HasRendererScene())
        GetRendererScene().UpdateDirtyBounds();
}

void ClearSceneIntermediateRenderers()
{
    if (HasRendererScene())
        GetRendererScene().ClearIntermediateRenderers(0);
}

void AgeRendererVisibility()
{
    if (HasRendererScene())
        GetRendererScene().NotifyInvisible();
}

void FireCameraOnPreCull(Camera& camera)
{
    if (!IsScriptHostRunning())
        return;
    if (ScriptingMethod* method = GetCommonScriptingClasses().cameraFireOnPreCull)
        InvokeStaticWithEngineObject(method, &camera);
}

// On the deferred paths a renderer whose materials the path's own pass draws
// needs no light list.
bool RendererDrawnByDeferredPassAlone(const BaseRenderer& renderer, int renderingPath)
{
    static const int prePassBase = FindShaderLightMode("PrePassBase");
    static const int deferred = FindShaderLightMode("Deferred");
    dynamic_array<InstanceID, kMemTempAlloc> materials;
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        materials.push_back(renderer.GetMaterial(i));
    return AreAllMaterialsDrawnByLightMode(materials.data(), int(materials.size()),
                                           renderingPath == 2 ? prePassBase : deferred);
}

int MaterialRenderQueue(InstanceID id)
{
    Material* material = id != 0 ? ObjectCast<Material>(DereferenceInstanceID(id)) : GetDefaultMaterial();
    return material != nullptr ? material->GetActualRenderQueue() : 2000;
}

int MaterialPassCount(Object& material)
{
    Material* m = ObjectCast<Material>(&material);
    return m != nullptr ? m->GetPassCount() : 0;
}

bool MaterialHasProperty(Object& material, int32_t name)
{
    Material* m = ObjectCast<Material>(&material);
    return m != nullptr && m->HasProperty(name);
}

void MaterialSetTexture(Object& material, int32_t name, Object* texture)
{
    if (Material* m = ObjectCast<Material>(&material))
        m->SetTexture(name, texture);
}

void MaterialSetTextureScaleAndOffset(Object& material, int32_t name, const Vector2f& scale, const Vector2f& offset)
{
    if (Material* m = ObjectCast<Material>(&material))
        m->SetTextureScaleAndOffset(name, scale, offset);
}

Object* CreateMaterialForShader(const char* shaderName)
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    // The blit shader is one of the engine's own built-in resources.
    if (shader == nullptr && std::strcmp(shaderName, "Hidden/BlitCopy") == 0)
        shader = ObjectCast<Shader>(GetBuiltinResource(kClassShader, "Internal-BlitCopy.shader"));
    if (shader == nullptr)
        shader = FindViewEffectBuiltinShader(shaderName);
    return shader != nullptr ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
}

float InverseFrameDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
    return delta > 0.00001f ? 1.0f / delta : 1.0f;
}

void FireCameraScriptMethod(ScriptingMethod* method, Camera& camera)
{
    if (IsScriptHostRunning() && method != nullptr)
        InvokeStaticWithEngineObject(method, &camera);
}

void FireCameraOnPreRender(Camera& camera)
{
    if (IsScriptHostRunning())
        FireCameraScriptMethod(GetCommonScriptingClasses().cameraFireOnPreRender, camera);
}

void FireCameraOnPostRender(Camera& camera)
{
    if (IsScriptHostRunning())
        FireCameraScriptMethod(GetCommonScriptingClasses().cameraFireOnPostRender, camera);
}

// The temporary render-texture pool ages once per frame; after a scene load
// every free texture goes.
void ReleaseUnusedTemporaryRenderTextures(int maxAge)
{
    if (TempRenderTextureManager* pool = GetTempRenderTextureManagerPtr())
        pool->GarbageCollect(maxAge);
}

void InstallCameraRenderingServicesExceptPasses()
{
    CameraRenderingServices& camera = GetCameraRenderingServices();
    InstallIfEmpty(camera.getRenderQueue, &MaterialRenderQueue);
    InstallIfEmpty(camera.getPassCount, &MaterialPassCount);
    InstallIfEmpty(camera.hasProperty, &MaterialHasProperty);
    InstallIfEmpty(camera.setTexture, &MaterialSetTexture);
    InstallIfEmpty(camera.setTextureScaleAndOffset, &MaterialSetTextureScaleAndOffset);
    InstallIfEmpty(camera.createMaterialForShader, &CreateMaterialForShader);
    InstallIfEmpty(camera.getInverseDeltaTime, &InverseFrameDeltaTime);
    InstallIfEmpty(camera.fireOnPreRender, &FireCameraOnPreRender);
    InstallIfEmpty(camera.fireOnPostRender, &FireCameraOnPostRender);
    InstallPlayerDrawServices();
}

void InstallRenderingServices(PlayerServices& services)
{
    InstallCameraRenderingServicesExceptPasses();
    RenderManagerHooks hooks = GetRenderManagerHooks();
    InstallIfEmpty(hooks.updatePendingRenderers, &UpdatePendingRenderers);
    InstallIfEmpty(hooks.applyPendingOcclusionData, &ApplyPendingOcclusionData);
    InstallIfEmpty(hooks.applyPendingRendererRemovals, &ApplyPendingRendererRemovals);
    InstallIfEmpty(hooks.updateRendererSceneBounds, &UpdateRendererSceneBounds);
    InstallIfEmpty(hooks.clearSceneIntermediateRenderers, &ClearSceneIntermediateRenderers);
    SetRenderManagerHooks(&hooks);
    InstallIfEmpty(services.ageRendererVisibility, &AgeRendererVisibility);
    InstallIfEmpty(services.dropTemporaryRenderers, &ClearSceneIntermediateRenderers);
    InstallIfEmpty(services.updateSkinnedMeshes, &UpdateAllSkinnedMeshesForFrame);
    InstallIfEmpty(GetCameraScriptServices().fireOnPreCull, &FireCameraOnPreCull);
    InstallIfEmpty(GetRendererLightServices().drawnByDeferredPassAlone, &RendererDrawnByDeferredPassAlone);
    InstallSceneCulling([]() {
        const TimeManager* time = GetTimeManagerPtr();
        return time != nullptr ? time->GetDeltaTime() : 0.0f;
    });
    // Cameras run their command-buffer lists at the loop's hook points.
    InstallIfEmpty(GetRenderLoopServices().executeCameraHook, &ExecuteCameraCommandBuffers);
    // Before any camera exists: cameras make their loop record through these.
    SetRenderLoopHooks(&GetForwardRenderLoopHooks());
    InstallRenderLoopSceneServices();
    InstallViewEffectServices();
}

// Materials keep texture objects; property sheets bind the texture they are.
static const Texture* ResolveMaterialTexture(Object* textureObject)
{
    return dynamic_cast<const Texture*>(textureObject);
}

static void SetTextureAnisoMode(int mode)
{
    Texture::SetAnisoLimitMode(mode);
}

static void SetTextureQualityLimit(int skippedMips, bool reload)
{
    Texture::SetMasterTextureLimit(skippedMips, reload);
}

// Builtin textures need the device; render settings would make them, but
// until they exist graphics start-up does. Their default table feeds the
// shader code's.
static void InitializeBuiltinTexturesAndDefaults()
{
    if (!HasMainThreadGfxDevice())
        return;
    InitializeBuiltinTextures();
    for (int dimension = 0; dimension < 6; ++dimension)
        SetDefaultTextureForDimension(dimension, GetDefaultTextureIDForDimension(dimension));
}

// The engine's own subsystems fill the service slots; ones already filled
// (by tests or other owners) are kept.
void InstallEngineServices()
{
    PlayerServices& services = GetPlayerServices();
    InstallIfEmpty(services.fixedBehaviourUpdate, &CallFixedBehaviourUpdate);
    InstallIfEmpty(services.behaviourUpdate, &CallBehaviourUpdate);
    InstallIfEmpty(services.lateBehaviourUpdate, &CallLateBehaviourUpdate);
    InstallIfEmpty(services.updateManagerUpdate, &CallUpdateManagerUpdate);
    InstallIfEmpty(services.runDelayedCalls, &CallDelayedCalls);
    InstallTimeManagerAsDelayedCallClock();
    InstallIfEmpty(services.sendApplicationMessage, &SendApplicationMessage);
    InstallIfEmpty(services.destroyObjectChecked, &DestroyObjectCheckedService);
    InstallIfEmpty(services.startBatchDeleteThread, &StartBatchDeleteThread);
    InstallIfEmpty(services.stopBatchDeleteThread, &StopBatchDeleteThread);
    InstallIfEmpty(services.clearLoadedScenes, &ClearLoadedScenes);
    InstallIfEmpty(services.loadFirstScene, &LoadFirstScene);
    InstallIfEmpty(services.getFirstScenePath, &GetFirstScenePath);
    InstallIfEmpty(services.renderOffscreenCameras, &RenderOffscreenCameras);
    InstallIfEmpty(services.renderCameras, &RenderCameras);
    InstallIfEmpty(services.waitForScreenshotStore, &WaitForScreenshotStore);
    InstallIfEmpty(services.camerasDropTemporaryRenderers, &ClearCameraIntermediateRenderers);
    InstallIfEmpty(services.releaseUnusedTemporaryRenderTextures, &ReleaseUnusedTemporaryRenderTextures);
    InstallIfEmpty(services.createTemporaryRenderTexturePool, &CreateTempRenderTextureManager);
    InstallIfEmpty(services.destroyTemporaryRenderTexturePool, &DestroyTempRenderTextureManager);
    InstallRenderingServices(services);
    InstallIfEmpty(services.getVSyncCount, &GetCurrentVSyncCount);
    InstallIfEmpty(services.getBuildSettingsEngineVersion, &GetBuildSettingsEngineVersion);
    InstallIfEmpty(services.getDesiredColorSpace, &GetDesiredColorSpace);
    InstallIfEmpty(services.usesOnMouseEvents, &BuildUsesOnMouseEvents);
    InstallIfEmpty(services.inputBeginFrame, &InputManagerBeginFrame);
    InstallIfEmpty(services.inputEndFrame, &InputManagerEndFrame);
    InstallIfEmpty(services.getInputResetRequest, &InputManagerGetResetRequest);
    InstallIfEmpty(services.resetInputState, &InputManagerResetInputState);
    InstallIfEmpty(services.getQuitRequested, &InputManagerGetQuitRequested);
    InstallIfEmpty(services.setQuitRequested, &InputManagerSetQuitRequested);
    InstallIfEmpty(services.clearGUIInputEvents, &ClearGUIInputEvents);
    InstallIfEmpty(services.shutdownInputPlatform, &ShutdownInputPlatform);
    SetInputDeltaTimeSource(&ReadInputDeltaTime);
    if (GetLoadingHooks().collectUnusedAssets == nullptr)
        InstallUnusedAssetCollection();
    InstallIfEmpty(services.shutdownScriptRuntime, &ShutdownScriptHost);
    InstallIfEmpty(services.collectScriptGarbage, &CollectAllScriptGarbage);
    InstallIfEmpty(services.sendHardwareStatsReport, &SendPlayerHardwareStatsReport);
    InstallIfEmpty(services.releaseHardwareStatsRequest, &ReleasePlayerHardwareStatsRequest);
    InstallIfEmpty(services.updateAssetBundleStreams, &UpdateAssetBundleStreams);
    // The download cache exists before any download thread can reach it.
    InstallAssetBundleStreams();
    SettingsServices& settingsServices = GetSettingsServices();
    InstallIfEmpty(settingsServices.setAnisotropicFilteringMode, &SetTextureAnisoMode);
    InstallIfEmpty(settingsServices.setTextureQualityLimit, &SetTextureQualityLimit);
    InstallIfEmpty(GetGfxDeviceHooks().getActiveColorSpace, &GetActiveColorSpace);
    SetMaterialTextureResolver(&ResolveMaterialTexture);
    ShaderServices& shaderServices = GetShaderServices();
    InstallIfEmpty(shaderServices.getTime, &GetShaderTime);
    InstallIfEmpty(shaderServices.getDeltaTime, &GetShaderDeltaTime);
    InstallIfEmpty(shaderServices.getSmoothDeltaTime, &GetShaderSmoothDeltaTime);
    InstallIfEmpty(shaderServices.getActiveColorSpace, &GetActiveColorSpace);
    InstallIfEmpty(GetSpriteRendererMaterialServices().setKeyword, &SetSpriteMaterialKeyword);
    RendererAnimationServices& animationServices = GetRendererAnimationServices();
    InstallIfEmpty(animationServices.materialHasProperty, &MaterialHasProperty);
    InstallIfEmpty(animationServices.materialGetFloat, &MaterialGetFloat);
    InstallIfEmpty(animationServices.materialGetVector, &MaterialGetVector);
    SetTrailTimeSource(&GetShaderTime);
    InstallShaderAssetHooks();
    InstallIfEmpty(services.shaderPendingListsUpdate, &ProcessPendingShaderFallbacks);
    if (GetSceneLoadingServices() == nullptr)
        SetSceneLoadingServices(&GetPlayerSceneLoadingServices());
}

enum DeleteFilter
{
    kDeleteNonManagersKeepDontSave,
    kDeleteNonManagers,
    kDeleteAll,
};

// Caller holds the object-map lock.
void DeleteObjectsUnlocked(DeleteFilter filter)
{
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassObject, ids, false);
    for (InstanceID id : ids)
    {
        Object* object = FindObjectInMap(id);
        if (object == nullptr)
            continue;
        if (filter != kDeleteAll && IsDerivedFrom(object->GetClassID(), kClassGameManager))
            continue;
        if (filter == kDeleteNonManagersKeepDontSave && HasDontSaveFlag(*object))
            continue;
        DeleteObjectUnlocked(object);
    }
}
}

void RegisterAllClassCallbacks()
{
    RegisterBaseClassesClassCallbacks();
    RegisterSettingsClassCallbacks();
    RegisterInputClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterBehavioursClassCallbacks();
    RegisterRenderSettingsClass();
    RegisterLoadingClassCallbacks();
    RegisterResourcesClassCallbacks();
    RegisterPlayerClassCallbacks();
    RegisterScriptHostClassCallbacks();
    RegisterMeshesClassCallbacks();
    RegisterRendererClassCallbacks();
    RegisterMeshComponentClassCallbacks();
    RegisterSpriteRendererClassCallbacks();
    RegisterTrailRendererClassCallbacks();
    RegisterTexturesClassCallbacks();
    RegisterCameraClassCallbacks();
    RegisterGUILayerClass();
    RegisterAssetBundlesClassCallbacks();
    RegisterShaderAssetClassCallbacks();
    RegisterMaterialsClassCallbacks();
}

// The tree wind's frame step, with the time manager's current time.
static void UpdateSpeedTreeWindForFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    if (SpeedTreeWindManager* wind = GetSpeedTreeWindManager())
        wind->Update(time != nullptr ? time->GetCurTime() : 0.0);
}

static void InstallWindUpdate()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    if (hooks.windUpdate == nullptr)
        hooks.windUpdate = &UpdateSpeedTreeWindForFrame;
}

bool InitializeEngineNoGraphics()
{
    SetCurrentThreadAsMainThread();
    InstallEngineServices();
    CallService(GetPlayerServices().startBatchDeleteThread);

    RegisterAllClassCallbacks();
    InitializeAllClasses();
    CreateAsyncReadManager();
    InitializeMessageRegistry();
    InitializeManagerContextClassIDs();
    CallService(GetPlayerServices().createTemporaryRenderTexturePool);
    RunGlobalInitializeCallbacks();
    CallService(GetPlayerServices().createScreenManager);
    PostInitializeAllClasses();
    InitializeSpeedTreeWind();
    InstallWindUpdate();
    // The archive module's static initialiser may not be linked in.
    RegisterPlayerDataArchiveFactory();
    return true;
}

const char* GetEngineVersionText()
{
    return "5.3.4v1 (" VELMO_BUILD_REVISION ")";
}

namespace
{
// What the graphics and lightmap settings reach of shaders, collections,
// materials and renderers.
void InstallGraphicsSettingsServices()
{
    GraphicsSettingsServices& services = GetGraphicsSettingsServices();
    services.warmUpCollection = [](Object* collection) {
        if (ShaderVariantCollection* variants = ObjectCast<ShaderVariantCollection>(collection))
            variants->WarmUp();
    };
    services.getActivePassCount = [](Object* object) {
        Shader* shader = ObjectCast<Shader>(object);
        Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
            return -1;
        return runtime->GetActiveSubShader().GetPassCount();
    };
    services.createMaterial = [](Object* shader) -> Object* {
        return Material::CreateMaterial(ObjectCast<Shader>(shader), 61);
    };
    services.getMaterialShader = [](Object* material) -> Object* {
        Material* typed = ObjectCast<Material>(material);
        return typed != nullptr ? typed->GetShader() : nullptr;
    };
    services.setMaterialShader = [](Object* material, Object* shader) {
        if (Material* typed = ObjectCast<Material>(material))
            typed->SetShader(ObjectCast<Shader>(shader));
    };
    LightmapSettingsServices& lightmaps = GetLightmapSettingsServices();
    lightmaps.asBaseRenderer = [](Object* object) -> BaseRenderer* {
        Renderer* renderer = ObjectCast<Renderer>(object);
        return renderer != nullptr ? static_cast<BaseRenderer*>(renderer) : nullptr;
    };
    lightmaps.getActiveColorSpace = &GetActiveColorSpace;
}
}

bool InitializeEngineGraphics()
{
    if (s_GraphicsInitialized)
        return true;
    PrintfConsole("Initialize engine version: %s\n", GetEngineVersionText());

    CreateJobQueue("Velmo Job System", "Worker Thread");
    InitializeAllClassesGraphics();
    BuildMessageHandlerTables();
    InitializeBuiltinResources();
    InitializeBuiltinTexturesAndDefaults();
    InitGlobalMaximumShaderLOD();
    // The error shader is what failing shaders draw with; the clear shader's
    // passes clear parts of targets.
    LoadBuiltinShadersForGraphics();
    SetBuiltinTimeAndColorSpaceParams(-1.0f);
    // Shader variants the project asks for are made ready before the first scene.
    InstallGraphicsSettingsServices();
    if (GraphicsSettings* graphicsSettings = GetGraphicsSettingsPtr())
        graphicsSettings->PreloadShaders();
    // Mesh renderers and their render nodes draw through these.
    InstallMeshRendererDrawServices();

    s_GraphicsInitialized = true;
    GetGlobalEventCallbacks().engineGraphicsInitialized.Invoke();
    return true;
}

bool IsEngineGraphicsInitialized()
{
    return s_GraphicsInitialized;
}

void CleanupEngineGraphics()
{
    if (!s_GraphicsInitialized)
        return;
    ReleaseBuiltinShadersForGraphics();
    ReleaseSkyboxBuffers();
    GetBuiltinResourceManager().UnloadAll();
    s_GraphicsInitialized = false;
}

Object* GetErrorShaderObject()
{
    return GetErrorShader();
}

void CleanupEngine(int deviceCode)
{
    PlayerServices& services = GetPlayerServices();
    if (services.isDeviceValid != nullptr && services.setDeviceCleanupCode != nullptr)
        services.setDeviceCleanupCode(deviceCode);

    // Bundles give back their archives and files before their objects go.
    UninstallAssetBundleStreams();
    UnloadAllAssetBundles();
    DestroyAllObjects();
    // The records only name objects that are gone now.
    if (RuntimeSceneManager* sceneManager = GetRuntimeSceneManagerPtr())
        sceneManager->ReleaseAllScenes();
    CleanupAllClasses();
    CleanupSpeedTreeWind();
    // Classes register their field renames at every start-up.
    CleanupFieldRenames();
    RunGlobalCleanupCallbacks();
    // The pool goes away next; grab textures still held are not returned to it.
    ForgetGrabTextures();
    ForgetBlitMaterial();
    CallService(services.destroyTemporaryRenderTexturePool);
    CleanupEngineGraphics();
    CallService(services.stopBatchDeleteThread);

    // The queue exists once a frame ran; stopping it is harmless twice.
    if (WasBackgroundJobQueueStarted())
        GetBackgroundJobQueue().Shutdown();
    if (GetJobQueue() != nullptr)
        DestroyJobQueue();
    DestroyMessageRegistry();

    CallService(services.destroyScreenManager);
    if (GetSceneLoadingServices() == &GetPlayerSceneLoadingServices())
        SetSceneLoadingServices(nullptr);
}

void DestroyAllObjects()
{
    GetGlobalEventCallbacks().engineShutdown.Invoke();

    // Scene objects go first, through the path that tells their scripts.
    DestroySceneGameObjects(true);
    DestroySceneGameObjects(false);

    // The persistence lock comes before the object-map lock everywhere:
    // forgetting managers below takes it while the map is locked.
    PersistentManager* persistentManager = GetPersistentManagerPtr();
    if (persistentManager != nullptr)
        persistentManager->Lock();
    LockObjectMap();
    if (TextRendering::ITextRendering* text = GetTextRenderingModule())
        text->DestroyAllFontCacheEntries();

    DeleteObjectsUnlocked(kDeleteNonManagersKeepDontSave);
    DeleteObjectsUnlocked(kDeleteNonManagers);

    // Managers last, highest slot first; slot 0 goes with the rest.
    for (int slot = kManagerContextSlotCount - 1; slot >= 1; --slot)
    {
        Object* manager = GetManagerFromContext(slot);
        if (manager == nullptr)
            continue;
        if (persistentManager != nullptr)
            persistentManager->ForgetObject(manager->GetInstanceID(), PersistentManager::kForgetOnly);
        DeleteObjectUnlocked(manager);
        SetManagerInContext(slot, nullptr);
    }
    DeleteObjectsUnlocked(kDeleteAll);

    CallService(GetPlayerServices().resetMaterialShaderCaches);
    CallService(GetPlayerServices().waitForScreenshotStore);
    UnlockObjectMap();
    if (persistentManager != nullptr)
        persistentManager->Unlock();
}

void ResetEngineForSceneLoad()
{
    PlayerServices& services = GetPlayerServices();
    GetGlobalEventCallbacks().beforeSingleSceneLoad.Invoke();
    if (services.releaseUnusedTemporaryRenderTextures != nullptr)
        services.releaseUnusedTemporaryRenderTextures(0);
    CallService(services.collectScriptGarbage);
    if (IAnimation* animation = GetIAnimation())
        animation->ResetForSceneLoad();
    if (Object* physicsManager = GetManagerFromContext(kPhysicsManagerSlot))
        physicsManager->InitializeAfterLoad(kAwakeDefault);
    if (services.runDelayedCalls != nullptr)
        services.runDelayedCalls(16);
}

void CollectSceneGameObjects(dynamic_array<InstanceID>& out)
{
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameObject, ids, false);
    for (InstanceID id : ids)
    {
        Object* object = FindObjectInMap(id);
        if (object != nullptr && !object->IsPersistent() && !HasDontSaveFlag(*object))
            out.push_back(id);
    }
}

namespace
{
typedef void (*ModuleRegistrationFunction)();
// The optional modules of this build, in their fixed order; none is built
// yet, so the table holds only its end mark.
const ModuleRegistrationFunction kModuleRegistrations[] = {nullptr};
}

void RegisterAllModules()
{
    for (ModuleRegistrationFunction registration : kModuleRegistrations)
        if (registration != nullptr)
            registration();
}

void GlobalCallbacks::PrepareOnce()
{
    if (prepared)
        return;
    RegisterAllModules();
    RunStaticInitializers();
    runOnce.Invoke(*this);
    prepared = true;
}

void InvokeInitializeCallbacks(GlobalCallbacks& callbacks)
{
    callbacks.PrepareOnce();
    callbacks.initialize.Invoke();
}

void InvokeCleanupCallbacks(GlobalCallbacks& callbacks)
{
    callbacks.PrepareOnce();
    callbacks.cleanup.Invoke();
}

void RunGlobalInitializeCallbacks()
{
    InvokeInitializeCallbacks(GetGlobalCallbacks());
}

void RunGlobalCleanupCallbacks()
{
    InvokeCleanupCallbacks(GetGlobalCallbacks());
}
