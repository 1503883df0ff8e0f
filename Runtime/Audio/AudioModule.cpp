#include "Runtime/Audio/AudioModule.h"

#include <cstring>
#include <strings.h>

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Player/EngineInitialization.h"

namespace
{
AudioModule* s_Module = nullptr;

void DoNothing() {}

void RegisterModuleCallbacks()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.second.Register(&DoNothing);
    callbacks.initialize.Register(&CreateAudioModule);
    callbacks.cleanup.Register(&DestroyAudioModule);
}
}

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
    // The sound manager's update joins here once sounds exist.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->Update();
}

bool AudioModule::IsFormatSupportedByPlatform(const char* path)
{
    // The extensions this kit decodes.
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    if (dot == nullptr)
        return false;
    static const char* const kSupported[] = {".wav", ".ogg", ".raw"};
    for (const char* extension : kSupported)
        if (strcasecmp(dot, extension) == 0)
            return true;
    return false;
}

int AudioModule::SetFilterBypass(void* dsp, bool bypass)
{
    return dsp != nullptr ? static_cast<AudioKit::DSP*>(dsp)->setBypass(bypass) : AudioKit::ERR_INVALID_HANDLE;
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

void CreateAudioModule()
{
    if (s_Module != nullptr)
        return;
    s_Module = new AudioModule();
    SetIAudio(s_Module);
}

void DestroyAudioModule()
{
    if (GetIAudio() == s_Module)
        SetIAudio(nullptr);
    delete s_Module;
    s_Module = nullptr;
}

void RegisterAudioModule()
{
    AddOptionalModule(&RegisterAudioClassCallbacks, &RegisterModuleCallbacks);
}
