// Script clips and the script buffers with the script runtime running: a
// process of its own, since the runtime starts once.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/Tests/ScriptTestRuntime.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{

// Brings the engine and the script runtime up before the first test and stops the runtime after
// the last, so the tests share one runtime and whatever state its scripts keep.
class AudioScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Both registration calls come before InitializeAllClasses, and the runtime starts last,
        // when the native classes its scripts bind to are ready.
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        RegisterAudioClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        ASSERT_TRUE(m_Runtime.Start("AudioScriptTests", VELMO_ENGINE_ASSEMBLY_DIR, AUDIO_SCRIPT_PROBE_ASSEMBLY, &RegisterAudioScriptBindings));
    }
    void TearDown() override { m_Runtime.Stop(); }

private:
    ScriptTestRuntime m_Runtime;
};
// Initialised before main, in time for the test run. The framework owns the environment and
// deletes it, so nothing here may.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new AudioScriptEnvironment);

// Gives each test a manager of its own on the output without real-time mixing, so that the tests
// decide when a callback runs.
class AudioScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
        m_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->ResetToDefaults();
        // The slot is filled before loading, so that code which looks the manager up while it
        // loads finds this one.
        SetManagerInContext(kAudioManagerSlot, m_Manager);
        m_Manager->InitializeAfterLoad(kAwakeFromLoad);
        ASSERT_NE(GetSoundManager(), nullptr);
    }
    void TearDown() override
    {
        // Clips go first, while the manager and the sound system their sounds were made in still
        // exist.
        for (Object* clip : m_Clips)
            DestroySingleObject(clip);
        // Emptied before the deletion, so that the slot does not point at a deleted manager.
        SetManagerInContext(kAudioManagerSlot, nullptr);
        DeleteObject(m_Manager);
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
    }

    // Calls the probe's Readers method of the given name and wraps the object it returns in a GC
    // handle, which keeps the object alive while native code alone refers to it.
    ScriptingGCHandle Reader(const char* method)
    {
        ScriptingInvocation invocation("AudioScriptProbe.dll", "VelmoAudioProbe", "Readers", method);
        ScriptingObject* reader = invocation.Invoke();
        EXPECT_NE(reader, nullptr);
        return scripting::NewGCHandle(reader);
    }

    AudioClip* MakeScriptClip(ScriptingGCHandle reader)
    {
        AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        // Listed before the sound is made, so that TearDown destroys the clip even when the
        // expectation below fails.
        m_Clips.push_back(clip);
        // 44100 samples of one channel at 44100 Hz make a clip of one second.
        EXPECT_TRUE(clip->CreateUserSound("scripted", 44100, 1, 44100, true, reader, 0));
        return clip;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<Object*> m_Clips;
};
}

TEST_F(AudioScriptTest, ScriptClip_ReaderFillsTheKitsBufferAndAThrowingReaderGivesSilence)
{
    // Filling must leave 0.25 in the whole buffer and log nothing; Throwing must leave zeros and
    // log something.
    const struct
    {
        const char* reader;
        float expected;
        bool logged;
    } kReaders[] = {{"Filling", 0.25f, false}, {"Throwing", 0.0f, true}};
    for (const auto& row : kReaders)
    {
        SCOPED_TRACE(row.reader);
        AudioClip* clip = MakeScriptClip(Reader(row.reader));
        ASSERT_TRUE(clip->m_Sound.IsValid());
        EXPECT_EQ(clip->GetFrequency(), 44100u);
        // A buffer holding an earlier block: none of it may be played again.
        std::vector<float> buffer(256, 1.0f);
        // Made after the clip, so that messages from creating it do not count as the callback's.
        LogCapture log;
        // The callback is called directly, as the kit would call it, and takes its length in
        // bytes: 256 floats are 1024 bytes.
        EXPECT_EQ(AudioClip::ScriptPCMReadCallback(clip->m_Sound->GetSound(), buffer.data(),
                                                   unsigned(buffer.size() * sizeof(float))),
                  AudioKit::OK);
        for (float value : buffer)
            ASSERT_EQ(value, row.expected);
        EXPECT_EQ(!log.GetEntries().empty(), row.logged);
    }
}

TEST_F(AudioScriptTest, ScriptBuffers_RepeatedDomainEventsKeepTwoLiveArrays)
{
    // Counted once the manager has loaded, so the two handles checked below must come from the
    // buffer calls that follow.
    const int before = scripting::GetLiveGCHandleCount();
    AudioScriptBuffers& buffers = m_Manager->GetScriptBuffers();
    EXPECT_EQ(buffers.GetReaderLength(), 4096);
    EXPECT_GT(buffers.GetFilterLength(), 0);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    // The event may replace the arrays but must free the old handles: a leak of two per round
    // would end at before + 8.
    for (int i = 0; i < 3; ++i)
        GetGlobalEventCallbacks().scriptDomainEvent.Invoke();
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    // The reader array is shared, so the lock is held for as long as it is looked at.
    std::lock_guard<std::mutex> lock(buffers.GetReaderLock());
    // Asking for the full reader length returns the kept array itself. Another length, such as
    // 100, gets a different array of exactly that size, since a script takes the block's length
    // from its array.
    ScriptingObject* kept = buffers.GetReaderArray(4096);
    EXPECT_EQ(scripting::GetGCHandleTarget(buffers.GetReaderHandle()), kept);
    EXPECT_NE(buffers.GetReaderArray(100), kept);
    EXPECT_EQ(scripting::GetManagedArrayLength(buffers.GetReaderArray(100)), 100u);
}

namespace
{
// Script filter units until the script side makes them: one kit unit per
// behaviour, whose user data is the record of who plays it.
class TestFilterModule : public ScriptAudioModule
{
public:
    // The kit unit's user data points at the unit member, so a record must not move: records are
    // made on the heap and the vector holds pointers to them.
    struct Filter
    {
        AudioFilterUnit unit;
        AudioKit::DSP* dsp = nullptr;
    };
    // Frees the records alone. The kit units are released earlier, through ReleaseScriptFilter.
    ~TestFilterModule() override
    {
        for (Filter* filter : m_Filters)
            delete filter;
    }
    void* CreateScriptFilter(ScriptBehaviour&) override
    {
        Filter* filter = new Filter();
        AudioKit::DSPDescription description{};
        description.userdata = &filter->unit;
        // If this fails, dsp stays null, which ReleaseScriptFilter allows for.
        GetAudioManager().GetFMODSystem()->createDSP(&description, &filter->dsp);
        m_Filters.push_back(filter);
        return filter;
    }
    // Keeps the record, so that a test can still read it after the release, and clears dsp, so
    // that a second release does nothing.
    void ReleaseScriptFilter(void* filter) override
    {
        Filter* f = static_cast<Filter*>(filter);
        if (f->dsp != nullptr)
            f->dsp->release();
        f->dsp = nullptr;
    }
    void* GetFilterDSP(void* filter) override { return static_cast<Filter*>(filter)->dsp; }
    void* GetFilterDSPSide(void* filter) override { return static_cast<Filter*>(filter)->dsp; }
    // Takes the kit unit that GetFilterDSP returned, not the record from CreateScriptFilter. Both
    // travel as void*, so the compiler does not catch a mix-up.
    void SetDSPBypass(void* dsp, bool bypass) override { static_cast<AudioKit::DSP*>(dsp)->setBypass(bypass); }
    std::vector<Filter*> m_Filters;
};

class AudioSourceFilterTest : public AudioScriptTest
{
protected:
    void SetUp() override
    {
        // The manager has to exist first, since CreateScriptFilter makes its unit in the manager's
        // sound system.
        AudioScriptTest::SetUp();
        SetScriptAudioModule(&m_Module);
    }
    void TearDown() override
    {
        // The objects go while the module is installed and the manager is alive, because a
        // behaviour's filter is released through the one and its unit belongs to the other.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectChecked(gameObject);
        SetScriptAudioModule(nullptr);
        AudioScriptTest::TearDown();
    }
    // Adding the Filtered script makes the module append one record, so the tests find an object's
    // filter in m_Filters by the order of these calls.
    GameObject* MakeFiltered(const char* name)
    {
        GameObject* gameObject = CreateGameObject(name, "Transform", nullptr);
        m_Objects.push_back(gameObject);
        core_string error;
        ScriptingClass* klass = FindManagedClass("AudioScriptProbe.dll", "VelmoAudioProbe", "Filtered");
        EXPECT_NE(klass, nullptr);
        EXPECT_NE(AddComponentWithRules(*gameObject, kClassScriptBehaviour, klass, &error), nullptr) << error.c_str();
        return gameObject;
    }
    TestFilterModule m_Module;
    std::vector<GameObject*> m_Objects;
};
}

// Without a clip the source plays its script filter's unit; a unit the
// listener took first stays with the listener.
TEST_F(AudioSourceFilterTest, AudioSource_WithoutAClipPlaysTheFilterUnitUnlessTheListenerHasIt)
{
    GameObject* played = MakeFiltered("Played");
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*played, kClassAudioSource, nullptr));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(m_Module.m_Filters.size(), 1u);
    TestFilterModule::Filter* filter = m_Module.m_Filters[0];
    source->Play(); // play on awake did the same: the queued channel goes on
    // Source and unit refer to each other while playing: the source knows the unit, and the unit's
    // record knows the source. Stop has to clear both ends, as checked further down.
    EXPECT_EQ(source->GetPlayingDSP(), filter->dsp);
    EXPECT_EQ(filter->unit.playingSource, source);
    EXPECT_TRUE(source->IsPlaying());
    m_Manager->Update();
    ASSERT_TRUE(source->GetChannel().IsValid());
    // GetChannel gives the engine's channel; the kit's own channel beneath it is what belongs to a
    // group.
    AudioKit::Channel* kit = source->GetChannel()->GetFMODChannel();
    ASSERT_NE(kit, nullptr);
    AudioKit::ChannelGroup* group = nullptr;
    kit->getChannelGroup(&group);
    EXPECT_EQ(group, source->GetDryGroup());
    source->Stop();
    EXPECT_EQ(filter->unit.playingSource, nullptr);
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    EXPECT_FALSE(source->IsPlaying());

    LogCapture log;
    GameObject* heard = MakeFiltered("Heard");
    // The order decides the outcome: the listener is added before the source, so it has taken the
    // unit by the time the source asks for it.
    ASSERT_NE(AddComponentWithRules(*heard, kClassAudioListener, nullptr), nullptr);
    ASSERT_EQ(m_Module.m_Filters.size(), 2u);
    EXPECT_TRUE(m_Module.m_Filters[1]->unit.playedByListener);
    AudioSource* second = static_cast<AudioSource*>(AddComponentWithRules(*heard, kClassAudioSource, nullptr));
    ASSERT_NE(second, nullptr);
    second->Play();
    const size_t warnings = log.CountContaining("GameObject has both an AudioSource and an AudioListener attached. While built-in "
                                       "filters like lowpass are instantiated separately, the custom script DSP filter "
                                       "components may only be used by either the AudioSource or AudioListener at a time. "
                                       "In this case it was attached to the AudioListener first, so it remains connected "
                                       "to this.");
    EXPECT_EQ(warnings, 2u); // play on awake, then Play
    EXPECT_FALSE(second->GetChannel().IsValid());
    EXPECT_EQ(m_Module.m_Filters[1]->unit.playingSource, nullptr);
}

TEST_F(AudioSourceFilterTest, AudioManager_ReloadKeepsEachScriptFiltersBypass)
{
    GameObject* active = MakeFiltered("Active");
    GameObject* bypassed = MakeFiltered("Bypassed");
    ASSERT_EQ(m_Module.m_Filters.size(), 2u);
    AudioKit::DSP* activeUnit = m_Module.m_Filters[0]->dsp;
    AudioKit::DSP* bypassedUnit = m_Module.m_Filters[1]->dsp;
    ASSERT_NE(activeUnit, nullptr);
    ASSERT_NE(bypassedUnit, nullptr);
    // The two units get opposite states, so a reload that set both alike would fail one of the
    // checks.
    bypassedUnit->setBypass(true);
    activeUnit->setBypass(false);
    // Closing has to store the bypass state in each unit's record, which is what the reload
    // restores it from.
    m_Manager->CloseFMOD();
    EXPECT_TRUE(m_Module.m_Filters[1]->unit.m_SavedBypassState);
    EXPECT_FALSE(m_Module.m_Filters[0]->unit.m_SavedBypassState);
    m_Manager->ReloadFMOD();
    ASSERT_NE(m_Manager->GetChannelGroup_FX_UseVolume(), nullptr);
    bool bypass = false;
    // The variable holds the opposite of the expected value before each query, false here and true
    // before the next, so a query that wrote nothing would fail too.
    bypassedUnit->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    activeUnit->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    (void)active, (void)bypassed;
}

namespace
{
// Full scale, so the peak in the sink is the gain on the way there: 0.5 behind the halving filter,
// 0.25 at a listener volume of 0.25.
AudioKit::Result ToneRead(AudioKit::DSPState*, float*, float* out, unsigned length, int, int outChannels)
{
    std::fill(out, out + size_t(length) * size_t(outChannels), 1.0f);
    return AudioKit::OK;
}

// Returns the first component whose class ID is exactly the given one, or null; a component of a
// derived class does not match.
Component* ComponentOf(GameObject& gameObject, ClassID classID)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (gameObject.GetComponentClassIDAtIndex(i) == classID)
            return gameObject.GetComponentPtrAtIndex(i);
    return nullptr;
}

// Asks the probe's Seen class what its filters last recorded, such as the number of calls or the
// length of a block.
int SeenValue(const char* what)
{
    ScriptingInvocation invocation("AudioScriptProbe.dll", "VelmoAudioProbe", "Seen", what);
    return invocation.InvokeInt();
}

// Script filters made by the audio module, as the player makes them.
class AudioCustomFilterTest : public testing::Test
{
protected:
    // The manager is left to the test, which picks the output and whether audio is disabled.
    // StartManager has to come before MakeObject, whose filter units are made in the manager's
    // sound system.
    void SetUp() override { CreateAudioModule(); }
    void TearDown() override
    {
        // Behaviours go first, then the manager, then the module, so that a filter is deleted
        // while the sound system and the module it came from still exist.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectChecked(gameObject);
        m_Objects.clear();
        StopManager();
        DestroyAudioModule();
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
        std::remove(m_WavPath.c_str());
    }
    void StartManager(AudioKit::OutputType output, bool disableAudio = false)
    {
        // The name depends on the process alone, so a second start within a test uses the same
        // file. Read the first result before starting again.
        m_WavPath = testing::TempDir() + "filter-" + std::to_string(getpid()) + ".wav";
        AudioManager::SetHeadlessOutput(output, m_WavPath.c_str());
        m_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->ResetToDefaults();
        // Has to be set before InitializeAfterLoad, which starts the sound system.
        m_Manager->m_DisableAudio = disableAudio;
        SetManagerInContext(kAudioManagerSlot, m_Manager);
        m_Manager->InitializeAfterLoad(kAwakeFromLoad);
        // The script runtime outlives the test, so counts recorded by an earlier one are reset
        // here.
        ScriptingInvocation reset("AudioScriptProbe.dll", "VelmoAudioProbe", "Seen", "Reset");
        reset.Invoke();
    }
    // The tone is released before the sound system it was made in. A repeated call does nothing,
    // so a test can stop the manager to read the file and leave TearDown as it is.
    void StopManager()
    {
        if (m_Tone != nullptr)
            m_Tone->release();
        m_Tone = nullptr;
        if (m_Manager == nullptr)
            return;
        SetManagerInContext(kAudioManagerSlot, nullptr);
        DeleteObject(m_Manager);
        m_Manager = nullptr;
    }
    // A game object with the filter class, then the components by class ID.
    GameObject* MakeObject(const char* filterClass, std::initializer_list<ClassID> components = {})
    {
        GameObject* gameObject = CreateGameObject(filterClass, "Transform", nullptr);
        m_Objects.push_back(gameObject);
        ScriptingClass* klass = FindManagedClass("AudioScriptProbe.dll", "VelmoAudioProbe", filterClass);
        EXPECT_NE(klass, nullptr);
        core_string error;
        EXPECT_NE(AddComponentWithRules(*gameObject, kClassScriptBehaviour, klass, &error), nullptr) << error.c_str();
        for (ClassID id : components)
            EXPECT_NE(AddComponentWithRules(*gameObject, id, nullptr), nullptr);
        return gameObject;
    }
    // The object must have a script behaviour, since the result of the lookup is dereferenced.
    static ScriptBehaviour& BehaviourOf(GameObject& gameObject)
    {
        return *static_cast<ScriptBehaviour*>(ComponentOf(gameObject, kClassScriptBehaviour));
    }
    // Reaches the filter through the behaviour's kit unit, so a test that releases the unit has to
    // fetch the filter beforehand and keep the pointer.
    static AudioCustomFilter* FilterOf(GameObject& gameObject)
    {
        return AudioCustomFilter::FromDSP(static_cast<AudioKit::DSP*>(BehaviourOf(gameObject).GetAudioFilterDSP()));
    }
    // A full-scale tone into the volume group, heard through the listener's effects.
    void PlayTone()
    {
        // m_Tone holds a single unit, so call this once for each started manager; a second call
        // would lose the first unit.
        AudioKit::DSPDescription description{};
        description.read = &ToneRead;
        ASSERT_EQ(m_Manager->GetFMODSystem()->createDSP(&description, &m_Tone), AudioKit::OK);
        AudioKit::Channel* channel = nullptr;
        ASSERT_EQ(m_Manager->GetFMODSystem()->playDSP(AudioKit::CHANNEL_FREE, m_Tone, true, &channel), AudioKit::OK);
        ASSERT_EQ(channel->setChannelGroup(m_Manager->GetChannelGroup_FX_UseVolume()), AudioKit::OK);
        ASSERT_EQ(channel->setPaused(false), AudioKit::OK);
    }
    // The block a direct call of the read callback leaves: the kit gives the
    // callback a copy of the input as the output.
    std::vector<float> Filter(GameObject& gameObject, unsigned frames, int channels, float level)
    {
        AudioCustomFilter* filter = FilterOf(gameObject);
        EXPECT_NE(filter, nullptr);
        std::vector<float> in(size_t(frames) * size_t(channels), level);
        std::vector<float> out = in;
        AudioKit::DSPState state{};
        // The callback has just this instance to find its filter by; the rest of the state stays
        // zero.
        state.instance = filter != nullptr ? filter->GetDSP() : nullptr;
        EXPECT_EQ(AudioCustomFilter::ReadCallback(&state, in.data(), out.data(), frames, channels, channels), AudioKit::OK);
        return out;
    }
    std::vector<float> WavSamples(int& rate)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(m_WavPath.c_str(), SFM_READ, &info);
        if (file == nullptr)
            return {};
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        rate = info.samplerate;
        // The first channel only.
        std::vector<float> first;
        // Steps over whole frames: with 2 channels it takes samples 0, 2 and 4, so an index in the
        // result is a frame number and index / rate is a time in seconds.
        for (size_t i = 0; i < samples.size(); i += size_t(info.channels))
            first.push_back(samples[i]);
        return first;
    }
    // The peak of the sink's first channel (every channel carries the tone).
    float WavPeak()
    {
        int rate = 0;
        const std::vector<float> samples = WavSamples(rate);
        float peak = 0.0f;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        // No samples give -1, so a missing file cannot pass for silence.
        return samples.empty() ? -1.0f : peak;
    }

    AudioManager* m_Manager = nullptr;
    AudioKit::DSP* m_Tone = nullptr;
    std::vector<GameObject*> m_Objects;
    std::string m_WavPath;
};
} // namespace

TEST_F(AudioCustomFilterTest, ListenerFilterHalvesTheToneInTheSink)
{
    StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    GameObject* heard = MakeObject("Halver", {kClassAudioListener});
    AudioCustomFilter* filter = FilterOf(*heard);
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->playedByListener);
    // Starts as true, so the check passes only if getBypass wrote false.
    bool bypass = true;
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    PlayTone();
    ASSERT_EQ(m_Manager->GetFMODSystem()->pumpOutput(8192), AudioKit::OK);
    EXPECT_GT(SeenValue("Calls"), 0);
    // The file is read after the manager is gone, when the sink has finished it.
    StopManager();
    EXPECT_NEAR(WavPeak(), 0.5f, 1e-4f);
}

TEST_F(AudioCustomFilterTest, ScriptSeesInterleavedFramesAndItsChangesAreTheOutput)
{
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
    GameObject* filtered = MakeObject("Halver");
    // Length counts samples over both channels, not frames: 1024 frames of 2 channels are 2048.
    // Halving 0.8 gives 0.4.
    const std::vector<float> out = Filter(*filtered, 1024, 2, 0.8f);
    EXPECT_EQ(SeenValue("Length"), 2048);
    EXPECT_EQ(SeenValue("Channels"), 2);
    ASSERT_EQ(out.size(), 2048u);
    for (float value : out)
        ASSERT_FLOAT_EQ(value, 0.4f);
    // A block of another length gets an array of its own size.
    Filter(*filtered, 100, 1, 0.8f);
    EXPECT_EQ(SeenValue("Length"), 100);
}

TEST_F(AudioCustomFilterTest, ThrowingOrDisabledFiltersPassTheInputOn)
{
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
    GameObject* throwing = MakeObject("Thrower");
    LogCapture log;
    // Several blocks show that a throw does not switch the filter off: the script runs and logs
    // again for each block, three in all, and the input of 0.3 comes through unchanged.
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        const std::vector<float> out = Filter(*throwing, 256, 2, 0.3f);
        for (float value : out)
            ASSERT_FLOAT_EQ(value, 0.3f);
    }
    EXPECT_EQ(log.CountContaining("filter failed"), 3u);

    // A disabled behaviour's unit is bypassed; a callback the kit makes all
    // the same runs no script.
    GameObject* disabled = MakeObject("Halver");
    ScriptBehaviour& behaviour = BehaviourOf(*disabled);
    behaviour.SetEnabled(false);
    AudioCustomFilter* filter = FilterOf(*disabled);
    ASSERT_NE(filter, nullptr);
    bool bypass = false;
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // Filter calls the callback directly, past the kit's bypass, so an unchanged count shows that
    // the callback itself checks whether the behaviour is enabled.
    const int before = SeenValue("Calls");
    for (float value : Filter(*disabled, 256, 2, 0.3f))
        ASSERT_FLOAT_EQ(value, 0.3f);
    EXPECT_EQ(SeenValue("Calls"), before);
    behaviour.SetEnabled(true);
    // Enabled again, the same filter halves 0.3 to 0.15.
    for (float value : Filter(*disabled, 256, 2, 0.3f))
        ASSERT_FLOAT_EQ(value, 0.15f);
}

TEST_F(AudioCustomFilterTest, ReleasingTheUnitAClipLessSourcePlaysStopsTheSourceFirst)
{
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
    GameObject* played = MakeObject("Halver", {kClassAudioSource});
    AudioSource* source = static_cast<AudioSource*>(ComponentOf(*played, kClassAudioSource));
    ASSERT_NE(source, nullptr);
    source->Play();
    m_Manager->Update();
    AudioCustomFilter* filter = FilterOf(*played);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->playingSource, source);
    EXPECT_TRUE(source->IsPlaying());
    // The source has to be stopped before the unit is released, or its channel would go on playing
    // a unit that no longer exists.
    filter->Cleanup();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    EXPECT_EQ(filter->GetDSP(), nullptr);
    // The next use makes the unit again, bypassed.
    AudioKit::DSP* again = filter->GetOrCreateDSP();
    ASSERT_NE(again, nullptr);
    bool bypass = false;
    again->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // Deleting the behaviour deletes its filter with it.
    DestroyObjectChecked(&BehaviourOf(*played));
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioCustomFilterTest, WithAudioDisabledNoUnitIsMade)
{
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, true);
    GameObject* filtered = MakeObject("Halver");
    ScriptBehaviour& behaviour = BehaviourOf(*filtered);
    // Both getters return null when audio is disabled, so their callers have to allow for it.
    EXPECT_EQ(behaviour.GetAudioFilter(), nullptr);
    EXPECT_EQ(behaviour.GetAudioFilterDSP(), nullptr);
}

// The real-time null output mixes on the kit's own thread while the main
// thread runs scripts and deletes filters.
TEST_F(AudioCustomFilterTest, FiltersRunOnTheMixingThreadAndDeletionWaitsForTheirBlock)
{
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND);
    GameObject* heard = MakeObject("Halver", {kClassAudioListener});
    PlayTone();
    // Polls because the kit decides when a block is mixed. The wait ends at three calls or after
    // 400 sleeps of 5 ms, about two seconds, and the check below then reports a filter that did
    // not run.
    for (int wait = 0; wait < 400 && SeenValue("Calls") < 3; ++wait)
    {
        // Script work on the main thread meanwhile. (No forced collections:
        // under the thread sanitizer, whose deferred signals keep a thread
        // that waits for the collector's lock from ever stopping, one that
        // meets an attaching mixing thread never ends.)
        ScriptingInvocation take("AudioScriptProbe.dll", "VelmoAudioProbe", "Seen", "Channels");
        take.Invoke();
        usleep(5000);
    }
    EXPECT_GE(SeenValue("Calls"), 3);
    AudioCustomFilter* filter = FilterOf(*heard);
    ASSERT_NE(filter, nullptr);
    DestroyObjectChecked(&BehaviourOf(*heard));
    // Read after the deletion has returned. The tone goes on playing, so blocks are still mixed
    // during the 50 ms that follow, and a callback that outlived the behaviour would raise the
    // count.
    const int after = SeenValue("Calls");
    usleep(50000);
    EXPECT_EQ(SeenValue("Calls"), after);
}

namespace
{
void CallScripted(const char* method, ScriptingArguments arguments)
{
    ScriptingInvocation invocation("AudioScriptProbe.dll", "VelmoAudioProbe", "Scripted", method);
    invocation.arguments = arguments;
    invocation.Invoke();
    // An exception in the script does not reach the test by itself, so it is checked here.
    EXPECT_EQ(invocation.exception, nullptr);
}
} // namespace

TEST_F(AudioCustomFilterTest, ScriptVolumeAndDelayedPlayAreHeardInTheSink)
{
    // The listener volume applies at once: the first block is already lower.
    StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    ScriptingArguments volume;
    volume.AddFloat(0.25f);
    CallScripted("SetListenerVolume", volume);
    PlayTone();
    ASSERT_EQ(m_Manager->GetFMODSystem()->pumpOutput(4096), AudioKit::OK);
    StopManager();
    EXPECT_NEAR(WavPeak(), 0.25f, 1e-4f);

    // Play (22050) sounds half a second after the manager's next update.
    StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
    ScriptingInvocation filling("AudioScriptProbe.dll", "VelmoAudioProbe", "Readers", "Filling");
    // 88200 samples at 44100 Hz last two seconds, longer than the one second pumped below, so the
    // clip does not end within the recording.
    ASSERT_TRUE(clip->CreateUserSound("scripted", 88200, 1, 44100, true, scripting::NewGCHandle(filling.Invoke()), 0));
    GameObject* gameObject = CreateGameObject("Delayed", "Transform", nullptr);
    m_Objects.push_back(gameObject);
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*gameObject, kClassAudioSource, nullptr));
    ASSERT_NE(source, nullptr);
    source->SetSpatialBlend(0.0f);
    source->SetAudioClip(clip);
    LogCapture log;
    ScriptingArguments play;
    play.AddObject(GetManagedWrapper(source));
    // The delay is in samples at 44100 Hz: 22050 / 44100 is 0.5 seconds.
    play.AddInt64(22050);
    CallScripted("Play", play);
    EXPECT_EQ(log.CountContaining("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!"), 1u);
    // The delay counts from this update, so it comes before the pump; otherwise the start would
    // not lie half a second into the file.
    m_Manager->Update();
    int rate = 0;
    // The output rate may differ from the clip's. Pumping that many frames gives one second: half
    // of silence, then half of sound.
    m_Manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(m_Manager->GetFMODSystem()->pumpOutput(unsigned(rate)), AudioKit::OK);
    source->Stop();
    StopManager();
    // The clip was not put in a list that TearDown goes through, so it is destroyed by hand.
    DestroySingleObject(clip);
    int wavRate = 0;
    const std::vector<float> samples = WavSamples(wavRate);
    ASSERT_FALSE(samples.empty());
    // The size stands for "nothing found" and also ends the loop at the first hit. A silent file
    // would thus give its full length, one second, and fail the check.
    size_t first = samples.size();
    for (size_t i = 0; i < samples.size() && first == samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.02f)
            first = i;
    // Dividing by the file's own rate makes the check independent of it: at 48000 Hz, frame 24000
    // is 0.5 seconds, and the tolerance of 0.02 is 960 frames.
    EXPECT_NEAR(double(first) / double(wavRate), 0.5, 0.02);
}
