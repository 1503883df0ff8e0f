// Clips made by script: the kit asks for PCM on its own threads, and the
// clip's reader delegate fills a script float array under the audio
// manager's reader lock.
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioClipLegacyData.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
const char* const kClipSourcePath = "Runtime/Audio/AudioClip";

// Finds the clip behind a kit sound by way of the sound's user data: user data to instance,
// instance to clip. Null at any step gives null, as does a clip that is not an AudioClip, which
// the dynamic_cast filters out, so both callbacks must test the result before touching the clip.
AudioClip* ClipOfUserSound(AudioKit::Sound* sound)
{
    void* userData = nullptr;
    if (sound == nullptr || sound->getUserData(&userData) != AudioKit::OK)
        return nullptr;
    SoundHandle::Instance* instance = SoundUserDataGeneric<SoundHandle::Instance>::OwnerOf(userData);
    return instance != nullptr ? dynamic_cast<AudioClip*>(instance->m_Clip) : nullptr;
}

// Calls delegate(argument); false when it threw (the exception is logged).
bool InvokeDelegate(ScriptingGCHandle handle, ScriptingArguments& arguments, int clipID)
{
    // The handle's target is looked up on each call. A missing target, or one without a
    // one-parameter Invoke, gives false as well, but nothing is logged for it.
    ScriptingObject* target = scripting::GetGCHandleTarget(handle);
    if (target == nullptr)
        return false;
    ScriptingMethod* invoke = scripting::GetMethodByName(scripting::GetObjectClass(target), "Invoke", 1);
    if (invoke == nullptr)
        return false;
    ScriptingObject* exception = nullptr;
    scripting::InvokeManagedMethod(invoke, target, &arguments, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, clipID);
        return false;
    }
    return true;
}
}

// Takes over both GC handles: they are stored in the legacy data and freed later by
// FreeScriptCallbacks, so the caller must not free them. All fields are filled in before Reload.
bool AudioClip::CreateUserSound(const char* name, int samples, int channels, int frequency, bool stream,
                                ScriptingGCHandle reader, ScriptingGCHandle setPosition)
{
    AudioClipLegacyData& legacy = GetOrCreateLegacyData();
    // Handles from an earlier call go first; overwriting them below would leave their delegates
    // held with nothing left to free them.
    FreeScriptCallbacks(legacy);
    SetName(name != nullptr ? name : "");
    legacy.user = true;
    legacy.samples = samples;
    legacy.stream = stream;
    legacy.format = AudioKit::SOUND_FORMAT_PCMFLOAT;
    legacy.type = AudioKit::SOUND_TYPE_USER;
    legacy.reader = reader;
    legacy.setPosition = setPosition;
    m_Channels = channels;
    m_Frequency = frequency;
    // Samples are counted per channel, so the channel count plays no part: 22050 samples at 44100
    // Hz last 0.5 seconds. A frequency of zero or less gives length 0 instead of a division by
    // zero.
    m_Length = frequency > 0 ? float(samples) / float(frequency) : 0.0f;
    return Reload();
}

SoundHandle CreateUserSoundHandle(AudioClip& clip, AudioClipLegacyData& legacy)
{
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
        return SoundHandle();
    const AudioKit::Mode mode = AudioKit::MODE_OPENUSER | AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D |
                                AudioKit::MODE_LOOP_NORMAL |
                                (legacy.stream ? AudioKit::MODE_CREATESTREAM : AudioKit::MODE_CREATESAMPLE);
    AudioKit::CreateSoundExInfo exinfo{};
    exinfo.cbsize = int(sizeof(exinfo));
    exinfo.suggestedsoundtype = AudioKit::SoundType(legacy.type);
    exinfo.format = legacy.format;
    exinfo.defaultfrequency = clip.m_Frequency;
    exinfo.numchannels = clip.m_Channels;
    // The length is in bytes across all channels, with 4 bytes per float: 2 channels of 44100
    // samples give 352800.
    exinfo.length = unsigned(clip.m_Channels) * unsigned(legacy.samples) * 4u;
    exinfo.pcmreadcallback = &AudioClip::ScriptPCMReadCallback;
    exinfo.pcmsetposcallback = &AudioClip::ScriptPCMSetPositionCallback;
    SoundHandle sound;
    const AudioKit::Result result = manager->CreateSoundInternal(clip.GetName(), mode, &exinfo, sound, 0, &clip);
    // A failure is logged but not returned as a code; the caller has only the handle to go by.
    if (result != AudioKit::OK)
        ErrorStringFormat("%s(%d) : Error executing %s (%s)", kClipSourcePath, __LINE__,
                          "GetSoundManager()->CreateSoundInternal (GetName(), mode, &exinfo, m_Sound, 0, this)",
                          AudioKit::ResultText(result));
    return sound;
}

void FreeScriptCallbacks(AudioClipLegacyData& legacy)
{
    // Without a script manager the runtime, and its handles, are gone.
    if (GetScriptManagerPtr() == nullptr)
    {
        legacy.reader = legacy.setPosition = 0;
        return;
    }
    // Zero means no delegate and is skipped. Both fields end up zero, so a repeated call frees
    // nothing twice.
    if (legacy.reader != 0)
        scripting::FreeGCHandle(legacy.reader);
    if (legacy.setPosition != 0)
        scripting::FreeGCHandle(legacy.setPosition);
    legacy.reader = legacy.setPosition = 0;
}

// Fills one block of PCM for the kit. Once the clip is found the result is OK on every path, and a
// missing reader, a detached thread or a throwing script leaves the zeroed block in place.
AudioKit::Result AudioClip::ScriptPCMReadCallback(AudioKit::Sound* sound, void* data, unsigned bytes)
{
    AudioClip* clip = ClipOfUserSound(sound);
    if (clip == nullptr || clip->m_LegacyData == nullptr)
        return AudioKit::ERR_FILE_EOF;
    // Whatever the script does not deliver plays as silence, not as stale data.
    std::memset(data, 0, bytes);
    if (clip->m_LegacyData->reader == 0)
        return AudioKit::OK;
    ScriptThreadAttachScope attach;
    if (!attach.CanCallScripts())
        return AudioKit::OK;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return AudioKit::OK;
    AudioScriptBuffers& buffers = manager->GetScriptBuffers();
    // Held from fetching the shared array until its contents are copied out, because another
    // clip's read would otherwise overwrite the samples in between. The position callback takes
    // the same lock, so the two delegates do not overlap.
    std::lock_guard<std::mutex> lock(buffers.GetReaderLock());
    // Whole floats only: 4096 bytes make 1024, and with 4098 the last two bytes stay zero.
    const size_t count = bytes / 4;
    ScriptingObject* array = buffers.GetReaderArray(count);
    if (array == nullptr)
        return AudioKit::OK;
    ScriptingArguments arguments;
    arguments.AddArray(array);
    if (InvokeDelegate(clip->m_LegacyData->reader, arguments, int(clip->GetInstanceID())))
        std::memcpy(data, scripting::ManagedArrayElementAddress(array, 0, sizeof(float)), count * sizeof(float));
    return AudioKit::OK;
}

// Passes a seek on to the script. The unit is ignored and the position is handed over as the kit
// gave it. A clip without a position delegate reports success, and so does one whose delegate
// threw, since that result is dropped.
AudioKit::Result AudioClip::ScriptPCMSetPositionCallback(AudioKit::Sound* sound, int, unsigned position,
                                                         AudioKit::TimeUnit)
{
    AudioClip* clip = ClipOfUserSound(sound);
    if (clip == nullptr || clip->m_LegacyData == nullptr)
        return AudioKit::ERR_FILE_COULDNOTSEEK;
    if (clip->m_LegacyData->setPosition == 0)
        return AudioKit::OK;
    ScriptThreadAttachScope attach;
    if (!attach.CanCallScripts())
        return AudioKit::OK;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return AudioKit::OK;
    std::lock_guard<std::mutex> lock(manager->GetScriptBuffers().GetReaderLock());
    ScriptingArguments arguments;
    arguments.AddInt(int32_t(position));
    InvokeDelegate(clip->m_LegacyData->setPosition, arguments, int(clip->GetInstanceID()));
    return AudioKit::OK;
}
