#pragma once
// The audio settings manager and owner of the audio kit: a global game
// manager (class 11, context slot 3) in "globalgamemanagers". It starts and
// configures the kit, builds the four channel groups under the kit's master
// group, inserts its master unit (which counts the mixed samples into the host
// record), keeps the listener list, drives it per frame and fixed step, keeps
// the pause time, reacts to device-list changes and can close and restart the
// kit. Main thread only, except the master unit and the kit callbacks.
#include <cstdint>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioEffects.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"

class AudioClip;
class AudioListener;
class AudioMixer;
class AudioSource;
class AudioScriptBuffers;
class WWW;

class AudioManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(AudioManager, GlobalGameManager, kClassAudioManager, false);

    explicit AudioManager(MemoryLabel label);
    ~AudioManager() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;

    // Kit start-up and output set-up; false leaves audio without a kit.
    bool InitFMOD();
    bool InitOutput();
    void CloseFMOD();
    void ReloadFMOD();

    AudioKit::System* GetFMODSystem() const { return m_System; }
    bool IsAudioDisabled() const { return m_DisableAudio; }
    AudioKit::ChannelGroup* GetChannelGroup_FMODMaster() const { return m_ChannelGroup_FMODMaster; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVolume; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_UseVolume() const { return m_ChannelGroup_FX_UseVolume; }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_IgnoreVolume() const { return m_ChannelGroup_NoFX_IgnoreVolume; }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_UseVolume() const { return m_ChannelGroup_NoFX_UseVolume; }
    AudioKit::DSP* GetMasterDSP() const { return m_MasterDSP; }
    // Made after a successful start, destroyed when the kit closes.
    SoundManager* GetSoundManager() const { return m_SoundManager; }
    // Made on first call.
    AudioScriptBuffers& GetScriptBuffers();
    // The script-domain event: makes the script buffers when missing and
    // (re)allocates their arrays.
    static void OnScriptBuffersEvent();

    // Kit sounds of download and movie clips; null on failure or without a kit.
    SoundHandle::Instance* CreateFMODSoundFromStream(WWW* data, int type, AudioKit::SoundFormat format, int frequency,
                                                     int channels, bool stream, bool compressed, AudioClip* clip);
    SoundHandle::Instance* CreateFMODSoundFromMovie(AudioClip* clip);
    uint64_t GetDSPClock() const;
    static EffectHostRecord& GetHostRecord();

    void AddListener(AudioListener& listener);
    void RemoveListener(AudioListener& listener);
    // Every source asks each frame: kept inline.
    AudioListener* GetCurrentListener() const { return m_Listeners.empty() ? nullptr : m_Listeners.back(); }

    // Sources: queued by Play until the next update, then active until they
    // stop. Each list keeps the order of arrival; a source is in it once.
    void ScheduleSource(AudioSource& source, double delay);
    void RemoveSource(AudioSource& source);
    void RemoveScheduledSource(AudioSource& source);
    bool IsScheduled(const AudioSource& source) const;
    bool IsActive(const AudioSource& source) const;
    void UpdateRouting();
    // Loaded mixers, updated every frame in the order they were added.
    void AddMixer(AudioMixer& mixer);
    void RemoveMixer(AudioMixer& mixer);
    const std::vector<AudioMixer*>& GetMixers() const { return m_Mixers; }
    // Unloads every listed mixer whose output group belongs to the given mixer.
    void UnloadMixersRoutedInto(AudioMixer& mixer);
    // Starts the queued sources on the DSP clock read once.
    void ProcessScheduledSources();

    void Update();
    void FixedUpdate();

    void SetPause(bool paused);
    void SetPlayerPause(bool paused);
    bool IsPaused(bool ignoreAudioPause) const;
    uint64_t GetPausedDSPTicks() const { return m_PausedDSPTicks; }

    void SetVolume(float volume);
    float GetCurrentVolume() const { return m_CurrentVolume; }
    void SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                               const AudioKit::Vector& up, const AudioKit::Vector& forward);

    bool SelectOutputDriver(const uint32_t* identifier);
    void SetOutputDeviceIdentifier(const uint8_t* identifier);

    // The registry of plug-in effect definitions, refreshed on each call.
    std::vector<EffectWrapper*>& GetEffectRegistry();
    EffectWrapper** GetAudioEffectDefinitions(int& outCount);
    void GetSpatializerDefinitions(std::vector<EffectWrapper*>& out);
    EffectWrapper* GetSpatializerDefinition();

    // Kit device-list callback.
    static AudioKit::Result DeviceChangedCallback(AudioKit::System* system, AudioKit::SystemCallbackType type,
                                                  void* data1, void* data2);
    void InvokeConfigurationChanged();

    // The output the kit starts on when no device is wanted: the player runs
    // headless on the null output, or on the WAV sink with its file path.
    // Auto-detect (the default) leaves the choice to the kit.
    static void SetHeadlessOutput(AudioKit::OutputType output, const char* wavPath);
    // Runs instead of the script notification (the script bindings install it).
    typedef void (*ConfigurationChangedHandler)(bool deviceWasChanged);
    static void SetConfigurationChangedHandler(ConfigurationChangedHandler handler);

    // Settings (stored form).
    float m_Volume;
    float m_RolloffScale;
    float m_DopplerFactor;
    int32_t m_DefaultSpeakerMode;
    int32_t m_SampleRate;
    int32_t m_DSPBufferSize;
    int32_t m_VirtualVoiceCount;
    int32_t m_RealVoiceCount;
    core_string m_SpatializerPlugin;
    bool m_DisableAudio;

private:
    bool CheckFMODResult(AudioKit::Result result, const char* text);
    bool CreateChannelGroups();
    void RerouteReverbUnit();
    void UpdatePauseState();
    void ApplyVolume(float volume);
    void DestroyEffectRegistry();
    // Headless sinks mix only when pumped: by the frame's delta time.
    void PumpHeadlessOutput();

    AudioKit::System* m_System;
    AudioKit::ChannelGroup* m_ChannelGroup_FMODMaster;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_IgnoreVolume;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_UseVolume;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_IgnoreVolume;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_UseVolume;
    AudioKit::DSP* m_MasterDSP;
    float m_CurrentVolume;
    bool m_AudioPaused;
    bool m_PlayerPaused;
    uint32_t m_DriverCaps;
    int32_t m_ControlPanelSpeakerMode;
    int32_t m_AppliedSpeakerMode;
    int32_t m_AppliedSampleRate;
    int32_t m_AppliedDSPBufferSize;
    int32_t m_AppliedVirtualVoiceCount;
    int32_t m_AppliedRealVoiceCount;
    uint64_t m_PausedDSPTicks;
    uint64_t m_PauseStart;
    bool m_ConfigurationChanged;
    bool m_DeviceWasChanged;
    bool m_ResetRequested;
    int32_t m_NotificationDepth;
    uint8_t m_RequestedOutputDevice[16];
    double m_PumpCarry;
    std::vector<AudioListener*> m_Listeners;
    std::vector<AudioSource*> m_PendingSources;
    std::vector<AudioSource*> m_ActiveSources;
    std::vector<AudioMixer*> m_Mixers;
    SoundManager* m_SoundManager = nullptr;
    AudioScriptBuffers* m_ScriptBuffers = nullptr;
    std::vector<EffectWrapper*> m_EffectRegistry;
};

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", 0x800);
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    TRANSFER(m_SampleRate);
    TRANSFER(m_DSPBufferSize);
    TRANSFER(m_VirtualVoiceCount);
    TRANSFER(m_RealVoiceCount);
    TRANSFER(m_SpatializerPlugin);
    TRANSFER(m_DisableAudio);
    transfer.Align();
}

// The manager in context slot 3; the pointer form is null without one.
AudioManager& GetAudioManager();
AudioManager* GetAudioManagerPtr();
