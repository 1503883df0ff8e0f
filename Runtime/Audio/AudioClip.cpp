/*
 * Turns a clip's settings and its source into kit sounds and channels. Clips with a stored
 * resource get their sound from the sound manager, either prepared during loading and integrated
 * afterwards or made when asked for; clips with legacy data take it from a download, a movie or
 * script code. Both kinds end in m_Sound, which Reload replaces and CreateChannel fills late if it
 * is still empty. Downloads are read through file callbacks that lock the partial data, and the
 * queue of movie samples is guarded by one mutex shared by all clips. Entry points that use the
 * sound manager first ask IsAudioDisabled.
 */
#include "Runtime/Audio/AudioClip.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "Runtime/Audio/AudioClipLegacyData.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/WWW/WWW.h"

namespace
{
const char* const kClipSourcePath = "Runtime/Audio/AudioClip";

// Stored paths are relative to the data folder (or inside a mounted archive);
// absolute ones and parent steps could reach any file and are refused.
bool IsSafeResourcePath(const core_string& path)
{
    if (path.empty())
        return false;
    // Archive paths are tested first because the colon in their prefix would fail the next test.
    // Here two dots are refused anywhere, even inside a name such as "a..b".
    if (path.compare(0, 9, "archive:/") == 0)
        return path.find("..") == core_string::npos;
    // Refuses absolute paths, and backslashes and colons anywhere, so drive letters and other
    // schemes do not pass.
    if (path[0] == '/' || path.find('\\') != core_string::npos || path.find(':') != core_string::npos)
        return false;
    // Walks the path one component at a time. For "a/../b" the second round compares the two
    // characters from index 2 and refuses; "a..b" passes, since only a whole component of two dots
    // counts.
    size_t start = 0;
    for (;;)
    {
        const size_t end = path.find('/', start);
        if (path.compare(start, end == core_string::npos ? core_string::npos : end - start, "..") == 0)
            return false;
        if (end == core_string::npos)
            return true;
        start = end + 1;
    }
}

// Logs the refusal as well. InitializeAfterLoadThreaded calls the bare test instead and so stays
// silent; the message appears when LoadSoundFromResource meets the same path.
bool CheckResourcePath(const SampleClip& clip)
{
    if (IsSafeResourcePath(clip.m_Resource.m_Source))
        return true;
    ErrorStringObjectFormat(int(clip.GetInstanceID()),
                            "The audio clip's resource path '%s' is not inside the data folder; its sound is not made.",
                            clip.m_Resource.m_Source.c_str());
    return false;
}

// Finds the way back from a kit sound to its clip: user data, owning instance, clip. Each step may
// come up empty, and a clip that is not an AudioClip gives null too, so callers must test the
// result.
AudioClip* ClipOfSound(AudioKit::Sound* sound)
{
    void* userData = nullptr;
    if (sound == nullptr || sound->getUserData(&userData) != AudioKit::OK)
        return nullptr;
    SoundHandle::Instance* instance = SoundUserDataGeneric<SoundHandle::Instance>::OwnerOf(userData);
    if (instance == nullptr || instance->m_Clip == nullptr)
        return nullptr;
    return dynamic_cast<AudioClip*>(instance->m_Clip);
}

// --- Download file callbacks: the download object stands for the file name.
struct DownloadCursor
{
    // Held without a reference of its own: the clip's reference keeps the download alive, so the
    // sound has to be closed before the clip lets go of it.
    WWW* download;
    unsigned position;
    // The total size told to the kit at open. It is scaled up from the progress, so it can differ
    // from the final size.
    unsigned estimatedSize;
};

AudioKit::Result DownloadOpen(const char* name, int, unsigned* fileSize, void** handle)
{
    if (name == nullptr)
        return AudioKit::ERR_INVALID_PARAM;
    WWW* download = reinterpret_cast<WWW*>(const_cast<char*>(name));
    // Size and progress are read under one lock, so that they describe the same moment; the
    // estimate would be off otherwise.
    download->LockPartialData();
    const int32_t size = download->GetPartialSize();
    const float progress = download->GetProgress();
    download->UnlockPartialData();
    // Nothing yet, or no progress to scale the size by: try again later.
    if (size <= 0 || !(progress > 0.0f))
        return AudioKit::ERR_NOTREADY;
    // Example: 1000 bytes at a progress of 0.25 give an estimate of 4000. Progress above 1 counts
    // as 1, and an estimate too large for 32 bits is capped at the largest unsigned value.
    const double estimate = double(size) / double(std::min(progress, 1.0f));
    *fileSize = estimate >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(estimate);
    *handle = new DownloadCursor{download, 0, *fileSize};
    return AudioKit::OK;
}

AudioKit::Result DownloadClose(void* handle)
{
    delete static_cast<DownloadCursor*>(handle);
    return AudioKit::OK;
}

AudioKit::Result DownloadRead(void* handle, void* buffer, unsigned bytes, unsigned* bytesRead)
{
    DownloadCursor* cursor = static_cast<DownloadCursor*>(handle);
    if (cursor == nullptr)
        return AudioKit::ERR_INVALID_PARAM;
    // The lock is held across the copy because the buffer belongs to the download, which may still
    // be adding to it.
    cursor->download->LockPartialData();
    const unsigned size = unsigned(std::max(cursor->download->GetPartialSize(), 0));
    if (cursor->position > size)
    {
        cursor->download->UnlockPartialData();
        return AudioKit::ERR_NOTREADY;
    }
    // Reads what has arrived and no more. At position 900 of 1000 received bytes, a request for
    // 300 copies 100 and answers end of file; exactly at the end it copies nothing.
    const unsigned count = std::min(bytes, size - cursor->position);
    if (count != 0)
        std::memcpy(buffer, cursor->download->GetPartialData() + cursor->position, count);
    cursor->download->UnlockPartialData();
    cursor->position += count;
    *bytesRead = count;
    return count < bytes ? AudioKit::ERR_FILE_EOF : AudioKit::OK;
}

AudioKit::Result DownloadSeek(void* handle, unsigned position)
{
    DownloadCursor* cursor = static_cast<DownloadCursor*>(handle);
    if (cursor == nullptr)
        return AudioKit::ERR_INVALID_PARAM;
    cursor->download->LockPartialData();
    const unsigned size = unsigned(std::max(cursor->download->GetPartialSize(), 0));
    cursor->download->UnlockPartialData();
    // Only bytes that have already arrived can be reached, whatever total was announced at open. A
    // refused seek leaves the position as it was.
    if (position > size || position > cursor->estimatedSize)
        return AudioKit::ERR_FILE_COULDNOTSEEK;
    cursor->position = position;
    return AudioKit::OK;
}
}

bool IsAudioDisabled()
{
    // Besides the switch itself, a missing manager, kit system or sound manager counts as
    // disabled. Callers rely on this: after a false answer they use GetSoundManager() without a
    // null test.
    AudioManager* manager = GetAudioManagerPtr();
    return manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr ||
           manager->GetSoundManager() == nullptr;
}

std::mutex& AudioClipQueueMutex()
{
    // A function-local static is built on first use, and C++ makes that safe between threads. One
    // mutex serves the queues of all clips.
    static std::mutex mutex;
    return mutex;
}

void SetDownloadFileCallbacks(AudioKit::CreateSoundExInfo& exinfo)
{
    // With these set, the file name given to the kit must be the WWW pointer itself, because
    // DownloadOpen casts it back.
    exinfo.useropen = &DownloadOpen;
    exinfo.userclose = &DownloadClose;
    exinfo.userread = &DownloadRead;
    exinfo.userseek = &DownloadSeek;
}

// --- Modes

AudioKit::Mode CalculateFMODMode(const SampleClip& clip)
{
    const int format = clip.m_CompressionFormat;
    AudioKit::Mode mode = (format == 4 || format == 5 || format == 8)
                              ? (AudioKit::MODE_HARDWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL)
                              : (AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL);
    // Tracker files never get the non-blocking mode; the background setting is only reported, and
    // loading then blocks.
    if (clip.m_IsTrackerFormat)
    {
        mode |= AudioKit::MODE_ACCURATETIME;
        if (clip.m_LoadInBackground)
            ErrorStringObject("At present background loading of tracked music files is not supported and will therefore "
                              "block the system. Consider changing the load type of the AudioClip such that it is loaded "
                              "when the scene is initialized.",
                              int(clip.GetInstanceID()));
    }
    else if (clip.m_LoadInBackground)
        mode |= AudioKit::MODE_NONBLOCKING;
    // Works on a copy, so the adjustments below affect the mode and not the stored setting.
    int loadType = clip.m_LoadType;
    // From three channels on, load type 1 turns into streaming unless the format is 0. Below that,
    // streaming a clip shorter than half a second turns into type 1: a stereo clip of 0.3 seconds
    // with type 2 gets MODE_CREATECOMPRESSEDSAMPLE, while one with six channels keeps streaming.
    if (clip.m_Channels >= 3)
    {
        if (format != 0 && loadType == 1)
            loadType = 2;
    }
    else if (clip.m_Length < 0.5f && loadType == 2)
        loadType = 1;
    if (loadType == 2)
        mode |= AudioKit::MODE_CREATESTREAM;
    else if (loadType == 1)
        mode |= AudioKit::MODE_CREATECOMPRESSEDSAMPLE;
    else if (loadType == 0)
        mode |= AudioKit::MODE_CREATESAMPLE;
    return mode;
}

uint32_t CalculateSoundFlags(const SampleClip& clip, AudioKit::Mode mode)
{
    // Looks at the computed mode for streaming, not at m_LoadType, because CalculateFMODMode may
    // have switched the clip to or from a stream.
    if ((mode & AudioKit::MODE_CREATESTREAM) != 0 || (clip.m_IsTrackerFormat && clip.m_LoadType == 1))
        return kSoundFlagOneChannelPerInstance;
    return 0;
}

int GetAudioTypeFromExtension(const char* path)
{
    if (path == nullptr)
        return 0;
    const char* dot = std::strrchr(path, '.');
    // A slash after the last dot means that the dot belongs to a folder: "a.b/c" has no extension
    // and answers 0, the value for an unknown type.
    if (dot == nullptr || std::strchr(dot, '/') != nullptr)
        return 0;
    core_string extension(dot + 1);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char& c : extension)
        c = char(std::tolower(uint8_t(c)));
    static const struct
    {
        const char* extension;
        int type;
    } kTypes[] = {{"ogg", 14}, {"mp2", 13}, {"mp3", 13}, {"wav", 20}, {"it", 10}, {"xm", 21}, {"s3m", 17}, {"mod", 12}};
    for (const auto& entry : kTypes)
        if (extension == entry.extension)
            return entry.type;
    return 0;
}

bool IsAudioFormatSupportedByPlatform(const char* path)
{
    const int type = GetAudioTypeFromExtension(path);
    // Type 14, the ogg entry of the table, is recognised but not supported; InitStream refuses it
    // as well.
    return type != 0 && type != 14;
}

// --- SampleClip

SampleClip::SampleClip(MemoryLabel label) : NamedObject(label), m_ModifiedClipNode(this) {}

SampleClip::~SampleClip() = default;

void SampleClip::CleanupBeforeDestroy()
{
    // The node is part of this object, so it must leave the list of modified clips before the
    // memory goes, or the list would point into freed memory.
    m_ModifiedClipNode.Unlink();
    Super::CleanupBeforeDestroy();
}

SoundHandle::LoadState SampleClip::GetLoadState() const
{
    if (IsAudioDisabled())
        return SoundHandleAPI::kNone;
    return m_Sound.GetLoadState();
}

void SampleClip::LoadSoundFromResource()
{
    // Without preloading, a sound is made only while m_LoadedOnDemand is set. On an early return
    // m_Sound stays as it was.
    if (IsAudioDisabled() || (!m_PreloadAudioData && !m_LoadedOnDemand) || m_Resource.m_Source.empty())
        return;
    if (!CheckResourcePath(*this))
        return;
    const AudioKit::Mode mode = CalculateFMODMode(*this);
    m_Sound = GetSoundManager()->GetHandle(m_Resource, m_SubsoundIndex, mode, CalculateSoundFlags(*this, mode), this);
}

bool SampleClip::LoadAudioData()
{
    // Answers true with audio disabled although nothing is loaded, so the result does not prove
    // that a sound exists.
    if (IsAudioDisabled())
        return true;
    if (m_LoadedOnDemand || m_PreloadAudioData)
        return false;
    // Must be set before the next call, since LoadSoundFromResource does nothing for a clip that
    // is neither preloaded nor marked as loaded on demand.
    m_LoadedOnDemand = true;
    LoadSoundFromResource();
    GetSoundManager()->RegisterModifiedClip(this);
    return true;
}

bool SampleClip::UnloadAudioData()
{
    if (IsAudioDisabled())
        return true;
    if (m_PreloadAudioData)
    {
        ErrorStringObject("Currently only clips that are not pre-loaded can be unloaded via UnloadAudioData().",
                          int(GetInstanceID()));
        return false;
    }
    if (!m_LoadedOnDemand)
        return false;
    const SoundHandle::LoadState state = m_Sound.GetLoadState();
    // Only a warning: the unload goes ahead even while the sound is still loading. A failed sound
    // counts as finished.
    if (m_Sound.IsValid() && state != SoundHandleAPI::kLoaded && state != SoundHandleAPI::kFailed)
        WarningStringObject("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a "
                            "lot, some scripts may be doing too many dynamic load/unload operations which will "
                            "negatively affect performance.",
                            int(GetInstanceID()));
    // Clearing the flag lets LoadAudioData work again, and until then keeps CreateChannel from
    // quietly bringing the sound back through LoadSoundFromResource.
    m_LoadedOnDemand = false;
    GetSoundManager()->UnloadDynamicClip(this);
    return true;
}

// --- AudioClip

AudioClip::AudioClip(MemoryLabel label) : SampleClip(label) {}

AudioClip::~AudioClip()
{
    delete m_LegacyData;
    m_LegacyData = nullptr;
}

void AudioClip::ReleasePendingInstance()
{
    // A pending instance still belongs to the clip, because the sound manager has not taken it
    // over yet, so it is deleted here.
    if (m_PendingInstance != nullptr)
        VELMO_DELETE(m_PendingInstance, kMemAudio);
    m_PendingInstance = nullptr;
}

void AudioClip::CleanupBeforeDestroy()
{
    // The sound goes before the download further down, because its file callbacks read from that
    // download without holding a reference.
    m_Sound.Release();
    ReleasePendingInstance();
    if (m_LegacyData != nullptr)
    {
        if (m_LegacyData->download != nullptr)
        {
            // The download may have been given to another clip since, by a later InitStream; its
            // link must then stay untouched.
            if (m_LegacyData->download->GetAudioClip() == this)
                m_LegacyData->download->SetAudioClip(nullptr);
            m_LegacyData->download->Release();
            m_LegacyData->download = nullptr;
        }
        FreeScriptCallbacks(*m_LegacyData);
    }
    Super::CleanupBeforeDestroy();
}

void AudioClip::InitializeAfterLoadThreaded()
{
    Super::InitializeAfterLoadThreaded();
    // Skips whatever would leave the instance without use, and also a clip that already has one
    // pending, which would otherwise be overwritten and lost.
    if (!m_PreloadAudioData || m_Resource.m_Source.empty() || m_PendingInstance != nullptr || IsAudioDisabled() ||
        !IsSafeResourcePath(m_Resource.m_Source))
        return;
    SoundHandle::Instance* instance = nullptr;
    // Only the instance is made here; InitializeAfterLoad hands it to the sound manager. On
    // failure nothing stays pending, and CreateChannel tries the resource again on first play.
    if (CreateSoundInstance(&instance, m_Resource.m_Source.c_str(), CalculateFMODMode(*this), this,
                            uint32_t(m_Resource.m_Size), uint32_t(m_Resource.m_Offset), nullptr) == AudioKit::OK)
        m_PendingInstance = instance;
}

void AudioClip::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Without bit 2 in the mode, no instance from the threaded step is looked for and the sound is
    // made at once.
    if ((int(mode) & 2) == 0)
    {
        Reload();
        return;
    }
    if (m_PendingInstance == nullptr)
        return;
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
    {
        // The kit went away between the two steps.
        ReleasePendingInstance();
        return;
    }
    const AudioKit::Mode clipMode = CalculateFMODMode(*this);
    m_Sound = manager->IntegrateFMODSound(m_PendingInstance, m_Resource, CalculateSoundFlags(*this, clipMode),
                                          m_SubsoundIndex, SoundHandleAPI::kLoadingContainer);
    // The manager owns the instance after the integration. The pointer is cleared without a
    // delete, so that ReleasePendingInstance cannot free it a second time.
    m_PendingInstance = nullptr;
}

SoundHandle AudioClip::LoadSound()
{
    // The presence of legacy data picks the path. Within it a download comes before a movie, and a
    // movie before script data; with none of them the handle is empty.
    if (m_LegacyData == nullptr)
    {
        LoadSoundFromResource();
        return m_Sound;
    }
    AudioClipLegacyData& legacy = *m_LegacyData;
    if (legacy.download != nullptr)
    {
        // A download that is not streamed must be complete before a sound can be made. The empty
        // handle is no error: CreateChannel calls Reload again later.
        if (!legacy.streamFlag && !legacy.download->IsDownloadComplete())
            return SoundHandle();
        SoundHandle::Instance* instance = GetAudioManager().CreateFMODSoundFromStream(
            legacy.download, legacy.type, legacy.format, m_Frequency, m_Channels, legacy.streamFlag,
            legacy.compressedFlag, this);
        return GetSoundManager()->GetHandleFromFMODSound(instance, 0, this);
    }
    if (legacy.movie)
        return GetSoundManager()->GetHandleFromFMODSound(GetAudioManager().CreateFMODSoundFromMovie(this), 0, this);
    if (legacy.user)
        return CreateUserSoundHandle(*this, legacy);
    return SoundHandle();
}

bool AudioClip::Reload()
{
    if (IsAudioDisabled())
        return false;
    // The old sound is released before the new one is made, so after a failed reload the clip has
    // no sound rather than the former one.
    m_Sound.Release();
    SoundHandle sound = LoadSound();
    m_Sound = sound;
    return m_Sound.IsValid();
}

SoundChannel AudioClip::CreateChannel(bool paused, uint64_t startTime)
{
    if (IsAudioDisabled())
        return SoundChannel();
    if (!m_Sound.IsValid())
    {
        // A download clip whose data was not complete before makes its sound now.
        if (m_LegacyData != nullptr)
            Reload();
        else
            LoadSoundFromResource();
    }
    SoundChannel channel = m_Sound.CreateChannel(paused);
    // A start time of 0 means no delay. Otherwise the 64-bit clock value is split into two 32-bit
    // halves: 0x100000002 is passed as 1 and 2. If the call fails, this is only logged and the
    // channel is still returned.
    if (channel.IsValid() && startTime != 0)
    {
        const AudioKit::Result result =
            channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, unsigned(startTime >> 32), unsigned(startTime));
        if (result != AudioKit::OK)
            ErrorStringFormat("%s(%d) : Error executing %s (%s)", kClipSourcePath, __LINE__,
                              "channel->setDelay (FMOD_DELAYTYPE_DSPCLOCK_START, Velmo_HiWord(startTime), "
                              "Velmo_LoWord(startTime))",
                              AudioKit::ResultText(result));
    }
    return channel;
}

float AudioClip::GetLengthSec() const
{
    // Stored clips answer from their settings, so the length is known before any sound exists.
    // Legacy clips ask the live instance, 1500 ms giving 1.5, and answer 0 while there is none.
    if (m_LegacyData == nullptr || IsAudioDisabled())
        return m_Length;
    const SoundHandle::Instance* instance = m_Sound.GetInstance();
    return instance != nullptr ? instance->GetLengthMS() * 0.001f : 0.0f;
}

unsigned AudioClip::GetSampleCount() const
{
    // For stored clips the count is worked out and its fraction dropped: 2.5 seconds at 44100 Hz
    // give 110250 samples.
    if (m_LegacyData == nullptr || IsAudioDisabled())
        return unsigned(m_Length * float(m_Frequency));
    const SoundHandle::Instance* instance = m_Sound.GetInstance();
    return instance != nullptr ? instance->GetLengthPCM() : 0u;
}

unsigned AudioClip::GetFrequency() const
{
    if (m_LegacyData == nullptr || IsAudioDisabled())
        return unsigned(m_Frequency);
    const SoundHandle::Instance* instance = m_Sound.GetInstance();
    return instance != nullptr ? unsigned(instance->GetFrequency()) : 0u;
}

// --- Download, script and movie clips

AudioClipLegacyData& AudioClip::GetOrCreateLegacyData()
{
    // Creating this data is what makes a clip legacy: from then on LoadSound and the length,
    // sample and frequency getters take their other path, until the clip is destroyed.
    if (m_LegacyData == nullptr)
        m_LegacyData = new AudioClipLegacyData();
    return *m_LegacyData;
}

bool AudioClip::RequireLegacy(const char* signature) const
{
    if (m_LegacyData != nullptr)
        return true;
    ErrorStringObjectFormat(int(GetInstanceID()), "Trying to call %s on non-legacy AudioClip!", signature);
    return false;
}

bool AudioClip::InitStream(WWW* download, bool stream, bool compressed, int soundType)
{
    if (!RequireLegacy("bool AudioClip::InitStream(WWW*, bool, bool, FMOD_SOUND_TYPE)") || download == nullptr)
        return false;
    const int id = int(GetInstanceID());
    // A type given by the caller wins; the extension in the URL is looked at only when it is 0.
    const int type = soundType != 0 ? soundType : GetAudioTypeFromExtension(download->GetUrl());
    if (type == 0)
    {
        ErrorStringObjectFormat(id, "Unable to determine the audio type from the URL (%s) . Please specify the type.",
                                download->GetUrl());
        return false;
    }
    // These four are the tracker types of the extension table. All refusals come before the first
    // change, so a rejected call leaves an earlier download in place.
    if ((type == 10 || type == 12 || type == 17 || type == 21) && stream)
    {
        ErrorStringObject("Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded "
                          "before they can play.",
                          id);
        return false;
    }
    if (type == 14)
    {
        const char* url = download->GetUrl();
        const char* dot = url != nullptr ? std::strrchr(url, '.') : nullptr;
        core_string extension(dot != nullptr ? dot + 1 : "");
        for (char& c : extension)
            c = char(std::tolower(uint8_t(c)));
        ErrorStringObjectFormat(id, "Streaming of '%s' on this platform is not supported", extension.c_str());
        return false;
    }
    AudioClipLegacyData& legacy = *m_LegacyData;
    // Retained before the old one is released: if the same download is passed again, releasing
    // first could drop its last reference.
    download->Retain();
    if (legacy.download != nullptr)
        legacy.download->Release();
    legacy.download = download;
    download->SetAudioClip(this);
    legacy.type = type;
    legacy.streamFlag = stream;
    legacy.compressedFlag = compressed;
    {
        // The reserve may move the queue's storage, so it takes the same lock as QueueAudioData
        // and GetQueuedAudioData.
        std::lock_guard<std::mutex> lock(AudioClipQueueMutex());
        legacy.queue.reserve(65536);
    }
    // The result is not passed on, because a download that has barely begun may not give a sound
    // yet. True means that the download was accepted.
    Reload();
    return true;
}

bool AudioClip::InitMovieSound()
{
    if (!RequireLegacy("bool AudioClip::InitMovieSound()"))
        return false;
    // Set before Reload, since LoadSound picks the movie path by this flag, and only when the clip
    // has no download.
    m_LegacyData->movie = true;
    m_Length = 0.0f;
    return Reload();
}

void AudioClip::QueueAudioData(const void* data, size_t bytes)
{
    if (!RequireLegacy("void AudioClip::QueueAudioData(void*, size_t)") || data == nullptr)
        return;
    std::lock_guard<std::mutex> lock(AudioClipQueueMutex());
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    // Copies the bytes to the end, so the caller may reuse its buffer at once. The queue grows as
    // needed and has no upper limit here.
    m_LegacyData->queue.insert(m_LegacyData->queue.end(), begin, begin + bytes);
}

bool AudioClip::GetQueuedAudioData(void* buffer, size_t bytes)
{
    if (m_LegacyData == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(AudioClipQueueMutex());
    std::vector<uint8_t>& queue = m_LegacyData->queue;
    // All or nothing: with 100 bytes queued, a request for 128 fails and leaves them there, while
    // a request for 60 takes the oldest 60 and moves the other 40 to the front.
    if (queue.size() < bytes)
        return false;
    std::memcpy(buffer, queue.data(), bytes);
    queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(bytes));
    return true;
}

AudioKit::Result AudioClip::moviepcmread(AudioKit::Sound* sound, void* data, unsigned bytes)
{
    AudioClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return AudioKit::ERR_FILE_NOTFOUND;
    // When the queue holds too little, the kit is told to try again and its buffer is left
    // unfilled. GetQueuedAudioData takes the queue mutex, so no caller may hold it already.
    return clip->GetQueuedAudioData(data, bytes) ? AudioKit::OK : AudioKit::ERR_NOTREADY;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SampleClip)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioClip)

void RegisterAudioClipClasses()
{
    RegisterObjectClass<SampleClip>();
    RegisterObjectClass<AudioClip>();
}
