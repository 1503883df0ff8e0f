#pragma once
// Audio clips: SampleClip (271) holds the stored description of a sound's
// data and the handle of the kit sound made from it; AudioClip (83) adds the
// two-step load (the kit sound opened on the loading thread, integrated on
// the main thread) and clips made from a download, by script or for a movie.
// The audio bytes live in a resource file (m_Resource), read by the kit.
#include <cstdint>
#include <mutex>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Files/StreamedResource.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class WWW;
struct AudioClipLegacyData;

class SampleClip : public NamedObject
{
    VELMO_OBJECT_CLASS(SampleClip, NamedObject, kClassSampleClip, false);

    explicit SampleClip(MemoryLabel label);
    ~SampleClip() override;
    void CleanupBeforeDestroy() override;

    // Loads the sound on demand: true when audio is disabled or it loaded now.
    bool LoadAudioData();
    // True when audio is disabled or it unloaded now.
    bool UnloadAudioData();
    virtual SoundHandle::LoadState GetLoadState() const;
    bool IsLoadedOnDemand() const { return m_LoadedOnDemand; }
    // Makes m_Sound from m_Resource when the clip preloads or was loaded on demand.
    void LoadSoundFromResource();

    int32_t m_Frequency = 0;
    int32_t m_Channels = 0;
    int32_t m_BitsPerSample = 0;
    bool m_IsTrackerFormat = false;
    float m_Length = 0.0f;
    int32_t m_LoadType = 0;
    SoundHandle m_Sound;
    int32_t m_SubsoundIndex = 0;
    bool m_PreloadAudioData = true;
    bool m_LoadInBackground = false;
    bool m_Legacy3D = false;
    StreamedResource m_Resource;
    int32_t m_CompressionFormat = 0;
    SoundListNode<SampleClip> m_ModifiedClipNode;

protected:
    bool m_LoadedOnDemand = false;
};

// The kit mode and the sound-manager flags of a clip.
AudioKit::Mode CalculateFMODMode(const SampleClip& clip);
uint32_t CalculateSoundFlags(const SampleClip& clip, AudioKit::Mode mode);
// The kit's sound type from a path's extension; 0 when none is known.
int GetAudioTypeFromExtension(const char* path);
bool IsAudioFormatSupportedByPlatform(const char* path);
// Audio counts as disabled without a started kit.
bool IsAudioDisabled();

class AudioClip : public SampleClip
{
    VELMO_OBJECT_CLASS(AudioClip, SampleClip, kClassAudioClip, false);

    explicit AudioClip(MemoryLabel label);
    ~AudioClip() override;
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void InitializeAfterLoadThreaded() override;

    SoundChannel CreateChannel(bool paused, uint64_t startTime = 0);
    bool Reload();
    float GetLengthSec() const;
    unsigned GetSampleCount() const;
    unsigned GetFrequency() const;

    // Download, script and movie clips.
    AudioClipLegacyData& GetOrCreateLegacyData();
    bool InitStream(WWW* download, bool stream, bool compressed, int soundType);
    // Script clips: PCM from a script reader (and position) delegate, both
    // held by GC handles; 0 for none.
    bool CreateUserSound(const char* name, int samples, int channels, int frequency, bool stream,
                         ScriptingGCHandle reader, ScriptingGCHandle setPosition);
    // Movie clips: PCM bytes pushed by the movie player, read by the kit.
    bool InitMovieSound();
    void QueueAudioData(const void* data, size_t bytes);
    bool GetQueuedAudioData(void* buffer, size_t bytes);

    // The pending instance made on the loading thread.
    SoundHandle::Instance* GetPendingInstance() const { return m_PendingInstance; }

    // Kit callbacks.
    static AudioKit::Result ScriptPCMReadCallback(AudioKit::Sound* sound, void* data, unsigned bytes);
    static AudioKit::Result ScriptPCMSetPositionCallback(AudioKit::Sound* sound, int subsound, unsigned position,
                                                         AudioKit::TimeUnit unit);
    static AudioKit::Result moviepcmread(AudioKit::Sound* sound, void* data, unsigned bytes);

private:
    SoundHandle LoadSound();
    bool RequireLegacy(const char* signature) const;
    void ReleasePendingInstance();

    AudioClipLegacyData* m_LegacyData = nullptr;
    SoundHandle::Instance* m_PendingInstance = nullptr;
};

template<class TransferFunction>
void SampleClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    TRANSFER(m_LoadType);
    TRANSFER(m_Channels);
    TRANSFER(m_Frequency);
    TRANSFER(m_BitsPerSample);
    TRANSFER(m_Length);
    TRANSFER(m_IsTrackerFormat);
    transfer.Align();
    TRANSFER(m_SubsoundIndex);
    TRANSFER(m_PreloadAudioData);
    TRANSFER(m_LoadInBackground);
    TRANSFER(m_Legacy3D);
    transfer.Align();
    TRANSFER(m_Resource);
    TRANSFER(m_CompressionFormat);
    transfer.Align();
}

// Registers the clip classes with the class registry's start-up list.
void RegisterAudioClipClasses();
