// Runs the script-side tests of input, the keyboard, notifications, ads, the
// device, web requests and the UI library inside the embedded runtime, over
// the shell's platform services, a touch script, a loopback web server and a
// frame step on a clock the test sets:
//   PlatformScriptTestHost <assembly folder> <test assembly file>
// The test assembly's VelmoEngineTests.TestRunner.Run prints one line per
// test and ends with "N passed, N failed". Exits 0 when nothing failed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Classes/DeviceInfo.h"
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
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Player/TimeManager.h"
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
#include "Runtime/Camera/Camera.h"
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
    if (UI::GetCanvasFrameHooks().willRender != nullptr)
        UI::GetCanvasFrameHooks().willRender();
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
    RegisterHostNative("MarkProbeCanvasForBatching", reinterpret_cast<const void*>(&MarkProbeCanvasForBatching));
    RegisterHostNative("ProbeCanvasBatchingPending", reinterpret_cast<const void*>(&ProbeCanvasBatchingPending));
    RegisterHostNative("SetCanvasRenderMode", reinterpret_cast<const void*>(&SetCanvasRenderMode));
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
    SetDelayedCallTimeSource(nullptr);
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
    return NewRemoteNotificationObject(TakeReceivedRemoteNotification());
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
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterTextBindings();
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
    // Fonts join the classes the host registers.
    TextRenderingPrivate::RegisterFontClassCallbacks();
    return ScriptTestHostMain(argc, argv, &RunTests);
}
