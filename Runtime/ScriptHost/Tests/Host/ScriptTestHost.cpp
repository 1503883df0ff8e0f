// Runs a script-side test assembly inside the embedded runtime:
//   ScriptTestHost <assembly folder> <test assembly file>
// The folder holds "VelmoEngine.dll" and the test assembly; the assembly's
// VelmoEngineTests.TestRunner.Run prints one line per test and ends with
// "N passed, N failed". Exits 0 when nothing failed.
#include <cstdio>

#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Player/CameraRaycastBindings.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/AssetBundles/AssetBundleRequest.h"
#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics2D/Physics2DBindings.h"
#include "Runtime/TextRendering/TextBindings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Settings/QualitySettings.h"

namespace
{
ScriptingBool IsInternalCallResolvable(ScriptingObject* signature)
{
    const void* body = scripting::ResolveInternalCall(scripting::ManagedStringToString(signature).c_str());
    return body != nullptr && !scripting::IsMissingInternalCallBody(body);
}

float FixedDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFixedDeltaTime() : -1.0f;
}

// The resources the script tests load: a game object with its transform at
// "salon/chair".
GameObject* g_Chair = nullptr;

class ScriptTestHostBundleRequest : public AssetBundleRequest
{
public:
    explicit ScriptTestHostBundleRequest(bool withAssets) : AssetBundleRequest(kMemResource), m_WithAssets(withAssets) {}
    bool IsDone() const override { return true; }
    float GetProgress() const override { return 1.0f; }
    void GetLoadedAssets(dynamic_array<Object*>& out) const override
    {
        out.clear();
        if (m_WithAssets)
        {
            out.push_back(g_Chair);
            out.push_back(&g_Chair->GetComponentAtIndex(0));
        }
    }

private:
    bool m_WithAssets;
};

// A finished bundle request holding the chair and its transform, or nothing.
ScriptingObject* MakeBundleRequest(ScriptingBool withAssets)
{
    return NewOperationHandle("AssetBundleRequest", new ScriptTestHostBundleRequest(withAssets != 0));
}

// A preference store that refuses every integer and keeps one text.
core_string g_StoredText;
bool RefuseInt(const char*, int) { return false; }
bool KeepText(const char*, const char* value)
{
    g_StoredText = value;
    return true;
}
core_string ReadText(const char*, const char* defaultValue)
{
    return g_StoredText.empty() ? core_string(defaultValue) : g_StoredText;
}

// The host's frame driver: the last rate the script asked for.
int g_DriverFrameRate = -2;
void DriveFrameRate(int rate) { g_DriverFrameRate = rate; }
int32_t DriverFrameRate() { return g_DriverFrameRate; }

// An input manager for one test: its quit request is what Quit may change.
InputManager* g_QuitWatch = nullptr;
void BeginQuitWatch()
{
    g_QuitWatch = static_cast<InputManager*>(ProduceObject(kClassInputManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kInputManagerSlot, g_QuitWatch);
}
ScriptingBool EndQuitWatch()
{
    const bool requested = g_QuitWatch != nullptr && g_QuitWatch->GetQuitRequested();
    SetManagerInContext(kInputManagerSlot, nullptr);
    if (g_QuitWatch != nullptr)
        DeleteObject(g_QuitWatch);
    g_QuitWatch = nullptr;
    return requested;
}

// The current quality level's anti-aliasing; -1 without quality settings.
int32_t AntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().antiAliasing : -1;
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterScriptTimeBindings();
    RegisterCameraRaycastBindings();
    RegisterPhysics2DBindings();
    RegisterIMGUIBindings();
    RegisterPhysicsBindings();
    RegisterTextBindings();
    RegisterAudioScriptBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.Native::FixedDeltaTime", reinterpret_cast<const void*>(&FixedDeltaTime));
    ScriptPlatformServices services = {};
    services.prefsSetInt = &RefuseInt;
    services.prefsSetString = &KeepText;
    services.prefsGetString = &ReadText;
    services.frameRateChanged = &DriveFrameRate;
    SetScriptPlatformServices(&services);
    scripting::RegisterInternalCall("VelmoEngineTests.Native::DriverFrameRate", reinterpret_cast<const void*>(&DriverFrameRate));
    scripting::RegisterInternalCall("VelmoEngineTests.Native::BeginQuitWatch", reinterpret_cast<const void*>(&BeginQuitWatch));
    scripting::RegisterInternalCall("VelmoEngineTests.Native::EndQuitWatch", reinterpret_cast<const void*>(&EndQuitWatch));
    scripting::RegisterInternalCall("VelmoEngineTests.Native::AntiAliasing", reinterpret_cast<const void*>(&AntiAliasing));
    QualitySettings* quality =
        static_cast<QualitySettings*>(ProduceObject(kClassQualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kQualitySettingsSlot, quality);
    TimeManager* time = static_cast<TimeManager*>(ProduceObject(kClassTimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kTimeManagerSlot, time);
    scripting::RegisterInternalCall("VelmoEngineTests.Native::MakeBundleRequest", reinterpret_cast<const void*>(&MakeBundleRequest));
    ResourceManager* resources = static_cast<ResourceManager*>(ProduceObject(kClassResourceManager, 0, kMemResource, kCreateObjectDefault));
    SetManagerInContext(kResourceManagerSlot, resources);
    g_Chair = CreateGameObjectWithTransform("Chair");
    resources->GetContainer().insert(std::make_pair(core_string("salon/chair"), PPtr<Object>(g_Chair)));
    scripting::RegisterInternalCall("VelmoEngineTests.Native::IsInternalCallResolvable", reinterpret_cast<const void*>(&IsInternalCallResolvable));
    if (!InitializeScriptHost(folder))
        return 1;
    const int status = RunScriptTestAssembly("ScriptTestHost", folder, testAssembly);
    SetManagerInContext(kResourceManagerSlot, nullptr);
    DeleteObject(resources);
    SetManagerInContext(kTimeManagerSlot, nullptr);
    DeleteObject(time);
    SetManagerInContext(kQualitySettingsSlot, nullptr);
    DeleteObject(quality);
    // What the tests left (their objects, the materials the engine made for
    // them) goes as at the player's shutdown, before the script runtime.
    DestroyAllObjects();
    SetScriptPlatformServices(nullptr);
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
}

int main(int argc, char** argv)
{
    return ScriptTestHostMain(argc, argv, &RunTests);
}
