#pragma once
// The audio kit: a software mixer with a system, sounds (decoded WAV and Ogg
// Vorbis, raw PCM, user PCM streams), channels with delays on the mixing
// clock, a tree of channel groups and DSP units with user callbacks, mixing
// into SDL2 audio, a real-time no-sound output, or, headless and pumped by
// hand, a null or WAV file sink.
//
// Rules of use:
// - Every operation answers a Result; OK (0) is success. Out parameters are
//   written only on success unless said otherwise.
// - Objects belong to one System. Operations run on the thread that owns the
//   system (the main thread), except where a callback contract says so.
// - The mixer pulls the DSP graph in blocks of the DSP buffer length on its
//   own thread (or on the caller of pumpOutput). DSP read callbacks, user PCM
//   reads and the roll-off callback run there; channel END callbacks, device
//   callbacks and open-state changes run on the owner's thread, inside
//   Channel::stop or System::update.
// - Releasing a sound, unit or group waits for the block being mixed.
// - Channel pointers are handles, not objects: a channel that has ended and
//   been reaped answers ERR_INVALID_HANDLE, also when its slot is reused.
#include <cstdint>

namespace AudioKit
{
class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;

enum Result : int
{
    OK = 0,
    ERR_CHANNEL_ALLOC = 10,     // no free channel within the virtual voice count
    ERR_FILE_BAD = 19,          // a file operation failed
    ERR_FILE_COULDNOTSEEK = 20, // a seek failed or went past the end
    ERR_FILE_EOF = 22,          // fewer bytes than asked were read
    ERR_FILE_NOTFOUND = 23,     // the file could not be opened
    ERR_FORMAT = 25,            // the data is of no type this kit decodes
    ERR_INITIALIZED = 30,       // the call must come before System::init
    ERR_INTERNAL = 33,          // a callback was given no handle
    ERR_INVALID_HANDLE = 36,    // the channel or object no longer exists
    ERR_INVALID_PARAM = 37,     // a bad argument
    ERR_MEMORY = 43,            // an allocation failed
    ERR_NOTREADY = 54,          // the sound is still opening, or data is not there yet
    ERR_OUTPUT_INIT = 60,       // the output device could not be opened
    ERR_UNINITIALIZED = 79,     // the call needs System::init first
    ERR_UNSUPPORTED = 80,       // the kit does not offer this
};

// The kit's text for a result; "Unknown error." for codes above 95.
const char* ResultText(Result result);

// Sound and channel modes, bits combined.
using Mode = uint32_t;
constexpr Mode MODE_DEFAULT = 0;
constexpr Mode MODE_LOOP_OFF = 0x1;
constexpr Mode MODE_LOOP_NORMAL = 0x2;
constexpr Mode MODE_2D = 0x8;
constexpr Mode MODE_3D = 0x10;
constexpr Mode MODE_HARDWARE = 0x20; // mixed in software like MODE_SOFTWARE
constexpr Mode MODE_SOFTWARE = 0x40;
constexpr Mode MODE_CREATESTREAM = 0x80;
constexpr Mode MODE_CREATESAMPLE = 0x100;
constexpr Mode MODE_CREATECOMPRESSEDSAMPLE = 0x200; // decoded at open, as a sample
constexpr Mode MODE_OPENUSER = 0x400;
constexpr Mode MODE_OPENMEMORY = 0x800; // name_or_data points at exinfo->length bytes
constexpr Mode MODE_OPENRAW = 0x1000;
constexpr Mode MODE_ACCURATETIME = 0x4000;
constexpr Mode MODE_MPEGSEARCH = 0x8000;
constexpr Mode MODE_NONBLOCKING = 0x10000;
constexpr Mode MODE_IGNORETAGS = 0x2000000;

enum SoundType : int
{
    SOUND_TYPE_UNKNOWN = 0,
    SOUND_TYPE_MPEG = 13,
    SOUND_TYPE_SAMPLEBANK = 8, // a plain encoded file at an offset and size of a resource file
    SOUND_TYPE_OGGVORBIS = 14,
    SOUND_TYPE_RAW = 16,
    SOUND_TYPE_USER = 19,
    SOUND_TYPE_WAV = 20,
};

enum SoundFormat : int
{
    SOUND_FORMAT_NONE = 0,
    SOUND_FORMAT_PCM8 = 1,
    SOUND_FORMAT_PCM16 = 2,
    SOUND_FORMAT_PCM24 = 3,
    SOUND_FORMAT_PCM32 = 4,
    SOUND_FORMAT_PCMFLOAT = 5,
};

enum OpenState : int
{
    OPENSTATE_READY = 0,
    OPENSTATE_LOADING = 1,
    OPENSTATE_ERROR = 2,
};

enum TimeUnit : uint32_t
{
    TIMEUNIT_MS = 1,
    TIMEUNIT_PCM = 2,
    TIMEUNIT_PCMBYTES = 4,
    TIMEUNIT_RAWBYTES = 8, // bytes of the file, before decoding
};

enum DelayType : int
{
    DELAYTYPE_END_MS = 0,         // hi: milliseconds the channel stays after its sound ended
    DELAYTYPE_DSPCLOCK_START = 1, // hi, lo: mixing clock at which the channel starts
    DELAYTYPE_DSPCLOCK_END = 2,   // hi, lo: mixing clock at which the channel stops
    DELAYTYPE_DSPCLOCK_PAUSE = 3, // hi, lo: mixing clock at which the channel pauses
    DELAYTYPE_MAX = 4,
};

enum OutputType : int
{
    OUTPUTTYPE_AUTODETECT = 0,   // SDL when a device opens, else OUTPUTTYPE_NOSOUND
    OUTPUTTYPE_NOSOUND = 2,      // mixes in real time on its own thread and drops the result
    OUTPUTTYPE_WAVWRITER = 3,    // like NOSOUND, writing the mix to a WAV file
    OUTPUTTYPE_NOSOUND_NRT = 4,  // null sink, mixed only by pumpOutput
    OUTPUTTYPE_WAVWRITER_NRT = 5, // WAV file sink, mixed only by pumpOutput
    OUTPUTTYPE_SDL = 6,          // SDL2 audio; init answers ERR_OUTPUT_INIT without a device
};

enum SpeakerMode : int
{
    SPEAKERMODE_RAW = 0,
    SPEAKERMODE_MONO = 1,
    SPEAKERMODE_STEREO = 2,
    SPEAKERMODE_QUAD = 3,
    SPEAKERMODE_SURROUND = 4,
    SPEAKERMODE_5POINT1 = 5,
    SPEAKERMODE_7POINT1 = 6,
    SPEAKERMODE_PROLOGIC = 7, // a stereo output
    SPEAKERMODE_MAX = 8,
};

enum ChannelIndex : int
{
    CHANNEL_FREE = -1, // any free channel
};

enum ChannelCallbackType : int
{
    CHANNEL_CALLBACKTYPE_END = 0,
};

enum SystemCallbackType : int
{
    SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
};

enum DSPType : int
{
    DSP_TYPE_UNKNOWN = 0,
    DSP_TYPE_MIXER = 1, // a pass-through unit
};

// Memory type bits handed to the memory callbacks.
using MemoryType = uint32_t;
constexpr MemoryType MEMORY_NORMAL = 0;
constexpr MemoryType MEMORY_STREAM_FILE = 0x1;
constexpr MemoryType MEMORY_STREAM_DECODE = 0x2;
constexpr MemoryType MEMORY_SAMPLEDATA = 0x4;
constexpr MemoryType MEMORY_DSP_OUTPUTBUFFER = 0x8;
constexpr MemoryType MEMORY_ALL = 0xFFFFFFFF;

// Driver capability bits.
constexpr uint32_t CAPS_NONE = 0;
constexpr uint32_t CAPS_OUTPUT_MULTICHANNEL = 0x1;

struct Vector
{
    float x, y, z;
};

struct Guid
{
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};

// Stored by channels and the system; the mix does not use them.
struct ReverbChannelProperties
{
    int Direct;
    int Room;
    uint32_t Flags;
    DSP* ConnectionPoint;
};

struct ReverbProperties
{
    int Instance;
    int Environment;
    float EnvDiffusion;
    int Room;
    int RoomHF;
    float DecayTime;
    float Density;
    uint32_t Flags;
};

// File callbacks. A handle is whatever open answers; name is the text given
// to createSound (or, with exinfo callbacks, whatever the caller passed).
using FileOpenCallback = Result (*)(const char* name, int unicode, unsigned* filesize, void** handle);
using FileCloseCallback = Result (*)(void* handle);
using FileReadCallback = Result (*)(void* handle, void* buffer, unsigned sizebytes, unsigned* bytesread);
using FileSeekCallback = Result (*)(void* handle, unsigned pos);

using MemoryAllocCallback = void* (*)(unsigned size, MemoryType type);
using MemoryReallocCallback = void* (*)(void* ptr, unsigned size, MemoryType type);
using MemoryFreeCallback = void (*)(void* ptr, MemoryType type);

using SystemCallback = Result (*)(System* system, SystemCallbackType type, void* data1, void* data2);
using ChannelCallback = Result (*)(Channel* channel, ChannelCallbackType type, void* data1, void* data2);
// The channel's 3D distance level, asked on the mixing thread once per block.
using RolloffCallback = float (*)(Channel* channel, float distance);

// User PCM: fill datalen bytes in the sound's format. Runs on the mixing
// thread for streams, on the opening thread for samples.
using SoundPCMReadCallback = Result (*)(Sound* sound, void* data, unsigned datalen);
using SoundPCMSetPosCallback = Result (*)(Sound* sound, int subsound, unsigned position, TimeUnit postype);

struct CreateSoundExInfo
{
    int cbsize;                  // sizeof(CreateSoundExInfo)
    unsigned length;             // bytes of the file (from fileoffset) or of the memory; user sounds: bytes of PCM
    unsigned fileoffset;         // where the data starts in the file
    int numchannels;             // raw and user PCM
    int defaultfrequency;        // raw and user PCM
    SoundFormat format;          // raw and user PCM
    unsigned decodebuffersize;   // frames decoded per stream read (user streams: per callback)
    SoundPCMReadCallback pcmreadcallback;
    SoundPCMSetPosCallback pcmsetposcallback;
    SoundType suggestedsoundtype;
    FileOpenCallback useropen; // all four, or none: the system's file callbacks
    FileCloseCallback userclose;
    FileReadCallback userread;
    FileSeekCallback userseek;
    void* userdata; // the sound's first user data
};

struct DSPState
{
    DSP* instance;
    void* plugindata;
};

struct DSPParameterDesc
{
    float min, max, defaultval;
    char name[16];
    char label[16];
    const char* description;
};

// A unit's callbacks. read gets length frames of inchannels interleaved
// floats and writes as many to out; out already holds a copy of in, so a
// callback that writes nothing passes its input on.
struct DSPDescription
{
    char name[32];
    unsigned version;
    int channels; // 0: the output's channel count
    Result (*create)(DSPState* state);
    Result (*release)(DSPState* state);
    Result (*reset)(DSPState* state);
    Result (*read)(DSPState* state, float* in, float* out, unsigned length, int inchannels, int outchannels);
    Result (*setposition)(DSPState* state, unsigned position);
    int numparameters;
    DSPParameterDesc* paramdesc;
    Result (*setparameter)(DSPState* state, int index, float value);
    Result (*getparameter)(DSPState* state, int index, float* value, char* valuestr);
    void* userdata;
};

// Process-wide; before System_Create. Null callbacks restore malloc.
Result Memory_Initialize(void* poolmem, int poollen, MemoryAllocCallback useralloc, MemoryReallocCallback userrealloc,
                         MemoryFreeCallback userfree, MemoryType memtypeflags);
Result Debug_SetLevel(unsigned level);
Result System_Create(System** system);

class System
{
public:
    Result release();

    // Before init.
    Result setOutput(OutputType output);
    Result getOutput(OutputType* output);
    Result getNumDrivers(int* numdrivers);
    Result getDriverInfo(int id, char* name, int namelen, Guid* guid);
    Result getDriverCaps(int id, uint32_t* caps, int* controlpaneloutputrate, SpeakerMode* controlpanelspeakermode);
    Result setDriver(int driver);
    Result getDriver(int* driver);
    Result setSpeakerMode(SpeakerMode speakermode);
    Result getSpeakerMode(SpeakerMode* speakermode);
    Result setDSPBufferSize(unsigned bufferlength, int numbuffers);
    Result getDSPBufferSize(unsigned* bufferlength, int* numbuffers);
    Result setSoftwareFormat(int samplerate, SoundFormat format, int numoutputchannels, int maxinputchannels, int resamplemethod);
    Result getSoftwareFormat(int* samplerate, SoundFormat* format, int* numoutputchannels, int* maxinputchannels,
                             int* resamplemethod, int* bits);
    Result setSoftwareChannels(int numsoftwarechannels);
    Result setFileSystem(FileOpenCallback useropen, FileCloseCallback userclose, FileReadCallback userread,
                         FileSeekCallback userseek, void* userasyncread, void* userasynccancel, int blockalign);
    Result setStreamBufferSize(unsigned filebuffersize, TimeUnit filebuffersizetype);

    // maxchannels is the virtual voice count. extradriverdata: the WAV sinks'
    // file path (const char*); otherwise ignored.
    Result init(int maxchannels, uint32_t flags, void* extradriverdata);
    Result close();
    // Settles non-blocking opens, runs END callbacks of channels that ended
    // and checks the device list.
    Result update();
    // Headless sinks only: mixes whole blocks once frames more are due.
    Result pumpOutput(unsigned frames);

    Result setCallback(SystemCallback callback);
    Result set3DRolloffCallback(RolloffCallback callback);
    Result set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    Result set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                   const Vector* up);
    Result get3DListenerAttributes(int listener, Vector* pos, Vector* vel, Vector* forward, Vector* up);
    Result setReverbProperties(const ReverbProperties* prop);
    Result getReverbProperties(ReverbProperties* prop);

    Result getMasterChannelGroup(ChannelGroup** channelgroup);
    Result createChannelGroup(const char* name, ChannelGroup** channelgroup);
    Result createSound(const char* name_or_data, Mode mode, CreateSoundExInfo* exinfo, Sound** sound);
    Result createDSP(const DSPDescription* description, DSP** dsp);
    Result createDSPByType(DSPType type, DSP** dsp);
    Result playSound(int channelid, Sound* sound, bool paused, Channel** channel);
    Result playDSP(int channelid, DSP* dsp, bool paused, Channel** channel);
    // Samples (frames) mixed since init.
    Result getDSPClock(unsigned* hi, unsigned* lo);

    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

protected:
    System() = default;
    ~System() = default;
};

class Sound
{
public:
    Result release();
    Result getSystemObject(System** system);
    Result getOpenState(OpenState* openstate, unsigned* percentbuffered, bool* starving, bool* diskbusy);
    Result getNumSubSounds(int* numsubsounds);
    Result getSubSound(int index, Sound** subsound);
    Result getLength(unsigned* length, TimeUnit lengthtype);
    Result getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority);
    Result set3DMinMaxDistance(float min, float max);
    Result get3DMinMaxDistance(float* min, float* max);
    // end is inclusive.
    Result setLoopPoints(unsigned loopstart, TimeUnit loopstarttype, unsigned loopend, TimeUnit loopendtype);
    Result setMode(Mode mode);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

protected:
    Sound() = default;
    ~Sound() = default;
};

class Channel
{
public:
    Result getSystemObject(System** system);
    Result stop();
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setFrequency(float frequency);
    Result getFrequency(float* frequency);
    Result setPan(float pan);
    Result setMute(bool mute);
    Result setPriority(int priority);
    Result getPriority(int* priority);
    Result setDelay(DelayType delaytype, unsigned delayhi, unsigned delaylo);
    Result getDelay(DelayType delaytype, unsigned* delayhi, unsigned* delaylo);
    Result setPosition(unsigned position, TimeUnit postype);
    Result getPosition(unsigned* position, TimeUnit postype);
    Result setChannelGroup(ChannelGroup* channelgroup);
    Result getChannelGroup(ChannelGroup** channelgroup);
    Result setMode(Mode mode);
    Result setCallback(ChannelCallback callback);
    Result setReverbProperties(const ReverbChannelProperties* prop);
    Result getReverbProperties(ReverbChannelProperties* prop);
    Result set3DAttributes(const Vector* pos, const Vector* vel);
    Result get3DAttributes(Vector* pos, Vector* vel);
    Result set3DMinMaxDistance(float mindistance, float maxdistance);
    Result get3DMinMaxDistance(float* mindistance, float* maxdistance);
    Result set3DPanLevel(float level);
    Result get3DPanLevel(float* level);
    Result set3DSpread(float angle);
    Result get3DSpread(float* angle);
    Result set3DDopplerLevel(float level);
    Result isPlaying(bool* isplaying);
    Result isVirtual(bool* isvirtual);
    Result getIndex(int* index);
    // Lock-free: safe from the roll-off callback.
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

private:
    Channel() = delete;
};

class ChannelGroup
{
public:
    Result release();
    Result getSystemObject(System** system);
    Result getName(char* name, int namelen);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    // The second volume factor: also multiplies everything below the group,
    // independently of setVolume.
    Result setVolumeFactor(float factor);
    Result getVolumeFactor(float* factor);
    Result setPitch(float pitch);
    Result setMute(bool mute);
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result stop();
    // Re-parents group (with its channels and sub-groups) under this one.
    Result addGroup(ChannelGroup* group);
    Result getNumGroups(int* numgroups);
    Result getGroup(int index, ChannelGroup** group);
    Result getParentGroup(ChannelGroup** group);
    Result getNumChannels(int* numchannels);
    Result getChannel(int index, Channel** channel);
    // Units process in the order they were added; the head carries the group's whole mix.
    Result addDSP(DSP* dsp, DSPConnection** connection);
    Result getDSPHead(DSP** dsp);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

class DSP
{
public:
    Result release();
    Result getSystemObject(System** system);
    Result addInput(DSP* target, DSPConnection** connection);
    Result disconnectAll(bool inputs, bool outputs);
    // Takes the unit out and joins its inputs to its outputs.
    Result remove();
    Result getNumInputs(int* numinputs);
    Result getInput(int index, DSP** input, DSPConnection** inputconnection);
    Result getOutput(int index, DSP** output, DSPConnection** outputconnection);
    Result setActive(bool active);
    Result getActive(bool* active);
    Result setBypass(bool bypass);
    Result getBypass(bool* bypass);
    Result reset();
    Result setParameter(int index, float value);
    Result getInfo(char* name, unsigned* version, int* channels, int* configwidth, int* configheight);
    Result getType(DSPType* type);
    // Lock-free: safe from the unit's own callbacks.
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

protected:
    DSP() = default;
    ~DSP() = default;
};

class DSPConnection
{
public:
    Result getInput(DSP** input);
    Result getOutput(DSP** output);
    Result setMix(float volume);
    Result getMix(float* volume);

protected:
    DSPConnection() = default;
    ~DSPConnection() = default;
};
} // namespace AudioKit
