// Runs the audio classes' script-side tests inside the embedded runtime:
//   AudioScriptTestHost <assembly folder> <test assembly>
// The engine starts without graphics with the audio module registered as the
// player registers it, and an audio manager on the null output in its slot;
// VelmoEngineTests.AudioNative reaches what scripts cannot.
#include <cstdio>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
AudioManager* g_Manager = nullptr;

// The kit reports a changed device list; the next audio update notifies.
void ChangeOutputDevice()
{
    AudioManager::DeviceChangedCallback(g_Manager->GetFMODSystem(), AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr,
                                        nullptr);
    g_Manager->Update();
}

void UpdateAudio()
{
    g_Manager->Update();
}

// A one-second mono clip of silence at 44100 Hz, made as scripts' clips are.
ScriptingObject* MakeClip()
{
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->CreateUserSound("scripted", 44100, 1, 44100, true, 0, 0);
    return GetManagedWrapper(clip);
}

float Pitch(ScriptingObject* source)
{
    AudioSource* native = ObjectCast<AudioSource>(GetCachedPtrFromScriptingObject(source));
    return native != nullptr ? native->GetPitch() : -1.0f;
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    static const ScriptBinding kNative[] = {
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AudioNative::ChangeOutputDevice", ChangeOutputDevice),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AudioNative::UpdateAudio", UpdateAudio),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AudioNative::Pitch", Pitch),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AudioNative::MakeClip", MakeClip),
    };
    RegisterScriptBindingTable(kNative);
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    g_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
    g_Manager->ResetToDefaults();
    SetManagerInContext(kAudioManagerSlot, g_Manager);
    g_Manager->InitializeAfterLoad(kAwakeFromLoad);
    CreateAudioModule();
    if (!InitializeScriptHost(folder))
        return 1;
    const int status = RunScriptTestAssembly("AudioScriptTestHost", folder, testAssembly);
    DestroyAudioModule();
    SetManagerInContext(kAudioManagerSlot, nullptr);
    DeleteObject(g_Manager);
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    RegisterAudioModule();
    return ScriptTestHostMain(argc, argv, &RunTests);
}
