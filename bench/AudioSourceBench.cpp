// The audio sources' per-frame 3D update against a plain loop, in one run:
// 256 playing sources (custom roll-off, and two-key spatial blend, spread and
// reverb-zone curves) with a listener that moves every frame. The engine
// side runs the listener's and each source's frame update and the kit's
// roll-off callback for its channel; the peer evaluates the same four curves
// at the same distances and calls the same kit setters on the same kit
// channels directly (goal: at most 1.5x). A third row is the floor of the
// engine's layering: the plain loop calling the channel instances' setters
// (main-thread check, parameter buffer), which every source must go through.
// A fourth row adds to that floor the rest of what each source's update must
// do: the channel's playing check, the rigid-body look-up on its game object,
// the velocity from the time step, and the kit callback's user-data read.
// Run with medians of interleaved repetitions:
//   build/bench/AudioSourceBench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Settings/TimeManager.h"
#include "bench/BenchToneWav.h"

namespace
{
constexpr int kSources = 256;

void TwoKeys(AnimationCurve& curve, float first, float last)
{
    curve.m_Curve.clear();
    curve.AddKey(Keyframe(0.0f, first));
    curve.AddKey(Keyframe(1.0f, last));
}

struct Scene
{
    AudioManager* manager = nullptr;
    Transform* listener = nullptr;
    AudioListener* ears = nullptr;
    std::vector<AudioSource*> sources;
    std::vector<Transform*> transforms;
    std::vector<AudioKit::Channel*> channels;

    Scene()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        RegisterAudioClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        InitializeManagerContextClassIDs();
        if (!IsFileSystemCreated())
            CreateFileSystem();
        // The clip's resource file, by a path inside the current folder.
        // Removed when the run ends.
        struct ScratchFolder
        {
            std::filesystem::path path;
            ~ScratchFolder()
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        };
        static ScratchFolder scratch{std::filesystem::temp_directory_path() /
                                     ("AudioSourceBench-" + std::to_string(getpid()))};
        std::filesystem::create_directories(scratch.path);
        const std::string folder = scratch.path.string();
        GetFileSystem().SetCurrentDirectory(folder.c_str());
        const std::vector<uint8_t> wav = bench_audio::ToneWav();
        FILE* file = std::fopen((folder + "/tone.resource").c_str(), "wb");
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fclose(file);

        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
        manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->ResetToDefaults();
        manager->m_VirtualVoiceCount = 4 * kSources;
        manager->m_RealVoiceCount = 255;
        SetManagerInContext(kAudioManagerSlot, manager);
        manager->InitializeAfterLoad(kAwakeFromLoad);

        AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        clip->m_Frequency = 44100;
        clip->m_Channels = 1;
        clip->m_BitsPerSample = 16;
        clip->m_Length = 0.1f;
        clip->m_PreloadAudioData = true;
        clip->m_Resource.m_Source = "tone.resource";
        clip->m_Resource.m_Offset = 0;
        clip->m_Resource.m_Size = wav.size();

        GameObject* ears = CreateGameObject("Ears", "Transform", nullptr);
        this->ears = static_cast<AudioListener*>(AddComponentWithRules(*ears, kClassAudioListener, nullptr));
        listener = ears->GetTransformComponent();
        for (int i = 0; i < kSources; ++i)
        {
            GameObject* gameObject = CreateGameObject("Source", "Transform", nullptr);
            const float angle = float(i) * 0.37f;
            gameObject->GetTransformComponent()->SetPosition(Vector3f(std::cos(angle) * (2.0f + float(i % 40)), 0.5f,
                                                                      std::sin(angle) * (2.0f + float(i % 40))));
            AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*gameObject, kClassAudioSource, nullptr));
            source->SetPlayOnAwake(false);
            source->SetAudioClip(clip);
            source->SetLoop(true);
            source->SetMaxDistance(50.0f);
            source->SetRolloffMode(kRolloffCustom);
            TwoKeys(source->GetCustomRolloffCurve(), 1.0f, 0.0f);
            TwoKeys(source->GetSpatialBlendCurve(), 1.0f, 0.25f);
            TwoKeys(source->GetSpreadCurve(), 0.0f, 0.5f);
            TwoKeys(source->GetReverbZoneMixCurve(), 1.0f, 0.0f);
            source->Play();
            sources.push_back(source);
            transforms.push_back(gameObject->GetTransformComponent());
        }
        manager->Update();
        // The sound loads, then every channel gets its kit channel.
        for (int pass = 0; pass < 2000; ++pass)
        {
            manager->GetFMODSystem()->update();
            if (SoundManager* sounds = manager->GetSoundManager())
                sounds->Update();
            if (std::all_of(sources.begin(), sources.end(), [](AudioSource* s) {
                    return s->GetChannel().IsValid() && s->GetChannel()->GetFMODChannel() != nullptr;
                }))
                break;
            usleep(1000);
        }
        for (AudioSource* source : sources)
            channels.push_back(source->GetChannel().IsValid() ? source->GetChannel()->GetFMODChannel() : nullptr);
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

bool Ready(benchmark::State& state, const Scene& scene)
{
    if (std::count(scene.channels.begin(), scene.channels.end(), nullptr) == 0)
        return true;
    state.SkipWithError("not every source got a kit channel");
    return false;
}

void MoveListener(Scene& scene, int frame)
{
    scene.listener->SetPosition(Vector3f(0.01f * float(frame & 255), 0.0f, 0.0f));
}

void BM_SourceFrameUpdate(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!Ready(state, scene))
        return;
    int frame = 0;
    float sum = 0.0f;
    for (auto _ : state)
    {
        MoveListener(scene, ++frame);
        scene.ears->Update();
        for (size_t i = 0; i < scene.sources.size(); ++i)
        {
            scene.sources[i]->Update();
            sum += RolloffCallback(scene.channels[i], 0.0f);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSources);
}

// The same work written out: the curves at the listener distance (the three
// level curves through their caches, as the source evaluates them; the
// roll-off without, as the kit's thread does), the same setters. Channel is the kit's channel
// (the peer) or the engine's channel instance (the floors); withChecks adds
// the checks and reads every source's update requires besides the setters.
template<class Channel, bool withChecks = false>
void PlainLoop(benchmark::State& state, Channel* (*channelOf)(Scene&, size_t))
{
    Scene& scene = TheScene();
    if (!Ready(state, scene))
        return;
    struct Curves
    {
        AnimationCurve rolloff, blend, spread, reverb;
        float maxDistance;
        Vector3f last;
    };
    std::vector<Curves> curves;
    for (AudioSource* source : scene.sources)
        curves.push_back({source->GetCustomRolloffCurve(), source->GetSpatialBlendCurve(), source->GetSpreadCurve(),
                          source->GetReverbZoneMixCurve(), source->GetMaxDistance(), Vector3f(0, 0, 0)});
    int frame = 0;
    float sum = 0.0f;
    for (auto _ : state)
    {
        MoveListener(scene, ++frame);
        const Vector3f ears = scene.listener->GetPosition();
        float inverseDelta = 0.0f;
        if constexpr (withChecks)
            if (const TimeManager* time = GetTimeManagerPtr())
                inverseDelta = time->GetInvDeltaTime();
        for (size_t i = 0; i < scene.sources.size(); ++i)
        {
            Curves& c = curves[i];
            Channel* channel = channelOf(scene, i);
            if constexpr (withChecks)
            {
                bool playing = false;
                if (channel->isPlaying(&playing) == AudioKit::ERR_INVALID_HANDLE)
                    continue;
                benchmark::DoNotOptimize(scene.sources[i]->GetGameObject().FindComponentExactClassID(kClassRigidbody));
            }
            const Vector3f p = scene.transforms[i]->GetPosition();
            const Vector3f v = (p - c.last) * inverseDelta;
            const AudioKit::Vector kp{p.x, p.y, p.z}, kv{v.x, v.y, v.z};
            channel->set3DAttributes(&kp, &kv);
            const float t = Magnitude(p - ears) / c.maxDistance;
            channel->set3DPanLevel(std::clamp(c.blend.Evaluate(t), 0.0f, 1.0f));
            channel->set3DSpread(std::clamp(c.spread.Evaluate(t), 0.0f, 1.0f) * 360.0f);
            channel->setPan(0.0f);
            AudioKit::ReverbChannelProperties props{};
            channel->getReverbProperties(&props);
            const float r = std::clamp(c.reverb.Evaluate(t), 0.0f, 1.1f);
            props.Room = r > 1.0f ? int((r - 1.0f) * 10000.0f) : (r > 0.0f ? int(std::log10(r) * 2000.0f) : -10000);
            channel->setReverbProperties(&props);
            c.last = p;
            if constexpr (std::is_same_v<Channel, AudioKit::Channel>)
                channel->setVolume(1.0f);
            else
            {
                channel->m_Volume = 1.0f;
                channel->UpdateVolume();
            }
            if constexpr (withChecks)
            {
                void* userData = nullptr;
                scene.channels[i]->getUserData(&userData);
                benchmark::DoNotOptimize(userData);
            }
            sum += std::clamp(c.rolloff.EvaluateWithoutCache(t), 0.0f, 1.0f);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSources);
}

void BM_PlainCurveLoop(benchmark::State& state)
{
    PlainLoop<AudioKit::Channel>(state, [](Scene& scene, size_t i) { return scene.channels[i]; });
}

void BM_PlainCurveLoopThroughChannelInstances(benchmark::State& state)
{
    PlainLoop<SoundChannelInstance>(state, [](Scene& scene, size_t i) { return scene.sources[i]->GetChannel().Get(); });
}

void BM_PlainCurveLoopWithRequiredChecks(benchmark::State& state)
{
    PlainLoop<SoundChannelInstance, true>(state, [](Scene& scene, size_t i) { return scene.sources[i]->GetChannel().Get(); });
}
} // namespace

BENCHMARK(BM_SourceFrameUpdate);
BENCHMARK(BM_PlainCurveLoop);
BENCHMARK(BM_PlainCurveLoopThroughChannelInstances);
BENCHMARK(BM_PlainCurveLoopWithRequiredChecks);
