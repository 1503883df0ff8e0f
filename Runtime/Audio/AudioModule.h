#pragma once
// The audio module: the audio interface the rest of the engine calls
// (GetIAudio), forwarding to the audio manager. Registered while the engine
// runs; with no module registered every caller skips audio.
#include "Runtime/Player/ModuleInterfaces.h"

class AudioModule : public IAudio
{
public:
    void SetPausedSecondary(bool paused) override;
    void SetPaused(bool paused) override;
    void FixedUpdate() override;
    void Update() override;
    void StopAllSources() override {}
    void AfterSkinning() override {}
    Object* CreateAudioClipFromStream(WWW* download, bool stream, bool compressed, int soundType) override;
    bool IsFormatSupportedByPlatform(const char* path) override;
    int SetFilterBypass(void* dsp, bool bypass) override;
    void ReapplySettings(int mode) override;
    bool SelectOutputDriver(const uint32_t* identifier) override;
    void SetOutputDeviceIdentifier(const uint8_t* identifier) override;
};

// Hands the audio classes and the module to the engine start-up; run before
// the engine starts (the player and the data builder do).
void RegisterAudioModule();
// The module's creation and destruction, as engine start and clean-up run them.
void CreateAudioModule();
void DestroyAudioModule();
