// Every upward slot the player fills, in one place: the engine's records at
// engine start, the device's while a main-thread device exists. The shell
// fills the host's (Classes/VelmoInterface.cpp). Each record's slot table,
// beside its declaration, says who fills a slot; CheckServiceSlots reads it.
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
#include "Runtime/Player/ServiceWiring.h"

#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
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
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Metal/MetalTypes.h"
#include "Runtime/HardwareStats/HardwareStats.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Meshes/SpeedTreeWind.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Scene/LoadSceneOperation.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Player/PlayerAccessors.h"
#include "Runtime/Player/PlayerGfxDevice.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/RenderLoops/CullingGroup.h"
#include "Runtime/RenderLoops/DeferredCommon.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/GUILayer.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/RenderLoops/LightPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/RenderLoopSceneServices.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/RingTextureUploader.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Utilities/RuntimeUtilities.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/Director/DirectorManager.h"

namespace
{

void DestroyObjectCheckedService(Object* object)
{
    DestroyObjectChecked(object);
}

// Without a scene manager there are no loaded scenes to clear, so the call returns without an
// error.
void ClearLoadedScenes()
{
    if (RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr())
        manager->UnloadAllScenes();
}

// The first build index (0 unless the player was told another) with load
// mode 2, from an empty active scene.
AsyncOperation* LoadFirstScene(const char* scenePath, bool asynchronous)
{
    // Null comes back without a scene manager, for an index outside the build and after every
    // synchronous load, even one that went through. A caller can't read null as failure.
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    if (manager == nullptr)
        return nullptr;
    const int buildIndex = GetFirstLevelBuildIndex();
    BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings one scene is assumed, so build index 0 passes the range check below
    // and index 1 doesn't.
    const int sceneCount = settings != nullptr ? int(settings->scenes.size()) : 1;
    // The empty scene is made active before the index is checked, so a bad index still leaves the
    // player with an active scene and no kept objects from before.
    manager->CreateAndActivateEmptyScene();
    manager->ClearKeptObjects();
    // Indices count from 0: with 3 scenes, 2 is the last one accepted and 3 is logged as an error.
    if (buildIndex >= sceneCount)
    {
        ErrorString(FormatString("The first scene: build index %d is not in the build (%d scenes)", buildIndex, sceneCount).c_str());
        return nullptr;
    }
    // Build index 2 is read from the files "level2" and "sharedassets2.assets".
    const core_string sceneFile = FormatString("level%d", buildIndex);
    const core_string sharedAssetsFile = FormatString("sharedassets%d.assets", buildIndex);
    // The asynchronous road hands its operation to the caller; the synchronous one below has none
    // to hand out and ends in null.
    if (asynchronous)
        return manager->LoadScene(scenePath, sceneFile.c_str(), sharedAssetsFile.c_str(), Hash128(), buildIndex,
                                  kSceneLoadFirstScene, false);
    manager->LoadSceneSynchronously(scenePath, sceneFile.c_str(), sharedAssetsFile.c_str(), Hash128(), buildIndex,
                                    kSceneLoadFirstScene);
    return nullptr;
}

void SendApplicationMessage(const char* messageName, bool hasBool, bool value)
{
    MessageRegistry& registry = GetMessageRegistry();
    // A name nobody registered has a negative index and is dropped silently, so a misspelt message
    // name shows no error.
    const int index = registry.FindMessageIndex(messageName);
    if (index < 0)
        return;
    // value counts only when hasBool is set; otherwise the message goes out with empty data.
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

// Returns -1, and not 0, while the player settings are missing, so the caller must expect a
// negative value beside the real colour spaces.
int GetDesiredColorSpace()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetDesiredColorSpace() : -1;
}

// A rect transform added beside a sprite renderer takes its size and pivot
// from the sprite (the sprite module lies above the object model).
bool QuerySpriteRendererRect(Component& renderer, SpriteRectInfo& out)
{
    // Takes any component: one that is no sprite renderer, or a sprite renderer without a sprite,
    // gives false and leaves out untouched.
    SpriteRenderer* spriteRenderer = dynamic_cast<SpriteRenderer*>(&renderer);
    const Sprite* sprite = spriteRenderer != nullptr ? spriteRenderer->GetSprite() : nullptr;
    if (sprite == nullptr)
        return false;
    out.pixelWidth = sprite->GetRect().width;
    out.pixelHeight = sprite->GetRect().height;
    out.pixelsToUnits = sprite->GetPixelsToUnits();
    // Both flip flags are false, so the bounds describe the sprite itself and don't change when
    // its renderer is flipped.
    out.boundsNoFlip = sprite->GetSpriteBounds(Vector2f(0.0f, 0.0f), false, false);
    return true;
}

// The time manager and colour space as the shader code reads them.
// Material access for sprite renderers and the material-property animation
// binding (materials lie above the renderer module).
void SetSpriteMaterialKeyword(InstanceID id, const char* keyword, bool enable)
{
    // The ID is resolved on each call and no pointer is kept, so an ID that yields no material
    // makes the call do nothing. The other material setters here follow the same rule.
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(id)))
    {
        if (enable)
            material->EnableKeyword(keyword);
        else
            material->DisableKeyword(keyword);
    }
}

// Has an overload further down that takes the object itself; the type of the slot being filled
// decides which of the two is stored.
bool MaterialHasProperty(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    return material != nullptr && material->HasProperty(name);
}

// A missing material reads as 0, the same as a property that holds 0; materialHasProperty is the
// way to tell them apart.
float MaterialGetFloat(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    return material != nullptr ? material->GetFloat(name) : 0.0f;
}

// Legacy animation's material property curves write the renderer's own
// material instance.
void MaterialSetFloatByID(InstanceID id, int32_t name, float value)
{
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(id)))
        material->SetFloat(name, value);
}

// Writes one component through the colour setter, matching MaterialGetVector, which reads the
// whole vector as a colour.
void MaterialSetVectorComponentByID(InstanceID id, int32_t name, int component, float value)
{
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(id)))
        material->SetColorComponent(name, component, value);
}

void MaterialSetTextureScaleOffsetComponentByID(InstanceID id, int32_t name, int component, float value)
{
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(id)))
        material->SetTextureScaleAndOffsetComponent(name, component, value);
}

// The vector is read through the colour getter, with r, g, b, a becoming x, y, z, w. All four are
// 0 when the material is missing.
Vector4f MaterialGetVector(InstanceID id, int32_t name)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return Vector4f(0, 0, 0, 0);
    const ColorRGBAf color = material->GetColor(name);
    return Vector4f(color.r, color.g, color.b, color.a);
}

// Stays in double, since a float would lose fine steps as the running time grows.
// WireEngineServices also uses it as the clock of the trails.
double GetShaderTime()
{
    TimeManager* timeManager = GetTimeManagerPtr();
    return timeManager != nullptr ? timeManager->GetCurTime() : 0.0;
}

// A delta of 0 before the time manager exists reads as a frame in which no time has passed.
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

// The first build index's path; the text lives as long as the build settings.
const char* GetFirstScenePath()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    // A negative index turns into a huge size_t and fails the range check below, so it gives the
    // empty string just as an index past the end does.
    const size_t buildIndex = size_t(GetFirstLevelBuildIndex());
    return settings != nullptr && buildIndex < settings->scenes.size() ? settings->scenes[buildIndex].c_str() : "";
}

bool BuildUsesOnMouseEvents()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && settings->usesOnMouseEvents;
}

// One mouse-message pass; render-target cameras never take the mouse.
void SendMouseEventsPass()
{
    // The host must be running before the common script classes are read and a method is invoked.
    if (!IsScriptHostRunning())
        return;
    // A null entry means there is no method to call, and the pass is skipped.
    if (ScriptingMethod* method = GetCommonScriptingClasses().sendMouseEventsDoSendMouseEvents)
    {
        ScriptingInvocation invocation(method);
        invocation.arguments.AddInt(1);
        invocation.Invoke();
    }
}

// The finalisers the shutdown runs queue the platform objects they give up
// (keyboards, notifications) for the main thread: release them here, after
// the last of them.
void ShutdownScriptRuntimeAndReleasePlatformObjects()
{
    ShutdownScriptHost();
    ReleaseQueuedPlatformObjects();
}

// Asks for the highest generation, which in a generational collector takes in the younger ones
// too.
void CollectAllScriptGarbage()
{
    if (IsScriptHostRunning())
        scripting::CollectScriptGarbage(scripting::GetMaxScriptGCGeneration());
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

// The renderer scene's parts of the frame.
void UpdatePendingRenderers(bool includeDeferred)
{
    Renderer::UpdatePendingRenderers(includeDeferred);
}

// The scene getter hands back a reference, with no null to test, so HasRendererScene is asked
// first, here and in the four scene functions below.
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

// The scene's half of dropping temporary renderers; ClearCameraIntermediateRenderers does the
// render manager's half. They fill separate slots, so the player decides when each one runs.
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

// A camera rendered by itself places the camera canvases and lets them
// rebuild, as the frame does before its cameras.
void RunCanvasStepsForCamera()
{
    // Placement goes first so that the rebuild works from the new position. CaptureSuperSampled
    // calls these two hooks in the same order for each tile.
    const PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    CallPlayerLoopHook(hooks.canvasPlaceCameraSpace);
    CallPlayerLoopHook(hooks.canvasWillRender);
}

// Does nothing while scripts aren't running or the script side has no such method; the pre-render
// and post-render callbacks make the same two checks.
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
    // Looked up by name once, at the first call, and kept for the life of the process, so later
    // calls per renderer skip the search.
    static const int prePassBase = FindShaderLightMode("PrePassBase");
    static const int deferred = FindShaderLightMode("Deferred");
    // The list lives in temporary memory and must not outlast this call.
    dynamic_array<InstanceID, kMemTempAlloc> materials;
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        materials.push_back(renderer.GetMaterial(i));
    // Path 2 is tested against PrePassBase and every other value against Deferred, so the caller
    // must ask for the deferred paths alone.
    return AreAllMaterialsDrawnByLightMode(materials.data(), int(materials.size()),
                                           renderingPath == 2 ? prePassBase : deferred);
}

// ID 0 means the default material, while a non-zero ID that yields no material gives 2000.
// MaterialSetPass treats 0 the same way.
int MaterialRenderQueue(InstanceID id)
{
    Material* material = id != 0 ? ObjectCast<Material>(DereferenceInstanceID(id)) : GetDefaultMaterial();
    return material != nullptr ? material->GetActualRenderQueue() : 2000;
}

// Callers hold a plain Object; one that is not a material counts as having no passes, so a loop
// over its passes runs zero times.
int MaterialPassCount(Object& material)
{
    Material* m = ObjectCast<Material>(&material);
    return m != nullptr ? m->GetPassCount() : 0;
}

// The object version for the camera code, beside the ID version for animation.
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

// Searches in three steps: the script mapper, the built-in blit shader, then the table of
// view-effect shaders. A shader found by the mapper therefore wins over a built-in one of the same
// name. Null means that none of the steps found one.
Object* CreateMaterialForShader(const char* shaderName)
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    // The blit shader is one of the engine's own built-in resources.
    if (shader == nullptr && std::strcmp(shaderName, "Hidden/BlitCopy") == 0)
        shader = ObjectCast<Shader>(GetBuiltinResource(kClassShader, "Internal-BlitCopy.shader"));
    if (shader == nullptr)
        shader = FindViewEffectBuiltinShader(shaderName);
    // Each success makes a new material, and nothing here remembers earlier ones, so calling this
    // every frame would pile them up.
    return shader != nullptr ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
}

float InverseFrameDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // A delta of 0.02 gives 50. A frame with a delta near 0 gives 1, which keeps the division from
    // producing infinity.
    return delta > 0.00001f ? 1.0f / delta : 1.0f;
}

void FireCameraScriptMethod(ScriptingMethod* method, Camera& camera)
{
    if (IsScriptHostRunning() && method != nullptr)
        InvokeStaticWithEngineObject(method, &camera);
}

// The host is checked here as well as in FireCameraScriptMethod, because the argument reads the
// common script classes before that function's own check can run.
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

// Materials keep texture objects; property sheets bind the texture they are.
const Texture* ResolveMaterialTexture(Object* textureObject)
{
    // The dynamic cast gives null both for a null object and for one that isn't a texture, so the
    // caller has a single case to handle.
    return dynamic_cast<const Texture*>(textureObject);
}

void SetTextureAnisoMode(int mode)
{
    Texture::SetAnisoLimitMode(mode);
}

// A super-sized screen shot keeps the loaded textures at full detail while
// its tiles render.
void CollectScreenshotTextures(std::vector<ScreenshotTextureState>& out)
{
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(kClassTexture, objects, false);
    for (Object* object : objects)
    {
        // The static cast relies on the search above having been asked for textures alone.
        const Texture& texture = *static_cast<Texture*>(object);
        // The flag needs both tests: a 2D texture with one mip level has no chain, and a cube map
        // with many isn't two-dimensional. Either way the capture leaves its bias unchanged.
        out.push_back({texture.GetInstanceID(), texture.GetSettings().m_MipBias,
                       texture.GetDimension() == 2 && texture.GetMipmapCount() > 1});
    }
}

bool SetScreenshotTextureMipBias(InstanceID id, float bias)
{
    // Looks the texture up again by ID, since it may have been destroyed between the collecting
    // and the restoring call; false reports that.
    Texture* texture = dynamic_cast<Texture*>(FindObjectInMap(id));
    if (texture == nullptr)
        return false;
    // Writing the field changes the stored settings; ApplySettings must follow to pass them on to
    // the sampler.
    texture->GetSettings().m_MipBias = bias;
    texture->ApplySettings();
    return true;
}

// The initialisers go by position, so their order must follow the record's declaration.
// SetScreenshotTextureHooks copies the record.
const ScreenshotTextureHooks kScreenshotTextureHooks = {&CollectScreenshotTextures, &SetScreenshotTextureMipBias,
                                                        &GetGlobalAnisoLimits, &SetGlobalAnisoLimits};

void SetTextureQualityLimit(int skippedMips, bool reload)
{
    // Compared before the limit is set, since the setter overwrites the old value. Going from 0 to
    // 1 with reload set also remakes the procedural outputs; setting 1 over 1 doesn't.
    const bool changed = skippedMips != Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(skippedMips, reload);
    // Generated outputs were made at the old limit.
    if (changed && reload)
        ReloadAllProceduralMaterials(true, true);
}

// What the graphics and lightmap settings reach of shaders, collections,
// materials and renderers.
void WarmUpVariantCollection(Object* collection)
{
    if (ShaderVariantCollection* variants = ObjectCast<ShaderVariantCollection>(collection))
        variants->WarmUp();
}

// -1 means there is no sub-shader to ask: no shader, no runtime form of it, or an empty one. The
// count is tested first because the active sub-shader's getter has no null to signal absence.
int ShaderActivePassCount(Object* object)
{
    Shader* shader = ObjectCast<Shader>(object);
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return -1;
    return runtime->GetActiveSubShader().GetPassCount();
}

Object* CreateHiddenMaterial(Object* shader)
{
    return Material::CreateMaterial(ObjectCast<Shader>(shader), 61);
}

Object* MaterialShader(Object* material)
{
    Material* typed = ObjectCast<Material>(material);
    return typed != nullptr ? typed->GetShader() : nullptr;
}

void SetMaterialShader(Object* material, Object* shader)
{
    if (Material* typed = ObjectCast<Material>(material))
        typed->SetShader(ObjectCast<Shader>(shader));
}

// Goes through Renderer, the class ObjectCast can test for, and then up to its base. The upcast
// may shift the address, so the result must not be treated as the Object pointer.
BaseRenderer* AsBaseRenderer(Object* object)
{
    Renderer* renderer = ObjectCast<Renderer>(object);
    return renderer != nullptr ? static_cast<BaseRenderer*>(renderer) : nullptr;
}

// Reflection probes, halos and flares.
void UpdateProbes()
{
    if (ReflectionProbes* probes = GetReflectionProbesPtr())
        probes->Update();
}

// Works on the probes by reference with no null test, so they must have been set up, as
// CreateViewEffects does.
void SetDefaultReflection(InstanceID texture, float intensity)
{
    GetReflectionProbes().SetDefaultReflection(texture, intensity);
}

// One halo strength and one pair of flare values from the render settings apply to every light in
// the list. Without render settings the lights keep the halos and flares they have.
void RefreshHalosAndFlares()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (settings == nullptr)
        return;
    for (Light* light : GetLightList())
    {
        UpdateLightHalo(*light, settings->m_HaloStrength);
        UpdateLightFlare(*light, settings->m_FlareStrength, settings->m_FlareFadeSpeed);
    }
}

// After a lost context every texture goes to the device again.
void ReloadAllTexturesAfterContextLoss()
{
    Texture::ReloadAllTextures(true, true);
}

// The render settings' sun when they name none of their own.
InstanceID MainDirectionalLightID()
{
    Light* light = FindMainDirectionalLight(false);
    return light != nullptr ? light->GetInstanceID() : 0;
}

// color and direction are written only when the light is found, so a false result leaves the
// caller's values in place.
bool LightLighting(InstanceID id, ColorRGBAf& color, Vector3f& direction)
{
    Light* light = ObjectCast<Light>(DereferenceInstanceID(id));
    if (light == nullptr)
        return false;
    const SharedLightData& data = light->GetLightData();
    color = data.shaderColor;
    // Turns the light's local -Z axis into world space: an unrotated light gives (0, 0, -1). As
    // the matrix is applied to a vector and not a point, the light's position has no effect.
    direction = data.localToWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, -1.0f));
    return true;
}

// Asks a static count, so this needs no probe manager to exist.
bool IsRenderingReflectionProbe()
{
    return ReflectionProbes::GetCaptureCount() != 0;
}

int FrameCount()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Falls back to 1 bounce, not 0, when there are no render settings.
int ReflectionBounces()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->m_ReflectionBounces : 1;
}

// Serves several slots besides the flares': scene culling and input take their frame time from it
// too.
float FrameDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

bool GamePlaying()
{
    return IsGamePlaying();
}

float FogAmount(float depth)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetFogFactor(depth) : 0.0f;
}

// Flare occlusion asks the physics module's raycast object; without one no
// flare is occluded.
bool FlareRaycast(const Vector3f& origin, const Vector3f& direction, float distance, uint32_t layerMask)
{
    IRaycast* raycast = GetIRaycast();
    // The direction is scaled to length 1, so that distance is measured in world units: (0, 0, 5)
    // is cast as (0, 0, 1). The length test stands before the division in the && chain, which
    // keeps a zero direction from dividing by 0; it counts as no hit.
    const float length = Magnitude(direction);
    RaycastHit hit;
    return raycast != nullptr && length > 1e-5f &&
           raycast->Raycast(Ray(origin, direction / length), layerMask, kQueryTriggerUseGlobal, hit, distance);
}

bool MaterialSetPass(InstanceID id, int pass, ShaderPassContext& context, ChannelAssigns& channels)
{
    // As in MaterialRenderQueue, ID 0 picks the default material, but here an ID without a
    // material fails.
    Material* material = id != 0 ? ObjectCast<Material>(DereferenceInstanceID(id)) : GetDefaultMaterial();
    if (material == nullptr)
        return false;
    const ProgramVertexInputs* inputs = material->SetPass(pass, context, 0);
    // A pass that gives no vertex inputs fails, and channels then keeps its old content.
    if (inputs == nullptr)
        return false;
    // Copies just the base part of channels; members that ChannelAssigns adds of its own are left
    // alone.
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}

// The main-thread device's operations.
GfxDevice& WiredDevice()
{
    // Returned by reference with no test for a missing device. The functions built on it are put
    // into their slots by WireGraphicsDeviceServices, which first checks that there is one.
    return GetGfxDevice();
}

bool IsDeviceValid() { return WiredDevice().IsValidState(); }
bool RecoverDevice() { return WiredDevice().HandleInvalidState(); }
bool PresentsImmediately() { return WiredDevice().ShouldSkipPresentAtFrameStart(); }
void ResetDeviceFrameStats() { WiredDevice().ResetFrameStats(); }
bool IsDeviceInsideFrame() { return WiredDevice().IsInsideFrame(); }
void BeginDeviceFrame() { WiredDevice().BeginFrame(); }
void EndDeviceFrame() { WiredDevice().EndFrame(); }
void PresentDeviceFrame()
{
    // The device hands the shell this frame's timings with the present.
    GfxDevice& device = WiredDevice();
    device.SetPresentFrameTimings(GetPlayerFrameTimings());
    device.PresentFrameWithParams(nullptr);
}
void ClearProjectionFlip() { WiredDevice().SetProjectionFlipY(false); }
void DeviceEndOfRender() { WiredDevice().EndGeometryJobFrame(); }
void SetDeviceDisplay(int display) { WiredDevice().SetActiveDisplay(display); }
void SetStereoEye(int eye) { WiredDevice().SetStereoTarget(eye); }
bool GetSRGBWrite() { return WiredDevice().GetSRGBWrite(); }
void SetSRGBWrite(bool enabled) { WiredDevice().SetSRGBWrite(enabled); }
// The dynamic VBO forgets the chunks of the frame that ended (numbered by its
// own counter, which also restarts the chunk numbering).
void BeginDynamicGeometryFrame(uint32_t) { WiredDevice().AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter())); }
// The command must really be an AsyncUploadRequest: the cast from void* checks nothing.
bool IsTextureUploadComplete(void* command, uint32_t fence)
{
    return IsAsyncUploadComplete(static_cast<AsyncUploadRequest*>(command), fence);
}
void SetDeviceCleanupCode(int code) { WiredDevice().SetDeviceParameter(code); }

// The render-texture code may install the real road; until then the back
// buffer's own surfaces become the targets.
void MakeBackBufferCurrent()
{
    // An installed hook takes over completely; none of the set-up below runs.
    if (GetGfxDeviceHooks().makeBackBufferCurrent != nullptr)
    {
        GetGfxDeviceHooks().makeBackBufferCurrent();
        return;
    }
    GfxDevice& device = WiredDevice();
    RenderTargetSetup setup;
    setup.color[0] = device.GetBackBufferColorSurface();
    setup.depth = device.GetBackBufferDepthSurface();
    // Without a colour surface the current targets stay bound, and the set-up made here is thrown
    // away.
    if (setup.color[0] == nullptr)
        return;
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
}

// Handed to the ring uploader as a function, so that the size can be read from the quality
// settings when it is needed; 4 applies until they are loaded.
int UploadBufferSizeMB()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().asyncUploadBufferSize : 4;
}

// A rigid body's network state through the 3D physics; untouched while no
// physics runs.
void ReadNetworkRigidBody(Component& body, NetworkRigidBodyState& state)
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
        return;
    RigidBodyState read;
    // The cast checks nothing, so body must be a Rigidbody. ApplyNetworkRigidBody relies on the
    // same.
    physics->GetRigidBodyState(static_cast<Rigidbody&>(body), read);
    // Filled by position: position, rotation, velocity, angular velocity. A new or moved field in
    // either record must be followed here and in ApplyNetworkRigidBody.
    state = {read.position, read.rotation, read.velocity, read.angularVelocity};
}

void ApplyNetworkRigidBody(Component& body, const NetworkRigidBodyState& state)
{
    if (IPhysics* physics = GetIPhysics())
        physics->SetRigidBodyState(static_cast<Rigidbody&>(body),
                                   RigidBodyState{state.position, state.rotation, state.velocity, state.angularVelocity});
}

// Legacy animation runs on the time manager's clock (the fixed time during
// a fixed step) from the frame loop's animation hook.
double AnimationCurrentTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

double AnimationFrameDelta()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? double(time->GetDeltaTime()) : 0.0;
}

// Lets the animation code tell a fixed step from a frame, since AnimationCurrentTime follows
// whichever is running.
bool AnimationInFixedStep()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr && time->IsInFixedStep();
}

// The director advances its bindings on the time manager's deltas.
double DirectorDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? double(time->GetDeltaTime()) : 0.0;
}

double DirectorUnscaledDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetUnscaledDeltaTime() : 0.0;
}

double DirectorFixedDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? double(time->GetFixedDeltaTime()) : 0.0;
}

// The neutral scale is 1, while the neutral deltas are 0: time without a manager runs at normal
// speed but doesn't advance.
float DirectorTimeScale()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 1.0f;
}

// Handed over by pointer in WireEngineServices, so it must outlive its use; as a constant at file
// scope it does. The order follows the record's declaration.
const DirectorTimeSource kDirectorTime = {&DirectorDeltaTime, &DirectorUnscaledDeltaTime, &DirectorFixedDeltaTime,
                                         &DirectorTimeScale};

// Every record with its table and where it lives.
struct WiredRecord
{
    // The slot table declared beside the record, which gives the check the names to log and the
    // kind of each slot.
    const ServiceRecordSlots* slots;
    // A function and not an address, because some records are installed by pointer and can change;
    // the check thus sees what is in place when it runs.
    const void* (*record)();
};

// Builds the table name from the record name: VELMO_WIRED(PlayerServices, ...) uses
// &kPlayerServicesSlots. The lambda captures nothing, which is what lets it convert to the plain
// function pointer in WiredRecord.
#define VELMO_WIRED(Record, expression) \
    WiredRecord { &k##Record##Slots, []() -> const void* { return expression; } }

// A record handed over by pointer reads as all empty while none is set.
const ScriptPlatformServices kNoScriptPlatformServices = {};
// Empty braces leave the function pointers null, which the check reads as empty slots.
const ScriptPlatformHost kNoScriptPlatformHost = {};
const InitializeOnLoadScriptHost kNoInitializeOnLoadScriptHost = {};
const ScriptGUIStyleHooks kNoScriptGUIStyleHooks = {};
const StereoDisplayInterface kNoStereoDisplay = {};
const DirectorTimeSource kNoDirectorTime = {};

// Gives the check a record to read in both cases. A null record would otherwise leave it nothing
// to look through; with the empty one, each required slot can be reported by name.
template<class Record>
const void* OrEmpty(const Record* record, const Record& empty)
{
    return record != nullptr ? record : &empty;
}

// A record is checked only if it has a row here, so a new service record needs one. Rows of
// records held by reference give their address; those held by pointer go through OrEmpty, since
// their getter can return null.
const WiredRecord kWiredRecords[] = {
    VELMO_WIRED(PlayerServices, &GetPlayerServices()),
    VELMO_WIRED(NetworkStateServices, &GetNetworkStateServices()),
    VELMO_WIRED(LoadingHooks, &GetLoadingHooks()),
    VELMO_WIRED(SceneReplaceHooks, &GetSceneReplaceHooks()),
    VELMO_WIRED(InputTimeServices, &GetInputTimeServices()),
    VELMO_WIRED(MaterialTextureServices, &GetMaterialTextureServices()),
    VELMO_WIRED(TrailTimeServices, &GetTrailTimeServices()),
    VELMO_WIRED(DelayedCallTimeServices, &GetDelayedCallTimeServices()),
    VELMO_WIRED(ParticleMaterialServices, &GetParticleMaterialServices()),
    VELMO_WIRED(TouchScreenServices, &GetTouchScreenServices()),
    VELMO_WIRED(SettingsServices, &GetSettingsServices()),
    VELMO_WIRED(ShaderServices, &GetShaderServices()),
    VELMO_WIRED(ShaderAssetHooks, &GetShaderAssetHooks()),
    VELMO_WIRED(ObjectScriptingHooks, &GetObjectScriptingHooks()),
    VELMO_WIRED(GameObjectUtilityScriptHooks, &GetGameObjectUtilityScriptHooks()),
    VELMO_WIRED(GfxHostServices, &GetGfxHostServices()),
    VELMO_WIRED(GfxDeviceHooks, &GetGfxDeviceHooks()),
    VELMO_WIRED(AsyncUploadTextureHooks, &GetAsyncUploadTextureHooks()),
    VELMO_WIRED(RenderTextureHooks, &GetRenderTextureHooks()),
    VELMO_WIRED(ScreenshotTextureHooks, &GetScreenshotTextureHooks()),
    VELMO_WIRED(MeshRendererDrawServices, &GetMeshRendererDrawServices()),
    VELMO_WIRED(RendererAnimationServices, &GetRendererAnimationServices()),
    VELMO_WIRED(LegacyAnimationMaterialServices, &GetLegacyAnimationMaterialServices()),
    VELMO_WIRED(SpriteRendererMaterialServices, &GetSpriteRendererMaterialServices()),
    VELMO_WIRED(RendererMaterialServices, &GetRendererMaterialServices()),
    VELMO_WIRED(RendererProbeServices, &GetRendererProbeServices()),
    VELMO_WIRED(RendererSceneServices, &GetRendererSceneServices()),
    VELMO_WIRED(RenderManagerHooks, &GetRenderManagerHooks()),
    VELMO_WIRED(CameraRenderingServices, &GetCameraRenderingServices()),
    VELMO_WIRED(CameraRenderTextureServices, &GetCameraRenderTextureServices()),
    VELMO_WIRED(CameraDisplayServices, &GetCameraDisplayServices()),
    VELMO_WIRED(CameraScriptServices, &GetCameraScriptServices()),
    VELMO_WIRED(CameraRenderingHooks, &GetCameraRenderingHooks()),
    VELMO_WIRED(RenderLoopHooks, &GetRenderLoopHooks()),
    VELMO_WIRED(SceneCullingHooks, &GetSceneCullingHooks()),
    VELMO_WIRED(CullingLightServices, &GetCullingLightServices()),
    VELMO_WIRED(ReflectionProbeServices, &GetReflectionProbeServices()),
    VELMO_WIRED(FlareServices, &GetFlareServices()),
    VELMO_WIRED(LightmapSettingsServices, &GetLightmapSettingsServices()),
    VELMO_WIRED(GraphicsSettingsServices, &GetGraphicsSettingsServices()),
    VELMO_WIRED(RenderLoopServices, &GetRenderLoopServices()),
    VELMO_WIRED(RenderSettingsServices, &GetRenderSettingsServices()),
    VELMO_WIRED(ForwardLightServices, &GetForwardLightServices()),
    VELMO_WIRED(RendererLightServices, &GetRendererLightServices()),
    VELMO_WIRED(CullingGroupScriptServices, &GetCullingGroupScriptServices()),
    VELMO_WIRED(DeferredServices, &GetDeferredServices()),
    VELMO_WIRED(DeferredShadowServices, &GetDeferredShadowServices()),
    VELMO_WIRED(DeferredProbeServices, &GetDeferredProbeServices()),
    VELMO_WIRED(MetalHostServices, &GetMetalHostServices()),
    VELMO_WIRED(StereoDisplayInterface, OrEmpty(GetStereoDisplayInterface(), kNoStereoDisplay)),
    VELMO_WIRED(GLESHost, &GetGLESHost()),
    VELMO_WIRED(PlayerPrefsStore, &GetPlayerPrefsStore()),
    VELMO_WIRED(InitializeOnLoadScriptHost,
                OrEmpty(GetInitializeOnLoadScriptHost(), kNoInitializeOnLoadScriptHost)),
    VELMO_WIRED(ScriptGUIStyleHooks, OrEmpty(GetScriptGUIStyleHooks(), kNoScriptGUIStyleHooks)),
    VELMO_WIRED(ParticleCollisionQueries, &GetParticleCollisionQueries()),
    VELMO_WIRED(ParticleRendererHooks, &GetParticleRendererHooks()),
    VELMO_WIRED(AnimationTimeServices, &GetAnimationTimeServices()),
    VELMO_WIRED(DirectorTimeSource, OrEmpty(GetDirectorTimeSource(), kNoDirectorTime)),
    VELMO_WIRED(PhysicsKitCalls, &GetPhysicsKitCalls()),
    // The shell hands its records over by pointer.
    VELMO_WIRED(ScriptPlatformServices, OrEmpty(GetScriptPlatformServices(), kNoScriptPlatformServices)),
    VELMO_WIRED(ScriptPlatformHost, OrEmpty(GetScriptPlatformHost(), kNoScriptPlatformHost)),
};
#undef VELMO_WIRED

// A replacing scene load reaches the player's keyboard, audio module,
// per-level resets and time manager through these.
void HideOnScreenKeyboardForSceneLoad()
{
    // The slot is read at each scene load, so a function put in after WireEngineServices is still
    // found. An empty one is skipped.
    if (void (*hide)() = GetPlayerServices().hideOnScreenKeyboard)
        hide();
}

void TellAudioSceneObjectsMarked()
{
    if (IAudio* audio = GetIAudio())
        audio->AfterSceneObjectsMarked();
}

void TellTimeManagerSceneLoaded()
{
    if (TimeManager* timeManager = GetTimeManagerPtr())
        timeManager->DidLoadScene();
}

// Called by the check for a missing slot. The last parameter is its user data, unused here and
// passed as null.
void LogMissingSlot(const char* record, const char* slot, void*)
{
    ErrorStringFormat("Missing service: %s.%s", record, slot);
}
} // namespace

void WireEngineServices()
{
    // These are references to the live records, so a filled slot takes effect at once. Slots that
    // already hold a function, such as a test's, are kept.
    PlayerServices& player = GetPlayerServices();
    FillEmptySlot(player.fixedBehaviourUpdate, &CallFixedBehaviourUpdate);
    FillEmptySlot(player.behaviourUpdate, &CallBehaviourUpdate);
    FillEmptySlot(player.lateBehaviourUpdate, &CallLateBehaviourUpdate);
    FillEmptySlot(player.updateManagerUpdate, &CallUpdateManagerUpdate);
    FillEmptySlot(player.runDelayedCalls, &CallDelayedCalls);
    FillEmptySlot(player.sendApplicationMessage, &SendApplicationMessage);
    FillEmptySlot(player.usesOnMouseEvents, &BuildUsesOnMouseEvents);
    FillEmptySlot(player.sendMouseEvents, &SendMouseEventsPass);
    FillEmptySlot(player.destroyObjectChecked, &DestroyObjectCheckedService);
    FillEmptySlot(player.startBatchDeleteThread, &StartBatchDeleteThread);
    FillEmptySlot(player.stopBatchDeleteThread, &StopBatchDeleteThread);
    FillEmptySlot(player.clearLoadedScenes, &ClearLoadedScenes);
    FillEmptySlot(player.loadFirstScene, &LoadFirstScene);
    FillEmptySlot(player.getFirstScenePath, &GetFirstScenePath);
    FillEmptySlot(player.updateAssetBundleStreams, &UpdateAssetBundleStreams);
    FillEmptySlot(player.renderOffscreenCameras, &RenderOffscreenCameras);
    FillEmptySlot(player.renderCameras, &RenderCameras);
    FillEmptySlot(player.waitForScreenshotStore, &WaitForScreenshotStore);
    // The record is judged by this one entry and replaced as a whole, so whoever installs hooks of
    // their own must set collectLoadedTextures to keep them.
    if (GetScreenshotTextureHooks().collectLoadedTextures == nullptr)
        SetScreenshotTextureHooks(&kScreenshotTextureHooks);
    FillEmptySlot(player.camerasDropTemporaryRenderers, &ClearCameraIntermediateRenderers);
    FillEmptySlot(player.releaseUnusedTemporaryRenderTextures, &ReleaseUnusedTemporaryRenderTextures);
    // The pool's creation and destruction are slots of their own, beside the ageing slot;
    // ReleaseUnusedTemporaryRenderTextures copes with the time when there is no pool.
    FillEmptySlot(player.createTemporaryRenderTexturePool, &CreateTempRenderTextureManager);
    FillEmptySlot(player.destroyTemporaryRenderTexturePool, &DestroyTempRenderTextureManager);
    FillEmptySlot(player.ageRendererVisibility, &AgeRendererVisibility);
    FillEmptySlot(player.dropTemporaryRenderers, &ClearSceneIntermediateRenderers);
    FillEmptySlot(player.updateSkinnedMeshes, &UpdateAllSkinnedMeshesForFrame);
    FillEmptySlot(player.shaderPendingListsUpdate, &ProcessPendingShaderFallbacks);
    FillEmptySlot(player.getVSyncCount, &GetCurrentVSyncCount);
    FillEmptySlot(player.getBuildSettingsEngineVersion, &GetBuildSettingsEngineVersion);
    FillEmptySlot(player.getDesiredColorSpace, &GetDesiredColorSpace);
    FillEmptySlot(player.inputBeginFrame, &InputManagerBeginFrame);
    FillEmptySlot(player.inputEndFrame, &InputManagerEndFrame);
    FillEmptySlot(player.getInputResetRequest, &InputManagerGetResetRequest);
    FillEmptySlot(player.resetInputState, &InputManagerResetInputState);
    FillEmptySlot(player.getQuitRequested, &InputManagerGetQuitRequested);
    FillEmptySlot(player.setQuitRequested, &InputManagerSetQuitRequested);
    FillEmptySlot(player.clearGUIInputEvents, &ClearGUIInputEvents);
    FillEmptySlot(player.shutdownInputPlatform, &ShutdownInputPlatform);
    // Takes the combined shutdown and not ShutdownScriptHost itself, or the platform objects
    // queued by the last finalisers would stay queued.
    FillEmptySlot(player.shutdownScriptRuntime, &ShutdownScriptRuntimeAndReleasePlatformObjects);
    FillEmptySlot(player.collectScriptGarbage, &CollectAllScriptGarbage);
    FillEmptySlot(player.sendHardwareStatsReport, &SendPlayerHardwareStatsReport);
    FillEmptySlot(player.releaseHardwareStatsRequest, &ReleasePlayerHardwareStatsRequest);

    FillEmptySlot(GetNetworkStateServices().readRigidBody, &ReadNetworkRigidBody);
    FillEmptySlot(GetNetworkStateServices().applyRigidBody, &ApplyNetworkRigidBody);

    SettingsServices& settings = GetSettingsServices();
    FillEmptySlot(settings.setAnisotropicFilteringMode, &SetTextureAnisoMode);
    FillEmptySlot(settings.setTextureQualityLimit, &SetTextureQualityLimit);
    FillEmptySlot(settings.hasMainThreadGraphicsDevice, &HasMainThreadGfxDevice);

    ShaderServices& shaders = GetShaderServices();
    FillEmptySlot(shaders.getTime, &GetShaderTime);
    FillEmptySlot(shaders.getDeltaTime, &GetShaderDeltaTime);
    FillEmptySlot(shaders.getSmoothDeltaTime, &GetShaderSmoothDeltaTime);
    FillEmptySlot(shaders.getActiveColorSpace, &GetActiveColorSpace);
    // Shader code, device code and lightmap settings each have a colour-space slot of their own;
    // all three get the same function, or they could disagree on the active space.
    FillEmptySlot(GetGfxDeviceHooks().getActiveColorSpace, &GetActiveColorSpace);
    FillEmptySlot(GetGfxDeviceHooks().reloadAllTextures, &ReloadAllTexturesAfterContextLoss);

    FillEmptySlot(GetSpriteRendererMaterialServices().setKeyword, &SetSpriteMaterialKeyword);
    // Set outright, without a test for a query already in place.
    SetSpriteRendererRectQuery(&QuerySpriteRendererRect);
    RendererAnimationServices& animation = GetRendererAnimationServices();
    // The slot's type selects the overload that takes an instance ID.
    FillEmptySlot(animation.materialHasProperty, &MaterialHasProperty);
    FillEmptySlot(animation.materialGetFloat, &MaterialGetFloat);
    FillEmptySlot(animation.materialGetVector, &MaterialGetVector);
    LegacyAnimationMaterialServices& legacyAnimation = GetLegacyAnimationMaterialServices();
    FillEmptySlot(legacyAnimation.setFloat, &MaterialSetFloatByID);
    FillEmptySlot(legacyAnimation.setVectorComponent, &MaterialSetVectorComponentByID);
    FillEmptySlot(legacyAnimation.setTextureScaleOffsetComponent, &MaterialSetTextureScaleOffsetComponentByID);

    CameraRenderingServices& camera = GetCameraRenderingServices();
    FillEmptySlot(camera.getRenderQueue, &MaterialRenderQueue);
    FillEmptySlot(camera.setPass, &MaterialSetPass);
    FillEmptySlot(camera.getPassCount, &MaterialPassCount);
    // Here the slot's type selects the overload that takes the material object.
    FillEmptySlot(camera.hasProperty, &MaterialHasProperty);
    FillEmptySlot(camera.setTexture, &MaterialSetTexture);
    FillEmptySlot(camera.setTextureScaleAndOffset, &MaterialSetTextureScaleAndOffset);
    FillEmptySlot(camera.createMaterialForShader, &CreateMaterialForShader);
    FillEmptySlot(camera.getInverseDeltaTime, &InverseFrameDeltaTime);
    FillEmptySlot(camera.fireOnPreRender, &FireCameraOnPreRender);
    FillEmptySlot(camera.fireOnPostRender, &FireCameraOnPostRender);
    FillEmptySlot(camera.runCanvasSteps, &RunCanvasStepsForCamera);
    FillEmptySlot(GetCameraScriptServices().fireOnPreCull, &FireCameraOnPreCull);

    // This getter's result is taken by value, so the fills below change a copy.
    // SetRenderManagerHooks at the end puts it in place; a fill added after that call would have
    // no effect.
    RenderManagerHooks renderManager = GetRenderManagerHooks();
    FillEmptySlot(renderManager.completeParticleJobs, &ParticleSystem::SyncJobs);
    FillEmptySlot(renderManager.updatePendingRenderers, &UpdatePendingRenderers);
    FillEmptySlot(renderManager.applyPendingOcclusionData, &ApplyPendingOcclusionData);
    FillEmptySlot(renderManager.applyPendingRendererRemovals, &ApplyPendingRendererRemovals);
    FillEmptySlot(renderManager.updateRendererSceneBounds, &UpdateRendererSceneBounds);
    FillEmptySlot(renderManager.updateReflectionProbes, &UpdateProbes);
    FillEmptySlot(renderManager.invokeOnRenderObject, &InvokeScriptRenderObject);
    SetRenderManagerHooks(&renderManager);

    RenderSettingsServices& renderSettings = GetRenderSettingsServices();
    // The render settings make and destroy the light systems through this pair, so both should
    // come from the same source: what CreateViewEffects sets up, DestroyViewEffects takes down.
    FillEmptySlot(renderSettings.createLightSystems, &CreateViewEffects);
    FillEmptySlot(renderSettings.destroyLightSystems, &DestroyViewEffects);
    FillEmptySlot(renderSettings.refreshHalosAndFlares, &RefreshHalosAndFlares);
    FillEmptySlot(renderSettings.setDefaultReflection, &SetDefaultReflection);
    FillEmptySlot(renderSettings.findMainDirectionalLight, &MainDirectionalLightID);
    FillEmptySlot(renderSettings.getLightLighting, &LightLighting);
    FillEmptySlot(renderSettings.isRenderingReflectionProbe, &IsRenderingReflectionProbe);
    ReflectionProbeServices& probes = GetReflectionProbeServices();
    FillEmptySlot(probes.getFrameCount, &FrameCount);
    FillEmptySlot(probes.getReflectionBounces, &ReflectionBounces);
    FlareServices& flares = GetFlareServices();
    FillEmptySlot(flares.getDeltaTime, &FrameDeltaTime);
    FillEmptySlot(flares.isGamePlaying, &GamePlaying);
    FillEmptySlot(flares.getFogAmount, &FogAmount);
    FillEmptySlot(flares.raycast, &FlareRaycast);

    GraphicsSettingsServices& graphicsSettings = GetGraphicsSettingsServices();
    FillEmptySlot(graphicsSettings.warmUpCollection, &WarmUpVariantCollection);
    FillEmptySlot(graphicsSettings.getActivePassCount, &ShaderActivePassCount);
    FillEmptySlot(graphicsSettings.createMaterial, &CreateHiddenMaterial);
    FillEmptySlot(graphicsSettings.getMaterialShader, &MaterialShader);
    FillEmptySlot(graphicsSettings.setMaterialShader, &SetMaterialShader);
    LightmapSettingsServices& lightmaps = GetLightmapSettingsServices();
    FillEmptySlot(lightmaps.asBaseRenderer, &AsBaseRenderer);
    FillEmptySlot(lightmaps.getActiveColorSpace, &GetActiveColorSpace);

    // Cameras run their command-buffer lists at the loop's hook points.
    RenderLoopServices& renderLoop = GetRenderLoopServices();
    FillEmptySlot(renderLoop.executeCameraHook, &ExecuteCameraCommandBuffers);
    FillEmptySlot(renderLoop.isLinearColorSpace, &IsActiveColorSpaceLinear);
    FillEmptySlot(GetRendererLightServices().drawnByDeferredPassAlone, &RendererDrawnByDeferredPassAlone);
    // Before any camera exists: cameras make their loop record through these.
    SetRenderLoopHooks(&GetForwardRenderLoopHooks());

    // The lower modules' own fill sets (their tests use them too): scene
    // culling with its hooks and LOD settings, the render loops' scene
    // services, mesh drawing, the shader asset's lookups, unused-asset
    // collection in the loading hooks.
    InstallSceneCulling(&FrameDeltaTime);
    InstallRenderLoopSceneServices();
    InstallMeshRendererDrawServices();
    InstallShaderAssetHooks();
    // An unused-asset collection already in the hooks is kept.
    if (GetLoadingHooks().collectUnusedAssets == nullptr)
        InstallUnusedAssetCollection();

    // Legacy animation and the director run on the time manager's clocks.
    AnimationTimeServices animationTime = GetAnimationTimeServices();
    FillEmptySlot(animationTime.currentTime, &AnimationCurrentTime);
    FillEmptySlot(animationTime.inFixedStep, &AnimationInFixedStep);
    FillEmptySlot(animationTime.frameDeltaTime, &AnimationFrameDelta);
    // Like the render manager's hooks, these were edited as a copy and count from here on.
    SetAnimationTimeServices(animationTime);
    // The source is one pointer, so it's set whole or not at all; kDirectorTime isn't mixed with
    // another source's functions.
    if (GetDirectorTimeSource() == nullptr)
        SetDirectorTimeSource(&kDirectorTime);

    InstallTimeManagerAsDelayedCallClock();
    FillEmptySlot(GetInputTimeServices().frameDeltaTime, &FrameDeltaTime);
    FillEmptySlot(GetMaterialTextureServices().resolveTexture, &ResolveMaterialTexture);
    // Trails share the shader clock function, so both read the same time in a frame.
    FillEmptySlot(GetTrailTimeServices().gameTime, &GetShaderTime);
    InstallScriptRenderModule();
    // The download cache exists before any download thread can reach it.
    InstallAssetBundleStreams();
    // A set of scene-loading services installed earlier stays; otherwise the build's own are used.
    if (GetSceneLoadingServices() == nullptr)
        SetSceneLoadingServices(&GetBuildSceneLoadingServices());
    SceneReplaceHooks& sceneReplace = GetSceneReplaceHooks();
    FillEmptySlot(sceneReplace.hideOnScreenKeyboard, &HideOnScreenKeyboardForSceneLoad);
    FillEmptySlot(sceneReplace.afterSceneObjectsMarked, &TellAudioSceneObjectsMarked);
    FillEmptySlot(sceneReplace.resetEngineForSceneLoad, &ResetEngineForSceneLoad);
    FillEmptySlot(sceneReplace.didLoadScene, &TellTimeManagerSceneLoaded);
}

namespace
{
// Takes all clocks in one call, so the delayed calls see values from the same moment. activeTime
// is the current time, which is the fixed time inside a fixed step and the frame's time outside
// it.
DelayedCallTime ReadDelayedCallTime()
{
    DelayedCallTime clocks;
    if (const TimeManager* time = GetTimeManagerPtr())
    {
        clocks.fixedTime = time->GetFixedTime();
        clocks.frameTime = time->GetDynamicTime();
        clocks.activeTime = time->GetCurTime();
        clocks.frameCount = time->GetFrameCount();
    }
    return clocks;
}
} // namespace

// Overwrites whatever clock was set, unlike the slots filled around its call in
// WireEngineServices.
void InstallTimeManagerAsDelayedCallClock()
{
    GetDelayedCallTimeServices().clocks = &ReadDelayedCallTime;
}

// Must run after the device is made; without one it changes nothing, and it can be called again
// later. Unlike the engine's slots, these are assigned outright and replace what was there.
void WireGraphicsDeviceServices()
{
    if (!HasMainThreadGfxDevice())
        return;
    PlayerServices& services = GetPlayerServices();
    // UnwireGraphicsDeviceServices looks at this slot to see whether the device set is still the
    // one assigned here.
    services.isDeviceValid = &IsDeviceValid;
    services.recoverDevice = &RecoverDevice;
    services.devicePresentsImmediately = &PresentsImmediately;
    services.resetDeviceFrameStats = &ResetDeviceFrameStats;
    services.isDeviceInsideFrame = &IsDeviceInsideFrame;
    services.beginDeviceFrame = &BeginDeviceFrame;
    services.endDeviceFrame = &EndDeviceFrame;
    services.presentDeviceFrame = &PresentDeviceFrame;
    services.clearProjectionFlip = &ClearProjectionFlip;
    services.deviceEndOfRender = &DeviceEndOfRender;
    services.makeBackBufferCurrent = &MakeBackBufferCurrent;
    services.setDeviceDisplay = &SetDeviceDisplay;
    services.setStereoEye = &SetStereoEye;
    services.getSRGBWrite = &GetSRGBWrite;
    services.setSRGBWrite = &SetSRGBWrite;
    services.beginDynamicGeometryFrame = &BeginDynamicGeometryFrame;
    services.setDeviceCleanupCode = &SetDeviceCleanupCode;

    LoadingHooks& loading = GetLoadingHooks();
    // Serves as the mark for this entry and the next when they are unwired.
    loading.asyncUploadTimeSlice = &UploadAsyncResourcesForQuality;
    loading.isUploadComplete = &IsTextureUploadComplete;
    // Streamed texture pixels go through the device's upload ring (which
    // fills the asynchronous-upload texture hooks).
    InstallRingTextureUploader(&UploadBufferSizeMB);
    // Asks the ring uploader for pending work, so it follows the uploader's installation.
    loading.getPendingTextureUpload = &GetPendingRingTextureUpload;

}

// Undoes WireGraphicsDeviceServices, and may run without it: the slots are cleared only while
// their marks still hold the functions from here, so another owner's stay.
void UnwireGraphicsDeviceServices()
{
    PlayerServices& services = GetPlayerServices();
    // One slot stands for the whole group. The slots cleared are those the table marks
    // kSlotDevice, so a device slot added to the wiring needs that mark, or it would keep pointing
    // at a function that uses a device no longer there.
    if (services.isDeviceValid == &IsDeviceValid)
        ClearServiceSlots(kPlayerServicesSlots, &services, kSlotDevice);
    LoadingHooks& loading = GetLoadingHooks();
    // The two upload entries are set and cleared as a pair.
    if (loading.asyncUploadTimeSlice == &UploadAsyncResourcesForQuality)
    {
        loading.asyncUploadTimeSlice = nullptr;
        loading.isUploadComplete = nullptr;
    }
    // Tested by itself, since the ring uploader's entry can be replaced separately from the other
    // two.
    if (loading.getPendingTextureUpload == &GetPendingRingTextureUpload)
        loading.getPendingTextureUpload = nullptr;
    // Last, after the hook that asks the uploader for its pending uploads is gone.
    UninstallRingTextureUploader();
}

// Goes through the records and logs each slot that is empty though the kinds in needs require it.
// The result is the total over all rows: 1 missing in one record and 2 in another give 3 and three
// log lines, and 0 means no such slot was found empty. Nothing is filled or changed.
int CheckServiceSlots(unsigned needs)
{
    int missing = 0;
    for (const WiredRecord& wired : kWiredRecords)
        missing += ForEachMissingServiceSlot(*wired.slots, wired.record(), needs, &LogMissingSlot, nullptr);
    return missing;
}
