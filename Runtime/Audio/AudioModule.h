#pragma once
// The audio module: the audio interface the rest of the engine calls
// (GetIAudio), forwarding to the audio manager. Registered while the engine
// runs; with no module registered every caller skips audio.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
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
    // Script filters (AudioCustomFilter): the unit, made when missing; a new
    // filter of a script behaviour; its deletion; its unit as it is; bypass.
    void* GetOrCreateFilterDSP(void* filter) override;
    void* CreateAudioCustomFilter(Object* behaviour) override;
    void DestroyAudioCustomFilter(void* filter) override;
    void* GetFilterDSP(void* filter) override;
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

// The record of the engine texture that shows the host's camera frames.
struct CameraFrameTexture
{
    int64_t nativeTexture = 0;
    TextureID textureID = 0;
    uint16_t newFrame = 0;
};
// A camera frame arrived: the record takes its native texture and a new-frame
// mark, and the main-thread graphics device binds the native texture to the
// record's texture ID (kind 2). Main thread, with a graphics device.
void HandOverCameraFrame(intptr_t nativeTexture, CameraFrameTexture& target);
