#pragma once
// The sound manager: owns every kit sound made for audio clips, one
// SoundHandle::Instance per sound, follows sounds that open in the
// background, starts channels asked for while their sound was loading,
// disposes sounds nobody refers to and releases them once that is safe.
// Main thread only, except CreateSoundInstance (also the loading thread).
#include <cstdint>
#include <set>
#include <string>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Audio/sound/SoundTypes.h"
#include "Runtime/Files/StreamedResource.h"
#include "Runtime/Utilities/WeakPtr.h"

class SampleClip;
class SoundChannel;
class SoundChannelInstance;
class SoundManager;

// The read-only face of a sound instance.
class SoundHandleAPI
{
public:
    enum LoadState : int32_t
    {
        kNone = 0,
        kLoadingContainer = 1,
        kLoadingSound = 2,
        kLoaded = 3,
        kFailed = 4,
    };

    LoadState GetLoadState() const { return m_LoadState; }
    // Zero unless loaded; a failed kit call is logged and reads zero.
    unsigned GetLengthPCM() const;
    float GetLengthMS() const;
    float GetFrequency() const;
    AudioKit::Sound* GetSound() const { return m_Sound; }

    // The sound channels play; the state of its load.
    AudioKit::Sound* m_Sound = nullptr;
    LoadState m_LoadState = kNone;
};

class SoundHandle
{
public:
    using LoadState = SoundHandleAPI::LoadState;
    class Instance;

    SoundHandle() = default;
    explicit SoundHandle(WeakPtrData<Instance>* block);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    // Assigns the empty handle.
    void Release();
    // The instance, or null when empty or the instance was disposed.
    Instance* GetInstance() const { return m_Block != nullptr ? m_Block->GetTarget() : nullptr; }
    SoundHandleAPI* operator->() const;
    bool IsValid() const { return GetInstance() != nullptr; }
    LoadState GetLoadState() const;

    SoundChannel CreateChannel(bool paused);

private:
    WeakPtrData<Instance>* m_Block = nullptr;
};

class SoundHandle::Instance : public SoundHandleAPI
{
public:
    static constexpr const char* kUserDataTypeName = "SoundHandle::Instance";

    Instance(AudioKit::Mode mode, SampleClip* clip, LoadState state);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    SoundChannel CreateChannel(SoundHandle& handle, bool paused);
    void UpdateLoadState();
    void Dispose();
    void ReleaseIfNotReferenced();
    // The clip's instance ID for messages, 0 without a clip.
    int ClipInstanceID() const;
    // Instances alive in this process, for leak checks.
    static int GetLiveCount();
    // Whether the instance has ended its load (loaded or failed).
    bool HasSettled() const { return m_LoadState == kLoaded || m_LoadState == kFailed; }

    SoundListNode<Instance> m_ManagerNode;
    SoundUserDataGeneric<Instance> m_UserData;
    int32_t m_SubsoundIndex = -1;
    SoundListNode<SoundChannelInstance> m_Channels;
    AudioKit::Sound* m_FSB = nullptr;
    AudioKit::Mode m_Mode;
    SampleClip* m_Clip;
    uint32_t m_Flags = 0;
    StreamedResource m_Resource;
    SoundListNode<SoundChannelInstance> m_PendingChannels;
    Instance* m_RingPrev;
    Instance* m_RingNext;
    bool m_Disposed = false;
    WeakPtrData<Instance>* m_WeakBlock;

private:
    friend class SoundManager;
    friend class SoundHandle;
    // Sets m_LoadState (for the manager, which integrates and settles).
    void SetLoadState(LoadState state) { m_LoadState = state; }
    // Starts one pending channel; false leaves it pending.
    AudioKit::Result StartPendingChannel(SoundChannelInstance& channel);
    void ChooseSubsound(AudioKit::Sound*& outSubsound);
    void LinkRingAfter(Instance& other);
    void UnlinkRing();
    void ClearWeakBlock();
    void ReleaseKitSound();
};

// Flags of an instance.
enum : uint32_t
{
    kSoundFlagOneChannelPerInstance = 2,
};

// Creates an instance and its kit sound (state 1 with MODE_NONBLOCKING, else
// 2), not yet in any list. The kit's result, 0 with the instance in out.
AudioKit::Result CreateSoundInstance(SoundHandle::Instance** out, const char* name, AudioKit::Mode mode,
                                     SampleClip* clip, uint32_t length, uint32_t offset,
                                     AudioKit::CreateSoundExInfo* exinfo);

class SoundManager
{
public:
    // The one manager (GetSoundManager answers it while it lives), on the
    // kit system it pumps while shutting down.
    explicit SoundManager(AudioKit::System* system);
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundHandle GetHandle(const StreamedResource& resource, int subsoundIndex, AudioKit::Mode mode, uint32_t flags,
                          SampleClip* clip);
    SoundHandle IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t flags,
                                   int subsoundIndex, SoundHandle::LoadState state);
    SoundHandle GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t flags, SampleClip* clip);
    AudioKit::Result CreateSoundInternal(const char* name, AudioKit::Mode mode, AudioKit::CreateSoundExInfo* exinfo,
                                         SoundHandle& out, uint32_t flags, SampleClip* clip);

    void Update();
    void UpdateChannels();
    void DisposeSound(SoundHandle::Instance* instance);
    void FlushDisposedSounds();

    void RegisterModifiedClip(SampleClip* clip);
    void UnloadDynamicClip(SampleClip* clip);
    void DynamicUnload(SoundHandle::Instance* instance);
    void OnExitPlayMode();
    static void OnExitPlayModeStatic();

    AudioKit::System* GetSystem() const { return m_System; }
    // For the channels (each links itself on construction).
    SoundListNode<SoundChannelInstance>& GetChannelList() { return m_Channels; }

    // Counts, for tests and diagnostics.
    int CountLoading() const { return Count(m_Loading); }
    int CountLoaded() const { return Count(m_Loaded); }
    int CountDisposed() const { return Count(m_Disposed); }

    // Passes of the shutdown wait (10 ms each, 500 by default) before sounds
    // still loading are released unfinished.
    void SetShutdownPasses(int passes) { m_ShutdownPasses = passes; }

    // True the first time a resource file is found missing: every clip stored
    // in it fails alike, and the file is named once. Any thread.
    bool IsFirstReportOfMissingFile(const char* name);

private:
    friend class SoundHandle::Instance;
    static int Count(const SoundListNode<SoundHandle::Instance>& list);
    void UpdateLoadingInstance(SoundHandle::Instance& instance);
    void ReleaseDisposed(bool force);
    void PumpKit();

    AudioKit::System* m_System;
    int m_ShutdownPasses = 500;
    SoundListNode<SoundChannelInstance> m_Channels;
    SoundListNode<SoundHandle::Instance> m_Loading;
    SoundListNode<SoundHandle::Instance> m_Loaded;
    SoundListNode<SoundHandle::Instance> m_Disposed;
    SoundListNode<SampleClip> m_ModifiedClips;
    // At most kMaxRememberedMissingFiles names; past them each failure is
    // logged again.
    static constexpr size_t kMaxRememberedMissingFiles = 256;
    Mutex m_MissingFilesLock;
    std::set<std::string> m_MissingFiles;
};

// The audio manager's sound manager, null without a started kit.
SoundManager* GetSoundManager();
