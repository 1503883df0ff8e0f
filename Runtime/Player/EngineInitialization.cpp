/*
 * Starts the engine, resets it between scenes and takes it down, in an order the parts depend on.
 * InitializeEngineNoGraphics wires the services, registers and initialises the classes, runs the
 * global callbacks and fills the player loop's hooks; InitializeEngineGraphics then adds the job
 * queue and what needs a device. CleanupEngine destroys the objects first and only then the
 * classes and services they lean on. Optional modules have to be added before start-up, because
 * class registration and the global callbacks walk their list at different moments.
 */
#include "Runtime/Player/EngineInitialization.h"

#include <cstring>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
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
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Networking/NetworkView.h"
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
#include "Runtime/ProceduralMaterials/ProceduralMaterialsModule.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/RenderLoopSceneServices.h"
#include "Runtime/Meshes/SpeedTreeWind.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Scene/LoadSceneOperation.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Animator/AnimationModule.h"
#include "Runtime/Animation/AnimationInterface.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Player/PlayerAccessors.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/Settings/TimeManager.h"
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
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/UIModule.h"
#include "Runtime/Utilities/Hash128.h"

#ifndef VELMO_BUILD_REVISION
// A build that defines this must give a quoted string, because GetEngineVersionText joins it with
// its neighbours as adjacent literals.
#define VELMO_BUILD_REVISION "000000000000"
#endif

namespace
{
// Makes a repeated graphics start return at once and lets CleanupEngineGraphics do nothing when
// graphics never started.
bool s_GraphicsInitialized = false;
// A service slot may be empty, in which case the step is skipped without a word. The shutdown
// steps use it as well.
void CallInitializationService(void (*service)())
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
    // Ids are gathered instead of pointers: destroying a parent takes its children along, and a
    // stale id merely fails its lookup where a stale pointer would dangle.
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameObject, ids, false);
    for (InstanceID id : ids)
    {
        // An earlier destruction may have taken this one with it.
        Object* object = FindObjectInMap(id);
        // Persistent objects stay for DeleteObjectsUnlocked, which DestroyAllObjects runs
        // afterwards.
        if (object == nullptr || object->IsPersistent() || (skipDontSave && HasDontSaveFlag(*object)))
            continue;
        if (GetPlayerServices().destroyObjectChecked != nullptr)
            GetPlayerServices().destroyObjectChecked(object);
        else
            DestroySingleObject(object);
    }
}

// Builtin textures need the device; render settings would make them, but
// until they exist graphics start-up does. Their default table feeds the
// shader code's.
static void InitializeBuiltinTexturesAndDefaults()
{
    // Without a device the tables stay as they are and start-up goes on.
    if (!HasMainThreadGfxDevice())
        return;
    InitializeBuiltinTextures();
    // Copied only now, after the textures have been made, since the table holds their ids.
    for (int dimension = 0; dimension < 6; ++dimension)
        SetDefaultTextureForDimension(dimension, GetDefaultTextureIDForDimension(dimension));
}


// The values go from sparing most to sparing nothing, and DestroyAllObjects uses them in that
// order, so each pass takes what the one before left.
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
        // Looked up afresh on each turn, because deleting one object may have removed others in
        // the list.
        Object* object = FindObjectInMap(id);
        if (object == nullptr)
            continue;
        // Managers are recognised by their class, so the first two filters also spare a manager
        // that sits in no context slot.
        if (filter != kDeleteAll && IsDerivedFrom(object->GetClassID(), kClassGameManager))
            continue;
        if (filter == kDeleteNonManagersKeepDontSave && HasDontSaveFlag(*object))
            continue;
        DeleteObjectUnlocked(object);
    }
}
}

namespace
{
// The physics reads the frame's times from its own record.
void UpdatePhysicsFrameTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    // With no time manager the record keeps its last values.
    if (time == nullptr)
        return;
    // The record is a copy, not a view of the time manager, so the physics hooks refresh it before
    // they call into the physics.
    PhysicsFrameTime& frame = GetPhysicsFrameTime();
    frame.currentTime = time->GetCurTime();
    frame.fixedTime = time->GetFixedTime();
    frame.fixedDeltaTime = time->GetFixedDeltaTime();
    frame.inverseDeltaTime = time->GetInvDeltaTime();
    frame.deltaTime = time->GetDeltaTime();
}

void PhysicsFetchPoses()
{
    UpdatePhysicsFrameTime();
    FetchPhysicsPoses();
}

// The physics fixed step runs with the time manager's fixed step.
void PhysicsFixedStep()
{
    const TimeManager* time = GetTimeManagerPtr();
    UpdatePhysicsFrameTime();
    // The step length comes from the time manager; without one there is no step at all.
    if (time != nullptr)
        StepPhysics(time->GetFixedDeltaTime());
}

void PhysicsInterpolate()
{
    UpdatePhysicsFrameTime();
    InterpolatePhysicsPoses();
}

void PhysicsClothUpdate()
{
    UpdatePhysicsFrameTime();
    UpdatePhysicsCloth();
}
} // namespace

namespace
{
// Two callbacks because they run at different times: registerClasses from
// RegisterAllClassCallbacks, registerModule from RegisterAllModules. Either may be null.
struct OptionalModule
{
    ModuleRegistrationFunction registerClasses;
    ModuleRegistrationFunction registerModule;
};
std::vector<OptionalModule>& OptionalModules()
{
    // Built on first use, so a module can add itself from a static initialiser in another source
    // file, whatever order those run in.
    static std::vector<OptionalModule> modules;
    return modules;
}
}

// Only registers; InitializeAllClasses does the set-up afterwards, so a class missing here is
// missing there too.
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
    RegisterTimeManagerClassCallbacks();
    RegisterScriptHostClassCallbacks();
    RegisterMeshesClassCallbacks();
    RegisterAnimationClassCallbacks();
    RegisterRendererClassCallbacks();
    RegisterMeshComponentClassCallbacks();
    RegisterSpriteRendererClassCallbacks();
    RegisterTrailRendererClassCallbacks();
    RegisterTexturesClassCallbacks();
    RegisterProceduralMaterialsClassCallbacks();
    RegisterCameraClassCallbacks();
    RegisterGUILayerClass();
    RegisterAssetBundlesClassCallbacks();
    RegisterShaderAssetClassCallbacks();
    RegisterMaterialsClassCallbacks();
    RegisterUIClassCallbacks();
    RegisterParticleSystemClassCallbacks();
    RegisterParticleSystemRendererClassCallbacks();
    RegisterPhysicsClassCallbacks();
    RegisterDirectorClassCallbacks();
    RegisterNetworkingClassCallbacks();
    // Optional modules come last, so their classes can build on the ones registered above.
    for (const OptionalModule& module : OptionalModules())
        if (module.registerClasses != nullptr)
            module.registerClasses();
}

// The tree wind's frame step, with the time manager's current time.
static void UpdateSpeedTreeWindForFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    // No wind manager means nothing to do; no time manager means the wind is updated with time 0.
    if (SpeedTreeWindManager* wind = GetSpeedTreeWindManager())
        wind->Update(time != nullptr ? time->GetCurTime() : 0.0);
}

static void InstallWindUpdate()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    // A hook that is already set is kept. The canvas, director and physics installers overwrite
    // theirs instead.
    if (hooks.windUpdate == nullptr)
        hooks.windUpdate = &UpdateSpeedTreeWindForFrame;
}

// The canvases' six steps in the frame.
static void InstallCanvasHooks()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.canvasWorldSpace = &UI::QueueWorldSpaceCanvases;
    hooks.canvasCameraSpace = &UI::QueueCameraSpaceCanvases;
    hooks.canvasRenderOverlays = &UI::RenderOverlayCanvases;
    hooks.canvasFitToScreens = &UI::FitCanvasesToScreens;
    hooks.canvasPlaceCameraSpace = &UI::PlaceCameraSpaceCanvases;
    hooks.canvasWillRender = &UI::WillRenderCanvases;
}

static void InstallLegacyAnimation()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    if (hooks.legacyAnimationUpdate == nullptr)
        hooks.legacyAnimationUpdate = &UpdateAnimationComponents;
}

// The physics' five frame steps; each does nothing while no physics runs.
static void InstallPhysicsHooks()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.physicsFetchPoses = &PhysicsFetchPoses;
    hooks.physicsFixedStep = &PhysicsFixedStep;
    hooks.physicsInterpolate = &PhysicsInterpolate;
    // Goes straight to the physics module, without the refresh of the frame times that the other
    // four hooks do first.
    hooks.timeScaleZero = &PhysicsTimeScaleZero;
    hooks.physicsClothUpdate = &PhysicsClothUpdate;
}

static void InstallDirectorHooks()
{
    // By their slots, stages 0 and 1 belong to the fixed step, which may run several times in a
    // frame or not at all, while 2 to 6 follow the rest of the frame up to rendering. Swapping two
    // entries would evaluate directors at the wrong point.
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.directorBeginFrame = &DirectorTimeHook;
    hooks.directorFixedStep = &DirectorFixedTimeHook;
    hooks.directorAfterFixedBehaviour = &DirectorStage0;
    hooks.directorAfterFixedPhysics = &DirectorStage1;
    hooks.directorAfterUpdate = &DirectorStage2;
    hooks.directorBeforeAnimation = &DirectorStage3;
    hooks.directorAfterAnimation = &DirectorStage4;
    hooks.directorAfterLateUpdate = &DirectorStage5;
    hooks.directorBeforeRender = &DirectorStage6;
}

// Must be called on the thread that is to be the main thread. Start-up here needs no device; what
// does waits for InitializeEngineGraphics.
bool InitializeEngineNoGraphics()
{
    SetCurrentThreadAsMainThread();
    // Comes before the first use of a service slot: CallInitializationService skips empty slots
    // silently, so wiring later would lose those steps.
    WireEngineServices();
    StartViewEffects();
    CallInitializationService(GetPlayerServices().startBatchDeleteThread);

    // The classes register their animation bindings as they initialise.
    InstallAnimationModule();
    // Classes are registered, then initialised, and get their second round in
    // PostInitializeAllClasses once the global callbacks have run.
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    CreateAsyncReadManager();
    InitializeMessageRegistry();
    InitializeManagerContextClassIDs();
    CallInitializationService(GetPlayerServices().createTemporaryRenderTexturePool);
    // The first call also prepares the callbacks, which registers the modules, so an optional
    // module has to be in the list by now to take part.
    RunGlobalInitializeCallbacks();
    CallInitializationService(GetPlayerServices().createScreenManager);
    PostInitializeAllClasses();
    InitializeSpeedTreeWind();
    InstallWindUpdate();
    InstallCanvasHooks();
    InstallLegacyAnimation();
    InstallDirectorHooks();
    InstallPhysicsHooks();
    // The archive module's static initialiser may not be linked in.
    RegisterPlayerDataArchiveFactory();
    // The classes' own set-up fills slots too: check after it.
    CheckServiceSlots(kSlotEngine);
    // No step above hands back a failure, so the result is true whenever this point is reached.
    return true;
}

const char* GetEngineVersionText()
{
    return "5.3.4v1 (" VELMO_BUILD_REVISION ")";
}

bool InitializeEngineGraphics()
{
    if (s_GraphicsInitialized)
        return true;
    PrintfConsole("Initialize engine version: %s\n", GetEngineVersionText());

    // Created ahead of the graphics set-up of the classes. CleanupEngine takes it down, not
    // CleanupEngineGraphics.
    CreateJobQueue("Velmo Job System", "Worker Thread");
    InitializeAllClassesGraphics();
    BuildMessageHandlerTables();
    // Builtin resources come before the textures and shaders here, and CleanupEngineGraphics
    // unloads them after it has released the shaders.
    InitializeBuiltinResources();
    InitializeBuiltinTexturesAndDefaults();
    InitGlobalMaximumShaderLOD();
    // The error shader is what failing shaders draw with; the clear shader's
    // passes clear parts of targets.
    LoadBuiltinShadersForGraphics();
    SetBuiltinTimeAndColorSpaceParams(-1.0f);
    // Shader variants the project asks for are made ready before the first scene.
    if (GraphicsSettings* graphicsSettings = GetGraphicsSettingsPtr())
        graphicsSettings->PreloadShaders();

    // Set before the event, so a listener that asks IsEngineGraphicsInitialized gets true and one
    // that calls InitializeEngineGraphics again returns at once.
    s_GraphicsInitialized = true;
    GetGlobalEventCallbacks().engineGraphicsInitialized.Invoke();
    return true;
}

bool IsEngineGraphicsInitialized()
{
    return s_GraphicsInitialized;
}

// CleanupEngine calls this even when graphics never started; the flag turns that into a no-op.
void CleanupEngineGraphics()
{
    if (!s_GraphicsInitialized)
        return;
    ReleaseBuiltinShadersForGraphics();
    ReleaseSkyboxBuffers();
    GetBuiltinResourceManager().UnloadAll();
    // Cleared so that a later InitializeEngineGraphics does its work again.
    s_GraphicsInitialized = false;
}

Object* GetErrorShaderObject()
{
    return GetErrorShader();
}

// Undoes both start-up functions and copes with a start that never reached graphics: the graphics
// part checks its own flag, and the two queues are stopped only if they exist.
void CleanupEngine(int deviceCode)
{
    PlayerServices& services = GetPlayerServices();
    if (services.isDeviceValid != nullptr && services.setDeviceCleanupCode != nullptr)
        services.setDeviceCleanupCode(deviceCode);

    // Bundles give back their archives and files before their objects go.
    UninstallAssetBundleStreams();
    UnloadAllAssetBundles();
    // Objects go while their classes are still set up; deleting them reads class ids and the class
    // hierarchy, which CleanupAllClasses would pull from under them.
    DestroyAllObjects();
    // The records only name objects that are gone now.
    if (RuntimeSceneManager* sceneManager = GetRuntimeSceneManagerPtr())
        sceneManager->ReleaseAllScenes();
    CleanupAllClasses();
    UninstallAnimationModule();
    CleanupSpeedTreeWind();
    // Classes register their field renames at every start-up.
    CleanupFieldRenames();
    // Comes after the objects are gone, so cleanup callbacks must not count on finding live ones.
    RunGlobalCleanupCallbacks();
    // The pool goes away next; grab textures still held are not returned to it.
    ForgetGrabTextures();
    ForgetBlitMaterial();
    CallInitializationService(services.destroyTemporaryRenderTexturePool);
    CleanupEngineGraphics();
    // Stopped only after all the object destruction above, so the thread is there for as long as
    // objects are being deleted.
    CallInitializationService(services.stopBatchDeleteThread);

    // The queue exists once a frame ran; stopping it is harmless twice.
    if (WasBackgroundJobQueueStarted())
        GetBackgroundJobQueue().Shutdown();
    // Only InitializeEngineGraphics creates this queue, so it may not exist here.
    if (GetJobQueue() != nullptr)
        DestroyJobQueue();
    DestroyMessageRegistry();

    CallInitializationService(services.destroyScreenManager);
    // Only the build's own scene loading services are taken out; if something else was installed
    // in their place, it stays.
    if (GetSceneLoadingServices() == &GetBuildSceneLoadingServices())
        SetSceneLoadingServices(nullptr);
}

// Empties the object map in stages: scene objects, other objects, managers, then whatever is left.
// Later stages may still be needed by the destruction of earlier ones, so managers outlive the
// things they manage.
void DestroyAllObjects()
{
    // Sent before anything is destroyed, so listeners still find their objects.
    GetGlobalEventCallbacks().engineShutdown.Invoke();

    // Scene objects go first, through the path that tells their scripts.
    DestroySceneGameObjects(true);
    // The second pass takes the game objects with the don't-save flag, which the first one spared.
    DestroySceneGameObjects(false);

    // The persistence lock comes before the object-map lock everywhere:
    // forgetting managers below takes it while the map is locked.
    PersistentManager* persistentManager = GetPersistentManagerPtr();
    if (persistentManager != nullptr)
        persistentManager->Lock();
    // Held until the end of the function; the Unlocked deletions below rely on it.
    LockObjectMap();
    if (TextRendering::ITextRendering* text = GetTextRenderingModule())
        text->ClearGeneratorCache();

    DeleteObjectsUnlocked(kDeleteNonManagersKeepDontSave);
    DeleteObjectsUnlocked(kDeleteNonManagers);

    // Managers last, highest slot first; slot 0 goes with the rest.
    for (int slot = kManagerContextSlotCount - 1; slot >= 1; --slot)
    {
        // Slots may be empty, and an earlier deletion may have emptied one.
        Object* manager = GetManagerFromContext(slot);
        if (manager == nullptr)
            continue;
        // Done before the deletion, because the id is read from the manager itself.
        if (persistentManager != nullptr)
            persistentManager->ForgetObject(manager->GetInstanceID(), PersistentManager::kForgetOnly);
        DeleteObjectUnlocked(manager);
        // Clears the slot so a lookup made while the next manager is deleted can't return freed
        // memory.
        SetManagerInContext(slot, nullptr);
    }
    // With no filter left, this also takes managers that sit in no slot.
    DeleteObjectsUnlocked(kDeleteAll);

    CallInitializationService(GetPlayerServices().resetMaterialShaderCaches);
    CallInitializationService(GetPlayerServices().waitForScreenshotStore);
    // Released in the reverse of the order in which they were taken: map first, persistence
    // second.
    UnlockObjectMap();
    if (persistentManager != nullptr)
        persistentManager->Unlock();
}

// A lighter reset than CleanupEngine: classes, services and objects stay, and only state that
// belongs to the old scene is dropped.
void ResetEngineForSceneLoad()
{
    PlayerServices& services = GetPlayerServices();
    // Sent first, so listeners can let go of render textures and script objects before the two
    // steps below collect what is unused.
    GetGlobalEventCallbacks().beforeSingleSceneLoad.Invoke();
    if (services.releaseUnusedTemporaryRenderTextures != nullptr)
        services.releaseUnusedTemporaryRenderTextures(0);
    CallInitializationService(services.collectScriptGarbage);
    if (IAnimation* animation = GetIAnimation())
        animation->ResetForSceneLoad();
    // Runs the physics manager's after-load step again without loading it; the slot is empty when
    // there is no physics manager.
    if (Object* physicsManager = GetManagerFromContext(kPhysicsManagerSlot))
        physicsManager->InitializeAfterLoad(kAwakeDefault);
    if (services.runDelayedCalls != nullptr)
        services.runDelayedCalls(16);
}

namespace
{
typedef void (*ModuleRegistrationFunction)();
// The optional modules of this build, in their fixed order, then the end mark.
const ModuleRegistrationFunction kModuleRegistrations[] = {&RegisterParticlesModule, &RegisterRealtimeGIModule, &RegisterSubstanceModule, nullptr};
}

// Call it before start-up. The function pair is the identity: adding the same pair twice keeps one
// entry, while a pair that differs in one function is a new module.
void AddOptionalModule(ModuleRegistrationFunction registerClasses, ModuleRegistrationFunction registerModule)
{
    for (const OptionalModule& module : OptionalModules())
        if (module.registerClasses == registerClasses && module.registerModule == registerModule)
            return;
    OptionalModules().push_back({registerClasses, registerModule});
}

void RegisterAllModules()
{
    // The loop also reaches the null end mark, so the check is needed even though the other
    // entries are set.
    for (ModuleRegistrationFunction registration : kModuleRegistrations)
        if (registration != nullptr)
            registration();
    // These follow the fixed modules, in the order they were added.
    for (const OptionalModule& module : OptionalModules())
        if (module.registerModule != nullptr)
            module.registerModule();
}

// Runs its steps a single time for a set of callbacks, whichever of initialise and clean-up comes
// first.
void GlobalCallbacks::PrepareOnce()
{
    if (prepared)
        return;
    // Modules are registered before runOnce is invoked, so callbacks they add to it are in the
    // list by then.
    RegisterAllModules();
    RunStaticInitializers();
    runOnce.Invoke(*this);
    // Turns true only when the three steps are done, so nothing they run may call PrepareOnce on
    // the same callbacks.
    prepared = true;
}

void InvokeInitializeCallbacks(GlobalCallbacks& callbacks)
{
    callbacks.PrepareOnce();
    callbacks.initialize.Invoke();
}

void InvokeCleanupCallbacks(GlobalCallbacks& callbacks)
{
    // Clean-up prepares too, so the modules' callbacks are registered even when no initialise call
    // came before.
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
