#pragma once
// The component that plays sound in a scene (class 82): its clip on a channel
// made by the clip, or without a clip the unit of a script filter on its game
// object. The channel plays into the source's dry group, which hangs under
// its wet group (the script filters' units), which hangs under the output
// group: a mixer group's, or the audio manager's "FX_UseVol" or
// "NoFX_UseVol". Play prepares a paused channel and queues the source; the
// audio manager starts every queued source in its next update, on the DSP
// clock. Per frame (or fixed step under a Rigidbody) the source hands the kit
// its position, velocity and the levels of its four distance curves; the
// kit's roll-off asks it for the distance attenuation. Main thread only,
// except the roll-off answer (the kit's mixing thread, reading only).
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class AudioClip;
class AudioSource;

enum AudioRolloffMode : int
{
    kRolloffLogarithmic = 0,
    kRolloffLinear = 1,
    kRolloffCustom = 2,
};

// The record a spatializer plug-in reads; all fields 32-bit, in this order.
struct SpatializerData
{
    float listenerMatrix[16]; // the listener's world-to-local matrix
    float sourceMatrix[16];   // the source's local-to-world matrix
    float spatialBlend;
    float reverbZoneMix;
    float spread; // degrees
    float stereoPan;
    // (plug-in state, distance, attenuation, out result) -> 0 on success.
    int (*distanceAttenuationCallback)(void* state, float distance, float attenuation, float* result);
};

// What the user data of a script filter's unit points at: who plays the unit
// as its sound. The script side owns the record; a source or listener only
// marks itself in it.
struct AudioFilterUnit
{
    AudioSource* playingSource = nullptr;
    bool playedByListener = false;
    // The unit's bypass while the kit was closed, restored when it restarts.
    bool m_SavedBypassState = false;
};

// Output routing by mixer group: answers the kit group a mixer group (by
// instance ID) plays into, or null; and wakes the group's mixer chain. Empty
// until the audio mixer fills it.
struct AudioMixerRouting
{
    AudioKit::ChannelGroup* (*groupChannelGroup)(InstanceID mixerGroup) = nullptr;
    void (*wakeOutputChain)(InstanceID mixerGroup) = nullptr;
};
void SetAudioMixerRouting(const AudioMixerRouting& routing);

// A stored reference to an audio mixer group, by instance ID.
struct AudioMixerGroupRef
{
    InstanceID instanceID = 0;
    static const char* GetTypeString() { return "PPtr<AudioMixerGroup>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};

class AudioSource : public AudioBehaviour
{
    VELMO_OBJECT_CLASS(AudioSource, AudioBehaviour, kClassAudioSource, false);

    explicit AudioSource(MemoryLabel label);
    ~AudioSource() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    void Update() override;
    void FixedUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // Playback. delay in seconds: 0 starts at the manager's next update, -d
    // d seconds after it, +d at d on the DSP clock without the paused time.
    void Play(double delay = 0.0);
    void Stop();
    bool IsPlaying() const;
    // The channel ended or went away (called by the channel).
    void ChannelEnded(SoundChannelInstance* channel);

    // Setters clamp, store and push to the channel.
    void SetVolume(float volume);
    float GetVolume() const { return m_Volume; }
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetPriority(int priority);
    int GetPriority() const { return m_Priority; }
    void SetDopplerLevel(float level);
    void SetMinDistance(float distance);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMaxDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetPan(float pan);
    float GetPan() const { return m_Pan2D; }
    void SetSpatialBlend(float blend);
    void SetSpread(float degrees);
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop; }
    void SetMute(bool mute);
    void SetSpatialize(bool spatialize);
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    void SetBypassEffects(bool bypass) { m_BypassEffects = bypass; }
    void SetBypassListenerEffects(bool bypass) { m_BypassListenerEffects = bypass; }
    void SetBypassReverbZones(bool bypass) { m_BypassReverbZones = bypass; }
    void SetAudioClip(AudioClip* clip);
    AudioClip* GetAudioClip() const;
    void SetOutputAudioMixerGroup(InstanceID group);
    float GetTime() const;
    void SetTime(float seconds);
    unsigned GetSamplePosition() const;
    void SetSamplePosition(unsigned position);

    AnimationCurve& GetCustomRolloffCurve() { return m_RolloffCustomCurve; }
    AnimationCurve& GetSpatialBlendCurve() { return m_PanLevelCustomCurve; }
    AnimationCurve& GetSpreadCurve() { return m_SpreadCustomCurve; }
    AnimationCurve& GetReverbZoneMixCurve() { return m_ReverbZoneMixCustomCurve; }

    // Called by the audio manager.
    void Update3DAttributes();
    void UpdatePauseState();
    void AssignOutputGroups();
    void ReleaseResources();
    void ApplyParameters();
    // Moves a delayed start later by span DSP ticks.
    void ShiftScheduledDelays(uint64_t span);
    void AttachFilterDSPs();
    double GetStartDelay() const { return m_StartDelay; }
    void SetStartDelay(double delay) { m_StartDelay = delay; }
    void MarkHasStartDelay() { m_HasStartDelay = true; }

    // Distance attenuation at the listener distance of the last 3D update.
    float GetDistanceAttenuation() const;
    float EvaluateRolloff(float distance) const;

    const SoundChannel& GetChannel() const { return m_Channel; }
    AudioKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    AudioKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    AudioKit::DSP* GetSpatializerDSP() const { return m_SpatializerDSP; }
    const SpatializerData* GetSpatializerData() const { return m_SpatializerData; }
    AudioKit::DSP* GetPlayingDSP() const { return m_PlayingDSP; }
    int GetVelocityUpdateModeValue() const { return m_VelocityUpdateMode; }
    bool NeedsLegacy2DUpgrade() const { return m_NeedsLegacy2DUpgrade; }

    // Builds the custom roll-off curve of version-1 data (distances in world
    // units) from its roll-off factor and volume bounds.
    void ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume);

private:
    void SetupGroups();
    // The script filters' units of the game object, made when create is set.
    bool GetFilterDSPs(bool create, dynamic_array<AudioKit::DSP*>& out);
    void UpdateChannel3D(SoundChannelInstance& channel);
    // The channel volume from m_Volume (attenuated under a spatializer).
    void SendVolume(SoundChannelInstance& channel);
    float ListenerDistance(const Vector3f& position) const;
    Vector3f CurrentVelocity(const Vector3f& position) const;
    // The curve at the normalised distance (d / MaxDistance), or its first key's value.
    float EvaluateDistanceCurve(AnimationCurve& curve, float normalizedDistance) const;
    template<class TransferFunction>
    void TransferVersion1(TransferFunction& transfer);

    AudioMixerGroupRef m_OutputAudioMixerGroup;
    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake;
    float m_Volume;
    float m_Pitch;
    bool m_Loop;
    bool m_Mute;
    bool m_Spatialize;
    int32_t m_Priority;
    float m_DopplerLevel;
    float m_MinDistance;
    float m_MaxDistance;
    float m_Pan2D;
    int32_t m_RolloffMode;
    bool m_BypassEffects;
    bool m_BypassListenerEffects;
    bool m_BypassReverbZones;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;

    SoundChannel m_Channel;
    AudioKit::ChannelGroup* m_DryGroup = nullptr;
    AudioKit::ChannelGroup* m_WetGroup = nullptr;
    AudioKit::DSP* m_PlayingDSP = nullptr;
    AudioKit::DSP* m_SpatializerDSP = nullptr;
    SpatializerData* m_SpatializerData = nullptr;
    uint32_t m_SamplePosition = 0;
    double m_StartDelay = 0.0;
    bool m_HasStartDelay = false;
    uint64_t m_PauseDSPClock = 0;
    int m_VelocityUpdateMode = 0;
    Vector3f m_LastPosition;
    // Written by each 3D update, read by the kit's roll-off on its mixing
    // thread, which must not walk transforms the main thread is changing.
    std::atomic<float> m_ListenerDistance{0.0f};
    bool m_NeedsLegacy2DUpgrade = false;
};

// The kit's 3D roll-off: asks the channel's owning source, 1 without one.
float RolloffCallback(AudioKit::Channel* channel, float distance);
// The sample position of a time on a clip: frequency x seconds, clamped to
// the 32-bit range; NaN and negative give 0.
uint32_t SamplePositionOfTime(double frequency, double seconds);
// The reverb send of a mix level: (r - 1) x 10000 above 1, log10(r) x 2000 in
// (0, 1], -10000 at or below 0.
int ReverbRoomOfMix(float mix);

// Registers the source class and its add-component handler.
void RegisterAudioSourceClass();
void PostRegisterAudioSourceClass();
