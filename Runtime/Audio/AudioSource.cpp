/*
 * Plays a clip, or a script filter when there is no clip, through one kit channel, and keeps that
 * channel in step with the component's stored settings. Play builds the groups, obtains a channel,
 * attaches filters, applies the parameters and hands the start to the audio manager; Stop undoes
 * the channel side and ReleaseResources the groups. Sound runs from the channel into the dry
 * group, then through the wet group unless effects are bypassed, and on to a mixer or manager
 * group. Position updates store the listener distance, which the kit's rolloff callback later
 * reads from its mixing thread.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioEffects.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"

static_assert(sizeof(SpatializerData) == 152, "the spatializer record is shared with plug-ins");

namespace
{
const char* const kSourcePath = "Runtime/Audio/AudioSource";

// One routing shared by all sources. Its callbacks are tested for null before each call, and
// without them a source uses the manager's own groups.
AudioMixerRouting s_MixerRouting;

// Evaluates the call once, logs a failure and carries on, so the code after it must cope with a
// call that did nothing. The do/while form makes it a single statement, which lets it stand under
// an if without braces.
#define SOURCE_LOGGED(text, call)                                                                                   \
    do                                                                                                              \
    {                                                                                                               \
        const AudioKit::Result loggedResult_ = (call);                                                              \
        if (loggedResult_ != AudioKit::OK)                                                                          \
            ErrorStringFormat("%s(%d) : Error executing %s (%s)", kSourcePath, __LINE__, text,                      \
                              AudioKit::ResultText(loggedResult_));                                              \
    } while (0)

const char kSpatializerMissing[] =
    "Failed to initialize spatializer. No plugin has been selected. Please check that the project audio settings and "
    "the plugin importer settings have been set up correctly.";

AudioKit::Vector ToKit(const Vector3f& v)
{
    return AudioKit::Vector{v.x, v.y, v.z};
}

// Stands for a constant: EvaluateDistanceCurve returns the value of a lone key at every distance.
// The keys are edited directly, so the cache has to be dropped by hand.
void SingleKey(AnimationCurve& curve, float value)
{
    curve.m_Curve.clear();
    curve.m_Curve.push_back(Keyframe(0.0f, value));
    curve.InvalidateCache();
}

// A curve without keys gets (0, value); a lone key is clamped.
void RepairCurve(AnimationCurve& curve, float value, float low, float high)
{
    if (curve.GetKeyCount() == 0)
        SingleKey(curve, value);
    else if (curve.GetKeyCount() == 1)
        curve.m_Curve[0].value = std::clamp(curve.m_Curve[0].value, low, high);
}

void CopyMatrix(float* out, const Matrix4x4f& m)
{
    std::memcpy(out, m.GetPtr(), sizeof(float) * 16);
}

// The message's contents are not needed: the call walks the object's components again and attaches
// whatever filters it finds, the new one included.
void OnSourceDidAddComponent(Object* receiver, int, MessageData&)
{
    static_cast<AudioSource*>(receiver)->AttachFilterDSPs();
}

// Gives null for a null DSP, a failed query or absent user data, so callers test one result for
// all three cases.
AudioFilterUnit* FilterUnitOf(AudioKit::DSP* dsp)
{
    void* data = nullptr;
    if (dsp == nullptr || dsp->getUserData(&data) != AudioKit::OK)
        return nullptr;
    return static_cast<AudioFilterUnit*>(data);
}
}

// Copies the table but moves no source. A source that is already routed takes up the new table the
// next time AssignOutputGroups runs for it.
void SetAudioMixerRouting(const AudioMixerRouting& routing)
{
    s_MixerRouting = routing;
}

uint32_t SamplePositionOfTime(double frequency, double seconds)
{
    const double samples = frequency * seconds;
    // NaN fails both comparisons and gives 0 like a negative time.
    if (!(samples > 0.0))
        return 0;
    // Converting a double beyond the range of uint32_t is undefined in C++, so large and infinite
    // products stop at the maximum first.
    if (samples >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(samples);
}

int ReverbRoomOfMix(float mix)
{
    if (mix > 1.0f)
        return int((mix - 1.0f) * 10000.0f);
    if (mix > 0.0f)
        return int(std::log10(mix) * 2000.0f);
    return -10000;
}

AudioSource::AudioSource(MemoryLabel label)
    : AudioBehaviour(label)
    , m_PlayOnAwake(true)
    , m_Volume(1.0f)
    , m_Pitch(1.0f)
    , m_Loop(false)
    , m_Mute(false)
    , m_Spatialize(false)
    , m_Priority(128)
    , m_DopplerLevel(1.0f)
    , m_MinDistance(1.0f)
    , m_MaxDistance(500.0f)
    , m_Pan2D(0.0f)
    , m_RolloffMode(kRolloffLogarithmic)
    , m_BypassEffects(false)
    , m_BypassListenerEffects(false)
    , m_BypassReverbZones(false)
    , m_LastPosition(0.0f, 0.0f, 0.0f)
{
    // A new source starts with a spatial blend of 1, while ResetToDefaults ends at 0 because
    // RepairCurve fills the emptied curve with 0. The custom rolloff curve has no keys until
    // CheckConsistency adds them.
    SingleKey(m_PanLevelCustomCurve, 1.0f);
    SingleKey(m_SpreadCustomCurve, 0.0f);
    SingleKey(m_ReverbZoneMixCustomCurve, 1.0f);
}

AudioSource::~AudioSource() = default;

// On the main thread: the destructor may run on the deleting thread, beside
// the manager's updates of its source lists.
void AudioSource::CleanupBeforeDestroy()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveSource(*this);
    // RolloffCallback follows m_OwningSource from the channel, so a channel that outlives this
    // source must not keep pointing at it. A channel owned by another source is left alone.
    if (SoundChannelInstance* channel = m_Channel.Get(); channel != nullptr && channel->m_OwningSource == this)
        channel->m_OwningSource = nullptr;
    m_Channel.Release();
    Super::CleanupBeforeDestroy();
}

AudioClip* AudioSource::GetAudioClip() const
{
    return m_AudioClip.Get();
}

// --- Defaults and repair

void AudioSource::CheckConsistency()
{
    // Brings loaded or edited values into range without touching the channel; ApplyParameters
    // sends them on. The minimum distance is settled before the maximum, which is raised from it.
    Super::CheckConsistency();
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_Pitch = std::clamp(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + 1e-6f);
    // The default custom rolloff falls from 1 at the source to 0 at m_MaxDistance, since
    // EvaluateRolloff reads this curve at distance divided by that maximum.
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        m_RolloffCustomCurve.m_Curve.push_back(Keyframe(0.0f, 1.0f));
        m_RolloffCustomCurve.m_Curve.push_back(Keyframe(1.0f, 0.0f));
        m_RolloffCustomCurve.InvalidateCache();
    }
    else if (m_RolloffCustomCurve.GetKeyCount() == 1)
        m_RolloffCustomCurve.m_Curve[0].value = std::clamp(m_RolloffCustomCurve.m_Curve[0].value, 0.0f, 1.0f);
    RepairCurve(m_PanLevelCustomCurve, 0.0f, 0.0f, 1.0f);
    RepairCurve(m_SpreadCustomCurve, 0.0f, 0.0f, 1.0f);
    RepairCurve(m_ReverbZoneMixCustomCurve, 1.0f, 0.0f, 1.1f);
    // Data from an older version took its 2D or 3D nature from the clip. A clip without m_Legacy3D
    // makes the source fully 2D, with a blend of 0 and no reverb zone mix. A blend curve with
    // several keys is taken as deliberate and kept, and without a clip nothing changes.
    if (m_NeedsLegacy2DUpgrade && m_PanLevelCustomCurve.GetKeyCount() == 1)
    {
        const AudioClip* clip = GetAudioClip();
        if (clip != nullptr && !clip->m_Legacy3D)
        {
            m_PanLevelCustomCurve.m_Curve[0].value = 0.0f;
            if (m_ReverbZoneMixCustomCurve.GetKeyCount() > 0)
                m_ReverbZoneMixCustomCurve.m_Curve[0].value = 0.0f;
            m_PanLevelCustomCurve.InvalidateCache();
            m_ReverbZoneMixCustomCurve.InvalidateCache();
        }
    }
}

void AudioSource::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Priority = 128;
    m_RolloffMode = kRolloffLogarithmic;
    m_Pan2D = 0.0f;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Loop = m_Mute = m_Spatialize = false;
    m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    m_PlayOnAwake = true;
    // The curves are only emptied here. CheckConsistency at the end fills them: rolloff from 1 to
    // 0, blend 0, spread 0 and reverb zone mix 1. The clip and the mixer group are not reset by
    // this method.
    for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve, &m_ReverbZoneMixCustomCurve})
    {
        curve->m_Curve.clear();
        curve->InvalidateCache();
    }
    CheckConsistency();
}

// Samples the old formula, volume / ((x - 1) * factor + 1), into curve keys. With volume 1 and
// factor 2, x = 3 gives 1 / 5 = 0.2, which is then held between the minimum and maximum volume.
void AudioSource::ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume)
{
    const float volume = m_Volume;
    auto valueAt = [&](float x) {
        const float denominator = (x - 1.0f) * rolloffFactor + 1.0f;
        // Near the source the denominator can reach zero or less: factor 2 at x = 0 gives -1. The
        // plain volume is used there instead of an infinite or negative level.
        const float level = denominator > 0.0f ? volume / denominator : volume;
        return std::max(minVolume, std::min(maxVolume, level));
    };
    m_RolloffCustomCurve.m_Curve.clear();
    m_RolloffCustomCurve.AddKey(Keyframe(0.0f, valueAt(0.0f)));
    // The distances double, so keys lie closest where the formula bends most. With a maximum of
    // 500 they run from 0.1 to 409.6, which is 13 keys between the two end keys.
    for (float x = 0.1f; m_MaxDistance > x; x *= 2.0f)
    {
        Keyframe key(x, valueAt(x));
        // Each side's slope is measured over a tenth of x. The two sides are taken apart because
        // the volume limits can put a corner at a key, as where the level first drops below the
        // maximum.
        const float step = x / 10.0f;
        key.inSlope = (valueAt(x) - valueAt(x - step)) / step;
        key.outSlope = (valueAt(x + step) - valueAt(x)) / step;
        m_RolloffCustomCurve.AddKey(key);
    }
    m_RolloffCustomCurve.AddKey(Keyframe(m_MaxDistance, valueAt(m_MaxDistance)));
}

// --- Lifecycle

void AudioSource::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    if (IsRegistered())
    {
        ApplyParameters();
        // For these modes the last position starts at the present one, so the first velocity
        // CurrentVelocity derives does not span the distance from a stale position.
        if ((int(mode) & (0x1 | 0x4 | 0x8)) != 0)
            if (Transform* transform = GetGameObject().GetTransformComponent())
                m_LastPosition = transform->GetPosition();
    }
    Super::InitializeAfterLoad(mode);
}

// No earlier start is remembered: each registration in a playing game starts the source again
// while m_PlayOnAwake is set.
void AudioSource::RegisterWithManagers()
{
    if (m_PlayOnAwake && IsGamePlaying())
        Play(0.0);
}

void AudioSource::UnregisterFromManagers()
{
    Stop();
    ReleaseResources();
}

// Can be called repeatedly, since each pointer is set to null once its object is released. The
// channel stops first, while its groups still exist, and the dry group goes before the wet group
// that may contain it.
void AudioSource::ReleaseResources()
{
    Stop();
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            if (!IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
                continue;
            ScriptBehaviour& behaviour = static_cast<ScriptBehaviour&>(gameObject->GetComponentAtIndex(i));
            // Asks for the filter that exists and creates none. It is removed from the graph but
            // not released, because the behaviour still hands it out afterwards.
            AudioKit::DSP* dsp = static_cast<AudioKit::DSP*>(behaviour.GetAudioFilterDSP());
            if (dsp == nullptr)
                continue;
            // The unit leaves this source's groups before they go.
            if (AudioFilterUnit* unit = FilterUnitOf(dsp); unit != nullptr && unit->playingSource == this)
                unit->playingSource = nullptr;
            SOURCE_LOGGED("dsp->remove()", dsp->remove());
        }
    }
    // The record came with the spatializer DSP from CreateEffectDSP, so the pointer is dropped
    // before the DSP is released.
    m_SpatializerData = nullptr;
    if (m_SpatializerDSP != nullptr)
        m_SpatializerDSP->release();
    m_SpatializerDSP = nullptr;
    if (m_DryGroup != nullptr)
        SOURCE_LOGGED("m_dryGroup->release()", m_DryGroup->release());
    m_DryGroup = nullptr;
    if (m_WetGroup != nullptr)
        SOURCE_LOGGED("m_wetGroup->release()", m_WetGroup->release());
    m_WetGroup = nullptr;
}

// --- Playback

void AudioSource::Play(double delay)
{
    // Starts the source after the given delay. Without audio it returns silently, while a source
    // that is not registered gets a warning. A second call while a channel is running restarts the
    // sound, except when that channel is paused.
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    if (!IsRegistered())
    {
        WarningStringObject("Can not play a disabled audio source", GetInstanceID());
        return;
    }
    // The groups come first, because both the resumed channel and a new one are put into
    // m_DryGroup below.
    SetupGroups();
    if (s_MixerRouting.wakeOutputChain != nullptr && !(m_OutputAudioMixerGroup.instanceID == 0))
        s_MixerRouting.wakeOutputChain(m_OutputAudioMixerGroup.instanceID);

    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && clip->GetLoadState() == SoundHandleAPI::kNone)
        clip->LoadAudioData();

    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->setChannelGroup(m_DryGroup);
        // A paused channel is continued rather than restarted: settings are applied again, the
        // pause state is taken from the manager, and the delay argument is not used. A channel
        // that is not paused is stopped, and a new one is made below.
        if (channel->m_Paused)
        {
            ApplyParameters();
            UpdatePauseState();
            return;
        }
        Stop();
    }

    if (clip != nullptr)
    {
        m_Channel = clip->CreateChannel(true, 0);
        if (!m_Channel.IsValid())
            return;
        m_Channel->m_OwningSource = this;
    }
    else
    {
        // Without a clip, the first script filter on the object acts as the sound generator.
        // Filters after it are not played but still process the sound, since AttachFilterDSPs adds
        // them to the wet group.
        dynamic_array<AudioKit::DSP*> dsps;
        if (GetFilterDSPs(true, dsps))
        {
            AudioKit::DSP* dsp = dsps[0];
            AudioFilterUnit* unit = FilterUnitOf(dsp);
            // One filter unit can serve either the listener or a source. If the listener has it,
            // this source gives up before changing the unit; otherwise playingSource marks the
            // claim until Stop or ReleaseResources clears it.
            if (unit != nullptr && unit->playedByListener)
            {
                WarningStringObject(
                    "GameObject has both an AudioSource and an AudioListener attached. While built-in filters like "
                    "lowpass are instantiated separately, the custom script DSP filter components may only be used by "
                    "either the AudioSource or AudioListener at a time. In this case it was attached to the "
                    "AudioListener first, so it remains connected to this.",
                    GetInstanceID());
                return;
            }
            if (unit != nullptr)
                unit->playingSource = this;
            m_PlayingDSP = dsp;
            // The DSP may still sit in a group from an earlier attachment, so it is taken out
            // before a channel plays it.
            SOURCE_LOGGED("m_PlayingDSP->remove()", m_PlayingDSP->remove());
            AudioKit::System* system = manager->GetFMODSystem();
            AudioKit::Channel* fmodChannel = nullptr;
            // The channel starts paused, so nothing is heard before its mode, group, filters and
            // parameters are in place.
            const AudioKit::Result played =
                system != nullptr ? system->playDSP(AudioKit::CHANNEL_FREE, dsp, true, &fmodChannel) : AudioKit::ERR_UNINITIALIZED;
            if (played == AudioKit::ERR_CHANNEL_ALLOC)
                WarningStringObject("Ran out of virtual channels. Sound will not be played.", GetInstanceID());
            else if (played != AudioKit::OK)
                ErrorStringObjectFormat(GetInstanceID(), "Sound could not be played. FMOD Error: %s",
                                        AudioKit::ResultText(played));
            else
            {
                // The 3D mode lets distance and blend settings apply to generated sound as they do
                // to a clip.
                const AudioKit::Mode mode = AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL;
                SOURCE_LOGGED("fmodChannel->setMode (mode)", fmodChannel->setMode(mode));
                int samplerate = 0;
                SOURCE_LOGGED("GetAudioManager().GetFMODSystem()->getSoftwareFormat(&samplerate, NULL, NULL, NULL, NULL, NULL)",
                              system->getSoftwareFormat(&samplerate, nullptr, nullptr, nullptr, nullptr, nullptr));
                // Generated sound has no sample rate of its own, so the channel runs at the
                // mixer's output rate.
                SOURCE_LOGGED("fmodChannel->setFrequency(samplerate)", fmodChannel->setFrequency(float(samplerate)));
                m_Channel = SoundChannel(SoundChannel::Create(SoundHandle(), true));
                if (m_Channel.IsValid())
                {
                    m_Channel->SetFMODChannel(fmodChannel);
                    m_Channel->m_OwningSource = this;
                }
            }
        }
    }

    // Shared ending of both paths, skipped when no channel was made. Group, filters and parameters
    // are set before the source is scheduled, so the first audible samples already use them.
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->setChannelGroup(m_DryGroup);
        AttachFilterDSPs();
        ApplyParameters();
        // The handle is read again after ApplyParameters instead of reusing the pointer, in case
        // the channel has ended since. Playback begins at the stored position, so a SetTime on a
        // stopped source takes effect here.
        if (SoundChannelInstance* applied = m_Channel.Get())
            applied->SetPositionPCM(m_SamplePosition);
        manager->ScheduleSource(*this, delay);
    }
}

// Can be called with nothing playing. m_SamplePosition is left as it is, so a later Play begins at
// the position last set, not where the sound was stopped.
void AudioSource::Stop()
{
    m_HasStartDelay = false;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->Stop();
    // The handle is read again after the channel's Stop, because ChannelEnded releases it if it is
    // called meanwhile.
    if (SoundChannelInstance* channel = m_Channel.Get(); channel != nullptr && channel->m_OwningSource == this)
        channel->m_OwningSource = nullptr;
    m_Channel.Release();
    // Returns the generator filter: it leaves the graph, and its unit no longer names this source.
    // The ownership test keeps a claim that another source has made since.
    if (m_PlayingDSP != nullptr)
    {
        SOURCE_LOGGED("m_PlayingDSP->remove()", m_PlayingDSP->remove());
        void* filter = nullptr;
        SOURCE_LOGGED("m_PlayingDSP->getUserData((void**)&filter)", m_PlayingDSP->getUserData(&filter));
        if (AudioFilterUnit* unit = static_cast<AudioFilterUnit*>(filter); unit != nullptr && unit->playingSource == this)
            unit->playingSource = nullptr;
        m_PlayingDSP = nullptr;
    }
    dynamic_array<AudioKit::DSP*> dsps;
    // Passing false means stopping never creates a filter just to remove it.
    GetFilterDSPs(false, dsps);
    for (AudioKit::DSP* dsp : dsps)
        SOURCE_LOGGED("dsp->remove()", dsp->remove());
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveSource(*this);
}

bool AudioSource::IsPlaying() const
{
    // A source waiting in the manager's schedule counts as playing, even though its delayed start
    // has not been reached.
    const AudioManager* manager = GetAudioManagerPtr();
    if (manager != nullptr && manager->IsScheduled(*this))
        return true;
    const SoundChannelInstance* channel = m_Channel.Get();
    if (channel == nullptr)
        return false;
    bool playing = false;
    return channel->isPlaying(&playing) == AudioKit::OK;
}

// A late notice about an earlier channel is ignored. Otherwise the end of the old sound would
// release the channel of a source that has been restarted.
void AudioSource::ChannelEnded(SoundChannelInstance* channel)
{
    if (channel == nullptr || m_Channel.Get() != channel)
        return;
    m_Channel.Release();
    m_HasStartDelay = false;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveScheduledSource(*this);
}

// --- Groups, routing and filters

void AudioSource::SetupGroups()
{
    // Makes what is missing and keeps what exists, so Play and SetSpatialize can both call it
    // freely. Without a kit system it does nothing, and the group pointers may stay null.
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr)
        return;
    if (m_DryGroup == nullptr)
        SOURCE_LOGGED("GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcDryGroup\", &m_dryGroup)",
                      system->createChannelGroup("ASrcDryGroup", &m_DryGroup));
    if (m_WetGroup == nullptr)
        SOURCE_LOGGED("GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcWetGroup\", &m_wetGroup)",
                      system->createChannelGroup("ASrcWetGroup", &m_WetGroup));
    if (!m_Spatialize)
    {
        m_SpatializerData = nullptr;
        if (m_SpatializerDSP != nullptr)
            m_SpatializerDSP->release();
        m_SpatializerDSP = nullptr;
    }
    else if (m_SpatializerDSP == nullptr)
    {
        // The spatializer goes on the dry group, ahead of the script filters on the wet group. Its
        // data pointer is kept only together with a DSP, as it describes that DSP's record.
        if (EffectWrapper* wrapper = manager->GetSpatializerDefinition())
        {
            void* data = nullptr;
            m_SpatializerDSP = CreateEffectDSP(*wrapper, system, &AudioManager::GetHostRecord(), nullptr, nullptr, &data);
            m_SpatializerData = m_SpatializerDSP != nullptr ? static_cast<SpatializerData*>(data) : nullptr;
            if (m_SpatializerDSP != nullptr && m_DryGroup != nullptr)
                SOURCE_LOGGED("m_dryGroup->addDSP(m_SpatializerDSP, 0)", m_DryGroup->addDSP(m_SpatializerDSP, nullptr));
        }
        else
            WarningStringObject(kSpatializerMissing, GetInstanceID());
    }
    // Runs after both groups exist, since it returns early if either is null. The 3D update
    // follows, so that a new spatializer record is filled if a channel is present.
    AssignOutputGroups();
    Update3DAttributes();
}

void AudioSource::AssignOutputGroups()
{
    // Builds one of two chains: dry to output when effects are bypassed, or dry to wet to output
    // otherwise. Bypassing works by going round the wet group, where the script filters sit,
    // rather than by removing them.
    if (m_DryGroup == nullptr || m_WetGroup == nullptr)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    AudioKit::ChannelGroup* output = nullptr;
    if (s_MixerRouting.groupChannelGroup != nullptr && !(m_OutputAudioMixerGroup.instanceID == 0))
        output = s_MixerRouting.groupChannelGroup(m_OutputAudioMixerGroup.instanceID);
    // m_BypassListenerEffects counts only in this fallback. A source sent to a mixer group that
    // resolves takes that group whatever the flag says.
    if (output == nullptr)
        output = m_BypassListenerEffects ? manager->GetChannelGroup_NoFX_UseVolume() : manager->GetChannelGroup_FX_UseVolume();
    // A start that stopped early has no manager groups: the kit's routing stays.
    if (output == nullptr)
        return;
    AudioKit::ChannelGroup* parentGroup = nullptr;
    if (m_BypassEffects)
    {
        SOURCE_LOGGED("m_dryGroup->getParentGroup(&parentGroup)", m_DryGroup->getParentGroup(&parentGroup));
        // The parent is compared first, so repeated calls from ApplyParameters do not regroup a
        // chain that is already right.
        if (parentGroup != output)
            SOURCE_LOGGED("newParentGroup->addGroup(m_dryGroup)", output->addGroup(m_DryGroup));
        return;
    }
    SOURCE_LOGGED("m_dryGroup->getParentGroup(&parentGroup)", m_DryGroup->getParentGroup(&parentGroup));
    if (parentGroup != m_WetGroup)
        SOURCE_LOGGED("m_wetGroup->addGroup(m_dryGroup)", m_WetGroup->addGroup(m_DryGroup));
    parentGroup = nullptr;
    SOURCE_LOGGED("m_wetGroup->getParentGroup(&parentGroup)", m_WetGroup->getParentGroup(&parentGroup));
    if (parentGroup != output)
        SOURCE_LOGGED("newParentGroup->addGroup(m_wetGroup)", output->addGroup(m_WetGroup));
}

// Appends filters in component order, which decides the one Play uses as generator. With create
// set, GetAudioFilter is asked and may make a filter; without it, only an existing DSP is
// returned. The result tells whether the list holds anything.
bool AudioSource::GetFilterDSPs(bool create, dynamic_array<AudioKit::DSP*>& out)
{
    const GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        if (!IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        ScriptBehaviour& behaviour = static_cast<ScriptBehaviour&>(gameObject->GetComponentAtIndex(i));
        void* dsp = create ? behaviour.GetAudioFilter() : behaviour.GetAudioFilterDSP();
        if (dsp != nullptr)
            out.push_back(static_cast<AudioKit::DSP*>(dsp));
    }
    return !out.empty();
}

void AudioSource::AttachFilterDSPs()
{
    if (m_WetGroup == nullptr)
        return;
    dynamic_array<AudioKit::DSP*> dsps;
    GetFilterDSPs(true, dsps);
    for (AudioKit::DSP* dsp : dsps)
    {
        // The generator already feeds the channel; adding it to the wet group as well would take
        // it away from there.
        if (dsp == m_PlayingDSP)
            continue;
        // Removing before adding keeps a filter from being attached twice when this runs again
        // after a component is added.
        SOURCE_LOGGED("dsp->remove()", dsp->remove());
        SOURCE_LOGGED("m_wetGroup->addDSP(dsp, 0)", m_WetGroup->addDSP(dsp, nullptr));
    }
}

// --- Parameters

void AudioSource::ApplyParameters()
{
    // Sends the stored fields through their own setters, so ranges are enforced again. The minimum
    // distance goes before the maximum, which is held above it, and the 3D update goes before the
    // volume, which may depend on the fresh distance and blend. The spatializer comes last, as it
    // can rebuild the groups.
    AssignOutputGroups();
    SetDopplerLevel(m_DopplerLevel);
    SetPitch(m_Pitch);
    SetPriority(m_Priority);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    m_Pan2D = std::clamp(m_Pan2D, -1.0f, 1.0f);
    Update3DAttributes();
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetSpatialize(m_Spatialize);
}

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
        SendVolume(*channel);
}

void AudioSource::SendVolume(SoundChannelInstance& channel)
{
    // Scales a copy and leaves m_Volume as set. Blend decides how much of the attenuation counts:
    // with attenuation 0.25 and blend 0.5 the factor is 1 - 0.75 * 0.5 = 0.625. A blend of 0
    // ignores distance entirely.
    float level = m_Volume;
    // Under a spatializer the kit's 3D level is off: the attenuation is ours.
    if (m_SpatializerData != nullptr)
        level *= 1.0f + (GetDistanceAttenuation() - 1.0f) * m_SpatializerData->spatialBlend;
    channel.m_Volume = level;
    channel.UpdateVolume();
}

// A refused value returns before m_Pitch is written, so the earlier pitch stays in the field and
// on the channel. Finite values are not limited here; the range of -3 to 3 is applied in
// CheckConsistency.
void AudioSource::SetPitch(float pitch)
{
    if (std::isinf(pitch))
    {
        WarningStringObject("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", GetInstanceID());
        return;
    }
    if (std::isnan(pitch))
    {
        WarningStringObject("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", GetInstanceID());
        return;
    }
    if (pitch < 0.0f)
    {
        // Playing backwards is refused when the clip's compression format and load type are both
        // nonzero. Without a clip, as with a generator filter, a negative pitch is accepted.
        const AudioClip* clip = GetAudioClip();
        if (clip != nullptr && clip->m_CompressionFormat != 0 && clip->m_LoadType != 0)
        {
            WarningStringObject("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is "
                                "only supported for AudioClips which are stored in an uncompressed format or will be "
                                "decompressed at load time.",
                                GetInstanceID());
            return;
        }
    }
    m_Pitch = pitch;
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->m_Pitch = pitch;
        channel->UpdatePitch();
    }
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::clamp(priority, 0, 256);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->setPriority(m_Priority);
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = std::clamp(level, 0.0f, 5.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = std::max(distance, 0.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMaxDistance(float distance)
{
    // Never below the minimum: with m_MinDistance at 10, a request for 4 gives 10.
    m_MaxDistance = std::max(distance, m_MinDistance);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetPan(float pan)
{
    m_Pan2D = std::clamp(pan, -1.0f, 1.0f);
    // Pan has no direct call here, because UpdateChannel3D decides whether it goes to the channel
    // or to the spatializer.
    Update3DAttributes();
}

// Replaces the whole blend curve, including one with several keys, by a constant. The channel
// hears of it at its next 3D update.
void AudioSource::SetSpatialBlend(float blend)
{
    SingleKey(m_PanLevelCustomCurve, std::clamp(blend, 0.0f, 1.0f));
}

void AudioSource::SetSpread(float degrees)
{
    // Stored as a fraction of a full circle: 90 degrees become 0.25, which UpdateChannel3D
    // multiplies back by 360.
    SingleKey(m_SpreadCustomCurve, std::clamp(degrees, 0.0f, 360.0f) / 360.0f);
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->SetLoop(loop);
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->setMute(mute);
}

void AudioSource::SetSpatialize(bool spatialize)
{
    m_Spatialize = spatialize;
    // Compares with the DSP instead of the former flag, so the call also repairs a mismatch. If no
    // spatializer could be made, each later ApplyParameters tries again.
    if (spatialize != (m_SpatializerDSP != nullptr))
        SetupGroups();
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    const InstanceID id = clip != nullptr ? clip->GetInstanceID() : 0;
    // Setting the clip already in use does not interrupt it. For a different one, the channel
    // playing the old clip is stopped before the reference changes.
    if (id == m_AudioClip.GetInstanceID())
        return;
    Stop();
    m_AudioClip.SetInstanceID(id);
}

void AudioSource::SetOutputAudioMixerGroup(InstanceID group)
{
    if (group == m_OutputAudioMixerGroup.instanceID)
        return;
    m_OutputAudioMixerGroup.instanceID = group;
    // Changes only the parents of the groups, so a sound that is playing carries on through the
    // new output.
    AssignOutputGroups();
}

// --- Position

float AudioSource::GetTime() const
{
    // Zero without a clip or with an unknown frequency, which would otherwise be divided by.
    // Position 66150 at 44100 Hz reads as 1.5 seconds.
    const AudioClip* clip = GetAudioClip();
    if (clip == nullptr || clip->GetFrequency() == 0)
        return 0.0f;
    return float(GetSamplePosition()) / float(clip->GetFrequency());
}

void AudioSource::SetTime(float seconds)
{
    const AudioClip* clip = GetAudioClip();
    if (clip == nullptr)
    {
        m_SamplePosition = 0;
        return;
    }
    // The position is also stored while a channel plays, so the next Play starts there too. It is
    // not compared with the clip's length here.
    const uint32_t position = SamplePositionOfTime(double(clip->GetFrequency()), double(seconds));
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->SetPositionPCM(position);
    m_SamplePosition = position;
}

// A live channel reports its own position; the stored value answers only when there is none. The
// local starts at 0, which is returned if the channel writes nothing.
unsigned AudioSource::GetSamplePosition() const
{
    if (const SoundChannelInstance* channel = m_Channel.Get())
    {
        unsigned position = 0;
        channel->GetPositionPCM(&position);
        return position;
    }
    return m_SamplePosition;
}

void AudioSource::SetSamplePosition(unsigned position)
{
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->SetPositionPCM(position);
    m_SamplePosition = position;
}

// --- Pause

void AudioSource::UpdatePauseState()
{
    // m_PauseDSPClock doubles as a flag: 0 means not paused, otherwise it holds the clock at which
    // the pause began. A repeated call during one pause therefore keeps the first time.
    AudioManager* manager = GetAudioManagerPtr();
    const bool paused = manager != nullptr && manager->IsPaused(false);
    if (paused && m_PauseDSPClock == 0)
        m_PauseDSPClock = manager->GetDSPClock();
    else if (!paused && m_PauseDSPClock != 0)
    {
        const uint64_t now = manager != nullptr ? manager->GetDSPClock() : m_PauseDSPClock;
        // The kit's clock runs on during a pause, so a delayed start is moved by the time lost.
        // Paused at 48000 and resumed at 96000, it begins 48000 samples later.
        if (m_HasStartDelay)
            ShiftScheduledDelays(now - m_PauseDSPClock);
        m_PauseDSPClock = 0;
    }
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->m_Paused = paused;
        channel->UpdatePauseState();
    }
}

void AudioSource::ShiftScheduledDelays(uint64_t span)
{
    SoundChannelInstance* channel = m_Channel.Get();
    if (channel == nullptr)
        return;
    unsigned hi = 0, lo = 0;
    channel->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    // The kit splits the clock into two 32-bit halves. They are joined before adding so that a
    // carry reaches the upper half: 0xFFFFFF00 plus 0x200 gives upper 1 and lower 0x100.
    const uint64_t start = ((uint64_t(hi) << 32) | lo) + span;
    channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start));
}

// --- 3D

void AudioSource::Update()
{
    // The mode is worked out once and then kept. It lets either this method or FixedUpdate drive
    // the source, so that its velocity is measured over the kind of step in which it moves.
    if (m_VelocityUpdateMode == AudioListener::kVelocityUpdateUnknown)
        m_VelocityUpdateMode = GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == AudioListener::kVelocityUpdateDynamic && IsRegistered())
        Update3DAttributes();
}

void AudioSource::FixedUpdate()
{
    if (m_VelocityUpdateMode == AudioListener::kVelocityUpdateUnknown)
        m_VelocityUpdateMode = GetVelocityUpdateMode(GetGameObject());
    // Counterpart of Update for sources moved in fixed steps; if both ran, the second would
    // measure a movement of nearly zero from m_LastPosition.
    if (m_VelocityUpdateMode == AudioListener::kVelocityUpdateFixed && IsRegistered())
        Update3DAttributes();
}

void AudioSource::Update3DAttributes()
{
    if (SoundChannelInstance* channel = m_Channel.Get())
        UpdateChannel3D(*channel);
}

float AudioSource::ListenerDistance(const Vector3f& position) const
{
    // Where the kit hears from: the listener's position at its last update,
    // which the manager runs before the sources' in every frame.
    const AudioManager* manager = GetAudioManagerPtr();
    const AudioListener* listener = manager != nullptr ? manager->GetCurrentListener() : nullptr;
    // Without a listener the distance is 0, so the curves are read at their start.
    return listener != nullptr ? Magnitude(position - listener->GetLastPosition()) : 0.0f;
}

Vector3f AudioSource::CurrentVelocity(const Vector3f& position) const
{
    // A source on a rigid body moves as the body does, which the physics
    // module knows better than two positions a step apart.
    if (Component* body = GetGameObject().FindComponentExactClassID(kClassRigidbody))
        if (IPhysics* physics = GetIPhysics())
            return physics->GetRigidBodyVelocity(*static_cast<Rigidbody*>(body));
    const TimeManager* time = GetTimeManagerPtr();
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    // Movement since the last update times the inverse step: 0.5 units in 0.02 seconds give 25
    // units per second. Without a time manager the velocity is 0.
    return (position - m_LastPosition) * inverseDelta;
}

float AudioSource::EvaluateDistanceCurve(AnimationCurve& curve, float normalizedDistance) const
{
    // An empty curve gives 0. A lone key, or a maximum distance of 0 that leaves nothing to
    // normalize by, gives the first key's value.
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // Only the main thread evaluates these curves, so their caches serve.
    if (m_MaxDistance > 0.0f && curve.GetKeyCount() != 1)
        return curve.Evaluate(normalizedDistance);
    return curve.GetKey(0).value;
}

void AudioSource::UpdateChannel3D(SoundChannelInstance& channel)
{
    bool playing = false;
    // Only a dead handle ends the update. A channel that is not playing yet still gets its
    // position, so a scheduled sound starts in the right place.
    if (channel.isPlaying(&playing) == AudioKit::ERR_INVALID_HANDLE)
        return;
    Transform* transform = GetGameObject().GetTransformComponent();
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    const Vector3f velocity = CurrentVelocity(position);
    const AudioKit::Vector kitPosition = ToKit(position), kitVelocity = ToKit(velocity);
    channel.set3DAttributes(&kitPosition, &kitVelocity);

    const float distance = ListenerDistance(position);
    // Stored for GetDistanceAttenuation, which the kit calls through RolloffCallback on its mixing
    // thread. That thread must not walk transforms, so it reads this atomic value; relaxed order
    // is enough because no other data is published with it.
    m_ListenerDistance.store(distance, std::memory_order_relaxed);
    // The three level curves share one time: divided once, not per curve.
    const float normalizedDistance = m_MaxDistance > 0.0f ? distance / m_MaxDistance : 0.0f;
    const float spatialBlend = std::clamp(EvaluateDistanceCurve(m_PanLevelCustomCurve, normalizedDistance), 0.0f, 1.0f);
    const float spreadValue = EvaluateDistanceCurve(m_SpreadCustomCurve, normalizedDistance);
    // The curve holds a fraction of 360 degrees: 0.25 gives 90. Values outside 0 to 1 stop at the
    // ends.
    const float spread = spreadValue < 0.0f ? 0.0f : (spreadValue > 1.0f ? 360.0f : spreadValue * 360.0f);
    const float stereoPan = std::clamp(m_Pan2D, -1.0f, 1.0f);
    // With a spatializer the kit's own panning is set to neutral, so the sound is not positioned
    // twice. The real blend, spread and pan go into the spatializer's record instead.
    if (m_SpatializerDSP != nullptr)
    {
        SOURCE_LOGGED("channel->set3DPanLevel (0.0f)", channel.set3DPanLevel(0.0f));
        SOURCE_LOGGED("channel->set3DSpread (180.0f)", channel.set3DSpread(180.0f));
        SOURCE_LOGGED("channel->setPan (0.0f)", channel.setPan(0.0f));
    }
    else
    {
        SOURCE_LOGGED("channel->set3DPanLevel (spatialBlendLevel)", channel.set3DPanLevel(spatialBlend));
        SOURCE_LOGGED("channel->set3DSpread (spread * 360.0f)", channel.set3DSpread(spread));
        SOURCE_LOGGED("channel->setPan (stereoPan)", channel.setPan(stereoPan));
    }
    if (m_SpatializerData != nullptr)
    {
        m_SpatializerData->spatialBlend = spatialBlend;
        m_SpatializerData->spread = spread;
        m_SpatializerData->stereoPan = stereoPan;
    }

    const float reverbMix =
        m_BypassReverbZones ? 0.0f : std::clamp(EvaluateDistanceCurve(m_ReverbZoneMixCustomCurve, normalizedDistance), 0.0f, 1.1f);
    // The properties are read first so that writing them back changes the room level alone.
    AudioKit::ReverbChannelProperties props{};
    SOURCE_LOGGED("channel->getReverbProperties (&props)", channel.getReverbProperties(&props));
    props.Room = ReverbRoomOfMix(reverbMix);
    SOURCE_LOGGED("channel->setReverbProperties(&props)", channel.setReverbProperties(&props));
    if (m_SpatializerData != nullptr)
        m_SpatializerData->reverbZoneMix = reverbMix;

    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr)
    {
        Matrix4x4f localToWorld;
        transform->GetLocalToWorldMatrix(localToWorld);
        CopyMatrix(m_SpatializerData->sourceMatrix, localToWorld);
        // The listener keeps its world-to-local matrix from its last update:
        // every source reads that one instead of inverting the transform again.
        const AudioManager* manager = GetAudioManagerPtr();
        const AudioListener* listener = manager != nullptr ? manager->GetCurrentListener() : nullptr;
        // Without a listener the source's own matrix fills the slot, so the record never keeps a
        // matrix from an earlier update.
        CopyMatrix(m_SpatializerData->listenerMatrix, listener != nullptr ? listener->GetWorldToLocalMatrix() : localToWorld);
    }
    // Must follow CurrentVelocity, which measures from the old value; stored earlier, the movement
    // would come out as zero.
    m_LastPosition = position;
    // SetVolume (m_Volume) on the channel in hand.
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    // Comes last because it uses the distance and the spatializer blend written above.
    SendVolume(channel);
}

// --- Attenuation

float AudioSource::EvaluateRolloff(float distance) const
{
    // Gives a level from 0 to 1 and is also run on the mixing thread, so it reads fields and
    // changes none. Modes that would divide by an empty range return full level instead.
    const float minDistance = m_MinDistance, maxDistance = m_MaxDistance;
    float value = 1.0f;
    switch (m_RolloffMode)
    {
    case kRolloffLogarithmic:
    {
        const AudioManager* manager = GetAudioManagerPtr();
        const float scale = manager != nullptr ? manager->m_RolloffScale : 1.0f;
        // The scale stretches only the part beyond the minimum distance. With minimum 1, scale 2
        // and distance 5, the distance becomes 9 and the level 1 / 9, about 0.11. The maximum
        // distance plays no part in this mode.
        if (scale != 1.0f && distance > minDistance)
            distance = minDistance + scale * (distance - minDistance);
        value = minDistance / std::max(distance, 1e-6f);
        break;
    }
    case kRolloffLinear:
        if (maxDistance - minDistance <= 0.0f)
            return 1.0f;
        // With minimum 10 and maximum 110, a distance of 60 gives 50 / 100 = 0.5.
        value = (maxDistance - distance) / (maxDistance - minDistance);
        break;
    case kRolloffCustom:
        if (maxDistance <= 0.0f)
            return 1.0f;
        // The kit's mixing thread asks too: no cache is written.
        value = m_RolloffCustomCurve.EvaluateWithoutCache(distance / maxDistance);
        break;
    default: return 1.0f;
    }
    // Closer than the minimum, the logarithmic and linear formulas exceed 1, and beyond the
    // maximum the linear one turns negative; both are cut here.
    return std::clamp(value, 0.0f, 1.0f);
}

float AudioSource::GetDistanceAttenuation() const
{
    // Uses the distance from the last 3D update rather than measuring again, which lets the mixing
    // thread and the main thread share this method.
    const float distance = m_ListenerDistance.load(std::memory_order_relaxed);
    const float attenuation = EvaluateRolloff(distance);
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr && m_SpatializerData->distanceAttenuationCallback != nullptr)
    {
        void* state = nullptr;
        if (m_SpatializerDSP->getUserData(&state) == AudioKit::OK && state != nullptr)
        {
            // The plug-in may replace the computed level, and its result counts only when it
            // returns 0. Starting from the computed value means a callback that writes nothing
            // changes nothing.
            float result = attenuation;
            if (m_SpatializerData->distanceAttenuationCallback(state, distance, attenuation, &result) == 0)
                return result;
        }
    }
    return attenuation;
}

// The kit's own distance argument is ignored in favour of the source's stored one. The way leads
// from the channel's user data to its instance and on to the owning source; a missing link gives
// 1, which is no attenuation.
float RolloffCallback(AudioKit::Channel* channel, float)
{
    void* userData = nullptr;
    if (channel == nullptr || channel->getUserData(&userData) != AudioKit::OK || userData == nullptr)
        return 1.0f;
    const SoundChannelInstance* instance = SoundUserDataGeneric<SoundChannelInstance>::OwnerOf(userData);
    if (instance == nullptr || instance->m_OwningSource == nullptr)
        return 1.0f;
    return instance->m_OwningSource->GetDistanceAttenuation();
}

// --- Stored form

template<class TransferFunction>
void AudioSource::TransferVersion1(TransferFunction& transfer)
{
    // Missing bounds read as no bounds and a factor of one.
    float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(minVolume, "m_MinVolume");
    transfer.Transfer(maxVolume, "m_MaxVolume");
    transfer.Transfer(rolloffFactor, "m_RolloffFactor");
    transfer.Transfer(m_Loop, "Loop");
    // Must follow the reading of m_Volume and the three old settings, from which the curve is
    // built. This version reads no maximum distance, so the curve extends to the value the source
    // already has.
    ConvertLegacyRolloff(rolloffFactor, minVolume, maxVolume);
    m_RolloffMode = kRolloffCustom;
}

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Reading and writing share this one sequence, so names, order and alignment form the stored
    // layout. Each run of bools is followed by an Align; a new field needs the same care.
    transfer.SetVersion(4);
    if constexpr (TransferFunction::IsReading())
    {
        // Only marks the source. The upgrade itself waits for CheckConsistency, as it depends on
        // the clip and on the blend curve, which has not been read yet.
        if (!transfer.IsCurrentVersion())
            m_NeedsLegacy2DUpgrade = true;
        if (transfer.IsOldVersion(1))
        {
            // The oldest layout has its own field list, so the reading ends here instead of going
            // on with the current one.
            TransferVersion1(transfer);
            return;
        }
    }
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", 0x800);
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Transfer(m_Spatialize, "Spatialize");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
    transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
    if constexpr (TransferFunction::IsReading())
    {
        // Version 2 stored distance-curve times in world units. A MaxDistance
        // of 0 leaves no scale to divide by: the keys stay as stored.
        if (transfer.IsOldVersion(2) && m_MaxDistance != 0.0f && std::isfinite(m_MaxDistance))
        {
            // Evaluation uses distance divided by the maximum, so stored times are brought to that
            // scale: with a maximum of 500, a key at 250 moves to 0.5.
            const float k = 1.0f / m_MaxDistance;
            m_RolloffCustomCurve.ScaleTime(k);
            m_PanLevelCustomCurve.ScaleTime(k);
            m_SpreadCustomCurve.ScaleTime(k);
        }
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioSource)

void RegisterAudioSourceClass()
{
    RegisterObjectClass<AudioSource>();
}

void PostRegisterAudioSourceClass()
{
    // Lets a script filter added while the source exists join the wet group without another Play.
    RegisterMessageHandler(kClassAudioSource, kOnDidAddComponent, &OnSourceDidAddComponent);
}
