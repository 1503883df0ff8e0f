// Runs the script-side tests of input, the keyboard, notifications, ads, the
// device, web requests and the UI library inside the embedded runtime, over
// the shell's platform services, a touch script, a loopback web server and a
// frame step on a clock the test sets:
//   PlatformScriptTestHost <assembly folder> <test assembly file>
// The test assembly's VelmoEngineTests.TestRunner.Run prints one line per
// test and ends with "N passed, N failed". Exits 0 when nothing failed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Classes/DeviceInfo.h"
#include "Classes/GameCenter.h"
#include "Classes/Notifications.h"
#include "Classes/PlatformScriptBridge.h"
#include "Classes/ScriptMessageDelivery.h"
#include "Classes/ScriptPlatformBridge.h"
#include "Classes/ScriptPlatformHost.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/Tests/QuietShellEngine.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/GameKit/GameKit.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics2D/Physics2DTypes.h"
#include "Runtime/Player/CameraRaycastBindings.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/RenderLoops/GUILayer.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextBindings.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/DefaultUIMaterial.h"

// The collector's count of bytes allocated since start.
extern "C" size_t GC_get_total_bytes(void);

namespace
{
InputManager* g_Input = nullptr;
LoopbackHttpServer g_Server;
std::atomic<bool> g_ReleaseHeld{false};
TouchScript g_TouchScript;
int g_TouchFrame = 0;

void Register(const char* method, const void* function)
{
    scripting::RegisterInternalCall((std::string("VelmoEngineTests.PlatformNative::") + method).c_str(), function);
}

void RegisterAs(const char* testClass, const char* method, const void* function)
{
    scripting::RegisterInternalCall((std::string("VelmoEngineTests.") + testClass + "::" + method).c_str(), function);
}

void RegisterHostNative(const char* method, const void* function)
{
    scripting::RegisterInternalCall((std::string("VelmoEngineTests.HostNative::") + method).c_str(), function);
}

// --- Input

void SetKey(int32_t key, ScriptingBool pressed)
{
    g_Input->SetKeyState(key, pressed != 0);
}

void EndInputFrame()
{
    g_Input->InputEndFrame();
}

// Replaces the axes with one key axis per raw value, all of that name.
void SetAxes(ScriptingObject* name, float first, float second)
{
    const core_string text = scripting::ManagedStringToString(name);
    InputManager::Axes& axes = g_Input->GetAxes();
    axes.clear();
    for (float raw : {first, second})
    {
        InputAxis axis;
        axis.SetName(text.c_str());
        axis.rawValue = raw;
        axes.push_back(axis);
    }
}

// A key or command event (type 4 key down, 13 validate, 14 execute) queued
// for the scripts that take input events, as the shell queues them.
void QueueGUIEvent(int32_t type, int32_t keyCode, uint16_t character, int32_t modifiers, ScriptingObject* command)
{
    InputEvent event;
    event.type = type;
    event.keyCode = static_cast<uint16_t>(keyCode);
    event.character = character;
    event.modifiers = modifiers;
    event.commandName = scripting::ManagedStringToString(command).c_str();
    GetGUIEventQueue().Push(event);
}

// The keyboard's Cancel button.
void CancelKeyboard()
{
    KeyboardDelegate::Instance().TextInputCancel();
}

void SetComposition(ScriptingObject* text)
{
    g_Input->SetCompositionString(scripting::ManagedStringToString(text).c_str());
}

int32_t GetIMECompositionMode()
{
    return g_Input->GetIMECompositionMode();
}

void GetCompositionCursorPos(Vector2f* position)
{
    *position = g_Input->GetCompositionCursorPos();
}

ScriptingBool LoadTouchScript(ScriptingObject* text)
{
    std::string error;
    g_TouchFrame = 0;
    g_TouchScript = TouchScript();
    const bool loaded = g_TouchScript.Parse(scripting::ManagedStringToString(text).c_str(), "test", error);
    if (!loaded)
        std::printf("touch script: %s\n", error.c_str());
    return loaded;
}

// The previous frame's input ends, the touch-script entries due at `now`
// (seconds) reach the game view and the touch table publishes.
void AdvanceInput(double now)
{
    g_Input->InputEndFrame();
    g_TouchScript.DeliverDue(UIApplication::SharedApplication(), now);
    TouchTableAdvance();
}

// One frame of the touch clock (60 frames a second).
void TouchFrame()
{
    AdvanceInput(g_TouchFrame / 60.0);
    ++g_TouchFrame;
}

// --- Frame step

TimeManager* g_Time = nullptr;
DelayedCallManager* g_DelayedCalls = nullptr;
int g_FramesPerSecond = 60;
int g_ClockFrame = 0;

double ClockNow()
{
    return double(g_ClockFrame) / double(g_FramesPerSecond);
}

// The test's clock: every frame step lasts 1 / framesPerSecond seconds of
// unscaled time and timeScale times that of game time. The clock restarts,
// and deltaTime already reads one step.
void SetFrameClock(int32_t framesPerSecond, float timeScale)
{
    g_FramesPerSecond = framesPerSecond > 0 ? framesPerSecond : 60;
    g_ClockFrame = 0;
    g_Time->ResetTime(false, 0.0);
    g_Time->SetCaptureFramerate(g_FramesPerSecond);
    g_Time->SetTimeScale(timeScale);
    ++g_ClockFrame;
    g_Time->Update(ClockNow());
}

// One engine frame as the player runs it, less physics, animation and
// rendering: time, input and touches, first starts, updates, coroutines,
// late updates, the canvases' will-render event, then the end-of-frame
// coroutines.
void FrameStep()
{
    ++g_ClockFrame;
    g_Time->Update(ClockNow());
    AdvanceInput(ClockNow());
    CallDelayedCalls(4);
    CallBehaviourUpdate();
    CallDelayedCalls(2);
    CallLateBehaviourUpdate();
    CallDelayedCalls(2);
    UI::WillRenderCanvases();
    CallDelayedCalls(kDelayedCallEndOfFrame);
}

// An empty overlay canvas whose batches a test marks for rebuilding, to see
// where in the frame step the canvases are batched.
GameObject* g_ProbeCanvasObject = nullptr;

UI::Canvas* ProbeCanvas()
{
    if (g_ProbeCanvasObject == nullptr)
        g_ProbeCanvasObject = CreateGameObject("Probe Canvas", "RectTransform", "Canvas", nullptr);
    return static_cast<UI::Canvas*>(g_ProbeCanvasObject->FindComponentExactClassID(kClassCanvas));
}

void MarkProbeCanvasForBatching()
{
    ProbeCanvas()->SetCanvasFlags(UI::kCanvasBatchesDirty);
}

ScriptingBool ProbeCanvasBatchingPending()
{
    return ProbeCanvas()->HasCanvasFlags(UI::kCanvasBatchesDirty);
}

// Canvas and group settings the script API only reads, stored as a load
// stores them: the render mode (0 overlay, 1 camera, 2 world) with its
// camera, and a group's raycast flags.
void SetCanvasRenderMode(ScriptingObject* canvasObject, int32_t mode, ScriptingObject* cameraObject)
{
    auto* canvas = ObjectCast<UI::Canvas>(GetCachedPtrFromScriptingObject(canvasObject));
    if (canvas == nullptr)
        return;
    canvas->SetStoredRenderMode(mode);
    canvas->SetCameraField(ObjectCast<Camera>(GetCachedPtrFromScriptingObject(cameraObject)));
}

// The pixel-perfect flag, stored as a load stores it.
void SetCanvasPixelPerfect(ScriptingObject* canvasObject, ScriptingBool pixelPerfect)
{
    if (auto* canvas = ObjectCast<UI::Canvas>(GetCachedPtrFromScriptingObject(canvasObject)))
        canvas->SetPixelPerfectField(IsScriptingTrue(pixelPerfect));
}

void SetCanvasGroupFlags(ScriptingObject* groupObject, ScriptingBool blocksRaycasts, ScriptingBool ignoreParentGroups)
{
    auto* group = ObjectCast<UI::CanvasGroup>(GetCachedPtrFromScriptingObject(groupObject));
    if (group == nullptr)
        return;
    group->SetBlocksRaycastsField(IsScriptingTrue(blocksRaycasts));
    group->SetIgnoreParentGroupsField(IsScriptingTrue(ignoreParentGroups));
}

void SetCanvasGroupInteractable(ScriptingObject* groupObject, ScriptingBool interactable)
{
    if (auto* group = ObjectCast<UI::CanvasGroup>(GetCachedPtrFromScriptingObject(groupObject)))
        group->SetInteractableField(IsScriptingTrue(interactable));
}

// The fonts, glyph textures, shaders, materials and sprites the tests made,
// deleted when the tests end.
std::vector<InstanceID> g_TestObjects;

void DeleteTestObjects()
{
    for (InstanceID id : g_TestObjects)
    {
        if (Object* object = FindObjectInMap(id))
            DeleteObject(object);
    }
    g_TestObjects.clear();
}

// A font for the text generator tests: dynamic (the test font file, size 16,
// a glyph texture) or a plain one without glyphs. Kept until the tests end.
ScriptingObject* MakeTestFont(ScriptingBool dynamic)
{
    using TextRenderingPrivate::Font;
    Font* font = static_cast<Font*>(ProduceObject(kClassFont, 0, kMemBaseObject, kCreateObjectDefault));
    if (font == nullptr)
        return nullptr;
    g_TestObjects.push_back(font->GetInstanceID());
    font->ResetToDefaults();
    font->SetName("Test Font");
    font->SetFontSize(16);
    if (IsScriptingTrue(dynamic))
    {
        font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
        std::ifstream in(VELMO_TEST_FONT_FILE, std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        font->GetFontData().assign(data.begin(), data.end());
        font->GetFontNames().push_back("DejaVu Sans");
        Texture2D* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        g_TestObjects.push_back(texture->GetInstanceID());
        texture->ResetToDefaults();
        font->SetTexturePPtr(PPtr<Texture>(texture));
        // A material showing the glyphs, as the built-in font has one.
        if (Material* material = Material::CreateMaterial(GetErrorShader(), 0))
        {
            g_TestObjects.push_back(material->GetInstanceID());
            material->SetTexture(FastPropertyName::IndexOf("_MainTex"), texture);
            font->SetDefaultMaterial(PPtr<Material>(material));
        }
    }
    font->InitializeAfterLoad(kAwakeFromLoad);
    return GetManagedWrapper(font);
}

// The screen as a device of the given model (its table density) at the
// given size in pixels; the platform's screen manager is made on first use.
bool g_MadeScreen = false;

ScriptingBool SetTestScreen(int32_t width, int32_t height, ScriptingObject* model)
{
    if (GetScreenManagerPtr() == nullptr)
    {
        SetScreenManagerFactory([]() -> ScreenManager* { return new ScreenManagerIPhone; });
        CreateScreenManager();
        g_MadeScreen = true;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return false;
    UIDevice::CurrentDevice().SetModelOverride(scripting::ManagedStringToString(model).c_str());
    ResetDeviceInfoCache();
    screen->SetSize(width, height);
    return true;
}

// A material on a shader parsed from the test's source text, for the
// stencil material tests (the host's default UI material has the error
// shader). Kept until the tests end.
ScriptingObject* MakeTestMaterial(ScriptingObject* source)
{
    Shader* shader = static_cast<Shader*>(ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault));
    if (shader == nullptr)
        return nullptr;
    g_TestObjects.push_back(shader->GetInstanceID());
    shader->SetName("Test UI Shader");
    shader->UpdateScriptText(scripting::ManagedStringToString(source));
    Material* material = Material::CreateMaterial(shader, 0);
    if (material == nullptr)
        return nullptr;
    g_TestObjects.push_back(material->GetInstanceID());
    material->SetName("Test UI Material");
    return GetManagedWrapper(material);
}

// A sprite of the texture's rectangle (in pixels) with borders (left,
// bottom, right, top) and pixels per unit. Kept until the tests end.
ScriptingObject* MakeTestSprite(ScriptingObject* textureObject, const Rectf* rect, const Vector4f* border, float pixelsPerUnit)
{
    auto* texture = ObjectCast<Texture2D>(GetCachedPtrFromScriptingObject(textureObject));
    Sprite* sprite = ObjectCast<Sprite>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    if (sprite == nullptr)
        return nullptr;
    g_TestObjects.push_back(sprite->GetInstanceID());
    sprite->SetName("Test Sprite");
    sprite->SetRect(Rectf(0, 0, rect->width, rect->height));
    sprite->SetBorder(*border);
    sprite->SetPixelsToUnits(pixelsPerUnit);
    SpriteRenderData& rd = sprite->GetRD();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = *rect;
    return GetManagedWrapper(sprite);
}

// A controller of one layer with one state that plays nothing, whose
// parameters are triggers of the comma-separated names. Kept until the tests end.
ScriptingObject* MakeTriggerController(ScriptingObject* names)
{
    auto* controller =
        ObjectCast<AnimatorController>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    if (controller == nullptr)
        return nullptr;
    g_TestObjects.push_back(controller->GetInstanceID());
    controller->SetName("Test Trigger Controller");
    kinetra::ControllerDescription description;
    const core_string text = scripting::ManagedStringToString(names);
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            description.parameters.push_back({std::string(text.data() + start, comma - start), kinetra::kTriggerType});
        start = comma + 1;
    }
    description.layers = {kinetra::LayerDescription{}};
    kinetra::StateMachineDescription machine;
    machine.name = "Base";
    kinetra::StateDescription idle;
    idle.name = "Idle";
    machine.states = {idle};
    description.stateMachines = {machine};
    controller->SetControllerConstant(kinetra::BuildControllerConstant(description, controller->GetAllocator()), 0);
    return GetManagedWrapper(controller);
}

// Sets an animator's controller as a load would (scripts only read it).
void SetAnimatorController(ScriptingObject* animatorObject, ScriptingObject* controllerObject)
{
    if (auto* animator = ObjectCast<Animator>(GetCachedPtrFromScriptingObject(animatorObject)))
        animator->SetController(ObjectCast<RuntimeAnimatorController>(GetCachedPtrFromScriptingObject(controllerObject)));
}

// 1 when the animator's trigger is set, 0 when it is not, -1 when the
// animator has no such trigger or no bound controller.
int32_t AnimatorTriggerState(ScriptingObject* animatorObject, ScriptingObject* name)
{
    auto* animator = ObjectCast<Animator>(GetCachedPtrFromScriptingObject(animatorObject));
    AnimatorControllerPlayable* playable = animator != nullptr ? animator->GetControllerPlayable() : nullptr;
    bool value = false;
    if (playable == nullptr ||
        playable->GetBool(kinetra::ControllerNameHash(scripting::ManagedStringToString(name).c_str()), value) != kParameterSucceeded)
        return -1;
    return value ? 1 : 0;
}

int64_t AllocatedBytes()
{
    return static_cast<int64_t>(GC_get_total_bytes());
}

void StartFrameServices()
{
    g_Time = static_cast<TimeManager*>(ProduceObject(kClassTimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kTimeManagerSlot, g_Time);
    g_DelayedCalls = static_cast<DelayedCallManager*>(ProduceObject(kClassDelayedCallManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kDelayedCallManagerSlot, g_DelayedCalls);
    InstallTimeManagerAsDelayedCallClock();
    UI::InitializeCanvasManager();
    RegisterScriptTimeBindings();
    RegisterHostNative("SetFrameClock", reinterpret_cast<const void*>(&SetFrameClock));
    RegisterHostNative("FrameStep", reinterpret_cast<const void*>(&FrameStep));
    RegisterHostNative("AllocatedBytes", reinterpret_cast<const void*>(&AllocatedBytes));
    RegisterHostNative("MakeTestFont", reinterpret_cast<const void*>(&MakeTestFont));
    RegisterHostNative("MakeTestMaterial", reinterpret_cast<const void*>(&MakeTestMaterial));
    RegisterHostNative("INTERNAL_MakeTestSprite", reinterpret_cast<const void*>(&MakeTestSprite));
    RegisterHostNative("MakeTriggerController", reinterpret_cast<const void*>(&MakeTriggerController));
    RegisterHostNative("SetAnimatorController", reinterpret_cast<const void*>(&SetAnimatorController));
    RegisterHostNative("AnimatorTriggerState", reinterpret_cast<const void*>(&AnimatorTriggerState));
    RegisterHostNative("MarkProbeCanvasForBatching", reinterpret_cast<const void*>(&MarkProbeCanvasForBatching));
    RegisterHostNative("ProbeCanvasBatchingPending", reinterpret_cast<const void*>(&ProbeCanvasBatchingPending));
    RegisterHostNative("SetCanvasRenderMode", reinterpret_cast<const void*>(&SetCanvasRenderMode));
    RegisterHostNative("SetCanvasPixelPerfect", reinterpret_cast<const void*>(&SetCanvasPixelPerfect));
    RegisterHostNative("SetCanvasGroupFlags", reinterpret_cast<const void*>(&SetCanvasGroupFlags));
    RegisterHostNative("SetCanvasGroupInteractable", reinterpret_cast<const void*>(&SetCanvasGroupInteractable));
    RegisterHostNative("SetTestScreen", reinterpret_cast<const void*>(&SetTestScreen));
    RegisterHostNative("QueueGUIEvent", reinterpret_cast<const void*>(&QueueGUIEvent));
    RegisterHostNative("CancelKeyboard", reinterpret_cast<const void*>(&CancelKeyboard));
}

void StopFrameServices()
{
    if (g_ProbeCanvasObject != nullptr)
        DestroyGameObjectHierarchy(*g_ProbeCanvasObject);
    g_ProbeCanvasObject = nullptr;
    UI::CleanupCanvasManager();
    GetDelayedCallTimeServices().clocks = nullptr;
    SetManagerInContext(kDelayedCallManagerSlot, nullptr);
    DeleteObject(g_DelayedCalls);
    g_DelayedCalls = nullptr;
    SetManagerInContext(kTimeManagerSlot, nullptr);
    DeleteObject(g_Time);
    g_Time = nullptr;
}

// --- Keyboard

int32_t KeyboardPlatformType()
{
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    return keyboard != nullptr ? keyboard->TextField().Traits().keyboardType : -1;
}

ScriptingBool KeyboardPlatformActive()
{
    return VelmoIsKeyboardActive() != 0;
}

ScriptingBool TypeKeyboardText(ScriptingObject* text)
{
    return KeyboardTypeText(scripting::ManagedStringToString(text).c_str());
}

// The shell's next repaint and run-loop turn: a pending keyboard shows,
// deferred hides run.
void ShellTurn()
{
    VelmoShowPendingKeyboard();
    UIApplication::SharedApplication().RunQueuedWork();
}

// --- Finaliser releases

int32_t QueuedPlatformReleases()
{
    return static_cast<int32_t>(GetQueuedPlatformReleaseCount());
}

int32_t ReleaseQueued()
{
    return ReleaseQueuedPlatformObjects();
}

// --- Notifications and ads

// A push payload with a plain-text alert, a badge, one more entry and one
// entry no script type holds.
ScriptingObject* ReceiveRemoteNotification(ScriptingObject* alert)
{
    PlatformObjectRef aps = PlatformDictionaryWithTextKeys(
        {{"alert", PlatformString(scripting::ManagedStringToString(alert).c_str())}, {"badge", PlatformInt(3)}});
    VelmoDidReceiveRemoteNotification(
        PlatformDictionaryWithTextKeys({{"aps", aps}, {"salon", PlatformString("Velmo")}, {"nothing", PlatformOther()}}));
    // The script object around the received record, made without its
    // constructor as the engine makes handle-carrying objects.
    void* record = TakeReceivedRemoteNotification();
    ScriptingClass* klass = FindManagedClass("VelmoEngine.dll", "VelmoEngine.iOS", "RemoteNotification");
    ScriptingObject* object = klass != nullptr && record != nullptr ? scripting::NewManagedObject(klass) : nullptr;
    if (object == nullptr)
    {
        RemoteNotificationDestroy(&record);
        return nullptr;
    }
    *HandleSlot(object) = record;
    return object;
}

void FireAdEvents()
{
    VelmoBannerActionFinished();
    VelmoBannerDidLoad();
    VelmoBannerDidFail();
    VelmoInterstitialDidLoad();
    VelmoInterstitialActionBegins();
    DeliverPendingPlatformEvents();
}

// --- Web requests

ScriptingObject* ServerUrl(ScriptingObject* path)
{
    return scripting::NewManagedString(g_Server.Url(scripting::ManagedStringToString(path).c_str()).c_str());
}

void ReleaseHeldRequest()
{
    g_ReleaseHeld = true;
}

int32_t RequestCount()
{
    return static_cast<int32_t>(g_Server.RequestCount());
}

// The header of the last request, or null without one of that name.
ScriptingObject* LastRequestHeader(ScriptingObject* name)
{
    const std::vector<LoopbackHttpRequest> requests = g_Server.Requests();
    const std::string header = scripting::ManagedStringToString(name).c_str();
    if (requests.empty() || !requests.back().HasHeader(header))
        return nullptr;
    return scripting::NewManagedString(requests.back().Header(header).c_str());
}

ScriptingObject* LastRequestBody()
{
    const std::vector<LoopbackHttpRequest> requests = g_Server.Requests();
    const std::string body = requests.empty() ? std::string() : requests.back().body;
    return scripting::NewManagedStringFromBytes(body.data(), body.size());
}

void Serve(const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange)
{
    if (request.target == "/latin1")
        exchange.Respond(200, "OK", {{"Content-Type", "text/html; charset=ISO-8859-1"}}, "caf\xE9");
    else if (request.target == "/quoted")
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain; charset=\"ISO-8859-1\"; format=flowed"}}, "\xE0 la");
    else if (request.target == "/windows")
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain; charset=windows-1252"}}, "\x80 5");
    else if (request.target == "/cookies")
        exchange.Respond(200, "OK", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "");
    else if (request.target == "/held")
    {
        for (int i = 0; i < 5000 && !g_ReleaseHeld && !exchange.Stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        exchange.Respond(200, "held");
    }
    else
        exchange.Respond(200, request.body);
}

// --- Mouse messages: GUI elements, raycast doubles and the mouse

// A screen-space element of a fixed rectangle and depth, under the class name
// the script proxy GUIElement maps to (no such engine class exists here).
enum
{
    kClassGUIElementStandIn = 325, // no engine class uses it
};

class GUIElement : public Behaviour, public GUILayerElement
{
    VELMO_OBJECT_CLASS(GUIElement, Behaviour, kClassGUIElementStandIn, false);

    explicit GUIElement(MemoryLabel label) : Behaviour(label) {}
    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    int GetGUIElementLayer() const override { return int(GetGameObject().GetLayer()); }
    float GetGUIElementDepth() const override { return depth; }
    void DrawGUIElement(const Rectf&) override {}
    Rectf GetGUIElementScreenRect(const Rectf&) override { return rect; }

    Rectf rect;
    float depth = 0.0f;
};

template<class TransferFunction>
void GUIElement::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GUIElement)

GameObject* GameObjectOf(ScriptingObject* object)
{
    return ObjectCast<GameObject>(GetCachedPtrFromScriptingObject(object));
}

ScriptingObject* AddGUIElement(ScriptingObject* gameObjectScript, const Rectf* rect, float depth)
{
    GameObject* gameObject = GameObjectOf(gameObjectScript);
    if (gameObject == nullptr || GetGUILayerElementRegistry() == nullptr)
        return nullptr;
    AddComponentsByName(gameObject, "GUIElement", nullptr);
    auto* element = static_cast<GUIElement*>(gameObject->FindComponentExactClassID(kClassGUIElementStandIn));
    if (element == nullptr)
        return nullptr;
    element->rect = *rect;
    element->depth = depth;
    GetGUILayerElementRegistry()->Add(element->GetInstanceID());
    ApplyPendingGUIElementChanges(*GetGUILayerElementRegistry());
    return GetManagedWrapper(element);
}

void RemoveGUIElement(ScriptingObject* elementScript)
{
    Object* element = GetCachedPtrFromScriptingObject(elementScript);
    if (element == nullptr || GetGUILayerElementRegistry() == nullptr)
        return;
    GetGUILayerElementRegistry()->Remove(element->GetInstanceID());
    ApplyPendingGUIElementChanges(*GetGUILayerElementRegistry());
}

// What a ray from a camera at that x finds, per test kind (1: 3D, 2: 2D).
struct RaycastTarget
{
    int kind;
    float originX;
    InstanceID gameObject;
};
std::vector<RaycastTarget> g_RaycastTargets;
int g_RaycastCalls[3] = {};
float g_LastRayDistance[3] = {};
uint32_t g_LastRayMask[3] = {};

GameObject* RaycastTargetAt(int kind, const Ray& ray, int& outIndex)
{
    ++g_RaycastCalls[kind];
    for (size_t i = 0; i < g_RaycastTargets.size(); ++i)
    {
        const RaycastTarget& target = g_RaycastTargets[i];
        if (target.kind == kind && std::fabs(ray.origin.x - target.originX) < 0.25f)
        {
            outIndex = int(i);
            return ObjectCast<GameObject>(FindObjectInMap(target.gameObject));
        }
    }
    return nullptr;
}

GameObject* RaycastTargetObject(int index)
{
    return index >= 0 && size_t(index) < g_RaycastTargets.size()
               ? ObjectCast<GameObject>(FindObjectInMap(g_RaycastTargets[size_t(index)].gameObject))
               : nullptr;
}

class FakeRaycast final : public IRaycast
{
public:
    int BatchIntersect(const BatchSegment*, int, BatchResult*, uint32_t, bool, int, int, bool) override { return 0; }
    bool Raycast(const Ray& ray, uint32_t layerMask, int, RaycastHit& outHit, float maxDistance) override
    {
        g_LastRayDistance[1] = maxDistance;
        g_LastRayMask[1] = layerMask;
        int index = -1;
        if (RaycastTargetAt(1, ray, index) == nullptr)
            return false;
        outHit.faceID = uint32_t(index);
        return true;
    }
    void RaycastAll(const Ray&, uint32_t, int, RaycastHits&, float) override {}
    GameObject* GetHitGameObject(const RaycastHit& hit) override { return RaycastTargetObject(int(hit.faceID)); }
};

class FakePhysics2D final : public IPhysics2D
{
public:
    void StepSimulation() override {}
    void UpdatePoses() override {}
    ScriptingObject* MakeCollision2D(ContactRecord2D&) override { return nullptr; }
    bool IntersectRay(const Ray& ray, float distance, int layerMask, RaycastHit2D& outHit) override
    {
        g_LastRayDistance[2] = distance;
        g_LastRayMask[2] = uint32_t(layerMask);
        int index = -1;
        if (RaycastTargetAt(2, ray, index) == nullptr)
            return false;
        outHit.fraction = float(index);
        return true;
    }
    GameObject* GetHitGameObject(const RaycastHit2D& hit) override { return RaycastTargetObject(int(hit.fraction)); }
    GameObject* IntersectRayGameObject(const Ray& ray, float distance, int layerMask) override
    {
        RaycastHit2D hit = {};
        return IntersectRay(ray, distance, layerMask, hit) ? GetHitGameObject(hit) : nullptr;
    }
    int CollideParticles(const ParticleCollisionInput2D*, int, ParticleCollisionOutput2D*, int, int, int) override { return 0; }
};
FakeRaycast g_FakeRaycast;
FakePhysics2D g_FakePhysics2D;

// Installs both doubles (or empties the slots) and forgets targets and counts.
void UseRaycastDoubles(ScriptingBool use)
{
    SetIRaycast(IsScriptingTrue(use) ? &g_FakeRaycast : nullptr);
    SetIPhysics2D(IsScriptingTrue(use) ? &g_FakePhysics2D : nullptr);
    g_RaycastTargets.clear();
    for (int kind = 0; kind < 3; ++kind)
    {
        g_RaycastCalls[kind] = 0;
        g_LastRayDistance[kind] = 0.0f;
        g_LastRayMask[kind] = 0;
    }
}

// Null removes the kind's targets at that x.
void SetRaycastTarget(int32_t kind, float originX, ScriptingObject* gameObjectScript)
{
    std::erase_if(g_RaycastTargets, [&](const RaycastTarget& t) { return t.kind == kind && t.originX == originX; });
    if (GameObject* gameObject = GameObjectOf(gameObjectScript))
        g_RaycastTargets.push_back({kind, originX, gameObject->GetInstanceID()});
}

int32_t RaycastCalls(int32_t kind)
{
    return kind >= 1 && kind <= 2 ? g_RaycastCalls[kind] : 0;
}

float LastRayDistance(int32_t kind)
{
    return kind >= 1 && kind <= 2 ? g_LastRayDistance[kind] : 0.0f;
}

int32_t LastRayMask(int32_t kind)
{
    return kind >= 1 && kind <= 2 ? int32_t(g_LastRayMask[kind]) : 0;
}

// Camera state scripts cannot set: the clear flags, and a render texture as
// the target (or none).
void SetCameraTestState(ScriptingObject* cameraScript, int32_t clearFlags, ScriptingBool renderTarget)
{
    auto* camera = ObjectCast<Camera>(GetCachedPtrFromScriptingObject(cameraScript));
    if (camera == nullptr)
        return;
    camera->SetClearFlags(uint32_t(clearFlags));
    RenderTexture* target = nullptr;
    if (IsScriptingTrue(renderTarget))
    {
        target = static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        g_TestObjects.push_back(target->GetInstanceID());
    }
    camera->SetTargetTexture(target);
}

void SetMousePosition(float x, float y)
{
    g_Input->SetMousePosition(Vector2f(x, y));
}

// --- Log capture: the messages logged between begin and end, one a line.
std::unique_ptr<LogCapture> g_LogCapture;

void BeginLogCapture()
{
    g_LogCapture = std::make_unique<LogCapture>(true);
}

ScriptingObject* EndLogCapture()
{
    std::string text;
    if (g_LogCapture)
        for (const LogCapture::Entry& entry : g_LogCapture->GetEntries())
            text += std::string(entry.message.c_str()) + "\n";
    g_LogCapture.reset();
    return scripting::NewManagedString(text.c_str());
}

// --- The game service over a framework double: sign-in succeeds, two
// friends (one with a photo), scores reported are kept and loaded back.
class GameServiceDouble final : public GKFramework
{
public:
    bool HasClass(const char*) override { return true; }
    bool IsAuthenticated() override { return authenticated; }
    bool IsUnderage() override { return false; }
    // The framework knows no player before the sign-in.
    GKPlayerRecord LocalPlayer() override { return authenticated ? GKPlayerRecord{"Mia", "G:1"} : GKPlayerRecord{"", ""}; }
    void Authenticate(std::function<void(bool, const char*)> handler) override
    {
        authenticated = true;
        handler(false, nullptr);
    }
    void LoadPhoto(const std::string& playerID, std::function<void(const GKImage*, const char*)> handler) override
    {
        if (playerID == "G:2")
            handler(&photo, nullptr);
        else
            handler(nullptr, "no photo");
    }
    void LoadFriendPlayers(std::function<void(const std::vector<GKPlayerRecord>&, const char*)> handler) override
    {
        handler({{"Noor", "G:2"}, {"Ivo", "G:3"}}, nullptr);
    }
    void LoadPlayers(const std::vector<std::string>& ids,
                     std::function<void(const std::vector<GKPlayerRecord>&, const char*)> handler) override
    {
        ++requests;
        std::vector<GKPlayerRecord> players;
        for (const std::string& id : ids)
            players.push_back({"Alias " + id, id});
        handler(players, nullptr);
    }
    void LoadAchievements(std::function<void(const std::vector<GKAchievementRecord>&, const char*)> handler) override
    {
        ++requests;
        if (holdAchievements)
            pendingAchievements.push_back(handler);
        else
            handler(achievements, nullptr);
    }
    void LoadAchievementDescriptions(std::function<void(const std::vector<GKAchievementDescriptionRecord>&, const char*)> handler) override
    {
        ++requests;
        handler({}, nullptr);
    }
    void LoadDescriptionImage(const std::string&, std::function<void(const GKImage*, const char*)> handler) override
    {
        handler(nullptr, "none");
    }
    void ReportAchievement(const GKAchievementRecord&, std::function<void(const char*)> handler) override
    {
        ++requests;
        handler(nullptr);
    }
    void ResetAchievements(std::function<void(const char*)> handler) override { handler(nullptr); }
    void ReportScore(const GKScoreRecord& score, std::function<void(const char*)> handler) override
    {
        ++requests;
        scores.push_back(score);
        handler(nullptr);
    }
    void LoadScores(const GKLeaderboardQuery& query, std::function<void(const GKLeaderboardResult&, const char*)> handler) override
    {
        ++requests;
        queries.push_back(query);
        pending.push_back(handler);
    }
    bool PresentGameCenterView(std::function<void()>) override { return false; }

    bool authenticated = false, holdAchievements = false;
    int requests = 0; // loads and reports that reached the framework
    std::vector<std::function<void(const std::vector<GKAchievementRecord>&, const char*)>> pendingAchievements;
    GKImage photo;
    std::vector<GKAchievementRecord> achievements;
    std::vector<GKScoreRecord> scores;
    std::vector<GKLeaderboardQuery> queries;
    std::vector<std::function<void(const GKLeaderboardResult&, const char*)>> pending;
};
std::unique_ptr<GameServiceDouble> g_GameService;
ScriptPlatformHost g_CountingHost;
int g_LeaderboardReleases = 0;

void CountLeaderboardRelease(void* record)
{
    ++g_LeaderboardReleases;
    GetShellScriptPlatformHost().leaderboardRelease(record);
}

// A fresh game service: with the double (signed out until Authenticate), or
// without any framework, as on this host.
void UseGameServiceDouble(ScriptingBool use)
{
    GameKitStandInInstall(nullptr);
    GameCenterResetForTests();
    g_GameService.reset();
    g_LeaderboardReleases = 0;
    if (!IsScriptingTrue(use))
        return;
    g_GameService = std::make_unique<GameServiceDouble>();
    g_GameService->photo.width = 8;
    g_GameService->photo.height = 4;
    GameKitStandInInstall(g_GameService.get());
}

// Runs the queued answers, one a frame as the shell does; answers how many ran.
int32_t DeliverGameServiceAnswers()
{
    int32_t delivered = 0;
    while (DispatchQueuedGameCenterCallback())
        ++delivered;
    return delivered;
}

// Answers the oldest held leaderboard load: its scores are every score
// reported so far with the given rank order, the first one as the local
// player's, maximum range 100 and the title.
ScriptingBool AnswerLeaderboardLoad(ScriptingObject* title)
{
    if (!g_GameService || g_GameService->pending.empty())
        return false;
    GKLeaderboardResult result;
    result.scores = g_GameService->scores;
    for (size_t i = 0; i < result.scores.size(); ++i)
    {
        result.scores[i].rank = int(i) + 1;
        result.scores[i].playerID = "G:1";
        result.scores[i].date = 2208988800.0; // 2040-01-01
    }
    result.hasLocalPlayerScore = !result.scores.empty();
    if (result.hasLocalPlayerScore)
        result.localPlayerScore = result.scores[0];
    result.maxRange = 100;
    result.hasTitle = true;
    result.title = scripting::ManagedStringToString(title).c_str();
    auto handler = g_GameService->pending.front();
    g_GameService->pending.erase(g_GameService->pending.begin());
    handler(result, nullptr);
    return true;
}

// The last query asked of the framework: range start, length, player scope.
void LastLeaderboardQuery(int32_t* from, int32_t* count, int32_t* playerScope)
{
    const bool any = g_GameService && !g_GameService->queries.empty();
    *from = any ? g_GameService->queries.back().rangeLocation : 0;
    *count = any ? g_GameService->queries.back().rangeLength : 0;
    *playerScope = any ? g_GameService->queries.back().playerScope : -1;
}

// Achievement loads wait for AnswerAchievementLoad from now on.
void HoldAchievementLoads()
{
    if (g_GameService)
        g_GameService->holdAchievements = true;
}

ScriptingBool AnswerAchievementLoad()
{
    if (!g_GameService || g_GameService->pendingAchievements.empty())
        return false;
    auto handler = g_GameService->pendingAchievements.front();
    g_GameService->pendingAchievements.erase(g_GameService->pendingAchievements.begin());
    handler(g_GameService->achievements, nullptr);
    return true;
}

int32_t FrameworkRequests()
{
    return g_GameService ? g_GameService->requests : 0;
}

int32_t LeaderboardReleases()
{
    return g_LeaderboardReleases;
}

// An achievement the double holds, reported at the given seconds since 1970.
void AddDoubleAchievement(ScriptingObject* identifier, double lastReported)
{
    if (g_GameService)
        g_GameService->achievements.push_back({scripting::ManagedStringToString(identifier).c_str(), 50.0, false, false, lastReported, false});
}

void RegisterMouseAndGameServiceNatives()
{
    RegisterAs("MouseNative", "AddGUIElement", reinterpret_cast<const void*>(&AddGUIElement));
    RegisterAs("MouseNative", "RemoveGUIElement", reinterpret_cast<const void*>(&RemoveGUIElement));
    RegisterAs("MouseNative", "UseRaycastDoubles", reinterpret_cast<const void*>(&UseRaycastDoubles));
    RegisterAs("MouseNative", "SetRaycastTarget", reinterpret_cast<const void*>(&SetRaycastTarget));
    RegisterAs("MouseNative", "RaycastCalls", reinterpret_cast<const void*>(&RaycastCalls));
    RegisterAs("MouseNative", "LastRayDistance", reinterpret_cast<const void*>(&LastRayDistance));
    RegisterAs("MouseNative", "LastRayMask", reinterpret_cast<const void*>(&LastRayMask));
    RegisterAs("MouseNative", "SetMousePosition", reinterpret_cast<const void*>(&SetMousePosition));
    RegisterAs("MouseNative", "SetCameraTestState", reinterpret_cast<const void*>(&SetCameraTestState));
    RegisterAs("GameServiceNative", "BeginLogCapture", reinterpret_cast<const void*>(&BeginLogCapture));
    RegisterAs("GameServiceNative", "EndLogCapture", reinterpret_cast<const void*>(&EndLogCapture));
    RegisterAs("GameServiceNative", "UseGameServiceDouble", reinterpret_cast<const void*>(&UseGameServiceDouble));
    RegisterAs("GameServiceNative", "DeliverGameServiceAnswers", reinterpret_cast<const void*>(&DeliverGameServiceAnswers));
    RegisterAs("GameServiceNative", "AnswerLeaderboardLoad", reinterpret_cast<const void*>(&AnswerLeaderboardLoad));
    RegisterAs("GameServiceNative", "LastLeaderboardQuery", reinterpret_cast<const void*>(&LastLeaderboardQuery));
    RegisterAs("GameServiceNative", "LeaderboardReleases", reinterpret_cast<const void*>(&LeaderboardReleases));
    RegisterAs("GameServiceNative", "HoldAchievementLoads", reinterpret_cast<const void*>(&HoldAchievementLoads));
    RegisterAs("GameServiceNative", "AnswerAchievementLoad", reinterpret_cast<const void*>(&AnswerAchievementLoad));
    RegisterAs("GameServiceNative", "FrameworkRequests", reinterpret_cast<const void*>(&FrameworkRequests));
    RegisterAs("GameServiceNative", "AddDoubleAchievement", reinterpret_cast<const void*>(&AddDoubleAchievement));
    g_CountingHost = GetShellScriptPlatformHost();
    g_CountingHost.leaderboardRelease = &CountLeaderboardRelease;
}

void RegisterNatives()
{
    Register("SetKey", reinterpret_cast<const void*>(&SetKey));
    Register("EndInputFrame", reinterpret_cast<const void*>(&EndInputFrame));
    Register("SetAxes", reinterpret_cast<const void*>(&SetAxes));
    Register("SetComposition", reinterpret_cast<const void*>(&SetComposition));
    Register("GetIMECompositionMode", reinterpret_cast<const void*>(&GetIMECompositionMode));
    Register("GetCompositionCursorPos", reinterpret_cast<const void*>(&GetCompositionCursorPos));
    Register("LoadTouchScript", reinterpret_cast<const void*>(&LoadTouchScript));
    Register("TouchFrame", reinterpret_cast<const void*>(&TouchFrame));
    Register("KeyboardPlatformType", reinterpret_cast<const void*>(&KeyboardPlatformType));
    Register("KeyboardPlatformActive", reinterpret_cast<const void*>(&KeyboardPlatformActive));
    Register("ShellTurn", reinterpret_cast<const void*>(&ShellTurn));
    Register("TypeKeyboardText", reinterpret_cast<const void*>(&TypeKeyboardText));
    Register("QueuedPlatformReleases", reinterpret_cast<const void*>(&QueuedPlatformReleases));
    Register("ReleaseQueued", reinterpret_cast<const void*>(&ReleaseQueued));
    Register("ReceiveRemoteNotification", reinterpret_cast<const void*>(&ReceiveRemoteNotification));
    Register("FireAdEvents", reinterpret_cast<const void*>(&FireAdEvents));
    Register("ServerUrl", reinterpret_cast<const void*>(&ServerUrl));
    Register("ReleaseHeldRequest", reinterpret_cast<const void*>(&ReleaseHeldRequest));
    Register("RequestCount", reinterpret_cast<const void*>(&RequestCount));
    Register("LastRequestHeader", reinterpret_cast<const void*>(&LastRequestHeader));
    Register("LastRequestBody", reinterpret_cast<const void*>(&LastRequestBody));
    RegisterMouseAndGameServiceNatives();
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterTextBindings();
    RegisterCameraRaycastBindings();
    // Input events and the clipboard, which the UI's input field reads.
    RegisterIMGUIBindings();
    RegisterNatives();
    // Engine messages (rectangle, parent and children changes) reach the
    // components and script behaviours as they do in the player.
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    StartFrameServices();
    g_Input = static_cast<InputManager*>(ProduceObject(kClassInputManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kInputManagerSlot, g_Input);
    if (!g_Server.Start(&Serve))
        return 1;

    // The shell as the player has it, without an engine: its view takes the
    // touch script's touches, its services answer the script API.
    QuietShellEngine engine;
    VelmoAppController controller(engine, "/nonexistent");
    UIApplication& application = UIApplication::SharedApplication();
    ResetShellFlags();
    VelmoSetVersionFlags("9.1");
    SetTouchScreenSize(nullptr, nullptr);
    TouchTableInit();
    application.SetDelegate(&controller);
    application.Launch();
    application.BecomeActive();
    application.RunQueuedWork();
    NotificationTablesInit("9.1");
    UIDevice::CurrentDevice().SetModelOverride("iPhone7,2");
    ResetDeviceInfoCache();
    SetPlatformScriptBridge(&GetScriptHostPlatformBridge());
    InstallScriptPlatformHost();
    // The shell's record with leaderboard releases counted.
    SetScriptPlatformHost(&g_CountingHost);
    InstallScriptMessageReceiver();

    int status = 1;
    if (gAppReady && InitializeScriptHost(folder))
    {
        // The UI library is opened when it was built beside the engine's assembly.
        const bool withUI = std::filesystem::exists(std::filesystem::path(folder) / "VelmoEngine.UI.dll");
        status = withUI ? RunScriptTestAssembly("PlatformScriptTestHost", folder, testAssembly, {"VelmoEngine.UI.dll"})
                        : RunScriptTestAssembly("PlatformScriptTestHost", folder, testAssembly);
        DeleteTestObjects();
        UI::ReleaseDefaultUIMaterial();
        ReleaseQueuedPlatformObjects();
        std::fflush(stdout);
        ShutdownScriptHost();
    }
    ReleaseQueuedPlatformObjects();
    UseRaycastDoubles(false);
    UseGameServiceDouble(false);
    SetScriptPlatformHost(nullptr);
    SetPlatformScriptBridge(nullptr);
    controller.WillTerminate(application);
    application.Reset();
    ClearTouchTable();
    ClearReceivedNotifications();
    KeyboardDelegate::Destroy();
    UIDevice::CurrentDevice().SetModelOverride("");
    ResetDeviceInfoCache();
    g_Server.Stop();
    StopFrameServices();
    if (g_MadeScreen)
    {
        DestroyScreenManager();
        SetScreenManagerFactory(nullptr);
    }
    DestroyMessageRegistry();
    SetManagerInContext(kInputManagerSlot, nullptr);
    DeleteObject(g_Input);
    return status;
}
}

int main(int argc, char** argv)
{
    // Fonts and the test GUI element join the classes the host registers
    // (after the static initialisers, which make the class registry anew).
    RuntimeInitialize();
    TextRenderingPrivate::RegisterFontClassCallbacks();
    RegisterClassCallbacks(kClassGUIElementStandIn, &RegisterObjectClass<GUIElement>, nullptr, nullptr, nullptr);
    return ScriptTestHostMain(argc, argv, &RunTests);
}
