// The system: memory and file callbacks, settings, init and close, the
// channel pool behind the channel handles, update and the channel operations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/AudioKit/AudioKitInternal.h"
#include "Runtime/Base/RegularFileOpen.h"

namespace AudioKit
{
using namespace detail;

namespace detail
{
namespace
{
// The caller's allocator hooks, kept as one set. A block goes to the hooks when all bits of its
// memory type are in mask; otherwise malloc and free serve it. Memory_Initialize sees to it that
// alloc and free are either both set or both null.
struct MemoryCallbacks
{
    MemoryAllocCallback alloc = nullptr;
    MemoryReallocCallback realloc = nullptr;
    MemoryFreeCallback free = nullptr;
    MemoryType mask = MEMORY_ALL;
};
// Set before any system exists; read by every kit allocation after.
MemoryCallbacks g_Memory;

// Channel handles carry their system as an index into this table, so a
// handle never needs to be dereferenced to be checked.
constexpr int kMaxSystems = 64;
// Entry i holds the system whose handleId is i + 1, or null. System_Create claims an entry and
// release() clears it, after which handles into that system stop resolving.
std::atomic<SystemImpl*> g_Systems[kMaxSystems];
// Shared by all systems and bumped for each playback, so a slot that is used again gets a new
// number and old handles to it no longer match.
std::atomic<uint32_t> g_NextGeneration{1};

// The default file callbacks: plain stdio.
Result StdioOpen(const char* name, int, unsigned* filesize, void** handle)
{
    if (!name || !filesize || !handle)
        return ERR_INVALID_PARAM;
    // Refused unopened when no regular file: a pipe would block the open.
    FILE* f = OpenRegularFileStream(name, "rb");
    if (!f)
        return ERR_FILE_NOTFOUND;
    // The size is found by seeking to the end. Each failure from here on closes the stream first,
    // because the caller gets no handle to close.
    if (std::fseek(f, 0, SEEK_END) != 0)
    {
        std::fclose(f);
        return ERR_FILE_BAD;
    }
    // ftell answers -1 on failure, hence the sign check below. The second seek rewinds, so the
    // first read starts at byte 0.
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0)
    {
        std::fclose(f);
        return ERR_FILE_BAD;
    }
    *filesize = unsigned(std::min<long>(size, 0xFFFFFFFFL));
    *handle = f;
    return OK;
}
Result StdioClose(void* handle)
{
    if (!handle)
        return ERR_FILE_BAD;
    return std::fclose(static_cast<FILE*>(handle)) == 0 ? OK : ERR_FILE_BAD;
}
Result StdioRead(void* handle, void* buffer, unsigned size, unsigned* got)
{
    if (!handle)
        return ERR_INTERNAL;
    *got = unsigned(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    // A short read still reports its count and leaves the bytes it got in the buffer. With 40
    // bytes left, asking for 100 gives *got = 40 and ERR_FILE_EOF; asking for exactly 40 gives OK.
    // ferror tells a real read failure from the plain end.
    if (*got < size)
        return std::ferror(static_cast<FILE*>(handle)) ? ERR_FILE_BAD : ERR_FILE_EOF;
    return OK;
}
Result StdioSeek(void* handle, unsigned pos)
{
    if (!handle)
        return ERR_INTERNAL;
    return std::fseek(static_cast<FILE*>(handle), long(pos), SEEK_SET) == 0 ? OK : ERR_FILE_COULDNOTSEEK;
}

// Takes a handle apart and finds its slot, or returns null when the handle is stale. The top 16
// bits are the system, the next 32 the generation, the low 16 the slot index: 0x0001000000050003
// is system 1, generation 5, slot 3.
ChannelSlot* ResolveHandle(Channel* channel)
{
    const uint64_t h = reinterpret_cast<uintptr_t>(channel);
    const unsigned system = unsigned(h >> 48);
    const uint32_t generation = uint32_t(h >> 16);
    const unsigned index = unsigned(h & 0xFFFF);
    // System numbers start at 1, so a null channel pointer unpacks to system 0 and is refused here
    // before the table is read.
    if (system == 0 || system > kMaxSystems)
        return nullptr;
    SystemImpl* sys = g_Systems[system - 1].load();
    if (!sys || index >= sys->slots.size())
        return nullptr;
    ChannelSlot* slot = sys->slots[index].get();
    // A differing generation means the slot has been given to a later playback; Free means the
    // playback is over and nothing has replaced it yet. An Ended slot still resolves, which lets
    // an END callback use its own handle.
    if (slot->generation.load() != generation || slot->state.load() == int(SlotState::Free))
        return nullptr;
    return slot;
}

bool Finite(float v) { return std::isfinite(v); }
} // namespace

// The block comes back uninitialised, or null on failure. Give it back through KitFree with the
// same type, because the type is tested against the mask again there to pick the deallocator.
void* KitAlloc(size_t size, MemoryType type)
{
    if (g_Memory.alloc && (g_Memory.mask & type) == type && size <= 0xFFFFFFFFu)
        return g_Memory.alloc(unsigned(size), type);
    return std::malloc(size);
}

void KitFree(void* ptr, MemoryType type)
{
    // Tested before the hook is chosen, so a caller's free callback is never handed a null
    // pointer.
    if (!ptr)
        return;
    if (g_Memory.free && (g_Memory.mask & type) == type)
        g_Memory.free(ptr, type);
    else
        std::free(ptr);
}

// Drops the old contents first, so a failed call leaves the buffer empty rather than holding the
// former data. Zero floats is a success with no block behind it. A new block is zeroed, which in
// float samples is silence.
bool KitBuffer::Allocate(size_t floats, MemoryType type)
{
    Reset();
    if (floats == 0)
        return true;
    m_Data = static_cast<float*>(KitAlloc(floats * sizeof(float), type));
    if (!m_Data)
        return false;
    std::memset(m_Data, 0, floats * sizeof(float));
    m_Size = floats;
    // Remembered because Reset needs it to return the block to the allocator it came from.
    m_Type = type;
    return true;
}

void KitBuffer::Reset()
{
    KitFree(m_Data, m_Type);
    // With the pointer cleared a second Reset does nothing, since KitFree ignores null.
    m_Data = nullptr;
    m_Size = 0;
}

int SpeakerModeChannels(SpeakerMode mode)
{
    switch (mode)
    {
    case SPEAKERMODE_MONO: return 1;
    case SPEAKERMODE_QUAD: return 4;
    case SPEAKERMODE_SURROUND: return 5;
    case SPEAKERMODE_5POINT1: return 6;
    case SPEAKERMODE_7POINT1: return 8;
    // Modes without a case of their own, stereo and raw among them, count as two channels.
    default: return 2;
    }
}

// The inverse of ResolveHandle. The result is a number in the shape of a pointer and must never be
// dereferenced. It fills 64 bits, so pointers must be that wide; init allows at most 4095
// channels, so the index fits its 16 bits.
Channel* SystemImpl::MakeHandle(ChannelSlot* slot, uint32_t generation)
{
    const uint64_t h = uint64_t(handleId) << 48 | uint64_t(generation) << 16 | uint64_t(slot->index);
    return reinterpret_cast<Channel*>(uintptr_t(h));
}

// Stricter than ResolveHandle: a live handle that belongs to another system also gives null.
ChannelSlot* SystemImpl::Resolve(Channel* channel)
{
    ChannelSlot* slot = ResolveHandle(channel);
    return slot && slot->system == this ? slot : nullptr;
}

// Ends a playback in three steps: mark the slot under the lock, run the END callback after giving
// that lock up, then take it again to free the slot. Calling it on a free slot does nothing.
void SystemImpl::StopChannel(ChannelSlot* slot, bool runCallback)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mixLock);
        // reaping makes a second stop return at once, for instance one made from inside the slot's
        // own END callback. So the callback runs no more than once per playback.
        if (slot->state.load() == int(SlotState::Free) || slot->reaping)
            return;
        if (slot->state.load() == int(SlotState::Playing))
            DetachChannel(slot);
        slot->state = int(SlotState::Ended);
        slot->reaping = true;
        // An entry left in this list would make a later ReapEnded stop whatever new playback had
        // taken the slot by then.
        ended.erase(std::remove(ended.begin(), ended.end(), slot), ended.end());
    }
    // The END callback runs before stop returns: owners free their records in it.
    ChannelCallback cb = slot->callback.load();
    // The slot is Ended and not yet Free at this point, so the handle passed here still resolves,
    // and Play's search for a free slot cannot pick it while the callback runs.
    if (runCallback && cb)
        cb(slot->handle, CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    std::lock_guard<std::recursive_mutex> lock(mixLock);
    slot->Reset();
    slot->state = int(SlotState::Free);
}

// Gives channels that ended by themselves their END callback and frees their slots. Called from
// update(), so those callbacks run on the thread that calls it.
void SystemImpl::ReapEnded()
{
    std::vector<ChannelSlot*> done;
    {
        std::lock_guard<std::recursive_mutex> lock(mixLock);
        // Swapping empties the shared list in one step. The loop then runs on a private copy
        // without the lock, which matters because StopChannel edits the ended list itself and
        // calls out to user code.
        done.swap(ended);
    }
    for (ChannelSlot* slot : done)
        StopChannel(slot, true);
}

// Starts a playback of either a sound or a unit: playSound and playDSP pass exactly one of the two
// and null for the other. It checks the source, frees it from an earlier playback where needed,
// picks a slot, gives it a fresh handle and links it into the master group.
Result SystemImpl::Play(int channelid, SoundImpl* sound, UnitImpl* dsp, bool paused, Channel** channel)
{
    if (!initialized)
        return ERR_UNINITIALIZED;
    if (sound)
    {
        // A sound still loading cannot be played, and a failed one answers with the error its load
        // ended in. update() is where a finished load becomes ready or failed.
        const int open = sound->openState.load();
        if (open == OPENSTATE_LOADING)
            return ERR_NOTREADY;
        if (open == OPENSTATE_ERROR)
            return sound->loadResult;
        // A stream has one read position: a new playback takes it over.
        if (sound->stream)
            for (auto& other : slots)
                if (other->state.load() != int(SlotState::Free) && other->sound == sound)
                    StopChannel(other.get(), true);
    }
    if (dsp && (dsp->kind != UnitKind::User && dsp->kind != UnitKind::Mixer))
        return ERR_INVALID_PARAM;
    // A unit feeds one channel at a time, so its earlier playback is stopped, END callback
    // included, before the new one starts.
    if (dsp && dsp->playedBy)
        StopChannel(dsp->playedBy, true);

    ChannelSlot* slot = nullptr;
    if (channelid == CHANNEL_FREE)
    {
        // The first free slot in index order wins. Nothing is stolen from a playing channel,
        // whatever its priority: with every slot taken the call fails.
        for (auto& candidate : slots)
            if (candidate->state.load() == int(SlotState::Free))
            {
                slot = candidate.get();
                break;
            }
        if (!slot)
            return ERR_CHANNEL_ALLOC;
    }
    else if (channelid >= 0 && channelid < int(slots.size()))
    {
        // An explicit index takes the slot even when something plays in it; that playback gets its
        // END callback first.
        slot = slots[size_t(channelid)].get();
        StopChannel(slot, true);
    }
    else
        return ERR_INVALID_PARAM;

    std::lock_guard<std::recursive_mutex> lock(mixLock);
    slot->Reset();
    uint32_t generation = g_NextGeneration.fetch_add(1);
    // The counter wraps to 0 after 2^32 playbacks, and 0 is passed over.
    if (generation == 0)
        generation = g_NextGeneration.fetch_add(1);
    slot->generation = generation;
    slot->handle = MakeHandle(slot, generation);
    slot->paused = paused;
    if (sound)
    {
        // The channel starts from copies of the sound's defaults. Later setters on the channel
        // change these copies and leave the sound alone.
        slot->sound = sound;
        slot->frequency = sound->defFrequency.load();
        slot->volume = sound->defVolume.load();
        slot->pan = sound->defPan.load();
        slot->priority = sound->defPriority.load();
        slot->minDistance = sound->minDistance.load();
        slot->maxDistance = sound->maxDistance.load();
        slot->mode = sound->mode;
    }
    else
    {
        // A played unit brings no rate of its own, so the channel runs at the mix rate. The unit
        // is connected as the input of the channel's head unit, and playedBy lets a later Play
        // find this slot.
        slot->source = dsp;
        slot->frequency = float(sampleRate);
        slot->mode = MODE_2D | MODE_LOOP_OFF;
        dsp->playedBy = slot;
        Connect(slot->unit, dsp, nullptr);
    }
    // Each playback begins in the master group; setChannelGroup moves it afterwards.
    AttachChannel(slot, master);
    // Set last, when settings and connections are in place. Until then the slot is not Playing and
    // its new handle does not resolve.
    slot->state = int(SlotState::Playing);
    // The handle is optional: a caller that passes null gets a playback it does not steer.
    if (channel)
        *channel = slot->handle;
    return OK;
}
} // namespace detail

const char* ResultText(Result result)
{
    switch (result)
    {
    case OK: return "No errors.";
    case ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
    case ERR_FILE_BAD: return "Error loading file.";
    case ERR_FILE_COULDNOTSEEK: return "Couldn't perform seek operation.";
    case ERR_FILE_EOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?).";
    case ERR_FILE_NOTFOUND: return "File not found.";
    case ERR_FORMAT: return "Unsupported file or audio format.";
    case ERR_INITIALIZED: return "Cannot call this command after System::init.";
    case ERR_INTERNAL: return "An error occurred that wasn't supposed to.";
    case ERR_INVALID_HANDLE: return "An invalid object handle was used.";
    case ERR_INVALID_PARAM: return "An invalid parameter was passed to this function.";
    case ERR_MEMORY: return "Not enough memory or resources.";
    case ERR_NOTREADY: return "Operation could not be performed because specified sound is not ready.";
    case ERR_OUTPUT_INIT: return "Error initializing output device.";
    case ERR_UNINITIALIZED: return "This command failed because System::init was not called.";
    case ERR_UNSUPPORTED: return "A command issued was not supported by this object.";
    default: break;
    }
    // Codes outside 0 to 95 are unknown. A code inside that range without a case above falls
    // through to the last text.
    if (int(result) < 0 || int(result) > 95)
        return "Unknown error.";
    return "An error the audio kit does not raise.";
}

Result Memory_Initialize(void* poolmem, int poollen, MemoryAllocCallback useralloc, MemoryReallocCallback userrealloc,
                         MemoryFreeCallback userfree, MemoryType memtypeflags)
{
    if (poolmem || poollen)
        return ERR_UNSUPPORTED; // no fixed pool: the callbacks or malloc serve every block
    // The hooks may change only while no system exists, before the first System_Create or after
    // the last release. Otherwise a block taken from one allocator could be handed to another.
    for (auto& s : g_Systems)
        if (s.load())
            return ERR_INITIALIZED;
    // Both or neither, for the same reason: a block from a custom alloc must not end in std::free.
    // Passing null for both returns to malloc and free.
    if ((useralloc == nullptr) != (userfree == nullptr))
        return ERR_INVALID_PARAM;
    g_Memory = {useralloc, userrealloc, userfree, memtypeflags};
    return OK;
}

namespace
{
std::atomic<unsigned> g_DebugLevel{0};
} // namespace

Result Debug_SetLevel(unsigned level)
{
    g_DebugLevel = level; // the kit writes no debug output
    return OK;
}

Result System_Create(System** system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    auto* sys = new SystemImpl;
    // A new system reads files through stdio until setFileSystem replaces the callbacks.
    sys->files = {StdioOpen, StdioClose, StdioRead, StdioSeek};
    for (int i = 0; i < kMaxSystems; ++i)
    {
        // Set anew in each round, because a failed exchange overwrites it with the pointer it
        // found.
        SystemImpl* expected = nullptr;
        // The compare-exchange claims an entry in one step, so two threads creating systems cannot
        // end up with the same one.
        if (g_Systems[i].compare_exchange_strong(expected, sys))
        {
            // Counted from 1, which keeps system 0 free to mean an invalid handle.
            sys->handleId = i + 1;
            *system = sys;
            return OK;
        }
    }
    // All 64 entries are taken, so the new system is given up again.
    delete sys;
    return ERR_MEMORY;
}

// Tears the system down from the outside in: output and channels through close(), then the loader,
// the sounds, the groups and the remaining units. The System pointer is dead after this call.
Result System::release()
{
    SystemImpl* sys = Impl(this);
    close();
    sys->StopLoader();
    std::vector<SoundImpl*> sounds;
    {
        std::lock_guard<std::mutex> lock(sys->soundsMutex);
        // The loop below walks this copy, so it does not depend on the shared list while sounds
        // are being destroyed, and the mutex is not held across DestroySound.
        sounds = sys->sounds;
    }
    for (SoundImpl* s : sounds)
        sys->DestroySound(s);
    {
        std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
        // Groups and units are walked through temporary copies as well, since destroying an entry
        // may change the member list.
        for (GroupImpl* g : std::vector<GroupImpl*>(sys->groups))
            sys->DestroyGroup(g);
        for (UnitImpl* u : std::vector<UnitImpl*>(sys->units))
            sys->DestroyUnit(u);
    }
    SDLAudioRelease(sys);
    // Cleared before the delete, so that a channel handle checked from now on finds no system
    // instead of a deleted one.
    g_Systems[sys->handleId - 1] = nullptr;
    delete sys;
    return OK;
}

Result System::setOutput(OutputType output)
{
    // The test driver sees the call first. Any answer other than OK is returned at once and the
    // system stays as it was; the other calls with this check work alike.
    if (const Result seen = TestDriverCallSeen("setOutput", nullptr, output); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    if (sys->initialized)
        return ERR_INITIALIZED;
    switch (output)
    {
    case OUTPUTTYPE_AUTODETECT:
    case OUTPUTTYPE_NOSOUND:
    case OUTPUTTYPE_WAVWRITER:
    case OUTPUTTYPE_NOSOUND_NRT:
    case OUTPUTTYPE_WAVWRITER_NRT:
    case OUTPUTTYPE_SDL: break;
    default: return ERR_INVALID_PARAM;
    }
    sys->outputType = output;
    // The device list and the chosen index belong to the former output type. An empty list makes
    // getDriverInfo and getDriverCaps enumerate again.
    sys->drivers.clear();
    sys->driver = 0;
    return OK;
}

Result System::getOutput(OutputType* output)
{
    SystemImpl* sys = Impl(this);
    if (!output)
        return ERR_INVALID_PARAM;
    *output = sys->initialized ? sys->activeOutput : sys->outputType;
    return OK;
}

Result System::getNumDrivers(int* numdrivers)
{
    if (const Result seen = TestDriverCallSeen("getNumDrivers", nullptr, 0); seen != OK)
        return seen;
    if (!numdrivers)
        return ERR_INVALID_PARAM;
    SystemImpl* sys = Impl(this);
    // Enumerates on each call, whereas getDriverInfo and getDriverCaps reuse the list unless it is
    // empty. So ids stay meaningful while a caller counts the devices and then asks about them one
    // by one.
    sys->EnumerateDrivers();
    *numdrivers = int(sys->drivers.size());
    return OK;
}

Result System::getDriverInfo(int id, char* name, int namelen, Guid* guid)
{
    SystemImpl* sys = Impl(this);
    if (sys->drivers.empty())
        sys->EnumerateDrivers();
    if (id < 0 || id >= int(sys->drivers.size()))
        return ERR_INVALID_PARAM;
    const DriverInfo& d = sys->drivers[size_t(id)];
    if (name && namelen > 0)
    {
        // strncpy writes no terminator when the name fills the space, so the last byte is set by
        // hand. With namelen 8 the caller gets at most 7 characters and a zero.
        std::strncpy(name, d.name.c_str(), size_t(namelen - 1));
        name[namelen - 1] = 0;
    }
    if (guid)
        *guid = d.guid;
    return OK;
}

Result System::getDriverCaps(int id, uint32_t* caps, int* controlpaneloutputrate, SpeakerMode* controlpanelspeakermode)
{
    if (const Result seen = TestDriverCallSeen("getDriverCaps", nullptr, id); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    if (sys->drivers.empty())
        sys->EnumerateDrivers();
    if (id < 0 || id >= int(sys->drivers.size()))
        return ERR_INVALID_PARAM;
    const DriverInfo& d = sys->drivers[size_t(id)];
    // With a test driver installed, capabilities and speaker mode come from it, while the rate
    // still comes from the device list. The NOSOUND output is left out and takes the ordinary path
    // below.
    if (TestDriverInstalled() && sys->outputType != OUTPUTTYPE_NOSOUND)
    {
        if (controlpaneloutputrate)
            *controlpaneloutputrate = d.rate;
        TestDriverCaps(caps, controlpanelspeakermode);
        return OK;
    }
    if (caps)
        *caps = d.channels > 2 ? CAPS_OUTPUT_MULTICHANNEL : CAPS_NONE;
    if (controlpaneloutputrate)
        *controlpaneloutputrate = d.rate;
    if (controlpanelspeakermode)
    {
        // The reverse of SpeakerModeChannels. A channel count that has no mode of its own, such as
        // 3 or 7, is reported as stereo.
        switch (d.channels)
        {
        case 1: *controlpanelspeakermode = SPEAKERMODE_MONO; break;
        case 4: *controlpanelspeakermode = SPEAKERMODE_QUAD; break;
        case 5: *controlpanelspeakermode = SPEAKERMODE_SURROUND; break;
        case 6: *controlpanelspeakermode = SPEAKERMODE_5POINT1; break;
        case 8: *controlpanelspeakermode = SPEAKERMODE_7POINT1; break;
        default: *controlpanelspeakermode = SPEAKERMODE_STEREO; break;
        }
    }
    return OK;
}

Result System::setDriver(int driver)
{
    if (const Result seen = TestDriverCallSeen("setDriver", nullptr, driver); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    // A negative index selects the first device.
    if (driver < 0)
        driver = 0;
    sys->EnumerateDrivers();
    if (driver >= int(sys->drivers.size()))
        return ERR_INVALID_PARAM;
    // On a running system the sink has to accept the new device before the index is stored. After
    // a failed switch getDriver therefore still reports the former one.
    if (sys->initialized && sys->driver != driver)
    {
        Result r = sys->sink->SwitchDriver(driver);
        if (r != OK)
            return r;
    }
    sys->driver = driver;
    return OK;
}

Result System::getDriver(int* driver)
{
    if (!driver)
        return ERR_INVALID_PARAM;
    *driver = Impl(this)->driver;
    return OK;
}

Result System::setSpeakerMode(SpeakerMode speakermode)
{
    if (const Result seen = TestDriverCallSeen("setSpeakerMode", nullptr, speakermode); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    // Refused after init, because init derives the channel count from the mode and sizes the mix
    // buffers by it.
    if (sys->initialized)
        return ERR_INITIALIZED;
    if (speakermode < SPEAKERMODE_RAW || speakermode >= SPEAKERMODE_MAX)
        return ERR_INVALID_PARAM;
    sys->speakerMode = speakermode;
    return OK;
}

Result System::getSpeakerMode(SpeakerMode* speakermode)
{
    if (!speakermode)
        return ERR_INVALID_PARAM;
    *speakermode = Impl(this)->speakerMode;
    return OK;
}

Result System::setDSPBufferSize(unsigned bufferlength, int numbuffers)
{
    SystemImpl* sys = Impl(this);
    // init sizes the mix buffers by bufferLength, so the length must stay fixed for as long as the
    // system is initialized.
    if (sys->initialized)
        return ERR_INITIALIZED;
    if (bufferlength < 16 || bufferlength > 16384 || numbuffers < 2 || numbuffers > 16)
        return ERR_INVALID_PARAM;
    sys->bufferLength = bufferlength;
    sys->numBuffers = numbuffers;
    return OK;
}

Result System::getDSPBufferSize(unsigned* bufferlength, int* numbuffers)
{
    SystemImpl* sys = Impl(this);
    if (bufferlength)
        *bufferlength = sys->bufferLength;
    if (numbuffers)
        *numbuffers = sys->numBuffers;
    return OK;
}

Result System::setSoftwareFormat(int samplerate, SoundFormat format, int numoutputchannels, int maxinputchannels,
                                 int resamplemethod)
{
    if (const Result seen = TestDriverCallSeen("setSoftwareFormat", nullptr, samplerate); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    if (sys->initialized)
        return ERR_INITIALIZED;
    // Zero output channels is allowed and means that the speaker mode decides. Formats for which
    // BytesPerSample gives 0 are refused, as they have no sample size to report.
    if (samplerate < 8000 || samplerate > 192000 || numoutputchannels < 0 || numoutputchannels > kMaxChannels ||
        maxinputchannels < 0 || maxinputchannels > 16 || format == SOUND_FORMAT_NONE || BytesPerSample(format) == 0)
        return ERR_INVALID_PARAM;
    sys->sampleRate = samplerate;
    sys->softwareFormat = format; // the mix itself is always float
    sys->outputChannelsOverride = numoutputchannels;
    sys->maxInputChannels = maxinputchannels;
    sys->resampleMethod = resamplemethod; // one resampler: linear
    return OK;
}

Result System::getSoftwareFormat(int* samplerate, SoundFormat* format, int* numoutputchannels, int* maxinputchannels,
                                 int* resamplemethod, int* bits)
{
    SystemImpl* sys = Impl(this);
    if (samplerate)
        *samplerate = sys->sampleRate;
    if (format)
        *format = sys->softwareFormat;
    // Before init this works out the count by the same rule init uses: an override of 6 gives 6,
    // and no override with quad gives 4. Afterwards it is the count the mix really has.
    if (numoutputchannels)
        *numoutputchannels = sys->initialized ? sys->outputChannels
                                              : (sys->outputChannelsOverride ? sys->outputChannelsOverride
                                                                             : SpeakerModeChannels(sys->speakerMode));
    if (maxinputchannels)
        *maxinputchannels = sys->maxInputChannels;
    if (resamplemethod)
        *resamplemethod = sys->resampleMethod;
    if (bits)
        *bits = BytesPerSample(sys->softwareFormat) * 8;
    return OK;
}

Result System::setSoftwareChannels(int numsoftwarechannels)
{
    SystemImpl* sys = Impl(this);
    if (sys->initialized)
        return ERR_INITIALIZED;
    if (numsoftwarechannels < 0 || numsoftwarechannels > 4095)
        return ERR_INVALID_PARAM;
    sys->softwareChannels = numsoftwarechannels;
    return OK;
}

Result System::setFileSystem(FileOpenCallback useropen, FileCloseCallback userclose, FileReadCallback userread,
                             FileSeekCallback userseek, void* userasyncread, void* userasynccancel, int)
{
    SystemImpl* sys = Impl(this);
    if (userasyncread || userasynccancel)
        return ERR_UNSUPPORTED;
    // All four or none. A partial set would pass a handle opened by one set to the other, such as
    // a custom handle to fclose. Four nulls bring the stdio callbacks back.
    const int given = (useropen != nullptr) + (userclose != nullptr) + (userread != nullptr) + (userseek != nullptr);
    if (given != 0 && given != 4)
        return ERR_INVALID_PARAM;
    sys->files = given ? FileCallbacks{useropen, userclose, userread, userseek}
                       : FileCallbacks{StdioOpen, StdioClose, StdioRead, StdioSeek};
    return OK;
}

Result System::setStreamBufferSize(unsigned filebuffersize, TimeUnit filebuffersizetype)
{
    if (filebuffersize == 0 || (filebuffersizetype != TIMEUNIT_MS && filebuffersizetype != TIMEUNIT_PCM &&
                                filebuffersizetype != TIMEUNIT_PCMBYTES && filebuffersizetype != TIMEUNIT_RAWBYTES))
        return ERR_INVALID_PARAM;
    Impl(this)->streamBufferSize = filebuffersize; // streams decode on demand; kept for the record
    return OK;
}

// Builds the mix graph and the channel pool, then opens the sink. Format, buffer size, speaker
// mode and output type must be set before, since their setters refuse once the system is
// initialized.
Result System::init(int maxchannels, uint32_t, void* extradriverdata)
{
    if (const Result seen = TestDriverCallSeen("init", nullptr, maxchannels); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    if (sys->initialized)
        return ERR_INITIALIZED;
    if (maxchannels < 1 || maxchannels > 4095)
        return ERR_INVALID_PARAM;
    // Worked out first, because the buffer sizes below depend on it.
    sys->outputChannels =
        sys->outputChannelsOverride ? sys->outputChannelsOverride : SpeakerModeChannels(sys->speakerMode);
    sys->clock = 0;
    sys->pumpDue = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
        // Units that already exist, made before init or left over from before a close(), get
        // buffers that fit the settings now in force.
        for (UnitImpl* u : sys->units)
            if (!sys->AllocateUnitBuffers(u))
                return ERR_MEMORY;
        // Sizes are in floats. With 1024 frames and stereo output, block and silence take 2048
        // floats each, and gather has room for 1024 * 16 + 4 = 16388 frames of kMaxChannels each.
        const size_t block = size_t(sys->bufferLength) * size_t(sys->outputChannels);
        const size_t gather = (size_t(sys->bufferLength) * 16 + 4) * size_t(kMaxChannels);
        sys->output = sys->NewUnit(UnitKind::Output);
        sys->master = sys->NewGroup("Master");
        if (!sys->output || !sys->master || !sys->block.Allocate(block, MEMORY_DSP_OUTPUTBUFFER) ||
            !sys->silence.Allocate(block, MEMORY_DSP_OUTPUTBUFFER) ||
            !sys->gather.Allocate(gather, MEMORY_DSP_OUTPUTBUFFER))
            return ERR_MEMORY;
        // The output unit draws from the master group's head, so what is attached below the master
        // reaches the mix.
        sys->Connect(sys->output, sys->master->head, nullptr);
        sys->slots.clear();
        for (int i = 0; i < maxchannels; ++i)
        {
            // Each slot is allocated on its own, so its address stays the same while the vector
            // grows. The unit's channel link, a played unit's playedBy and the ended list all hold
            // raw slot pointers.
            auto slot = std::make_unique<ChannelSlot>();
            slot->system = sys;
            slot->index = i;
            slot->unit = sys->NewUnit(UnitKind::ChannelHead);
            if (!slot->unit)
                return ERR_MEMORY;
            slot->unit->channel = slot.get();
            sys->slots.push_back(std::move(slot));
        }
        // Room for one entry per channel is taken now, so filling it up to that count later does
        // not allocate.
        sys->mixScratch.reserve(size_t(maxchannels));
    }
    // Set before the sink is opened, because the close() in the failure path below returns without
    // doing anything on a system that is not initialized.
    sys->initialized = true;
    Result r = sys->OpenSink(sys->outputType, static_cast<const char*>(extradriverdata));
    if (r != OK)
    {
        close();
        return r;
    }
    return OK;
}

// Undoes init and may be called at any time; on a system that is not running it does nothing.
// Sounds and the caller's own groups outlive it, and the system can be initialized again.
Result System::close()
{
    SystemImpl* sys = Impl(this);
    if (!sys->initialized)
        return OK;
    // The sink stops first, before the channels and units it is fed from are taken apart.
    if (sys->sink)
        sys->sink->Stop();
    // Channels still in use get their END callback here, so owners can free their records. Free
    // slots pass through untouched.
    for (auto& slot : sys->slots)
        sys->StopChannel(slot.get(), true);
    sys->sink.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
        for (auto& slot : sys->slots)
            sys->DestroyUnit(slot->unit);
        sys->slots.clear();
        // The list holds raw pointers to the slots just deleted, so it must be emptied with them.
        sys->ended.clear();
        // Groups the caller still holds survive, cut loose from the master.
        for (GroupImpl* g : std::vector<GroupImpl*>(sys->master->children))
            sys->Attach(nullptr, g);
        sys->DestroyGroup(sys->master);
        sys->master = nullptr;
        sys->DestroyUnit(sys->output);
        sys->output = nullptr;
    }
    if (sys->sdlAudio)
        SDLAudioRelease(sys);
    sys->initialized = false;
    return OK;
}

// Meant to be called regularly: it finishes background loads, delivers END callbacks for channels
// that ran out, and reports changes in the device list. Without it, ended channels keep their
// slots until they are stopped.
Result System::update()
{
    SystemImpl* sys = Impl(this);
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    {
        std::lock_guard<std::mutex> sounds(sys->soundsMutex);
        for (SoundImpl* s : sys->sounds)
            if (s->openState.load() == OPENSTATE_LOADING && s->loadDone.load())
            {
                // Taken while soundsMutex is held, so other code that needs both must lock them in
                // this order.
                std::lock_guard<std::mutex> lock(sys->loaderMutex);
                s->openState = s->loadResult == OK ? OPENSTATE_READY : OPENSTATE_ERROR;
            }
    }
    sys->ReapEnded();
    // The device list, at most once a second of mixing.
    if (sys->activeOutput == OUTPUTTYPE_SDL && sys->systemCallback &&
        sys->clock.load() >= sys->lastDeviceCheck + uint64_t(sys->sampleRate))
    {
        // Time is counted on the mix clock: at a sample rate of 48000 the next check is due when
        // the clock has moved on by 48000. While nothing is mixed the clock stands still and no
        // check is made.
        sys->lastDeviceCheck = sys->clock.load();
        const int count = SDLDeviceCount();
        // A negative lastDeviceCount means no earlier count to compare with, so the first check
        // just records one.
        if (sys->lastDeviceCount >= 0 && count != sys->lastDeviceCount)
        {
            // Emptied before the callback runs, so a callback that asks for driver info gets a
            // fresh enumeration.
            sys->drivers.clear();
            sys->systemCallback(sys, SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
        }
        sys->lastDeviceCount = count;
    }
    return OK;
}

// Drives a sink that has no thread of its own: the caller says how much time has passed in frames,
// and whole blocks are mixed and written here. Other sinks are refused.
Result System::pumpOutput(unsigned frames)
{
    SystemImpl* sys = Impl(this);
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    if (!sys->sink || !sys->sink->Manual())
        return ERR_UNSUPPORTED;
    // Frames short of a whole block are carried over. With blocks of 1024, a call with 1500 mixes
    // one block and keeps 476; a further 600 makes 1076, which mixes one more and keeps 52.
    sys->pumpDue += frames;
    while (sys->pumpDue >= sys->bufferLength)
    {
        sys->MixBlock(sys->block.Data());
        sys->sink->Write(sys->block.Data(), sys->bufferLength);
        sys->pumpDue -= sys->bufferLength;
    }
    return OK;
}

Result System::setCallback(SystemCallback callback)
{
    Impl(this)->systemCallback = callback;
    return OK;
}

Result System::set3DRolloffCallback(RolloffCallback callback)
{
    Impl(this)->rolloff = callback;
    return OK;
}

Result System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    // NaN compares false with everything and would slip through the range tests, so finiteness is
    // tested as well. Doppler and rolloff scale may be 0, the distance factor may not.
    if (!Finite(dopplerscale) || !Finite(distancefactor) || !Finite(rolloffscale) || dopplerscale < 0 ||
        distancefactor <= 0 || rolloffscale < 0)
        return ERR_INVALID_PARAM;
    SystemImpl* sys = Impl(this);
    sys->dopplerScale = dopplerscale;
    sys->distanceFactor = distancefactor;
    sys->rolloffScale = rolloffscale;
    return OK;
}

Result System::set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                       const Vector* up)
{
    SystemImpl* sys = Impl(this);
    if (listener != 0)
        return ERR_INVALID_PARAM; // one listener
    // A vector is several floats, so it is copied under the mix lock and cannot be seen half
    // written by code holding it. A null argument leaves the stored vector unchanged.
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    if (pos)
        sys->listenerPos = *pos;
    if (vel)
        sys->listenerVel = *vel;
    if (forward)
        sys->listenerForward = *forward;
    if (up)
        sys->listenerUp = *up;
    return OK;
}

Result System::get3DListenerAttributes(int listener, Vector* pos, Vector* vel, Vector* forward, Vector* up)
{
    SystemImpl* sys = Impl(this);
    if (listener != 0)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    if (pos)
        *pos = sys->listenerPos;
    if (vel)
        *vel = sys->listenerVel;
    if (forward)
        *forward = sys->listenerForward;
    if (up)
        *up = sys->listenerUp;
    return OK;
}

Result System::setReverbProperties(const ReverbProperties* prop)
{
    if (!prop)
        return ERR_INVALID_PARAM;
    Impl(this)->reverb = *prop; // stored; the mix has no reverb unit
    return OK;
}

Result System::getReverbProperties(ReverbProperties* prop)
{
    if (!prop)
        return ERR_INVALID_PARAM;
    *prop = Impl(this)->reverb;
    return OK;
}

Result System::playSound(int channelid, Sound* sound, bool paused, Channel** channel)
{
    if (!sound)
        return ERR_INVALID_PARAM;
    return Impl(this)->Play(channelid, Impl(sound), nullptr, paused, channel);
}

Result System::playDSP(int channelid, DSP* dsp, bool paused, Channel** channel)
{
    if (!dsp)
        return ERR_INVALID_PARAM;
    return Impl(this)->Play(channelid, nullptr, Impl(dsp), paused, channel);
}

Result System::getDSPClock(unsigned* hi, unsigned* lo)
{
    // Loaded once, so both halves belong to the same moment. A clock of 0x100000005 gives hi = 1
    // and lo = 5.
    const uint64_t c = Impl(this)->clock.load();
    if (hi)
        *hi = unsigned(c >> 32);
    if (lo)
        *lo = unsigned(c & 0xFFFFFFFFu);
    return OK;
}

Result System::setUserData(void* userdata)
{
    Impl(this)->userData = userdata;
    return OK;
}

Result System::getUserData(void** userdata)
{
    if (!userdata)
        return ERR_INVALID_PARAM;
    *userdata = Impl(this)->userData.load();
    return OK;
}

// ---- Channels -------------------------------------------------------------------

namespace
{
// Resolves the handle or answers ERR_INVALID_HANDLE from the calling operation.
#define AUDIOKIT_SLOT(slot)                        \
    ChannelSlot* slot = ResolveHandle(this);       \
    if (!slot)                                     \
        return ERR_INVALID_HANDLE

template <typename T>
Result Read(const std::atomic<T>& field, T* out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = field.load();
    return OK;
}

// A channel's field, for the getters: a stale handle answers ERR_INVALID_HANDLE.
template <typename T>
Result ReadField(Channel* channel, std::atomic<T> ChannelSlot::*field, T* out)
{
    ChannelSlot* slot = ResolveHandle(channel);
    if (!slot)
        return ERR_INVALID_HANDLE;
    return Read(slot->*field, out);
}

// For values that need no check. The field is atomic, so a single store does without the mix lock.
template <typename T>
Result WriteField(Channel* channel, std::atomic<T> ChannelSlot::*field, T value)
{
    ChannelSlot* slot = ResolveHandle(channel);
    if (!slot)
        return ERR_INVALID_HANDLE;
    slot->*field = value;
    return OK;
}

// A setting that must lie in [lo, hi]; anything else (NaN too) is refused.
Result WriteInRange(Channel* channel, std::atomic<float> ChannelSlot::*field, float value, float lo, float hi)
{
    // Written as the negation of an in-range test because NaN fails both comparisons and is so
    // refused. A stale handle is still reported as such, ahead of the bad value.
    if (!(value >= lo && value <= hi))
        return ResolveHandle(channel) ? ERR_INVALID_PARAM : ERR_INVALID_HANDLE;
    return WriteField(channel, field, value);
}
} // namespace

Result Channel::getSystemObject(System** system)
{
    AUDIOKIT_SLOT(s);
    if (!system)
        return ERR_INVALID_PARAM;
    *system = s->system;
    return OK;
}

// For a playback that is still running, the END callback has returned and the slot is free when
// this returns, so the handle is stale from then on.
Result Channel::stop()
{
    AUDIOKIT_SLOT(s);
    s->system->StopChannel(s, true);
    return OK;
}

Result Channel::setPaused(bool paused)
{
    return WriteField(this, &ChannelSlot::paused, paused);
}

Result Channel::getPaused(bool* paused)
{
    return ReadField(this, &ChannelSlot::paused, paused);
}

Result Channel::setVolume(float volume)
{
    AUDIOKIT_SLOT(s);
    if (!Finite(volume))
        return ERR_INVALID_PARAM;
    // Negative volumes become 0; there is no upper limit here, so amplification is let through.
    s->volume = std::max(0.0f, volume);
    return OK;
}

Result Channel::getVolume(float* volume)
{
    return ReadField(this, &ChannelSlot::volume, volume);
}

Result Channel::setFrequency(float frequency)
{
    AUDIOKIT_SLOT(s);
    if (!Finite(frequency))
        return ERR_INVALID_PARAM;
    // Negative rates become 0 rather than an error, so a channel cannot be played backwards this
    // way.
    s->frequency = std::max(0.0f, frequency);
    return OK;
}

Result Channel::getFrequency(float* frequency)
{
    return ReadField(this, &ChannelSlot::frequency, frequency);
}

Result Channel::setPan(float pan)
{
    AUDIOKIT_SLOT(s);
    if (!Finite(pan))
        return ERR_INVALID_PARAM;
    // Out of range is pulled to the nearest end, so 2.0 is stored as 1.0. set3DPanLevel, by
    // contrast, refuses such values.
    s->pan = std::clamp(pan, -1.0f, 1.0f);
    return OK;
}

Result Channel::setMute(bool mute)
{
    return WriteField(this, &ChannelSlot::mute, mute);
}

Result Channel::setPriority(int priority)
{
    AUDIOKIT_SLOT(s);
    // Both ends are valid, and anything outside is refused, not clamped.
    if (priority < 0 || priority > 256)
        return ERR_INVALID_PARAM;
    s->priority = priority;
    return OK;
}

Result Channel::getPriority(int* priority)
{
    return ReadField(this, &ChannelSlot::priority, priority);
}

Result Channel::setDelay(DelayType delaytype, unsigned delayhi, unsigned delaylo)
{
    AUDIOKIT_SLOT(s);
    if (delaytype < DELAYTYPE_END_MS || delaytype >= DELAYTYPE_MAX)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    // The two halves are kept for every delay type so getDelay can return them. The three clock
    // types also set a 64-bit clock below; the others do nothing more here.
    s->delayHi[delaytype] = delayhi;
    s->delayLo[delaytype] = delaylo;
    const uint64_t clock = uint64_t(delayhi) << 32 | delaylo;
    switch (delaytype)
    {
    case DELAYTYPE_DSPCLOCK_START: s->startClock = clock; break;
    // For end and pause a clock of 0 means no such event and is stored as kNoClock. A start clock
    // of 0 is kept as it is, since the mix clock starts at 0 and has already reached it.
    case DELAYTYPE_DSPCLOCK_END: s->endClock = clock ? clock : kNoClock; break;
    case DELAYTYPE_DSPCLOCK_PAUSE: s->pauseClock = clock ? clock : kNoClock; break;
    default: break;
    }
    return OK;
}

Result Channel::getDelay(DelayType delaytype, unsigned* delayhi, unsigned* delaylo)
{
    AUDIOKIT_SLOT(s);
    if (delaytype < DELAYTYPE_END_MS || delaytype >= DELAYTYPE_MAX)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    // These are the values as given to setDelay, so an end clock cleared with 0 reads back as 0
    // and not as kNoClock.
    if (delayhi)
        *delayhi = s->delayHi[delaytype];
    if (delaylo)
        *delaylo = s->delayLo[delaytype];
    return OK;
}

Result Channel::setPosition(unsigned position, TimeUnit postype)
{
    AUDIOKIT_SLOT(s);
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    SoundImpl* sound = s->sound;
    if (!sound)
    {
        // A played unit keeps its own position, if it has one.
        UnitImpl* unit = s->source;
        // Moving a unit works in PCM only and needs the unit's own setposition callback, whose
        // result is passed on.
        if (postype != TIMEUNIT_PCM || !unit || !unit->desc.setposition)
            return ERR_UNSUPPORTED;
        return unit->desc.setposition(&unit->state, position);
    }
    // All units are turned into frames in 64 bits, so milliseconds times rate cannot overflow.
    // 1500 ms at 44100 Hz is frame 66150; byte 4002 of 16-bit stereo, at 4 bytes a frame, rounds
    // down to frame 1000.
    uint64_t frame = position;
    if (postype == TIMEUNIT_MS)
        frame = uint64_t(position) * uint64_t(sound->rate) / 1000;
    else if (postype == TIMEUNIT_PCMBYTES)
        frame = position / uint64_t(BytesPerSample(sound->format) * sound->channels);
    else if (postype != TIMEUNIT_PCM)
        return ERR_INVALID_PARAM;
    // The last valid position is frames - 1, so the end itself is refused, and so is any position
    // in an empty sound.
    if (frame >= sound->frames)
        return ERR_INVALID_PARAM;
    s->sourceIndex = frame;
    // The position between two frames goes back to 0, and the marks of data that had run out are
    // cleared with it; left standing, they would still describe the old position.
    s->sourceFraction = 0;
    s->dataEnded = false;
    s->lingerUntil = kNoClock;
    return OK;
}

Result Channel::getPosition(unsigned* position, TimeUnit postype)
{
    AUDIOKIT_SLOT(s);
    if (!position)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    SoundImpl* sound = s->sound;
    // Unlike setPosition, there is no route to a played unit's own position.
    if (!sound)
        return ERR_UNSUPPORTED;
    const uint64_t frame = s->sourceIndex;
    switch (postype)
    {
    case TIMEUNIT_PCM: *position = unsigned(frame); break;
    // The product is formed in 64 bits before dividing: frame 66150 at 44100 Hz gives 1500 ms. The
    // max keeps a rate of 0 from dividing by zero.
    case TIMEUNIT_MS: *position = unsigned(frame * 1000 / uint64_t(std::max(1, sound->rate))); break;
    case TIMEUNIT_PCMBYTES: *position = unsigned(frame * uint64_t(BytesPerSample(sound->format) * sound->channels)); break;
    default: return ERR_INVALID_PARAM;
    }
    return OK;
}

Result Channel::setChannelGroup(ChannelGroup* channelgroup)
{
    AUDIOKIT_SLOT(s);
    SystemImpl* sys = s->system;
    // A null group means back to the master group. A group of another system is refused, because
    // each system has its own graph and lock.
    GroupImpl* g = channelgroup ? Impl(channelgroup) : sys->master;
    if (g->system != sys)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    // Checked under the lock, since the playback may end between resolving the handle and getting
    // here. A channel that is no longer playing is out of the graph, so there is nothing to move
    // and the call still succeeds.
    if (s->state.load() != int(SlotState::Playing))
        return OK;
    sys->AttachChannel(s, g);
    return OK;
}

Result Channel::getChannelGroup(ChannelGroup** channelgroup)
{
    AUDIOKIT_SLOT(s);
    if (!channelgroup)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    *channelgroup = s->group;
    return OK;
}

// Changes the loop and the 2D/3D choice separately: a pair is replaced only when mode names one of
// its flags. A 2D channel without looping given MODE_LOOP_NORMAL stays 2D and starts to loop. The
// software and hardware flags are accepted but change nothing.
Result Channel::setMode(Mode mode)
{
    AUDIOKIT_SLOT(s);
    constexpr Mode kChangeable = MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_2D | MODE_3D | MODE_SOFTWARE | MODE_HARDWARE;
    if (mode & ~kChangeable)
        return ERR_INVALID_PARAM;
    Mode m = s->mode.load();
    if (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL))
        m = (m & ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL)) | (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL));
    if (mode & (MODE_2D | MODE_3D))
        m = (m & ~(MODE_2D | MODE_3D)) | (mode & (MODE_2D | MODE_3D));
    s->mode = m;
    return OK;
}

Result Channel::setCallback(ChannelCallback callback)
{
    AUDIOKIT_SLOT(s);
    // One callback per channel: a new one replaces the old, and null turns it off.
    s->callback = callback;
    return OK;
}

Result Channel::setReverbProperties(const ReverbChannelProperties* prop)
{
    AUDIOKIT_SLOT(s);
    if (!prop)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    s->reverb = *prop; // stored; the mix has no reverb unit
    return OK;
}

Result Channel::getReverbProperties(ReverbChannelProperties* prop)
{
    AUDIOKIT_SLOT(s);
    if (!prop)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    *prop = s->reverb;
    return OK;
}

Result Channel::set3DAttributes(const Vector* pos, const Vector* vel)
{
    AUDIOKIT_SLOT(s);
    // Both vectors are checked before either is stored, so a bad velocity does not leave a new
    // position behind.
    if ((pos && !(Finite(pos->x) && Finite(pos->y) && Finite(pos->z))) ||
        (vel && !(Finite(vel->x) && Finite(vel->y) && Finite(vel->z))))
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    if (pos)
        s->position = *pos;
    if (vel)
        s->velocity = *vel;
    return OK;
}

Result Channel::get3DAttributes(Vector* pos, Vector* vel)
{
    AUDIOKIT_SLOT(s);
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    if (pos)
        *pos = s->position;
    if (vel)
        *vel = s->velocity;
    return OK;
}

Result Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    AUDIOKIT_SLOT(s);
    // Equal distances are allowed, and so is a minimum of 0. The finiteness test catches NaN,
    // which the comparisons would let through.
    if (!Finite(mindistance) || !Finite(maxdistance) || mindistance < 0 || maxdistance < mindistance)
        return ERR_INVALID_PARAM;
    s->minDistance = mindistance;
    s->maxDistance = maxdistance;
    return OK;
}

Result Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    AUDIOKIT_SLOT(s);
    if (mindistance)
        *mindistance = s->minDistance;
    if (maxdistance)
        *maxdistance = s->maxDistance;
    return OK;
}

Result Channel::set3DPanLevel(float level)
{
    return WriteInRange(this, &ChannelSlot::panLevel, level, 0, 1);
}

Result Channel::get3DPanLevel(float* level)
{
    return ReadField(this, &ChannelSlot::panLevel, level);
}

Result Channel::set3DSpread(float angle)
{
    return WriteInRange(this, &ChannelSlot::spread, angle, 0, 360);
}

Result Channel::get3DSpread(float* angle)
{
    return ReadField(this, &ChannelSlot::spread, angle);
}

Result Channel::set3DDopplerLevel(float level)
{
    return WriteInRange(this, &ChannelSlot::doppler, level, 0, 5);
}

// A paused channel counts as playing, because pause is a flag apart from the slot state. A channel
// that ended but is not yet reaped answers false; once its slot is free the handle itself is
// refused.
Result Channel::isPlaying(bool* isplaying)
{
    AUDIOKIT_SLOT(s);
    if (!isplaying)
        return ERR_INVALID_PARAM;
    *isplaying = s->state.load() == int(SlotState::Playing);
    return OK;
}

Result Channel::isVirtual(bool* isvirtual)
{
    return ReadField(this, &ChannelSlot::isVirtual, isvirtual);
}

// The slot's place in the pool, which can be passed as channelid to playSound or playDSP to play
// in the same slot again.
Result Channel::getIndex(int* index)
{
    AUDIOKIT_SLOT(s);
    if (!index)
        return ERR_INVALID_PARAM;
    *index = s->index;
    return OK;
}

Result Channel::setUserData(void* userdata)
{
    return WriteField(this, &ChannelSlot::userData, userdata);
}

Result Channel::getUserData(void** userdata)
{
    return ReadField(this, &ChannelSlot::userData, userdata);
}

#undef AUDIOKIT_SLOT
} // namespace AudioKit
