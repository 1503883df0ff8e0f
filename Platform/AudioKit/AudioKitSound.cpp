// Sounds: opening (at once or on the loader thread), sample data, stream
// reading for the mixer, and the sound operations.
#include <algorithm>
#include <cstring>

#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit
{
using namespace detail;

namespace detail
{
namespace
{
// Most frames one stream read gathers: a block at the highest step the mixer
// resamples with, plus the interpolation neighbours.
constexpr unsigned kMaxStep = 16;

// Converts a caller's position to frames, rounding down: 1500 ms at 44100 Hz is 66150 frames, and
// 1000 bytes of 16-bit stereo are 250. An unknown unit gives kNoClock, which setLoopPoints
// rejects.
uint64_t ToFrames(const SoundImpl* s, unsigned value, TimeUnit unit)
{
    switch (unit)
    {
    case TIMEUNIT_PCM: return value;
    case TIMEUNIT_MS: return uint64_t(value) * uint64_t(s->rate) / 1000;
    case TIMEUNIT_PCMBYTES: return value / uint64_t(std::max(1, BytesPerSample(s->format) * s->channels));
    default: return kNoClock;
    }
}

// The reverse of ToFrames, also rounding down: 72000 frames at 48000 Hz are 1500 ms. Other units
// count as frames, so getLength checks the unit first.
unsigned FromFrames(const SoundImpl* s, uint64_t frames, TimeUnit unit)
{
    switch (unit)
    {
    case TIMEUNIT_MS: return unsigned(frames * 1000 / uint64_t(std::max(1, s->rate)));
    case TIMEUNIT_PCMBYTES: return unsigned(frames * uint64_t(BytesPerSample(s->format) * s->channels));
    default: return unsigned(frames);
    }
}
} // namespace

// Runs on the caller's thread for a blocking createSound and on the loader thread for a
// non-blocking one. Decode may stop halfway, so the cleanup for all its error returns sits here.
Result SoundImpl::Open()
{
    const Result r = Decode();
    if (r != OK)
    {
        // A failed sound holds no file open and no data.
        decoder.reset();
        source.reset();
        data.Reset();
        gather.Reset();
        memory.clear();
    }
    return r;
}

// Picks a byte source, opens a decoder on it and copies the decoder's format into the sound. A
// stream then keeps its decoder for Gather, while a sample is decoded whole into data.
Result SoundImpl::Decode()
{
    const bool user = (mode & MODE_OPENUSER) != 0;
    if (user)
    {
        // A user stream has no header to read, so its format must come from the exinfo and is
        // checked before a decoder is made.
        if (!hasExinfo || exinfo.numchannels < 1 || exinfo.numchannels > kMaxChannels || exinfo.defaultfrequency <= 0 ||
            BytesPerSample(exinfo.format) == 0)
            return ERR_INVALID_PARAM;
        decoder = MakeUserDecoder(this);
    }
    else
    {
        if (mode & MODE_OPENMEMORY)
            source = ByteSource::OpenMemory(memory.data(), memory.size());
        else
        {
            FileCallbacks callbacks = system->files;
            const char* fileName = name.c_str();
            // The sound's own callbacks replace the system's only as a full set of four. The
            // caller's name pointer is then passed through untouched, since it need not point to
            // text.
            if (hasExinfo && exinfo.useropen && exinfo.userclose && exinfo.userread && exinfo.userseek)
            {
                callbacks = {exinfo.useropen, exinfo.userclose, exinfo.userread, exinfo.userseek};
                fileName = reinterpret_cast<const char*>(namePointer);
            }
            Result r = ByteSource::OpenFile(callbacks, fileName, hasExinfo ? exinfo.fileoffset : 0,
                                            hasExinfo ? exinfo.length : 0, &source);
            if (r != OK)
                return r;
        }
        Result r = OpenDecoder(source, hasExinfo ? exinfo.suggestedsoundtype : SOUND_TYPE_UNKNOWN, mode,
                               hasExinfo ? &exinfo : nullptr, &decoder);
        if (r != OK)
            return r;
    }
    type = decoder->type;
    format = decoder->format;
    channels = decoder->channels;
    rate = decoder->rate;
    frames = decoder->frames;
    defFrequency = float(rate);
    loopStart = 0;
    // The loop end is inclusive: a sound of 1000 frames loops from 0 to 999. The test for zero
    // frames keeps the subtraction from wrapping round.
    loopEnd = frames ? (frames == kEndless ? kEndless - 1 : frames - 1) : 0;

    if (stream)
    {
        // Sized for the largest read of one block: with 1024-frame blocks that is 1024 * 16 + 4 =
        // 16388 frames, or 32776 floats in stereo.
        const size_t capacity = (size_t(system->bufferLength) * kMaxStep + 4) * size_t(channels);
        if (!gather.Allocate(capacity, MEMORY_STREAM_DECODE))
            return ERR_MEMORY;
        return OK;
    }
    if (frames == kEndless)
        return ERR_INVALID_PARAM; // a sample needs a length
    // A sound with no frames needs no buffer, so a failed allocation counts as an error only when
    // there was something to store.
    if (!data.Allocate(size_t(frames) * size_t(channels), MEMORY_SAMPLEDATA))
        return frames ? ERR_MEMORY : OK;
    uint64_t done = 0;
    while (done < frames)
    {
        unsigned got = 0;
        // Read in pieces of at most 65536 frames: 150000 frames take reads of 65536, 65536 and
        // 18928 if each is filled. A shorter read is fine, as done advances by what arrived.
        Result r = decoder->Read(data.Data() + done * uint64_t(channels),
                                 unsigned(std::min<uint64_t>(frames - done, 65536)), &got);
        if (r != OK)
            return r;
        if (got == 0)
            return ERR_FILE_EOF; // fewer frames than the header promised
        done += got;
    }
    // The samples are all in data now, so the decoder, its source and the encoded bytes can go.
    // The decoder goes before the source it was opened on.
    decoder.reset();
    source.reset();
    memory.clear();
    // Clearing a vector keeps its capacity; this asks for the memory back.
    memory.shrink_to_fit();
    return OK;
}

// The frame that follows index in playing order. With a loop from 100 to 199, 150 gives 151 and
// 199 gives 100. Without a loop the result may be one past the last frame.
uint64_t SoundImpl::NextIndex(uint64_t index, bool loop) const
{
    if (loop && index >= loopEnd)
        return loopStart;
    return index + 1;
}

// Copies up to count frames from start into out, following the loop, and returns how many it got.
// Fewer means the sound ended or the decoder failed; the rest of out is left untouched. With a
// loop from 100 to 199, start 190 and count 30 it takes 190 to 199, then 100 to 119.
uint64_t SoundImpl::Gather(uint64_t start, uint64_t count, bool loop, float* out)
{
    const size_t ch = size_t(channels);
    uint64_t n = 0;
    uint64_t index = start;
    // Source positions of the last two frames written. They cannot be worked out from index
    // afterwards, because a loop may have jumped between them.
    uint64_t last[2] = {kNoClock, kNoClock};
    while (n < count)
    {
        if (loop && index > loopEnd)
            index = loopStart;
        if (index >= frames)
            break;
        // One past the last frame that can be read in a single run; loopEnd is inclusive, hence
        // the + 1.
        const uint64_t limit = loop ? loopEnd + 1 : frames;
        const uint64_t want = std::min(count - n, limit - index);
        uint64_t got = 0;
        if (!stream)
        {
            std::memcpy(out + n * ch, data.Data() + index * ch, size_t(want) * ch * sizeof(float));
            got = want;
        }
        else
        {
            // Frames kept from the previous call are served one at a time. If that call ended with
            // frames 98 and 99 and this one starts at 98, two passes take both from carry and the
            // third reads on at 100, where the decoder already stands.
            int hit = carryIndex[0] == index ? 0 : carryIndex[1] == index ? 1 : -1;
            if (hit >= 0)
            {
                std::memcpy(out + n * ch, carry[hit], ch * sizeof(float));
                got = 1;
            }
            else
            {
                // Seeks only when the wanted frame is not the decoder's next one, such as after a
                // loop jump or a new start position.
                if (decoderNext != index)
                {
                    if (decoder->Seek(index) != OK)
                        break;
                    decoderNext = index;
                }
                unsigned read = 0;
                Result r = decoder->Read(out + n * ch, unsigned(want), &read);
                if (r == ERR_NOTREADY)
                {
                    // A user stream starving: silence now, its data later.
                    std::memset(out + n * ch, 0, size_t(want) * ch * sizeof(float));
                    // The silence counts as frames read, so decoderNext moves on with index and
                    // the next call does not seek.
                    read = unsigned(want);
                }
                else if (r != OK || read == 0)
                    break;
                decoderNext += read;
                got = read;
            }
        }
        if (got >= 2)
        {
            last[0] = index + got - 2;
            last[1] = index + got - 1;
        }
        else
        {
            // A single frame pushes the older position out, so the pair stays right when frames
            // come one by one.
            last[0] = last[1];
            last[1] = index;
        }
        n += got;
        index += got;
    }
    if (stream && n)
    {
        // The next block starts at one of the last two frames: keep them so
        // the decoder never seeks back for them.
        for (int k = 0; k < 2; ++k)
        {
            // With just one frame gathered there is no second-to-last one; its slot is marked
            // empty so that no index matches it.
            const uint64_t from = k == 0 ? (n >= 2 ? n - 2 : kNoClock) : n - 1;
            carryIndex[k] = from == kNoClock ? kNoClock : last[k];
            if (from != kNoClock)
                std::memcpy(carry[k], out + from * ch, ch * sizeof(float));
        }
    }
    return n;
}
} // namespace detail

// Checks the arguments, fills in a SoundImpl and opens it here or on the loader thread. On success
// the system lists the sound and DestroySound later deletes it; on an early error the unique_ptr
// frees it and *sound is not written.
Result System::createSound(const char* name_or_data, Mode mode, CreateSoundExInfo* exinfo, Sound** sound)
{
    SystemImpl* sys = Impl(this);
    if (!sound)
        return ERR_INVALID_PARAM;
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    // The size field shows that the caller filled in the same structure layout as this code uses.
    if (exinfo && exinfo->cbsize != int(sizeof(CreateSoundExInfo)))
        return ERR_INVALID_PARAM;
    if (!name_or_data && !(mode & MODE_OPENUSER))
        return ERR_INVALID_PARAM;
    if ((mode & MODE_OPENMEMORY) && (!exinfo || exinfo->length == 0))
        return ERR_INVALID_PARAM;

    auto s = std::make_unique<SoundImpl>();
    s->system = sys;
    // Each sound needs a choice in both mode groups; 2D and no looping apply when the caller names
    // none.
    if (!(mode & (MODE_2D | MODE_3D)))
        mode |= MODE_2D;
    if (!(mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL)))
        mode |= MODE_LOOP_OFF;
    s->mode = mode;
    s->stream = (mode & MODE_CREATESTREAM) != 0;
    if (exinfo)
    {
        s->exinfo = *exinfo;
        s->hasExinfo = true;
        s->userData = exinfo->userdata;
    }
    // The bytes are copied, so the caller may free its buffer on return even if the loader has not
    // yet opened the sound.
    if (mode & MODE_OPENMEMORY)
        s->memory.assign(reinterpret_cast<const uint8_t*>(name_or_data),
                         reinterpret_cast<const uint8_t*>(name_or_data) + exinfo->length);
    else if (!(mode & MODE_OPENUSER))
    {
        // With file callbacks of its own the caller may pass any pointer as the name.
        s->namePointer = name_or_data;
        if (!(exinfo && exinfo->useropen))
            s->name = name_or_data;
    }

    if (mode & MODE_NONBLOCKING)
    {
        s->openState = OPENSTATE_LOADING;
        s->loading = true;
        // Ownership leaves the unique_ptr before the sound is queued, because the loader may start
        // on it at once.
        SoundImpl* raw = s.release();
        {
            std::lock_guard<std::mutex> lock(sys->soundsMutex);
            sys->sounds.push_back(raw);
            // Called under soundsMutex so that two threads creating sounds cannot both start a
            // loader.
            sys->StartLoader();
        }
        {
            std::lock_guard<std::mutex> lock(sys->loaderMutex);
            sys->loaderQueue.push_back(raw);
        }
        sys->loaderWake.notify_one();
        *sound = raw;
        return OK;
    }
    Result r = s->Open();
    if (r != OK)
        return r;
    {
        std::lock_guard<std::mutex> lock(sys->soundsMutex);
        sys->sounds.push_back(s.get());
    }
    *sound = s.release();
    return OK;
}

// Starts the single loader thread at first need. It opens queued sounds one by one, in order.
void SystemImpl::StartLoader()
{
    if (loader.joinable())
        return;
    loaderQuit = false;
    loader = std::thread([this] {
        std::unique_lock<std::mutex> lock(loaderMutex);
        for (;;)
        {
            loaderWake.wait(lock, [this] { return loaderQuit || !loaderQueue.empty(); });
            // An empty queue after the wait can only mean that quitting was asked for.
            if (loaderQueue.empty())
                return;
            SoundImpl* s = loaderQueue.front();
            loaderQueue.pop_front();
            // Opening can take long, so it runs unlocked and other threads can go on queueing
            // sounds.
            lock.unlock();
            const Result r = s->Open();
            lock.lock();
            // The result is written under the mutex, before loadDone announces it. The thread
            // leaves openState alone, so the end of loading does not by itself make the getters
            // answer.
            s->loadResult = r;
            s->loading = false;
            s->loadDone = true;
            // Wakes a DestroySound call that waits for this sound.
            loaderDone.notify_all();
        }
    });
}

// Sounds still queued are marked as failed with ERR_NOTREADY, not opened; one already being opened
// is finished first, as the join waits for it.
void SystemImpl::StopLoader()
{
    if (!loader.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(loaderMutex);
        for (SoundImpl* s : loaderQueue)
        {
            s->loading = false;
            s->loadResult = ERR_NOTREADY;
            s->loadDone = true;
        }
        // The loader quits only once the queue is empty, so clearing it saves opening everything
        // that was waiting.
        loaderQueue.clear();
        loaderQuit = true;
    }
    loaderWake.notify_all();
    loader.join();
}

// Takes the sound away from each user in turn before deleting it: first the loader, then the
// channels, then the system's list.
void SystemImpl::DestroySound(SoundImpl* s)
{
    {
        std::unique_lock<std::mutex> lock(loaderMutex);
        auto queued = std::find(loaderQueue.begin(), loaderQueue.end(), s);
        if (queued != loaderQueue.end())
        {
            // A sound still waiting can simply leave the queue; nothing else would ever clear its
            // loading flag.
            loaderQueue.erase(queued);
            s->loading = false;
        }
        // A sound that the loader is opening right now cannot be interrupted, so this blocks until
        // Open returns.
        loaderDone.wait(lock, [s] { return !s->loading; });
    }
    for (auto& slot : slots)
        if (slot->state.load() != int(SlotState::Free) && slot->sound == s)
            StopChannel(slot.get(), true);
    {
        std::lock_guard<std::mutex> lock(soundsMutex);
        sounds.erase(std::remove(sounds.begin(), sounds.end(), s), sounds.end());
    }
    // Deleted under mixLock, the lock that also covers changes to loop points and mode.
    std::lock_guard<std::recursive_mutex> lock(mixLock);
    delete s;
}

Result Sound::release()
{
    SoundImpl* s = Impl(this);
    s->system->DestroySound(s);
    return OK;
}

Result Sound::getSystemObject(System** system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    *system = Impl(this)->system;
    return OK;
}

Result Sound::getOpenState(OpenState* openstate, unsigned* percentbuffered, bool* starving, bool* diskbusy)
{
    SoundImpl* s = Impl(this);
    // Read once, so that all the values reported below belong to the same state.
    const int state = s->openState.load();
    if (openstate)
        *openstate = OpenState(state);
    // Either 0 or 100; no progress in between is tracked.
    if (percentbuffered)
        *percentbuffered = state == OPENSTATE_READY ? 100 : 0;
    if (starving)
        *starving = false;
    if (diskbusy)
        *diskbusy = state == OPENSTATE_LOADING;
    return OK;
}

Result Sound::getNumSubSounds(int* numsubsounds)
{
    if (!numsubsounds)
        return ERR_INVALID_PARAM;
    if (Impl(this)->openState.load() == OPENSTATE_LOADING)
        return ERR_NOTREADY;
    *numsubsounds = 0; // our files and sample banks hold one sound each
    return OK;
}

Result Sound::getSubSound(int, Sound**) { return ERR_INVALID_PARAM; }

Result Sound::getLength(unsigned* length, TimeUnit lengthtype)
{
    SoundImpl* s = Impl(this);
    // Units are refused here because FromFrames would treat an unknown one as frames.
    if (!length || (lengthtype != TIMEUNIT_PCM && lengthtype != TIMEUNIT_MS && lengthtype != TIMEUNIT_PCMBYTES))
        return ERR_INVALID_PARAM;
    if (s->openState.load() != OPENSTATE_READY)
        return ERR_NOTREADY;
    *length = s->frames == kEndless ? 0xFFFFFFFFu : FromFrames(s, s->frames, lengthtype);
    return OK;
}

Result Sound::getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits)
{
    SoundImpl* s = Impl(this);
    if (s->openState.load() != OPENSTATE_READY)
        return ERR_NOTREADY;
    if (type)
        *type = s->type;
    if (format)
        *format = s->format;
    if (channels)
        *channels = s->channels;
    if (bits)
        *bits = BytesPerSample(s->format) * 8;
    return OK;
}

Result Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SoundImpl* s = Impl(this);
    if (frequency)
        *frequency = s->defFrequency;
    if (volume)
        *volume = s->defVolume;
    if (pan)
        *pan = s->defPan;
    if (priority)
        *priority = s->defPriority;
    return OK;
}

Result Sound::set3DMinMaxDistance(float min, float max)
{
    SoundImpl* s = Impl(this);
    // Written as negated tests so that NaN fails too. Equal distances are allowed.
    if (!(min > 0) || !(max >= min))
        return ERR_INVALID_PARAM;
    s->minDistance = min;
    s->maxDistance = max;
    return OK;
}

Result Sound::get3DMinMaxDistance(float* min, float* max)
{
    SoundImpl* s = Impl(this);
    if (min)
        *min = s->minDistance;
    if (max)
        *max = s->maxDistance;
    return OK;
}

// Both ends are inclusive and may use different units. For a sound of 1000 frames, 0 to 999 is
// accepted and 0 to 1000 is not; a start equal to the end is refused as well.
Result Sound::setLoopPoints(unsigned loopstart, TimeUnit loopstarttype, unsigned loopend, TimeUnit loopendtype)
{
    SoundImpl* s = Impl(this);
    if (s->openState.load() != OPENSTATE_READY)
        return ERR_NOTREADY;
    const uint64_t start = ToFrames(s, loopstart, loopstarttype);
    const uint64_t end = ToFrames(s, loopend, loopendtype);
    if (start == kNoClock || end == kNoClock || start >= end || end >= s->frames)
        return ERR_INVALID_PARAM;
    // Both points change under the lock, so no holder of it sees a new start with an old end.
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    s->loopStart = start;
    s->loopEnd = end;
    return OK;
}

// Changes only the groups that the caller names: MODE_LOOP_NORMAL on a 2D sound turns looping on
// and leaves it 2D. Flags that matter only while opening, such as MODE_CREATESTREAM, are refused.
Result Sound::setMode(Mode mode)
{
    SoundImpl* s = Impl(this);
    constexpr Mode kChangeable = MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_2D | MODE_3D;
    if (mode & ~kChangeable)
        return ERR_INVALID_PARAM;
    Mode m = s->mode;
    if (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL))
        m = (m & ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL)) | (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL));
    if (mode & (MODE_2D | MODE_3D))
        m = (m & ~(MODE_2D | MODE_3D)) | (mode & (MODE_2D | MODE_3D));
    std::lock_guard<std::recursive_mutex> lock(s->system->mixLock);
    s->mode = m;
    return OK;
}

Result Sound::setUserData(void* userdata)
{
    Impl(this)->userData = userdata;
    return OK;
}

Result Sound::getUserData(void** userdata)
{
    if (!userdata)
        return ERR_INVALID_PARAM;
    *userdata = Impl(this)->userData.load();
    return OK;
}
} // namespace AudioKit
