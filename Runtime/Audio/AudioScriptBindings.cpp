/*
 * Gives scripts their native audio functions: each one turns the managed object it receives into
 * the native clip, source or snapshot, converts the arguments and forwards the call.
 * RegisterAudioScriptBindings publishes them in one table under their script names and also
 * installs the handler that carries configuration changes the other way, from the manager to
 * script. That handler takes its managed method from a class cache filled by FillClasses. Snapshot
 * transitions leave through a hook that other code sets.
 */
#include "Runtime/Audio/AudioScriptBindings.h"

#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// Null until SetAudioMixerSnapshotTransition is called; while it is null, transitions are dropped
// silently.
AudioMixerSnapshotTransition s_SnapshotTransition = nullptr;

// One sample of the 44100 Hz clock the script's delay counts in, negated:
// a negative delay starts that long after the manager's next update.
constexpr double kNegatedSampleSeconds = -1.0 / 44100.0;

// Runs as the filler of the class cache behind GetAudioScriptingClasses, so callers read these
// entries there instead of repeating the lookup by name.
void FillClasses(AudioScriptingClasses& classes)
{
    classes.invokePCMReaderCallback = FindManagedMethod("VelmoEngine.dll", "VelmoEngine", "AudioClip", "InvokePCMReaderCallback_Internal");
    classes.invokePCMSetPositionCallback =
        FindManagedMethod("VelmoEngine.dll", "VelmoEngine", "AudioClip", "InvokePCMSetPositionCallback_Internal");
    classes.invokeOnAudioConfigurationChanged =
        FindManagedMethod("VelmoEngine.dll", "VelmoEngine", "AudioSettings", "InvokeOnAudioConfigurationChanged");
    classes.webCamDevice = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "WebCamDevice");
}

// Called by the audio manager through the handler installed at registration. The notification is
// dropped when the class cache gives nothing or the managed method was not found, so a change that
// arrives without usable script classes does no harm.
void InvokeConfigurationChanged(bool deviceWasChanged)
{
    const AudioScriptingClasses* classes = GetAudioScriptingClasses();
    if (classes == nullptr || classes->invokeOnAudioConfigurationChanged == nullptr)
        return;
    ScriptingInvocation invocation(classes->invokeOnAudioConfigurationChanged);
    // The managed method takes this one boolean; the arguments added here must keep matching its
    // signature.
    invocation.arguments.AddBoolean(deviceWasChanged);
    invocation.Invoke();
}

// Names the object a warning belongs to. It gives 0 when the managed object has no native one
// behind it, so the warning can still be logged.
InstanceID InstanceIDOfNative(ScriptingObject* self)
{
    Object* object = GetCachedPtrFromScriptingObject(self);
    return object != nullptr ? object->GetInstanceID() : 0;
}

// --- AudioClip

float AudioClip_get_length(ScriptingObject* self)
{
    // The null test after the lookup is needed on top of its error: without a native clip the
    // function still has to return something, here 0.
    AudioClip* clip = GetNativeObjectOrThrow<AudioClip>(self);
    return clip != nullptr ? clip->GetLengthSec() : 0.0f;
}

int32_t AudioClip_get_samples(ScriptingObject* self)
{
    AudioClip* clip = GetNativeObjectOrThrow<AudioClip>(self);
    return clip != nullptr ? int32_t(clip->GetSampleCount()) : 0;
}

// --- AudioListener

void AudioListener_set_volume(float volume)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetVolume(volume);
}

// --- AudioSource: getters and setters that only forward

#define SOURCE_GETTER(name, type, expression)                                                                       \
    type AudioSource_##name(ScriptingObject* self)                                                                  \
    {                                                                                                               \
        AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self);                                            \
        return source != nullptr ? type(expression) : type();                                                       \
    }
// The expression is pasted in as text and refers to the names source and value, so both must keep
// these names. It is evaluated only when a native source was found.
#define SOURCE_SETTER(name, type, expression)                                                                       \
    void AudioSource_##name(ScriptingObject* self, type value)                                                      \
    {                                                                                                               \
        if (AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self))                                        \
            expression;                                                                                             \
    }

// In a getter the type is both the return type and the cast of the result, and a missing source
// yields its zero value. Script booleans become C++ ones through the comparison with 0. The clip
// setter passes on a native pointer, the mixer group setter an instance ID. The pitch setter is
// written out below because it refuses some values first.
SOURCE_GETTER(get_volume, float, source->GetVolume())
SOURCE_SETTER(set_volume, float, source->SetVolume(value))
SOURCE_GETTER(get_pitch, float, source->GetPitch())
SOURCE_GETTER(get_time, float, source->GetTime())
SOURCE_SETTER(set_time, float, source->SetTime(value))
SOURCE_GETTER(get_timeSamples, int32_t, source->GetSamplePosition())
SOURCE_SETTER(set_timeSamples, int32_t, source->SetSamplePosition(unsigned(value)))
SOURCE_GETTER(get_isPlaying, ScriptingBool, source->IsPlaying())
SOURCE_GETTER(get_loop, ScriptingBool, source->GetLoop())
SOURCE_SETTER(set_loop, ScriptingBool, source->SetLoop(value != 0))
SOURCE_SETTER(set_playOnAwake, ScriptingBool, source->SetPlayOnAwake(value != 0))
SOURCE_GETTER(get_panStereo, float, source->GetPan())
SOURCE_SETTER(set_panStereo, float, source->SetPan(value))
SOURCE_SETTER(set_spatialBlend, float, source->SetSpatialBlend(value))
SOURCE_SETTER(set_dopplerLevel, float, source->SetDopplerLevel(value))
SOURCE_SETTER(set_spread, float, source->SetSpread(value))
SOURCE_SETTER(set_priority, int32_t, source->SetPriority(value))
SOURCE_SETTER(set_minDistance, float, source->SetMinDistance(value))
SOURCE_SETTER(set_maxDistance, float, source->SetMaxDistance(value))
SOURCE_SETTER(set_rolloffMode, int32_t, source->SetRolloffMode(value))
SOURCE_SETTER(set_clip, ScriptingObject*, source->SetAudioClip(ObjectCast<AudioClip>(GetCachedPtrFromScriptingObject(value))))
SOURCE_SETTER(set_outputAudioMixerGroup, ScriptingObject*, source->SetOutputAudioMixerGroup(GetInstanceIDFromScriptingObject(value)))
#undef SOURCE_GETTER
#undef SOURCE_SETTER

ScriptingObject* AudioSource_get_clip(ScriptingObject* self)
{
    AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self);
    // The source holds a native clip while script needs the managed object, hence the wrapper.
    return source != nullptr ? GetManagedWrapper(source->GetAudioClip()) : nullptr;
}

void AudioSource_Stop(ScriptingObject* self)
{
    if (AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self))
        source->Stop();
}

// Infinite values of either sign and NaN are refused before the source is looked up, so the old
// pitch stays and the script gets a warning instead of an exception. For such a value a destroyed
// source is not reported as an error either.
void AudioSource_set_pitch(ScriptingObject* self, float pitch)
{
    if (std::isinf(pitch))
    {
        WarningStringObject("Attempt to set pitch to infinite value from script ignored!", InstanceIDOfNative(self));
        return;
    }
    // NaN needs its own test, as std::isinf is false for it.
    if (std::isnan(pitch))
    {
        WarningStringObject("Attempt to set pitch to NaN value from script ignored!", InstanceIDOfNative(self));
        return;
    }
    if (AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self))
        source->SetPitch(pitch);
}

// A nonzero delay is deprecated but still honoured: after the warning, playback goes on. The delay
// counts samples at 44100 Hz whatever the clip's own rate, and the product is negative to mark it
// as relative: 22050 gives -0.5, half a second after the next update. A delay of 0 gives -0.0,
// which compares equal to 0 and so is not a negative delay.
void AudioSource_Play(ScriptingObject* self, uint64_t delay)
{
    if (delay != 0)
        WarningStringObject("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!",
                            InstanceIDOfNative(self));
    if (AudioSource* source = GetNativeObjectOrThrow<AudioSource>(self))
        source->Play(double(delay) * kNegatedSampleSeconds);
}

// --- VelmoEngine.Audio.AudioMixerSnapshot

void AudioMixerSnapshot_TransitionTo(ScriptingObject* self, float seconds)
{
    // The snapshot is handled as a plain object since just its instance ID is passed on. This
    // lookup is followed by an explicit exception, so a destroyed snapshot is reported even when
    // no transition hook is set.
    Object* snapshot = GetCachedPtrFromScriptingObject(self);
    if (snapshot == nullptr)
    {
        RaiseNullObjectException(self);
        return;
    }
    if (s_SnapshotTransition != nullptr)
        s_SnapshotTransition(snapshot->GetInstanceID(), seconds);
}
} // namespace

const AudioScriptingClasses* GetAudioScriptingClasses()
{
    // The result can be null, so callers test it, and then the single entry they need, before use.
    return ScriptClassCache<AudioScriptingClasses, &FillClasses>::Get();
}

void SetAudioMixerSnapshotTransition(AudioMixerSnapshotTransition transition)
{
    // There is one hook: a later call replaces the earlier one, and null switches transitions off.
    s_SnapshotTransition = transition;
}

void RegisterAudioScriptBindings()
{
    // Each name must match the script side's declaration, and each function its parameters. A new
    // source accessor needs a macro line above and a row here; without the row, script cannot
    // reach it. The table is static, so its rows remain valid after this function returns.
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioClip::get_length", AudioClip_get_length),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioClip::get_samples", AudioClip_get_samples),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioListener::set_volume", AudioListener_set_volume),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_volume", AudioSource_get_volume),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_volume", AudioSource_set_volume),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_pitch", AudioSource_get_pitch),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_pitch", AudioSource_set_pitch),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_time", AudioSource_get_time),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_time", AudioSource_set_time),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_timeSamples", AudioSource_get_timeSamples),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_timeSamples", AudioSource_set_timeSamples),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_clip", AudioSource_get_clip),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_clip", AudioSource_set_clip),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_outputAudioMixerGroup", AudioSource_set_outputAudioMixerGroup),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::Play", AudioSource_Play),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::Stop", AudioSource_Stop),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_isPlaying", AudioSource_get_isPlaying),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_loop", AudioSource_get_loop),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_loop", AudioSource_set_loop),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_playOnAwake", AudioSource_set_playOnAwake),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::get_panStereo", AudioSource_get_panStereo),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_panStereo", AudioSource_set_panStereo),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_spatialBlend", AudioSource_set_spatialBlend),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_dopplerLevel", AudioSource_set_dopplerLevel),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_spread", AudioSource_set_spread),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_priority", AudioSource_set_priority),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_minDistance", AudioSource_set_minDistance),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_maxDistance", AudioSource_set_maxDistance),
        VELMO_SCRIPT_BINDING("VelmoEngine.AudioSource::set_rolloffMode", AudioSource_set_rolloffMode),
        VELMO_SCRIPT_BINDING("VelmoEngine.Audio.AudioMixerSnapshot::TransitionTo", AudioMixerSnapshot_TransitionTo),
    };
    RegisterScriptBindingTable(kBindings);
    // From here on the manager reports configuration changes through this handler.
    AudioManager::SetConfigurationChangedHandler(&InvokeConfigurationChanged);
}
