#pragma once
// One playback of a sound: the engine's side of one kit channel. It exists
// before the kit channel does (its sound may still be loading); parameters set
// meanwhile wait in its ParameterBuffer and reach the kit channel, in a fixed
// order, when it starts. It deletes itself when the kit reports the end of its
// kit channel; SoundChannel handles then read empty. Main thread only.
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Audio/sound/SoundTypes.h"
#include "Runtime/Utilities/WeakPtr.h"

class AudioSource;

class SoundChannelInstance
{
public:
    static constexpr const char* kUserDataTypeName = "SoundChannelInstance";

    struct ParameterBuffer
    {
        AudioKit::Vector pos{}, vel{};
        float dopplerlevel = 0.0f;
        float minDist = 0.0f, maxDist = 0.0f;
        float panlevel = 0.0f;
        float spread = 0.0f;
        AudioKit::ChannelGroup* group = nullptr;
        unsigned delayhi[AudioKit::DELAYTYPE_MAX] = {};
        unsigned delaylo[AudioKit::DELAYTYPE_MAX] = {};
        float pan = 0.0f;
        unsigned position_pcm = 0;
        int priority = 0;
        AudioKit::ReverbChannelProperties reverbproperties{};
        bool mute = false;
        bool loop = false;

        bool posBuffered = false, velBuffered = false, dopplerlevelBuffered = false, distanceBuffered = false,
             panlevelBuffered = false, spreadBuffered = false, groupBuffered = false,
             delayBuffered[AudioKit::DELAYTYPE_MAX] = {}, panBuffered = false, positionBuffered = false,
             priorityBuffered = false, reverbBuffered = false, muteBuffered = false, loopBuffered = false;
        bool anyBuffered = false;

        // Sends every marked parameter in the fixed order, clearing the marks.
        void Apply(AudioKit::Channel* channel);
    };

    SoundChannelInstance(SoundHandle handle, bool paused);
    virtual ~SoundChannelInstance();
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    // Setters: buffered without a kit channel, sent at once with one.
    AudioKit::Result set3DAttributes(const AudioKit::Vector* pos, const AudioKit::Vector* vel);
    AudioKit::Result set3DDopplerLevel(float level);
    AudioKit::Result set3DMinMaxDistance(float minDist, float maxDist);
    AudioKit::Result set3DPanLevel(float level);
    AudioKit::Result set3DSpread(float spread);
    AudioKit::Result setChannelGroup(AudioKit::ChannelGroup* group);
    AudioKit::Result setDelay(AudioKit::DelayType type, unsigned hi, unsigned lo);
    AudioKit::Result setMute(bool mute);
    AudioKit::Result setPan(float pan);
    AudioKit::Result setPriority(int priority);
    AudioKit::Result setReverbProperties(const AudioKit::ReverbChannelProperties* properties);
    AudioKit::Result SetPositionPCM(unsigned position);
    AudioKit::Result SetLoop(bool loop);

    // Getters.
    AudioKit::Result getDelay(AudioKit::DelayType type, unsigned* hi, unsigned* lo) const;
    AudioKit::Result isPlaying(bool* playing) const;
    AudioKit::Result getReverbProperties(AudioKit::ReverbChannelProperties* properties) const;
    AudioKit::Result GetPositionPCM(unsigned* position) const;

    // Control.
    void SetFMODChannel(AudioKit::Channel* channel);
    void ApplyBufferedParameters();
    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void Stop();
    void Update();
    static AudioKit::Result FMODChannelCallback(AudioKit::Channel* channel, AudioKit::ChannelCallbackType type,
                                                void* data1, void* data2);

    AudioKit::Channel* GetFMODChannel() const { return m_FMODChannel; }
    bool IsStoppedBeforeStart() const { return m_StoppedBeforeStart; }
    bool IsPending() const { return m_PendingNode.IsInList(); }
    WeakPtrData<SoundChannelInstance>* GetWeakBlock() const { return m_WeakBlock; }

    ParameterBuffer m_Buffer;
    SoundUserDataGeneric<SoundChannelInstance> m_UserData;
    AudioKit::Channel* m_FMODChannel = nullptr;
    SoundHandle m_SoundHandle;
    SoundListNode<SoundChannelInstance> m_SoundNode;
    SoundListNode<SoundChannelInstance> m_PendingNode;
    SoundListNode<SoundChannelInstance> m_ManagerNode;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    float m_BaseFrequency = 1.0f;
    bool m_Paused;
    bool m_StoppedBeforeStart = false;
    // The audio source playing this channel, told when the channel goes.
    AudioSource* m_OwningSource = nullptr;

private:
    WeakPtrData<SoundChannelInstance>* m_WeakBlock;
};

// A weak reference to a channel; reads empty once the channel is gone.
class SoundChannel
{
public:
    SoundChannel() = default;
    explicit SoundChannel(SoundChannelInstance* channel) : m_Ref(channel != nullptr ? channel->GetWeakBlock() : nullptr) {}

    // A new channel for the handle, unstarted.
    static SoundChannelInstance* Create(const SoundHandle& handle, bool paused);

    SoundChannelInstance* operator->() const { return m_Ref.Get(); }
    SoundChannelInstance* Get() const { return m_Ref.Get(); }
    bool IsValid() const { return m_Ref.Get() != nullptr; }
    void Release() { m_Ref.Reset(); }

private:
    WeakPtr<SoundChannelInstance> m_Ref;
};
