// Sound channels against the kit, in the same run: 1,000 channels made,
// given eight parameters and started through SoundHandle::CreateChannel
// (buffered parameters, callbacks, weak handles, manager lists) against the
// kit's playSound with the same setters called directly (goal: at most 1.5x).
// Stopping the channels is outside the timed part on both sides.
// Run with medians of interleaved repetitions:
//   build/bench/SoundChannelBench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchToneWav.h"

#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundManager.h"

namespace
{
// Times starting 1,000 channels through the engine's SoundHandle against calling the kit's
// playSound directly. Each row builds its own Kit with a system, a manager and one sound held in
// memory, then starts the channels with equal settings. Started channels are kept in a vector so
// that they can be stopped while timing is paused, which returns each iteration to the same
// starting point.
constexpr int kChannels = 1000;

// Owns the audio system, the manager and the sound for one benchmark run. The members depend on
// each other, so the destructor takes them down in reverse order of creation.
struct Kit
{
    AudioKit::System* system = nullptr;
    SoundManager* manager = nullptr;
    SoundHandle handle;
    std::vector<uint8_t> wav = bench_audio::ToneWav();

    Kit()
    {
        AudioKit::System_Create(&system);
        system->setOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
        // Room for 4,000 channels, four times what one iteration starts.
        system->init(4 * kChannels, 0, nullptr);
        manager = new SoundManager(system);
        AudioKit::CreateSoundExInfo exinfo{};
        exinfo.cbsize = int(sizeof(exinfo));
        // The sound comes from memory, not a file, so its byte length has to be given here.
        exinfo.length = unsigned(wav.size());
        manager->CreateSoundInternal(reinterpret_cast<const char*>(wav.data()),
                                     AudioKit::MODE_OPENMEMORY | AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D |
                                         AudioKit::MODE_CREATESAMPLE,
                                     &exinfo, handle, 0, nullptr);
    }
    // The handle goes first, then the manager, and the system last because both were made from it.
    // The wav bytes are freed after this body, once the sound no longer needs them.
    ~Kit()
    {
        handle.Release();
        delete manager;
        system->release();
    }
};

const AudioKit::Vector kPosition{1.0f, 2.0f, 3.0f};
const AudioKit::Vector kVelocity{0.0f, 0.0f, 1.0f};

void BM_SoundHandleCreateChannel(benchmark::State& state)
{
    Kit kit;
    std::vector<SoundChannel> channels(kChannels);
    for (auto _ : state)
    {
        for (int i = 0; i < kChannels; ++i)
        {
            // Created paused, so that all parameters are in place before the channel is let go at
            // the end of the loop body.
            SoundChannel channel = kit.handle.CreateChannel(true);
            SoundChannelInstance* instance = channel.Get();
            // Writing the field alone changes only the stored value; UpdateVolume then applies it.
            // Pitch and pause below follow the same two steps.
            instance->m_Volume = 0.5f;
            instance->UpdateVolume();
            instance->m_Pitch = 1.25f;
            instance->UpdatePitch();
            instance->setPan(-0.25f);
            instance->set3DAttributes(&kPosition, &kVelocity);
            instance->set3DMinMaxDistance(1.0f, 50.0f);
            instance->set3DPanLevel(0.5f);
            instance->setPriority(64);
            instance->setMute(false);
            instance->m_Paused = false;
            instance->UpdatePauseState();
            // Keeps the handle so the channel can be stopped outside the timed part.
            channels[size_t(i)] = channel;
        }
        state.PauseTiming();
        for (SoundChannel& channel : channels)
            if (channel.IsValid())
                channel->Stop();
        kit.system->update();
        // Runs after the system's update, so the manager works on the state that follows the
        // stops.
        kit.manager->Update();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}

void BM_KitPlaySoundDirect(benchmark::State& state)
{
    Kit kit;
    // Takes the sound out of the same kind of Kit, so both rows play identical data in identical
    // modes.
    AudioKit::Sound* sound = kit.handle.GetInstance()->GetSound();
    std::vector<AudioKit::Channel*> channels(kChannels);
    for (auto _ : state)
    {
        for (int i = 0; i < kChannels; ++i)
        {
            AudioKit::Channel* channel = nullptr;
            kit.system->playSound(AudioKit::CHANNEL_FREE, sound, true, &channel);
            float frequency = 0.0f;
            // The kit sets a frequency and not a pitch ratio, so the base rate is read first: at
            // 44,100 Hz, 1.25 gives 55,125 Hz. This query is part of the timed cost.
            channel->getFrequency(&frequency);
            channel->setVolume(0.5f);
            channel->setFrequency(1.25f * frequency);
            channel->setPan(-0.25f);
            channel->set3DAttributes(&kPosition, &kVelocity);
            channel->set3DMinMaxDistance(1.0f, 50.0f);
            channel->set3DPanLevel(0.5f);
            channel->setPriority(64);
            channel->setMute(false);
            channel->setPaused(false);
            channels[size_t(i)] = channel;
        }
        state.PauseTiming();
        for (AudioKit::Channel* channel : channels)
            channel->stop();
        // The manager is not updated here, as these channels were started without it.
        kit.system->update();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
}

BENCHMARK(BM_SoundHandleCreateChannel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitPlaySoundDirect)->Unit(benchmark::kMicrosecond);
