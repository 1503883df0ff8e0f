/*
 * Makes test signals, runs them through an audio system and measures what comes out. Sine yields
 * interleaved floats, which WriteWav and EncodeOgg encode and Rig::Raw hands over straight from
 * memory. In a Rig, Play starts sounds and Pump mixes them into the sink; Finish closes the system
 * and reads the sink back, so all pumping has to come before it. Peak and Frequency then measure
 * the stereo frames Finish returned. Temporary names carry the process id, which keeps parallel
 * test processes apart, but within one process a name serves one use at a time.
 */
#pragma once
// Fixtures of the audio kit tests: WAV and Ogg Vorbis files written with
// libsndfile and the Vorbis encoder, raw float sounds in memory, and a rig
// whose system mixes into a WAV file sink that the test reads back.
#include <sndfile.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/AudioKit/AudioKit.h"

namespace AudioKitTest
{
// Rate of the test signals and raw sounds. Frequency also converts with it, so its results hold
// only for output at this rate.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// In process 1234 without TMPDIR, "files.wav" becomes /tmp/audiokit_1234_files.wav.
inline std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/audiokit_" + std::to_string(getpid()) + "_" + name;
}

// Writes the same wave to each channel, starting at phase zero. At 1000 Hz and rate 48000 a cycle
// takes 48 frames and frame 12 falls on the crest, so the sampled peak equals the amplitude.
inline std::vector<float> Sine(double hz, int rate, int frames, int channels, float amplitude = 1.0f)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] = amplitude * float(std::sin(2.0 * kPi * hz * i / rate));
    return out;
}

inline bool WriteWav(const std::string& path, const std::vector<float>& frames, int channels, int rate,
                     int subformat = SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // The subformat sets how samples are stored; libsndfile converts the floats, for example to 16
    // bits.
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Counts frames, not samples: 9600 floats in 2 channels are 4800 frames.
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / size_t(channels)));
    sf_close(f);
    return true;
}

// Returns an empty vector and leaves channels as it was if the file cannot be opened; Finish
// starts from 0 so that this shows up.
inline std::vector<float> ReadWav(const std::string& path, int* channels)
{
    // libsndfile wants the format zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> out(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    *channels = info.channels;
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    // An int, so that a 0xFF byte can be told from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Encodes in memory in the order libvorbis needs: headers, audio in chunks, end mark, then the
// last pages.
inline std::vector<uint8_t> EncodeOgg(const std::vector<float>& interleaved, int channels, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.8f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codebooks;
    // A decoder needs these three packets first and in this order: identification, comments,
    // codebooks.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page og;
    // A page points into memory owned by the stream, so its bytes are copied before the next
    // libogg call.
    auto append = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    // Flushing forces the headers out, so the first audio packet begins a new page, as Vorbis in
    // Ogg requires.
    while (ogg_stream_flush(&os, &og))
        append(og);
    const size_t frames = interleaved.size() / size_t(channels);
    // Takes out every block the encoder can finish with the samples it has so far. Pages come out
    // only when full; the rest waits in the stream.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                    append(og);
            }
        }
    };
    for (size_t at = 0; at < frames; at += 1024)
    {
        // The last chunk may be shorter: 48000 frames make 46 chunks of 1024 and one of 896.
        const int n = int(std::min<size_t>(1024, frames - at));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = interleaved[(at + size_t(i)) * size_t(channels) + size_t(c)];
        vorbis_analysis_wrote(&vd, n);
        drain();
    }
    // Zero samples mark the end, which lets the encoder finish its remaining blocks; hence one
    // more drain.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    // Pushes out the last page, even if it is only partly filled.
    while (ogg_stream_flush(&os, &og))
        append(og);
    ogg_stream_clear(&os);
    // The block and the encoder state refer to vi, so vi is cleared last.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// A system mixing into a WAV file sink, pumped by hand.
struct Rig
{
    AudioKit::System* system = nullptr;
    std::string path;
    unsigned block = 1024;

    // Output type and buffer size are set before init, which receives the sink's path. Checks are
    // EXPECT because a constructor cannot use ASSERT.
    explicit Rig(const std::string& name, int maxChannels = 32, unsigned bufferLength = 1024)
        : path(TempPath(name + ".wav")), block(bufferLength)
    {
        EXPECT_EQ(AudioKit::OK, AudioKit::System_Create(&system));
        EXPECT_EQ(AudioKit::OK, system->setOutput(AudioKit::OUTPUTTYPE_WAVWRITER_NRT));
        EXPECT_EQ(AudioKit::OK, system->setDSPBufferSize(bufferLength, 4));
        EXPECT_EQ(AudioKit::OK, system->init(maxChannels, 0, const_cast<char*>(path.c_str())));
    }
    // Releases the system before removing the file it may still be writing.
    ~Rig()
    {
        if (system)
            system->release();
        std::remove(path.c_str());
    }
    // A failed ASSERT here leaves only Pump; the calling test goes on.
    void Pump(unsigned frames) { ASSERT_EQ(AudioKit::OK, system->pumpOutput(frames)); }
    // Closes the sink and answers the stereo frames it wrote.
    std::vector<float> Finish()
    {
        // Closing comes first so that the sink's WAV is complete when it is read. The system
        // object itself stays for the destructor.
        system->close();
        int channels = 0;
        std::vector<float> out = ReadWav(path, &channels);
        EXPECT_EQ(2, channels);
        return out;
    }
    AudioKit::Sound* Constant(float value, int frames, AudioKit::Mode mode = AudioKit::MODE_DEFAULT)
    {
        std::vector<float> data(size_t(frames), value);
        return Raw(data, 1, mode);
    }
    // Plays floats without a file. With these modes the name argument carries the data pointer,
    // and length counts bytes across all channels.
    AudioKit::Sound* Raw(const std::vector<float>& data, int channels, AudioKit::Mode mode = AudioKit::MODE_DEFAULT)
    {
        AudioKit::CreateSoundExInfo ex{};
        ex.cbsize = sizeof(ex);
        ex.length = unsigned(data.size() * sizeof(float));
        ex.numchannels = channels;
        ex.defaultfrequency = kRate;
        ex.format = AudioKit::SOUND_FORMAT_PCMFLOAT;
        AudioKit::Sound* sound = nullptr;
        EXPECT_EQ(AudioKit::OK, system->createSound(reinterpret_cast<const char*>(data.data()),
                                                    mode | AudioKit::MODE_OPENMEMORY | AudioKit::MODE_OPENRAW, &ex,
                                                    &sound));
        return sound;
    }
    // Starts paused and lets go only once the group is set, so no frame is mixed outside it.
    AudioKit::Channel* Play(AudioKit::Sound* sound, AudioKit::ChannelGroup* group = nullptr)
    {
        AudioKit::Channel* channel = nullptr;
        EXPECT_EQ(AudioKit::OK, system->playSound(AudioKit::CHANNEL_FREE, sound, true, &channel));
        if (group)
        {
            EXPECT_EQ(AudioKit::OK, channel->setChannelGroup(group));
        }
        EXPECT_EQ(AudioKit::OK, channel->setPaused(false));
        return channel;
    }
    uint64_t Clock()
    {
        unsigned hi = 0, lo = 0;
        system->getDSPClock(&hi, &lo);
        // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low
        // 5 give 4294967301.
        return uint64_t(hi) << 32 | lo;
    }
};

// The range is in frames of stereo output and is cut to the data; an empty range gives 0.
inline float Peak(const std::vector<float>& frames, int channel, size_t from = 0, size_t to = ~size_t(0))
{
    float peak = 0;
    for (size_t i = from; i < std::min(to, frames.size() / 2); ++i)
        peak = std::max(peak, std::fabs(frames[i * 2 + size_t(channel)]));
    return peak;
}

// Frequency from rising zero crossings of one channel.
inline double Frequency(const std::vector<float>& frames, int channel, size_t from, size_t to)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    // Starts one past from, as each frame is compared with the one before. Unlike in Peak the end
    // is not cut, so it must lie within the data.
    for (size_t i = from + 1; i < to; ++i)
        if (frames[(i - 1) * 2 + size_t(channel)] < 0 && frames[i * 2 + size_t(channel)] >= 0)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // N crossings enclose N - 1 periods: 11 crossings spread over 480 frames give 10 * 48000 / 480
    // = 1000 Hz. Fewer than two give 0.
    return crossings > 1 ? double(crossings - 1) * kRate / double(last - first) : 0.0;
}
} // namespace AudioKitTest
