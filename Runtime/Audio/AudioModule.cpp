/*
 * Forwards the engine's audio calls to the audio manager, which is looked up afresh on each call,
 * so a call made while there is no manager does nothing or reports false. Clip creation and script
 * filters bypass the manager and work on their own objects, with filters crossing the interface as
 * untyped pointers. Creation and destruction of the one module also fill and clear the slot that
 * GetIAudio reads.
 */
#include "Runtime/Audio/AudioModule.h"

#include <cstring>
#include <strings.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioClipLegacyData.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/WWW/WWW.h"

namespace
{
AudioModule* s_Module = nullptr;
IAudio* s_Slot = nullptr;
}

IAudio* GetIAudio()
{
    return s_Slot;
}

void SetIAudio(IAudio* module)
{
    s_Slot = module;
}

// The two pause calls set separate states of the manager: this one goes to SetPause, SetPaused to
// SetPlayerPause.
void AudioModule::SetPausedSecondary(bool paused)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPause(paused);
}

void AudioModule::SetPaused(bool paused)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPlayerPause(paused);
}

void AudioModule::FixedUpdate()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->FixedUpdate();
}

void AudioModule::Update()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    manager->Update();
    // The manager has a sound manager only while its kit runs, so this is tested on every frame
    // and comes after the manager's own update.
    if (SoundManager* sounds = manager->GetSoundManager())
        sounds->Update();
}

Object* AudioModule::CreateAudioClipFromStream(WWW* download, bool stream, bool compressed, int soundType)
{
    if (download == nullptr)
        return nullptr;
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    if (!download->IsDownloadComplete())
        clip->m_PreloadAudioData = false;
    clip->GetOrCreateLegacyData();
    clip->ResetToDefaults();
    if (!clip->InitStream(download, stream, compressed, soundType))
    {
        // The clip already exists as an engine object, so a failed start must destroy it before
        // null is returned; otherwise nobody would hold it.
        DestroySingleObject(clip);
        return nullptr;
    }
    return clip;
}

bool AudioModule::IsFormatSupportedByPlatform(const char* path)
{
    return IsAudioFormatSupportedByPlatform(path);
}

void* AudioModule::GetOrCreateFilterDSP(void* filter)
{
    // The cast is unchecked: the pointer must be one that CreateAudioCustomFilter returned.
    return filter != nullptr ? static_cast<AudioCustomFilter*>(filter)->GetOrCreateDSP() : nullptr;
}

void* AudioModule::CreateAudioCustomFilter(Object* behaviour)
{
    ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(behaviour);
    // The caller owns the new filter and must give it back to DestroyAudioCustomFilter.
    return script != nullptr ? new AudioCustomFilter(*script) : nullptr;
}

void AudioModule::DestroyAudioCustomFilter(void* filter)
{
    delete static_cast<AudioCustomFilter*>(filter);
}

void* AudioModule::GetFilterDSP(void* filter)
{
    return filter != nullptr ? static_cast<AudioCustomFilter*>(filter)->GetDSP() : nullptr;
}

// Every unit that reaches this slot belongs to a filter made above.
int AudioModule::SetFilterBypass(void* dsp, bool bypass)
{
    if (dsp == nullptr)
        return AudioKit::ERR_INVALID_HANDLE;
    AudioKit::DSP* unit = static_cast<AudioKit::DSP*>(dsp);
    // The filter keeps the opposite flag: bypass true gives SetScriptEnabled(false). A unit
    // without a filter is just bypassed.
    if (AudioCustomFilter* filter = AudioCustomFilter::FromDSP(unit))
        filter->SetScriptEnabled(!bypass);
    return unit->setBypass(bypass);
}

void AudioModule::ReapplySettings(int mode)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->InitializeAfterLoad(AwakeFromLoadMode(mode));
}

bool AudioModule::SelectOutputDriver(const uint32_t* identifier)
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr && manager->SelectOutputDriver(identifier);
}

void AudioModule::SetOutputDeviceIdentifier(const uint8_t* identifier)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetOutputDeviceIdentifier(identifier);
}

void HandOverCameraFrame(intptr_t nativeTexture, CameraFrameTexture& target)
{
    target.nativeTexture = int64_t(nativeTexture);
    target.newFrame = 1;
    // Without a main-thread device the record still gets the texture and the mark; just the
    // binding is skipped.
    if (HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().RegisterNativeTexture(target.textureID, nativeTexture, 2);
}

void CreateAudioModule()
{
    // A repeated call keeps the running module and does not install the script filters twice.
    if (s_Module != nullptr)
        return;
    s_Module = new AudioModule();
    SetIAudio(s_Module);
    InstallScriptAudioFilters();
}

void DestroyAudioModule()
{
    RemoveScriptAudioFilters();
    // The slot is cleared only while it still holds this module, so another one put there through
    // SetIAudio stays.
    if (GetIAudio() == s_Module)
        SetIAudio(nullptr);
    delete s_Module;
    // Null lets CreateAudioModule build a new module later.
    s_Module = nullptr;
}

