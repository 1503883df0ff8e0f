/*
 * Runs the audio engine on top of one AudioKit::System: it starts, configures, updates, restarts
 * and shuts that system down, and keeps lists of the listeners, sources and mixers that use it.
 * InitializeAfterLoad starts the system through InitFMOD and InitOutput, or restarts it through
 * ReloadFMOD when the stored settings differ from the applied ones. A source waits in
 * m_PendingSources until Update moves it to m_ActiveSources, where it is updated each frame.
 * Pauses are timed on the kit's DSP clock, so that scheduled starts shift by the time spent
 * paused. Device changes and handler notifications are only flagged where they arise and are
 * carried out later from Update or ReloadFMOD. Most entry points return early while m_System is
 * null, which is the state before a start, after a failed one and after cleanup.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioClipLegacyData.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
const char* const kSourcePath = "Runtime/Audio/AudioManager";

// OUTPUTTYPE_AUTODETECT stands for "no headless output chosen": InitOutput then leaves the kit's
// output type alone.
AudioKit::OutputType s_HeadlessOutput = AudioKit::OUTPUTTYPE_AUTODETECT;
// Kept at file scope because InitOutput hands the kit a pointer into this string instead of a
// copy.
core_string s_HeadlessWavPath;
AudioManager::ConfigurationChangedHandler s_ConfigurationChangedHandler = nullptr;

const char* KitText(AudioKit::Result result)
{
    return AudioKit::ResultText(result);
}

// A failing call is logged with its text and the work goes on.
#define AUDIO_LOGGED(call)                                                                                          \
    do                                                                                                              \
    {                                                                                                               \
        const AudioKit::Result loggedResult_ = (call);                                                              \
        if (loggedResult_ != AudioKit::OK)                                                                          \
            ErrorStringFormat("%s(%d) : Error executing %s (%s)", kSourcePath, __LINE__, #call, KitText(loggedResult_)); \
    } while (0)

// Passes the signal through unchanged and counts the frames mixed. The copy size is frames times
// input channels times the size of a float: 1024 frames of 2 channels move 8192 bytes.
AudioKit::Result MasterDSPProcess(EffectState* state, float* in, float* out, unsigned length, int inChannels, int)
{
    // Relaxed order is enough because the counter publishes no other data; only the addition
    // itself has to be atomic.
    state->host->dspTick.fetch_add(length, std::memory_order_relaxed);
    std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return AudioKit::OK;
}

int MasterDSPProcessCallback(EffectState* state, float* in, float* out, unsigned length, int inChannels,
                             int outChannels)
{
    return MasterDSPProcess(state, in, out, length, inChannels, outChannels);
}

// The kit's memory, under the label its type bits choose.
MemoryLabel LabelOfKitMemory(AudioKit::MemoryType type)
{
    // Only the low 16 bits choose the label, so 0x10004 counts as 4. A value with several of these
    // bits set, such as 3, matches no case and gets the general label.
    switch (type & 0xFFFFu)
    {
    case 1:
    case 2: return kMemFMODStream;
    case 4: return kMemFMODSample;
    case 8: return kMemFMODExtraDSP;
    default: return kMemFMOD;
    }
}

void* KitAlloc(unsigned size, AudioKit::MemoryType type)
{
    return MallocWithLabel(size, 16, LabelOfKitMemory(type), kAllocateDefault, "", __LINE__);
}

// The label is worked out again from the type, so a block keeps its label only if the kit passes
// the same low type bits as it did to KitAlloc. KitFree relies on this too.
void* KitRealloc(void* pointer, unsigned size, AudioKit::MemoryType type)
{
    return ReallocWithLabel(pointer, size, 16, LabelOfKitMemory(type), kAllocateDefault, "", __LINE__);
}

void KitFree(void* pointer, AudioKit::MemoryType type)
{
    FreeWithLabel(pointer, LabelOfKitMemory(type));
}

// The kit reads every file through the engine's file system.
AudioKit::Result KitFileOpen(const char* name, int, unsigned* fileSize, void** handle)
{
    // The non-throwing form turns a failed allocation into an error code, so no exception has to
    // cross the kit's own frames.
    FileAccessor* file = new (std::nothrow) FileAccessor();
    if (file == nullptr)
        return AudioKit::ERR_MEMORY;
    // On success the kit holds the accessor as an opaque handle and KitFileClose deletes it. On
    // failure it is deleted here, and the output arguments stay untouched.
    if (name == nullptr || !file->Open(GetAbsolutePath(name).c_str(), kReadPermission))
    {
        delete file;
        return AudioKit::ERR_FILE_NOTFOUND;
    }
    *fileSize = unsigned(file->Size());
    *handle = file;
    return AudioKit::OK;
}

AudioKit::Result KitFileClose(void* handle)
{
    if (handle == nullptr)
        return AudioKit::ERR_FILE_BAD;
    FileAccessor* file = static_cast<FileAccessor*>(handle);
    // The accessor is deleted even when closing fails, so the handle must not be used again
    // whatever the result.
    const bool closed = file->Close();
    delete file;
    return closed ? AudioKit::OK : AudioKit::ERR_FILE_BAD;
}

AudioKit::Result KitFileRead(void* handle, void* buffer, unsigned size, unsigned* bytesRead)
{
    if (handle == nullptr)
        return AudioKit::ERR_INTERNAL;
    uint64_t read = 0;
    if (!static_cast<FileAccessor*>(handle)->Read(size, buffer, &read))
        return AudioKit::ERR_FILE_BAD;
    *bytesRead = unsigned(read);
    // A short read is reported as end of file, but the bytes that did arrive still count: asking
    // for 4096 with 1000 left sets bytesRead to 1000 and returns ERR_FILE_EOF.
    return read < size ? AudioKit::ERR_FILE_EOF : AudioKit::OK;
}

AudioKit::Result KitFileSeek(void* handle, unsigned position)
{
    if (handle == nullptr)
        return AudioKit::ERR_INTERNAL;
    return static_cast<FileAccessor*>(handle)->Seek(int64_t(position), kFileOriginBegin) ? AudioKit::OK
                                                                                        : AudioKit::ERR_FILE_BAD;
}

// Joins the clock's two 32-bit halves: hi 1 and lo 5 give 4294967301. A null system or a failed
// query gives 0, which callers can't tell from a clock that has just started.
uint64_t ReadDSPClock(AudioKit::System* system)
{
    unsigned hi = 0, lo = 0;
    if (system == nullptr || system->getDSPClock(&hi, &lo) != AudioKit::OK)
        return 0;
    return (uint64_t(hi) << 32) | lo;
}

// The system must not be null; callers that may lack one test it first. The rate starts at 0, so
// that is the answer if the query leaves it unset.
int SampleRateOf(AudioKit::System* system)
{
    int rate = 0;
    AudioKit::SoundFormat format{};
    system->getSoftwareFormat(&rate, &format, nullptr, nullptr, nullptr, nullptr);
    return rate;
}
}

// One record serves the whole process, built on first use. InitFMOD passes its address to the
// master unit, and Update refreshes its rate and flags each frame.
EffectHostRecord& AudioManager::GetHostRecord()
{
    static EffectHostRecord record;
    return record;
}

AudioManager::AudioManager(MemoryLabel label)
    : GlobalGameManager(label)
    , m_Volume(1.0f)
    , m_RolloffScale(1.0f)
    , m_DopplerFactor(1.0f)
    , m_DefaultSpeakerMode(2)
    , m_SampleRate(0)
    , m_DSPBufferSize(0)
    , m_VirtualVoiceCount(512)
    , m_RealVoiceCount(32)
    , m_DisableAudio(false)
    , m_System(nullptr)
    , m_ChannelGroup_FMODMaster(nullptr)
    , m_ChannelGroup_FX_IgnoreVolume(nullptr)
    , m_ChannelGroup_FX_UseVolume(nullptr)
    , m_ChannelGroup_NoFX_IgnoreVolume(nullptr)
    , m_ChannelGroup_NoFX_UseVolume(nullptr)
    , m_MasterDSP(nullptr)
    , m_CurrentVolume(1.0f)
    , m_AudioPaused(false)
    , m_PlayerPaused(false)
    , m_DriverCaps(0)
    , m_ControlPanelSpeakerMode(2)
    , m_AppliedSpeakerMode(2)
    , m_AppliedSampleRate(0)
    , m_AppliedDSPBufferSize(0)
    , m_AppliedVirtualVoiceCount(512)
    , m_AppliedRealVoiceCount(32)
    , m_PausedDSPTicks(0)
    , m_PauseStart(0)
    , m_ConfigurationChanged(false)
    , m_DeviceWasChanged(false)
    , m_ResetRequested(false)
    , m_NotificationDepth(0)
    , m_PumpCarry(0.0)
{
    std::memset(m_RequestedOutputDevice, 0, sizeof(m_RequestedOutputDevice));
    // The callback is static and registered once, however many managers are constructed. It looks
    // the current manager up when it fires instead of being bound to an instance.
    if (!GetGlobalEventCallbacks().scriptDomainEvent.IsRegistered(&AudioManager::OnScriptBuffersEvent))
        GetGlobalEventCallbacks().scriptDomainEvent.Register(&AudioManager::OnScriptBuffersEvent);
}

AudioManager::~AudioManager()
{
    delete m_ScriptBuffers;
    m_ScriptBuffers = nullptr;
}

// Creates the buffers on first request. The manager owns them until its destructor, so the
// reference must not outlive the manager.
AudioScriptBuffers& AudioManager::GetScriptBuffers()
{
    if (m_ScriptBuffers == nullptr)
        m_ScriptBuffers = new AudioScriptBuffers();
    return *m_ScriptBuffers;
}

void AudioManager::OnScriptBuffersEvent()
{
    // The event can fire while no manager exists, so a null here is a normal case.
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    if (manager->m_ScriptBuffers == nullptr)
        manager->m_ScriptBuffers = new AudioScriptBuffers();
    manager->m_ScriptBuffers->Allocate();
}

// Opens a sound whose bytes come from a WWW object through the download callbacks. Returns null
// when there is no system or the kit refuses the sound.
SoundHandle::Instance* AudioManager::CreateFMODSoundFromStream(WWW* data, int type, AudioKit::SoundFormat format,
                                                              int frequency, int channels, bool stream,
                                                              bool compressed, AudioClip* clip)
{
    if (m_System == nullptr)
        return nullptr;
    AudioKit::CreateSoundExInfo exinfo{};
    exinfo.cbsize = int(sizeof(exinfo));
    exinfo.numchannels = channels;
    exinfo.defaultfrequency = frequency;
    exinfo.format = format;
    exinfo.decodebuffersize = 16384;
    exinfo.userdata = data;
    exinfo.suggestedsoundtype = AudioKit::SoundType(type);
    SetDownloadFileCallbacks(exinfo);
    // MPEG data is searched for its first valid frame, while other types skip tag parsing. The
    // remaining flags are the same in both cases.
    AudioKit::Mode mode = type == AudioKit::SOUND_TYPE_MPEG
                              ? (AudioKit::MODE_MPEGSEARCH | AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_OFF)
                              : (AudioKit::MODE_IGNORETAGS | AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_OFF);
    // Streaming wins over compression: the compressed flag counts only when stream is false.
    mode |= stream ? AudioKit::MODE_CREATESTREAM
                   : (compressed ? AudioKit::MODE_CREATECOMPRESSEDSAMPLE : AudioKit::MODE_CREATESAMPLE);
    // Raw data has no header, so the kit has to rely on the format, rate and channel count filled
    // in above.
    if (type == AudioKit::SOUND_TYPE_RAW)
        mode |= AudioKit::MODE_OPENRAW;
    SoundHandle::Instance* instance = nullptr;
    // The name argument carries the object pointer, not text, so nothing may read it as a path.
    if (CreateSoundInstance(&instance, reinterpret_cast<const char*>(data), mode, static_cast<SampleClip*>(clip), 0,
                            0, &exinfo) != AudioKit::OK)
        return nullptr;
    return instance;
}

// Creates a stream that has no file behind it: the kit asks AudioClip::moviepcmread for samples,
// with the clip as user data. The clip therefore has to outlive the sound.
SoundHandle::Instance* AudioManager::CreateFMODSoundFromMovie(AudioClip* clip)
{
    if (m_System == nullptr)
        return nullptr;
    AudioKit::CreateSoundExInfo exinfo{};
    exinfo.cbsize = int(sizeof(exinfo));
    // The largest value the field can hold, so that the stream doesn't end at a length fixed in
    // advance.
    exinfo.length = 0xFFFFFFFFu;
    exinfo.numchannels = 1;
    exinfo.defaultfrequency = 22050;
    exinfo.format = AudioKit::SOUND_FORMAT_PCM16;
    exinfo.decodebuffersize = 4096;
    exinfo.pcmreadcallback = &AudioClip::moviepcmread;
    exinfo.userdata = clip;
    const AudioKit::Mode mode = AudioKit::MODE_IGNORETAGS | AudioKit::MODE_OPENUSER | AudioKit::MODE_CREATESTREAM |
                                AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_OFF;
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, nullptr, mode, static_cast<SampleClip*>(clip), 0, 0, &exinfo) != AudioKit::OK)
        return nullptr;
    return instance;
}

// Takes effect at the next InitOutput, so it has to be called before the system starts or be
// followed by a restart. A null path is stored as an empty string.
void AudioManager::SetHeadlessOutput(AudioKit::OutputType output, const char* wavPath)
{
    s_HeadlessOutput = output;
    s_HeadlessWavPath = wavPath != nullptr ? wavPath : "";
}

void AudioManager::SetConfigurationChangedHandler(ConfigurationChangedHandler handler)
{
    s_ConfigurationChangedHandler = handler;
}

// Forces loaded settings into ranges the rest of the code can use. A sample rate or DSP buffer
// size of 0 is kept, because InitOutput reads it as "use the kit's own value"; voice counts can't
// go below 1, so a stored 0 becomes 1.
void AudioManager::CheckConsistency()
{
    Super::CheckConsistency();
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_RolloffScale = std::clamp(m_RolloffScale, 0.0f, 10.0f);
    m_DopplerFactor = std::clamp(m_DopplerFactor, 0.0f, 10.0f);
    m_DefaultSpeakerMode = std::clamp(m_DefaultSpeakerMode, 1, 7);
    m_SampleRate = std::clamp(m_SampleRate, 0, 96000);
    m_DSPBufferSize = std::clamp(m_DSPBufferSize, 0, 8192);
    m_VirtualVoiceCount = std::clamp(m_VirtualVoiceCount, 1, 4095);
    m_RealVoiceCount = std::clamp(m_RealVoiceCount, 1, 255);
}

// Repeats the constructor's values for the settings, so the two have to be changed together. The
// running system isn't touched: InitializeAfterLoad notices the difference and restarts it.
void AudioManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = 2;
    m_SampleRate = 0;
    m_DSPBufferSize = 0;
    m_VirtualVoiceCount = 512;
    m_RealVoiceCount = 32;
    m_SpatializerPlugin.clear();
    m_DisableAudio = false;
    std::memset(m_RequestedOutputDevice, 0, sizeof(m_RequestedOutputDevice));
}

// Returns true on success, which lets callers chain steps with || or && and stop at the first
// failure. The kit's text is appended directly, which is why the messages passed in end with a
// space.
bool AudioManager::CheckFMODResult(AudioKit::Result result, const char* text)
{
    if (result == AudioKit::OK)
        return true;
    core_string message = text;
    message += KitText(result);
    ErrorString(message.c_str());
    return false;
}

// Brings the system up in a fixed order: memory hooks, system object, file hooks, output,
// callbacks, master unit, channel groups. It is also the second half of ReloadFMOD, where the
// system object already exists and only the later steps run.
bool AudioManager::InitFMOD()
{
    if (m_DisableAudio)
        return false;

    // Without the command line value the level is 0; text that isn't a number also becomes 0
    // through atoi.
    const core_string level = GetFirstCommandLineValue("fmoddebuglevel");
    AudioKit::Debug_SetLevel(level.empty() ? 0u : unsigned(std::atoi(level.c_str())));

    if (m_System == nullptr)
    {
        // The memory hooks have to be in place before the system is created, or its first
        // allocations would bypass the engine's labels.
        AudioKit::Memory_Initialize(nullptr, 0, &KitAlloc, &KitRealloc, &KitFree, AudioKit::MEMORY_ALL);
        AudioKit::System* system = nullptr;
        if (!CheckFMODResult(AudioKit::System_Create(&system), "FMOD failed to initialize ... "))
            return false;
        m_System = system;
        // Installed once per system object, before init, so that later file opens go through the
        // engine's accessor.
        m_System->setFileSystem(&KitFileOpen, &KitFileClose, &KitFileRead, &KitFileSeek, nullptr, nullptr, -1);
    }

    // Without an output the system object is given up and audio is switched off, so later calls
    // return at the top instead of trying again on every load. CloseFMOD comes first because it
    // needs m_System and has to drop what other objects hold from it.
    if (!InitOutput())
    {
        CloseFMOD();
        m_System->release();
        m_System = nullptr;
        m_DisableAudio = true;
        return false;
    }

    // A failure from here on returns false but keeps m_System. Callers therefore test m_System
    // rather than the result, and code that uses groups has to allow for null ones.
    if (!CheckFMODResult(m_System->setStreamBufferSize(64000, AudioKit::TIMEUNIT_RAWBYTES), "FMOD failed to initialize ... ") ||
        !CheckFMODResult(m_System->setCallback(&AudioManager::DeviceChangedCallback),
                         "FMOD failed to setup system callbacks ... ") ||
        !CheckFMODResult(m_System->set3DRolloffCallback(&RolloffCallback), "FMOD failed to setup channel callbacks ... ") ||
        !CheckFMODResult(m_System->getMasterChannelGroup(&m_ChannelGroup_FMODMaster),
                         "FMOD failed to setup channel groups ... "))
        return false;

    EffectHostRecord& host = GetHostRecord();
    host.sampleRate.store(uint32_t(SampleRateOf(m_System)));
    host.bufferLength.store(uint32_t(m_DSPBufferSize));
    host.dspTick.store(ReadDSPClock(m_System));

    EffectDefinition master{};
    master.recordSize = sizeof(EffectDefinition);
    master.parameterRecordSize = sizeof(EffectParameterDefinition);
    // The definition starts zeroed and one byte less than the field is copied, so the name stays
    // terminated.
    std::strncpy(master.name, "MasterDSP", sizeof(master.name) - 1);
    master.process = &MasterDSPProcessCallback;
    {
        EffectWrapper wrapper(master, false);
        m_MasterDSP = CreateEffectDSP(wrapper, m_System, &host, nullptr, nullptr);
    }
    if (m_MasterDSP != nullptr)
        AUDIO_LOGGED(m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL));

    if (!CreateChannelGroups())
        return false;
    // Comes after the groups are linked, because it finds its target by walking the connections
    // below the master group.
    RerouteReverbUnit();

    // Stores the requested settings over the speaker mode that InitOutput may have lowered.
    // InitializeAfterLoad compares these with the settings, so a lowered mode left here would make
    // every load restart the system.
    m_AppliedSpeakerMode = m_DefaultSpeakerMode;
    m_AppliedSampleRate = m_SampleRate;
    m_AppliedDSPBufferSize = m_DSPBufferSize;
    m_AppliedVirtualVoiceCount = m_VirtualVoiceCount;
    m_AppliedRealVoiceCount = m_RealVoiceCount;
    // CloseFMOD deletes the sound manager, so a restart gets a new one here.
    if (m_SoundManager == nullptr)
        m_SoundManager = new SoundManager(m_System);
    return true;
}

// Chooses output, speaker mode, buffer size, mix format and voice count, then calls init. The kit
// takes these settings only before init, so each new one belongs above that call.
bool AudioManager::InitOutput()
{
    // A headless player mixes by its own clock instead of a device.
    if (s_HeadlessOutput != AudioKit::OUTPUTTYPE_AUTODETECT)
        m_System->setOutput(s_HeadlessOutput);
    int driverCount = 0;
    if (!CheckFMODResult(m_System->getNumDrivers(&driverCount), "FMOD failed to get number of drivers ... "))
        return false;
    // A machine without audio devices still gets a running system on the silent output, so clocks
    // and sources keep working.
    if (driverCount == 0 || m_DisableAudio)
    {
        if (!CheckFMODResult(m_System->setOutput(AudioKit::OUTPUTTYPE_NOSOUND), "FMOD failed to initialize nosound device ... "))
            return false;
    }

    int driver = 0;
    m_System->getDriver(&driver);
    AudioKit::SpeakerMode panelMode = AudioKit::SPEAKERMODE_STEREO;
    if (!CheckFMODResult(m_System->getDriverCaps(driver, &m_DriverCaps, nullptr, &panelMode),
                         "FMOD failed to get driver capabilities ... "))
        return false;
    m_ControlPanelSpeakerMode = panelMode;

    m_AppliedSpeakerMode = m_DefaultSpeakerMode;
    m_AppliedSampleRate = m_SampleRate;
    m_AppliedDSPBufferSize = m_DSPBufferSize;
    m_AppliedVirtualVoiceCount = m_VirtualVoiceCount;
    m_AppliedRealVoiceCount = m_RealVoiceCount;
    // Lowers the mode to what the device offers and never raises it: a project mode of 6 on a
    // device reporting 2 gives 2, while 2 on a device reporting 6 stays 2. Mode 7 is exempt and is
    // passed on as it is.
    if (m_ControlPanelSpeakerMode < m_DefaultSpeakerMode && m_DefaultSpeakerMode != 7)
        m_AppliedSpeakerMode = m_ControlPanelSpeakerMode;

    // The host's session data: the kit ignores it on this platform.
    uint8_t extraDriverData[8] = {};
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const bool overrideMusic = settings != nullptr && settings->overrideIPodMusic;
    const bool recording = settings != nullptr && settings->prepareIOSForRecording;
    // Recording wins over the music override: with both set the category is 4, with the override
    // alone 2, with neither 1.
    const uint32_t category = recording ? 4u : overrideMusic ? 2u : 1u;
    std::memcpy(extraDriverData, &category, sizeof(category));
    extraDriverData[5] = overrideMusic ? 0 : 1;

    AudioKit::Result result = m_System->setSpeakerMode(AudioKit::SpeakerMode(m_AppliedSpeakerMode));
    if (result != AudioKit::OK)
    {
        WarningString("FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.");
        result = m_System->setSpeakerMode(AudioKit::SPEAKERMODE_STEREO);
    }
    if (!CheckFMODResult(result, "FMOD failed to set speaker mode ... "))
        return false;

    if (m_DSPBufferSize != 0)
    {
        int bufferCount = 0;
        // The block count is read back and passed on unchanged, so the project setting alters only
        // the block length.
        if (!CheckFMODResult(m_System->getDSPBufferSize(nullptr, &bufferCount), "FMOD failed to get DSP Buffer size ... ") ||
            !CheckFMODResult(m_System->setDSPBufferSize(unsigned(m_DSPBufferSize), bufferCount),
                             "FMOD failed to set DSP Buffer size ... "))
            return false;
    }

    int kitRate = 0;
    AudioKit::SoundFormat format{};
    int resampler = 0;
    // The current format and resampler are read so that they can be handed back unchanged; only
    // the rate is meant to differ.
    if (!CheckFMODResult(m_System->getSoftwareFormat(&kitRate, &format, nullptr, nullptr, &resampler, nullptr),
                         "FMOD failed to get driver capabilities ... "))
        return false;
    result = m_System->setSoftwareFormat(m_AppliedSampleRate != 0 ? m_AppliedSampleRate : kitRate, format, 0, 8, resampler);
    // A rate the kit rejects as invalid falls back to its own rate, so a bad project setting
    // doesn't cost all sound. Other errors aren't retried.
    if (result == AudioKit::ERR_INVALID_PARAM)
        result = m_System->setSoftwareFormat(kitRate, format, 0, 8, resampler);
    if (!CheckFMODResult(result, "FMOD failed to get driver capabilities ... "))
        return false;
    if (!CheckFMODResult(m_System->setSoftwareChannels(m_RealVoiceCount), "FMOD failed to set software channel count ... "))
        return false;

    // The WAV sinks take their file path where other outputs take the session data.
    AudioKit::OutputType output = AudioKit::OUTPUTTYPE_AUTODETECT;
    m_System->getOutput(&output);
    const bool wavSink = output == AudioKit::OUTPUTTYPE_WAVWRITER || output == AudioKit::OUTPUTTYPE_WAVWRITER_NRT;
    void* driverData = wavSink ? const_cast<char*>(s_HeadlessWavPath.c_str()) : static_cast<void*>(extraDriverData);
    result = m_System->init(m_VirtualVoiceCount, 0, driverData);
    if (result != AudioKit::OK)
    {
        // A device that can't be opened is replaced by the silent output and init is tried once
        // more. That output needs no file path, so the session data is passed even if a WAV sink
        // was chosen before.
        ErrorString("FMOD failed to initialize the output device, attempting to initialize the null output.");
        m_System->setOutput(AudioKit::OUTPUTTYPE_NOSOUND);
        result = m_System->init(m_VirtualVoiceCount, 0, extraDriverData);
    }
    return CheckFMODResult(result, "FMOD failed to initialize ... ");
}

// Builds two branches under the master group, one with effects and one without. In each, the
// UseVol group sits below the IgnoreVol group, and ApplyVolume scales only the UseVol ones, so
// sounds placed directly in an IgnoreVol group keep their level. The chain stops at the first
// failure.
bool AudioManager::CreateChannelGroups()
{
    const char* const kText = "FMOD failed to setup channel groups ... ";
    return CheckFMODResult(m_System->createChannelGroup("FX_IgnoreVol", &m_ChannelGroup_FX_IgnoreVolume), kText) &&
           CheckFMODResult(m_System->createChannelGroup("FX_UseVol", &m_ChannelGroup_FX_UseVolume), kText) &&
           CheckFMODResult(m_System->createChannelGroup("NoFX_IgnoreVol", &m_ChannelGroup_NoFX_IgnoreVolume), kText) &&
           CheckFMODResult(m_System->createChannelGroup("NoFX_UseVol", &m_ChannelGroup_NoFX_UseVolume), kText) &&
           CheckFMODResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_FX_IgnoreVolume), kText) &&
           CheckFMODResult(m_ChannelGroup_FX_IgnoreVolume->addGroup(m_ChannelGroup_FX_UseVolume), kText) &&
           CheckFMODResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_NoFX_IgnoreVolume), kText) &&
           CheckFMODResult(m_ChannelGroup_NoFX_IgnoreVolume->addGroup(m_ChannelGroup_NoFX_UseVolume), kText);
}

// Moves the kit's reverb unit from beside the master group to beneath it, so that its output
// passes through the master group's chain like other sound. Failed kit calls are only logged, so
// the null tests after them are what ends the walk.
void AudioManager::RerouteReverbUnit()
{
    if (m_System == nullptr || m_ChannelGroup_FMODMaster == nullptr)
        return;
    // Connections requested while the groups were built may still be queued; the update puts them
    // into the graph before it is walked.
    AUDIO_LOGGED(m_System->update());
    AudioKit::DSP* dspMaster = nullptr;
    AUDIO_LOGGED(m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster));
    if (dspMaster == nullptr)
        return;
    AudioKit::DSP* dspMasterParent = nullptr;
    AUDIO_LOGGED(dspMaster->getOutput(0, &dspMasterParent, NULL));
    if (dspMasterParent == nullptr)
        return;
    AudioKit::DSP* dspTarget = nullptr;
    AUDIO_LOGGED(dspMaster->getInput(0, &dspTarget, NULL));
    if (dspTarget == nullptr)
        return;
    // Goes two inputs down from the master's head, reusing the variable: the first call finds the
    // head's input, this one finds that unit's own input.
    AUDIO_LOGGED(dspTarget->getInput(0, &dspTarget, NULL));
    if (dspTarget == nullptr)
        return;
    int numInputs = 0;
    AUDIO_LOGGED(dspMasterParent->getNumInputs(&numInputs));
    for (int n = 0; n < numInputs; ++n)
    {
        AudioKit::DSP* dspToBeRerouted = nullptr;
        AUDIO_LOGGED(dspMasterParent->getInput(n, &dspToBeRerouted, NULL));
        if (dspToBeRerouted == nullptr)
            continue;
        char namebuf[32] = {};
        AUDIO_LOGGED(dspToBeRerouted->getInfo(namebuf, NULL, NULL, NULL, NULL));
        if (std::strcmp(namebuf, "SFX Reverb") == 0)
        {
            // Only the outputs are cut, not the inputs, so whatever feeds the reverb stays
            // connected while its destination changes.
            AUDIO_LOGGED(dspToBeRerouted->disconnectAll(false, true));
            AUDIO_LOGGED(dspTarget->addInput(dspToBeRerouted, NULL));
        }
    }
}

void AudioManager::ApplyVolume(float volume)
{
    // A start that stopped early leaves groups missing: skip them.
    if (m_ChannelGroup_FX_UseVolume != nullptr)
        m_ChannelGroup_FX_UseVolume->setVolumeFactor(volume);
    if (m_ChannelGroup_NoFX_UseVolume != nullptr)
        m_ChannelGroup_NoFX_UseVolume->setVolumeFactor(volume);
}

// Runs after each load of the settings and brings the kit in line with them. A first load starts
// the system and a later one restarts it only if a setting that is fixed at init has changed;
// volume, Doppler and rolloff are applied without a restart.
void AudioManager::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (m_DisableAudio)
        return;
    if (m_System == nullptr)
    {
        InitFMOD();
        m_AudioPaused = false;
        if (m_System == nullptr)
            return;
    }
    if (m_AppliedSampleRate != m_SampleRate || m_AppliedDSPBufferSize != m_DSPBufferSize ||
        m_AppliedSpeakerMode != m_DefaultSpeakerMode || m_AppliedVirtualVoiceCount != m_VirtualVoiceCount ||
        m_AppliedRealVoiceCount != m_RealVoiceCount)
    {
        ReloadFMOD();
        // ReloadFMOD drops the system when no output can be opened, so the pointer has to be
        // tested again.
        if (m_System == nullptr)
            return;
    }
    m_CurrentVolume = m_Volume;
    ApplyVolume(m_CurrentVolume);
    m_System->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// Releases what the engine holds inside the kit and closes the system, but keeps the object so
// that ReloadFMOD can init it again. Callers that are finished with it have to release it
// themselves. Users go before what they use: sources and mixers, then groups and the master unit,
// then clips and the sound manager.
void AudioManager::CloseFMOD()
{
    if (m_System == nullptr)
        return;
    // Script filters keep their bypass across the restart.
    dynamic_array<Object*> behaviours;
    FindObjectsOfClassID(kClassScriptBehaviour, behaviours, false);
    for (Object* object : behaviours)
    {
        AudioKit::DSP* dsp = object != nullptr ? static_cast<AudioKit::DSP*>(static_cast<ScriptBehaviour*>(object)->GetAudioFilterDSP()) : nullptr;
        if (dsp == nullptr)
            continue;
        AudioFilterUnit* customFilter = nullptr;
        AudioKit::Result result = AudioKit::OK;
        // The assignment sits inside the macro's argument, so the error is logged and the result
        // is still there for the test below.
        AUDIO_LOGGED(result = dsp->getUserData((void**)&customFilter));
        if (result == AudioKit::OK && customFilter != nullptr)
            AUDIO_LOGGED(result = dsp->getBypass(&customFilter->m_SavedBypassState));
    }
    dynamic_array<Object*> sources;
    FindObjectsOfClassID(kClassAudioSource, sources, false);
    for (Object* source : sources)
        if (source != nullptr)
            static_cast<AudioSource*>(source)->ReleaseResources();
    dynamic_array<Object*> mixers;
    FindObjectsOfClassID(kClassAudioMixer, mixers, false);
    for (Object* mixer : mixers)
        if (AudioMixer* loaded = ObjectCast<AudioMixer>(mixer))
            loaded->ReleaseRuntime();
    // Holds the addresses of the members, so that the loop can null the members themselves and not
    // copies of them.
    AudioKit::ChannelGroup** groups[] = {&m_ChannelGroup_FX_IgnoreVolume, &m_ChannelGroup_NoFX_IgnoreVolume,
                                         &m_ChannelGroup_FX_UseVolume, &m_ChannelGroup_NoFX_UseVolume};
    for (AudioKit::ChannelGroup** group : groups)
    {
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
    if (m_MasterDSP != nullptr)
        m_MasterDSP->release();
    m_MasterDSP = nullptr;
    // The master group came from the kit through getMasterChannelGroup and belongs to it, so the
    // pointer is dropped without a release.
    m_ChannelGroup_FMODMaster = nullptr;
    // Clip handles first, so the sound manager can release every sound.
    dynamic_array<Object*> clips;
    FindObjectsOfClassID(kClassAudioClip, clips, false);
    for (Object* clip : clips)
        if (clip != nullptr)
            static_cast<AudioClip*>(clip)->m_Sound.Release();
    delete m_SoundManager;
    m_SoundManager = nullptr;
    m_System->close();
}

// Restarts the system in place and rebuilds what CloseFMOD tore down. Clips come first, because
// sources initialized before them would find no sound to play.
void AudioManager::ReloadFMOD()
{
    if (m_System == nullptr)
        return;
    CloseFMOD();
    InitFMOD();
    dynamic_array<Object*> clips;
    FindObjectsOfClassID(kClassAudioClip, clips, false);
    for (Object* clip : clips)
        if (clip != nullptr)
            static_cast<AudioClip*>(clip)->Reload();
    dynamic_array<Object*> sources;
    FindObjectsOfClassID(kClassAudioSource, sources, false);
    for (Object* source : sources)
        if (source != nullptr)
            source->InitializeAfterLoad(kAwakeDefault);
    for (AudioListener* listener : m_Listeners)
        listener->ApplyFilters();
    dynamic_array<Object*> behaviours;
    FindObjectsOfClassID(kClassScriptBehaviour, behaviours, false);
    for (Object* object : behaviours)
    {
        ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(object);
        AudioKit::DSP* dsp = behaviour != nullptr ? static_cast<AudioKit::DSP*>(behaviour->GetAudioFilter()) : nullptr;
        if (dsp == nullptr)
            continue;
        AudioFilterUnit* customFilter = nullptr;
        AudioKit::Result result = AudioKit::OK;
        AUDIO_LOGGED(result = dsp->getUserData((void**)&customFilter));
        // A unit with a custom filter record gets back the bypass that CloseFMOD saved; one
        // without follows its behaviour's enabled state. The macro forms a single statement, so it
        // can stand in an unbraced if and else.
        if (result != AudioKit::OK || customFilter == nullptr)
            AUDIO_LOGGED(dsp->setBypass(!behaviour->GetEnabled()));
        else
            AUDIO_LOGGED(dsp->setBypass(customFilter->m_SavedBypassState));
    }
    // Every restart counts as a configuration change, whatever caused it. The handler runs at once
    // and may itself lead to another restart, which InvokeConfigurationChanged limits.
    m_ConfigurationChanged = true;
    InvokeConfigurationChanged();
}

// Takes the manager apart before destruction. Listeners lose their link to it before the list is
// cleared, since afterwards there would be no way to reach them.
void AudioManager::CleanupBeforeDestroy()
{
    m_ActiveSources.clear();
    for (AudioListener* listener : m_Listeners)
        listener->ClearManagerLink();
    m_Listeners.clear();
    m_PendingSources.clear();
    m_Mixers.clear();
    DestroyEffectRegistry();
    if (m_System != nullptr)
    {
        CloseFMOD();
        // Script filters' units die with the system: let them go first.
        ReleaseScriptFilterUnits();
        m_System->release();
        m_System = nullptr;
    }
    Super::CleanupBeforeDestroy();
}

uint64_t AudioManager::GetDSPClock() const
{
    return ReadDSPClock(m_System);
}

// Removing first keeps each listener in the list once; adding it again moves it to the end. The
// list doesn't own its entries, so a listener has to be removed before it is destroyed.
void AudioManager::AddListener(AudioListener& listener)
{
    RemoveListener(listener);
    m_Listeners.push_back(&listener);
}

void AudioManager::RemoveListener(AudioListener& listener)
{
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), &listener), m_Listeners.end());
}

namespace
{
// Removes the first match and keeps the order of the rest. One match is enough because a source is
// unlinked from a list before it is added to it.
bool Unlink(std::vector<AudioSource*>& list, const AudioSource& source)
{
    const auto found = std::find(list.begin(), list.end(), &source);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}
}

// Queues a source for the next Update; scheduling it again replaces its delay and moves it to the
// back. A positive delay is a point on the DSP clock in seconds, a negative one a wait from the
// moment of processing, and 0 an immediate start.
void AudioManager::ScheduleSource(AudioSource& source, double delay)
{
    Unlink(m_PendingSources, source);
    source.SetStartDelay(delay);
    m_PendingSources.push_back(&source);
}

void AudioManager::RemoveSource(AudioSource& source)
{
    Unlink(m_PendingSources, source);
    Unlink(m_ActiveSources, source);
}

// Takes back a queued start but leaves a source that is already active in its list, unlike
// RemoveSource.
void AudioManager::RemoveScheduledSource(AudioSource& source)
{
    Unlink(m_PendingSources, source);
}

bool AudioManager::IsScheduled(const AudioSource& source) const
{
    return std::find(m_PendingSources.begin(), m_PendingSources.end(), &source) != m_PendingSources.end();
}

bool AudioManager::IsActive(const AudioSource& source) const
{
    return std::find(m_ActiveSources.begin(), m_ActiveSources.end(), &source) != m_ActiveSources.end();
}

// Sources choose their groups first, then mixers connect their outputs.
void AudioManager::UpdateRouting()
{
    for (AudioSource* source : m_ActiveSources)
        source->AssignOutputGroups();
    // Routing may build a mixer's graph, which refreshes the routing again: walk a copy.
    const std::vector<AudioMixer*> mixers = m_Mixers;
    for (AudioMixer* mixer : mixers)
        mixer->UpdateOutputRouting();
}

void AudioManager::AddMixer(AudioMixer& mixer)
{
    RemoveMixer(mixer);
    m_Mixers.push_back(&mixer);
}

void AudioManager::RemoveMixer(AudioMixer& mixer)
{
    m_Mixers.erase(std::remove(m_Mixers.begin(), m_Mixers.end(), &mixer), m_Mixers.end());
}

void AudioManager::UnloadMixersRoutedInto(AudioMixer& mixer)
{
    // A copy is walked, so a mixer that leaves m_Mixers while it is being unloaded doesn't upset
    // the loop.
    const std::vector<AudioMixer*> mixers = m_Mixers;
    for (AudioMixer* listed : mixers)
        if (listed != &mixer && listed->IsRoutedInto(mixer))
            listed->Unload();
}

void AudioManager::ProcessScheduledSources()
{
    if (m_PendingSources.empty())
        return;
    // Read once, so that sources queued together with the same relative delay start on the same
    // tick.
    const uint64_t now = GetDSPClock();
    // Starting may stop or queue sources: take the list first.
    std::vector<AudioSource*> pending;
    // Anything queued while this list is being worked through lands in the emptied
    // m_PendingSources and waits for the next Update.
    pending.swap(m_PendingSources);
    for (AudioSource* source : pending)
    {
        const double delay = source->GetStartDelay();
        if (delay != 0.0)
        {
            const double rate = m_System != nullptr ? double(SampleRateOf(m_System)) : 0.0;
            // A positive delay is moved on by the time spent paused: 2.0 s at 48000 Hz with 24000
            // paused ticks gives tick 120000. A negative one counts from now: -0.5 s gives now
            // plus 24000.
            const uint64_t start = delay > 0.0 ? uint64_t(delay * rate) + m_PausedDSPTicks : uint64_t(-delay * rate) + now;
            // The kit takes the 64-bit tick as two 32-bit halves, high part first. This comes
            // before UpdatePauseState, so a channel that resumes there already has its start time.
            if (SoundChannelInstance* channel = source->GetChannel().Get())
                channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start));
            source->MarkHasStartDelay();
        }
        // A source that is started again while active would otherwise be listed, and updated,
        // twice.
        Unlink(m_ActiveSources, *source);
        m_ActiveSources.push_back(source);
        source->Update3DAttributes();
        source->UpdatePauseState();
    }
}

// Runs one frame of audio. Queued sources are started before the active ones are walked, so a new
// source gets its first update in the same frame, and the kit's own update comes after the engine
// objects have made their changes.
void AudioManager::Update()
{
    if (m_System == nullptr)
        return;
    // Mixers first, with the frame's scaled delta time.
    const TimeManager* time = GetTimeManagerPtr();
    const float deltaTime = time != nullptr ? float(time->GetDeltaTime()) : 0.0f;
    const std::vector<AudioMixer*> mixers = m_Mixers;
    for (AudioMixer* mixer : mixers)
        mixer->Update(deltaTime);
    ProcessScheduledSources();
    // Listeners may leave their list while updating: walk a copy.
    const std::vector<AudioListener*> listeners = m_Listeners;
    for (AudioListener* listener : listeners)
        listener->Update();
    // A source's update leaves the lists alone: no copy is needed.
    for (size_t i = 0; i < m_ActiveSources.size(); ++i)
        m_ActiveSources[i]->Update();
    EffectHostRecord& host = GetHostRecord();
    host.sampleRate.store(uint32_t(SampleRateOf(m_System)));
    // Bit 1 is set every frame and bit 2 follows the player pause only: flags of 1 become 3 while
    // the player is paused and 1 again afterwards. A pause through SetPause doesn't show here.
    uint32_t flags = host.flags.load() | 1u;
    flags = m_PlayerPaused ? (flags | 2u) : (flags & ~2u);
    host.flags.store(flags);
    PumpHeadlessOutput();
    m_System->update();
    // The restart waits until the kit's update has returned, because the device callback asks for
    // it from inside the kit and a system can't be closed under its own callback. The flag is
    // cleared first, so a request raised during the restart isn't lost.
    if (m_ResetRequested)
    {
        m_ResetRequested = false;
        ReloadFMOD();
    }
    // Covers device changes that needed no restart. After a restart the flag is normally clear
    // already and this returns at once.
    InvokeConfigurationChanged();
}

// Drives the two outputs that have no clock of their own; for others, or if the output can't be
// read, it does nothing.
void AudioManager::PumpHeadlessOutput()
{
    AudioKit::OutputType output = AudioKit::OUTPUTTYPE_AUTODETECT;
    if (m_System->getOutput(&output) != AudioKit::OK ||
        (output != AudioKit::OUTPUTTYPE_NOSOUND_NRT && output != AudioKit::OUTPUTTYPE_WAVWRITER_NRT))
        return;
    // Frames due by the game clock, so a replay mixes the same blocks.
    const TimeManager* time = GetTimeManagerPtr();
    const double due = (time != nullptr ? time->GetDeltaTime() : 0.0) * SampleRateOf(m_System) + m_PumpCarry;
    const unsigned frames = due > 0.0 ? unsigned(due) : 0u;
    // The fraction of a frame is carried over so that rounding doesn't build up: 0.01 s at 22050
    // Hz is 220.5 frames, so one call pumps 220 and the next 221. A zero delta time pumps nothing
    // and keeps the carry.
    m_PumpCarry = due - frames;
    if (frames != 0)
        m_System->pumpOutput(frames);
}

void AudioManager::FixedUpdate()
{
    if (m_System == nullptr)
        return;
    // A copy for the same reason as in Update: a listener may leave the list during the walk.
    const std::vector<AudioListener*> listeners = m_Listeners;
    for (AudioListener* listener : listeners)
        listener->FixedUpdate();
    for (size_t i = 0; i < m_ActiveSources.size(); ++i)
        m_ActiveSources[i]->FixedUpdate();
}

void AudioManager::SetPause(bool paused)
{
    // An unchanged state returns early, so sources aren't refreshed for nothing.
    if (m_AudioPaused == paused)
        return;
    m_AudioPaused = paused;
    UpdatePauseState();
}

void AudioManager::SetPlayerPause(bool paused)
{
    if (m_PlayerPaused == paused)
        return;
    m_PlayerPaused = paused;
    UpdatePauseState();
}

// Times pauses on the DSP clock and passes the new state to the active sources. m_PauseStart is 0
// while no pause is being timed.
void AudioManager::UpdatePauseState()
{
    if (m_System == nullptr)
        return;
    const uint64_t now = GetDSPClock();
    // Overlapping pauses count as one span. If SetPause starts at tick 1000, the player pause at
    // 3000, the first ends at 5000 and the second at 9000, the start stays 1000 and 8000 ticks are
    // added at the end.
    if ((m_AudioPaused || m_PlayerPaused) && m_PauseStart == 0)
        m_PauseStart = now;
    else if (!m_AudioPaused && !m_PlayerPaused && m_PauseStart != 0)
    {
        m_PausedDSPTicks += now - m_PauseStart;
        m_PauseStart = 0;
    }
    for (size_t i = 0; i < m_ActiveSources.size(); ++i)
        m_ActiveSources[i]->UpdatePauseState();
}

// The argument lifts only the pause set by SetPause; a player pause holds for every source.
bool AudioManager::IsPaused(bool ignoreAudioPause) const
{
    return m_PlayerPaused || (m_AudioPaused && !ignoreAudioPause);
}

// Changes the volume in use but not the setting m_Volume, so the next InitializeAfterLoad returns
// to the stored value.
void AudioManager::SetVolume(float volume)
{
    if (m_System == nullptr)
        return;
    ApplyVolume(volume);
    m_CurrentVolume = volume;
}

void AudioManager::SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                                         const AudioKit::Vector& up, const AudioKit::Vector& forward)
{
    if (m_System == nullptr)
        return;
    // The kit takes forward before up, the reverse of this method's parameters; swapping them
    // would turn the listener's orientation.
    m_System->set3DListenerAttributes(0, &position, &velocity, &forward, &up);
}

// Looks for the driver whose GUID equals the identifier, which has to point to four 32-bit words.
// Null selects driver 0. No match, or no driver at all, gives false and leaves the current choice
// alone.
bool AudioManager::SelectOutputDriver(const uint32_t* identifier)
{
    if (m_System == nullptr)
        return false;
    if (identifier == nullptr)
    {
        m_System->setDriver(0);
        return true;
    }
    int count = 0;
    if (m_System->getNumDrivers(&count) != AudioKit::OK || count == 0)
        return false;
    for (int i = 0; i < count; ++i)
    {
        char name[64] = {};
        AudioKit::Guid guid{};
        m_System->getDriverInfo(i, name, sizeof(name), &guid);
        uint32_t words[4];
        // Copied into words instead of casting the GUID's address, which avoids alignment and
        // aliasing trouble.
        std::memcpy(words, &guid, sizeof(words));
        if (std::memcmp(words, identifier, sizeof(words)) != 0)
            continue;
        int previous = 0;
        if (m_System->getDriver(&previous) != AudioKit::OK)
            return false;
        const AudioKit::Result result = m_System->setDriver(i);
        if (result == AudioKit::OK)
            return true;
        // The kit may have let go of the old device before the new one failed, so the previous
        // driver is set again.
        if (result == AudioKit::ERR_OUTPUT_INIT)
        {
            m_System->setDriver(previous);
            return false;
        }
    }
    return false;
}

// Only stores the identifier; it doesn't switch the device. The source has to hold at least as
// many bytes as m_RequestedOutputDevice, and null is stored as all zeros.
void AudioManager::SetOutputDeviceIdentifier(const uint8_t* identifier)
{
    if (identifier != nullptr)
        std::memcpy(m_RequestedOutputDevice, identifier, sizeof(m_RequestedOutputDevice));
    else
        std::memset(m_RequestedOutputDevice, 0, sizeof(m_RequestedOutputDevice));
}

// Called by the kit for system events; only a changed device list matters here. It moves to driver
// 0 and sets flags, leaving the handler and any restart to Update. An empty device list returns
// early and raises no notification.
AudioKit::Result AudioManager::DeviceChangedCallback(AudioKit::System* system, AudioKit::SystemCallbackType type, void*,
                                                     void*)
{
    if (type != AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
        return AudioKit::OK;
    int count = 0;
    AudioKit::Result result = system->getNumDrivers(&count);
    if (result != AudioKit::OK || count == 0)
        return result;
    result = system->setDriver(0);
    if (AudioManager* manager = GetAudioManagerPtr())
    {
        manager->m_ConfigurationChanged = true;
        manager->m_DeviceWasChanged = true;
        if (result != AudioKit::OK)
        {
            WarningStringFormat("Default audio device was changed, but the audio system failed to initialize it (%s). "
                                "Attempting to reset sound system.",
                                KitText(result));
            manager->m_ResetRequested = true;
        }
    }
    return result;
}

void AudioManager::InvokeConfigurationChanged()
{
    if (!m_ConfigurationChanged)
        return;
    // Both flags are cleared before the handler runs, so a change it causes is seen as new and
    // isn't wiped afterwards.
    m_ConfigurationChanged = false;
    const bool deviceWasChanged = m_DeviceWasChanged;
    m_DeviceWasChanged = false;
    // The depth is tested before it is raised. The first call sees 0 and one nested in its handler
    // sees 1, so both reach the handler; a third level sees 2 and logs the error instead. The
    // decrement below runs in every case.
    if (m_NotificationDepth++ >= 2)
        ErrorString("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls "
                    "have been aborted after two recursions. Use the deviceWasChanged argument to only call "
                    "AudioSettings.SetConfiguration in response to device changes.");
    else if (s_ConfigurationChangedHandler != nullptr)
        s_ConfigurationChangedHandler(deviceWasChanged);
    --m_NotificationDepth;
}

// Reserving up front keeps the array in place while it grows to 1024 entries, so a pointer
// returned by GetAudioEffectDefinitions isn't moved by later additions within that size.
std::vector<EffectWrapper*>& AudioManager::GetEffectRegistry()
{
    if (m_EffectRegistry.capacity() == 0)
        m_EffectRegistry.reserve(1024);
    return m_EffectRegistry;
}

// Brings the registry in line with the native libraries: entries are unmarked, those still offered
// are marked, new ones are added and the rest deleted. Known effects keep their wrapper, so
// pointers to them survive a rescan. The returned array belongs to the manager and is null when
// empty or when audio is disabled.
EffectWrapper** AudioManager::GetAudioEffectDefinitions(int& outCount)
{
    outCount = 0;
    if (m_DisableAudio)
        return nullptr;
    std::vector<EffectWrapper*>& registry = GetEffectRegistry();
    for (EffectWrapper* wrapper : registry)
        wrapper->seen = false;
    for (int library = 0; library < GetNativeEffectLibraryCount(); ++library)
    {
        EffectDefinition** definitions = nullptr;
        const int count = GetNativeEffectLibrary(library)(&definitions);
        for (int i = 0; i < count && definitions != nullptr; ++i)
        {
            const EffectDefinition* definition = definitions[i];
            if (definition == nullptr)
                continue;
            auto found = std::find_if(registry.begin(), registry.end(), [&](EffectWrapper* wrapper) {
                // Effects are matched by name, compared only up to the size of the field so that a
                // name filling it needs no terminator. If two definitions share a name, the first
                // one found keeps the entry.
                return std::strncmp(wrapper->GetDefinition().name, definition->name, sizeof(definition->name)) == 0;
            });
            if (found != registry.end())
                (*found)->seen = true;
            else
            {
                registry.push_back(new EffectWrapper(*definition, true));
                registry.back()->seen = true;
            }
        }
    }
    for (size_t i = 0; i < registry.size();)
    {
        if (registry[i]->seen)
        {
            ++i;
            continue;
        }
        delete registry[i];
        // The last entry fills the gap and the index stays put, so the moved entry is tested next:
        // with B unseen, A B C becomes A C and C is checked at B's place. The order of the
        // registry can therefore change.
        registry[i] = registry.back();
        registry.pop_back();
    }
    outCount = int(registry.size());
    return registry.empty() ? nullptr : registry.data();
}

// Appends to the list without clearing it. Each call rescans the libraries, which can delete
// wrappers obtained earlier.
void AudioManager::GetSpatializerDefinitions(std::vector<EffectWrapper*>& out)
{
    int count = 0;
    EffectWrapper** wrappers = GetAudioEffectDefinitions(count);
    for (int i = 0; i < count; ++i)
        if ((wrappers[i]->GetDefinition().flags & kEffectSpatializer) != 0)
            out.push_back(wrappers[i]);
}

EffectWrapper* AudioManager::GetSpatializerDefinition()
{
    // An empty setting means no spatializer is chosen, so the scan is skipped. A name that no
    // spatializer carries also gives null.
    if (m_SpatializerPlugin.empty())
        return nullptr;
    std::vector<EffectWrapper*> spatializers;
    GetSpatializerDefinitions(spatializers);
    for (EffectWrapper* wrapper : spatializers)
        if (m_SpatializerPlugin == wrapper->GetDefinition().name)
            return wrapper;
    return nullptr;
}

void AudioManager::DestroyEffectRegistry()
{
    for (EffectWrapper* wrapper : m_EffectRegistry)
        delete wrapper;
    m_EffectRegistry.clear();
    // Gives the storage back as well, so that GetEffectRegistry sees no capacity and reserves
    // again on the next use.
    m_EffectRegistry.shrink_to_fit();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioManager)

AudioManager* GetAudioManagerPtr()
{
    // The result can be null while no manager is set in the slot, so callers have to test it.
    return static_cast<AudioManager*>(GetManagerFromContext(kAudioManagerSlot));
}

// For callers that know the manager exists: the pointer is dereferenced without a test.
AudioManager& GetAudioManager()
{
    return *GetAudioManagerPtr();
}
