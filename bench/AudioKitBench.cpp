// The audio kit's mix and its Vorbis streaming, each against a plain peer in
// the same run:
// - 32 voices of 48 kHz stereo mixed into the null sink in 1024-frame blocks,
//   against a loop summing the same buffers with the same gains (goal: at
//   most 1.5x);
// - a 60 s Ogg Vorbis file streamed through createSound and mixed to its end,
//   against vorbisfile's ov_read_float decoding it alone (goal: at most 1.1x).
// Run with medians of interleaved repetitions:
//   build/bench/AudioKitBench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;

namespace
{
// Times two workloads from both sides, with each pair sharing one input that is built on first use
// and kept for the whole process. TheVoices holds the PCM buffers and gains, VorbisFile the path
// of an encoded temporary file, and both are fetched ahead of the timed loops, so making them is
// not measured. The kit sides choose the output and block size, call init, create and play sounds,
// and then advance the mix themselves through pumpOutput. The plain sides do the same summing or
// decoding with no System at all.
constexpr int kVoices = 32;
constexpr unsigned kBlock = 1024;
constexpr int kVoiceFrames = 2 * AudioKitTest::kRate; // 2 s each, looped

struct Voices
{
    std::vector<std::vector<float>> buffers; // stereo, interleaved
    std::vector<float> gains;
    // Gives voice v a tone of its own at 110 * (v + 1), so 110 up to 3520, and a gain from 0.50 to
    // 0.81. Both mix benchmarks index buffers and gains by the same v, so the two vectors must
    // stay parallel.
    Voices()
    {
        for (int v = 0; v < kVoices; ++v)
        {
            buffers.push_back(AudioKitTest::Sine(110.0 * (v + 1), AudioKitTest::kRate, kVoiceFrames, 2, 0.03f));
            gains.push_back(0.5f + 0.01f * float(v));
        }
    }
};

const Voices& TheVoices()
{
    static const Voices voices;
    return voices;
}

// All set-up, including starting the 32 looped voices, happens before the loop, so an iteration is
// one 1024-frame pump and nothing else.
void BM_Mix32Voices_Kit(benchmark::State& state)
{
    const Voices& voices = TheVoices();
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(OUTPUTTYPE_NOSOUND_NRT);
    system->setDSPBufferSize(kBlock, 4);
    system->init(64, 0, nullptr);
    std::vector<Sound*> sounds;
    for (int v = 0; v < kVoices; ++v)
    {
        CreateSoundExInfo ex{};
        ex.cbsize = sizeof(ex);
        // The length is in bytes, not frames: 2 s of stereo floats at 48 kHz is 96000 * 2 * 4 =
        // 768000.
        ex.length = unsigned(voices.buffers[size_t(v)].size() * sizeof(float));
        ex.numchannels = 2;
        ex.defaultfrequency = AudioKitTest::kRate;
        ex.format = SOUND_FORMAT_PCMFLOAT;
        Sound* sound = nullptr;
        // With MODE_OPENMEMORY the name argument carries the address of the samples, hence the
        // cast; MODE_OPENRAW goes with the format fields filled in above, as the buffer has no
        // header.
        if (system->createSound(reinterpret_cast<const char*>(voices.buffers[size_t(v)].data()),
                                MODE_OPENMEMORY | MODE_OPENRAW | MODE_LOOP_NORMAL, &ex, &sound) != OK)
        {
            state.SkipWithError("createSound failed");
            return;
        }
        Channel* channel = nullptr;
        system->playSound(CHANNEL_FREE, sound, false, &channel);
        channel->setVolume(voices.gains[size_t(v)]);
        sounds.push_back(sound);
    }
    for (auto _ : state)
        system->pumpOutput(kBlock);
    // Items are output frames, not frames times voices; the plain loop counts the same way, so the
    // two rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    system->release();
}
BENCHMARK(BM_Mix32Voices_Kit)->Unit(benchmark::kMicrosecond);

void BM_Mix32Voices_PlainLoop(benchmark::State& state)
{
    const Voices& voices = TheVoices();
    std::vector<float> out(kBlock * 2);
    size_t position = 0;
    for (auto _ : state)
    {
        // Voices are added with +=, so the block has to start from silence.
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            const float* src = voices.buffers[size_t(v)].data();
            const float g = voices.gains[size_t(v)];
            // Each voice starts from the shared position, which moves on only after all of them
            // are summed. With 96000-frame buffers the 94th block starts at 95232: its first run
            // is 768 frames, p wraps to 0, and a second run of 256 completes the block.
            size_t p = position;
            for (size_t j = 0; j < kBlock;)
            {
                // Contiguous runs up to the loop seam: no test per frame.
                const size_t run = std::min<size_t>(kBlock - j, size_t(kVoiceFrames) - p);
                const float* s = src + 2 * p;
                float* o = out.data() + 2 * j;
                for (size_t k = 0; k < 2 * run; ++k)
                    o[k] += s[k] * g;
                j += run;
                p = (p + run) % size_t(kVoiceFrames);
            }
        }
        position = (position + kBlock) % size_t(kVoiceFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Mix32Voices_PlainLoop)->Unit(benchmark::kMicrosecond);

const std::string& VorbisFile()
{
    static const std::string path = [] {
        const std::string p = AudioKitTest::TempPath("bench60s.ogg");
        std::vector<float> music(size_t(60 * AudioKitTest::kRate) * 2);
        for (size_t i = 0; i < music.size() / 2; ++i)
        {
            const double t = double(i) / AudioKitTest::kRate;
            music[2 * i] = float(0.3 * std::sin(2 * AudioKitTest::kPi * 220 * t) + 0.1 * std::sin(2 * AudioKitTest::kPi * 1375 * t));
            music[2 * i + 1] = float(0.3 * std::sin(2 * AudioKitTest::kPi * 330 * t) + 0.1 * std::sin(2 * AudioKitTest::kPi * 2750 * t));
        }
        AudioKitTest::WriteBytes(p, AudioKitTest::EncodeOgg(music, 2, AudioKitTest::kRate));
        // The handler captures nothing, as atexit takes a plain function pointer, so it builds the
        // path again from the same file name.
        std::atexit([] { std::remove(AudioKitTest::TempPath("bench60s.ogg").c_str()); });
        return p;
    }();
    return path;
}

// One System serves all iterations, while the stream is opened, played to its end and released in
// each, so opening the file is part of the time, as it is in the peer.
void BM_Vorbis60s_KitStream(benchmark::State& state)
{
    const std::string& path = VorbisFile();
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(OUTPUTTYPE_NOSOUND_NRT);
    system->setDSPBufferSize(kBlock, 4);
    system->init(8, 0, nullptr);
    for (auto _ : state)
    {
        Sound* sound = nullptr;
        if (system->createSound(path.c_str(), MODE_CREATESTREAM, nullptr, &sound) != OK)
        {
            state.SkipWithError("createSound failed");
            // Leaving by break rather than return still reaches the system release below.
            break;
        }
        Channel* channel = nullptr;
        system->playSound(CHANNEL_FREE, sound, false, &channel);
        bool playing = true;
        while (playing)
        {
            // Pumps 65536 frames at a time, so 2880000 frames take about 44 pumps and the end is
            // noticed only at a pump boundary.
            system->pumpOutput(kBlock * 64);
            channel->isPlaying(&playing);
        }
        sound->release();
        system->update();
    }
    system->release();
}
BENCHMARK(BM_Vorbis60s_KitStream)->Unit(benchmark::kMillisecond);

void BM_Vorbis60s_OvReadFloat(benchmark::State& state)
{
    const std::string& path = VorbisFile();
    for (auto _ : state)
    {
        OggVorbis_File vf;
        if (ov_fopen(path.c_str(), &vf) != 0)
        {
            state.SkipWithError("ov_fopen failed");
            break;
        }
        float** pcm = nullptr;
        int section = 0;
        long total = 0, n;
        // ov_read_float returns frames per channel, 0 at the end and a negative value on error, so
        // either of the last two stops the loop. The pcm buffers belong to vorbisfile and are not
        // freed here.
        while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0)
            total += n;
        benchmark::DoNotOptimize(total);
        ov_clear(&vf);
    }
}
BENCHMARK(BM_Vorbis60s_OvReadFloat)->Unit(benchmark::kMillisecond);
} // namespace
