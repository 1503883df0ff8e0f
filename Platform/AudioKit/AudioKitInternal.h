#pragma once
// The kit's private records behind the public classes. Lock order: the
// system's mix lock, then nothing else of the kit; user callbacks run with the
// mix lock held only on the mixing thread (DSP reads, user PCM reads of
// streams, the roll-off callback), which is why the mix lock is recursive and
// the user-data accessors take no lock at all.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit::detail
{
constexpr int kMaxChannels = 8; // channels of a sound or of the output
constexpr uint64_t kNoClock = ~uint64_t(0);
constexpr uint64_t kEndless = ~uint64_t(0); // frame count of a user stream without a length

void* KitAlloc(size_t size, MemoryType type);
void KitFree(void* ptr, MemoryType type);

// A float buffer from the kit's memory callbacks.
class KitBuffer
{
public:
    KitBuffer() = default;
    KitBuffer(const KitBuffer&) = delete;
    KitBuffer& operator=(const KitBuffer&) = delete;
    ~KitBuffer() { Reset(); }
    bool Allocate(size_t floats, MemoryType type);
    void Reset();
    float* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    float* m_Data = nullptr;
    size_t m_Size = 0;
    MemoryType m_Type = MEMORY_NORMAL;
};

struct FileCallbacks
{
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
};

// Bytes of one sound: a window [offset, offset + length) of a file reached
// through file callbacks, or of memory. Positions are relative to the window.
class ByteSource
{
public:
    static Result OpenFile(const FileCallbacks& callbacks, const char* name, uint64_t offset, uint64_t length,
                           std::unique_ptr<ByteSource>* out);
    static std::unique_ptr<ByteSource> OpenMemory(const void* data, uint64_t length);
    virtual ~ByteSource() = default;
    virtual Result Read(void* buffer, size_t bytes, size_t* got) = 0;
    virtual Result Seek(uint64_t position) = 0;
    uint64_t Size() const { return m_Size; }
    uint64_t Tell() const { return m_Position; }

protected:
    uint64_t m_Size = 0;
    uint64_t m_Position = 0;
};

// Float frames out of encoded or raw data.
class Decoder
{
public:
    virtual ~Decoder() = default;
    // Reads up to frames interleaved frames; fewer at the end of the data.
    virtual Result Read(float* out, unsigned frames, unsigned* got) = 0;
    virtual Result Seek(uint64_t frame) = 0;
    SoundType type = SOUND_TYPE_UNKNOWN;
    SoundFormat format = SOUND_FORMAT_NONE;
    int channels = 0;
    int rate = 0;
    uint64_t frames = 0;
};

struct SystemImpl;
struct GroupImpl;
struct ChannelSlot;
struct ConnectionImpl;

enum class UnitKind
{
    User,    // createDSP
    Mixer,   // createDSPByType(DSP_TYPE_MIXER): passes its input
    GroupHead,
    GroupSum,
    ChannelHead,
    Output,  // the system's root, fed by the master group's head
};

struct UnitImpl : DSP
{
    SystemImpl* system = nullptr;
    UnitKind kind = UnitKind::User;
    DSPDescription desc{};
    DSPState state{};
    std::vector<DSPParameterDesc> params;
    std::atomic<void*> userData{nullptr};
    std::atomic<bool> active{true};
    std::atomic<bool> bypass{false};
    GroupImpl* group = nullptr;     // heads and sums
    ChannelSlot* channel = nullptr; // channel heads
    ChannelSlot* playedBy = nullptr; // the channel that plays this unit (playDSP)
    // Under the mix lock.
    std::vector<ConnectionImpl*> inputs, outputs;
    KitBuffer buffer, scratch;
    uint64_t cachedTick = kNoClock;
    const float* result = nullptr; // this block's output: the buffer, scratch, or an input's

    const float* Process(uint64_t tick);
    void MixInto(uint64_t tick, float* dst, float gain);
};

struct ConnectionImpl : DSPConnection
{
    UnitImpl* input = nullptr;
    UnitImpl* output = nullptr;
    std::atomic<float> mix{1.0f};
};

struct GroupImpl : ChannelGroup
{
    SystemImpl* system = nullptr;
    std::string name;
    UnitImpl* head = nullptr;
    UnitImpl* sum = nullptr;
    GroupImpl* parent = nullptr;
    std::vector<GroupImpl*> children; // under the mix lock
    std::vector<ChannelSlot*> channels;
    std::atomic<float> volume{1.0f}, factor{1.0f}, pitch{1.0f};
    std::atomic<bool> mute{false}, paused{false};
    std::atomic<void*> userData{nullptr};
};

struct SoundImpl : Sound
{
    SystemImpl* system = nullptr;
    Mode mode = MODE_DEFAULT;
    bool stream = false;
    // Open data (written by the opening thread before the state leaves loading).
    std::string name;
    const void* namePointer = nullptr; // what the exinfo file callbacks get as the name
    std::vector<uint8_t> memory; // an OPENMEMORY copy, kept for streams
    CreateSoundExInfo exinfo{};
    bool hasExinfo = false;
    SoundType type = SOUND_TYPE_UNKNOWN;
    SoundFormat format = SOUND_FORMAT_NONE;
    int channels = 0;
    int rate = 0;
    uint64_t frames = 0;
    KitBuffer data; // samples: every frame, interleaved
    std::unique_ptr<ByteSource> source; // streams
    std::unique_ptr<Decoder> decoder;   // streams
    // Stream reading (mixing thread, under the mix lock).
    uint64_t decoderNext = 0;
    float carry[2][kMaxChannels] = {};
    uint64_t carryIndex[2] = {kNoClock, kNoClock};
    KitBuffer gather;

    std::atomic<int> openState{OPENSTATE_READY};
    std::atomic<bool> loadDone{false};
    Result loadResult = OK;
    bool loading = false; // in the loader queue or being opened there

    std::atomic<float> defFrequency{0}, defVolume{1}, defPan{0};
    std::atomic<int> defPriority{128};
    std::atomic<float> minDistance{1.0f}, maxDistance{10000.0f};
    uint64_t loopStart = 0, loopEnd = 0; // under the mix lock; end inclusive
    std::atomic<void*> userData{nullptr};

    Result Open(); // decodes or prepares the stream; a failure leaves nothing open
    Result Decode();
    uint64_t Gather(uint64_t start, uint64_t count, bool loop, float* out);
    uint64_t NextIndex(uint64_t index, bool loop) const;
};

enum class SlotState : int
{
    Free,
    Playing,
    Ended, // stopped or run out; waits for its END callback
};

struct ChannelSlot
{
    SystemImpl* system = nullptr;
    int index = 0;
    std::atomic<uint32_t> generation{0};
    std::atomic<int> state{int(SlotState::Free)};
    Channel* handle = nullptr;
    SoundImpl* sound = nullptr;
    UnitImpl* source = nullptr; // playDSP
    UnitImpl* unit = nullptr;   // the channel's head, an input of its group's sum
    GroupImpl* group = nullptr;
    std::atomic<float> volume{1}, frequency{48000}, pan{0}, panLevel{1}, spread{0}, doppler{1};
    std::atomic<float> minDistance{1}, maxDistance{10000};
    std::atomic<bool> paused{false}, mute{false}, isVirtual{false};
    std::atomic<int> priority{128};
    std::atomic<Mode> mode{0};
    std::atomic<void*> userData{nullptr};
    std::atomic<ChannelCallback> callback{nullptr};
    // Under the mix lock.
    Vector position{0, 0, 0}, velocity{0, 0, 0};
    unsigned delayHi[DELAYTYPE_MAX] = {}, delayLo[DELAYTYPE_MAX] = {};
    uint64_t startClock = 0, endClock = kNoClock, pauseClock = kNoClock;
    uint64_t lingerUntil = kNoClock; // END_MS after the data ended
    bool dataEnded = false;
    uint64_t sourceIndex = 0;
    double sourceFraction = 0;
    ReverbChannelProperties reverb{};
    bool endedThisBlock = false;
    bool reaping = false; // its END callback is running

    void Reset();
    void Render(uint64_t tick, float* dst, float gain);
};

// Where mixed blocks go.
class OutputSink
{
public:
    virtual ~OutputSink() = default;
    virtual Result Start() = 0;
    virtual void Stop() = 0;
    virtual bool Manual() const { return false; }
    virtual void Write(const float*, unsigned) {}
    virtual Result SwitchDriver(int) { return ERR_UNSUPPORTED; }
};

struct DriverInfo
{
    std::string name;
    Guid guid{};
    int rate = 48000;
    int channels = 2;
};

struct SystemImpl : System
{
    int handleId = 0; // index + 1 in the table of systems channel handles name
    // Settings before init.
    OutputType outputType = OUTPUTTYPE_AUTODETECT;
    SpeakerMode speakerMode = SPEAKERMODE_STEREO;
    int driver = 0;
    unsigned bufferLength = 1024;
    int numBuffers = 4;
    int sampleRate = 48000;
    SoundFormat softwareFormat = SOUND_FORMAT_PCMFLOAT;
    int outputChannelsOverride = 0;
    int maxInputChannels = 6;
    int resampleMethod = 1;
    int softwareChannels = 32;
    unsigned streamBufferSize = 16384;
    FileCallbacks files;
    std::atomic<void*> userData{nullptr};

    bool initialized = false;
    OutputType activeOutput = OUTPUTTYPE_NOSOUND;
    int outputChannels = 2;
    std::vector<DriverInfo> drivers;
    bool sdlAudio = false; // the SDL audio subsystem is ours to quit

    SystemCallback systemCallback = nullptr;
    std::atomic<RolloffCallback> rolloff{nullptr};
    std::atomic<float> dopplerScale{1}, distanceFactor{1}, rolloffScale{1};
    Vector listenerPos{0, 0, 0}, listenerVel{0, 0, 0}, listenerForward{0, 0, 1}, listenerUp{0, 1, 0};
    ReverbProperties reverb{};

    std::recursive_mutex mixLock;
    std::atomic<uint64_t> clock{0};
    uint64_t pumpDue = 0;
    GroupImpl* master = nullptr;
    UnitImpl* output = nullptr;
    std::vector<std::unique_ptr<ChannelSlot>> slots;
    std::vector<ChannelSlot*> ended; // reaped by update
    std::vector<ChannelSlot*> mixScratch;
    std::unique_ptr<OutputSink> sink;
    KitBuffer block;
    KitBuffer gather; // sample frames around a loop seam
    KitBuffer silence; // a block of zeros
    uint64_t lastDeviceCheck = 0;
    int lastDeviceCount = -1;

    // Every live object, released with the system. Sounds are made on the
    // loading thread too: their list and the loader's start are under soundsMutex.
    std::mutex soundsMutex;
    std::vector<SoundImpl*> sounds;
    std::vector<UnitImpl*> units;
    std::vector<GroupImpl*> groups;

    // Non-blocking opens.
    std::mutex loaderMutex;
    std::condition_variable loaderWake, loaderDone;
    std::deque<SoundImpl*> loaderQueue;
    std::thread loader;
    bool loaderQuit = false;

    void MixBlock(float* out);
    int OutputChannels() const { return outputChannels; }
    void EnumerateDrivers();
    Result OpenSink(OutputType type, const char* path);
    void StopChannel(ChannelSlot* slot, bool runCallback);
    void ReapEnded();
    void StartLoader();
    void StopLoader();
    UnitImpl* NewUnit(UnitKind kind);
    void DestroyUnit(UnitImpl* unit);
    GroupImpl* NewGroup(const char* name);
    void DestroyGroup(GroupImpl* group);
    void DestroySound(SoundImpl* sound);
    void DetachChannel(ChannelSlot* slot);
    void AttachChannel(ChannelSlot* slot, GroupImpl* group);
    bool Feeds(UnitImpl* from, UnitImpl* to);
    bool AllocateUnitBuffers(UnitImpl* unit);
    Result Connect(UnitImpl* output, UnitImpl* input, ConnectionImpl** connection);
    void Disconnect(ConnectionImpl* connection);
    void DisconnectAll(UnitImpl* unit, bool inputs, bool outputs);
    void Attach(GroupImpl* parent, GroupImpl* child);
    ChannelSlot* Resolve(Channel* channel);
    Channel* MakeHandle(ChannelSlot* slot, uint32_t generation);
    Result Play(int channelid, SoundImpl* sound, UnitImpl* dsp, bool paused, Channel** channel);
};

inline SystemImpl* Impl(System* s) { return static_cast<SystemImpl*>(s); }
inline SoundImpl* Impl(Sound* s) { return static_cast<SoundImpl*>(s); }
inline GroupImpl* Impl(ChannelGroup* g) { return static_cast<GroupImpl*>(g); }
inline UnitImpl* Impl(DSP* d) { return static_cast<UnitImpl*>(d); }
inline ConnectionImpl* Impl(DSPConnection* c) { return static_cast<ConnectionImpl*>(c); }

Result OpenDecoder(std::unique_ptr<ByteSource>& source, SoundType suggested, Mode mode, const CreateSoundExInfo* exinfo,
                   std::unique_ptr<Decoder>* out);
std::unique_ptr<Decoder> MakeUserDecoder(SoundImpl* sound);
int BytesPerSample(SoundFormat format);
void ConvertToFloat(SoundFormat format, const void* in, float* out, size_t samples);
int SpeakerModeChannels(SpeakerMode mode);
Guid GuidOfName(const std::string& name);

// The counting test driver (AudioKitTestDriver.h): a call it sees is recorded
// and answered with the profile's failure, or OK.
bool TestDriverInstalled();
Result TestDriverCallSeen(const char* call, const char* text, int64_t value);
void TestDriverList(std::vector<DriverInfo>& drivers, int sampleRate);
void TestDriverCaps(uint32_t* caps, SpeakerMode* panelSpeakerMode);
bool SDLAudioAvailable(SystemImpl* system);
void SDLAudioRelease(SystemImpl* system);
int SDLDeviceCount();
} // namespace AudioKit::detail
