#pragma once
// The audio module: the audio interface the rest of the engine calls
// (GetIAudio), forwarding to the audio manager, and its slot. The player
// starts and stops it (Runtime/Player/PlayerModules.h); with no module
// running every caller skips audio.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Object;
class WWW;

// What the player, scene loading and the script filters ask of audio.
class IAudio
{
public:
    virtual ~IAudio() {}
    virtual void SetPausedSecondary(bool paused) = 0; // second pause flag; unused by the player
    virtual void SetPaused(bool paused) = 0;          // the player's pause state
    virtual void FixedUpdate() = 0;                   // each fixed step
    virtual void Update() = 0;                        // after the late update
    virtual void StopAllSources() = 0;                // quit
    virtual void AfterSkinning() = 0;                 // script-filter sources after skinning
    // The rest do nothing unless a module overrides them.
    virtual void AfterSceneObjectsMarked() {} // a scene load marked the previous scene's objects
    // A clip made from a download's data, or null.
    virtual Object* CreateAudioClipFromStream(WWW* download, bool stream, bool compressed, int soundType)
    {
        (void)download, (void)stream, (void)compressed, (void)soundType;
        return nullptr;
    }
    virtual bool IsFormatSupportedByPlatform(const char* path) { (void)path; return false; }
    // Script filters: the filter's unit (made when missing), a new filter for
    // a script behaviour, its destruction, its unit without making one, bypass.
    virtual void* GetOrCreateFilterDSP(void* filter) { (void)filter; return nullptr; }
    virtual void* CreateAudioCustomFilter(Object* behaviour) { (void)behaviour; return nullptr; }
    virtual void DestroyAudioCustomFilter(void* filter) { (void)filter; }
    virtual void* GetFilterDSP(void* filter) { (void)filter; return nullptr; }
    virtual int SetFilterBypass(void* dsp, bool bypass) { (void)dsp, (void)bypass; return 0; }
    virtual void ReapplySettings(int mode) { (void)mode; }
    // Four 32-bit words of a device identifier, or null for the default device.
    virtual bool SelectOutputDriver(const uint32_t* identifier) { (void)identifier; return false; }
    virtual void SetOutputDeviceIdentifier(const uint8_t* identifier) { (void)identifier; }
};

// The running module, or null while none runs (callers skip audio then). The
// slot does not own the object; null clears it.
IAudio* GetIAudio();
void SetIAudio(IAudio* module);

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

// The module's creation (which fills the slot) and destruction, as engine
// start and clean-up run them.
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
