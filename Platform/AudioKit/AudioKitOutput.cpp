// Output sinks: SDL2 audio when a device opens, a real-time thread for the
// no-sound output (and its WAV-writing twin), and the headless sinks that mix
// only when pumped, writing nothing or a WAV file.
#include <SDL.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>

#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit::detail
{
namespace
{
// Stands in when WavFile::Open gets a null path, which both sinks pass when their stored path is
// empty.
const char* const kDefaultWavPath = "output.wav";

// A float WAV of the mix, written by libsndfile.
class WavFile
{
public:
    // False means libsndfile could not create the file. The handle then stays null, so later Write
    // and Close calls do nothing.
    bool Open(const char* path, int rate, int channels)
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        m_File = sf_open(path ? path : kDefaultWavPath, SFM_WRITE, &info);
        return m_File != nullptr;
    }
    // The count is in frames, not floats: 512 frames of stereo read 1024 floats from the buffer.
    void Write(const float* frames, unsigned count)
    {
        if (m_File)
            sf_writef_float(m_File, frames, count);
    }
    void Close()
    {
        if (m_File)
            sf_close(m_File);
        // Clearing the handle lets Stop and the destructor both call Close without closing the
        // file twice.
        m_File = nullptr;
    }
    ~WavFile() { Close(); }

private:
    SNDFILE* m_File = nullptr;
};

// Has no thread or clock of its own: blocks reach it through Write. Without the WAV flag the file
// is never opened, so Write drops its frames.
class ManualSink final : public OutputSink
{
public:
    ManualSink(SystemImpl* system, const char* wavPath, bool wav) : m_System(system), m_Wav(wav)
    {
        // A std::string must not be assigned from a null pointer, so a missing path leaves m_Path
        // empty. The copy also frees the caller from keeping its string alive until Start.
        if (wavPath)
            m_Path = wavPath;
    }
    Result Start() override
    {
        if (m_Wav && !m_File.Open(m_Path.empty() ? nullptr : m_Path.c_str(), m_System->sampleRate,
                                  m_System->outputChannels))
            return ERR_OUTPUT_INIT;
        return OK;
    }
    void Stop() override { m_File.Close(); }
    bool Manual() const override { return true; }
    void Write(const float* frames, unsigned count) override { m_File.Write(frames, count); }

private:
    SystemImpl* m_System;
    bool m_Wav;
    std::string m_Path;
    WavFile m_File;
};

// Mixes in real time with nowhere to play: the clock runs as with a device.
class ThreadSink final : public OutputSink
{
public:
    ThreadSink(SystemImpl* system, const char* wavPath, bool wav) : m_System(system), m_Wav(wav)
    {
        if (wavPath)
            m_Path = wavPath;
    }
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here
    // if nobody called Stop.
    ~ThreadSink() override { Stop(); }
    Result Start() override
    {
        if (m_Wav && !m_File.Open(m_Path.empty() ? nullptr : m_Path.c_str(), m_System->sampleRate,
                                  m_System->outputChannels))
            return ERR_OUTPUT_INIT;
        // Must be reset before the thread starts, or a sink started again after Stop would leave
        // Run at once.
        m_Quit = false;
        m_Thread = std::thread([this] { Run(); });
        return OK;
    }
    void Stop() override
    {
        // Not joinable means never started or already stopped, which makes a second Stop harmless.
        if (m_Thread.joinable())
        {
            {
                // The flag changes under the mutex that Run waits with, so the wake-up cannot fall
                // between Run's test of m_Quit and its sleep.
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Quit = true;
            }
            m_Wake.notify_all();
            m_Thread.join();
        }
        // Comes after the join, because Run writes to the file until it ends.
        m_File.Close();
    }

private:
    // Mixes one block, writes it, then sleeps until that block's time is over. The mutex guards
    // only m_Quit and the wait.
    void Run()
    {
        // The playing time of one block: 1024 frames at 48000 Hz last about 21.3 ms.
        const auto period = std::chrono::duration<double>(double(m_System->bufferLength) / double(m_System->sampleRate));
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_Quit)
        {
            // Mixing runs unlocked so that Stop can set m_Quit meanwhile; the loop sees it after
            // the current block.
            lock.unlock();
            m_System->MixBlock(m_System->block.Data());
            m_File.Write(m_System->block.Data(), m_System->bufferLength);
            lock.lock();
            // The deadline moves on from the previous deadline, not from the present time, so
            // mixing time does not add up as drift. After a late block the wait returns at once
            // until the clock has caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            m_Wake.wait_until(lock, next, [this] { return m_Quit; });
        }
    }

    SystemImpl* m_System;
    bool m_Wav;
    std::string m_Path;
    WavFile m_File;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Quit = false;
};

// Bridges two block sizes: the mixer makes bufferLength frames at a time, while SDL asks for as
// many as it likes. m_Block holds the last mixed block and m_Used counts the frames of it already
// handed out.
class SDLSink final : public OutputSink
{
public:
    SDLSink(SystemImpl* system, int driver) : m_System(system), m_Driver(driver) {}
    ~SDLSink() override { Stop(); }
    Result Start() override
    {
        // Allocated before the device opens, since the callback may run as soon as Open unpauses
        // it.
        const size_t floats = size_t(m_System->bufferLength) * size_t(m_System->outputChannels);
        if (!m_Block.Allocate(floats, MEMORY_DSP_OUTPUTBUFFER))
            return ERR_MEMORY;
        m_Used = m_System->bufferLength; // empty: the first callback mixes
        return Open(m_Driver);
    }
    void Stop() override
    {
        if (m_Device)
            SDL_CloseAudioDevice(m_Device); // waits for a running callback
        // Zero is never a valid SDL device id, so it marks the sink as closed and a repeated Stop
        // does nothing.
        m_Device = 0;
    }
    // Closes the old device before trying the new one. m_Driver changes only on success, so a
    // failure can reopen the previous driver; the caller still gets an error then. m_Block and
    // m_Used are kept, so the rest of a half-played block goes to whichever device opens.
    Result SwitchDriver(int driver) override
    {
        Stop();
        if (Open(driver) == OK)
        {
            m_Driver = driver;
            return OK;
        }
        Open(m_Driver);
        return ERR_OUTPUT_INIT;
    }

private:
    Result Open(int driver)
    {
        SDL_AudioSpec want{};
        want.freq = m_System->sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(m_System->outputChannels);
        want.samples = Uint16(m_System->bufferLength);
        want.callback = &SDLSink::Callback;
        want.userdata = this;
        // Driver 0 is the default device, whatever its name.
        const char* name = nullptr;
        if (driver > 0 && driver < int(m_System->drivers.size()))
            name = m_System->drivers[size_t(driver)].name.c_str();
        SDL_AudioSpec have{};
        // Allowing no changes (the last 0) makes SDL convert to the hardware's format itself, so
        // Callback can rely on 32-bit floats and the requested channel count.
        m_Device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (!m_Device)
            return ERR_OUTPUT_INIT;
        // SDL opens devices paused; the callback runs only after this.
        SDL_PauseAudioDevice(m_Device, 0);
        return OK;
    }

    // Runs on SDL's audio thread and fills the whole request, mixing new blocks as the old one
    // runs out. With 512-frame blocks and a request for 700, it copies 512 frames, mixes again and
    // copies 188; the next call starts with the 324 left over.
    static void Callback(void* user, Uint8* stream, int len)
    {
        auto* self = static_cast<SDLSink*>(user);
        SystemImpl* sys = self->m_System;
        const unsigned C = unsigned(sys->outputChannels);
        auto* out = reinterpret_cast<float*>(stream);
        // The length comes in bytes: 8192 bytes of stereo floats are 1024 frames.
        unsigned frames = unsigned(len) / (C * sizeof(float));
        while (frames)
        {
            if (self->m_Used == sys->bufferLength)
            {
                sys->MixBlock(self->m_Block.Data());
                self->m_Used = 0;
            }
            const unsigned n = std::min(frames, sys->bufferLength - self->m_Used);
            std::memcpy(out, self->m_Block.Data() + size_t(self->m_Used) * C, size_t(n) * C * sizeof(float));
            out += size_t(n) * C;
            frames -= n;
            self->m_Used += n;
        }
    }

    SystemImpl* m_System;
    int m_Driver;
    SDL_AudioDeviceID m_Device = 0;
    KitBuffer m_Block;
    unsigned m_Used = 0;
};

} // namespace

Guid GuidOfName(const std::string& name)
{
    // Two FNV-1a passes with different seeds: stable across runs, 16 bytes.
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    // Unsigned, so that bytes above 127 in UTF-8 names are not sign-extended before the xor.
    for (unsigned char c : name)
    {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull;
    }
    Guid g{};
    // The first hash fills Data1 to Data3 (32, 16 and 16 bits) and the second fills the eight
    // bytes of Data4. Devices with the same name get the same Guid.
    g.Data1 = uint32_t(a);
    g.Data2 = uint16_t(a >> 32);
    g.Data3 = uint16_t(a >> 48);
    std::memcpy(g.Data4, &b, 8);
    return g;
}

bool SDLAudioAvailable(SystemImpl* system)
{
    // SDL counts subsystem starts. The flag makes sure that this system starts audio once and that
    // SDLAudioRelease undoes it once.
    if (!system->sdlAudio && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        system->sdlAudio = true;
    return system->sdlAudio;
}

void SDLAudioRelease(SystemImpl* system)
{
    if (system->sdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    system->sdlAudio = false;
}

int SDLDeviceCount() { return SDL_GetNumAudioDevices(0); }

// Rebuilds the list from scratch. It stays empty when SDL audio cannot start or reports no
// devices, which OpenSink takes as having no device.
void SystemImpl::EnumerateDrivers()
{
    drivers.clear();
    // The no-sound output keeps its own driver, as it would on a device.
    if (TestDriverInstalled() && outputType != OUTPUTTYPE_NOSOUND)
    {
        TestDriverList(drivers, sampleRate);
        return;
    }
    switch (outputType)
    {
    case OUTPUTTYPE_AUTODETECT:
    case OUTPUTTYPE_SDL:
    {
        if (!SDLAudioAvailable(this))
            return;
        const int n = SDL_GetNumAudioDevices(0);
        // SDL may return -1 for an unknown count; the loop then adds nothing.
        for (int i = 0; i < n; ++i)
        {
            DriverInfo d;
            const char* name = SDL_GetAudioDeviceName(i, 0);
            d.name = name ? name : "";
            d.guid = GuidOfName(d.name);
            SDL_AudioSpec spec{};
            // If SDL cannot tell the device's format, the rate and channels keep the defaults of
            // DriverInfo.
            if (SDL_GetAudioDeviceSpec(i, 0, &spec) == 0)
            {
                if (spec.freq > 0)
                    d.rate = spec.freq;
                if (spec.channels > 0)
                    d.channels = spec.channels;
            }
            drivers.push_back(d);
        }
        return;
    }
    case OUTPUTTYPE_WAVWRITER:
    case OUTPUTTYPE_WAVWRITER_NRT: drivers.push_back({"WAV file", GuidOfName("WAV file"), sampleRate, 2}); return;
    default: drivers.push_back({"No sound", GuidOfName("No sound"), sampleRate, 2}); return;
    }
}

// Replaces the current sink with a started one. After an error no sink is left.
Result SystemImpl::OpenSink(OutputType type, const char* path)
{
    // The old sink goes first, so its device, thread or WAV file is closed before the new one
    // opens.
    sink.reset();
    switch (type)
    {
    case OUTPUTTYPE_AUTODETECT:
    case OUTPUTTYPE_SDL:
        // Must precede Start, because SDLSink looks up the device name in the drivers list.
        EnumerateDrivers();
        if (!drivers.empty())
        {
            sink = std::make_unique<SDLSink>(this, driver);
            if (sink->Start() == OK)
            {
                activeOutput = OUTPUTTYPE_SDL;
                lastDeviceCount = int(drivers.size());
                return OK;
            }
            sink.reset();
        }
        // Only autodetect falls back to silence; a caller who asked for SDL by name gets the
        // error.
        if (type == OUTPUTTYPE_SDL)
            return ERR_OUTPUT_INIT;
        SDLAudioRelease(this);
        drivers.clear();
        sink = std::make_unique<ThreadSink>(this, nullptr, false);
        activeOutput = OUTPUTTYPE_NOSOUND;
        break;
    case OUTPUTTYPE_NOSOUND:
    case OUTPUTTYPE_WAVWRITER:
        sink = std::make_unique<ThreadSink>(this, path, type == OUTPUTTYPE_WAVWRITER);
        activeOutput = type;
        break;
    default:
        sink = std::make_unique<ManualSink>(this, path, type == OUTPUTTYPE_WAVWRITER_NRT);
        activeOutput = type;
        break;
    }
    // Starts the thread and manual sinks chosen above; a working SDL sink has already returned.
    Result r = sink->Start();
    if (r != OK)
        sink.reset();
    return r;
}
} // namespace AudioKit::detail
