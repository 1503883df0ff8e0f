// Script clips and the script buffers with the script runtime running: a
// process of its own, since the runtime starts once.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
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
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
ScriptManager* g_Scripts = nullptr;

class AudioScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        RegisterAudioClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        char folderTemplate[] = "/tmp/AudioScriptTests.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        m_Folder = folderTemplate;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", m_Folder / "VelmoEngine.dll");
        std::filesystem::copy_file(AUDIO_SCRIPT_PROBE_ASSEMBLY, m_Folder / "AudioScriptProbe.dll");
        RegisterScriptBindings();
        ASSERT_TRUE(InitializeScriptHost(m_Folder.c_str()));
        g_Scripts = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("AudioScriptProbe.dll");
        g_Scripts->SetAssemblyNames(names);
        g_Scripts->InitializeAfterLoad(kAwakeDefault);
    }
    void TearDown() override
    {
        DeleteObject(g_Scripts);
        g_Scripts = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        scripting::FinalizeScriptGarbage();
    }

private:
    std::filesystem::path m_Folder;
};
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new AudioScriptEnvironment);

class AudioScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
        m_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->ResetToDefaults();
        SetManagerInContext(kAudioManagerSlot, m_Manager);
        m_Manager->InitializeAfterLoad(kAwakeFromLoad);
        ASSERT_NE(GetSoundManager(), nullptr);
    }
    void TearDown() override
    {
        for (Object* clip : m_Clips)
            DestroySingleObject(clip);
        SetManagerInContext(kAudioManagerSlot, nullptr);
        DeleteObject(m_Manager);
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
    }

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
        m_Clips.push_back(clip);
        EXPECT_TRUE(clip->CreateUserSound("scripted", 44100, 1, 44100, true, reader, 0));
        return clip;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<Object*> m_Clips;
};
}

TEST_F(AudioScriptTest, ScriptClip_ReaderFillsTheKitsBufferAndAThrowingReaderGivesSilence)
{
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
        LogCapture log;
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
    const int before = scripting::GetLiveGCHandleCount();
    AudioScriptBuffers& buffers = m_Manager->GetScriptBuffers();
    EXPECT_EQ(buffers.GetReaderLength(), 4096);
    EXPECT_GT(buffers.GetFilterLength(), 0);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    for (int i = 0; i < 3; ++i)
        GetGlobalEventCallbacks().scriptDomainEvent.Invoke();
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    std::lock_guard<std::mutex> lock(buffers.GetReaderLock());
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
    struct Filter
    {
        AudioFilterUnit unit;
        AudioKit::DSP* dsp = nullptr;
    };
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
        GetAudioManager().GetFMODSystem()->createDSP(&description, &filter->dsp);
        m_Filters.push_back(filter);
        return filter;
    }
    void ReleaseScriptFilter(void* filter) override
    {
        Filter* f = static_cast<Filter*>(filter);
        if (f->dsp != nullptr)
            f->dsp->release();
        f->dsp = nullptr;
    }
    void* GetFilterDSP(void* filter) override { return static_cast<Filter*>(filter)->dsp; }
    void* GetFilterDSPSide(void* filter) override { return static_cast<Filter*>(filter)->dsp; }
    void SetDSPBypass(void* dsp, bool bypass) override { static_cast<AudioKit::DSP*>(dsp)->setBypass(bypass); }
    std::vector<Filter*> m_Filters;
};

class AudioSourceFilterTest : public AudioScriptTest
{
protected:
    void SetUp() override
    {
        AudioScriptTest::SetUp();
        SetScriptAudioModule(&m_Module);
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectChecked(gameObject);
        SetScriptAudioModule(nullptr);
        AudioScriptTest::TearDown();
    }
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
    EXPECT_EQ(source->GetPlayingDSP(), filter->dsp);
    EXPECT_EQ(filter->unit.playingSource, source);
    EXPECT_TRUE(source->IsPlaying());
    m_Manager->Update();
    ASSERT_TRUE(source->GetChannel().IsValid());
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
    bypassedUnit->setBypass(true);
    activeUnit->setBypass(false);
    m_Manager->CloseFMOD();
    EXPECT_TRUE(m_Module.m_Filters[1]->unit.m_SavedBypassState);
    EXPECT_FALSE(m_Module.m_Filters[0]->unit.m_SavedBypassState);
    m_Manager->ReloadFMOD();
    ASSERT_NE(m_Manager->GetChannelGroup_FX_UseVolume(), nullptr);
    bool bypass = false;
    bypassedUnit->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    activeUnit->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    (void)active, (void)bypassed;
}
