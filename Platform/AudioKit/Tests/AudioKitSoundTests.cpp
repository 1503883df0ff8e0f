// Opening sounds: non-blocking opens settled by update, damaged files, file
// and memory callbacks, sample banks, raw and user PCM, refused types.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;
using namespace AudioKitTest;

namespace
{
// Files that exist only here: a sound opens only if every read comes through.
struct VirtualFiles
{
    // VirtualHandle keeps pointers to the vectors stored here, so an entry must not be erased or
    // replaced while a handle to it is open.
    std::map<std::string, std::vector<uint8_t>> files;
    // Sum of the bytes VRead handed out, over all files since SetUp.
    size_t bytesRead = 0;
    // Opens less closes. Tests expect zero here once nothing should hold a file any longer.
    int open = 0;
    // When set, opening waits until the test lets it go.
    bool gate = false;
    // Taken by the callbacks because a non-blocking open can run them on another thread than the
    // test's.
    std::mutex mutex;
    std::condition_variable released;
};
// Global because VOpen is handed only a name and has no other way to reach the test's files.
VirtualFiles g_Files;

struct VirtualHandle
{
    // Borrowed from g_Files and not freed with the handle.
    const std::vector<uint8_t>* bytes;
    size_t position;
};

// Stands in for opening a file. It first waits at the gate, then looks the name up; a missing name
// leaves size, handle and the open count untouched.
Result VOpen(const char* name, int, unsigned* size, void** handle)
{
    std::unique_lock<std::mutex> lock(g_Files.mutex);
    // The wait gives up the mutex while it sleeps, so the test can take it to open the gate. With
    // the gate already down it returns at once.
    g_Files.released.wait(lock, [] { return !g_Files.gate; });
    auto it = g_Files.files.find(name);
    if (it == g_Files.files.end())
        return ERR_FILE_NOTFOUND;
    *size = unsigned(it->second.size());
    *handle = new VirtualHandle{&it->second, 0};
    ++g_Files.open;
    return OK;
}

Result VClose(void* handle)
{
    std::lock_guard<std::mutex> lock(g_Files.mutex);
    // Frees the handle alone; the bytes stay in the map for later opens.
    delete static_cast<VirtualHandle*>(handle);
    --g_Files.open;
    return OK;
}

// Copies what is left, up to size, and calls a short read the end of the file. With 10 bytes and
// position 8, a read of 4 gives 2 bytes and ERR_FILE_EOF, while a read of exactly 2 returns OK.
Result VRead(void* handle, void* buffer, unsigned size, unsigned* got)
{
    std::lock_guard<std::mutex> lock(g_Files.mutex);
    auto* h = static_cast<VirtualHandle*>(handle);
    // Cannot wrap below zero, since VSeek refuses positions past the end and reads advance by no
    // more than n.
    const size_t n = std::min<size_t>(size, h->bytes->size() - h->position);
    std::memcpy(buffer, h->bytes->data() + h->position, n);
    h->position += n;
    *got = unsigned(n);
    g_Files.bytesRead += n;
    return n < size ? ERR_FILE_EOF : OK;
}

Result VSeek(void* handle, unsigned position)
{
    std::lock_guard<std::mutex> lock(g_Files.mutex);
    auto* h = static_cast<VirtualHandle*>(handle);
    // A position equal to the size is allowed; the next read then gets 0 bytes and ERR_FILE_EOF.
    if (position > h->bytes->size())
        return ERR_FILE_COULDNOTSEEK;
    h->position = position;
    return OK;
}

// Goes through a temporary file because WriteWav writes to a path. The name is the same on each
// call, so two calls in one process must not overlap.
std::vector<uint8_t> WavBytes(const std::vector<float>& frames, int channels, int subformat = SF_FORMAT_FLOAT)
{
    const std::string path = TempPath("bytes.wav");
    WriteWav(path, frames, channels, kRate, subformat);
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// Settles opens by updating until the sound leaves loading, or a deadline.
OpenState Settle(System* system, Sound* sound)
{
    OpenState state = OPENSTATE_LOADING;
    // Keeps an open that never finishes from hanging the run: the caller then gets
    // OPENSTATE_LOADING back and its comparison fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state == OPENSTATE_LOADING && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Update comes before the query, because the open is expected to settle during update.
        system->update();
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
    }
    return state;
}

// Gives each test a running system that reads files through the callbacks above. The rig is a
// member, so its system is already initialised when SetUp installs them.
class AudioKitFileCallbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // g_Files outlives each test, so whatever the last one left has to go before the callbacks
        // can be used.
        g_Files.files.clear();
        g_Files.bytesRead = 0;
        g_Files.open = 0;
        g_Files.gate = false;
        ASSERT_EQ(OK, rig.system->setFileSystem(VOpen, VClose, VRead, VSeek, nullptr, nullptr, -1));
    }
    Rig rig{"files"};
};

TEST_F(AudioKitFileCallbacks, ANonBlockingOpenGoesFromLoadingToReadyOnlyInUpdate)
{
    g_Files.files["tone.wav"] = WavBytes(Sine(440, kRate, 4800, 1), 1);
    // Closed before createSound, so the open cannot get past VOpen while the loading state is
    // checked. An open on the calling thread would wait here for good.
    g_Files.gate = true;
    Sound* sound = nullptr;
    ASSERT_EQ(OK, rig.system->createSound("tone.wav", MODE_NONBLOCKING | MODE_CREATESAMPLE, nullptr, &sound));
    // Starts as the wrong answer, so LOADING can only come from getOpenState.
    OpenState state = OPENSTATE_READY;
    ASSERT_EQ(OK, sound->getOpenState(&state, nullptr, nullptr, nullptr));
    EXPECT_EQ(OPENSTATE_LOADING, state);
    Channel* channel = nullptr;
    EXPECT_EQ(ERR_NOTREADY, rig.system->playSound(CHANNEL_FREE, sound, false, &channel));
    {
        // Changed under the mutex so that a thread between testing the gate and falling asleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(g_Files.mutex);
        g_Files.gate = false;
    }
    g_Files.released.notify_all();
    EXPECT_EQ(OPENSTATE_READY, Settle(rig.system, sound));
    unsigned length = 0;
    ASSERT_EQ(OK, sound->getLength(&length, TIMEUNIT_PCM));
    EXPECT_EQ(4800u, length);
    EXPECT_EQ(OK, rig.system->playSound(CHANNEL_FREE, sound, false, &channel));
    EXPECT_EQ(0, g_Files.open); // a sample keeps no file open
}

// Checks both ways a read error surfaces: a blocking open returns it, while a non-blocking one
// returns OK, ends in the error state and gives the cause when played.
TEST_F(AudioKitFileCallbacks, ATruncatedFileFails)
{
    std::vector<uint8_t> wav = WavBytes(Sine(440, kRate, 4800, 1), 1);
    // The header still announces 4800 float frames, 19200 bytes of data, but only about half of
    // them are left to read.
    wav.resize(wav.size() / 2);
    g_Files.files["cut.wav"] = wav;
    std::vector<uint8_t> ogg = EncodeOgg(Sine(440, kRate, 48000, 1), 1, kRate);
    ogg.resize(ogg.size() / 2);
    g_Files.files["cut.ogg"] = ogg;

    Sound* sound = nullptr;
    EXPECT_EQ(ERR_FILE_EOF, rig.system->createSound("cut.wav", MODE_CREATESAMPLE, nullptr, &sound));
    ASSERT_EQ(OK, rig.system->createSound("cut.wav", MODE_NONBLOCKING, nullptr, &sound));
    EXPECT_EQ(OPENSTATE_ERROR, Settle(rig.system, sound));
    Channel* channel = nullptr;
    // The error state passes on the error of the failed read, not ERR_NOTREADY as for a sound
    // still loading.
    EXPECT_EQ(ERR_FILE_EOF, rig.system->playSound(CHANNEL_FREE, sound, false, &channel));
    // A sound that failed to open is still a handle that its caller releases.
    ASSERT_EQ(OK, sound->release());
    // A cut Ogg file still has pages to take a length from; only its end is missing.
    Sound* oggSound = nullptr;
    EXPECT_EQ(ERR_FILE_EOF, rig.system->createSound("cut.ogg", MODE_CREATESTREAM, nullptr, &oggSound));
    ASSERT_EQ(OK, rig.system->createSound("cut.ogg", MODE_NONBLOCKING, nullptr, &oggSound));
    EXPECT_EQ(OPENSTATE_ERROR, Settle(rig.system, oggSound));
    // Failed opens, blocking or not, must close what they opened.
    EXPECT_EQ(0, g_Files.open);
}

TEST_F(AudioKitFileCallbacks, EveryByteComesThroughTheCallbacksForSamplesStreamsAndSampleBanks)
{
    const std::vector<float> tone = Sine(1000, kRate, 9600, 1, 0.5f);
    g_Files.files["a.wav"] = WavBytes(tone, 1);
    g_Files.files["b.ogg"] = EncodeOgg(tone, 1, kRate);
    // A resource file: other data around a plain encoded file.
    std::vector<uint8_t> bank(777, 0xAB);
    // Written as 16 bits, unlike the float a.wav, so the format check below shows that this file
    // was the one decoded.
    const std::vector<uint8_t> inner = WavBytes(tone, 1, SF_FORMAT_PCM_16);
    bank.insert(bank.end(), inner.begin(), inner.end());
    bank.insert(bank.end(), 300, 0xCD);
    g_Files.files["bank.resource"] = bank;

    Sound *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(OK, rig.system->createSound("a.wav", MODE_CREATESAMPLE, nullptr, &a));
    ASSERT_EQ(OK, rig.system->createSound("b.ogg", MODE_CREATESTREAM, nullptr, &b));
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    // Skips exactly the 777 filler bytes in front; length then stops before the 300 behind.
    ex.fileoffset = 777;
    ex.length = unsigned(inner.size());
    ex.suggestedsoundtype = SOUND_TYPE_SAMPLEBANK;
    ASSERT_EQ(OK, rig.system->createSound("bank.resource", MODE_CREATECOMPRESSEDSAMPLE, &ex, &c));
    SoundType type = SOUND_TYPE_UNKNOWN;
    SoundFormat format = SOUND_FORMAT_NONE;
    ASSERT_EQ(OK, c->getFormat(&type, &format, nullptr, nullptr));
    // The suggested type only asks for a sample bank; the sound reports the type of the file found
    // inside.
    EXPECT_EQ(SOUND_TYPE_WAV, type);
    EXPECT_EQ(SOUND_FORMAT_PCM16, format);
    // Starts at -1, so a call that writes nothing cannot pass for zero subsounds.
    int subsounds = -1;
    ASSERT_EQ(OK, c->getNumSubSounds(&subsounds));
    EXPECT_EQ(0, subsounds);

    // All three start before any pumping and so at the same frame, which makes their sines add up
    // in phase.
    rig.Play(a);
    rig.Play(b);
    rig.Play(c);
    // Nine blocks of 1024, less than the 9600 frames of the tone, so no sound runs out within the
    // measured range.
    rig.Pump(9216);
    // None of these files is on disk: all that was decoded came through the callbacks.
    EXPECT_GE(g_Files.bytesRead, inner.size() + g_Files.files["a.wav"].size() + g_Files.files["b.ogg"].size());
    // The stream goes before the count is checked, because a stream may keep its file open for as
    // long as it lives.
    ASSERT_EQ(OK, b->release());
    EXPECT_EQ(0, g_Files.open);
    std::vector<float> out = rig.Finish();
    // Three copies of a 0.5 sine, one with codec error and one of 16 bits.
    EXPECT_NEAR(1.5f, Peak(out, 0, 1024, 9216), 0.03f);
}

// Each refusal differs from a working call in one respect, so the expected code can be tied to
// that one cause.
TEST(AudioKitSound, RefusedTypesAndBadArguments)
{
    Rig rig("refused");
    const std::string junk = TempPath("junk.bin");
    WriteBytes(junk, std::vector<uint8_t>(4096, 0x5A));
    const std::string wav = TempPath("ok.wav");
    WriteWav(wav, Sine(440, kRate, 480, 1), 1, kRate);
    Sound* sound = nullptr;
    EXPECT_EQ(ERR_FORMAT, rig.system->createSound(junk.c_str(), MODE_DEFAULT, nullptr, &sound));
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    ex.suggestedsoundtype = SOUND_TYPE_MPEG;
    // The file is a good WAV, but the suggested type rules it out and no other decoder steps in.
    EXPECT_EQ(ERR_FORMAT, rig.system->createSound(wav.c_str(), MODE_DEFAULT, &ex, &sound));
    ex.suggestedsoundtype = SOUND_TYPE_UNKNOWN; // the retry a caller makes after ERR_FORMAT
    EXPECT_EQ(OK, rig.system->createSound(wav.c_str(), MODE_DEFAULT, &ex, &sound));
    EXPECT_EQ(ERR_FILE_NOTFOUND, rig.system->createSound(TempPath("missing.wav").c_str(), MODE_DEFAULT, nullptr, &sound));
    // The same call has just succeeded, so the struct size alone brings the refusal.
    ex.cbsize = 12;
    EXPECT_EQ(ERR_INVALID_PARAM, rig.system->createSound(wav.c_str(), MODE_DEFAULT, &ex, &sound));
    EXPECT_EQ(ERR_INVALID_PARAM, rig.system->createSound(wav.c_str(), MODE_DEFAULT, nullptr, nullptr));
    std::remove(junk.c_str());
    std::remove(wav.c_str());
}

// The loading thread makes sounds while the main thread updates the system
// and releases others: every sound is kept, settles and is released once.
TEST(AudioKitSound, SoundsMadeOnAnotherThreadWhileTheSystemUpdatesAreAllKept)
{
    Rig rig("threads");
    std::vector<float> pcm(256, 0.25f);
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    // Length counts bytes, not frames: 256 floats make 1024.
    ex.length = unsigned(pcm.size() * 4);
    ex.numchannels = 1;
    ex.defaultfrequency = kRate;
    ex.format = SOUND_FORMAT_PCMFLOAT;
    constexpr int kSounds = 400;
    // Guards handed, the one list both threads change.
    std::mutex made;
    std::vector<Sound*> handed;
    std::atomic<int> failures{0};
    std::thread loader([&] {
        for (int i = 0; i < kSounds; ++i)
        {
            Sound* sound = nullptr;
            // Even numbers open without blocking and odd ones within the call, so both kinds are
            // made while update runs.
            const Mode mode = MODE_OPENMEMORY | MODE_OPENRAW | (i % 2 == 0 ? MODE_NONBLOCKING : MODE_DEFAULT);
            if (rig.system->createSound(reinterpret_cast<const char*>(pcm.data()), mode, &ex, &sound) != OK)
                ++failures;
            std::lock_guard<std::mutex> lock(made);
            // A failed creation hands over null, so the main thread's count still reaches kSounds
            // and the failure shows in failures.
            handed.push_back(sound);
        }
    });
    // Counts sounds taken over from the loader. That they were released as well follows from
    // settling being empty at the end.
    int released = 0;
    std::vector<Sound*> settling;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((released < kSounds || !settling.empty()) && std::chrono::steady_clock::now() < deadline)
    {
        EXPECT_EQ(OK, rig.system->update());
        {
            std::lock_guard<std::mutex> lock(made);
            // Takes the whole batch under a short lock, so the loader does not wait while sounds
            // are queried and released.
            settling.insert(settling.end(), handed.begin(), handed.end());
            released += int(handed.size());
            handed.clear();
        }
        for (auto it = settling.begin(); it != settling.end();)
        {
            // Set afresh for each sound. A null entry therefore counts as loading, stays in the
            // list until the deadline and is reported at the end.
            OpenState state = OPENSTATE_LOADING;
            if (*it != nullptr)
                (*it)->getOpenState(&state, nullptr, nullptr, nullptr);
            if (state == OPENSTATE_LOADING)
            {
                ++it;
                continue;
            }
            EXPECT_EQ(OPENSTATE_READY, state);
            if (*it != nullptr)
            {
                EXPECT_EQ(OK, (*it)->release());
            }
            // Erasing yields the next entry, so the iterator advances only in the branch that
            // keeps a sound.
            it = settling.erase(it);
        }
    }
    // Needed even after a timeout: the loader uses these locals by reference and must end before
    // they do.
    loader.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kSounds, released);
    EXPECT_TRUE(settling.empty()) << settling.size() << " sounds never settled";
}

TEST(AudioKitSound, RawPCMFilesDecodeByTheirGivenFormat)
{
    Rig rig("raw");
    const std::string path = TempPath("raw.pcm");
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2000; ++i)
    {
        // Different values per side show up swapped channels: 8192 / 32768 is 0.25 and -16384 /
        // 32768 is -0.5.
        const int16_t left = 8192, right = int16_t(-16384);
        for (int16_t v : {left, right})
        {
            // Low byte first, so 8192 (0x2000) is stored as 00 20 and -16384 (0xC000) as 00 C0.
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t((v >> 8) & 0xFF));
        }
    }
    WriteBytes(path, bytes);
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    // A raw file has no header, so channels, rate and sample format have to come from here.
    ex.numchannels = 2;
    ex.defaultfrequency = kRate;
    ex.format = SOUND_FORMAT_PCM16;
    Sound* sound = nullptr;
    ASSERT_EQ(OK, rig.system->createSound(path.c_str(), MODE_OPENRAW, &ex, &sound));
    unsigned length = 0;
    ASSERT_EQ(OK, sound->getLength(&length, TIMEUNIT_PCM));
    // 8000 bytes at 2 channels of 2 bytes each.
    EXPECT_EQ(2000u, length);
    rig.Play(sound);
    rig.Pump(1024);
    std::vector<float> out = rig.Finish();
    // The output interleaves left and right, so 200 and 201 are the two sides of frame 100.
    EXPECT_FLOAT_EQ(0.25f, out[200]);
    EXPECT_FLOAT_EQ(-0.5f, out[201]);
    std::remove(path.c_str());
}

// Shared between FillUser and its test: the test sets starve, and the callback records what it was
// asked for.
struct UserStream
{
    // Bytes asked for by the latest call, not a total.
    unsigned requested = 0;
    int calls = 0;
    bool starve = false;
};
UserStream g_User;

// Fills the buffer with a constant, but only if the sound leads back to g_User, which proves that
// ex.userdata was attached to it.
Result FillUser(Sound* sound, void* data, unsigned bytes)
{
    void* user = nullptr;
    sound->getUserData(&user);
    if (user != &g_User)
        return ERR_INTERNAL;
    // Counted before the starve check, so refused calls count too.
    ++g_User.calls;
    g_User.requested = bytes;
    if (g_User.starve)
        return ERR_NOTREADY;
    auto* samples = static_cast<int16_t*>(data);
    // Two bytes per sample; 16384 / 32768 comes out as 0.5.
    for (unsigned i = 0; i < bytes / 2; ++i)
        samples[i] = 16384;
    return OK;
}

TEST(AudioKitSound, UserPCMStreamsPlayWhatTheCallbackGivesAndSilenceWhenItStarves)
{
    g_User = {};
    Rig rig("user");
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    ex.length = 0xFFFFFFFFu; // endless
    ex.numchannels = 1;
    // Below the 48000 of the other sounds, so the stream is resampled: a block of 1024 output
    // frames uses about 470 of its frames.
    ex.defaultfrequency = 22050;
    ex.format = SOUND_FORMAT_PCM16;
    ex.pcmreadcallback = FillUser;
    ex.userdata = &g_User;
    Sound* sound = nullptr;
    ASSERT_EQ(OK, rig.system->createSound(nullptr, MODE_OPENUSER | MODE_CREATESTREAM, &ex, &sound));
    Channel* channel = rig.Play(sound);
    rig.Pump(1024);
    // The pumps make three phases of one block each: fed, starved and fed again.
    g_User.starve = true;
    rig.Pump(1024);
    g_User.starve = false;
    rig.Pump(1024);
    bool playing = false;
    ASSERT_EQ(OK, channel->isPlaying(&playing));
    // Starving silences the channel but must not end it, or the third phase would have nothing to
    // play.
    EXPECT_TRUE(playing);
    EXPECT_GT(g_User.calls, 2);
    // Requests must hold whole 16-bit samples.
    EXPECT_EQ(0u, g_User.requested % 2);
    std::vector<float> out = rig.Finish();
    // The indices are frames 300, 1324 and 2648, one in each phase and well clear of its edges.
    EXPECT_FLOAT_EQ(0.5f, out[600]);
    EXPECT_EQ(0.0f, out[2048 + 600]);
    EXPECT_FLOAT_EQ(0.5f, out[4096 + 1200]);
}

// Counts what the kit asks of a clip. The test clears it for each kind, so samples and streams are
// judged apart.
struct ScriptClip
{
    int reads = 0;
    std::vector<unsigned> positions;
};
ScriptClip g_Clip;

// Writes the same value wherever the clip stands, so the level stays 0.125 across loops and seeks.
Result ReadClip(Sound*, void* data, unsigned bytes)
{
    ++g_Clip.reads;
    auto* samples = static_cast<float*>(data);
    for (unsigned i = 0; i < bytes / 4; ++i)
        samples[i] = 0.125f;
    return OK;
}

// Records each position asked for; the test reads the first to see where a looping stream goes
// back to.
Result SeekClip(Sound*, int, unsigned position, TimeUnit unit)
{
    EXPECT_EQ(TIMEUNIT_PCM, unit);
    g_Clip.positions.push_back(position);
    return OK;
}

TEST(AudioKitSound, ScriptMadeClipsReadAtCreationAsSamplesAndSeekOnLoopAsStreams)
{
    Rig rig("script");
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    ex.numchannels = 1;
    ex.defaultfrequency = kRate;
    ex.format = SOUND_FORMAT_PCMFLOAT;
    // 1000 mono floats in bytes. Pumping 3072 frames therefore passes the loop end three times.
    ex.length = 1000 * 4;
    ex.pcmreadcallback = ReadClip;
    ex.pcmsetposcallback = SeekClip;
    const Mode base = MODE_OPENUSER | MODE_SOFTWARE | MODE_3D | MODE_LOOP_NORMAL;
    for (Mode kind : {MODE_CREATESAMPLE, MODE_CREATESTREAM})
    {
        SCOPED_TRACE(kind);
        g_Clip = {};
        Sound* sound = nullptr;
        ASSERT_EQ(OK, rig.system->createSound("clip", base | kind, &ex, &sound));
        // Taken before Play, to tell reads made by createSound from those made by playback.
        const int readsAtCreation = g_Clip.reads;
        Channel* channel = rig.Play(sound);
        // Takes the 3D level out of the result, so 0.125 reaches the sink unchanged.
        ASSERT_EQ(OK, channel->set3DPanLevel(0.0f));
        rig.Pump(3072);
        bool playing = false;
        ASSERT_EQ(OK, channel->isPlaying(&playing));
        EXPECT_TRUE(playing); // looping
        if (kind == MODE_CREATESAMPLE)
        {
            EXPECT_EQ(1, readsAtCreation);
            // A sample is read whole at creation and loops from memory, so playing adds neither
            // reads nor seeks.
            EXPECT_EQ(1, g_Clip.reads);
            EXPECT_TRUE(g_Clip.positions.empty());
        }
        else
        {
            EXPECT_EQ(0, readsAtCreation);
            EXPECT_GE(g_Clip.reads, 3);
            ASSERT_FALSE(g_Clip.positions.empty());
            EXPECT_EQ(0u, g_Clip.positions[0]); // back to the loop start
        }
        // Released before the next kind plays; otherwise both would sound together and the later
        // check would see 0.25.
        ASSERT_EQ(OK, sound->release());
    }
    std::vector<float> out = rig.Finish();
    // Frame 2500 lies in the sample's pass and frame 3072 + 2500 in the stream's, each in its
    // third round of the loop.
    EXPECT_FLOAT_EQ(0.125f, out[2 * 2500]);
    EXPECT_FLOAT_EQ(0.125f, out[2 * (3072 + 2500)]);
}

// Books kept by CountAlloc and CountFree: live loses a block when it is freed, while allocations
// only grows.
struct MemoryLog
{
    std::map<void*, MemoryType> live;
    std::map<MemoryType, int> allocations;
};
// The callbacks get no user pointer and use this one, so it must be set for as long as they are
// installed.
MemoryLog* g_Memory = nullptr;

void* CountAlloc(unsigned size, MemoryType type)
{
    void* p = std::malloc(size);
    g_Memory->live[p] = type;
    ++g_Memory->allocations[type];
    return p;
}
void CountFree(void* p, MemoryType type)
{
    // A block must be freed with the type it was allocated with. A pointer not in the map gets a
    // zero entry here, which differs from any nonzero type.
    EXPECT_EQ(g_Memory->live[p], type);
    g_Memory->live.erase(p);
    std::free(p);
}

TEST(AudioKitMemory, KitAllocationsGoThroughTheCallbacksWithTheirTypeBits)
{
    MemoryLog log;
    g_Memory = &log;
    // Installed before the rig creates its system, so that each block freed later has an entry in
    // the log.
    ASSERT_EQ(OK, Memory_Initialize(nullptr, 0, CountAlloc, nullptr, CountFree, MEMORY_ALL));
    {
        // Lives in its own scope: its destructor releases the system, and only then can the log be
        // expected to be empty.
        Rig rig("memory");
        // With a system alive, the allocator can no longer be exchanged.
        EXPECT_EQ(ERR_INITIALIZED, Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, MEMORY_ALL));
        const std::string wav = TempPath("mem.wav");
        WriteWav(wav, Sine(440, kRate, 4800, 1), 1, kRate);
        Sound *sample = nullptr, *stream = nullptr;
        ASSERT_EQ(OK, rig.system->createSound(wav.c_str(), MODE_CREATESAMPLE, nullptr, &sample));
        ASSERT_EQ(OK, rig.system->createSound(wav.c_str(), MODE_CREATESTREAM, nullptr, &stream));
        // One data block for the sample and one decode buffer for the stream, both made at
        // creation, as nothing has been played.
        EXPECT_EQ(1, log.allocations[MEMORY_SAMPLEDATA]);
        EXPECT_EQ(1, log.allocations[MEMORY_STREAM_DECODE]);
        EXPECT_GT(log.allocations[MEMORY_DSP_OUTPUTBUFFER], 0);
        sample->release();
        stream->release();
        std::remove(wav.c_str());
    }
    EXPECT_TRUE(log.live.empty());
    // Replaces the callbacks before g_Memory is cleared and log goes out of scope, since both
    // callbacks go through them.
    ASSERT_EQ(OK, Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, MEMORY_ALL));
    g_Memory = nullptr;
}

TEST(AudioKitErrors, EveryResultHasATextAndCodesAbove95AreUnknown)
{
    for (Result r : {OK, ERR_CHANNEL_ALLOC, ERR_FILE_BAD, ERR_FILE_EOF, ERR_FILE_NOTFOUND, ERR_FORMAT, ERR_INTERNAL,
                     ERR_INVALID_HANDLE, ERR_INVALID_PARAM, ERR_MEMORY, ERR_NOTREADY, ERR_OUTPUT_INIT, ERR_UNSUPPORTED})
    {
        SCOPED_TRACE(int(r));
        EXPECT_STRNE("Unknown error.", ResultText(r));
    }
    // Steps just past each end of the code range, where a text lookup must still give an answer.
    EXPECT_STREQ("Unknown error.", ResultText(Result(96)));
    EXPECT_STREQ("Unknown error.", ResultText(Result(-1)));
    // Distinct texts rule out one common phrase for all errors.
    EXPECT_STRNE(ResultText(ERR_FORMAT), ResultText(ERR_FILE_EOF));
}
} // namespace
