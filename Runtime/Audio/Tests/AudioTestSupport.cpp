/*
 * Lets a test start an audio manager on a headless output, feed it constant tones and look at what
 * it logs or mixes. SetUp registers the classes, hooks the log and picks a file path. A test then
 * calls StartManager, PlayTone and Pump, and has to call StopManager before WavPeak reads the
 * file. The log list is static and shared by the tests of a process, so SetUp empties it. The
 * output, the handler and the log hook are process-wide too, and TearDown resets them.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Platform/AudioKit/AudioKitTestDriver.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"

namespace
{
void RecordLog(const char* message, const char*, int, bool)
{
    AudioTest::Logged().push_back(message);
}

AudioKit::Result ToneRead(AudioKit::DSPState* state, float*, float* out, unsigned length, int, int outChannels)
{
    void* data = nullptr;
    state->instance->getUserData(&data);
    const float level = *static_cast<float*>(data);
    // The output is interleaved, so length counts frames: 1024 frames on 2 channels are 2048
    // floats.
    std::fill(out, out + size_t(length) * size_t(outChannels), level);
    return AudioKit::OK;
}
}

std::vector<std::string>& AudioTest::Logged()
{
    static std::vector<std::string> logged;
    return logged;
}

bool AudioTest::LoggedContaining(const std::string& text) const
{
    return std::any_of(Logged().begin(), Logged().end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void AudioTest::SetUp()
{
    BehaviourTest::SetUp();
    RegisterObjectClass<AudioManager>();
    RegisterObjectClass<AudioListener>();
    RegisterAudioSourceClass();
    RegisterAudioClipClasses();
    // The scene fixture registers stand-ins under the listener's and the
    // source's IDs: make them ours.
    RegisteredClass* listener = LookupClassRecord(kClassAudioListener);
    // Factory and size change together, so that the recorded size is that of the class the factory
    // makes.
    listener->factory = &ProduceObjectOfClass<AudioListener>;
    listener->size = int32_t(sizeof(AudioListener));
    RegisteredClass* source = LookupClassRecord(kClassAudioSource);
    source->factory = &ProduceObjectOfClass<AudioSource>;
    source->size = int32_t(sizeof(AudioSource));
    InitializeAllClasses();
    PostRegisterAudioSourceClass();
    InitializeManagerContextClassIDs();
    Logged().clear();
    GetGlobalEventCallbacks().logMessage.Register(&RecordLog);
    m_WavPath = testing::TempDir() + "audio-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
}

void AudioTest::TearDown()
{
    StopManager();
    AudioKit::InstallTestDriver(nullptr);
    GetGlobalEventCallbacks().logMessage.Unregister(&RecordLog);
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
    AudioManager::SetConfigurationChangedHandler(nullptr);
    std::remove(m_WavPath.c_str());
    BehaviourTest::TearDown();
}

AudioManager* AudioTest::StartManager(AudioKit::OutputType output, void (*configure)(AudioManager&))
{
    AudioManager::SetHeadlessOutput(output, m_WavPath.c_str());
    m_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
    m_Manager->ResetToDefaults();
    if (configure != nullptr)
        configure(*m_Manager);
    // Runs after configure, so a test's own settings pass the same check as the defaults before
    // the sound system starts.
    m_Manager->CheckConsistency();
    SetManagerInContext(kAudioManagerSlot, m_Manager);
    m_Manager->InitializeAfterLoad(kAwakeFromLoad);
    return m_Manager;
}

// A second call finds no tones and no manager and does nothing, so a test may stop early to read
// the WAV file and TearDown may still call this.
void AudioTest::StopManager()
{
    for (AudioKit::DSP* tone : m_Tones)
    {
        void* data = nullptr;
        // The level's address has to be fetched while the unit exists, and the float freed after
        // the release, since ToneRead reads it for as long as the unit is mixed.
        tone->getUserData(&data);
        tone->release();
        delete static_cast<float*>(data);
    }
    m_Tones.clear();
    if (m_Manager == nullptr)
        return;
    SetManagerInContext(kAudioManagerSlot, nullptr);
    DeleteObject(m_Manager);
    m_Manager = nullptr;
}

AudioKit::Channel* AudioTest::PlayTone(AudioKit::ChannelGroup* group, float level)
{
    AudioKit::DSPDescription description{};
    std::snprintf(description.name, sizeof(description.name), "tone");
    description.read = &ToneRead;
    description.userdata = new float(level);
    AudioKit::DSP* tone = nullptr;
    EXPECT_EQ(m_Manager->GetFMODSystem()->createDSP(&description, &tone), AudioKit::OK);
    m_Tones.push_back(tone);
    AudioKit::Channel* channel = nullptr;
    // Starts paused, so that nothing is heard before the channel is in its group.
    EXPECT_EQ(m_Manager->GetFMODSystem()->playDSP(AudioKit::CHANNEL_FREE, tone, true, &channel), AudioKit::OK);
    EXPECT_EQ(channel->setChannelGroup(group), AudioKit::OK);
    EXPECT_EQ(channel->setPaused(false), AudioKit::OK);
    return channel;
}

void AudioTest::Pump(unsigned frames)
{
    ASSERT_EQ(m_Manager->GetFMODSystem()->pumpOutput(frames), AudioKit::OK);
}

std::vector<float> ReadWav(const std::string& path, int& rate, int& channels)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    channels = info.channels;
    return samples;
}

// Gives -1 for a missing or empty file, which a test can tell from silence, 0. Samples 0.2 and
// -0.5 give 0.5.
float AudioTest::WavPeak() const
{
    int rate = 0, channels = 0;
    const std::vector<float> samples = ReadWav(m_WavPath, rate, channels);
    if (samples.empty())
        return -1.0f;
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}
