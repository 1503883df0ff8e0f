/*
 * Builds and tears down the global engine state that a camera test runs in. SetUp registers class
 * callbacks, initialises the classes and messages, then installs the scene services, screen
 * manager and graphics device that cameras draw on. The helpers make objects inside that model and
 * hand out plain pointers; TearDown finds what is left through the instance ID map and deletes it.
 * That happens before the managers and the class registry go, because objects need both while they
 * are being destroyed.
 */
#include "Runtime/Camera/Tests/CameraTestFixture.h"

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The size is a starting value and not a lock: SetScreenSize changes it later through the same
// SetSize.
class FixedScreenManager : public ScreenManager
{
public:
    FixedScreenManager() { SetSize(800, 600); }
};

ScreenManager* MakeFixedScreenManager()
{
    return new FixedScreenManager;
}

typedef StandIn<kClassRenderTexture, NamedObject> RenderTextureStandIn;
}

void CameraTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterBehavioursClassCallbacks();
    RegisterCameraClassCallbacks();
    RegisterMoreClassCallbacks();
    // The registry may still exist from an earlier test in the process, so it is created just when
    // missing.
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    InitializeAllClasses();
    if (UsesRenderTextureStandIn())
    {
        RegisterClass(kClassRenderTexture, kClassNamedObject, "RenderTexture", int32_t(sizeof(RenderTextureStandIn)),
                      &ProduceObjectOfClass<RenderTextureStandIn>, false);
        InitializeAllClasses();
    }
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    m_SceneServices.active = &m_Scene;
    SetTransformSceneServices(&m_SceneServices);

    SetScreenManagerFactory(&MakeFixedScreenManager);
    CreateScreenManager();
    m_Device = std::make_unique<ScopedFakeGfxDevice>();
}

void CameraTest::TearDown()
{
    // Pointers are gathered first, since deleting inside ForEach would change the map while it is
    // being walked.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    CleanupRenderManager();
    // Hooks and services are globals that outlive the fixture, so a test's lambdas must be cleared
    // for the next one.
    SetCameraRenderingHooks(nullptr);
    SetRenderManagerHooks(nullptr);
    GetCameraRenderTextureServices() = CameraRenderTextureServices{};
    GetCameraDisplayServices() = CameraDisplayServices{};
    m_Device.reset();
    DestroyScreenManager();
    SetScreenManagerFactory(nullptr);
    SetTransformSceneServices(nullptr);
    DestroyMessageRegistry();
    CleanupAllClasses();
    CleanupObjectModelStatics();
    CleanupFieldRenames();
}

Camera* CameraTest::MakeCamera(const char* name, float depth, bool enabled)
{
    GameObject* gameObject = CreateGameObject(name, nullptr);
    // Kept inactive until the defaults, depth and enabled flag are set, so activation sees the
    // final values.
    gameObject->SetActive(false);
    AddComponentsByName(gameObject, "Transform", "Camera", nullptr);
    Camera* camera = static_cast<Camera*>(gameObject->FindComponentExactClassID(kClassCamera));
    camera->ResetToDefaults();
    camera->SetDepth(depth);
    camera->SetEnabled(enabled);
    gameObject->SetActive(true);
    return camera;
}

Object* CameraTest::MakeRenderTexture(bool persistent)
{
    Object* texture = ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault);
    if (persistent)
        texture->SetIsPersistent(true);
    return texture;
}

void CameraTest::SetScreenSize(int width, int height)
{
    GetScreenManager().SetSize(width, height);
}

void CameraTest::EnableRenderTextures()
{
    // The capabilities are filled in before the temporary pool is created.
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = 4096;
    caps.npotRenderTextureLevel = 2;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.hasRenderToCubemap = true;
    CreateTempRenderTextureManager();
}
