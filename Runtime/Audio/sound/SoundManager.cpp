/*
 * Opens kit sounds, follows their loading, starts channels on them and deletes them once they are
 * done with. Handles share a counted weak block with their sound, so clearing the block empties
 * them together. The manager keeps a sound in its loading, loaded or disposed list through one
 * node in the sound, and moving that node is how a sound changes stage. Update drives all this and
 * has to be called regularly: it updates the channels, polls opening sounds, starts the channels
 * waiting on them, then deletes disposed sounds that have settled. Disposal itself just queues a
 * sound, so code further up the stack can still touch it.
 */
#include "Runtime/Audio/sound/SoundManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogAssert.h"

// While set, PlayPaused reports to it, and an answer other than OK stands in for the kit's own
// result.
SoundKitProbe* g_SoundKitProbe = nullptr;

namespace
{
// Set by the constructor and cleared by the destructor. It is null outside that span, so users of
// GetSoundManager test it.
SoundManager* s_SoundManager = nullptr;
// Counts constructed instances until their destructor runs, so disposed sounds still waiting in
// the queue are included. Relaxed order is enough because no other data is published through it.
std::atomic<int> s_LiveInstances{0};
}

namespace
{
const char* const kSourcePath = "Runtime/Audio/sound/SoundManager";

const char* KitText(AudioKit::Result result)
{
    return AudioKit::ResultText(result);
}

// A failing call is logged with its text; the work goes on.
void LogFailedCall(AudioKit::Result result, int line, const char* call)
{
    ErrorStringFormat("%s(%d) : Error executing %s (%s)", kSourcePath, line, call, KitText(result));
}

// Falls back to the audio manager's system, so a sound can be created while no SoundManager
// exists. Returns null when neither has one; callers turn that into ERR_UNINITIALIZED.
AudioKit::System* KitSystem()
{
    if (s_SoundManager != nullptr && s_SoundManager->GetSystem() != nullptr)
        return s_SoundManager->GetSystem();
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetFMODSystem() : nullptr;
}

// The kit channel starts paused, which lets the caller send volume and other settings before
// anything is heard. On an early return the channel pointer is not written, so callers set it to
// null first.
AudioKit::Result PlayPaused(AudioKit::Sound* sound, AudioKit::Channel** channel)
{
    if (g_SoundKitProbe != nullptr) [[unlikely]]
    {
        g_SoundKitProbe->OnCall("playSound", 0.0f, 0.0f, 0.0f);
        const AudioKit::Result answer = g_SoundKitProbe->OnPlaySound();
        if (answer != AudioKit::OK)
            return answer;
    }
    AudioKit::System* system = KitSystem();
    if (system == nullptr)
        return AudioKit::ERR_UNINITIALIZED;
    return system->playSound(AudioKit::CHANNEL_FREE, sound, true, channel);
}

// The three messages of a start that failed; true when the channel may wait.
void ReportPlayFailure(AudioKit::Result result, int clipID)
{
    if (result == AudioKit::ERR_CHANNEL_ALLOC)
        WarningStringObjectFormat(clipID, "Ran out of virtual channels. Sound will not be played.");
    else if (result == AudioKit::ERR_NOTREADY)
        WarningStringObjectFormat(clipID, "Streaming system overload -- deferring playback. FMOD Error: %s", KitText(result));
    else
        ErrorStringObjectFormat(clipID, "Sound could not be played. FMOD Error: %s", KitText(result));
}

void DestroyChannel(SoundChannelInstance* channel)
{
    VELMO_DELETE(channel, kMemAudio);
}

const char* ClipName(const SampleClip* clip)
{
    return clip != nullptr ? clip->GetName() : "(no clip)";
}
}

// A 32-bit FNV-1a hash of the name, so equal type names give equal tags without a registry. The
// cast to uint8_t keeps characters above 127 from being sign-extended into the upper bits.
uint32_t SoundUserDataTagOf(const char* typeName)
{
    uint32_t hash = 2166136261u;
    for (const char* c = typeName; *c != '\0'; ++c)
        hash = (hash ^ uint8_t(*c)) * 16777619u;
    return hash;
}

// Does not return. The message is logged first because abort ends the process without unwinding.
void AbortOffMainThread(const char* signature)
{
    ErrorStringFormat("Function %s may only be called from main thread!", signature);
    std::abort();
}

SoundManager* GetSoundManager()
{
    return s_SoundManager;
}

// --- SoundHandleAPI

unsigned SoundHandleAPI::GetLengthPCM() const
{
    // Zero stands for "not loaded yet" and for a failed query as well as for an empty sound, so a
    // caller that must tell them apart has to look at the load state.
    if (m_LoadState != kLoaded || m_Sound == nullptr)
        return 0;
    unsigned length = 0;
    const AudioKit::Result result = m_Sound->getLength(&length, AudioKit::TIMEUNIT_PCM);
    if (result != AudioKit::OK)
    {
        LogFailedCall(result, __LINE__, "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_PCM)");
        return 0;
    }
    return length;
}

float SoundHandleAPI::GetLengthMS() const
{
    if (m_LoadState != kLoaded || m_Sound == nullptr)
        return 0.0f;
    unsigned length = 0;
    const AudioKit::Result result = m_Sound->getLength(&length, AudioKit::TIMEUNIT_MS);
    if (result != AudioKit::OK)
    {
        LogFailedCall(result, __LINE__, "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS)");
        return 0.0f;
    }
    return float(length);
}

float SoundHandleAPI::GetFrequency() const
{
    if (m_LoadState != kLoaded || m_Sound == nullptr)
        return 0.0f;
    float frequency = 0.0f;
    const AudioKit::Result result = m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    if (result != AudioKit::OK)
    {
        LogFailedCall(result, __LINE__, "instance->m_Sound->getDefaults(&frequency, NULL, NULL, NULL)");
        return 0.0f;
    }
    return frequency;
}

// --- SoundHandle

SoundHandle::SoundHandle(WeakPtrData<Instance>* block) : m_Block(block)
{
    if (m_Block != nullptr)
        m_Block->Retain();
}

SoundHandle::SoundHandle(const SoundHandle& other) : SoundHandle(other.m_Block) {}

SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    // Handles to the same sound need no work, and leaving early here also covers self-assignment.
    if (other.m_Block == m_Block)
        return *this;
    CheckMainThread("SoundHandle::operator=");
    // The new reference is taken before the old one is dropped, so nothing that Release sets off
    // can leave the new block unheld.
    if (other.m_Block != nullptr)
        other.m_Block->Retain();
    Release();
    m_Block = other.m_Block;
    return *this;
}

SoundHandle::~SoundHandle()
{
    Release();
}

void SoundHandle::Release()
{
    if (m_Block == nullptr)
        return;
    CheckMainThread("SoundHandle::Release");
    // The target is read before the block is released, because that release may free the block.
    // Clearing m_Block first means a nested call finds this handle already empty.
    Instance* instance = m_Block->GetTarget();
    WeakPtrData<Instance>* block = m_Block;
    m_Block = nullptr;
    block->Release();
    // The instance holds its own reference while its target is set.
    if (instance != nullptr)
        instance->ReleaseIfNotReferenced();
}

SoundHandleAPI* SoundHandle::operator->() const
{
    return GetInstance();
}

// An empty handle, or one whose sound is gone, reads as kNone, so callers need not test the handle
// first.
SoundHandle::LoadState SoundHandle::GetLoadState() const
{
    const Instance* instance = GetInstance();
    return instance != nullptr ? instance->GetLoadState() : SoundHandleAPI::kNone;
}

// Passes this very handle on by reference: for a sound limited to one channel, the instance may
// point it at a newly opened sound. After the call the handle can therefore refer to another
// instance than before.
SoundChannel SoundHandle::CreateChannel(bool paused)
{
    CheckMainThread("SoundHandle::CreateChannel");
    Instance* instance = GetInstance();
    if (instance == nullptr || instance->GetLoadState() == SoundHandleAPI::kFailed)
        return SoundChannel();
    return instance->CreateChannel(*this, paused);
}

// --- SoundHandle::Instance

SoundHandle::Instance::Instance(AudioKit::Mode mode, SampleClip* clip, LoadState state)
    : m_ManagerNode(this)
    , m_UserData(this)
    , m_Mode(mode)
    , m_Clip(clip)
    , m_RingPrev(this)
    , m_RingNext(this)
    , m_WeakBlock(WeakPtrData<Instance>::Create(this, kMemAudio))
{
    // A base-class member, so it cannot stand in the initialiser list above. The ring links set
    // there point at the instance itself, which makes it a ring of one.
    m_LoadState = state;
    s_LiveInstances.fetch_add(1, std::memory_order_relaxed);
}

int SoundHandle::Instance::GetLiveCount()
{
    return s_LiveInstances.load(std::memory_order_relaxed);
}

// Gives log messages the clip they concern; 0 means the sound has no clip.
int SoundHandle::Instance::ClipInstanceID() const
{
    return m_Clip != nullptr ? int(m_Clip->GetInstanceID()) : 0;
}

// Needs m_FSB to be set. Null in outSubsound means there is nothing to pick, either because the
// sound has no subsounds or because a query failed; both callers then treat the container itself
// as the playable sound.
void SoundHandle::Instance::ChooseSubsound(AudioKit::Sound*& outSubsound)
{
    outSubsound = nullptr;
    AudioKit::Sound* sound = m_FSB;
    int numSubSounds = 0;
    const AudioKit::Result result = sound->getNumSubSounds(&numSubSounds);
    if (result != AudioKit::OK)
    {
        LogFailedCall(result, __LINE__, "sound->getNumSubSounds (&numSubSounds)");
        numSubSounds = 0;
    }
    if (numSubSounds < 1)
        return;
    AudioKit::Sound* subsound = nullptr;
    if (sound->getSubSound(m_SubsoundIndex, &subsound) == AudioKit::OK)
        outSubsound = subsound;
}

// Moves the load on by at most one stage per call. A container with subsounds needs at least two
// calls: one finds the container ready and picks the subsound, a later one finds that subsound
// ready. A container without subsounds is loaded after the first stage.
void SoundHandle::Instance::UpdateLoadState()
{
    if (m_LoadState == kLoadingSound)
    {
        AudioKit::OpenState state{};
        // A query that fails says nothing about the sound, so the state stays as it is and the
        // next call asks again.
        if (m_Sound->getOpenState(&state, nullptr, nullptr, nullptr) != AudioKit::OK)
            return;
        if (state == AudioKit::OPENSTATE_READY)
        {
            // The user data given at creation went to the container; the subsound is a separate
            // kit object and gets its own here. If that fails it is logged, and the sound still
            // counts as loaded.
            const AudioKit::Result result = m_Sound->setUserData(&m_UserData);
            if (result != AudioKit::OK)
                LogFailedCall(result, __LINE__, "m_Sound->setUserData(&m_UserData)");
            m_LoadState = kLoaded;
        }
        else if (state == AudioKit::OPENSTATE_ERROR)
            m_LoadState = kFailed;
    }
    else if (m_LoadState == kLoadingContainer)
    {
        AudioKit::OpenState state{};
        if (m_FSB->getOpenState(&state, nullptr, nullptr, nullptr) != AudioKit::OK)
            return;
        if (state == AudioKit::OPENSTATE_READY)
        {
            AudioKit::Sound* subsound = nullptr;
            ChooseSubsound(subsound);
            if (subsound != nullptr)
            {
                m_Sound = subsound;
                m_LoadState = kLoadingSound;
            }
            else
            {
                // Ownership moves to m_Sound. m_FSB has to become null, since a set m_FSB means
                // that m_Sound is a subsound inside it.
                m_Sound = m_FSB;
                m_FSB = nullptr;
                m_LoadState = kLoaded;
            }
        }
        else if (state == AudioKit::OPENSTATE_ERROR)
            m_LoadState = kFailed;
    }
}

// Gives a waiting channel its kit channel. Buffered parameters and volume go out before the pause
// state, so the sound is not heard with default settings. On failure the channel stays in the
// pending list and the result tells the caller whether to try again.
AudioKit::Result SoundHandle::Instance::StartPendingChannel(SoundChannelInstance& channel)
{
    AudioKit::Channel* kitChannel = nullptr;
    const AudioKit::Result result = PlayPaused(m_Sound, &kitChannel);
    if (result != AudioKit::OK)
    {
        ReportPlayFailure(result, ClipInstanceID());
        return result;
    }
    channel.SetFMODChannel(kitChannel);
    channel.ApplyBufferedParameters();
    channel.UpdateVolume();
    channel.UpdatePauseState();
    channel.m_PendingNode.Unlink();
    return AudioKit::OK;
}

// Takes one of three routes: a busy one-channel sound opens a second sound and plays there, a
// sound still loading parks the channel, and a loaded one starts a kit channel at once. The handle
// parameter is the caller's own and may be replaced. An empty result means that there is no
// channel.
SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle& handle, bool paused)
{
    CheckMainThread("SoundHandle::Instance::CreateChannel");
    if (m_LoadState == kFailed)
        return SoundChannel();
    if (m_Disposed)
    {
        ErrorString("Error: Trying to play disposed sound!\n");
        return SoundChannel();
    }
    SoundManager* manager = GetSoundManager();
    if ((m_Flags & kSoundFlagOneChannelPerInstance) != 0 && !m_Channels.IsEmptyList())
    {
        // A stream plays on one channel: a second playback needs its own sound.
        if (manager == nullptr)
            return SoundChannel();
        const StreamedResource resource = m_Resource;
        SoundHandle newHandle = manager->GetHandle(resource, m_SubsoundIndex, m_Mode, m_Flags, m_Clip);
        Instance* newInstance = newHandle.GetInstance();
        if (newInstance == nullptr)
            return SoundChannel();
        // Ties the extra sound to this one, so that DynamicUnload reaches both although the
        // caller's handle will name just the new one.
        newInstance->LinkRingAfter(*this);
        if (newInstance->GetLoadState() == kFailed)
        {
            manager->DisposeSound(newInstance);
            return SoundChannel();
        }
        // This drops the caller's reference to the present instance. If that gets it disposed it
        // is merely queued, so running on in this method is still valid.
        handle = newHandle;
        // The new sound has no channels yet, so the nested call skips this branch and the
        // recursion goes one level deep.
        if (newInstance->GetLoadState() == kLoaded)
            return newInstance->CreateChannel(handle, paused);
        SoundChannelInstance* channel = SoundChannel::Create(handle, paused);
        // The channel goes in both lists: the pending list gets it started once the sound has
        // loaded, and m_Channels makes the sound count as busy and lets Dispose and the destructor
        // find it.
        newInstance->m_PendingChannels.PushBack(channel->m_PendingNode);
        newInstance->m_Channels.PushBack(channel->m_SoundNode);
        return SoundChannel(channel);
    }

    SoundChannelInstance* channel = SoundChannel::Create(handle, paused);
    if (m_LoadState != kLoaded)
    {
        m_PendingChannels.PushBack(channel->m_PendingNode);
        m_Channels.PushBack(channel->m_SoundNode);
        return SoundChannel(channel);
    }
    AudioKit::Channel* kitChannel = nullptr;
    const AudioKit::Result result = PlayPaused(m_Sound, &kitChannel);
    if (result == AudioKit::OK && kitChannel != nullptr)
    {
        channel->SetFMODChannel(kitChannel);
        m_Channels.PushBack(channel->m_SoundNode);
        return SoundChannel(channel);
    }
    ReportPlayFailure(result, ClipInstanceID());
    // The load state stays kLoaded, so the next update skips the polling and goes straight to
    // starting the pending channel. Other failures destroy the channel below.
    if (result == AudioKit::ERR_NOTREADY)
    {
        m_PendingChannels.PushBack(channel->m_PendingNode);
        m_Channels.PushBack(channel->m_SoundNode);
        // Back to the loading list, whose update starts pending channels.
        if (manager != nullptr && !m_Disposed)
            manager->m_Loading.PushBack(m_ManagerNode);
        return SoundChannel(channel);
    }
    DestroyChannel(channel);
    return SoundChannel();
}

// Inserts this instance right after the other. With a ring A, B, linking C after A gives A, C, B:
// C takes over A's old next link before that link is overwritten. Leaving the old ring first keeps
// that ring closed.
void SoundHandle::Instance::LinkRingAfter(Instance& other)
{
    UnlinkRing();
    m_RingPrev = &other;
    m_RingNext = other.m_RingNext;
    other.m_RingNext->m_RingPrev = this;
    other.m_RingNext = this;
}

// In a ring of one this just writes the instance's own address back, so calling it twice does no
// harm; Dispose and the destructor both do so.
void SoundHandle::Instance::UnlinkRing()
{
    m_RingPrev->m_RingNext = m_RingNext;
    m_RingNext->m_RingPrev = m_RingPrev;
    m_RingPrev = m_RingNext = this;
}

// From here on handles read empty, even though they may keep the block itself alive. Only then
// does the instance drop its own reference; a second call does nothing.
void SoundHandle::Instance::ClearWeakBlock()
{
    if (m_WeakBlock == nullptr)
        return;
    m_WeakBlock->ClearTarget();
    m_WeakBlock->Release();
    m_WeakBlock = nullptr;
}

// The full teardown: stops the channels, empties the handles, leaves the ring and queues the
// sound. DisposeSound alone does just the last step, so handles can still reach a sound disposed
// that way until it is deleted.
void SoundHandle::Instance::Dispose()
{
    CheckMainThread("SoundHandle::Instance::Dispose");
    if (m_WeakBlock != nullptr)
    {
        // Channels release their handle copies as they end: keep the block.
        SoundHandle self(m_WeakBlock);
        for (SoundListNode<SoundChannelInstance>* node = m_Channels.First(); node != &m_Channels;)
        {
            SoundListNode<SoundChannelInstance>* next = node->Next();
            node->Owner()->Stop();
            node = next;
        }
        // Until here the local handle keeps the count above 1. With one channel the count is 3
        // (instance, local handle, channel) and falls to 2 as the channel ends, so
        // ReleaseIfNotReferenced does not act midway. With the target cleared, the local handle's
        // own release leaves the instance alone.
        ClearWeakBlock();
    }
    UnlinkRing();
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
}

void SoundHandle::Instance::ReleaseIfNotReferenced()
{
    // A count of 1 is the instance's own reference, meaning no handle is left. A sound that has
    // not settled is not queued from here.
    if (m_WeakBlock != nullptr && m_WeakBlock->GetRefCount() == 1 && HasSettled())
        if (SoundManager* manager = GetSoundManager())
            manager->DisposeSound(this);
}

void SoundHandle::Instance::ReleaseKitSound()
{
    // While m_FSB is set, m_Sound is at most a subsound of it and goes with its container;
    // releasing both would free it twice.
    if (m_FSB != nullptr)
    {
        const AudioKit::Result result = m_FSB->release();
        if (result != AudioKit::OK)
            LogFailedCall(result, __LINE__, "m_FSB->release()");
    }
    else if (m_Sound != nullptr)
    {
        const AudioKit::Result result = m_Sound->release();
        if (result != AudioKit::OK)
            LogFailedCall(result, __LINE__, "m_Sound->release()");
    }
    m_FSB = nullptr;
    m_Sound = nullptr;
}

SoundHandle::Instance::~Instance()
{
    while (!m_Channels.IsEmptyList())
    {
        // Each turn has to take the first channel out of the list, or the loop would not end.
        SoundChannelInstance* channel = m_Channels.First()->Owner();
        // Without a kit channel no end callback will come, so the channel is destroyed directly.
        if (channel->IsStoppedBeforeStart() || channel->GetFMODChannel() == nullptr)
        {
            DestroyChannel(channel);
            continue;
        }
        const AudioKit::Channel* before = channel->GetFMODChannel();
        channel->Stop();
        // The end callback destroyed it; a kit channel that ended unnoticed
        // leaves it here: take it out all the same.
        if (!m_Channels.IsEmptyList() && m_Channels.First()->Owner() == channel && channel->GetFMODChannel() == before)
            DestroyChannel(channel);
    }
    // The channels are gone by now, and the handle copies they held with them. The kit sound is
    // released after them because they were playing it.
    ClearWeakBlock();
    UnlinkRing();
    ReleaseKitSound();
    m_ManagerNode.Unlink();
    s_LiveInstances.fetch_sub(1, std::memory_order_relaxed);
}

// --- CreateSoundInstance

AudioKit::Result CreateSoundInstance(SoundHandle::Instance** out, const char* name, AudioKit::Mode mode,
                                     SampleClip* clip, uint32_t length, uint32_t offset,
                                     AudioKit::CreateSoundExInfo* exinfo)
{
    // On success the caller gets an instance whose kit sound sits in m_FSB, whether or not it is a
    // container; the callers sort that out. On failure the out pointer is null and the instance
    // has been deleted.
    if (out == nullptr)
        return AudioKit::ERR_INVALID_PARAM;
    *out = nullptr;
    AudioKit::CreateSoundExInfo defaultInfo{};
    const bool useDefault = exinfo == nullptr;
    if (useDefault)
    {
        defaultInfo.cbsize = int(sizeof(defaultInfo));
        defaultInfo.length = length;
        defaultInfo.fileoffset = offset;
        // Only a blocking open suggests a sound type; the retry below withdraws the suggestion if
        // the format does not fit.
        if ((mode & AudioKit::MODE_NONBLOCKING) == 0)
            defaultInfo.suggestedsoundtype = AudioKit::SOUND_TYPE_SAMPLEBANK;
        exinfo = &defaultInfo;
    }
    // The state for a blocking open is provisional: callers pass the final one to
    // IntegrateFMODSound.
    const SoundHandle::LoadState state =
        (mode & AudioKit::MODE_NONBLOCKING) != 0 ? SoundHandleAPI::kLoadingContainer : SoundHandleAPI::kLoadingSound;
    SoundHandle::Instance* instance = VELMO_NEW(SoundHandle::Instance, kMemAudio)(mode, clip, state);
    // The kit is handed a pointer into the instance, which is why the instance is built before the
    // sound. This also writes to an info block supplied by the caller.
    exinfo->userdata = &instance->m_UserData;

    AudioKit::System* system = KitSystem();
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result result = system != nullptr ? system->createSound(name, mode, exinfo, &sound) : AudioKit::ERR_UNINITIALIZED;
    // ERR_FORMAT can only have come from createSound, so system is not null here. With the
    // caller's own info the second attempt repeats the same request.
    if (result == AudioKit::ERR_FORMAT)
    {
        if (useDefault)
            defaultInfo.suggestedsoundtype = AudioKit::SOUND_TYPE_UNKNOWN;
        result = system->createSound(name, mode, exinfo, &sound);
    }
    if (result != AudioKit::OK)
    {
        // The order of the tests matters: IsFirstReportOfMissingFile remembers the name, so it
        // must run for missing files only. Other errors are logged each time.
        const bool repeated = result == AudioKit::ERR_FILE_NOTFOUND && s_SoundManager != nullptr && name != nullptr &&
                              !s_SoundManager->IsFirstReportOfMissingFile(name);
        if (!repeated)
            ErrorStringFormat("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", name != nullptr ? name : "",
                              KitText(result));
        VELMO_DELETE(instance, kMemAudio);
        return result;
    }
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    *out = instance;
    return AudioKit::OK;
}

// --- SoundManager

bool SoundManager::IsFirstReportOfMissingFile(const char* name)
{
    // CreateSoundInstance makes no main-thread check of its own, unlike the manager's methods, so
    // the set has its own lock.
    Mutex::AutoLock lock(m_MissingFilesLock);
    if (m_MissingFiles.count(name) != 0)
        return false;
    // Once the set is full, new names are no longer stored and are reported each time they fail;
    // that bounds the memory used.
    if (m_MissingFiles.size() < kMaxRememberedMissingFiles)
        m_MissingFiles.insert(name);
    return true;
}

SoundManager::SoundManager(AudioKit::System* system) : m_System(system)
{
    s_SoundManager = this;
    GetGlobalEventCallbacks().exitPlayMode.Register(&SoundManager::OnExitPlayModeStatic);
}

// The list is circular with the list object as its end mark, so an empty list counts 0 without a
// special case.
int SoundManager::Count(const SoundListNode<SoundHandle::Instance>& list)
{
    int count = 0;
    for (const SoundListNode<SoundHandle::Instance>* node = list.First(); node != &list; node = node->Next())
        ++count;
    return count;
}

void SoundManager::PumpKit()
{
    if (m_System != nullptr)
        m_System->update();
}

SoundManager::~SoundManager()
{
    // Unregistered first, so that leaving play mode cannot call into a manager being torn down.
    GetGlobalEventCallbacks().exitPlayMode.Unregister(&SoundManager::OnExitPlayModeStatic);
    // Sounds still opening are waited for, with a pause between passes and
    // a bound: a sound that never settles is released unfinished.
    for (int pass = 0; !m_Loading.IsEmptyList(); ++pass)
    {
        // Each pass sleeps about 10 ms, so the bound is also a time limit: 200 passes would wait
        // roughly two seconds.
        if (pass >= m_ShutdownPasses)
        {
            for (SoundListNode<SoundHandle::Instance>* node = m_Loading.First(); node != &m_Loading; node = node->Next())
                ErrorStringObjectFormat(node->Owner()->ClipInstanceID(),
                                        "The sound of audio clip '%s' did not finish loading at shutdown; released unfinished.",
                                        ClipName(node->Owner()->m_Clip));
            // Disposing moves the node to the disposed list, which is what empties this one.
            while (!m_Loading.IsEmptyList())
                DisposeSound(m_Loading.First()->Owner());
            break;
        }
        // Update moves sounds that have settled out of the loading list, while PumpKit gives the
        // kit a chance to get on with opening the rest.
        Update();
        PumpKit();
        if (!m_Loading.IsEmptyList())
            SleepCurrentThread(0.01);
    }
    while (!m_Loaded.IsEmptyList())
        DisposeSound(m_Loaded.First()->Owner());
    FlushDisposedSounds();
    // Anything left (sounds disposed while loading that never settled).
    ReleaseDisposed(true);
    // Channels of no sound (none expected) and clips unlink themselves later.
    while (!m_Channels.IsEmptyList())
        DestroyChannel(m_Channels.First()->Owner());
    // The clips are not owned here, so they are unlinked and not deleted.
    while (!m_ModifiedClips.IsEmptyList())
        m_ModifiedClips.First()->Unlink();
    // Cleared last, because handles and instances released above still look the manager up. The
    // test leaves a manager constructed later in place.
    if (s_SoundManager == this)
        s_SoundManager = nullptr;
}

SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int subsoundIndex, AudioKit::Mode mode,
                                    uint32_t flags, SampleClip* clip)
{
    CheckMainThread("SoundManager::GetHandle");
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, resource.m_Source.c_str(), mode, clip, uint32_t(resource.m_Size),
                            uint32_t(resource.m_Offset), nullptr) != AudioKit::OK)
        return SoundHandle();
    SoundHandle::LoadState state = SoundHandleAPI::kLoadingContainer;
    if ((mode & AudioKit::MODE_NONBLOCKING) == 0)
    {
        // ChooseSubsound reads the index, so it has to be set before that call; IntegrateFMODSound
        // would store it too late.
        instance->m_SubsoundIndex = subsoundIndex;
        AudioKit::Sound* subsound = nullptr;
        instance->ChooseSubsound(subsound);
        if (subsound != nullptr)
            instance->m_Sound = subsound;
        else
        {
            // As in UpdateLoadState, a container with nothing to pick becomes the playable sound
            // itself.
            instance->m_Sound = instance->m_FSB;
            instance->m_FSB = nullptr;
        }
        state = SoundHandleAPI::kLoaded;
    }
    return IntegrateFMODSound(instance, resource, flags, subsoundIndex, state);
}

// Fills in the instance, puts it in the list matching its state and returns the first outside
// handle to it. From here on the manager owns the instance.
SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource,
                                             uint32_t flags, int subsoundIndex, SoundHandle::LoadState state)
{
    CheckMainThread("SoundManager::IntegrateFMODSound");
    if (instance == nullptr)
        return SoundHandle();
    instance->m_Flags = flags;
    instance->m_SubsoundIndex = subsoundIndex;
    instance->SetLoadState(state);
    instance->m_Resource = resource;
    if (state == SoundHandleAPI::kLoaded)
        m_Loaded.PushBack(instance->m_ManagerNode);
    else
        m_Loading.PushBack(instance->m_ManagerNode);
    AudioKit::Sound* sound = instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound;
    const SampleClip* clip = instance->m_Clip;
    if (sound != nullptr && clip != nullptr && clip->m_CompressionFormat == 7)
    {
        // Skip the encoder's priming samples.
        const unsigned end = unsigned(clip->m_Length * float(clip->m_Frequency) + 2112.0f);
        // Both ends are shifted by 2112, so the loop keeps the clip's length: 2 seconds at 44100
        // Hz end at 88200 + 2112 = 90312.
        sound->setLoopPoints(2112, AudioKit::TIMEUNIT_PCM, end, AudioKit::TIMEUNIT_PCM);
    }
    return SoundHandle(instance->m_WeakBlock);
}

// Takes over an instance whose sound is ready, held in either pointer, and settles it in m_Sound.
// Without a kit sound it returns an empty handle and leaves the instance to the caller. The index
// -1 says that no subsound was chosen.
SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t flags, SampleClip* clip)
{
    CheckMainThread("SoundManager::GetHandleFromFMODSound");
    if (instance == nullptr || (instance->m_FSB == nullptr && instance->m_Sound == nullptr))
        return SoundHandle();
    if (instance->m_FSB != nullptr)
        instance->m_Sound = instance->m_FSB;
    instance->m_FSB = nullptr;
    instance->m_Clip = clip;
    return IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandleAPI::kLoaded);
}

AudioKit::Result SoundManager::CreateSoundInternal(const char* name, AudioKit::Mode mode,
                                                   AudioKit::CreateSoundExInfo* exinfo, SoundHandle& out,
                                                   uint32_t flags, SampleClip* clip)
{
    CheckMainThread("SoundManager::CreateSoundInternal");
    SoundHandle::Instance* instance = nullptr;
    const AudioKit::Result result = CreateSoundInstance(&instance, name, mode, clip, 0, 0, exinfo);
    if (result != AudioKit::OK)
    {
        // The caller's handle is emptied on failure, so it does not go on naming an earlier sound.
        out.Release();
        return result;
    }
    instance->m_Sound = instance->m_FSB;
    instance->m_FSB = nullptr;
    out = IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandleAPI::kLoaded);
    return AudioKit::OK;
}

void SoundManager::UpdateChannels()
{
    CheckMainThread("SoundManager::UpdateChannels");
    for (SoundListNode<SoundChannelInstance>* node = m_Channels.First(); node != &m_Channels;)
    {
        // The next node is read first, in case the update destroys this channel together with its
        // node.
        SoundListNode<SoundChannelInstance>* next = node->Next();
        node->Owner()->Update();
        node = next;
    }
}

void SoundManager::UpdateLoadingInstance(SoundHandle::Instance& instance)
{
    instance.UpdateLoadState();
    const SoundHandle::LoadState state = instance.GetLoadState();
    if (state == SoundHandleAPI::kFailed)
    {
        // Channels still waiting on the sound are destroyed later, by the instance's destructor.
        DisposeSound(&instance);
        return;
    }
    if (state != SoundHandleAPI::kLoaded)
        return;
    // Starts out true only if channels are waiting; a sound loaded with none would otherwise be
    // disposed here before its first use.
    bool anyStarted = false, allStoppedBeforeStart = !instance.m_PendingChannels.IsEmptyList(), retry = false;
    for (SoundListNode<SoundChannelInstance>* node = instance.m_PendingChannels.First();
         node != &instance.m_PendingChannels;)
    {
        SoundListNode<SoundChannelInstance>* next = node->Next();
        SoundChannelInstance* channel = node->Owner();
        if (channel->IsStoppedBeforeStart())
        {
            // It leaves the pending list but stays in m_Channels, so the instance's destructor
            // still destroys it.
            node->Unlink();
            node = next;
            continue;
        }
        allStoppedBeforeStart = false;
        const AudioKit::Result result = instance.StartPendingChannel(*channel);
        anyStarted |= result == AudioKit::OK;
        // Not ready yet: tried again by the next update.
        retry |= result == AudioKit::ERR_NOTREADY;
        node = next;
    }
    (void)anyStarted;
    // Two waiting channels that were both stopped get the sound disposed; one stopped and one
    // started move it to the loaded list; one answered with ERR_NOTREADY keeps it in the loading
    // list for another try.
    if (allStoppedBeforeStart)
        DisposeSound(&instance);
    else if (!retry)
        m_Loaded.PushBack(instance.m_ManagerNode);
}

void SoundManager::ReleaseDisposed(bool force)
{
    for (SoundListNode<SoundHandle::Instance>* node = m_Disposed.First(); node != &m_Disposed;)
    {
        SoundListNode<SoundHandle::Instance>* next = node->Next();
        SoundHandle::Instance* instance = node->Owner();
        // One disposed while still opening stays queued until its load ends.
        if (!instance->HasSettled() && !force)
            instance->UpdateLoadState();
        // Tested again after the poll above, so a sound that has just settled goes in this same
        // pass. With force it is deleted even while still opening.
        if (instance->HasSettled() || force)
            VELMO_DELETE(instance, kMemAudio);
        node = next;
    }
}

void SoundManager::Update()
{
    CheckMainThread("SoundManager::Update");
    // The order lets sounds disposed by the first two steps be deleted by the last one in the same
    // update.
    UpdateChannels();
    for (SoundListNode<SoundHandle::Instance>* node = m_Loading.First(); node != &m_Loading;)
    {
        SoundListNode<SoundHandle::Instance>* next = node->Next();
        UpdateLoadingInstance(*node->Owner());
        node = next;
    }
    ReleaseDisposed(false);
}

// Queues the sound without deleting it, since callers may still be running inside one of its
// methods. The flag makes repeated calls harmless.
void SoundManager::DisposeSound(SoundHandle::Instance* instance)
{
    if (instance == nullptr || instance->m_Disposed)
        return;
    m_Disposed.PushBack(instance->m_ManagerNode);
    instance->m_Disposed = true;
}

// Blocks until the disposed list is empty or the passes run out. It runs the full Update, so other
// sounds keep loading and their waiting channels can start meanwhile.
void SoundManager::FlushDisposedSounds()
{
    CheckMainThread("SoundManager::FlushDisposedSounds");
    for (int pass = 0; !m_Disposed.IsEmptyList(); ++pass)
    {
        if (pass >= m_ShutdownPasses)
        {
            for (SoundListNode<SoundHandle::Instance>* node = m_Disposed.First(); node != &m_Disposed; node = node->Next())
                ErrorStringObjectFormat(node->Owner()->ClipInstanceID(),
                                        "The sound of audio clip '%s' did not finish loading; released unfinished.",
                                        ClipName(node->Owner()->m_Clip));
            ReleaseDisposed(true);
            return;
        }
        Update();
        PumpKit();
        if (!m_Disposed.IsEmptyList())
            SleepCurrentThread(0.01);
    }
}

void SoundManager::RegisterModifiedClip(SampleClip* clip)
{
    CheckMainThread("SoundManager::RegisterModifiedClip");
    if (clip != nullptr)
        m_ModifiedClips.PushBack(clip->m_ModifiedClipNode);
}

void SoundManager::UnloadDynamicClip(SampleClip* clip)
{
    CheckMainThread("SoundManager::UnloadDynamicClip");
    if (clip == nullptr)
        return;
    if (SoundHandle::Instance* instance = clip->m_Sound.GetInstance())
        DynamicUnload(instance);
    // Off the list, the clip is no longer visited when play mode ends.
    clip->m_ModifiedClipNode.Unlink();
}

// Disposes the sound and the ones in its ring, which hold the extra playbacks of a one-channel
// sound.
void SoundManager::DynamicUnload(SoundHandle::Instance* instance)
{
    CheckMainThread("SoundManager::DynamicUnload");
    if (instance == nullptr)
        return;
    SoundHandle::Instance* current = instance;
    for (;;)
    {
        // Dispose takes the current sound out of the ring, so its neighbour is read first. With A,
        // B, C: disposing A leaves B, C; disposing B leaves C, whose next is itself, and that
        // marks the last.
        SoundHandle::Instance* next = current->m_RingNext;
        const bool last = next == current;
        current->Dispose();
        if (last)
            break;
        current = next;
    }
}

void SoundManager::OnExitPlayMode()
{
    CheckMainThread("SoundManager::OnExitPlayMode");
    for (SoundListNode<SampleClip>* node = m_ModifiedClips.First(); node != &m_ModifiedClips;)
    {
        SoundListNode<SampleClip>* next = node->Next();
        SampleClip* clip = node->Owner();
        // Clips that preload, or are not loaded on demand, are reloaded from disk; the others just
        // drop their audio data. The next node was read beforehand because the clip may leave the
        // list.
        if (clip->m_PreloadAudioData || !clip->IsLoadedOnDemand())
        {
            node->Unlink();
            GetPersistentManager().ReloadFromDisk(*clip);
        }
        else
            clip->UnloadAudioData();
        node = next;
    }
}

// The callback list takes a plain function, so the manager is looked up when the event fires.
void SoundManager::OnExitPlayModeStatic()
{
    if (SoundManager* manager = GetSoundManager())
        manager->OnExitPlayMode();
}
